#pragma once
// NAM captures: the file's WaveNet, LSTM and Linear models, loaded from a rig's
// `Capture` record into runnable models with their weights column by column,
// warmed up on silence, with a snapshot of that state for resets.
//
// [main thread] load_nam_capture allocates, checks and warms up; it never runs
// on the audio thread. [audio thread] nam_process and copy_nam_state touch
// only lists sized at load.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dsp/hendrove/neural/infer.h"
#include "dsp/hendrove/rig.h"
#include "services/result.h"

namespace quelvor::hendrove::neural {

// Frames a WaveNet step runs at once; longer blocks go in pieces.
constexpr std::size_t wavenet_block_frames = 64;

struct WaveNetLayer {
    std::vector<float> conv;  // kernel_size matrices of (G*channels) x channels, tap 0 the oldest
    std::vector<float> conv_bias;
    std::vector<float> mixin;  // (G*channels) x 1
    std::vector<float> one_by_one;
    std::vector<float> one_by_one_bias;
    std::vector<float> history;  // frames x channels
    std::uint64_t kernel_size = 1, dilation = 1, mask = 0;
};

struct LayerArray {
    std::vector<float> rechannel;  // channels x input_size
    std::vector<WaveNetLayer> layers;
    std::vector<float> head_rechannel;  // head_size x channels
    std::vector<float> head_bias;
    std::uint64_t channels = 0, input_size = 0, head_size = 0;
    bool gated = false;
    Activation activation = Activation::tanh;
};

struct WaveNetModel {
    std::vector<LayerArray> arrays;
    // The six work buffers, each of wavenet_block_frames frames of frame_size
    // floats (frame f at f * frame_size), the block's input samples, and the
    // K tap sources of every frame.
    std::vector<float> layer_in, layer_out, conv_out, head_sum, head_out, array_in;
    std::vector<float> inputs;
    std::vector<const float*> tap_frames;
    std::uint64_t frame_size = 1;
    std::uint64_t time = 0;
    std::uint64_t warmup = 0;
    float head_scale = 0.0f;
};

struct LstmLayer {
    std::vector<float> weights;  // 4H x (I+H), gates input, forget, cell, output
    std::vector<float> bias, initial_hidden, initial_cell;
    std::vector<float> xh, cell, gates;
    std::uint64_t input_size = 1, hidden_size = 1;
};

struct LstmModel {
    std::vector<LstmLayer> layers;
    std::vector<float> head_weights;
    float head_bias = 0.0f;
};

struct LinearModel {
    std::vector<float> taps;  // taps[0] meets the newest sample
    std::vector<float> ring;  // 2R: every sample twice
    std::uint64_t position = 0;
    float bias = 0.0f;
};

// Copying a model copies every list (a deep copy).
using NamModel = std::variant<WaveNetModel, LstmModel, LinearModel>;

struct LoadedCapture {
    NamModel model;
    NamModel snapshot;  // the state right after the warm-up
    float sample_rate = 48000.0f;
};

// The whole load, or the user-facing text of the first refusal.
Result<LoadedCapture> load_nam_capture(const Capture& capture);

// What a capture costs, from its configuration alone.
struct NamBudget {
    double bytes = 0.0;               // weights, histories and work buffers
    double mults_per_sample = 0.0;    // multiply-adds of one step
    double warmup_samples = 0.0;
};
constexpr double nam_max_bytes = 256.0 * 1024.0 * 1024.0;
constexpr double nam_max_mults_per_second = 4.0e9;
constexpr double nam_max_warmup_mults = 2.0e9;

// [audio thread] One sample through any kind; a non-finite output gives 0.
float nam_process(NamModel& model, float x) noexcept;
// [audio thread] As above; an LSTM whose state turned non-finite first takes
// the snapshot's state back, so one bad sample cannot silence it for good.
float nam_process(NamModel& model, const NamModel& snapshot, float x) noexcept;
// [audio thread] n samples in place, with the results of n calls of the
// form above. A WaveNet runs each layer over many frames at once.
void nam_process_block(NamModel& model, const NamModel& snapshot, float* samples, std::size_t n) noexcept;
// [audio thread] The running state of `from` into `to`, where the shapes agree.
void copy_nam_state(NamModel& to, const NamModel& from) noexcept;
// The state a model has before its warm-up (histories clear, initial states).
void clear_nam_state(NamModel& model) noexcept;

}  // namespace quelvor::hendrove::neural
