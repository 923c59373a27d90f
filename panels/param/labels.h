#pragma once
// Musical and parameter labels the panels show: sync lengths, notes, key and
// scale in force, option lists of enumerated parameters, knob captions and the
// wavetable synth's modulation source names.
// [thread-safe] Pure functions of their arguments.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelvor::panel {

using ParamValues = std::map<std::string, double, std::less<>>;
// The value under key, or the fallback when the map has none.
double param_or(const ParamValues& params, std::string_view key, double fallback);

// "1/8 D" for 0.75 beats; else the beats with two decimals and " beats".
std::string sync_label(double beats);
// The fractional form: "1 bar", "3 bars", "1/8", "1/8." (dotted), or "0.30 beats".
std::string bars_label(double beats);

struct SyncDivision {
    double beats = 0.0;
    std::string_view name;
};
// Straight, dotted and triplet lengths of the divisions up to `max_beats`, sorted, unique.
std::vector<double> sync_grid_beats(std::span<const SyncDivision> divisions, double max_beats);

// "A4", "A4 +20c"; empty for 0 Hz and below.
std::string note_name_of_hz(double hz);
// "C4" for 60, "B-2" for -1.
std::string midi_note_name(std::int32_t note);

struct KeyScale {
    std::uint32_t key = 0;    // 0-11, C = 0
    std::uint32_t scale = 0;  // 0-13
};
KeyScale resolve_key_scale(const ParamValues& params, std::string_view project_key, std::string_view project_scale);
// Analysis window of a pitch effect in samples; 0 when "mode" is off.
std::uint32_t pitch_window_samples(const ParamValues& params, double sample_rate);

// Splits an enumerated parameter's option list the way the panels read it:
// the text after the last ": ", cut at every ", ". `next_choice_label` cleans
// one piece at a time.
class ChoicePieces {
public:
    explicit ChoicePieces(std::string_view description);
    std::optional<std::string_view> next();

private:
    std::string_view rest_;
    bool done_ = false;
};
std::optional<std::string> next_choice_label(ChoicePieces& pieces);
std::vector<std::string> enum_choice_labels(std::string_view description);

// "attack_ms" gives "ATTACK", "low_cut" gives "LOW CUT".
std::string param_knob_label(std::string_view key);
std::string upper_ascii(std::string_view text);

// Display name of a wavetable-synth modulation source id.
std::string mod_source_label(std::uint64_t source);
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb mod_source_colour(std::uint64_t source) noexcept;

}  // namespace quelvor::panel
