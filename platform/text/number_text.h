#pragma once
// Numbers as text, the same in every locale. Hosts often run under the user's
// locale (setlocale(LC_ALL, "") at start-up), where printf, strtod, the
// iostreams and std::to_string(double) write and read a decimal comma; every
// number this system writes as text or reads from text goes through these
// instead (std::to_chars / std::from_chars underneath).
#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quelvor {

// Fixed-point with exactly `decimals` digits after the point (no point for 0),
// correctly rounded from the stored value with ties to even, "-" before
// negative values (also when they round to zero), "." as the point, no
// grouping, no exponent; with `sign`, "+" before the others. Infinities and
// NaN read "inf", "-inf", "nan" (as printf writes them).
std::string fixed_text(double v, int decimals, bool sign = false);

// The shortest text that reads back to the same value (an exponent where it
// is shorter, as std::to_chars writes it).
std::string shortest_text(double v);
std::string shortest_text(float v);

// printf's "%.*g": `precision` significant digits, an exponent for very large
// or small values.
std::string general_text(double v, int precision);

// Lower-case hexadecimal digits, zero-padded to at least `min_digits`.
std::string hex_text(unsigned long long v, int min_digits = 1);
// Decimal digits, zero-padded to at least `min_digits` (printf's "%0*llu").
std::string zero_padded_text(unsigned long long v, int min_digits);

// Reads the longest leading number, as strtod (strtof) reads it in the C
// locale: leading white space, one optional sign, decimal digits with an
// optional point and exponent, 0x hexadecimal, inf, infinity, nan. Beyond the
// range the value is an infinity (too large) or a signed zero (too small).
// Returns how many characters were read; 0 when there is no number (`out` is
// left alone).
std::size_t read_double_prefix(std::string_view text, double& out);
std::size_t read_float_prefix(std::string_view text, float& out);

// The whole text as one such number, or nothing.
std::optional<double> read_double(std::string_view text);
std::optional<float> read_float(std::string_view text);

// The whole text as an integer: an optional "-" (or "+"), decimal digits,
// nothing else; out of the type's range gives nothing.
template <std::integral Int>
std::optional<Int> read_integer(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    Int v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace quelvor
