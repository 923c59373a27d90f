/*
 * Turns parameter values between their stored numbers, MIDI controller positions, display text and
 * typed text. Sanitising is the shared step: display text is made from a sanitised value, and a
 * number read from typed text is sanitised before it is returned. The controller conversion only
 * scales, so its result is not yet rounded or snapped. Functions that take an index do not check
 * it, so callers must pass one that lies inside the set's infos.
 */
#include "params/param_set.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "dsp/common/snap_stepped_param.h"
#include "services/text/unicode_text.h"
#include "text/number_text.h"

namespace quelvor {

namespace {

double round_half_away(double v) noexcept { return std::round(v); }

// Rounds and saturates, because casting a double outside the integer's range is undefined. NaN
// gives 0.
std::int64_t nearest_i64(double v) noexcept {
    double r = std::round(v);
    if (std::isnan(r)) return 0;
    // As a double this literal is 2^63, the first value that no longer fits, hence the >= test.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> list) {
    for (std::string_view x : list)
        if (s == x) return true;
    return false;
}

}  // namespace

// Searches index_of rather than infos, so whoever adds a parameter must enter its id there as
// well.
std::optional<std::uint32_t> ParamSet::find_id(std::uint32_t id) const noexcept {
    auto it = index_of.find(id);
    if (it == index_of.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> ParamSet::find_key(std::string_view key) const noexcept {
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i].key == key) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

std::uint32_t param_id(std::string_view key) noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : key) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would make ids depend
        // on whether char is signed. An empty key skips the loop and gives 18652613, the start
        // value without its top bit.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h & 0x7FFFFFFFu;
}

double sanitize_param_value(const ParamSet& set, std::size_t index, double value) noexcept {
    const ParamInfo& p = set.infos[index];
    // This comes first because clamp would let NaN through. An infinity also becomes the default,
    // not the nearer bound.
    if (!std::isfinite(value)) value = p.default_value;
    value = std::clamp(value, p.min, p.max);
    if (p.kind != ParamKind::continuous) value = round_half_away(value);
    if (set.snap_classic) value = snap_stepped_param(set.builtin_id, p.key, value);
    return value;
}

double midi_cc_to_value(const ParamSet& set, std::size_t index, std::uint32_t controller_value) noexcept {
    const ParamInfo& p = set.infos[index];
    double c = static_cast<double>(controller_value < 127 ? controller_value : 127) / 127.0;
    // These units move by equal ratios, which needs a minimum above zero to divide by. For 20 to
    // 20000 Hz, controller value 64 gives about 650 Hz, where the linear rule below would give
    // about 10089.
    if (p.min > 0.0 && (p.unit == "Q" || p.unit == "Hz" || p.unit == "ms" || p.unit == ":1"))
        return p.min * std::pow(p.max / p.min, c);
    return p.min + c * (p.max - p.min);
}

std::string param_value_text(const ParamSet& set, std::size_t index, double value) {
    const ParamInfo& p = set.infos[index];
    double v = sanitize_param_value(set, index, value);
    std::int64_t n = nearest_i64(v);
    switch (p.kind) {
    case ParamKind::boolean:
        return v >= 0.5 ? "On" : "Off";
    case ParamKind::enumerated: {
        if (p.labels) {
            // Labels count from the minimum: with min 1, value 3 shows label 2. A position past
            // the last label falls through to the plain number.
            double pos = static_cast<double>(n) - p.min;
            std::size_t label = pos < 0.0 ? 0 : static_cast<std::size_t>(pos);
            if (label < p.labels->size()) return (*p.labels)[label];
        }
        return std::to_string(n);
    }
    case ParamKind::stepped:
        if (p.unit.empty() || p.unit == "band") return std::to_string(n);
        return std::to_string(n) + " " + p.unit;
    case ParamKind::continuous:
        break;
    }
    const std::string& u = p.unit;
    if (u.empty()) return fixed_text(v, 3);
    if (u == "%") return fixed_text(v, 0) + "%";
    if (u == "s") return fixed_text(v, 2) + " s";
    if (u == "dB") return fixed_text(v, 1) + " dB";
    if (u == "ms") return std::fabs(v) < 1000.0 ? fixed_text(v, 1) + " ms" : fixed_text(v / 1000.0, 2) + " s";
    if (u == "Hz") return std::fabs(v) < 1000.0 ? fixed_text(v, 1) + " Hz" : fixed_text(v / 1000.0, 2) + " kHz";
    if (u == ":1") return fixed_text(v, 1) + ":1";
    if (u == "st") return fixed_text(v, 2, true) + " st";
    return fixed_text(v, 2) + " " + u;
}

std::optional<double> param_text_value(const ParamSet& set, std::size_t index, std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    const ParamInfo& p = set.infos[index];
    std::string_view trimmed = trim_unicode(text);
    std::string lower = unicode_lowercase(trimmed);
    // Words are tried first; other text goes on to the number reader, so "0.7" is rounded to 1 for
    // a boolean.
    if (p.kind == ParamKind::boolean) {
        if (is_one_of(lower, {"on", "yes", "true", "1"})) return 1.0;
        if (is_one_of(lower, {"off", "no", "false", "0"})) return 0.0;
    }
    if (p.kind == ParamKind::enumerated && p.labels) {
        for (std::size_t i = 0; i < p.labels->size(); ++i) {
            const std::string& label = (*p.labels)[i];
            std::string underscored = label;
            for (char& c : underscored)
                if (c == ' ') c = '_';
            // A label with spaces also matches with underscores, so "low_pass" finds "Low Pass".
            // The result is the label's index added to the minimum.
            if (equals_ignore_ascii_case(trimmed, label) || equals_ignore_ascii_case(trimmed, underscored))
                return p.min + static_cast<double>(i);
        }
    }
    std::size_t len = 0;
    while (len < trimmed.size()) {
        char c = trimmed[len];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')
            ++len;
        else
            break;
    }
    std::string_view number = trimmed.substr(0, len);
    // One leading plus is dropped before the number is read; a second one, as in "++5", is
    // refused.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() == '+') return std::nullopt;
    std::optional<double> read = read_double(number);  // overflow reads as infinity, then the default
    if (!read) return std::nullopt;
    double v = *read;
    // The scanned prefix is plain ASCII and keeps its length when lower-cased, so len also marks
    // the end of the number in lower.
    std::string_view rest = trim_unicode(std::string_view(lower).substr(len));
    // Scaling comes before sanitising, so the range applies to the converted value: "1.5 kHz"
    // becomes 1500 and "2 s" becomes 2000 ms.
    if (p.unit == "Hz" && rest.starts_with("khz")) v *= 1000.0;
    if (p.unit == "ms" && rest == "s") v *= 1000.0;
    return sanitize_param_value(set, index, v);
}

}  // namespace quelvor
