/*
 * Turns a save command's arguments and the playing sound into a named user preset, then points the
 * context at it. Both synths go the same way: the arguments are read and checked, a UserPreset is
 * filled from them and the context, the store writes it, and ctx.state changes last. A refusal or
 * a failed write therefore returns before the context is touched. The synths differ in what they
 * store: one keeps state text and the whole value map, the other a filtered map without state.
 */
#include "commands/synth_preset_save.h"

#include "commands/command_args.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/vasp_state.h"
#include "services/paths/paths.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"

namespace quelvor {

Result<PresetSaveArgs> read_preset_save_args(const json::Value& args, std::span<const std::string_view> factory_names) {
    auto given = get_str_arg(args, "name");
    if (!given) return fail(given.error());
    PresetSaveArgs out;
    // A name of blanks passes here as an empty string; save_user_preset is what refuses it.
    out.name = std::string(trim_unicode(*given));
    for (const auto& factory : factory_names)
        if (equals_ignore_ascii_case(out.name, factory))
            return fail("'" + *given + "' is a factory preset; save yours under another name");
    // A category or about that is missing or not text leaves its field empty instead of failing
    // the save.
    if (auto c = get_opt_str_arg(args, "category")) out.category = unicode_lowercase(*c);
    if (auto a = get_opt_str_arg(args, "about")) out.about = std::move(*a);
    // Tags that are not strings are dropped: ["warm", 3, "pad"] gives two tags.
    if (const json::Value* tags = json::member(args, "tags"); tags && tags->is_array())
        for (const auto& t : *tags)
            if (auto s = json::as_string(t)) out.tags.emplace_back(*s);
    return out;
}

namespace {

UserPreset preset_from(PresetSaveArgs&& read, std::string type) {
    UserPreset preset;
    preset.name = read.name;
    preset.type = std::move(type);
    preset.category = std::move(read.category);
    preset.about = std::move(read.about);
    preset.tags = std::move(read.tags);
    return preset;
}

}  // namespace

CommandOutcome save_vasp_preset(const json::Value& args, CommandContext& ctx,
                                std::span<const std::string_view> factory_names) {
    auto read = read_preset_save_args(args, factory_names);
    if (!read) return CommandOutcome::error(read.error());
    VaspState state = parse_vasp_state(ctx.state);
    std::string name = read->name;
    UserPreset preset = preset_from(std::move(*read), ctx.builtin);
    // Written before the new name goes in, so the file keeps the name the sound had until now,
    // while ctx.state below gets the new one.
    preset.state = write_vasp_state(state);
    preset.params = ctx.params;
    auto saved = save_user_preset(preset);
    if (!saved) return CommandOutcome::error(saved.error());
    state.preset = name;
    ctx.state = write_vasp_state(state);
    json::Value reply = json::Value::object();
    reply["saved"] = name;
    reply["file"] = path_text(*saved);
    return CommandOutcome::reply(std::move(reply));
}

CommandOutcome save_vintrel_preset(const json::Value& args, CommandContext& ctx, const VintrelPresetServices& services) {
    auto read = read_preset_save_args(args, services.factory_names);
    if (!read) return CommandOutcome::error(read.error());
    std::string name = read->name;
    UserPreset preset = preset_from(std::move(*read), "vintrel");
    preset.params = services.known_params(ctx.params);
    auto saved = save_user_preset(preset);
    if (!saved) return CommandOutcome::error(saved.error());
    // The old state text is replaced whole; nothing of it is carried over.
    ctx.state = services.asset_json(name);
    json::Value reply = json::Value::object();
    reply["saved"] = name;
    reply["type"] = "vintrel";
    reply["file"] = path_text(*saved);
    return CommandOutcome::reply(std::move(reply));
}

CommandOutcome synth_preset_save_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (name != "synth_preset_save") return CommandOutcome::not_handled();
    std::vector<std::string_view> names;
    for (const auto& preset : vasp_factory_presets()) names.push_back(preset.name);
    return save_vasp_preset(args, ctx, names);
}

}  // namespace quelvor
