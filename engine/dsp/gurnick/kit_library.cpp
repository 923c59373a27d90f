#include "dsp/gurnick/kit_library.h"

#include <tuple>

#include "dsp/gurnick/pack_install.h"


#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "files/file_status.h"
#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/known_folders.h"
#include "services/paths/factory_content.h"
#include "services/paths/paths.h"
#include "services/samples/sample_paths.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"
#include "services/text/utf8.h"

#ifndef QUELVOR_DEFAULT_KIT
#define QUELVOR_DEFAULT_KIT "starter-kit"
#endif

namespace quelvor {

namespace fs = std::filesystem;

namespace {

bool is_kit_file(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "kit.json", ec);
}

std::vector<KitEntry> scan_kit_folder(const fs::path& folder, bool user) {
    std::vector<KitEntry> out;
    // (listed by the platform: std::filesystem's listing fails or lists
    // another folder past 260 characters under mingw)
    const auto entries = platform::folder_entries(folder);
    if (!entries) return out;
    for (const fs::path& name : *entries) {
        const fs::path p = folder / name;
        std::error_code e2;
        if (!fs::is_directory(p, e2) || !is_kit_file(p)) continue;
        if (path_text(p.filename()).starts_with(".")) continue;
        if (auto entry = read_kit_entry(p, user)) out.push_back(std::move(*entry));
    }
    std::stable_sort(out.begin(), out.end(), [](const KitEntry& a, const KitEntry& b) {
        return unicode_lowercase(a.name) < unicode_lowercase(b.name);
    });
    return out;
}

std::uint64_t folder_bytes(const fs::path& folder, int depth, std::set<platform::FileIdentity>& entered) {
    if (depth > 32) return 0;
    const auto st = platform::file_status(folder);
    if (!st) return 0;
    if (!entered.insert(st->identity).second) return 0;  // a link back to a folder already counted
    // (listed by the platform: a kit with a long name lies past the path
    // length that std::filesystem's listing reaches under mingw)
    const auto entries = platform::folder_entries(folder);
    if (!entries) return 0;
    std::uint64_t total = 0;
    for (const fs::path& name : *entries) {
        const fs::path entry = folder / name;
        std::error_code ec;
        if (fs::is_directory(entry, ec)) {
            total += folder_bytes(entry, depth + 1, entered);
        } else {
            const auto size = fs::file_size(entry, ec);
            if (!ec) total += size;
        }
    }
    return total;
}

struct CacheRecord {
    KitFileTime time;
    KitManifestPtr manifest;
};

struct ManifestCache {
    std::mutex mutex;
    std::map<std::string, CacheRecord> records;  // by path key
};

ManifestCache& manifest_cache() {
    static ManifestCache* cache = new ManifestCache();  // lives to the end of the process
    return *cache;
}

// The auto-install set: (kits folder, packs URL, id), each started once.
struct InstallRequests {
    std::mutex mutex;
    std::vector<std::string> ids;
    std::vector<std::tuple<fs::path, std::string, std::string>> started;
};

InstallRequests& install_requests() {
    static InstallRequests* r = new InstallRequests();
    return *r;
}

// Whether `path` begins, component by component, with `prefix`.
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    auto a = path.lexically_normal(), b = prefix.lexically_normal();
    auto i = a.begin();
    for (auto j = b.begin(); j != b.end(); ++j, ++i) {
        if (j->empty()) continue;  // a trailing separator
        if (i == a.end() || *i != *j) return false;
    }
    return true;
}

// A reference that names a kit folder itself: its entry (none when its kit
// file does not parse). Nothing when the reference is not a kit folder.
std::optional<std::optional<KitEntry>> kit_at_reference(const fs::path& library, std::string_view reference) {
    const std::string expanded = expand_home_path(reference);
    const fs::path as_path = path_from_stored_text(expanded);
    if (expanded.empty() || !is_kit_file(as_path)) return std::nullopt;
    std::error_code ec;
    const fs::path abs = fs::absolute(as_path, ec);
    const bool user = path_starts_with(ec ? as_path : abs, fs::absolute(library, ec) / "user");
    return read_kit_entry(as_path, user);
}

// The kit a typed reference names, in this order: its id, its name (both
// trimmed, any case), then its slug as an id, then a name or id that holds
// it. A name so never finds another kit whose id merely is its slug ("Ήχος 1"
// is not "Κρουστά Жук 1", whose id is "1"; "drums?" is not "Drums!"). A
// reference with no ASCII letter or digit ("Ударные") has an empty slug and
// is found by its name alone.
std::optional<KitEntry> pick_kit(const std::vector<KitEntry>& kits, std::string_view reference) {
    const std::string want = unicode_lowercase(trim_unicode(reference));
    if (want.empty()) return std::nullopt;
    const std::string slug = ascii_slug(want);
    for (const KitEntry& k : kits)
        if (unicode_lowercase(k.id) == want) return k;
    for (const KitEntry& k : kits)
        if (unicode_lowercase(k.name) == want) return k;
    if (!slug.empty())
        for (const KitEntry& k : kits)
            if (k.id == slug) return k;
    for (const KitEntry& k : kits)
        if (unicode_lowercase(k.name).find(want) != std::string::npos ||
            (!slug.empty() && k.id.find(slug) != std::string::npos))
            return k;
    return std::nullopt;
}

}  // namespace

fs::path kits_dir() {
    if (auto env = platform::environment_path("QUELVOR_KITS_DIR")) return *env;
    if (auto music = platform::music_dir()) return *music / "Quelvor" / "Kits";
    std::error_code ec;
    return fs::temp_directory_path(ec) / "Quelvor" / "Kits";
}

std::optional<fs::path> factory_kits_dir() { return factory_folder("kits"); }

std::vector<KitEntry> list_library_kits() {
    const fs::path library = kits_dir();
    std::vector<KitEntry> out = list_kits(library);
    const auto factory = factory_kits_dir();
    if (!factory || factory->lexically_normal() == library.lexically_normal()) return out;
    for (KitEntry& k : scan_kit_folder(*factory, false))
        if (std::none_of(out.begin(), out.end(), [&](const KitEntry& e) { return e.id == k.id; }))
            out.push_back(std::move(k));
    return out;
}

std::optional<KitEntry> find_library_kit(std::string_view reference) {
    const fs::path library = kits_dir();
    if (auto folder = kit_at_reference(library, reference)) return *folder;
    std::vector<KitEntry> kits = list_kits(library);
    // Each pass walks the user's library and then the factory kits, so that a
    // factory kit of this very name wins over a user kit that only shares its slug.
    if (const auto factory = factory_kits_dir()) {
        std::vector<KitEntry> more = list_kits(*factory);
        kits.insert(kits.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return pick_kit(kits, reference);
}

std::vector<KitEntry> list_kits(const fs::path& library) {
    // Old kit folders that a replace could not remove at the time go now.
    remove_leftover_kit_folders(library);
    remove_leftover_kit_folders(library / "user");
    std::vector<KitEntry> out = scan_kit_folder(library, false);
    std::vector<KitEntry> user = scan_kit_folder(library / "user", true);
    out.insert(out.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
    return out;
}

std::uint64_t kit_samples_bytes(const fs::path& folder) {
    std::set<platform::FileIdentity> entered;
    return folder_bytes(folder / "samples", 0, entered);
}

std::optional<KitEntry> read_kit_entry(const fs::path& folder, bool user) {
    auto m = parse_kit_manifest(folder);
    if (!m) return std::nullopt;
    KitEntry e;
    e.id = m->id;
    e.name = m->name;
    e.category = m->category.empty() ? (user ? "user" : "electronic") : unicode_lowercase(m->category);
    e.tags = m->tags;
    e.about = m->about;
    e.license = m->license;
    e.credit = m->credit;
    e.source = m->source;
    e.mics = m->mics;
    e.folder = folder;
    e.pad_count = m->pads.size();
    e.samples_bytes = kit_samples_bytes(folder);
    e.user = user;
    return e;
}

std::optional<KitEntry> find_kit(const fs::path& library, std::string_view reference) {
    if (auto folder = kit_at_reference(library, reference)) return *folder;
    return pick_kit(list_kits(library), reference);
}

std::optional<std::string> kit_path_last_name(std::string_view stored) {
    const fs::path folder = path_from_stored_text(stored);
    fs::path last = folder.filename();
    if (last.empty()) last = folder.parent_path().filename();
    std::string name = platform::path_to_utf8(last);
    if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
    return name;
}

std::optional<fs::path> resolve_kit_folder(const KitState& state) {
    if (state.kit && !state.kit->empty()) {
        const fs::path folder = path_from_stored_text(*state.kit);
        if (is_kit_file(folder)) return platform::path_from_utf8(*state.kit);
    }
    std::string reference;
    if (state.kit_id) {
        reference = *state.kit_id;
    } else if (state.kit) {
        auto last = kit_path_last_name(*state.kit);
        if (!last) return std::nullopt;
        reference = std::move(*last);
    } else {
        return std::nullopt;
    }
    auto found = find_library_kit(reference);
    if (!found) return std::nullopt;
    return found->folder;
}

KitFileTime kit_file_time(const fs::path& folder) {
    const auto st = platform::file_status(folder / "kit.json");
    if (!st) return {};
    return {true, st->modified_ns};
}

Result<KitManifestPtr> load_manifest_cached(const fs::path& folder) {
    const KitFileTime time = kit_file_time(folder);
    const std::string key = sample_path_key(path_text(folder));
    ManifestCache& cache = manifest_cache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.records.find(key);
        if (it != cache.records.end() && it->second.time.present && time.present && it->second.time == time)
            return it->second.manifest;
    }
    auto parsed = parse_kit_manifest(folder);
    if (!parsed) return fail(parsed.error());
    auto shared = std::make_shared<const KitManifest>(std::move(*parsed));
    std::lock_guard lock(cache.mutex);
    if (cache.records.size() > 64) cache.records.clear();
    cache.records[key] = CacheRecord{time, shared};
    return KitManifestPtr(shared);
}

std::atomic<std::uint64_t>& kit_install_generation() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

void auto_install_missing_kit(std::string_view kit_id) {
    if (kit_id.empty()) return;
    const fs::path kits = kits_dir();
    const std::string base = packs_base_url();
    if (find_library_kit(kit_id)) return;
    InstallRequests& r = install_requests();
    {
        std::lock_guard lock(r.mutex);
        for (const auto& [folder, url, id] : r.started)
            if (id == kit_id && url == base && folder.lexically_normal() == kits.lexically_normal()) return;
        r.started.emplace_back(kits, base, std::string(kit_id));
        if (std::find(r.ids.begin(), r.ids.end(), kit_id) == r.ids.end()) r.ids.emplace_back(kit_id);
    }
    start_pack_install(kits, base, kit_id);
}

std::vector<std::string> kit_install_requests() {
    InstallRequests& r = install_requests();
    std::lock_guard lock(r.mutex);
    return r.ids;
}

std::string_view default_kit_id() { return QUELVOR_DEFAULT_KIT; }

std::optional<std::string> initial_kit_state_text() {
    const std::vector<KitEntry> kits = list_library_kits();
    KitState state;
    const KitEntry* pick = nullptr;
    for (const KitEntry& k : kits)
        if (!k.user && k.id == default_kit_id()) {
            pick = &k;
            break;
        }
    for (const KitEntry& k : kits)
        if (pick == nullptr && !k.user && k.category == "acoustic") pick = &k;
    for (const KitEntry& k : kits)
        if (pick == nullptr && !k.user) pick = &k;
    if (pick == nullptr && !kits.empty()) pick = &kits.front();
    if (pick != nullptr) {
        state.kit = path_text(pick->folder);
        state.kit_id = pick->id;
    } else {
        state.kit_id = std::string(default_kit_id());
        auto_install_missing_kit(default_kit_id());
    }
    return write_gurnick_state(state);
}

}  // namespace quelvor
