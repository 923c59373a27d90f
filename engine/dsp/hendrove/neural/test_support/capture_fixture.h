/*
 * Builds captures in memory with as many weights as a chosen network shape needs. The config and
 * count helpers take the same shape, random_weights fills that count from a seed, and capture
 * packs config and weights into one record. A config and a count made from different shapes don't
 * fit together, so give both the same arguments.
 */
#pragma once
// Writes small NAM captures from seeded random weights for tests and
// benchmarks. None of them is trained; their metadata says so.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/hendrove/rig.h"
#include "services/json/json.h"
#include "services/text/base64.h"

namespace quelvor::hendrove::neural::fixture {

// Each float goes out lowest byte first whatever the host's byte order, so 1.0f (0x3F800000)
// becomes 00 00 80 3F.
inline std::string weights_base64(const std::vector<float>& w) {
    std::vector<std::uint8_t> bytes(w.size() * 4);
    for (std::size_t i = 0; i < w.size(); ++i) {
        std::uint32_t u;
        std::memcpy(&u, &w[i], 4);
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(u >> (8 * b));
    }
    return text::encode_base64_unpadded(bytes.data(), bytes.size());
}

inline Capture capture(std::string arch, json::Value config, const std::vector<float>& w, double rate = 48000.0) {
    Capture c;
    c.name = "test capture, random weights";
    c.architecture = std::move(arch);
    c.config = std::move(config);
    c.weights = weights_base64(w);
    c.sample_rate = rate;
    c.version = "0.5.4";
    return c;
}

// The .nam file text of the documented shape.
inline std::string nam_file_text(const Capture& c, const std::vector<float>& w) {
    json::Value doc = json::Value::object();
    doc["version"] = c.version;
    doc["architecture"] = c.architecture;
    doc["config"] = c.config;
    doc["weights"] = json::Value(w);
    doc["sample_rate"] = c.sample_rate;
    doc["metadata"] = json::Value{{"name", "test capture, random weights"}};
    return json::write(doc);
}

// Designated initialisers need the fields in this order, so moving one can break standard_wavenet.
struct ArraySpec {
    std::uint64_t input_size = 1, condition_size = 1, head_size = 1, channels = 1, kernel_size = 3;
    std::vector<std::uint64_t> dilations = {1};
    bool gated = false;
    std::string activation = "Tanh";
    bool head_bias = false;
};

inline json::Value array_config(const ArraySpec& a) {
    return json::Value{{"input_size", a.input_size},      {"condition_size", a.condition_size},
                       {"head_size", a.head_size},        {"channels", a.channels},
                       {"kernel_size", a.kernel_size},    {"dilations", a.dilations},
                       {"activation", a.activation},      {"gated", a.gated},
                       {"head_bias", a.head_bias}};
}

inline json::Value wavenet_config(const std::vector<ArraySpec>& arrays) {
    json::Value layers = json::Value::array();
    for (const auto& a : arrays) layers.push_back(array_config(a));
    return json::Value{{"layers", layers}, {"head", nullptr}, {"head_scale", 0.02}};
}

// For each layer the sum is the dilated convolution and its bias, the mixin, then the 1x1 and its
// bias; gating doubles the first three. The mixin term fits a condition_size of 1. The standard
// pair gives 10864 + 2937 + 1 = 13802.
inline std::size_t wavenet_weight_count(const std::vector<ArraySpec>& arrays) {
    std::size_t n = 0;
    for (const auto& a : arrays) {
        const std::size_t g = a.gated ? 2 : 1, c = a.channels;
        n += c * a.input_size;
        n += a.dilations.size() * (g * c * c * a.kernel_size + g * c + g * c + c * c + c);
        n += a.head_size * c + (a.head_bias ? a.head_size : 0);
    }
    return n + 1;
}

inline std::size_t lstm_weight_count(std::size_t layers, std::size_t h) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < layers; ++i) {
        // The first layer takes a single input, later ones the h outputs of the layer before. One
        // layer of 16 gives 4 x 16 x 17 + 64 + 32 = 1184, and the closing h + 1 brings it to 1201.
        const std::size_t in = i == 0 ? 1 : h;
        n += 4 * h * (in + h) + 4 * h + 2 * h;
    }
    return n + h + 1;
}

inline json::Value lstm_config(std::uint64_t layers, std::uint64_t h) {
    return json::Value{{"num_layers", layers}, {"input_size", 1}, {"hidden_size", h}};
}

// A seed repeats the same weights with one standard library; the distribution's exact output may
// differ in another.
inline std::vector<float> random_weights(std::size_t n, std::uint32_t seed, float scale = 0.3f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> w(n);
    for (auto& v : w) v = d(rng);
    return w;
}

// Two arrays of ten layers, 16 then 8 channels, kernel 3, dilations 1 to 512.
inline std::vector<ArraySpec> standard_wavenet() {
    std::vector<std::uint64_t> d = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    ArraySpec a{.input_size = 1, .head_size = 8, .channels = 16, .kernel_size = 3, .dilations = d};
    // input_size has to match the first array's 16 channels, and that array's head_size of 8
    // matches the 8 channels here.
    ArraySpec b{.input_size = 16, .head_size = 1, .channels = 8, .kernel_size = 3, .dilations = d, .head_bias = true};
    return {a, b};
}

}  // namespace quelvor::hendrove::neural::fixture
