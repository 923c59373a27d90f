/*
 * Turns one JSON request into a complete Vintrel patch and keeps the preset name in the context's
 * state string. handle_vintrel_command first settles the base patch (the current one, a user or
 * factory preset, or the defaults), fills in missing keys, then lays parameter edits, modulation
 * routes and the step pattern over it in that order. It edits a copy of the context and hands it
 * back only at the end, after the last step that can return an error. The lookup and state helpers
 * here serve that path, and the two command functions at the end connect it and preset saving to
 * the dispatcher by name.
 */
#include "commands/vintrel/vintrel_patch.h"

#include <algorithm>
#include <cmath>

#include "commands/synth_preset_save.h"
#include "dsp/vasp/presets/patch_values.h"
#include "dsp/vintrel/describe.h"
#include "dsp/vintrel/params.h"
#include "dsp/vintrel/patch.h"
#include "dsp/vintrel/pattern.h"
#include "dsp/vintrel/presets.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

// Items past the limit are dropped without a mark: three names with a limit of 2 give "a, b".
std::string join(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out;
}

// A "params" value as a number edit, or the error that ends the command.
Result<double> param_edit(const std::string& key, const json::Value& value) {
    // For these keys a number means the label itself and not its index. Were the labels "12" and
    // "24", the number 24 would return 1. The lookups below are dereferenced unchecked, so a name
    // added here must be a choice parameter of the table.
    static constexpr std::string_view by_label[] = {"slope", "sub_octave", "osc1_octave", "osc2_octave", "osc3_octave"};
    if (value.is_number()) {
        double x = *json::as_f64(value);
        if (std::find(std::begin(by_label), std::end(by_label), key) != std::end(by_label)) {
            std::size_t row = *vintrel_param_index(key);
            auto labels = *vintrel_param_choices(row);
            // Beyond any label's reach the whole part would not fit the integer.
            const bool whole = std::isfinite(x) && std::fabs(x) < 1e15;
            // The fraction is cut off towards zero, so 24.7 is looked up as "24". A value that is
            // not finite or too large becomes empty text, which leads to the error listing the
            // choices.
            std::string text = whole ? std::to_string(static_cast<long long>(std::trunc(x))) : "";
            for (std::size_t i = 0; i < labels.size(); ++i)
                if (labels[i] == text) return static_cast<double>(i);
            std::string all;
            for (std::size_t i = 0; i < labels.size(); ++i) all += (i ? ", " : "") + std::string(labels[i]);
            return fail(key + " is one of: " + all);
        }
        // Other numbers pass through as they are; neither the key nor the range is checked at this
        // point.
        return x;
    }
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        // An empty result is reported as an unknown parameter, whatever the string was.
        auto parsed = parse_vintrel_value(key, value.get<std::string>());
        if (!parsed) return fail("Vintrel has no parameter '" + key + "'");
        return *parsed;
    }
    return fail("'" + key + "' needs a number or a name");
}

}  // namespace

// Tries three steps, from strict to loose: the same name after normalising, then a name that
// contains the text, then a search by single words. Only the first two can return a preset; the
// word search just supplies suggestions for the error.
Result<const VintrelFactoryPreset*> find_vintrel_factory_preset(std::string_view text) {
    std::string name = rename_old_preset(trim_unicode(text));
    std::string key = loose_name_key(name);
    auto presets = vintrel_factory_presets();
    for (const auto& p : presets)
        if (loose_name_key(p.name) == key) return &p;
    std::vector<std::string> candidates;
    const VintrelFactoryPreset* single = nullptr;
    // An empty key would be found inside every name and make the whole list a candidate, so blank
    // text skips this step.
    if (!key.empty())
        for (const auto& p : presets)
            if (loose_name_key(p.name).find(key) != std::string::npos) {
                candidates.push_back(p.name);
                single = &p;
            }
    // One partial match counts as found. Two or more are refused, with up to eight names, because
    // the text does not say which is meant.
    if (candidates.size() == 1) return single;
    if (candidates.size() >= 2) return fail("no Vintrel preset '" + name + "'. Close: " + join(candidates, 8));
    std::vector<std::string> words;
    for (std::string_view w : split_blanks(name)) words.push_back(unicode_lowercase(w));
    auto close = find_close_vintrel_presets(words, 8);
    if (!close.empty()) return fail("no Vintrel preset '" + name + "'. Close: " + join(close, 8));
    return fail("no Vintrel preset '" + name + "' (vintrel_presets lists them)");
}

namespace {

std::string categories_text() {
    std::string out;
    for (std::string_view c : vintrel_preset_categories()) out += (out.empty() ? "" : ", ") + std::string(c);
    return out;
}

}  // namespace

// Reads the preset name from {"preset":"X"} or from a one-element array ["X"]. Absent, malformed
// or differently shaped state, including an object with duplicate keys, counts as no name and is
// not an error.
std::optional<std::string> parse_vintrel_asset(const std::optional<std::string>& state) {
    if (!state) return std::nullopt;
    auto v = json::parse(*state, {.reject_duplicate_keys = true});
    if (!v) return std::nullopt;
    const json::Value* name = nullptr;
    if (v->is_object())
        name = json::member(*v, "preset");
    else if (v->is_array() && v->size() == 1)
        name = &(*v)[0];
    if (name == nullptr || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

// Writes only the object form, so a name read from the array form is stored as {"preset":"X"} the
// next time. No name gives no state at all.
std::optional<std::string> vintrel_asset_json(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    json::Value v = json::Value::object();
    v["preset"] = *name;
    return json::write(v);
}

// Suggests presets whose name or one of whose tags contains one of the words. Only the preset name
// is lowered here, so callers must pass lower-case words. Results follow the list's order, not
// closeness, and stop at the limit.
std::vector<std::string> find_close_vintrel_presets(const std::vector<std::string>& words, std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& p : vintrel_factory_presets()) {
        if (out.size() >= limit) break;
        std::string lname = unicode_lowercase(p.name);
        bool hit = false;
        for (const std::string& w : words) {
            // Very short words would match far too many names. The length is counted in bytes, not
            // characters.
            if (w.size() < 3) continue;
            if (lname.find(w) != std::string::npos) hit = true;
            for (const std::string& tag : p.tags)
                if (tag.find(w) != std::string::npos) hit = true;
            if (hit) break;
        }
        if (hit) out.push_back(p.name);
    }
    return out;
}

// Returns the description of the finished patch, or an error with ctx_out untouched. Arguments
// that are not an object change no values: missing keys are still filled in and the current patch
// is described. Members of the wrong type, such as a numeric preset or a pattern that is not a
// string, are passed over without an error.
CommandOutcome handle_vintrel_command(const json::Value& args_in, CommandContext& ctx_out) {
    // Work on copies so that an error leaves the caller's context as it was.
    CommandContext ctx = ctx_out;
    // A copy is needed because a matching user preset removes its member from the arguments below.
    json::Value args = args_in;
    const bool object = args.is_object();
    // The name already in the state is the starting value, so a request that only edits parameters
    // keeps it.
    std::optional<std::string> name = parse_vintrel_asset(ctx.state);
    const VintrelFactoryPreset* chosen = nullptr;

    if (object) {
        // 2. a user preset by name, unless a category narrows the search
        const json::Value* preset = json::member(args, "preset");
        if (preset != nullptr && preset->is_string() && json::member(args, "category") == nullptr) {
            if (auto user = find_user_preset("vintrel", preset->get<std::string>())) {
                // Without this the factory step would look up the same text again and either
                // replace the user's patch or fail on an unknown name. The preset pointer must not
                // be used after this line.
                args.erase("preset");
                // Starting from the defaults keeps values of the previous patch from showing
                // through where the user preset leaves a key out.
                ctx.params = vintrel_default_params();
                if (auto s = merge_vintrel_params(ctx.params, user->params); !s) return CommandOutcome::error(s.error());
                name = user->name;
            }
        }
        // 3. the category
        std::optional<std::string> category;
        if (const json::Value* c = json::member(args, "category"); c != nullptr && c->is_string()) {
            std::string lower = unicode_lowercase(c->get<std::string>());
            auto cats = vintrel_preset_categories();
            // The category must match in full once lowered: "BASS" can match "bass", but "bas"
            // cannot.
            if (std::find(cats.begin(), cats.end(), lower) == cats.end())
                return CommandOutcome::error("no category '" + lower + "'. Categories: " + categories_text());
            category = lower;
        }
        // 4-5. a factory preset
        const json::Value* p = json::member(args, "preset");
        std::optional<std::string> preset_text;
        if (p != nullptr && p->is_string()) preset_text = p->get<std::string>();
        if (preset_text && category) {
            // Within a category the first match in list order wins, so an ambiguous text is no
            // error here, unlike in find_vintrel_factory_preset. Empty text is contained in any
            // name and therefore picks the category's first preset.
            std::string lower = unicode_lowercase(*preset_text);
            // By name first, else by a tag the text contains.
            for (const auto& fp : vintrel_factory_presets())
                if (fp.category == *category && unicode_lowercase(fp.name).find(lower) != std::string::npos) {
                    chosen = &fp;
                    break;
                }
            // The tag test runs the other way round: the request has to contain the tag, so "warm
            // pad please" finds a preset tagged "pad". It runs only if no name matched, and the
            // first preset with a fitting tag ends the search.
            for (const auto& fp : vintrel_factory_presets()) {
                if (chosen != nullptr) break;
                if (fp.category != *category) continue;
                for (const std::string& t : fp.tags)
                    if (lower.find(t) != std::string::npos) chosen = &fp;
            }
            if (chosen == nullptr)
                return CommandOutcome::error("no " + *category + " preset like '" + *preset_text + "'");
        } else if (preset_text) {
            auto found = find_vintrel_factory_preset(*preset_text);
            if (!found) return CommandOutcome::error(found.error());
            chosen = *found;
        } else if (category) {
            for (const auto& fp : vintrel_factory_presets())
                if (fp.category == *category) {
                    // A category alone stands for its first preset in list order.
                    chosen = &fp;
                    break;
                }
            if (chosen == nullptr) return CommandOutcome::error("empty category");
        } else if (const json::Value* init = json::member(args, "init"); init != nullptr && init->is_boolean() &&
                                                                        init->get<bool>()) {
            // A factory preset or a category comes earlier in this chain, so asking for one of
            // them together with init loads the preset.
            ctx.params = vintrel_default_params();
        }
        // Replaces the whole map instead of merging, so earlier edits disappear; keys the preset
        // lacks are filled in by the next step.
        if (chosen != nullptr) ctx.params = chosen->patch;
    }
    // 6. every key present
    for (const ParamDescriptor& d : vintrel_param_table())
        if (ctx.params.find(d.key) == ctx.params.end()) ctx.params.emplace(std::string(d.key), d.default_value);
    if (object) {
        // 7. parameters, in key order
        if (const json::Value* params = json::member(args, "params"); params != nullptr && params->is_object()) {
            // The values are converted first and merged together afterwards, so a value that
            // cannot be converted is reported before the merge starts.
            ParamMap edits;
            for (auto it = params->begin(); it != params->end(); ++it) {
                auto edit = param_edit(it.key(), it.value());
                if (!edit) return CommandOutcome::error(edit.error());
                edits[it.key()] = *edit;
            }
            if (auto s = merge_vintrel_params(ctx.params, edits); !s) return CommandOutcome::error(s.error());
        }
        // 8. modulation rows
        if (const json::Value* mods = json::member(args, "mods"); mods != nullptr && mods->is_array())
            for (const json::Value& route : *mods)
                if (auto s = set_vintrel_mod_row(ctx.params, route); !s) return CommandOutcome::error(s.error());
        // 9. the pattern
        if (const json::Value* pattern = json::member(args, "pattern"); pattern != nullptr && pattern->is_string()) {
            // The text is parsed completely before anything is written. Since this comes after the
            // params, the pattern's values stand where both set the same key.
            auto steps = parse_vintrel_pattern(pattern->get<std::string>());
            if (!steps) return CommandOutcome::error(steps.error());
            write_vintrel_pattern(ctx.params, *steps);
        }
        // 10. the name
        if (chosen != nullptr) {
            // Later edits in the same request do not change this: a factory preset with extra
            // params still carries the preset's name.
            name = chosen->name;
        } else if (const json::Value* init = json::member(args, "init"); init != nullptr && init->is_boolean() &&
                                                                        init->get<bool>()) {
            name.reset();
        }
    }
    // The state is rebuilt from the name alone, so anything else the old string held is dropped,
    // and without a name the state becomes absent.
    ctx.state = vintrel_asset_json(name);
    json::Value answer = describe_vintrel_patch(ctx.params, name);
    // The answer has to be built before this line, because the move empties the local context it
    // describes.
    ctx_out = std::move(ctx);
    return CommandOutcome::reply(std::move(answer));
}

// Not handled lets the dispatcher try other commands; an error would end the request.
CommandOutcome vintrel_patch_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (name != "vintrel_patch") return CommandOutcome::not_handled();
    return handle_vintrel_command(args, ctx);
}

CommandOutcome vintrel_preset_save_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (name != "vintrel_preset_save") return CommandOutcome::not_handled();
    // Built once, on the first call. The entries are views into the factory presets' own strings,
    // so that list must stay in place for as long as the process runs.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        for (const auto& p : vintrel_factory_presets()) n.push_back(p.name);
        return n;
    }();
    // Hands the shared save routine what is specific to this synth: the factory names, the known
    // parameters and the writer of the state string.
    VintrelPresetServices services{names, vintrel_known_params, vintrel_asset_json};
    return save_vintrel_preset(args, ctx, services);
}

}  // namespace quelvor
