/*
 * Turns raw parameter values, keys and descriptions into the short texts and colours a panel
 * shows, and derives a few values such as the sync grid, the key and scale in force and the pitch
 * window. Numbers are rounded and clamped before they index a table, and values that match no name
 * fall back to plain text or a default. Choice lists flow through a small reader that cuts a
 * description into pieces, which are then trimmed to labels. The functions share constant tables
 * and no mutable state.
 */
#include "param/labels.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/tune/tune.h"
#include "dsp/tuning/tune_scale.h"
#include "dsp/vasp/params.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// Lengths are in quarter-note beats. The entries lie much further apart than the 0.004 tolerance
// of the lookup, so a value matches one name at most; a rounded 0.33 still finds 1/8 T.
constexpr SyncDivision k_sync_names[] = {
    {0.125, "1/32"}, {0.25, "1/16"}, {1.0 / 3.0, "1/8 T"}, {0.5, "1/8"},   {0.75, "1/8 D"},  {2.0 / 3.0, "1/4 T"},
    {1.0, "1/4"},    {1.5, "1/4 D"}, {2.0, "1/2"},         {4.0, "1 bar"}, {8.0, "2 bars"}, {16.0, "4 bars"},
};

constexpr auto& k_note_names = widgets::note_names;

std::string beats_text(double beats) { return fmt::format("{:.2f} beats", beats); }

// The whole number near `x` when x is within 1e-6 of it.
std::optional<long long> near_whole(double x) {
    // Infinity arrives here when a caller divides by zero beats, and must not reach the integer
    // cast.
    if (!std::isfinite(x)) return std::nullopt;
    double r = std::round(x);
    if (std::fabs(x - r) > 1e-6) return std::nullopt;
    return static_cast<long long>(r);
}

std::uint32_t rounded_clamped(double v, double lo, double hi) {
    double r = std::round(v);
    // NaN would pass through the clamp and make the cast undefined, so it takes the lower bound.
    if (std::isnan(r)) r = lo;
    return static_cast<std::uint32_t>(std::clamp(r, lo, hi));
}

// "12", "+7": an unsigned number within 32 bits.
bool is_small_unsigned(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // Ten digits are enough for 4294967295, and the limit keeps the 64-bit sum below from
    // overflowing.
    if (t.empty() || t.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v <= 0xFFFFFFFFull;
}

std::string_view strip_suffix_all(std::string_view s, std::string_view suffix) {
    while (s.ends_with(suffix)) s.remove_suffix(suffix.size());
    return s;
}

}  // namespace

double param_or(const ParamValues& params, std::string_view key, double fallback) {
    auto it = params.find(key);
    return it == params.end() ? fallback : it->second;
}

std::string sync_label(double beats) {
    for (const auto& d : k_sync_names)
        if (std::fabs(beats - d.beats) <= 0.004) return std::string(d.name);
    return beats_text(beats);
}

// Tries whole bars of four beats, then plain fractions of a bar, then dotted ones. For 1.5 beats,
// 4 / 1.5 is not whole but 6 / 1.5 is 4, so the label is "1/4."; zero beats fails both and prints
// as beats.
std::string bars_label(double beats) {
    if (beats >= 4.0) {
        if (auto n = near_whole(beats / 4.0)) return *n == 1 ? "1 bar" : fmt::format("{} bars", *n);
    }
    if (auto n = near_whole(4.0 / beats)) return fmt::format("1/{}", *n);
    if (auto n = near_whole(6.0 / beats)) return fmt::format("1/{}.", *n);
    return beats_text(beats);
}

std::vector<double> sync_grid_beats(std::span<const SyncDivision> divisions, double max_beats) {
    std::vector<double> all;
    for (const auto& d : divisions) {
        // Written as a negation so that NaN is skipped too.
        if (!(d.beats > 0.0)) continue;
        for (double v : {d.beats, 1.5 * d.beats, 2.0 * d.beats / 3.0})
            if (v <= max_beats + 1e-9) all.push_back(v);
    }
    std::sort(all.begin(), all.end());
    std::vector<double> out;
    // The list is sorted, so comparing with the last kept value is enough to drop duplicates.
    for (double v : all)
        if (out.empty() || std::fabs(v - out.back()) > 1e-6) out.push_back(v);
    return out;
}

std::string note_name_of_hz(double hz) {
    if (!(hz > 0.0)) return {};
    // Converts to a fractional MIDI note with 440 Hz at 69. The fraction becomes cents: 445 Hz is
    // 69.196, shown as the name of note 69 with +20c.
    double m = 12.0 * std::log2(hz / 440.0) + 69.0;
    double n = std::round(m);
    long long cents = std::llround((m - n) * 100.0);
    // Keeps the remainder below from going negative and indexing outside the name table.
    long long index = static_cast<long long>(std::clamp(n, 0.0, 127.0));
    std::string text = fmt::format("{}{}", k_note_names[index % 12], index / 12 - 1);
    if (cents != 0) text += fmt::format(" {:+}c", cents);
    return text;
}

std::string midi_note_name(std::int32_t note) {
    // Integer division truncates towards zero, so negative notes are rounded down by hand: -1
    // gives octave -2 and pitch class 11, while 60 gives octave 4 and class 0.
    std::int32_t octave = (note >= 0 ? note / 12 : -((-note + 11) / 12)) - 1;
    std::int32_t pc = ((note % 12) + 12) % 12;
    return fmt::format("{}{}", k_note_names[pc], octave);
}

KeyScale resolve_key_scale(const ParamValues& params, std::string_view project_key, std::string_view project_scale) {
    KeyScale ks{rounded_clamped(param_or(params, "key", 0.0), 0, 11), rounded_clamped(param_or(params, "scale", 0.0), 0, 13)};
    auto follow = params.find("follow_project");
    // A missing follow_project counts as following.
    if (follow != params.end() && follow->second <= 0.5) return ks;
    // An unreadable project key leaves the panel's own key in place, whereas an unreadable scale
    // becomes chromatic.
    if (auto k = parse_key_name(project_key)) ks.key = *k;
    ks.scale = parse_scale_name(project_scale).value_or(static_cast<std::uint32_t>(tune_scale_chromatic));
    return ks;
}

std::uint32_t pitch_window_samples(const ParamValues& params, double sample_rate) {
    auto mode = params.find("mode");
    if (mode == params.end() || mode->second <= 0.5) return 0;
    std::uint32_t voice = rounded_clamped(param_or(params, "voice", 1.0), 0, 3);
    // Milliseconds to samples: a lookahead of 10 ms at 48000 Hz would be 480. Results that are not
    // positive, or NaN, give 0, and oversized ones saturate.
    double window = std::round(sample_rate * voice_ranges()[voice].lookahead_ms / 1000.0);
    if (!(window > 0.0)) return 0;
    return window >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(window);
}

ChoicePieces::ChoicePieces(std::string_view description) {
    // The last ": " ends the introduction, so earlier colons stay part of it. The pieces are views
    // into the description, which must outlive this reader.
    auto colon = description.rfind(": ");
    rest_ = colon == std::string_view::npos ? description : description.substr(colon + 2);
}

std::optional<std::string_view> ChoicePieces::next() {
    if (done_) return std::nullopt;
    auto comma = rest_.find(", ");
    if (comma == std::string_view::npos) {
        // The tail is handed out once, even when empty, so an empty description still yields one
        // piece.
        done_ = true;
        return rest_;
    }
    std::string_view piece = rest_.substr(0, comma);
    rest_.remove_prefix(comma + 2);
    return piece;
}

// The trimming order matters. "0 = Off (default)" loses its number, then the bracket, and the
// leading "= " goes last, leaving "Off"; "lp = Low pass" keeps what follows the equals sign.
std::optional<std::string> next_choice_label(ChoicePieces& pieces) {
    auto piece = pieces.next();
    if (!piece) return std::nullopt;
    std::string_view t = *piece;
    if (auto space = t.find(' '); space != std::string_view::npos && is_small_unsigned(t.substr(0, space)))
        t.remove_prefix(space + 1);
    if (auto paren = t.find(" ("); paren != std::string_view::npos) t = t.substr(0, paren);
    if (auto eq = t.rfind(" = "); eq != std::string_view::npos) t.remove_prefix(eq + 3);
    while (t.starts_with("= ")) t.remove_prefix(2);
    return std::string(t);
}

std::vector<std::string> enum_choice_labels(std::string_view description) {
    ChoicePieces pieces(description);
    std::vector<std::string> out;
    while (auto label = next_choice_label(pieces)) out.push_back(std::move(*label));
    return out;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    // Changes a to z alone, so the bytes of multi-byte UTF-8 characters stay intact.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string param_knob_label(std::string_view key) {
    std::string_view k = key;
    // Drops unit endings in this order, one pass per unit: "delay_ms" becomes "DELAY", but
    // "x_ms_s" becomes "X MS" because the pass for _ms is already over.
    for (std::string_view suffix : {"_ms", "_db", "_hz", "_s"}) k = strip_suffix_all(k, suffix);
    std::string out = upper_ascii(k);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

std::string mod_source_label(std::uint64_t source) {
    switch (source) {
        case 0: return "None";
        case 1: return "Amp Env";
        case 9: return "Velocity";
        case 10: return "Key";
        case 11: return "Aftertouch";
        case 12: return "Mod Wheel";
        case 13: return "Pitch Bend";
        case 14: return "Random";
        case 19: return "Chaos";
        case 20: return "Follower";
        case 21: return "Note Pressure";
        case 22: return "Note Slide";
        default: break;
    }
    // Envelope numbers equal the source because source 1 is the amp envelope; LFOs and macros
    // restart at 1, so 5 is LFO 1 and 15 is Macro 1.
    if (source >= 2 && source <= 4) return fmt::format("Env {}", source);
    if (source >= 5 && source <= 8) return fmt::format("LFO {}", source - 4);
    if (source >= 15 && source <= 18) return fmt::format("Macro {}", source - 14);
    // Reached from source 23 upwards, where the key at index 22 stands in as the label.
    return std::string(vasp_mod_source_keys()[22]);
}

Rgb mod_source_colour(std::uint64_t source) noexcept {
    if (source >= 1 && source <= 4) return {158, 240, 210};
    if (source >= 5 && source <= 8) return {92, 176, 255};
    if (source >= 15 && source <= 18) return {230, 223, 196};
    return {138, 171, 177};
}

}  // namespace quelvor::panel
