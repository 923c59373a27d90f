/*
 * Converts the settings between their stored JSON text and PravoltState, with the built-in scenes
 * supplying the defaults. Reading starts from the first scene's state, lays the given fields over
 * it and then brings the values into range; an error anywhere gives the whole default, not a
 * half-read mix. Writing builds records that keep their insertion order, so the order of the
 * assignments is the order in the text. The scene list is loaded once on first use and shared,
 * while the other functions work only on their arguments.
 */
#include "dsp/pravolt/pravolt_state.h"

#include <algorithm>

#include "services/embedded.h"

namespace quelvor {

namespace {

// Indexed by the numeric value of PadsOn, both when reading and when writing, so the order has to
// follow the enum.
constexpr std::string_view k_pads_on_names[] = {"auto", "channel", "notes", "off"};

// Reads the embedded scenes. A missing or unreadable file gives an empty list, which
// default_pravolt_state has to cope with.
std::vector<Scene> load_scenes() {
    std::vector<Scene> out;
    auto text = embedded_file("pravolt/scenes.json");
    if (!text) return out;
    auto doc = json::parse(*text);
    const json::Value* scenes = doc ? json::member(*doc, "scenes") : nullptr;
    if (scenes == nullptr || !scenes->is_array()) return out;
    for (const auto& s : *scenes) {
        Scene sc;
        const json::Value* name = json::member(s, "name");
        const json::Value* about = json::member(s, "about");
        const json::Value* sounds = json::member(s, "sounds");
        // An entry without a name, a description or exactly five sounds is skipped as a whole, so
        // the loop below can index 0 to 4 freely.
        if (!name || !name->is_string() || !about || !about->is_string() || !sounds || !sounds->is_array() ||
            sounds->size() != 5)
            continue;
        sc.name = name->get<std::string>();
        sc.about = about->get<std::string>();
        for (std::size_t i = 0; i < 5; ++i) {
            const json::Value& e = (*sounds)[i];
            const json::Value* preset = json::member(e, "preset");
            const json::Value* octave = json::member(e, "octave");
            if (preset && preset->is_string()) sc.sounds[i].preset = preset->get<std::string>();
            // An octave that is not an integer counts as 0.
            if (octave) sc.sounds[i].octave = static_cast<std::int8_t>(json::as_i64(*octave).value_or(0));
        }
        out.push_back(std::move(sc));
    }
    return out;
}

// Replaces out with the array's numbers. The loop ends both at the closing bracket and on an
// error, and r.ok() tells the two apart; on failure out may be half filled.
bool read_u8_list(json::Reader& r, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!r.begin_array()) return false;
    while (r.next_element()) {
        std::uint8_t v;
        if (!r.read_u8(v)) return false;
        out.push_back(v);
    }
    return r.ok();
}

// Accepts the plain name, "notes", and also an object with that name as its single key and null as
// its value, {"notes": null}.
bool read_pads_on(json::Reader& r, PadsOn& out) {
    std::string name;
    if (r.peek() == json::Kind::object) {
        if (!r.begin_object("enum PadsOn")) return false;
        // No key means either an empty object or a reader that has already failed; checking r.ok()
        // first keeps the earlier error message.
        if (!r.next_key(name)) return r.ok() && r.fail("invalid value: empty map, expected enum PadsOn");
        if (!r.read_null()) return r.fail_invalid_type("unit variant");
        std::string extra;
        if (r.next_key(extra)) return r.fail("invalid length 2, expected map with a single key");
        if (!r.ok()) return false;
    } else if (!r.read_string(name, "enum PadsOn")) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i)
        if (name == k_pads_on_names[i]) {
            out = static_cast<PadsOn>(i);
            return true;
        }
    return r.fail("unknown variant `" + name + "`, expected one of `auto`, `channel`, `notes`, `off`");
}

// Fills m field by field. A field for which the callback is not run keeps the value m came with,
// so the caller decides the defaults. The case numbers follow the order of the fields array, and
// both have to change together.
bool read_map(json::Reader& r, Map& m) {
    static constexpr json::Field fields[] = {{"knobs"}, {"pads_a"}, {"pads_b"}, {"pad_channel"},
                                             {"pads_on"}, {"y_up"}, {"y_down"}};
    return json::read_record(r, "struct Map", fields, [&](std::size_t i) {
        switch (i) {
            case 0: {
                // Read into a list first, so that a wrong count is reported before m.knobs is
                // touched.
                std::vector<std::uint8_t> k;
                if (!read_u8_list(r, k)) return false;
                if (k.size() != 8)
                    return r.fail("invalid length " + std::to_string(k.size()) + ", expected an array of length 8");
                std::copy(k.begin(), k.end(), m.knobs.begin());
                return true;
            }
            case 1: return read_u8_list(r, m.pads_a);
            case 2: return read_u8_list(r, m.pads_b);
            case 3: return r.read_u8(m.pad_channel);
            case 4: return read_pads_on(r, m.pads_on);
            case 5: return r.read_u8(m.y_up);
            default: return r.read_u8(m.y_down);
        }
    });
}

bool read_sound(json::Reader& r, Sound& s) {
    static constexpr json::Field fields[] = {{"preset", true}, {"octave"}};
    return json::read_record(r, "struct Sound", fields, [&](std::size_t i) {
        if (i == 0) return r.read_string(s.preset);
        std::int64_t o;
        // The full 8-bit range is accepted here and narrowed later: parse_pravolt_state turns 20
        // into 3, while 200 is an error and makes it return the default state.
        if (!r.read_i64(o, -128, 127, "i8")) return false;
        s.octave = static_cast<std::int8_t>(o);
        return true;
    });
}

// A look object's keys in field order, then any other keys in the order they
// came in; anything but an object as it is.
json::Record in_field_order(const json::Record& theme) {
    if (!theme.is_object()) return theme;
    json::Record out = json::Record::object();
    // Keys "ink", "x", "name" come out as "name", "ink", "x". The second loop skips what the first
    // has already placed.
    for (std::string_view key : k_look_keys)
        if (auto it = theme.find(std::string(key)); it != theme.end()) out[std::string(key)] = *it;
    for (const auto& [key, value] : theme.items())
        if (!out.contains(key)) out[key] = value;
    return out;
}

// Brings the channel into 1 to 16: 0 becomes 1 and 17 or more becomes 16.
void tidy_channel(Map& m) {
    if (m.pad_channel == 0) m.pad_channel = 1;
    if (m.pad_channel > 16) m.pad_channel = 16;
}

}  // namespace

// The mask keeps the index inside the four names even for a value outside the enum.
std::string_view pads_on_name(PadsOn p) { return k_pads_on_names[static_cast<std::size_t>(p) & 3]; }

std::span<const Scene> pravolt_scenes() {
    // Built on the first call, which C++ makes safe across threads, and never changed afterwards,
    // so the returned span stays valid.
    static const std::vector<Scene> scenes = load_scenes();
    return scenes;
}

// Only the scene's name and sounds are set; the map keeps its initial values and there is no look.
PravoltState state_for_scene(const Scene& scene) {
    PravoltState s;
    s.scene = scene.name;
    s.sounds.assign(scene.sounds.begin(), scene.sounds.end());
    return s;
}

PravoltState default_pravolt_state() {
    auto scenes = pravolt_scenes();
    // Without scenes the state has no sounds at all.
    if (scenes.empty()) return {};
    return state_for_scene(scenes.front());
}

PravoltState parse_pravolt_state(std::optional<std::string_view> text) {
    PravoltState def = default_pravolt_state();
    if (!text) return def;
    PravoltState s = def;
    bool sounds_given = false;
    json::Reader r(*text);
    static constexpr json::Field fields[] = {{"scene"}, {"sounds"}, {"map"}, {"theme"}};
    bool ok = json::read_record(r, "struct PravoltState", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_string(s.scene);
            case 1: {
                sounds_given = true;
                // s began as a copy of the default, so its sounds have to go before the given ones
                // are appended.
                s.sounds.clear();
                if (!r.begin_array()) return false;
                while (r.next_element()) {
                    Sound snd;
                    if (!read_sound(r, snd)) return false;
                    s.sounds.push_back(std::move(snd));
                }
                return r.ok();
            }
            case 2: return read_map(r, s.map);
            default: {
                json::Record theme;
                if (!r.read_record_value(theme)) return false;
                // An explicit null means no look.
                if (theme.is_null()) s.theme.reset();
                else s.theme = std::move(theme);
                return true;
            }
        }
    });
    // s may be partly overwritten by now, so the untouched default is returned. finish() also
    // rejects text left over after the record.
    if (!ok || !r.finish()) return def;
    if (!sounds_given) s.sounds = def.sounds;
    if (s.sounds.size() > 5) s.sounds.resize(5);
    // Fills up by position: with two sounds given, the third to fifth come from the default. The
    // second bound stops the loop when the default has none to offer.
    for (std::size_t i = s.sounds.size(); i < 5 && i < def.sounds.size(); ++i) s.sounds.push_back(def.sounds[i]);
    for (Sound& snd : s.sounds) snd.octave = std::clamp<std::int8_t>(snd.octave, -3, 3);
    tidy_channel(s.map);
    return s;
}

std::string write_pravolt_state(const PravoltState& state) {
    json::Record out = json::Record::object();
    out["scene"] = state.scene;
    json::Record sounds = json::Record::array();
    for (const Sound& s : state.sounds) {
        json::Record e = json::Record::object();
        e["preset"] = s.preset;
        e["octave"] = static_cast<std::int64_t>(s.octave);
        sounds.push_back(std::move(e));
    }
    out["sounds"] = std::move(sounds);
    json::Record map = json::Record::object();
    json::Record knobs = json::Record::array();
    for (auto k : state.map.knobs) knobs.push_back(static_cast<std::uint64_t>(k));
    map["knobs"] = std::move(knobs);
    json::Record pa = json::Record::array(), pb = json::Record::array();
    for (auto n : state.map.pads_a) pa.push_back(static_cast<std::uint64_t>(n));
    for (auto n : state.map.pads_b) pb.push_back(static_cast<std::uint64_t>(n));
    map["pads_a"] = std::move(pa);
    map["pads_b"] = std::move(pb);
    map["pad_channel"] = static_cast<std::uint64_t>(state.map.pad_channel);
    map["pads_on"] = std::string(pads_on_name(state.map.pads_on));
    map["y_up"] = static_cast<std::uint64_t>(state.map.y_up);
    map["y_down"] = static_cast<std::uint64_t>(state.map.y_down);
    out["map"] = std::move(map);
    // A look read from an older build's text may hold its keys in another
    // order; it is written in field order all the same.
    if (state.theme) out["theme"] = in_field_order(*state.theme);
    return json::write(out);
}

// Holds the same fields as the map part of write_pravolt_state, but as a json::Value. A new map
// field has to be added in both places and in read_map.
json::Value map_to_json(const Map& m) {
    json::Value v = json::Value::object();
    json::Value knobs = json::Value::array();
    for (auto k : m.knobs) knobs.push_back(static_cast<std::uint64_t>(k));
    v["knobs"] = std::move(knobs);
    json::Value pa = json::Value::array(), pb = json::Value::array();
    for (auto n : m.pads_a) pa.push_back(static_cast<std::uint64_t>(n));
    for (auto n : m.pads_b) pb.push_back(static_cast<std::uint64_t>(n));
    v["pads_a"] = std::move(pa);
    v["pads_b"] = std::move(pb);
    v["pad_channel"] = static_cast<std::uint64_t>(m.pad_channel);
    v["pads_on"] = std::string(pads_on_name(m.pads_on));
    v["y_up"] = static_cast<std::uint64_t>(m.y_up);
    v["y_down"] = static_cast<std::uint64_t>(m.y_down);
    return v;
}

Result<json::Record> look_record(const json::Value& theme) {
    // Through its text, so that what is kept is what the state will read again.
    auto read = json::parse_record(json::write(theme));
    if (!read) return read;
    return in_field_order(*read);
}

std::optional<std::string> state_text_with_look_in_field_order(std::string_view text) {
    auto doc = json::parse_record(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto it = doc->find("theme");
    if (it == doc->end() || !it->is_object()) return std::nullopt;
    json::Record ordered = in_field_order(*it);
    const auto keys = [](const json::Record& o) {
        std::vector<std::string> k;
        for (const auto& [key, value] : o.items()) k.push_back(key);
        return k;
    };
    // Both hold the same keys and values, so comparing the sequence of keys is enough to see
    // whether anything would change.
    if (keys(ordered) == keys(*it)) return std::nullopt;
    *it = std::move(ordered);
    return json::write(*doc);
}

// Unlike parse_pravolt_state, this reports a bad text as an error and does not fall back. It
// starts from a fresh Map, not from the current settings.
Result<Map> read_pravolt_map(std::string_view text) {
    Map m;
    json::Reader r(text);
    if (!read_map(r, m) || !r.finish()) return fail(r.error());
    tidy_channel(m);
    return m;
}

}  // namespace quelvor
