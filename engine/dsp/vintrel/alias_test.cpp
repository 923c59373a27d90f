// Alias energy of the band-limited oscillators through the fourfold path: a
// high saw and a high square at 48 kHz with the filter open. Everything that
// is not a harmonic of the note (and not near DC) counts as alias.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/vintrel/processor.h"
#include "services/fft/fft.h"

namespace quelvor {
namespace {

// Alias-to-total energy in dB of note `key` on wave `wave` (osc 1 alone).
struct AliasFigures {
    double total_db, below_16k_db;
};

AliasFigures alias_db(int wave, std::uint8_t key) {
    ParamMap p = default_param_map("vintrel");
    for (auto [k, x] : std::initializer_list<std::pair<const char*, double>>{
             {"osc1_wave", static_cast<double>(wave)}, {"mix_osc2", 0}, {"cutoff", 20000}, {"resonance", 0},
             {"env_amount", 0}, {"drive", 0}, {"keytrack", 0}, {"age", 0}, {"mod1_amount", 0},
             {"filter_velocity", 0}})
        p[k] = x;
    auto v = make_vintrel_processor();
    vintrel_prepare(*v, 48000.0f);
    vintrel_apply_params(*v, &p);
    constexpr std::size_t n = 16384;
    std::vector<float> l(n), r(n);
    MidiEvent e{0, 0x90, key, 100, 3};
    ProcessContext ctx;
    ctx.events = std::span<const MidiEvent>(&e, 1);
    vintrel_process(*v, l, r, ctx);  // settle
    ctx.events = {};
    vintrel_process(*v, l, r, ctx);
    // 4-term Blackman-Harris: side lobes below -92 dB.
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        double t = 2.0 * M_PI * static_cast<double>(i) / n;
        double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        x[i] = static_cast<float>(l[i] * w);
    }
    RealFft fft(n);
    std::vector<Complex> bins(fft.bins());
    fft.forward(x, bins);
    const double f0 = 440.0 * std::exp2((key - 69) / 12.0);
    const double bin_hz = 48000.0 / n;
    double harmonic = 0, alias = 0, alias_low = 0;
    for (std::size_t k = 1; k < bins.size(); ++k) {
        double f = k * bin_hz;
        double e2 = std::norm(bins[k]);
        double nearest = std::round(f / f0) * f0;
        if (f < 30.0) continue;
        if (std::fabs(f - nearest) <= 5 * bin_hz && nearest > 0)
            harmonic += e2;
        else {
            alias += e2;
            if (f < 16000.0) alias_low += e2;
        }
    }
    return {10.0 * std::log10(alias / (harmonic + alias)), 10.0 * std::log10(alias_low / (harmonic + alias))};
}

TEST(VintrelAlias, HighSawAndSquareStayClean) {
    // What the design gives for C7 (2093 Hz): polyBLEP at four times the rate
    // leaves little; most of what remains is folded by the last half-band
    // stage's transition band into 20-24 kHz (the saw's 12th harmonic). Saw:
    // -53.6 dB in all, -72.2 dB below 16 kHz; square: -72.6 dB in all,
    // -73.7 dB below 16 kHz.
    AliasFigures saw = alias_db(2, 96);
    AliasFigures square = alias_db(3, 96);
    std::printf("alias: saw %.1f dB (%.1f dB below 16 kHz), square %.1f dB (%.1f dB)\n", saw.total_db,
                saw.below_16k_db, square.total_db, square.below_16k_db);
    EXPECT_NEAR(saw.total_db, -53.6, 2.0);
    EXPECT_NEAR(square.total_db, -72.6, 2.0);
    EXPECT_NEAR(saw.below_16k_db, -72.2, 2.0);
    EXPECT_NEAR(square.below_16k_db, -73.7, 2.0);
}

}  // namespace
}  // namespace quelvor
