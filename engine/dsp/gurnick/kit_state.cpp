/*
 * Reads and writes the sampler's state text. Parsing fills a local KitState through nested readers
 * over one json::Reader and hands it out only if everything was read. Writing appends compact JSON
 * piece by piece to one string, with put_text quoting the strings and state_number fixing how
 * numbers look. The two directions must agree: keys and note spellings written here have to be
 * ones the readers accept.
 */
#include "dsp/gurnick/kit_state.h"

#include <charconv>
#include <cmath>

#include "dsp/gurnick/kit_json.h"
#include "services/json/json.h"

namespace quelvor {

namespace {

// Null gives none, while "" gives a present but empty string. The local string means out is not
// touched when reading fails.
bool read_opt_string(json::Reader& r, std::optional<std::string>& out) {
    if (r.read_null()) {
        out.reset();
        return true;
    }
    std::string s;
    if (!r.read_string(s)) return false;
    out = std::move(s);
    return true;
}

// A "pads" key: a decimal 0-255 without sign, spaces or leading zeros.
std::optional<std::uint8_t> note_key(std::string_view key) {
    // At most three digits keeps v at 999 or less, so the sum below cannot overflow.
    if (key.empty() || key.size() > 3) return std::nullopt;
    // "0" passes but "07" does not, so a note has only one accepted spelling.
    if (key.size() > 1 && key[0] == '0') return std::nullopt;
    unsigned v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    // "255" passes and "256" fails. Notes above 127 are accepted here, unlike in a normalized kit.
    if (v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

bool read_pads(json::Reader& r, std::map<std::uint8_t, NumberMap>& out) {
    if (!r.begin_object("a map")) return false;
    std::string key;
    while (r.next_key(key)) {
        auto note = note_key(key);
        // One bad key fails the whole read, and parse_kit_state then returns the empty state.
        if (!note) return r.fail("invalid value: string \"" + key + "\", expected u8");
        NumberMap m;
        if (!read_number_map(r, m)) return false;
        out[*note] = std::move(m);  // a repeated note replaces the earlier entry whole
    }
    return r.ok();
}

bool read_assign(json::Reader& r, Assign& a) {
    static constexpr json::Field fields[] = {{"note", true}, {"file", true}, {"mode"}, {"layer"},
                                             {"vel"},        {"mic"},        {"name"}};
    return json::read_record(r, "struct Assign", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_u8(a.note);
            case 1: return r.read_string(a.file);
            case 2: return r.read_string(a.mode);
            case 3: {
                if (r.read_null()) {
                    a.layer.reset();
                    return true;
                }
                std::uint64_t v = 0;
                if (!r.read_u64(v)) return false;
                a.layer = v;
                return true;
            }
            case 4: {
                if (r.read_null()) {
                    a.vel.reset();
                    return true;
                }
                // Filled apart from a.vel, which is set only once both values and the end of the
                // array have been read. The values are neither clamped nor ordered here.
                std::array<std::uint8_t, 2> v{};
                if (!r.begin_array("an array of length 2")) return false;
                for (std::size_t k = 0; k < 2; ++k) {
                    if (!r.next_element()) {
                        if (!r.ok()) return false;
                        // k is the number of values read so far: [10] stops at k = 1 and reports
                        // "invalid length 1".
                        return r.fail("invalid length " + std::to_string(k) + ", expected an array of length 2");
                    }
                    if (!r.read_u8(v[k])) return false;
                }
                if (!r.end_array_exact()) return false;
                a.vel = v;
                return true;
            }
            case 5: return read_opt_string(r, a.mic);
            default: return read_opt_string(r, a.name);
        }
    });
}

bool read_state(json::Reader& r, KitState& s) {
    static constexpr json::Field fields[] = {{"kit"}, {"kit_id"}, {"pads"}, {"mics"}, {"samples"}, {"mix"}, {"raw"}};
    return json::read_record(r, "struct KitState", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return read_opt_string(r, s.kit);
            case 1: return read_opt_string(r, s.kit_id);
            case 2: return read_pads(r, s.pads);
            case 3: return read_nested_number_map(r, s.mics);
            case 4: {
                if (!r.begin_array()) return false;
                while (r.next_element()) {
                    Assign a;
                    if (!read_assign(r, a)) return false;
                    s.samples.push_back(std::move(a));
                }
                return r.ok();
            }
            case 5: return read_opt_string(r, s.mix);
            // Read directly as a boolean, whereas the kit file's "raw" accepts a value of another
            // type and treats it as false.
            default: return r.read_bool(s.raw);
        }
    });
}

// Passing through json::write adds the quotes and escapes, so names and paths may contain quotes
// or backslashes.
void put_text(std::string& out, std::string_view text) { out += json::write(json::Value(std::string(text))); }

void put_opt_text(std::string& out, const std::optional<std::string>& text) {
    if (text) put_text(out, *text);
    else out += "null";
}

// The shortest digits that read back to the same value, written plainly from
// 1e-5 up to below 1e16 (integral values with ".0") and with an exponent
// outside that range: 0.0001, 1000000000000000.0, 1e16, 1.5e-7.
std::string state_number(double v) {
    // Needs a finite v: "inf" and "nan" have no exponent to split off, and put_number_map filters
    // them out. The longest shortest-form double in this notation has 24 characters, so the buffer
    // is large enough.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (s.starts_with('-')) {
        out += '-';
        s.remove_prefix(1);
    }
    // Splits the text into bare digits and an exponent: 12.5 arrives as 1.25e+01 and gives digits
    // "125", exponent 1 and point 2.
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exp_text = s.substr(e + 1);
    // from_chars does not accept a leading plus sign, though it does accept a minus.
    if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
    int exponent = 0;
    (void)std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    // Integral values: 1500 has digits "15" and point 4, so two zeros are added for 1500.0. Zero
    // has digits "0" and point 1 and gives 0.0.
    if (point >= length && point <= 16) {
        out += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: "125" with point 2 gives 12.5.
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Values below 1: 0.0001 has point -3, so three zeros go before the digit. The last one
        // written this way is 1e-5, with point -4.
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        // 1.5e-7 has digits "15" and point -6, so the exponent written is point - 1 = -7. A single
        // digit gets no decimal point, as in 1e16.
        out += digits.front();
        if (length > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(point - 1);
    }
    return out;
}

void put_number_map(std::string& out, const NumberMap& m) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
        if (!std::isfinite(v)) continue;  // left out, so the text always reads back
        // The comma depends on what has been written, not on the position in the map: if the first
        // of two values is NaN, the result is {"b":1.0} with no stray comma.
        if (!first) out += ',';
        first = false;
        put_text(out, k);
        out += ':';
        out += state_number(v);
    }
    out += '}';
}

}  // namespace

KitState parse_kit_state(std::optional<std::string_view> text) {
    if (!text) return {};
    KitState s;
    json::Reader r(*text);
    // Returns a new empty state, not s, which may already hold the keys read before the error.
    if (!read_state(r, s) || !r.finish()) return {};
    return s;
}

void write_assignments_json(std::string& out, const std::vector<Assign>& samples) {
    out += '[';
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Assign& a = samples[i];
        if (i > 0) out += ',';
        // to_string promotes the byte to int, so note 36 is written as 36 and not as a character.
        out += "{\"note\":" + std::to_string(a.note) + ",\"file\":";
        put_text(out, a.file);
        out += ",\"mode\":";
        put_text(out, a.mode);
        out += ",\"layer\":";
        out += a.layer ? std::to_string(*a.layer) : "null";
        out += ",\"vel\":";
        out += a.vel ? "[" + std::to_string((*a.vel)[0]) + "," + std::to_string((*a.vel)[1]) + "]" : "null";
        out += ",\"mic\":";
        put_opt_text(out, a.mic);
        out += ",\"name\":";
        put_opt_text(out, a.name);
        out += '}';
    }
    out += ']';
}

std::optional<std::string> write_gurnick_state(const KitState& s) {
    if (s.empty()) return std::nullopt;
    std::string out = "{\"kit\":";
    put_opt_text(out, s.kit);
    out += ",\"kit_id\":";
    put_opt_text(out, s.kit_id);
    out += ",\"pads\":{";
    bool first = true;
    for (const auto& [note, m] : s.pads) {
        if (!first) out += ',';
        first = false;
        // JSON keys must be strings, so the note is quoted. Plain decimal without leading zeros is
        // the form note_key accepts.
        out += '"' + std::to_string(note) + "\":";
        put_number_map(out, m);
    }
    out += "},\"mics\":{";
    first = true;
    for (const auto& [mic, m] : s.mics) {
        if (!first) out += ',';
        first = false;
        put_text(out, mic);
        out += ':';
        put_number_map(out, m);
    }
    out += "},\"samples\":";
    write_assignments_json(out, s.samples);
    // "mix" and "raw" appear only when set, while "kit" and "kit_id" are written as null when
    // absent. Both forms read back as none or false.
    if (s.mix) {
        out += ",\"mix\":";
        put_text(out, *s.mix);
    }
    if (s.raw) out += ",\"raw\":true";
    out += '}';
    return out;
}

}  // namespace quelvor
