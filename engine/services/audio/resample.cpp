/*
 * Converts sample rates with a bank of windowed-sinc kernels computed for each call.
 * resample_to_rate hands back input it cannot or need not convert, then picks the plain or the
 * AVX2 build of the same loops. convert walks the input in chunks, keeping the tail of the
 * previous one as history, and makes each output frame by blending two neighbouring kernel rows
 * and applying the result to every channel. Chunk size, history, taps and delay depend on one
 * another: together they keep every read inside the work buffer.
 */
#include "services/audio/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>

#include "services/math/vector_isa.h"

namespace quelvor {

namespace {

// Must stay a multiple of 16, the step of the dot loop, which would otherwise read past the
// kernel's end.
constexpr int k_taps = 128;
constexpr int k_phases = 128;
constexpr int k_points = k_taps * k_phases;  // 16384
constexpr std::size_t k_chunk = 4096;
constexpr std::size_t k_history = k_taps;
// Output n is read at input time n / ratio − k_delay.
constexpr double k_delay = k_resample_delay_frames;
// With a delay of half the taps, the newest input a kernel touches, m + 64, is floor(n·step), so
// no output waits for a later chunk.
static_assert(k_resample_delay_frames == k_taps / 2);

// Kernels by sub-phase. Row 0 is the phase just below sub-phase 0 (table
// points 128·k + 128), rows 1..128 are sub-phases 0..127 (points 128·k + 127
// − s). Every row applies to the inputs m − 63 .. m + 64 of a time m + f.
struct KernelBank {
    alignas(64) std::array<std::array<float, k_taps>, k_phases + 1> rows;
};

// Samples one long sinc at 128 points per input frame, then deals it out to the rows. cutoff is a
// fraction of the input's Nyquist frequency.
std::unique_ptr<KernelBank> make_bank(double cutoff) {
    // The extra point stays 0; row 0 reads it for its last tap, 128·127 + 128 = 16384.
    std::vector<double> table(k_points + 1, 0.0);
    double sum = 0.0;
    for (int n = 0; n < k_points; ++n) {
        const double x = (n - k_points / 2) * cutoff / k_phases;
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double a = 2.0 * std::numbers::pi * n / k_points;
        const double w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        // Squaring the window lowers its side lobes further, at the price of a wider transition
        // band.
        table[static_cast<std::size_t>(n)] = sinc * w * w;
        sum += table[static_cast<std::size_t>(n)];
    }
    // Each row takes one point in 128, so dividing by this makes its weights sum to about 1 and
    // keeps the level of a constant signal.
    const double norm = sum / k_phases;
    auto bank = std::make_unique<KernelBank>();
    for (int k = 0; k < k_taps; ++k) {
        // Row 0 holds the peak, point 8192, at tap 63, which is applied to input m. A time that
        // falls exactly on an input frame is therefore centred on that frame.
        bank->rows[0][static_cast<std::size_t>(k)] = static_cast<float>(table[static_cast<std::size_t>(k_phases * k + k_phases)] / norm);
        for (int s = 0; s < k_phases; ++s)
            bank->rows[static_cast<std::size_t>(s + 1)][static_cast<std::size_t>(k)] =
                static_cast<float>(table[static_cast<std::size_t>(k_phases * k + k_phases - 1 - s)] / norm);
    }
    return bank;
}

// Plain loops over fixed lengths with independent lanes, so the compiler
// vectorises them; a second build of them uses AVX2 where the processor has
// it, chosen once per call (no ifunc, which runs before sanitizers start).
#define QUELVOR_KERNEL_LOOPS                                                            \
    static void blend(const float* __restrict lo, const float* __restrict hi, float w, \
                      float* __restrict out) {                                          \
        const float v = 1.0f - w;                                                       \
        for (int k = 0; k < k_taps; ++k) out[k] = v * lo[k] + w * hi[k];                \
    }                                                                                   \
    static float dot(const float* x, const float* h) {                                  \
        float acc[16] = {};                                                             \
        for (int k = 0; k < k_taps; k += 16)                                            \
            for (int l = 0; l < 16; ++l) acc[l] += x[k + l] * h[k + l];                 \
        float s = 0.0f;                                                                 \
        for (float a : acc) s += a;                                                     \
        return s;                                                                       \
    }

struct PlainKernels {
    QUELVOR_KERNEL_LOOPS
};

#pragma GCC push_options
#pragma GCC target("avx2")
// May run only where the processor has AVX2; resample_to_rate checks this before choosing it.
struct Avx2Kernels {
    QUELVOR_KERNEL_LOOPS
};
#pragma GCC pop_options
#undef QUELVOR_KERNEL_LOOPS

std::size_t target_length(std::size_t len, double from_rate, double to_rate) {
    const double t = std::round(static_cast<double>(len) * to_rate / from_rate);
    // Written as a negation so that NaN gives 0 too.
    if (!(t > 0.0)) return 0;
    // Casting a double beyond the integer's range is undefined, so the length is capped first.
    if (t >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(t);
}

template <class Kernels>
AudioChannels convert(const AudioChannels& channels, double from_rate, double to_rate) {
    const double ratio = to_rate / from_rate;
    // When the rate goes down, the cutoff follows the output's Nyquist frequency: 96000 to 48000
    // gives 0.475.
    const double cutoff = ratio >= 1.0 ? 0.95 : 0.95 * ratio;
    const auto bank = make_bank(cutoff);
    const std::size_t len = channels[0].size();
    const std::size_t target = target_length(len, from_rate, to_rate);
    const std::size_t nch = channels.size();
    const double step = from_rate / to_rate;

    AudioChannels out(nch);
    for (auto& c : out) c.reserve(target + k_chunk);

    // Per channel: the last k_history input frames, then the current chunk.
    std::vector<std::vector<float>> work(nch, std::vector<float>(k_history + k_chunk, 0.0f));
    // Blended once per output frame and used for all channels, which keeps them aligned in time.
    alignas(64) std::array<float, k_taps> kernel{};

    std::size_t n = 0;  // next output frame
    // May run past the end of the input; those chunks are silence. A target of 0 skips the loop
    // and leaves the channels empty.
    for (std::size_t p = 0; out[0].size() < target; p += k_chunk) {
        for (std::size_t c = 0; c < nch; ++c) {
            auto& w = work[c];
            // The history must be saved before the fill wipes the chunk. On the first pass it is
            // all zeros, so the signal is preceded by silence.
            std::copy(w.end() - static_cast<std::ptrdiff_t>(k_history), w.end(), w.begin());
            std::fill(w.begin() + static_cast<std::ptrdiff_t>(k_history), w.end(), 0.0f);
            const auto& in = channels[c];
            if (p < in.size()) {
                const std::size_t count = std::min(k_chunk, in.size() - p);
                std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(p), count,
                            w.begin() + static_cast<std::ptrdiff_t>(k_history));
            }
        }
        // Inputs p − 128 .. p + 4095 are at hand; output n needs the inputs up
        // to floor(n·step), so everything before p + 4096 can be produced.
        const double end = static_cast<double>(p + k_chunk);
        // Input frame held at index 0 of work; signed because it is −128 for the first chunk.
        const auto base = static_cast<std::int64_t>(p) - static_cast<std::int64_t>(k_history);
        for (;; ++n) {
            // Multiplied out from n rather than summed step by step, so rounding errors do not
            // build up. n runs on across chunks.
            const double when = static_cast<double>(n) * step;
            if (!(when < end)) break;
            const double t = when - k_delay;
            const double m = std::floor(t);
            // For 44100 to 48000, output 1 has when = 0.91875, t = −63.08125 and m = −64. The
            // fraction 0.91875 gives g = 116.6, so rows 117 and 118 are blended with weight 0.6.
            const double g = (t - m) * k_phases - 1.0;  // -1 .. 127
            const double g0 = std::floor(g);
            const auto row = static_cast<std::size_t>(static_cast<int>(g0) + 1);
            const auto weight = static_cast<float>(g - g0);
            Kernels::blend(bank->rows[row].data(), bank->rows[std::min<std::size_t>(row + 1, k_phases)].data(), weight,
                         kernel.data());
            // Stays within 1 .. 4096: when lies in p .. p + 4096, so m is at least p − 64 and at
            // most p + 4031. The last read is index 4223, the end of work.
            const std::int64_t first = static_cast<std::int64_t>(m) - (k_taps / 2 - 1) - base;
            for (std::size_t c = 0; c < nch; ++c)
                out[c].push_back(Kernels::dot(work[c].data() + first, kernel.data()));
        }
    }
    // Chunks are produced whole, so the surplus past the target is cut here.
    for (auto& c : out) c.resize(target);
    return out;
}

}  // namespace

AudioChannels resample_to_rate(AudioChannels channels, double from_rate, double to_rate) {
    if (std::fabs(from_rate - to_rate) < 0.5) return channels;
    const double ratio = to_rate / from_rate;
    // Catches a zero or NaN rate on either side, and guarantees convert a first channel to take
    // the length from.
    if (!(ratio > 0.0) || !std::isfinite(ratio) || channels.empty()) return channels;
    if (widest_vector_isa() >= VectorIsa::avx2) return convert<Avx2Kernels>(channels, from_rate, to_rate);
    return convert<PlainKernels>(channels, from_rate, to_rate);
}

}  // namespace quelvor
