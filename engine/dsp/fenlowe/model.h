#pragma once
// The splitting model: one file holding the network's shape (a JSON header)
// and its weights (binary16 values), parsed into an immutable SplitModel that
// every split worker shares.
//
// Model files are untrusted: every count is checked against the file, and a
// model is checked at load for every tensor and shape the network will read,
// so running it never reads outside a tensor or divides by zero.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "services/result.h"

namespace quelvor::fenlowe {

struct ModelTensor {
    std::vector<std::uint64_t> shape;
    std::vector<float> values;
};

struct SplitModel {
    std::vector<std::uint64_t> ch;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> down;
    std::vector<std::uint64_t> mid_dil;
    std::map<std::string, ModelTensor, std::less<>> tensors;
    std::uint64_t classes = 4;
};

using ModelRef = std::shared_ptr<const SplitModel>;

inline constexpr std::uint64_t k_model_file_limit = std::uint64_t{1} << 30;  // 1 GiB

float half_to_float(std::uint16_t h) noexcept;
std::uint16_t float_to_half(float f) noexcept;  // round to nearest even; for writing test models

// The file's checks in order, each with its message; then the checks of the
// network's tensors and shapes ("model is missing NAME", "model tensor NAME
// has the wrong shape", "model config does not match this build").
Result<SplitModel> parse_split_model(std::span<const std::uint8_t> bytes);

// The tensor of that name, or none.
const ModelTensor* model_tensor(const SplitModel& m, std::string_view name);

// A model file for the network with level widths `ch`, strides `down` and
// middle dilations `mid_dil`, weights drawn from a seeded generator at the
// given scale (0 gives all-zero weights), plus an optional bias on one class.
struct TestModelConfig {
    std::vector<std::uint64_t> ch{8, 16};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> down{{2, 2}};
    std::vector<std::uint64_t> mid_dil{1, 2};
    float scale = 0.2f;
    int biased_class = -1;
    float class_bias = 0.0f;
};
std::vector<std::uint8_t> write_test_model(const TestModelConfig& config, std::uint32_t seed);

// The one stand-in model this project ships a generator for: the network's
// shape with seeded weights, not trained, so its stems are not musical. It
// lets the model path (file, checks, network, driver) run end to end.
std::vector<std::uint8_t> stand_in_model();

}  // namespace quelvor::fenlowe
