#pragma once
// The learned amp: a small GRU or dilated causal convolution network (TCN)
// fitted elsewhere and carried inside a rig. It always runs at 48000 Hz.
//
// [main thread] build_learned_net arranges and warms up. [audio thread]
// learned_process, reset and copy touch only what the build sized.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/hendrove/rig.h"

namespace quelvor::hendrove::neural {

struct TcnLayer {
    std::vector<std::uint64_t> delays;  // tap t: (K - 1 - t) x dilation
    std::vector<float> weights;         // output k, tap t, input j
    std::vector<float> bias;
    std::vector<float> skip;
    std::vector<float> history;  // frames x F
    std::uint64_t mask = 0;
};

struct GruBlocks {
    std::size_t input_weights = 0, hidden_weights = 0, biases = 0, n_hidden_bias = 0, head = 0, head_bias = 0;
};

struct LearnedNet {
    GruBlocks gru;
    std::vector<float> input_weights;  // TCN: F x G row by row
    std::vector<float> input_bias;
    std::vector<TcnLayer> layers;
    std::vector<float> state, scratch;
    std::vector<float> weights;  // GRU: the whole list
    std::vector<float> snapshot;
    std::uint64_t width = 0, inputs = 0;
    float in_gain[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::uint64_t time = 0;
    float out_bias = 0.0f;
    float offset = 0.0f;
    bool is_gru = false;
    bool solo = false;
};

inline constexpr std::string_view text_learned_gru_size = "this learned amp's GRU has an unusable size";
inline constexpr std::string_view text_learned_tcn_size = "this learned amp's TCN has an unusable size";

// The refusal of a shape within the record's limits whose memory, warm-up or
// work per second exceeds what a capture may take; nothing when it fits.
std::optional<std::string_view> learned_size_refusal(const Arch& arch) noexcept;

// The network from a record that passed the playability check and its decoded
// floats, fed `fed_values` inputs per sample (1 solo, 2 otherwise). Nothing
// when it would read more inputs than are fed or exceeds the size budget.
std::optional<LearnedNet> build_learned_net(const Learned& record, std::span<const float> floats,
                                            std::uint64_t fed_values);

// [audio thread] One step; `count` values are given (at least `inputs`). The
// caller subtracts `offset`. A GRU whose hidden state turned non-finite first
// takes its snapshot back; a non-finite output gives 0.
float learned_process(LearnedNet& net, const float* input, std::size_t count) noexcept;
// [audio thread] Back to the state right after the warm-up.
void reset_learned_net(LearnedNet& net) noexcept;
// [audio thread] Same kind, width and layer count: time, state and equal-length histories.
void copy_learned_state(LearnedNet& to, const LearnedNet& from) noexcept;

}  // namespace quelvor::hendrove::neural
