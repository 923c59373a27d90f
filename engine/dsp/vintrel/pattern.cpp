/*
 * Converts a sequencer pattern between a line of text, a vector of steps and numeric entries in a
 * parameter map. Text is parsed into steps or an error and steps are written into a map; the way
 * back goes from map to steps to text. Steps count from 1 in the parameter keys and from 0 in the
 * vectors. The functions share no changing state and agree only through the key spelling and the
 * three step marks.
 */
#include "dsp/vintrel/pattern.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "dsp/vintrel/params.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

std::string step_key(int step, std::string_view field) {
    return "seq_s" + std::to_string(step) + "_" + std::string(field);
}

// The order matters: vintrel_pattern_from_params picks these by index, 0 for note up to 4 for
// glide.
constexpr std::string_view fields[5] = {"note", "on", "tie", "accent", "glide"};

}  // namespace

Result<std::vector<SeqStep>> parse_vintrel_pattern(std::string_view text) {
    std::vector<SeqStep> steps;
    for (std::string_view token : split_blanks(text)) {
        if (steps.size() == 16) return fail("a pattern has at most 16 steps");
        SeqStep st;
        std::string_view body = token;
        // Marks are peeled off the end in whatever order they stand, so 7!~ and 7~! give the same
        // step. Doing this before the rest test lets a rest carry marks too, as in r~.
        while (!body.empty() && (body.back() == '!' || body.back() == '/' || body.back() == '~')) {
            if (body.back() == '!') st.accent = true;
            if (body.back() == '/') st.glide = true;
            if (body.back() == '~') st.tie = true;
            body.remove_suffix(1);
        }
        const bool rest = body == "rest" || (body.size() == 1 && std::string_view("rR_-.").find(body[0]) != std::string_view::npos);
        if (rest) {
            st.on = false;
            st.note = 0;
            steps.push_back(st);
            continue;
        }
        // std::from_chars takes a leading minus but no plus, so plus signs are dropped first and
        // +12 reads as 12.
        std::string_view n = body;
        while (!n.empty() && n.front() == '+') n.remove_prefix(1);
        std::int32_t value = 0;
        bool ok = !n.empty();
        if (ok) {
            std::string_view digits = n.front() == '-' ? n.substr(1) : n;
            ok = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (ok) {
                // A run of digits can still overflow 32 bits, which is an error, while a readable
                // 99 is clamped to 24 below.
                auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
                ok = ec == std::errc() && ptr == n.data() + n.size();
            }
        }
        if (!ok)
            return fail("'" + std::string(token) +
                        "' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / glide, ~ tie");
        st.on = true;
        st.note = static_cast<std::int8_t>(std::clamp(value, -24, 24));
        steps.push_back(st);
    }
    if (steps.empty()) return fail("the pattern is empty");
    return steps;
}

void write_vintrel_pattern(ParamMap& params, const std::vector<SeqStep>& steps) {
    for (int s = 1; s <= 16; ++s) {
        SeqStep st;
        if (static_cast<std::size_t>(s) <= steps.size()) st = steps[static_cast<std::size_t>(s - 1)];
        params[step_key(s, "note")] = st.note;
        params[step_key(s, "on")] = st.on ? 1.0 : 0.0;
        params[step_key(s, "tie")] = st.tie ? 1.0 : 0.0;
        params[step_key(s, "accent")] = st.accent ? 1.0 : 0.0;
        params[step_key(s, "glide")] = st.glide ? 1.0 : 0.0;
    }
    // An empty vector still writes length 1, and steps past the sixteenth are dropped.
    params["seq_length"] = static_cast<double>(std::clamp<std::size_t>(steps.size(), 1, 16));
}

std::vector<SeqStep> vintrel_pattern_from_params(const ParamMap* params) {
    auto value = [&](const std::string& key) {
        if (params != nullptr) {
            auto it = params->find(key);
            if (it != params->end()) return it->second;
        }
        return vintrel_param_table()[*vintrel_param_index(key)].default_value;
    };
    double len = std::round(value("seq_length"));
    // The negated test also catches NaN, which must not reach the size conversion below.
    if (!(len >= 1)) len = 1;
    if (len > 16) len = 16;
    std::vector<SeqStep> steps(static_cast<std::size_t>(len));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        int s = static_cast<int>(i) + 1;
        double note = std::round(value(step_key(s, fields[0])));
        // NaN and values outside the int8 range are dealt with before the cast, which would be
        // undefined for them.
        steps[i].note = static_cast<std::int8_t>(std::isnan(note) ? 0 : std::clamp(note, -128.0, 127.0));
        steps[i].on = value(step_key(s, fields[1])) > 0.5;
        steps[i].tie = value(step_key(s, fields[2])) > 0.5;
        steps[i].accent = value(step_key(s, fields[3])) > 0.5;
        steps[i].glide = value(step_key(s, fields[4])) > 0.5;
    }
    return steps;
}

std::string vintrel_pattern_text(const std::vector<SeqStep>& steps) {
    std::string out;
    for (const SeqStep& st : steps) {
        if (!out.empty()) out += ' ';
        // A rest prints as r whatever its note, so that note does not survive a trip through text.
        out += st.on ? std::to_string(st.note) : "r";
        if (st.accent) out += '!';
        if (st.glide) out += '/';
        if (st.tie) out += '~';
    }
    return out;
}

}  // namespace quelvor
