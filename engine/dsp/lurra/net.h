#pragma once
// The transcription network: a constant-Q front end and six small
// convolutions turning mono 22050 Hz audio into per-frame note and onset
// activations for the 88 piano keys, 256 samples a frame.
//
// Threads: `run_lurra_network` runs on a job's thread and starts 1 to n
// unnamed workers, joined before it returns. The weights are read-only and
// shared; each worker owns its scratch.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quelvor::lurra {

inline constexpr std::size_t k_frames = 172;          // frames of one window
inline constexpr std::size_t k_keys = 88;
inline constexpr std::size_t k_window = 43844;
inline constexpr std::size_t k_window_step = 36164;
inline constexpr std::size_t k_kept_frames = 142;
inline constexpr std::size_t k_first_kept = 15;
inline constexpr std::size_t k_kept_bins = 309;
inline constexpr std::size_t k_contour_bins = 264;
inline constexpr std::size_t k_cqt_rows = 36;
inline constexpr std::size_t k_cqt_taps = 256;
inline constexpr std::size_t k_blob_values = 35699;

struct ConvLayer {
    std::vector<float> weights;  // [out][in][kh][kw]
    std::vector<float> biases;
    std::size_t out_channels = 0, in_channels = 0, kernel_height = 0, kernel_width = 0;
};

struct LurraWeights {
    std::vector<float> kernel_re, kernel_im;  // [row][tap]
    std::vector<float> lowpass;
    std::vector<float> bin_scale;
    std::array<ConvLayer, 6> layers;  // blob order
    float norm_scale = 1.0f, norm_shift = 0.0f;
};

struct LurraActivations {
    std::vector<float> note;   // frames x 88, frame-major
    std::vector<float> onset;
    std::uint64_t frames = 0;
};

// [thread-safe] shared between the panel and a run.
struct LurraProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancel{false};
};

// The front end's tables by their rules (the embedded blob holds the tables
// the weights were trained with: these, and the model's own low-pass).
std::vector<float> cqt_kernel_table(bool imaginary);
std::vector<float> bin_scale_table();
// The embedded blob as values: the front end's tables, then the trained
// normalisation and layers (made by the build, see weights.cmake).
std::vector<float> lurra_weight_values();

ConvLayer read_conv_layer(std::span<const float> blob, std::size_t& offset, std::size_t out, std::size_t in,
                          std::size_t kh, std::size_t kw);
// Stops the program when the layers do not end at the blob's last value.
LurraWeights weights_from_blob(std::span<const float> blob);
// [thread-safe] the process-wide weights, made on first use.
const LurraWeights& load_lurra_weights();

// [in][172][width] to [out][172][out_width], by unfolded 8-frame blocks and
// one matrix product each. `unfold` and `product` are scratch, grown only
// when too small.
void conv2d(const ConvLayer& layer, const float* input, std::size_t width, std::size_t stride,
            std::size_t pad_time, std::size_t pad_freq, float* output, std::vector<float>& unfold,
            std::vector<float>& product);
inline std::size_t conv_out_width(const ConvLayer& l, std::size_t width, std::size_t stride, std::size_t pad_freq) {
    return (width + 2 * pad_freq - l.kernel_width) / stride + 1;
}

// One worker's buffers for a window, allocated (zero-filled) once per run and
// reused for every window it takes: about 16.5 MB. Not shared between threads.
struct LurraScratch {
    LurraScratch();
    std::vector<float> window;                     // the window's 43844 samples
    std::vector<float> octave, decimated;          // one octave's signal and the next one down
    std::vector<float> padded;                     // an octave's signal with its reflected edges
    std::vector<float> kernel_re_t, kernel_im_t;   // the kernels as [tap][row], of `kernels_of`
    const LurraWeights* kernels_of = nullptr;
    std::vector<float> cqt_re, cqt_im;             // 172 x 324
    std::vector<float> power;                      // 172 x 309, the kept bins
    std::vector<float> stack;                      // the harmonic stack, 8 x 172 x 264
    std::vector<float> step1;                      // 8 x 172 x 264
    std::vector<float> contour;                    // 172 x 264
    std::vector<float> step3;                      // 32 x 172 x 88
    std::vector<float> onset_in;                   // note, then step 5: 33 x 172 x 88
    std::vector<float> unfold, product;            // conv2d's scratch, sized for the largest layer
    std::vector<float> note, onset;                // 172 x 88 each
};

// The harmonic stack of `scratch.window` into `scratch.stack`.
void lurra_front_end(const LurraWeights& w, LurraScratch& scratch);

// Note and onset planes (172 x 88 each) of `scratch.stack`, through `conv`
// when given (a reference the tests compare with), else conv2d.
using ConvFn = void (*)(const ConvLayer&, const float*, std::size_t, std::size_t, std::size_t, std::size_t, float*);
void lurra_layers(const LurraWeights& w, LurraScratch& scratch, ConvFn conv = nullptr);

// One list of samples per channel at `rate` to mono at 22050 Hz.
std::vector<float> mix_to_mono_22050(const std::vector<std::vector<float>>& channels, double rate);

// None only when the run was cancelled.
std::optional<LurraActivations> run_lurra_network(std::span<const float> samples, std::size_t threads,
                                                  LurraProgress& progress, const LurraWeights* weights = nullptr);

}  // namespace quelvor::lurra
