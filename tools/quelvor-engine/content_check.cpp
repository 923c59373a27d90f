// The kit or instrument a render's state names and the disk does not hold,
// with every place looked in: a tool installed without the content the build
// makes says so rather than render silence.
#include <string>

#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/pack_index.h"
#include "dsp/gurnick/pack_install.h"
#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/player.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/paths/factory_content.h"
#include "tool.h"

namespace quelvor::tool {

namespace {

namespace fs = std::filesystem;

// Each place starts with its own line break, so it can be appended straight to a message ending in
// "looked in:".
void add_place(std::string& out, const fs::path& place, std::string_view what) {
    out += "\n  " + platform::path_to_utf8(place) + " (" + std::string(what) + ")";
}

// The user's library folder, then the content the build makes (`sub` of
// each place factory_content_dir tries, named for what it is).
void add_library_places(std::string& out, const fs::path& library, const char* variable, std::string_view sub) {
    // Whether the variable is set only changes the wording; the folder itself comes from the
    // caller.
    const bool named = platform::environment_path(variable).has_value();
    add_place(out, library, named ? std::string("the library, ") + variable
                                  : std::string("your library; ") + variable + " names another");
    const auto factory = platform::environment_variable("QUELVOR_FACTORY_DIR");
    // A variable that is set but empty differs from one that is not set: it gets a note of its
    // own, and no factory places are listed.
    if (factory && factory->empty()) {
        out += "\n  (no installed content: QUELVOR_FACTORY_DIR is empty)";
        return;
    }
    for (const FactoryPlace& place : factory_content_places()) add_place(out, place.folder / sub, place.what);
}

// An empty result means there is nothing to report: no kit was asked for, or its manifest loads.
// Otherwise the text is the message to show. A kit id takes precedence over a kit path as the name
// in that message.
std::optional<std::string> missing_kit(const std::optional<std::string>& state) {
    const KitState kit = parse_kit_state(state);
    std::string reference;
    if (kit.kit_id) reference = *kit.kit_id;
    else if (kit.kit && !kit.kit->empty()) reference = kit_path_last_name(*kit.kit).value_or(*kit.kit);
    else return std::nullopt;  // no kit asked for
    // A folder that is found but whose manifest fails to load gets the reason instead of the list
    // of places, since the search itself succeeded.
    if (const auto folder = resolve_kit_folder(kit)) {
        const auto manifest = load_manifest_cached(*folder);
        if (manifest) return std::nullopt;
        return "the kit in " + platform::path_to_utf8(*folder) + " cannot be read: " + manifest.error();
    }
    std::string out = "no kit '" + reference + "' for gurnick; looked in:";
    if (kit.kit && !kit.kit->empty()) add_place(out, platform::path_from_utf8(*kit.kit), "the state's \"kit\"");
    add_library_places(out, kits_dir(), "QUELVOR_KITS_DIR", "kits");
    out += "\n  " + packs_base_url() + " (kit packs; QUELVOR_PACKS_URL names another)";
    // An install error recorded for this kit is joined to the packs address, so this has to follow
    // directly after that line.
    if (const auto row = pack_install_row(reference); row && row->error) out += ": " + *row->error;
    return out;
}

// Works like the kit check, but has no pack address to list.
std::optional<std::string> missing_instrument(const std::optional<std::string>& state) {
    const SampledAsset asset = parse_sampled_asset(state);
    if (!asset.instrument && !asset.id) return std::nullopt;  // no instrument asked for
    if (const auto folder = resolve_instrument_folder(asset)) {
        const auto manifest = load_manifest(*folder);
        if (manifest) return std::nullopt;
        return "the instrument in " + platform::path_to_utf8(*folder) + " cannot be read: " + manifest.error();
    }
    // The check at the top ensures that one of the two is set, so the path can be read when there
    // is no id.
    std::string out = "no instrument '" + (asset.id ? *asset.id : *asset.instrument) + "' for sampled; looked in:";
    if (asset.instrument && !asset.instrument->empty())
        add_place(out, platform::path_from_utf8(*asset.instrument), "the state's \"instrument\"");
    add_library_places(out, instruments_dir(), "QUELVOR_INSTRUMENTS_DIR", "instruments");
    return out;
}

}  // namespace

// Only these two built-ins are checked for content; for any other id the result is empty, whatever
// its state holds.
std::optional<std::string> missing_content(std::string_view id, const std::optional<std::string>& state) {
    if (id == "gurnick") return missing_kit(state);
    if (id == "sampled") return missing_instrument(state);
    return std::nullopt;
}

}  // namespace quelvor::tool
