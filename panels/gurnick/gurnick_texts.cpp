/*
 * Turns raw kit and pad values into short display texts, and maps pad values to and from a knob
 * position between 0 and 1. For a pad parameter, special cases chosen by index come first, then
 * the unit in its table row picks the format. Both scale functions rely on the same two unit
 * tests, which keeps them inverses of each other. No state is kept between calls.
 */
#include "gurnick/gurnick_texts.h"

#include <algorithm>
#include <cmath>

#include "dsp/gurnick/pad_params.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

using widgets::fixed;
using widgets::fixed_signed;

std::string format_gain_db(double v) { return std::fabs(v) < 0.05 ? "0.0 dB" : fixed_signed(v, 1) + " dB"; }

std::string format_amount_percent(double v) { return v < 0.005 ? "off" : fixed(v * 100.0, 0) + " %"; }

std::string format_seconds(double v) { return fixed(v, 2) + " s"; }

std::string format_loosen_ms(double v) { return v < 0.05 ? "off" : fixed(v, 1) + " ms"; }

std::string format_velocity_spread(double v) { return v < 0.005 ? "off" : "\u00b1" + fixed(v * 24.0, 0); }

std::string format_layer_xfade(double v) { return v < 0.5 ? "hard" : fixed(v, 0) + " vel"; }

std::string format_count(double v) { return fixed(v, 0); }

// A case either returns its own text, as pan -0.3 gives "L30", or breaks out to the unit formats
// below.
std::string format_pad_param_value(std::size_t index, double v) {
    switch (index) {
        case pp_pan:
            if (std::fabs(v) < 0.005) return "C";
            return (v < 0 ? "L" : "R") + fixed(std::fabs(v) * 100.0, 0);
        case pp_decay_ms:
            if (v >= 9999.5) return "full";
            break;
        case pp_lowpass_hz:
            if (v >= 19990.0) return "off";
            break;
        case pp_highpass_hz:
            if (v <= 20.5) return "off";
            break;
        case pp_choke: {
            const double r = std::isnan(v) ? 0.0 : widgets::round_half_away(v);
            if (r == -1.0) return "kit";
            if (r == 0.0) return "none";
            return fixed(r, 0);
        }
        default: break;
    }
    const auto table = pad_param_table();
    // An index past the table gets an empty unit, which matches no test below and ends at the
    // percent line.
    const std::string_view unit = index < table.size() ? table[index].unit : std::string_view{};
    if (unit == "dB") return format_gain_db(v);
    if (unit == "st") {
        if (std::fabs(v) < 0.05) return "0 st";
        if (std::fabs(v - std::round(v)) <= 0.01) return fixed_signed(v, 0) + " st";
        return fixed_signed(v, 1) + " st";
    }
    if (unit == "ct") return fixed_signed(v, 0) + " ct";
    if (unit == "Q") return "Q " + fixed(v, 1);
    if (unit == ":1") return v <= 1.001 ? "off" : fixed(v, 1) + ":1";
    if (unit == "enum") {
        static constexpr const char* k_characters[] = {"soft", "tape", "tube", "hard"};
        // NaN becomes -1, so the range check rejects it before the value is used as an array
        // index.
        const double r = std::isnan(v) ? -1.0 : widgets::round_half_away(v);
        return r >= 0.0 && r <= 3.0 ? k_characters[static_cast<int>(r)] : "";
    }
    if (unit == "ms") {
        if (v >= 1000.0) return fixed(v / 1000.0, 2) + " s";
        if (v >= 100.0) return fixed(v, 0) + " ms";
        return fixed(v, 1) + " ms";
    }
    if (unit == "Hz") return widgets::format_hz(v);
    return fixed(v * 100.0, 0) + " %";
}

namespace {
// The logarithmic scale divides by min, so it needs a positive one; "ms" rows that start at zero
// take the square law instead.
bool log_scale(const ParamDescriptor& row) { return (row.unit == "Hz" || row.unit == "ms") && row.min > 0.0; }
bool square_scale(const ParamDescriptor& row) { return row.unit == "ms" && row.min <= 0.0; }
}  // namespace

double pad_param_to_normalized(const ParamDescriptor& row, double v) {
    const double lo = row.min, hi = row.max;
    const double d = std::clamp(std::isnan(v) ? lo : v, lo, hi);
    // Equal ends would otherwise lead to 0/0 in either formula below.
    if (hi <= lo) return 0.0;
    // On a row from 20 to 20000 Hz, 632.5 lands close to 0.5.
    if (log_scale(row)) return std::log(d / lo) / std::log(hi / lo);
    const double e = (d - lo) / (hi - lo);
    return square_scale(row) ? std::sqrt(e) : e;
}

double pad_param_from_normalized(const ParamDescriptor& row, double t) {
    const double lo = row.min, hi = row.max;
    t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
    if (log_scale(row)) return lo * std::pow(hi / lo, t);
    // On a row from 0 to 100 ms, 0.5 gives 25, and the square root above takes 25 back to 0.5.
    if (square_scale(row)) return (hi - lo) * t * t + lo;
    return lo + t * (hi - lo);
}

std::string note_name(std::uint8_t note) {
    return std::string(widgets::note_names[note % 12]) + std::to_string(note / 12 - 1);
}

}  // namespace quelvor::panel
