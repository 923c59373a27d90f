/*
 * Formats parameter values as text and reads typed text back, with scale and precision chosen by
 * kind or unit. format_param_value and format_with_unit are separate rule sets built on fixed, and
 * value_text_for_unit takes the first for the units it knows and the second for the rest. In the
 * other direction parse_typed_value trims and lower-cases, removes the kind's suffix and leaves
 * the number to read_number, with read_note_name as the second try for notes. Parsing applies no
 * range limits; snap_value is where a caller's bounds are enforced.
 */
#include "widgets/value_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "dsp/tuning/tune_scale.h"
#include "services/text/unicode_text.h"
#include "text/number_text.h"

namespace quelvor::widgets {

// The match is exact and case-sensitive. An empty unit means a fraction shown as a percentage, and
// an unlisted one such as "Q" becomes Plain.
ValueKind value_kind_of_unit(std::string_view unit) {
  if (unit.empty()) return ValueKind::Percent;
  if (unit == "Hz") return ValueKind::Hz;
  if (unit == "dB") return ValueKind::Db;
  if (unit == "ms") return ValueKind::Ms;
  if (unit == ":1") return ValueKind::Ratio;
  return ValueKind::Plain;
}

double value_step(ValueKind kind, double v) {
  switch (kind) {
    // The step follows the last digit that format_hz shows: at 1234 Hz the text is 1.23 kHz, so a
    // step is 10 Hz.
    case ValueKind::Hz: return v >= 10000 ? 100 : v >= 1000 ? 10 : v >= 100 ? 1 : 0.1;
    case ValueKind::Db: return 0.1;
    case ValueKind::Plain:
    // A percentage is stored as a fraction, so 0.01 is one percent.
    case ValueKind::Percent: return 0.01;
    case ValueKind::Ms: return v >= 100 ? 1 : 0.1;
    case ValueKind::Ratio: return 0.1;
    case ValueKind::Cents: return 1;
    case ValueKind::Semitones: return 0.1;
    case ValueKind::Note: return 1;
  }
  // Reached only by a number outside the enum, which a cast from a stored value can produce.
  return 0.01;
}

double snap_value(ValueKind kind, double v, double min, double max) {
  double step = value_step(kind, v);
  double s = round_half_away(v / step) * step;
  // Clamping comes last, so a bound wins even when it is no multiple of the step. min must not
  // exceed max.
  return std::clamp(s, min, max);
}

// Correctly rounded from the stored binary value, ties to even.
std::string fixed(double v, int decimals) {
  // Non-finite values get their spelling here, so fixed_text receives only finite numbers.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return fixed_text(v, decimals);
}

std::string fixed_signed(double v, int decimals) {
  std::string s = fixed(v, decimals);
  // The sign is read from the text, not the value: -0.01 with one decimal stays "-0.0" and gets no
  // plus.
  if (!s.empty() && s[0] != '-') s.insert(s.begin(), '+');
  return s;
}

std::string format_hz(double v) {
  // The branch is chosen before rounding, so 999.6 reads "1000 Hz" and 9999.9 reads "10.00 kHz".
  if (v >= 10000) return fixed(v / 1000, 1) + " kHz";
  if (v >= 1000) return fixed(v / 1000, 2) + " kHz";
  if (v >= 100) return fixed(v, 0) + " Hz";
  return fixed(v, 1) + " Hz";
}

static std::string ms_rule(double v) { return v < 100 ? fixed(v, 1) + " ms" : fixed(v, 0) + " ms"; }

std::string format_param_value(ValueKind kind, double v) {
  switch (kind) {
    case ValueKind::Hz: return format_hz(v);
    // Values that would round to zero lose their sign here, which avoids "-0.0 dB".
    case ValueKind::Db: return std::fabs(v) < 0.05 ? "0.0 dB" : fixed_signed(v, 1) + " dB";
    case ValueKind::Plain: return fixed(v, 2);
    case ValueKind::Percent: return fixed(v * 100, 0) + " %";
    case ValueKind::Ms: return ms_rule(v);
    case ValueKind::Ratio: return fixed(v, 1) + ":1";
    case ValueKind::Cents: return std::fabs(v) < 0.5 ? "0 ct" : fixed_signed(v, 0) + " ct";
    case ValueKind::Semitones: return semitone_text(v);
    case ValueKind::Note: {
      // NaN is replaced and the range clamped before the cast, because converting an
      // unrepresentable double to int is undefined. 59.5 becomes 60, then 60 % 12 = 0 and 60 / 12
      // - 1 = 4 give "C4".
      double r = std::isnan(v) ? 0.0 : std::clamp(round_half_away(v), 0.0, 127.0);
      int n = static_cast<int>(r);
      return std::string(note_names[n % 12]) + std::to_string(n / 12 - 1);
    }
  }
  return fixed(v, 2);
}

// Differs from format_param_value in small ways: no space before %, whole hertz below 1000, a sign
// on zero decibels and a Q prefix.
std::string format_with_unit(double v, std::string_view unit) {
  if (unit.empty()) return fixed(v * 100, 0) + "%";
  if (unit == "Q") return "Q " + fixed(v, 2);
  if (unit == "Hz") {
    if (v >= 10000) return fixed(v / 1000, 1) + " kHz";
    if (v >= 1000) return fixed(v / 1000, 2) + " kHz";
    return fixed(v, 0) + " Hz";
  }
  if (unit == "dB") return fixed_signed(v, 1) + " dB";
  if (unit == "ms") return ms_rule(v);
  if (unit == ":1") return fixed(v, 1) + ":1";
  if (unit == "beats") return v <= 0 ? "free" : fixed(v, 2) + " bt";
  return fixed(v, 2) + " " + std::string(unit);
}

std::string value_text_for_unit(double v, std::string_view unit) {
  if (unit.empty()) return format_param_value(ValueKind::Percent, v);
  if (unit == "Q") return format_param_value(ValueKind::Plain, v);
  if (unit == "Hz") return format_param_value(ValueKind::Hz, v);
  if (unit == "dB") return format_param_value(ValueKind::Db, v);
  if (unit == "ms") return format_param_value(ValueKind::Ms, v);
  if (unit == ":1") return format_param_value(ValueKind::Ratio, v);
  return format_with_unit(v, unit);
}

std::string percent_text(double v) { return fixed(v * 100, 0) + " %"; }
std::string percent_compact_text(double v) { return fixed(v * 100, 0) + "%"; }
std::string hz_text(double v) { return format_hz(v); }
std::string ms_text(double v) { return ms_rule(v); }
std::string ms_fine_text(double v) {
  return v < 10 ? fixed(v, 2) + " ms" : v < 100 ? fixed(v, 1) + " ms" : fixed(v, 0) + " ms";
}
std::string semitone_text(double v) { return std::fabs(v) < 0.05 ? "0.0 st" : fixed_signed(v, 1) + " st"; }
// Rounding first makes 2.5 read "3"; fixed alone would take the tie to the even "2".
std::string whole_number_text(double v) { return fixed(round_half_away(v), 0); }
std::string db_whole_text(double v) { return fixed(v, 0) + " dB"; }

namespace {

std::string_view trim(std::string_view s) { return trim_unicode(s); }

std::string lower(std::string_view s) { return unicode_lowercase(s); }

// Repeated suffixes all go, but a space before them stays for the later trim.
void strip_suffix_repeat(std::string& s, std::string_view suf) {
  while (s.size() >= suf.size() && std::string_view(s).ends_with(suf)) s.resize(s.size() - suf.size());
}

bool ieq(std::string_view a, std::string_view b) { return equals_ignore_ascii_case(a, b); }

std::optional<double> read_number(std::string_view s) {
  s = trim(s);
  while (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  bool neg = false;
  if (body.front() == '-' || body.front() == '+') {
    neg = body.front() == '-';
    body.remove_prefix(1);
  }
  if (ieq(body, "inf") || ieq(body, "infinity")) return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (ieq(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] [e [sign] digits], at least one digit in the mantissa
  size_t i = 0, digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  // Refuses a mantissa without digits, such as "." or "e3", while ".5" and "5." pass.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    size_t ed = 0;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++ed;
    // An exponent mark without digits refuses the whole text instead of reading the part before
    // it.
    if (ed == 0) return std::nullopt;
    i = j;
  }
  if (i != body.size()) return std::nullopt;
  double v = read_double(body).value_or(0.0);  // the syntax is checked above
  return neg ? -v : v;
}

std::optional<double> read_note_name(std::string_view typed) {
  typed = trim(typed);
  size_t split = std::string_view::npos;
  // The name ends at the first digit or minus, so "Bb-1" splits into "Bb" and "-1".
  for (size_t i = 0; i < typed.size(); ++i)
    if (typed[i] == '-' || std::isdigit(static_cast<unsigned char>(typed[i]))) {
      split = i;
      break;
    }
  if (split == std::string_view::npos || split == 0) return std::nullopt;
  auto pc = quelvor::parse_key_name(typed.substr(0, split));
  if (!pc) return std::nullopt;
  std::string_view oct = typed.substr(split);
  bool neg = false;
  if (!oct.empty() && (oct.front() == '+' || oct.front() == '-')) {
    neg = oct.front() == '-';
    oct.remove_prefix(1);
  }
  if (oct.empty()) return std::nullopt;
  for (char c : oct)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  int32_t o = 0;
  auto [p, ec] = std::from_chars(oct.data(), oct.data() + oct.size(), o);
  // An octave too large for 32 bits is refused here.
  if (ec != std::errc() || p != oct.data() + oct.size()) return std::nullopt;
  int64_t octave = neg ? -int64_t(o) : int64_t(o);
  // Octave -1 starts at 0, so C4 is 12 * 5 + 0 = 60. The 64-bit arithmetic keeps a huge octave
  // from overflowing.
  return double(12 * (octave + 1) + int64_t(*pc));
}

}  // namespace

std::optional<double> parse_typed_value(ValueKind kind, std::string_view text) {
  std::string s = lower(trim(text));
  switch (kind) {
    case ValueKind::Hz: {
      strip_suffix_repeat(s, "hz");
      // Without this trim a space left before "hz" would hide the k from the check below.
      s = std::string(trim(s));
      bool k = !s.empty() && s.back() == 'k';
      if (k) s.pop_back();
      auto v = read_number(s);
      if (!v) return std::nullopt;
      return k ? *v * 1000 : *v;
    }
    case ValueKind::Db: strip_suffix_repeat(s, "db"); return read_number(s);
    case ValueKind::Plain: return read_number(s);
    case ValueKind::Percent: {
      // The sign is optional, and the number always counts as percent: "50" gives 0.5 and "0.5"
      // gives 0.005.
      strip_suffix_repeat(s, "%");
      auto v = read_number(s);
      if (!v) return std::nullopt;
      return *v / 100;
    }
    case ValueKind::Ms: strip_suffix_repeat(s, "ms"); return read_number(s);
    case ValueKind::Ratio: {
      // Only the part before the first colon counts, so "4:1" is 4 and ":4" has nothing to read.
      size_t colon = s.find(':');
      if (colon != std::string::npos) s.resize(colon);
      return read_number(s);
    }
    case ValueKind::Cents:
      strip_suffix_repeat(s, "cents");
      strip_suffix_repeat(s, "ct");
      strip_suffix_repeat(s, "c");
      return read_number(s);
    case ValueKind::Semitones: strip_suffix_repeat(s, "st"); return read_number(s);
    case ValueKind::Note: {
      // A plain number is taken as the note number itself. Otherwise the name is read from the
      // text as typed, not from the lower-cased copy.
      if (auto v = read_number(s)) return v;
      return read_note_name(text);
    }
  }
  return std::nullopt;
}

}  // namespace quelvor::widgets
