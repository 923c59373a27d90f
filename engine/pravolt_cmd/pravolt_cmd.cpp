/*
 * Answers two commands from the state text and parameter values of a command context. Describing
 * parses the state and lists it together with the knobs and the stick; setting parses it into a
 * working copy, applies the arguments in the order scene, slot, map, theme, and writes the text
 * back at the end. An error on the way returns before that write, so the context keeps its old
 * text. After a successful set the describe step runs on the changed context, so the reply shows
 * what was stored.
 */
#include "pravolt_cmd/pravolt_cmd.h"

#include <algorithm>
#include <cmath>

#include "dsp/pravolt/pravolt_state.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

// The position here is the index into the state's sounds, so reordering the names would attach
// sounds to other slots.
constexpr std::string_view k_slots[] = {"home", "up", "right", "down", "left"};
// Sets the order in which the knobs are listed in the description.
constexpr std::string_view k_knobs[] = {"tone", "drive", "pump", "wide", "echo", "space", "loops", "level"};

struct Default {
    std::string_view key;
    double value;
};
constexpr Default k_defaults[] = {{"tone", 0},   {"drive", 0}, {"pump", 0},  {"wide", 0.25},
                                  {"echo", 0.15}, {"space", 0.25}, {"loops", 0.8}, {"level", 0.75},
                                  {"x", 0},       {"y", 0},     {"hold", 0}};

// JSON has no NaN or infinity, so these are reported as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// A scene name as a script or a user gives it: white space of any script
// trimmed, lower-cased by Unicode rules.
std::string lower_trimmed(std::string_view s) { return unicode_lowercase(trim_unicode(s)); }

}  // namespace

// A value in the map wins even when it is not finite. A key in neither the map nor the table gives
// 0.
double param_or_default(const ParamMap& params, std::string_view key) {
    auto it = params.find(key);
    if (it != params.end()) return it->second;
    for (const Default& d : k_defaults)
        if (d.key == key) return d.value;
    return 0.0;
}

// A context without state text is parsed as none, and the description then shows the parser's own
// starting state.
json::Value pravolt_describe(const CommandContext& ctx) {
    PravoltState s = parse_pravolt_state(ctx.state ? std::optional<std::string_view>(*ctx.state) : std::nullopt);
    json::Value out = json::Value::object();
    out["plugin"] = ctx.origin;
    out["scene"] = s.scene;
    json::Value sounds = json::Value::array();
    for (std::size_t i = 0; i < s.sounds.size(); ++i)
        sounds.push_back({{"slot", k_slots[i]}, {"sound", s.sounds[i].preset},
                          {"octave", static_cast<std::int64_t>(s.sounds[i].octave)}});
    out["sounds"] = std::move(sounds);
    json::Value knobs = json::Value::array();
    for (std::string_view k : k_knobs)
        knobs.push_back({{"name", k}, {"value", number_or_null(param_or_default(ctx.params, k))}});
    out["knobs"] = std::move(knobs);
    auto axis = [&](std::string_view key) {
        auto it = ctx.params.find(key);
        return number_or_null(it == ctx.params.end() ? 0.0 : it->second);
    };
    // Hold is stored as a number and read as a switch: on above 0.5, off at exactly 0.5.
    out["stick"] = {{"x", axis("x")}, {"y", axis("y")}, {"hold", param_or_default(ctx.params, "hold") > 0.5}};
    out["map"] = map_to_json(s.map);
    json::Value scenes = json::Value::array();
    for (const Scene& sc : pravolt_scenes()) scenes.push_back({{"name", sc.name}, {"about", sc.about}});
    out["scenes"] = std::move(scenes);
    return out;
}

// Works on s and assigns ctx.state in the last step. Keep new checks before that assignment, or a
// failed command could leave a half-made change.
Status pravolt_set(const json::Value& args, CommandContext& ctx) {
    PravoltState s = parse_pravolt_state(ctx.state ? std::optional<std::string_view>(*ctx.state) : std::nullopt);
    bool changed = false;
    if (args.is_object()) {
        if (const json::Value* scene = json::member(args, "scene"); scene && scene->is_string()) {
            // Both sides of the comparison are trimmed and lower-cased, so "  nIGHT dRIVE " finds
            // "Night Drive". The error below quotes the argument as it was given.
            std::string want = lower_trimmed(scene->get_ref<const std::string&>());
            const Scene* found = nullptr;
            for (const Scene& sc : pravolt_scenes())
                if (lower_trimmed(sc.name) == want) {
                    found = &sc;
                    break;
                }
            if (found == nullptr) {
                std::string names;
                for (const Scene& sc : pravolt_scenes()) names += (names.empty() ? "" : ", ") + sc.name;
                return fail("no scene '" + scene->get<std::string>() + "'. Scenes: " + names);
            }
            s.scene = found->name;
            // The scene replaces the sounds before the slot is handled, so one command can load a
            // scene and then change a slot of it.
            s.sounds.assign(found->sounds.begin(), found->sounds.end());
            changed = true;
        }
        const json::Value* sound = json::member(args, "sound");
        const json::Value* octave = json::member(args, "octave");
        // A slot alone asks for nothing and does not count as a change; a sound or an octave needs
        // a slot to act on.
        if (sound || octave) {
            const json::Value* slot = json::member(args, "slot");
            if (slot == nullptr || !slot->is_string()) return fail("say which 'slot': home, up, right, down or left");
            const std::string& name = slot->get_ref<const std::string&>();
            std::size_t idx = 0;
            while (idx < 5 && k_slots[idx] != name) ++idx;
            // Slot names are compared exactly, so "Up" is refused. Past this check idx is 0 to 4.
            if (idx == 5) return fail("no slot '" + name + "': home, up, right, down, left");
            if (sound && sound->is_string()) {
                auto found = find_vasp_preset(sound->get_ref<const std::string&>());
                if (!found) return fail(found.error());
                // Stores the preset's own name, not the spelling that was typed.
                s.sounds[idx].preset = (*found)->name;
                // With a sound replaced, the slots no longer match the named scene, so the name is
                // cleared. An octave change keeps it.
                s.scene.clear();
            }
            if (octave) {
                std::optional<std::int64_t> o;
                // Unsigned values are tested first because one above INT64_MAX would not survive
                // the conversion; it leaves o empty. A fraction such as 1.0 matches neither branch
                // and is ignored too.
                if (octave->is_number_unsigned()) {
                    if (octave->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
                        o = static_cast<std::int64_t>(octave->get<std::uint64_t>());
                } else if (octave->is_number_integer()) {
                    o = octave->get<std::int64_t>();
                }
                // Limits the octave to -3 to 3, so 5 is stored as 3; the narrow cast comes after
                // the clamp and cannot overflow.
                if (o) s.sounds[idx].octave = static_cast<std::int8_t>(std::clamp<std::int64_t>(*o, -3, 3));
            }
            changed = true;
        }
        if (const json::Value* map = json::member(args, "map")) {
            if (map->is_object()) {
                // The given keys are laid over the current map, so keys left out keep their
                // values. The merged whole is then read back, which checks the result and not just
                // the part that was sent.
                json::Value merged = map_to_json(s.map);
                for (auto it = map->begin(); it != map->end(); ++it) merged[it.key()] = it.value();
                auto m = read_pravolt_map(json::write(merged));
                if (!m) return fail("map: " + m.error());
                s.map = *m;
            }
            changed = true;
        }
        if (const json::Value* theme = json::member(args, "theme")) {
            // Null removes the look. A value that look_record cannot turn into a look leaves the
            // present one in place.
            if (theme->is_null()) s.theme.reset();
            else if (auto t = look_record(*theme)) s.theme = std::move(*t);
            changed = true;
        }
    }
    if (!changed) return fail("nothing to set: give a scene, a slot with a sound or octave, or a map");
    ctx.state = write_pravolt_state(s);
    return {};
}

CommandOutcome pravolt_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    // Checked before the name, so another built-in's command passes on down the chain.
    if (ctx.builtin != "pravolt") return CommandOutcome::not_handled();
    if (name == "pravolt_describe") return CommandOutcome::reply(pravolt_describe(ctx));
    if (name == "pravolt_set") {
        if (auto r = pravolt_set(args, ctx); !r) return CommandOutcome::error(r.error());
        return CommandOutcome::reply(pravolt_describe(ctx));
    }
    return CommandOutcome::not_handled();
}

}  // namespace quelvor
