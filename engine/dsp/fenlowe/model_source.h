#pragma once
// Where the splitting model comes from: QUELVOR_FENLOWE_MODEL, a copy beside
// the plug-in, or the per-user copy, downloaded and checked against its
// digest when missing or damaged. The parsed model is kept for the process.
//
// [any thread but audio] May block for a whole download.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dsp/fenlowe/model.h"

namespace quelvor::fenlowe {

inline constexpr std::string_view k_model_file_name = "fenlowe-1.bin";
// The digest of the published model. None is published yet: this sentinel is
// not a SHA-256 any file hashes to (it is not hexadecimal), so a download is
// always refused rather than the check skipped.
inline constexpr std::string_view k_model_digest = "unpublished-model-unpublished-model-unpublished-model-unpublished";

using ModelProgress = std::function<void(std::string_view stage, double fraction)>;

struct ModelSourceOptions {
    std::string expected_digest{k_model_digest};
    std::string test_trusted_roots_pem;  // tests only
};

Result<ModelRef> get_split_model(const ModelProgress& progress, const ModelSourceOptions& options = {});
// The model file beside the plug-in's module: "../Resources/fenlowe-1.bin" first, then its own folder.
std::optional<std::filesystem::path> module_model_path();
// The same search for a module file at `module`.
std::optional<std::filesystem::path> model_path_beside(const std::filesystem::path& module);
// The per-user models folder.
std::filesystem::path models_dir();
// Tests: forget the kept model.
void forget_split_model_for_test();

}  // namespace quelvor::fenlowe
