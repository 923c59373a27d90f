/*
 * Loads and edits a wavetable synth sound from one JSON request. The starting point is a user
 * preset, a factory preset, an empty patch or the sound already in the context; values, mod routes
 * and effects order are then laid over it in that order. The helpers take the patch by reference
 * and return a status, and the first failure ends the command with its message. The patch is the
 * context's own value map, while the state is built apart and stored at the end together with a
 * reply that describes the result.
 */
#include "commands/vasp/synth_patch.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_args.h"
#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "dsp/vasp/presets/mod_routes.h"
#include "dsp/vasp/presets/patch_report.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/presets/preset_tables.h"
#include "dsp/vasp/vasp_state.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"


namespace quelvor {

namespace {

using namespace std::string_view_literals;

// The order the category message lists them in.
constexpr std::array k_category_list = {
    "bass"sv, "lead"sv, "supersaw"sv, "pluck"sv, "keys"sv,  "pad"sv,     "strings"sv, "brass"sv,
    "bell"sv, "arp"sv,  "fx"sv,       "drums"sv, "vocal"sv, "texture"sv, "huge"sv,    "funk"sv,
    "house"sv, "electro"sv, "dubstep"sv, "dnb"sv, "drone"sv, "edm"sv, "synthwave"sv};

struct UnitName {
    std::string_view name;
    std::size_t unit;
};
// Several spellings may share a unit, such as "comp" and "compressor". The number is used as an
// index into fx_unit_row_offsets, so it has to stay within that table.
constexpr UnitName k_unit_names[] = {
    {"dist", 0},  {"distortion", 0}, {"filter", 1},   {"chorus", 2},     {"phaser", 3},     {"flanger", 4},
    {"eq", 5},    {"comp", 6},       {"compressor", 6}, {"delay", 7},    {"reverb", 8},     {"shimmer", 9},
    {"dimension", 10}, {"shifter", 11}, {"resonator", 12}, {"gate", 13}, {"tape", 14},      {"wah", 15},
    {"pump", 16}};

// A member of another type counts as absent: {"preset": 5} chooses no preset and raises no error.
const json::Value* text_member(const json::Value& args, std::string_view key) {
    const json::Value* v = json::member(args, key);
    return v != nullptr && v->is_string() ? v : nullptr;
}

// Treats an explicit null like a missing member, so {"mods": null} leaves the routes alone.
const json::Value* present(const json::Value& args, std::string_view key) {
    const json::Value* v = json::member(args, key);
    return v != nullptr && !v->is_null() ? v : nullptr;
}

std::string join(std::span<const std::string_view> items) {
    std::string out;
    for (auto s : items) out += (out.empty() ? "" : ", ") + std::string(s);
    return out;
}

// Success with a null pointer means that neither name nor category was given, and the caller keeps
// the current sound. A category alone takes its first factory preset in table order.
Result<const VaspPreset*> choose_preset(const json::Value& args, const std::optional<std::string>& category) {
    const json::Value* name = text_member(args, "preset");
    if (name != nullptr && !category) {
        auto found = find_vasp_preset(name->get_ref<const std::string&>());
        if (!found) return fail(found.error());
        return *found;
    }
    if (name != nullptr) {
        const std::string& given = name->get_ref<const std::string&>();
        // The direct match counts just when it lies in the category; otherwise the first search
        // hit in that category wins, so a loosely worded name can still find a preset.
        if (auto found = find_vasp_preset(given); found && (*found)->category == *category) return *found;
        for (const VaspPreset* p : search_vasp_presets(search_words(given)))
            if (p->category == *category) return p;
        return fail("no '" + *category + "' preset matches '" + given + "' (synth_presets category=" + *category +
                    " lists them)");
    }
    if (category)
        for (const VaspPreset& p : vasp_factory_presets())
            if (p.category == *category) return &p;
    return static_cast<const VaspPreset*>(nullptr);
}

Status apply_params(VaspPatch& patch, const json::Value& args) {
    const json::Value* params = present(args, "params");
    if (params == nullptr) return {};
    if (!params->is_object()) return fail("'params' must be an object of parameter name to number or name");
    // Values are collected first and applied together at the end, so a bad entry returns before
    // this step has changed the patch.
    ParamMap values;
    for (const auto& [key, value] : params->items()) {
        // Switches may be given as true or false, which become 1 and 0.
        if (auto b = json::as_bool(value)) {
            values[key] = *b ? 1.0 : 0.0;
        } else if (auto n = json::as_f64(value)) {
            values[key] = *n;
        } else if (auto t = json::as_string(value)) {
            // Two levels of failure: an empty outer result means the parameter is unknown, an
            // error inside means its text could not be read as a value.
            auto read = vasp_value_from_text(key, *t);
            if (!read) return fail("Vasp has no parameter '" + key + "'");
            if (!*read) return fail(read->error());
            values[key] = **read;
        } else {
            return fail(key + " must be a number or a name");
        }
    }
    return apply_vasp_values(patch, values);
}

// Tries the keys in order and skips those without text, so {"from": 5, "src": "lfo1"} gives
// "lfo1".
std::optional<std::string_view> first_text(const json::Value& m, std::initializer_list<std::string_view> keys) {
    for (auto k : keys)
        if (const json::Value* v = text_member(m, k)) return v->get_ref<const std::string&>();
    return std::nullopt;
}

Status apply_mods(VaspPatch& patch, const json::Value& args) {
    const json::Value* mods = present(args, "mods");
    if (mods == nullptr) return {};
    if (!mods->is_array()) return fail("'mods' must be an array of { from, to, amount, via? }");
    for (const json::Value& m : *mods) {
        // An entry that is no object is reported as lacking "from", and the lines after that check
        // can rely on having an object.
        const bool object = m.is_object();
        auto from = object ? first_text(m, {"from", "source", "src"}) : std::nullopt;
        if (!from) return fail("each mod needs \"from\" (a source such as lfo1, env2, velocity, macro1)");
        auto to = first_text(m, {"to", "destination", "dst"});
        if (!to) return fail("each mod needs \"to\" (a parameter name such as filter1_cutoff)");
        const json::Value* amount = nullptr;
        // Unlike first_text, this stops at the first key present whatever its type: a text
        // "amount" fails even beside a numeric "amt".
        for (auto k : {"amount"sv, "amt"sv, "depth"sv})
            if ((amount = json::member(m, k)) != nullptr) break;
        std::optional<double> a = amount != nullptr && amount->is_number() ? json::as_f64(*amount) : std::nullopt;
        if (!a) return fail("each mod needs a numeric \"amount\" (-1 to 1; 0 removes it)");
        auto via = first_text(m, {"via"});
        if (auto r = set_vasp_mod_route(patch, *from, *to, *a, via); !r) return fail(r.error());
    }
    return {};
}

Status apply_fx_order(VaspPatch& patch, const json::Value& args) {
    const json::Value* names = present(args, "fx_order");
    if (names == nullptr) return {};
    if (!names->is_array()) return fail("'fx_order' must be an array of unit names");
    std::vector<std::size_t> order;
    for (const json::Value& n : *names) {
        if (!n.is_string()) return fail("fx_order takes unit names");
        // Case and the "fx_" prefix do not matter: "FX_Reverb" is looked up as "reverb".
        std::string name = unicode_lowercase(n.get_ref<const std::string&>());
        while (name.starts_with("fx_")) name.erase(0, 3);
        std::optional<std::size_t> unit;
        for (const auto& u : k_unit_names)
            if (u.name == name) unit = u.unit;
        if (!unit) return fail(unknown_fx_unit_text(name));
        // A unit named twice, also under two spellings, keeps its first place; a second entry
        // would give it two positions.
        if (std::find(order.begin(), order.end(), *unit) == order.end()) order.push_back(*unit);
    }
    // Units not named follow in their present order, so a short list moves its units to the front
    // and drops none of the others.
    for (std::size_t u : fx_chain_order(patch))
        if (std::find(order.begin(), order.end(), u) == order.end()) order.push_back(u);
    // Positions count from 1: with ["reverb", "delay"] unit 8 gets 1, unit 7 gets 2 and the rest
    // go on from 3. The writing waits until the order is complete, because fx_chain_order above
    // takes its order from this same patch.
    for (std::size_t k = 0; k < order.size(); ++k)
        set_vasp_row(patch, vasp_row::fx_first + fx_unit_row_offsets[order[k]] + 1, static_cast<double>(k + 1));
    return {};
}

}  // namespace

CommandOutcome synth_patch(const json::Value& given, CommandContext& ctx) {
    VaspPatch& patch = ctx.params;
    VaspState state;
    // A copy, because the preset entry may be taken out below while the request is const.
    json::Value args = given;

    // 1. A user preset of that name, unless a category narrows the choice to the factory.
    bool from_user = false;
    if (const json::Value* name = text_member(given, "preset"); name != nullptr && json::member(given, "category") == nullptr) {
        if (auto user = find_user_preset("vasp", name->get_ref<const std::string&>())) {
            // With the entry left in, choose_preset would look for the user's name among the
            // factory presets. The other arguments stay and are applied over the user preset.
            remove_preset_entry(args);
            // Values the preset does not hold must not linger from the sound before; the defaults
            // filled in at the end take their place.
            patch.clear();
            if (auto r = apply_vasp_values(patch, user->params); !r) return CommandOutcome::error(r.error());
            state = parse_vasp_state(user->state);
            // A saved preset's state text can still carry the name the sound had before the save,
            // so the preset's own name replaces it.
            state.preset = user->name;
            from_user = true;
        }
    }
    if (!from_user) state = parse_vasp_state(ctx.state);

    if (args.is_object()) {
        std::optional<std::string> category;
        if (const json::Value* c = text_member(args, "category")) {
            category = unicode_lowercase(c->get_ref<const std::string&>());
            if (std::find(k_category_list.begin(), k_category_list.end(), *category) == k_category_list.end())
                return CommandOutcome::error("unknown category '" + c->get_ref<const std::string&>() +
                                             "'. Categories: " + join(k_category_list));
        }
        auto chosen = choose_preset(args, category);
        if (!chosen) return CommandOutcome::error(chosen.error());
        const VaspPreset* preset = *chosen;
        const json::Value* init = json::member(args, "init");
        const bool start_empty = init != nullptr && init->is_boolean() && init->get<bool>();
        // A factory preset wins over "init". With neither, the patch stays and the request edits
        // the current sound.
        if (preset != nullptr) patch = preset->params;
        else if (start_empty) patch.clear();

        if (auto r = apply_params(patch, args); !r) return CommandOutcome::error(r.error());
        // Old routes are cleared after the values and before the new routes, so those in this
        // request survive.
        if (const json::Value* replace = json::member(args, "mods_replace");
            replace != nullptr && replace->is_boolean() && replace->get<bool>())
            for (std::size_t slot = 0; slot < vasp_mod_slots; ++slot) clear_vasp_mod_slot(patch, slot);
        if (auto r = apply_mods(patch, args); !r) return CommandOutcome::error(r.error());
        if (auto r = apply_fx_order(patch, args); !r) return CommandOutcome::error(r.error());

        // A plain edit takes neither branch and keeps the preset name it started with.
        if (preset != nullptr) {
            state.preset = preset->name;
            if (auto r = load_vasp_preset_tables(*preset, state); !r) return CommandOutcome::error(r.error());
        } else if (start_empty) {
            state.preset.reset();
        }
    }

    ctx.state = write_vasp_state(state);
    // Read back from the text just written, so the reply names the preset the context really
    // holds.
    const VaspState written = parse_vasp_state(ctx.state);
    // Describes the patch before the missing defaults are added to it below.
    json::Value reply = describe_vasp_patch(patch, written.preset ? std::optional<std::string_view>(*written.preset)
                                                                  : std::nullopt);
    // The commit writes only what the map holds: every row goes back, so rows
    // left at their defaults reset what the previous sound had set.
    for (const ParamDescriptor& d : vasp_param_table()) patch.try_emplace(std::string(d.key), d.default_value);
    return CommandOutcome::reply(std::move(reply));
}

CommandOutcome synth_patch_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (name != "synth_patch") return CommandOutcome::not_handled();
    return synth_patch(args, ctx);
}

}  // namespace quelvor
