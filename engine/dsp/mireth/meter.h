#pragma once
// The mix reference's meters: BS.1770 loudness, true peak, third-octave tonal
// balance, width and correlation of the stereo signal passing through.
//
// Threads: setup and reset run on the thread that builds the engine (inside
// prepare); run, publish and restart run on the audio thread and neither
// allocate nor lock. The panel reads the published slots and rings of the
// DelayBank at any time.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "builtin/meter_taps.h"
#include "services/fft/fft.h"

namespace quelvor::mireth {

inline constexpr std::size_t k_bands = 30;
inline constexpr std::size_t k_fine_bands = 60;
inline constexpr std::size_t k_hist_bins = 900;
inline constexpr std::size_t k_loud_rows = 90;
inline constexpr std::size_t k_ring_length = 1024;

// Published value slots and rings.
enum Slot : std::size_t {
    slot_publications = 0, slot_momentary, slot_short_term, slot_integrated, slot_range, slot_true_peak,
    slot_held_peak, slot_plr, slot_seconds, slot_moments, slot_max_short_term, slot_sample_peak,
    slot_correlation, slot_fade, slot_gain_db, slot_ready_mask, slot_analyses, slot_live_total,
    slot_restart = 40, slot_listen = 41,
};
enum Ring : std::size_t {
    ring_live_balance = 0, ring_long_balance, ring_long_width, ring_long_correlation, ring_live_correlation,
    ring_fine, ring_short_term,
};

// The third-octave centres, 1000 * 2^(k/3) Hz for k = -16 .. 13.
const std::array<float, k_bands>& band_centres_hz();

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;
    double run(double x) noexcept {
        double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// |b(e^-jw)|^2 / max(|a(e^-jw)|^2, 1e-30): a stage's power response at w rad/sample.
double biquad_power(double b0, double b1, double b2, double a1, double a2, double w) noexcept;

// The two K-weighting stages for a rate, 64-bit: shelf then high-pass.
std::array<Biquad, 2> mireth_k_weighting(double rate);

// The four 12-tap phases of the 4x true-peak interpolation filter.
const std::array<std::array<float, 12>, 4>& true_peak_phases();

struct BandTable {
    std::vector<std::uint64_t> first, count, offset;
    std::vector<float> weights;
};

// Bin ranges and weights of bands [centre * 2^-e, centre * 2^e) for an N-point FFT.
BandTable make_band_table(std::span<const float> centres, double edge_octaves, double rate, std::size_t n);

struct Histogram {
    std::array<std::uint32_t, k_hist_bins> counts{};
    std::array<double, k_hist_bins> energy{};
    std::uint64_t total = 0;
    double sum = 0.0;
    void clear() noexcept;
    void add(double lufs, double e) noexcept;
};

struct Energies {
    double l = 0, r = 0, c = 0;
};

struct MirethMeters {
    // K-weighting, [channel][stage]
    std::array<std::array<Biquad, 2>, 2> kw{};
    double setup_rate = 0.0;

    std::uint64_t sub_length = 4800;
    double sub_energy = 0.0;
    std::uint64_t sub_count = 0;
    std::array<double, 30> sub_ring{};
    std::uint64_t ring_pos = 0, ring_fill = 0;
    double momentary = -120, short_term = -120, max_short_term = -120, integrated = -120, range = 0;
    std::uint64_t sub_blocks = 0;
    Histogram momentary_hist, short_hist;

    std::array<std::array<float, 24>, 2> history{};
    std::uint64_t hist_pos = 0;
    float peak_all = 0, peak_since_pub = 0, peak_sub = 0, sample_peak = 0;
    std::array<float, 30> peak_ring{};

    std::size_t n = 0, hop = 0;
    std::unique_ptr<ComplexFft> fft;
    std::vector<float> window, in_l, in_r;
    std::vector<Complex> work;
    std::uint64_t write_pos = 0, hop_count = 0;
    BandTable third, sixth;
    std::array<double, k_bands> band_kw{};
    std::array<Energies, k_bands> current{}, smoothed{};
    std::array<double, k_fine_bands> fine{};
    double alpha1 = 0.1, alpha2 = 0.3;
    std::vector<std::array<Energies, k_bands>> rows;  // k_loud_rows, sized in the constructor
    std::array<std::uint32_t, k_loud_rows> row_counts{};
    std::uint32_t row_total = 0;

    // Publication bookkeeping.
    std::uint32_t publications = 0;
    std::uint64_t published_sub_blocks = 0;

    MirethMeters();
};

// [main-thread] builds every rate-dependent table, then resets.
void setup_mireth_meters(MirethMeters& m, double rate);
// [main-thread, audio-thread]
void reset_mireth_meters(MirethMeters& m) noexcept;
// [audio-thread] reset, clear the published history, publish once.
void restart_mireth_measurement(MirethMeters& m, DelayBank& taps) noexcept;
// [audio-thread] true when at least one spectrum analysis ran.
bool run_mireth_meters(MirethMeters& m, const float* left, const float* right, std::size_t frames) noexcept;
// [audio-thread]
void publish_mireth_spectrum(MirethMeters& m, DelayBank& taps) noexcept;
void publish_mireth_loudness(MirethMeters& m, DelayBank& taps) noexcept;
// [audio-thread] run, denormal flush, publications: one process block.
void meter_block(MirethMeters& m, DelayBank& taps, const float* left, const float* right, std::size_t frames) noexcept;

// Levels of 30 band energies relative to their K-weighted total T, dB.
double relative_band_levels(std::span<const Energies, k_bands> e, std::span<const double, k_bands> kw,
                            std::span<float, k_bands> out) noexcept;

// Side-to-mid ratio (dB, -60 .. 20) and correlation (-1 .. 1) of one band.
float side_to_mid_db(const Energies& e) noexcept;
float correlation_of(const Energies& e) noexcept;

}  // namespace quelvor::mireth
