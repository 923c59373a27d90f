/*
 * Turns an amp rig into JSON text and back, and unpacks the weights of its learned network.
 * Reading goes through one function per record, each of which hands a field table and a switch to
 * read_record; the put functions append to one shared string. parse_rig_json and write_rig_json
 * are the way in and out, and the first has to read what the second writes, so a new field is
 * needed on both sides. Weights stay base64 text until decode_learned checks the shape and makes
 * floats of them.
 */
#include "dsp/hendrove/rig.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "services/text/base64.h"
#include "services/text/unicode_text.h"

namespace quelvor::hendrove {

namespace {

using json::Field;
using json::Reader;

// 32-bit fields: a number beyond the float range is held as the largest float,
// so the rig can always be written back as numbers.
bool read_f32_clamped(Reader& r, float& out) {
    double d;
    if (!r.read_f64(d, "f32")) return false;
    out = json::clamped_f32(d);
    return true;
}

// Empties the list first, so values already there are replaced, not extended. next_element gives
// false both at the end and after an error, which is why the result comes from r.ok(). On failure
// the list keeps what was read so far.
bool read_f32_list(Reader& r, std::vector<float>& out) {
    out.clear();
    if (!r.begin_array()) return false;
    while (r.next_element()) {
        float f;
        if (!read_f32_clamped(r, f)) return false;
        out.push_back(f);
    }
    return r.ok();
}

// Stricter than read_f32_clamped: a value that isn't finite fails the whole read instead of being
// clamped. The report's single numbers come through here.
bool read_finite(Reader& r, double& out) {
    if (!r.read_f64(out)) return false;
    if (!std::isfinite(out)) return r.fail("number out of range");
    return true;
}

// Null and text are both accepted. The string is created in place before it is read, so after a
// failure the optional holds a value that may be incomplete; parse_rig_json drops the whole rig
// then.
bool read_optional_string(Reader& r, std::optional<std::string>& out) {
    if (r.read_null()) {
        out.reset();
        return true;
    }
    return r.read_string(out.emplace());
}

// A choice written as its text, or as an object whose single key is the text
// and whose value is null.
template <std::size_t N>
bool read_choice(Reader& r, const std::array<std::string_view, N>& names, std::size_t& out) {
    // Gives back a position in names, which callers cast to an enum, so the names must stand in
    // the enum's order. The match is exact, case included.
    auto pick = [&](const std::string& s) {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == s) {
                out = i;
                return true;
            }
        return r.fail("unknown variant `" + s + "`");
    };
    if (r.peek() == json::Kind::string) {
        std::string s;
        return r.read_string(s) && pick(s);
    }
    if (!r.begin_object("a variant")) return false;
    std::string key;
    // An empty object is no syntax error, so it needs a message of its own; if the reader has
    // failed already, that error is left as it is.
    if (!r.next_key(key)) return r.ok() ? r.fail("expected a variant") : false;
    if (!pick(key)) return false;
    if (!r.read_null()) return r.fail_invalid_type("unit variant");
    // A second key is refused: {"guitar":null} passes and {"guitar":null,"bass":null} doesn't.
    if (r.next_key(key)) return r.fail("expected a single variant");
    return r.ok();
}

// The switch goes by position in fields, here and in the readers below, so a field put in the
// middle shifts each case after it. The default branch takes the last field. Fields the writer can
// leave out carry no true flag in these tables.
bool read_slot(Reader& r, Slot& s) {
    static constexpr std::array<Field, 4> fields = {{{"id", true}, {"kind", true}, {"on", false}, {"v", false}}};
    return json::read_record(r, "struct Slot", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_u32(s.id);
            case 1: return r.read_string(s.kind);
            case 2: return r.read_bool(s.on);
            default: {
                s.v.clear();
                // The settings are an open set of names, so a key isn't checked against a list;
                // its value just has to read as a number.
                if (!r.begin_object()) return false;
                std::string key;
                while (r.next_key(key)) {
                    double d;
                    if (!r.read_f64(d)) return false;
                    s.v[key] = d;  // a repeated name keeps the later value
                }
                return r.ok();
            }
        }
    });
}

bool read_slot_list(Reader& r, std::vector<Slot>& out) {
    out.clear();
    if (!r.begin_array()) return false;
    while (r.next_element())
        if (!read_slot(r, out.emplace_back())) return false;
    return r.ok();
}

bool read_chain(Reader& r, Chain& c) {
    static constexpr std::array<Field, 6> fields = {
        {{"pre"}, {"post"}, {"cab"}, {"mic"}, {"mic_pos"}, {"mic_dist"}}};
    return json::read_record(r, "struct Chain", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return read_slot_list(r, c.pre);
            case 1: return read_slot_list(r, c.post);
            case 2: return read_optional_string(r, c.cab);
            case 3: return r.read_string(c.mic);
            case 4: return r.read_f64(c.mic_pos);
            default: return r.read_f64(c.mic_dist);
        }
    });
}

// Keeps the capture as it came: config stays a JSON value and weights stay base64 text. Neither is
// checked against the architecture here.
bool read_capture(Reader& r, Capture& c) {
    static constexpr std::array<Field, 12> fields = {{{"name", true},
                                                      {"file"},
                                                      {"architecture", true},
                                                      {"config", true},
                                                      {"weights", true},
                                                      {"sample_rate", true},
                                                      {"version"},
                                                      {"gear_type"},
                                                      {"gear"},
                                                      {"tone_type"},
                                                      {"modeled_by"},
                                                      {"loudness"}}};
    return json::read_record(r, "struct Capture", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_string(c.name);
            case 1: return r.read_string(c.file);
            case 2: return r.read_string(c.architecture);
            case 3: return r.read_value(c.config);
            case 4: return r.read_string(c.weights);
            case 5: return r.read_f64(c.sample_rate);
            case 6: return r.read_string(c.version);
            case 7: return r.read_string(c.gear_type);
            case 8: return r.read_string(c.gear);
            case 9: return r.read_string(c.tone_type);
            case 10: return r.read_string(c.modeled_by);
            default:
                if (r.read_null()) {
                    c.loudness.reset();
                    return true;
                }
                return r.read_f64(c.loudness.emplace());
        }
    });
}

// Ranges for width, inputs, kernel and dilations are left to decode_learned, so a rig whose shape
// it refuses can still be read and written.
bool read_arch(Reader& r, Arch& a) {
    static constexpr std::array<Field, 5> fields = {
        {{"kind", true}, {"inputs", true}, {"width", true}, {"kernel"}, {"dilations"}}};
    static constexpr std::array<std::string_view, 2> kinds = {"tcn", "gru"};
    return json::read_record(r, "struct Arch", fields, [&](std::size_t i) {
        switch (i) {
            case 0: {
                std::size_t k = 0;
                if (!read_choice(r, kinds, k)) return false;
                a.kind = static_cast<ArchKind>(k);
                return true;
            }
            case 1: return r.read_u64(a.inputs);
            case 2: return r.read_u64(a.width);
            case 3: return r.read_u64(a.kernel);
            default: {
                a.dilations.clear();
                if (!r.begin_array()) return false;
                while (r.next_element())
                    if (!r.read_u64(a.dilations.emplace_back())) return false;
                return r.ok();
            }
        }
    });
}

bool read_learned(Reader& r, Learned& l) {
    static constexpr std::array<Field, 5> fields = {
        {{"arch", true}, {"in_gain", true}, {"cab_taps", true}, {"weights", true}, {"solo"}}};
    return json::read_record(r, "struct Learned", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return read_arch(r, l.arch);
            case 1: return read_f32_list(r, l.in_gain);
            case 2: return r.read_u64(l.cab_taps);
            case 3: return r.read_string(l.weights);
            default: return r.read_bool(l.solo);
        }
    });
}

// Index 26 falls to the default branch, so a field added at the end means giving squash_db a case
// of its own first. One number that isn't finite in a read_finite field makes the whole rig fail
// to parse.
bool read_report(Reader& r, Report& p) {
    static constexpr std::array<Field, 27> fields = {{{"score", true},
                                                      {"confidence", true},
                                                      {"target_env"},
                                                      {"result_env"},
                                                      {"env_err_db", true},
                                                      {"dyn_err_db", true},
                                                      {"density_err_db", true},
                                                      {"eq_only_loss", true},
                                                      {"loss", true},
                                                      {"isolation", true},
                                                      {"fitted_with", true},
                                                      {"limits"},
                                                      {"used_seconds", true},
                                                      {"source", true},
                                                      {"fit_seconds", true},
                                                      {"engine"},
                                                      {"learn"},
                                                      {"score_parametric"},
                                                      {"scored"},
                                                      {"closeness"},
                                                      {"score_learned"},
                                                      {"learn_steps"},
                                                      {"learn_seconds"},
                                                      {"learn_mode"},
                                                      {"heldout_parametric"},
                                                      {"heldout_learned"},
                                                      {"squash_db"}}};
    return json::read_record(r, "struct Report", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return read_finite(r, p.score);
            case 1: return read_finite(r, p.confidence);
            case 2: return read_f32_list(r, p.target_env);
            case 3: return read_f32_list(r, p.result_env);
            case 4: return read_finite(r, p.env_err_db);
            case 5: return read_finite(r, p.dyn_err_db);
            case 6: return read_finite(r, p.density_err_db);
            case 7: return read_finite(r, p.eq_only_loss);
            case 8: return read_finite(r, p.loss);
            case 9: return r.read_string(p.isolation);
            case 10: return r.read_string(p.fitted_with);
            case 11: {
                p.limits.clear();
                if (!r.begin_array()) return false;
                while (r.next_element())
                    if (!r.read_string(p.limits.emplace_back())) return false;
                return r.ok();
            }
            case 12: return read_finite(r, p.used_seconds);
            case 13: return r.read_string(p.source);
            case 14: return read_finite(r, p.fit_seconds);
            case 15: return r.read_string(p.engine);
            case 16: return r.read_string(p.learn);
            case 17: return read_finite(r, p.score_parametric);
            case 18: return r.read_bool(p.scored);
            case 19: return r.read_string(p.closeness);
            case 20: return read_finite(r, p.score_learned);
            case 21: return r.read_u64(p.learn_steps);
            case 22: return read_finite(r, p.learn_seconds);
            case 23: return r.read_string(p.learn_mode);
            case 24: return read_finite(r, p.heldout_parametric);
            case 25: return read_finite(r, p.heldout_learned);
            default: return read_finite(r, p.squash_db);
        }
    });
}

// Null empties the optional; anything else builds a fresh T and fills it through read, so members
// that read doesn't touch keep the defaults T gives them. read has to return false on failure, as
// read_report, read_learned and read_capture do.
template <typename T, typename ReadFn>
bool read_nullable(Reader& r, std::optional<T>& out, ReadFn read) {
    if (r.read_null()) {
        out.reset();
        return true;
    }
    return read(r, out.emplace());
}

// The number of cab_db points is not looked at here; parse_rig_json does that once the record is
// complete. Report, learned and nam accept null as well as an object.
bool read_rig(Reader& r, Rig& g) {
    static constexpr std::array<Field, 17> fields = {{{"format", true},
                                                      {"name", true},
                                                      {"instrument", true},
                                                      {"voicing", true},
                                                      {"gain_db", true},
                                                      {"tight_hz", true},
                                                      {"push_db", true},
                                                      {"sag", true},
                                                      {"low_clean"},
                                                      {"cab_db", true},
                                                      {"level_db", true},
                                                      {"report"},
                                                      {"target"},
                                                      {"target_rms"},
                                                      {"learned"},
                                                      {"nam"},
                                                      {"chain"}}};
    static constexpr std::array<std::string_view, 2> instruments = {"guitar", "bass"};
    return json::read_record(r, "struct Rig", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_u32(g.format);
            case 1: return r.read_string(g.name);
            case 2: {
                std::size_t k = 0;
                if (!read_choice(r, instruments, k)) return false;
                g.instrument = static_cast<Instrument>(k);
                return true;
            }
            case 3: return r.read_string(g.voicing);
            case 4: return r.read_f64(g.gain_db);
            case 5: return r.read_f64(g.tight_hz);
            case 6: return r.read_f64(g.push_db);
            case 7: return r.read_f64(g.sag);
            case 8: return r.read_f64(g.low_clean);
            case 9: return read_f32_list(r, g.cab_db);
            case 10: return r.read_f64(g.level_db);
            case 11: return read_nullable(r, g.report, read_report);
            case 12: return read_optional_string(r, g.target);
            case 13: return r.read_f64(g.target_rms);
            case 14: return read_nullable(r, g.learned, read_learned);
            case 15: return read_nullable(r, g.nam, read_capture);
            default: return read_chain(r, g.chain);
        }
    });
}

// ---- writing --------------------------------------------------------------------

// Number fields never hold null: a value that is not finite is written as 0.0
// so a written rig always reads back.
void put_f64(std::string& out, double v) { out += std::isfinite(v) ? json::format_float(v) : "0.0"; }

// to_chars picks the shortest text that reads back as the same float, which fits in 32 bytes with
// room to spare. Text without a point or an exponent gets .0, so 1 becomes 1.0 and 1e+20 stays as
// it is.
void put_f32(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "0.0";
        return;
    }
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    out += s;
    if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Goes through the JSON writer so that quotes, backslashes and control characters are escaped.
void put_string(std::string& out, std::string_view s) { out += json::write(json::Value(std::string(s))); }

// Writes the comma that parts this member from the last. first belongs to one object: start it
// true at the opening brace and pass the same variable for each key of that object.
void put_key(std::string& out, std::string_view key, bool& first) {
    if (!first) out += ',';
    first = false;
    put_string(out, key);
    out += ':';
}

// A value that isn't finite still takes its place as 0.0, so the list keeps its length, which
// parse_rig_json needs for cab_db.
void put_f32_list(std::string& out, const std::vector<float>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        put_f32(out, v[i]);
    }
    out += ']';
}

void put_slot(std::string& out, const Slot& s) {
    bool first = true;
    out += '{';
    put_key(out, "id", first);
    out += std::to_string(s.id);
    put_key(out, "kind", first);
    put_string(out, s.kind);
    put_key(out, "on", first);
    out += s.on ? "true" : "false";
    put_key(out, "v", first);
    out += '{';
    // The inner object needs its own flag; with the outer one, already false, its first key would
    // get a comma in front.
    bool first_v = true;
    for (const auto& [k, v] : s.v) {
        put_key(out, k, first_v);
        put_f64(out, v);
    }
    out += "}}";
}

void put_slots(std::string& out, const std::vector<Slot>& slots) {
    out += '[';
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i) out += ',';
        put_slot(out, slots[i]);
    }
    out += ']';
}

// Empty pre and post lists and an unset cab are left out, while the three mic values are written
// each time. write_rig_json calls this just for a chain that differs from the default.
void put_chain(std::string& out, const Chain& c) {
    bool first = true;
    out += '{';
    if (!c.pre.empty()) {
        put_key(out, "pre", first);
        put_slots(out, c.pre);
    }
    if (!c.post.empty()) {
        put_key(out, "post", first);
        put_slots(out, c.post);
    }
    if (c.cab) {
        put_key(out, "cab", first);
        put_string(out, *c.cab);
    }
    put_key(out, "mic", first);
    put_string(out, c.mic);
    put_key(out, "mic_pos", first);
    put_f64(out, c.mic_pos);
    put_key(out, "mic_dist", first);
    put_f64(out, c.mic_dist);
    out += '}';
}

void put_capture(std::string& out, const Capture& c) {
    bool first = true;
    out += '{';
    put_key(out, "name", first);
    put_string(out, c.name);
    put_key(out, "file", first);
    put_string(out, c.file);
    put_key(out, "architecture", first);
    put_string(out, c.architecture);
    put_key(out, "config", first);
    out += json::write(c.config);
    put_key(out, "weights", first);
    put_string(out, c.weights);
    put_key(out, "sample_rate", first);
    put_f64(out, c.sample_rate);
    // Pointers spare copies of the strings while these five texts share one loop. An empty one is
    // left out, unlike name, file, architecture and weights, which are written even when empty.
    const std::pair<std::string_view, const std::string*> texts[] = {{"version", &c.version},
                                                                     {"gear_type", &c.gear_type},
                                                                     {"gear", &c.gear},
                                                                     {"tone_type", &c.tone_type},
                                                                     {"modeled_by", &c.modeled_by}};
    for (const auto& [key, text] : texts) {
        if (text->empty()) continue;
        put_key(out, key, first);
        put_string(out, *text);
    }
    if (c.loudness) {
        // The field takes null, which reads back as no loudness.
        put_key(out, "loudness", first);
        if (std::isfinite(*c.loudness))
            out += json::format_float(*c.loudness);
        else
            out += "null";
    }
    out += '}';
}

void put_learned(std::string& out, const Learned& l) {
    bool first = true;
    out += "{\"arch\":{\"kind\":";
    // Anything but gru is written as tcn, so a third ArchKind would need a branch here and a name
    // in read_arch.
    out += l.arch.kind == ArchKind::gru ? "\"gru\"" : "\"tcn\"";
    out += ",\"inputs\":" + std::to_string(l.arch.inputs);
    out += ",\"width\":" + std::to_string(l.arch.width);
    out += ",\"kernel\":" + std::to_string(l.arch.kernel);
    out += ",\"dilations\":[";
    for (std::size_t i = 0; i < l.arch.dilations.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(l.arch.dilations[i]);
    }
    out += "]}";
    // arch is already in the object, so the next put_key has to write a comma.
    first = false;
    put_key(out, "in_gain", first);
    put_f32_list(out, l.in_gain);
    put_key(out, "cab_taps", first);
    out += std::to_string(l.cab_taps);
    put_key(out, "weights", first);
    put_string(out, l.weights);
    if (l.solo) {
        put_key(out, "solo", first);
        out += "true";
    }
    out += '}';
}

// The two lambdas share first with the direct put_key calls, so commas come out right in whatever
// order members are added. All 27 fields that read_report knows are written, even when empty or
// zero.
void put_report(std::string& out, const Report& p) {
    bool first = true;
    out += '{';
    auto num = [&](std::string_view k, double v) {
        put_key(out, k, first);
        put_f64(out, v);
    };
    auto text = [&](std::string_view k, const std::string& v) {
        put_key(out, k, first);
        put_string(out, v);
    };
    num("score", p.score);
    num("confidence", p.confidence);
    put_key(out, "target_env", first);
    put_f32_list(out, p.target_env);
    put_key(out, "result_env", first);
    put_f32_list(out, p.result_env);
    num("env_err_db", p.env_err_db);
    num("dyn_err_db", p.dyn_err_db);
    num("density_err_db", p.density_err_db);
    num("eq_only_loss", p.eq_only_loss);
    num("loss", p.loss);
    text("isolation", p.isolation);
    text("fitted_with", p.fitted_with);
    put_key(out, "limits", first);
    out += '[';
    for (std::size_t i = 0; i < p.limits.size(); ++i) {
        if (i) out += ',';
        put_string(out, p.limits[i]);
    }
    out += ']';
    num("used_seconds", p.used_seconds);
    text("source", p.source);
    num("fit_seconds", p.fit_seconds);
    text("engine", p.engine);
    text("learn", p.learn);
    num("score_parametric", p.score_parametric);
    put_key(out, "scored", first);
    out += p.scored ? "true" : "false";
    text("closeness", p.closeness);
    num("score_learned", p.score_learned);
    put_key(out, "learn_steps", first);
    out += std::to_string(p.learn_steps);
    num("learn_seconds", p.learn_seconds);
    text("learn_mode", p.learn_mode);
    num("heldout_parametric", p.heldout_parametric);
    num("heldout_learned", p.heldout_learned);
    num("squash_db", p.squash_db);
    out += '}';
}

}  // namespace

// Gives no rig for missing text, for text that fails to read or finish, and for a cab_db of the
// wrong length; the caller isn't told which. A half-read rig is never handed out.
std::optional<Rig> parse_rig_json(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    Reader r(*text, 128);
    Rig g;
    // Emptied first so that the length test below counts just points that came from the text, not
    // ones a new Rig may start with.
    g.cab_db.clear();
    if (!read_rig(r, g) || !r.finish()) return std::nullopt;
    if (g.cab_db.size() != k_cab_points) return std::nullopt;
    return g;
}

// Report, target, learned and nam are written just when set, and chain when it differs from the
// default; the other members always appear. Numbers that aren't finite become 0.0, so such a value
// changes on its way through the text.
std::string write_rig_json(const Rig& g) {
    std::string out;
    out.reserve(1024);
    bool first = true;
    out += '{';
    put_key(out, "format", first);
    out += std::to_string(g.format);
    put_key(out, "name", first);
    put_string(out, g.name);
    put_key(out, "instrument", first);
    out += g.instrument == Instrument::bass ? "\"bass\"" : "\"guitar\"";
    put_key(out, "voicing", first);
    put_string(out, g.voicing);
    const std::pair<std::string_view, double> amp[] = {{"gain_db", g.gain_db}, {"tight_hz", g.tight_hz},
                                                       {"push_db", g.push_db}, {"sag", g.sag},
                                                       {"low_clean", g.low_clean}};
    for (const auto& [k, v] : amp) {
        put_key(out, k, first);
        put_f64(out, v);
    }
    put_key(out, "cab_db", first);
    put_f32_list(out, g.cab_db);
    put_key(out, "level_db", first);
    put_f64(out, g.level_db);
    if (g.report) {
        put_key(out, "report", first);
        put_report(out, *g.report);
    }
    if (g.target) {
        put_key(out, "target", first);
        put_string(out, *g.target);
    }
    put_key(out, "target_rms", first);
    put_f64(out, g.target_rms);
    if (g.learned) {
        put_key(out, "learned", first);
        put_learned(out, *g.learned);
    }
    if (g.nam) {
        put_key(out, "nam", first);
        put_capture(out, *g.nam);
    }
    if (!is_default_chain(g.chain)) {
        put_key(out, "chain", first);
        put_chain(out, g.chain);
    }
    out += '}';
    return out;
}

Chain default_rig_chain() { return Chain{}; }

// The compares are exact, so a mic_pos of 0.31 or a single slot makes the chain count as changed.
// The literals have to agree with what Chain{} starts with: if a default moved there and not here,
// an untouched chain would be written out as a changed one.
bool is_default_chain(const Chain& c) {
    return c.pre.empty() && c.post.empty() && !c.cab && c.mic == "dynamic" && c.mic_pos == 0.3 && c.mic_dist == 4.0;
}

Rig clone_rig(const Rig& rig) { return rig; }  // every member is held by value

// Trims, lowers the case, then turns spaces and hyphens into underscores, so " Crunch-Lead Two "
// gives crunch_lead_two. Trimming must come before the replacement, or outer spaces would end up
// as underscores. Going byte by byte is fine for UTF-8, where those two byte values occur just as
// themselves. Two spaces in a row give two underscores.
std::string normalise_lookup_name(std::string_view name) {
    std::string s = unicode_lowercase(trim_unicode(name));
    for (char& c : s)
        if (c == ' ' || c == '-') c = '_';
    return s;
}

// Counts the floats for one unit of width, multiplies by width and adds one. A GRU with 2 inputs
// and width 16 gives 16 x 59 + 1 = 945; a TCN of that size with kernel 3 and six dilations gives
// 16 x 303 + 1 = 4849. The arithmetic is unsigned and wraps for huge values, so check the ranges
// first, as decode_learned does.
std::uint64_t learned_network_floats(const Arch& a) {
    std::uint64_t u = a.kind == ArchKind::gru ? 3 * a.inputs + 3 * a.width + 5
                                              : a.inputs + (a.width * a.kernel + 2) * a.dilations.size() + 1;
    return a.width * u + 1;
}

// Gives the network's weights and the cab_taps values in one list, or nothing if a check fails. A
// GRU with 2 inputs, width 16 and 16 cab_taps needs 945 + 16 = 961 floats, that is 3844 bytes.
std::optional<std::vector<float>> decode_learned(const Learned& l) {
    const Arch& a = l.arch;
    // The limits come before the size is worked out, so the largest shape gives 64 x 8233 + 1 =
    // 526913 network floats and no product can overflow.
    if (a.width < 1 || a.width > 64) return std::nullopt;
    if (a.inputs < 1 || a.inputs > 8) return std::nullopt;
    // Kernel and dilations don't enter the GRU's count, so they are tested for a TCN alone; a GRU
    // may carry a kernel of 0 and no dilations.
    if (a.kind == ArchKind::tcn) {
        if (a.kernel < 1 || a.kernel > 8) return std::nullopt;
        if (a.dilations.empty() || a.dilations.size() > 16) return std::nullopt;
        for (auto d : a.dilations)
            if (d < 1 || d > 4096) return std::nullopt;
    }
    if (l.in_gain.size() != a.inputs) return std::nullopt;
    if (l.cab_taps < 16 || l.cab_taps > 8192) return std::nullopt;
    auto bytes = text::decode_base64_unpadded(l.weights, text::UnusedBits::ignored);
    if (!bytes) return std::nullopt;
    std::uint64_t count = learned_network_floats(a) + l.cab_taps;
    // The length has to match exactly, so weights for a shape of another size are refused, short
    // or long. The test also keeps the indexing below within bytes.
    if (bytes->size() != 4 * count) return std::nullopt;
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The lowest byte comes first. Putting the integer together with shifts gives the same
        // value on a host of either byte order, and memcpy moves its bits into the float without
        // breaking aliasing rules.
        std::uint32_t u = static_cast<std::uint32_t>((*bytes)[4 * i]) |
                          static_cast<std::uint32_t>((*bytes)[4 * i + 1]) << 8 |
                          static_cast<std::uint32_t>((*bytes)[4 * i + 2]) << 16 |
                          static_cast<std::uint32_t>((*bytes)[4 * i + 3]) << 24;
        std::memcpy(&out[i], &u, 4);
        // One NaN or infinity refuses the whole network, so callers get either a full list of
        // finite values or nothing.
        if (!std::isfinite(out[i])) return std::nullopt;
    }
    return out;
}

}  // namespace quelvor::hendrove
