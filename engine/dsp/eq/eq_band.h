#pragma once
// The EQ's band model: reading a band from the parameter map, designing its
// filter sections and evaluating their response. Shared by the processor,
// the band command and the panel's curve. [thread-safe] pure, no allocation.
#include <cstdint>
#include <string_view>

#include "builtin/builtin.h"

namespace quelvor {

inline constexpr int k_eq_bands = 24;
inline constexpr int k_eq_band_fields = 10;
inline constexpr int k_eq_max_sections = 8;

enum EqBandType : std::uint8_t {
    k_eq_bell = 0,
    k_eq_low_shelf = 1,
    k_eq_high_shelf = 2,
    k_eq_low_cut = 3,
    k_eq_high_cut = 4,
    k_eq_notch = 5,
    k_eq_band_pass = 6,
    k_eq_tilt = 7,
};

enum EqPlacement : std::uint8_t { k_eq_stereo = 0, k_eq_left = 1, k_eq_right = 2, k_eq_mid = 3, k_eq_side = 4 };

// Band fields in parameter-table order.
enum EqBandField : int {
    k_eq_on = 0,
    k_eq_type = 1,
    k_eq_freq = 2,
    k_eq_gain = 3,
    k_eq_q = 4,
    k_eq_slope = 5,
    k_eq_place = 6,
    k_eq_dyn_thresh = 7,
    k_eq_dyn_range = 8,
    k_eq_bypass = 9,
};

struct EqFieldRow {
    std::string_view name;
    double min;
    double max;
    double default_value;  // the frequency's default depends on the band
};

inline constexpr EqFieldRow k_eq_field_rows[k_eq_band_fields] = {
    {"on", 0, 1, 0},           {"type", 0, 7, 0},    {"freq", 10, 30000, 300}, {"gain", -30, 30, 0},
    {"q", 0.05, 40, 1},        {"slope", 6, 96, 12}, {"place", 0, 4, 0},       {"dyn_thresh", -90, 0, -30},
    {"dyn_range", -30, 30, 0}, {"bypass", 0, 1, 0},
};

inline constexpr double k_eq_default_freqs[k_eq_bands] = {300,  1000, 3500, 80,    120,   8000,  18000, 200,
                                                          500,  2000, 5000, 12000, 60,    150,   400,   800,
                                                          1500, 2500, 4500, 6500,  10000, 15000, 40,    100};

inline constexpr double k_eq_slopes[8] = {6, 12, 18, 24, 36, 48, 72, 96};

// Names the band command answers with, by type and by placement.
inline constexpr std::string_view k_eq_type_names[8] = {"bell",     "low_shelf", "high_shelf", "low_cut",
                                                        "high_cut", "notch",     "band_pass",  "tilt"};
inline constexpr std::string_view k_eq_place_names[5] = {"stereo", "left", "right", "mid", "side"};

struct EqBandSettings {
    double freq = 300.0;
    double gain = 0.0;
    double q = 1.0;
    double slope = 12.0;
    double dyn_thresh = -30.0;
    double dyn_range = 0.0;
    std::uint8_t type = k_eq_bell;
    std::uint8_t place = k_eq_stereo;
    bool on = false;
    bool bypass = false;

    bool operator==(const EqBandSettings&) const = default;
};

struct EqSection {
    double g = 0, k = 0, m0 = 0, m1 = 0, m2 = 0, a1 = 0, a2 = 0, a3 = 0;
    bool one_pole = false;
};

struct EqResponse {
    EqSection sections[k_eq_max_sections];
    std::uint64_t count = 0;
    double sample_rate = 48000.0;
};

// Holds a band's parameter key, such as "b12_dyn_thresh", without allocating.
struct EqKey {
    char text[24];
    std::uint8_t size = 0;
    std::string_view view() const noexcept { return {text, size}; }
};
EqKey eq_band_key(int band_index, int field) noexcept;

// A slope snapped to the nearest step; an exact tie takes the lower step.
double snap_eq_slope(double v) noexcept;

// Gain-less types: cuts, notch and band-pass.
inline bool eq_type_has_gain(std::uint8_t type) noexcept { return type < k_eq_low_cut || type > k_eq_band_pass; }
inline bool eq_band_is_dynamic(const EqBandSettings& s) noexcept {
    return eq_type_has_gain(s.type) && (s.dyn_range > 0.05 || s.dyn_range < -0.05);
}

EqBandSettings eq_band_from_params(const ParamMap& params, int band_index) noexcept;
std::uint64_t design_eq_band(const EqBandSettings& s, double sample_rate, double gain_db,
                             EqSection (&sections)[k_eq_max_sections]) noexcept;
EqResponse eq_response_sections(const EqBandSettings& s, double sample_rate, double gain_db) noexcept;
// Power gain in dB at the prewarped frequency w = tan(pi f / rate).
double eq_response_power_at(const EqResponse& r, double w) noexcept;
// The linear power gain of the sections at w, at least 1e-30.
double eq_sections_power(const EqSection* sections, std::uint64_t count, double w) noexcept;

// The band's focus filter: what its detector listens to and what solo plays.
EqSection design_eq_focus(const EqBandSettings& s, double sample_rate) noexcept;

// Two-pole coefficients from g and k.
inline void eq_section_finish(EqSection& s) noexcept {
    s.a1 = 1.0 / (1.0 + s.g * (s.g + s.k));
    s.a2 = s.g * s.a1;
    s.a3 = s.g * s.a2;
}

// One sample through a section with memories ic1, ic2. [audio-thread]
inline double eq_section_run(const EqSection& s, double x, double& ic1, double& ic2) noexcept {
    if (s.one_pole) {
        double v = (x - ic1) * s.k;
        double lp = ic1 + v;
        ic1 = lp + v;
        return s.m0 * (x - lp) + s.m2 * lp;
    }
    double d = x - ic2;
    double bp = s.a1 * ic1 + s.a2 * d;
    double lp = ic2 + s.a2 * ic1 + s.a3 * d;
    ic1 = 2.0 * bp - ic1;
    ic2 = 2.0 * lp - ic2;
    return s.m0 * x + s.m1 * bp + s.m2 * lp;
}

}  // namespace quelvor
