#pragma once
// Value kinds, the step rule of dragged values and the value texts every
// parameter control shows. [thread-safe] Pure functions.
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelvor::widgets {

// Numeric values are stored in panels' field tables: keep them.
enum class ValueKind : std::uint8_t { Hz = 0, Db = 1, Plain = 2, Percent = 3, Ms = 4, Ratio = 5, Cents = 6, Semitones = 7, Note = 8 };

using ValueTextFn = std::function<std::string(double)>;

inline constexpr std::string_view note_names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

ValueKind value_kind_of_unit(std::string_view unit);
// The step of the kind (chosen from the unstepped value), then clamped.
double snap_value(ValueKind kind, double value, double min, double max);
double value_step(ValueKind kind, double value);

// Fixed decimals, correctly rounded (ties to even), no exponent.
std::string fixed(double v, int decimals);
std::string fixed_signed(double v, int decimals);

std::string format_param_value(ValueKind kind, double v);
std::string format_hz(double v);
std::string format_with_unit(double v, std::string_view unit);
// The knob's rule: a kind for the known units, the unit text for the rest.
std::string value_text_for_unit(double v, std::string_view unit);

std::string percent_text(double v);
std::string percent_compact_text(double v);
std::string hz_text(double v);
std::string ms_text(double v);
std::string ms_fine_text(double v);
std::string semitone_text(double v);
std::string whole_number_text(double v);
std::string db_whole_text(double v);

// Text typed into a number box, read by kind; none when it does not read.
std::optional<double> parse_typed_value(ValueKind kind, std::string_view text);

// Round half away from zero, the rounding every value text uses.
inline double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace quelvor::widgets
