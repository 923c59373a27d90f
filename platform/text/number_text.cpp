/*
 * Parsing and formatting are layers over std::from_chars and std::to_chars. Reading goes through
 * read_prefix, which handles the white space, plus sign and 0x prefix that from_chars does not
 * take, and asks at_least_one whether an out-of-range number was too large or too small;
 * read_whole accepts the result only when it used the entire text. Writing fills a buffer sized
 * for the longest result and cuts it to the length written.
 */
#include "text/number_text.h"

#include <cmath>
#include <limits>

namespace quelvor {

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether a number from_chars found out of range is at least 1 in magnitude
// (so it overflowed) rather than below (so it underflowed): the place of its
// first non-zero digit plus its exponent.
bool at_least_one(const char* p, const char* end, bool hex) {
    long long place = 0;  // power of the base of the first non-zero digit
    bool found = false, in_fraction = false;
    long long fraction_digits = 0;
    for (; p != end; ++p) {
        char c = *p;
        if (c == '.') {
            in_fraction = true;
            continue;
        }
        if (!(hex ? is_hex_digit(c) : is_digit(c))) break;
        if (in_fraction) ++fraction_digits;
        if (found) {
            if (!in_fraction) ++place;
        } else if (c != '0') {
            found = true;
            // "0.001" gives -3, the third fraction digit; "250" starts at 0 and gains one for each
            // later whole digit, giving 2.
            place = in_fraction ? -fraction_digits : 0;
        }
    }
    long long exponent = 0;
    if (p != end && (*p == (hex ? 'p' : 'e') || *p == (hex ? 'P' : 'E'))) {
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        // Stops growing once past a billion, so an endless run of exponent digits cannot overflow;
        // the digits are still consumed.
        for (; p != end && is_digit(*p); ++p)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    // A hex digit is worth four powers of two, and the exponent after "p" counts powers of two.
    // "0x0.0000000001p-1070" gives 4 * -10 - 1070 = -1110, so it underflowed; "1e400" gives 0 +
    // 400, so it overflowed.
    return (hex ? 4 * place : place) + exponent >= 0;
}

template <class T>
std::size_t read_prefix(std::string_view text, T& out) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p != end && is_c_space(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || *p == '+' || *p == '-') return 0;  // from_chars would take a second "-"
    T v{};
    std::from_chars_result r{};
    bool hex = false;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* digits = p + 2;
        // Without a digit after "0x" or "0x." the text is not hexadecimal, and strtod then reads
        // only the "0".
        if (digits != end && (is_hex_digit(*digits) || (*digits == '.' && digits + 1 != end && is_hex_digit(digits[1])))) {
            r = std::from_chars(digits, end, v, std::chars_format::hex);
            hex = true;
        } else {
            r = {p + 1, std::errc()};  // "0x" without digits: the 0 alone
        }
    } else {
        r = std::from_chars(p, end, v, std::chars_format::general);
    }
    if (r.ec == std::errc::invalid_argument) return 0;
    // from_chars leaves v untouched here and does not say which end of the range was passed, but
    // r.ptr still marks the end of the number.
    if (r.ec == std::errc::result_out_of_range)
        v = at_least_one(hex ? p + 2 : p, r.ptr, hex) ? std::numeric_limits<T>::infinity() : T(0);
    else if (r.ec != std::errc())
        return 0;
    // The sign goes on last, so "-1e-400" becomes -0.0 and "-1e400" minus infinity.
    out = negative ? -v : v;
    return static_cast<std::size_t>(r.ptr - begin);
}

std::string digits_text(unsigned long long v, int base, int min_digits) {
    // Base 2 would need 64 digits, the longest result for a 64-bit value.
    char buf[72];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    std::string digits(buf, r.ptr);
    if (min_digits > 0 && digits.size() < static_cast<std::size_t>(min_digits))
        digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
    return digits;
}

template <class T>
std::optional<T> read_whole(std::string_view text) {
    T v{};
    // Empty text needs its own test: read_prefix returns 0 for it, which would equal its size and
    // pass as a number.
    if (text.empty() || read_prefix(text, v) != text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string fixed_text(double v, int decimals, bool sign) {
    if (decimals < 0) decimals = 0;
    // 309 whole digits at most, the point, the decimals, a sign.
    std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
    char* at = out.data();
    // Tests the sign bit rather than v < 0, so -0.0 gets no "+" in front of the "-" that to_chars
    // writes.
    if (sign && !std::signbit(v)) *at++ = '+';
    auto r = std::to_chars(at, out.data() + out.size(), v, std::chars_format::fixed, decimals);
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    return out;
}

std::string shortest_text(double v) {
    // The longest double takes 24 characters, such as "-2.2250738585072014e-308".
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Needs its own overload: widened to double, 0.1f would print the digits of the double nearest to
// it.
std::string shortest_text(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string general_text(double v, int precision) {
    // printf also takes a negative precision as if none were given, which means 6.
    if (precision < 0) precision = 6;
    std::string out(static_cast<std::size_t>(precision) + 32, '\0');
    auto r = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::general, precision);
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    return out;
}

std::string hex_text(unsigned long long v, int min_digits) { return digits_text(v, 16, min_digits); }
std::string zero_padded_text(unsigned long long v, int min_digits) { return digits_text(v, 10, min_digits); }

std::size_t read_double_prefix(std::string_view text, double& out) { return read_prefix(text, out); }
std::size_t read_float_prefix(std::string_view text, float& out) { return read_prefix(text, out); }
std::optional<double> read_double(std::string_view text) { return read_whole<double>(text); }
std::optional<float> read_float(std::string_view text) { return read_whole<float>(text); }

}  // namespace quelvor
