// "gurnick_kits": the installed kits, the packs still to download, the
// installs under way and the kits held in memory; and the panel's view of a
// missing kit's install.
#include <cmath>

#include "commands/gurnick/gurnick_commands.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/kit_load.h"
#include "dsp/gurnick/pack_index.h"
#include "dsp/gurnick/pack_install.h"
#include "services/paths/paths.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

// Counts in units of 1,048,576 bytes and rounds to one decimal: 1,600,000 bytes is 1.526, reported
// as 1.5. Anything under about 52,000 bytes comes out as 0.
json::Value megabytes(std::uint64_t bytes) {
    const double mb = std::round(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0;
    if (!std::isfinite(mb)) return nullptr;
    return mb;
}

std::string join_spaced(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : " ") + s;
    return out;
}

// The filter shared by the installed and downloadable lists. The terms and the category are stored
// lower-cased; with no terms and no category, every entry passes.
struct CatalogueQuery {
    bool online = false;
    std::vector<std::string> terms;
    std::optional<std::string> category;
};

// Every term must occur somewhere in the search text, in any order and also inside a word, so
// "tom" finds "custom". The search text is lower-cased here but the category is compared whole and
// as given, so its case is the caller's concern.
bool entry_matches(const CatalogueQuery& q, std::string_view search, std::string_view category) {
    if (q.category && *q.category != category) return false;
    const std::string lowered = unicode_lowercase(search);
    for (const std::string& t : q.terms)
        if (lowered.find(t) == std::string::npos) return false;
    return true;
}

}  // namespace

// The query and category narrow only the installed and downloadable lists; installs under way and
// kits in memory are reported regardless. An argument of the wrong type is ignored as if it had
// not been given.
CommandOutcome list_kit_catalogue(const json::Value& args) {
    const std::filesystem::path library = kits_dir();
    const std::string base = packs_base_url();
    CatalogueQuery q;
    if (const json::Value* v = json::member(args, "online"); v != nullptr && v->is_boolean()) q.online = v->get<bool>();
    if (auto text = json::member(args, "query"); text != nullptr && text->is_string())
        for (std::string_view t : split_blanks(text->get_ref<const std::string&>())) q.terms.push_back(unicode_lowercase(t));
    if (auto c = json::member(args, "category"); c != nullptr && c->is_string())
        q.category = unicode_lowercase(c->get<std::string>());

    std::optional<std::string> note;
    std::vector<PackInfo> packs;
    if (auto got = load_pack_index(library, base, q.online)) {
        packs = std::move(*got);
    } else {
        // A failed load does not fail the command: the error goes into the note, and a second try
        // with online off may still supply packs. If that fails too, the downloadable list is
        // empty and the rest of the reply is unaffected.
        note = "could not fetch the pack list: " + got.error();
        if (auto cached = load_pack_index(library, base, false)) packs = std::move(*cached);
    }
    const std::vector<KitEntry> kits = list_library_kits();
    const std::vector<KitInMemory> memory = kits_in_memory();

    json::Value installed = json::Value::array();
    for (const KitEntry& k : kits) {
        const std::string search = k.id + " " + k.name + " " + k.category + " " + join_spaced(k.tags) + " " + k.about;
        // A user kit answers to two categories: one filed under "jazz" is found by "jazz" and also
        // by "user". The reply still shows its own category.
        const std::string category = k.user && q.category == "user" ? "user" : k.category;
        if (!entry_matches(q, search, category)) continue;
        json::Value o = {{"about", k.about},   {"category", k.category}, {"credit", k.credit},
                         {"disk_mb", megabytes(k.samples_bytes)},       {"id", k.id},
                         {"license", k.license}, {"mics", k.mics},     {"name", k.name},
                         {"pads", k.pad_count}, {"path", path_text(k.folder)}, {"source", k.source},
                         {"tags", k.tags},     {"user", k.user}};
        // Memory use is matched by kit name, and the first match counts. A kit that isn't loaded
        // has no "memory_mb" key at all, rather than a zero.
        for (const KitInMemory& m : memory)
            if (m.name == k.name) {
                o["memory_mb"] = megabytes(m.bytes);
                break;
            }
        installed.push_back(std::move(o));
    }
    json::Value downloadable = json::Value::array();
    for (const PackInfo& p : packs) {
        bool have = false;
        // A pack counts as installed if a kit has its id or sits in a folder of that name, so a
        // kit whose id differs from its folder's name still keeps the pack off the download list.
        for (const KitEntry& k : kits) have = have || k.id == p.id || path_text(k.folder.filename()) == p.id;
        if (have) continue;
        const std::string search = p.id + " " + p.name + " " + p.category + " " + join_spaced(p.tags) + " " + p.about;
        // The requested category was lower-cased above and is compared exactly, so the pack's must
        // be lower-cased too.
        if (!entry_matches(q, search, unicode_lowercase(p.category))) continue;
        downloadable.push_back({{"about", p.about},     {"category", p.category}, {"credit", p.credit},
                                {"download_mb", megabytes(p.bytes)},             {"id", p.id},
                                {"license", p.license}, {"name", p.name},         {"tags", p.tags}});
    }
    json::Value installing = json::Value::array();
    for (const PackInstallStatus& r : pack_install_rows()) {
        // Only finished installs are dropped; a row in any other state stays listed, with its
        // error if it has one.
        if (r.state == "done") continue;
        installing.push_back({{"bytes", r.bytes},
                              {"error", r.error ? json::Value(*r.error) : json::Value(nullptr)},
                              {"id", r.id},
                              {"missing", r.missing},
                              {"name", r.name},
                              {"path", r.path ? json::Value(path_text(*r.path)) : json::Value(nullptr)},
                              {"state", r.state},
                              {"total", r.total}});
    }
    json::Value in_memory = json::Value::array();
    for (const KitInMemory& m : memory) in_memory.push_back({{"kit", m.name}, {"mb", megabytes(m.bytes)}, {"users", m.users}});

    json::Value reply = json::Value::object();
    reply["downloadable"] = std::move(downloadable);
    reply["folder"] = path_text(library);
    reply["in_memory"] = std::move(in_memory);
    reply["installed"] = std::move(installed);
    reply["installing"] = std::move(installing);
    if (note) reply["note"] = *note;
    reply["track"] = "";
    return CommandOutcome::reply(std::move(reply));
}

// Returns nothing when the kit's folder is found, or when the state gives no id to look up.
std::optional<KitAvailability> kit_availability(const KitState& state) {
    if (resolve_kit_folder(state)) return std::nullopt;
    std::string id;
    // An explicit kit id wins; otherwise the last name in the kit's path serves as the id.
    if (state.kit_id) id = *state.kit_id;
    else if (state.kit) id = kit_path_last_name(*state.kit).value_or("");
    if (id.empty()) return std::nullopt;
    KitAvailability a;
    a.id = id;
    a.is_default = id == default_kit_id();  // the kit a new sampler installs first
    const auto row = pack_install_row(id);
    // No install row exists yet for this id, so the display name is made from the id itself.
    if (!row) {
        a.state = "waiting";
        a.name = words_from_id(id);
    } else if (row->missing) {
        // The missing flag overrides whatever state the row holds, and no byte counts are passed
        // on.
        a.state = "unavailable";
        a.name = row->name;
        a.error = row->error;
    } else {
        a.state = row->state;
        a.name = row->name;
        a.error = row->error;
        a.bytes = row->bytes;
        a.total = row->total;
    }
    return a;
}

}  // namespace quelvor
