/*
 * Handles a drum sampler's kit, mix, pack and sample commands by parsing the context's state text
 * into a KitState, changing that copy, and writing it back as text. The dispatcher at the bottom
 * matches the name, checks the built-in where one is needed, and calls a handler; pad and
 * microphone edits go on to handle_pad_command. Bus settings take another path: they live in the
 * context's parameters as offsets against the active mix, so the kit must be resolved before a
 * value is read or stored.
 */
#include "commands/gurnick/gurnick_commands.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "catalogue/catalogue.h"
#include "commands/command_args.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/pack_index.h"
#include "dsp/gurnick/pack_install.h"
#include "dsp/gurnick/sampler.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/paths/paths.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

using namespace std::string_view_literals;

// A name missing here is reported as not handled, even if the dispatcher has a branch for it.
// Matching is exact, so "GURNICK_MIX" is not handled.
constexpr std::array k_names = {"gurnick_kits"sv,     "gurnick_kit_load"sv, "gurnick_kit_save"sv,
                                "gurnick_mix"sv,      "gurnick_pack_install"sv, "gurnick_pad_set"sv,
                                "gurnick_mic_set"sv,  "gurnick_sample_assign"sv};

// The position of a row in this table is the index that kit_param_value and kit_param_stored_value
// take. The catalogue must hold "gurnick", as the lookup is not checked.
std::span<const ParamDescriptor> kit_rows() { return find_builtin("gurnick")->params; }

// JSON has no NaN or infinity, so those become null.
json::Value rounded2(double v) {
    if (!std::isfinite(v)) return nullptr;
    return std::round(v * 100.0) / 100.0;
}

// Only a JSON true counts: a missing key, 1 or "true" all give false.
bool arg_true(const json::Value& args, std::string_view key) {
    const json::Value* v = json::member(args, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

void store_state(CommandContext& ctx, const KitState& state) { ctx.state = write_gurnick_state(state); }

CommandOutcome kit_load(const json::Value& args, CommandContext& ctx) {
    const std::filesystem::path library = kits_dir();
    auto kit = get_str_arg(args, "kit");
    if (!kit) return CommandOutcome::error(kit.error());
    auto entry = find_library_kit(*kit);
    if (!entry) return CommandOutcome::error("no kit '" + *kit + "'");
    auto manifest = parse_kit_manifest(entry->folder);
    if (!manifest) return CommandOutcome::error(manifest.error());
    const bool keep = arg_true(args, "keep_shaping");
    const KitState old = parse_kit_state(ctx.state);
    // Starting from an empty state drops the old mix choice and user samples, whether or not
    // shaping is kept.
    KitState next;
    next.kit = path_text(entry->folder);
    next.kit_id = manifest->id;
    // A kit saved raw comes up raw: no mix gives its unprocessed bus.
    next.raw = manifest->raw;
    // Kept shaping covers pads, microphones and the old raw flag, which here overrides the new
    // kit's own.
    if (keep) {
        next.pads = old.pads;
        next.mics = old.mics;
        next.raw = old.raw;
    }
    store_state(ctx, next);
    json::Value reply = json::Value::object();
    reply["id"] = manifest->id;
    reply["kit"] = manifest->name;
    reply["track"] = "";
    return CommandOutcome::reply(std::move(reply));
}

CommandOutcome kit_save(const json::Value& args, CommandContext& ctx) {
    const std::filesystem::path library = kits_dir();
    KitState state = parse_kit_state(ctx.state);
    auto name = get_str_arg(args, "name");
    if (!name) return CommandOutcome::error(name.error());
    const auto category = get_opt_str_arg(args, "category");
    auto folder = save_user_kit(library, state, *name,
                                category ? std::optional<std::string_view>(*category) : std::nullopt);
    if (!folder) return CommandOutcome::error(folder.error());
    // The id is read back from the written kit because it can differ from the plain slug: "drums?"
    // saved beside "Drums!" becomes "drums-2".
    auto manifest = parse_kit_manifest(*folder);
    if (!manifest) return CommandOutcome::error(manifest.error());
    state.kit = path_text(*folder);
    state.kit_id = manifest->id;
    // The saved kit now contains the assigned samples, so leaving them in the state would apply
    // them a second time. Pad and microphone shaping, mix and raw stay in the state.
    state.samples.clear();
    store_state(ctx, state);
    json::Value reply = json::Value::object();
    reply["id"] = manifest->id;
    reply["pads"] = static_cast<std::uint64_t>(manifest->pads.size());
    reply["path"] = path_text(*folder);
    reply["saved"] = manifest->name;
    reply["track"] = "";
    return CommandOutcome::reply(std::move(reply));
}

std::string join_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Applies mix, then raw, then bus, and always replies with the resulting settings. With null or
// empty arguments it changes nothing and serves as a query.
CommandOutcome mix(const json::Value& args, CommandContext& ctx) {
    KitState state = parse_kit_state(ctx.state);
    const auto folder = resolve_kit_folder(state);
    if (!folder) return CommandOutcome::error("this Gurnick has no kit loaded (gurnick_kit_load)");
    auto cached = load_manifest_cached(*folder);
    if (!cached) return CommandOutcome::error(cached.error());
    const KitManifest& manifest = **cached;
    if (args.is_object()) {
        if (const json::Value* m = json::member(args, "mix"); m != nullptr && m->is_string()) {
            const std::string text = m->get<std::string>();
            const std::string_view wanted = trim_unicode(text);
            const MixDef* found = nullptr;
            // The first match wins, ignoring ASCII case and outer spaces. The error below quotes
            // the text as it was given.
            for (const MixDef& d : manifest.mixes)
                if (d.name.size() == wanted.size() && equals_ignore_ascii_case(d.name, wanted)) {
                    found = &d;
                    break;
                }
            if (found == nullptr) {
                if (manifest.mixes.empty()) return CommandOutcome::error(manifest.name + " has no mixes");
                std::vector<std::string> names;
                for (const MixDef& d : manifest.mixes) names.push_back(d.name);
                return CommandOutcome::error(manifest.name + " has no mix '" + text + "'. Mixes: " + join_names(names));
            }
            // The kit's first mix is its default and is stored as no mix at all, so " DRY " on a
            // state holding "Wet" removes the entry when Dry comes first.
            if (found->name == manifest.mixes.front().name) state.mix.reset();
            else state.mix = found->name;
            // A raw kit has no active mix, so choosing one must clear the flag.
            state.raw = false;
        }
        // Read after the mix so that an explicit value wins: {"mix": "Dry", "raw": true} ends up
        // raw.
        if (const json::Value* r = json::member(args, "raw"); r != nullptr && r->is_boolean()) state.raw = r->get<bool>();
        if (const json::Value* bus = json::member(args, "bus"); bus != nullptr && bus->is_object()) {
            // Resolved after the mix and raw edits, so bus values in the same call are measured
            // against the newly chosen mix.
            const ResolvedKitParams resolved = resolve_kit_pad_params(state, manifest);
            const auto rows = kit_rows();
            for (const auto& [key, value] : bus->items()) {
                std::size_t i = 0;
                while (i < rows.size() && rows[i].key != key) ++i;
                // Earlier keys may already have changed ctx.params when this error returns; that
                // is harmless only because the caller drops the context on an error.
                if (i == rows.size()) {
                    std::vector<std::string> keys;
                    for (const ParamDescriptor& row : rows) keys.emplace_back(row.key);
                    return CommandOutcome::error("the kit bus has no '" + key + "'. Bus: " + join_names(keys));
                }
                // Relative input works on the effective value, not the stored one. With a mix that
                // puts level_db at -1, "+2 dB" asks for 1.
                const double current = kit_param_value(resolved, ctx.params, i);
                auto wanted = parse_setting_value(value, current, key, rows[i].unit);
                if (!wanted) return CommandOutcome::error(wanted.error());
                ctx.params[key] = kit_param_stored_value(resolved, i, *wanted);
            }
        }
    }
    store_state(ctx, state);
    // Resolved again for calls without a bus, and read from the stored parameters, so the reply
    // shows what clamping left rather than what was asked for.
    const ResolvedKitParams resolved = resolve_kit_pad_params(state, manifest);
    json::Value settings = json::Value::object();
    const auto rows = kit_rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        settings[std::string(rows[i].key)] = rounded2(kit_param_value(resolved, ctx.params, i));
    json::Value mixes = json::Value::array();
    for (const MixDef& d : manifest.mixes) mixes.push_back({{"about", d.about}, {"name", d.name}});
    json::Value reply = json::Value::object();
    reply["kit_settings"] = std::move(settings);
    reply["mix"] = resolved.mix ? json::Value(*resolved.mix) : json::Value(nullptr);
    reply["mixes"] = std::move(mixes);
    reply["raw"] = resolved.raw;
    reply["track"] = "";
    return CommandOutcome::reply(std::move(reply));
}

// Only starts the install and replies at once. An id that cannot be installed still gets a reply
// here; the failure shows later in the "installing" rows of gurnick_kits.
CommandOutcome pack_install(const json::Value& args) {
    auto id = get_str_arg(args, "id");
    if (!id) return CommandOutcome::error(id.error());
    start_pack_install(kits_dir(), packs_base_url(), *id);
    json::Value reply = json::Value::object();
    reply["installing"] = *id;
    reply["track"] = "";
    return CommandOutcome::reply(std::move(reply));
}

CommandOutcome sample_assign(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (!arg_true(args, "remove")) {
        auto file = get_str_arg(args, "file");
        if (!file) return CommandOutcome::error(file.error());
        const std::string expanded = expand_home_path(*file);
        // The decoded audio is thrown away: this only proves that the file can be read before the
        // state refers to it. It runs ahead of the kit and pad checks, so a bad file is reported
        // first. Removal needs no file and skips it.
        if (auto audio = decode_audio_file(platform::path_from_utf8(expanded)); !audio)
            return CommandOutcome::error("cannot use " + expanded + ": " + audio.error());
    }
    return handle_pad_command(name, args, ctx);
}

}  // namespace

// Inverts the mix's offset, where effective = stored + bus value - row default. With a glue
// default of 0 and a mix value of 0.3, a wanted 0.5 is stored as 0.2. A raw kit, or a row the mix
// does not set, stores the wanted value itself. The index must lie within kit_rows(), as it is not
// checked.
double kit_param_stored_value(const ResolvedKitParams& resolved, std::size_t index, double wanted) {
    const ParamDescriptor& row = kit_rows()[index];
    double stored = wanted;
    if (!resolved.raw)
        if (auto bus = resolved.bus.find(row.key); bus != resolved.bus.end())
            stored = wanted - bus->second + row.default_value;
    // The limits apply to the stored value, not the effective one, so a mix shifts the range that
    // can be reached. A wanted level of 10 on a row ending at 6 is stored as 6.
    return std::clamp(stored, row.min, row.max);
}

CommandOutcome handle_gurnick_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (std::find(k_names.begin(), k_names.end(), name) == k_names.end()) return CommandOutcome::not_handled();
    // Listing and installing do not touch the context, so they come before the built-in check and
    // work on other built-ins too.
    if (name == "gurnick_kits") return list_kit_catalogue(args);
    if (name == "gurnick_pack_install") return pack_install(args);
    // The other six change a Gurnick's state text or kit parameters.
    if (ctx.builtin != "gurnick") return CommandOutcome::error(std::string(name) + " works on a Gurnick only");
    if (name == "gurnick_kit_load") return kit_load(args, ctx);
    if (name == "gurnick_kit_save") return kit_save(args, ctx);
    if (name == "gurnick_mix") return mix(args, ctx);
    if (name == "gurnick_sample_assign") return sample_assign(name, args, ctx);
    // Only gurnick_pad_set and gurnick_mic_set get this far. A name added to k_names without its
    // own branch would land here as well.
    return handle_pad_command(name, args, ctx);
}

}  // namespace quelvor
