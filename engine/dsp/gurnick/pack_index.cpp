/*
 * Reads, writes and caches the list of published kit packs. load_pack_index picks the path: a
 * refresh downloads the list, parses it and then replaces the cache file and the memory slot,
 * while any other call tries the slot first and the file second. A hit in the file fills the slot,
 * so the next call for the same base URL needs no file. Both caches are tied to the base URL they
 * were fetched from and count as empty for another one. The download and the cache file go through
 * the same list reader, so a field added to the record has to be handled in both read_pack and
 * write_pack_index_cache.
 */
#include "dsp/gurnick/pack_index.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/download/download.h"
#include "services/json/json.h"
#include "services/paths/paths.h"
#include "services/text/utf8.h"

namespace quelvor {

namespace {

// One process-wide slot for one base URL: storing the list of another base replaces the earlier
// one.
struct IndexSlot {
    std::mutex mutex;
    // Unset until the first put_slot, so an untouched slot matches no base URL at all.
    std::optional<std::string> base;
    std::vector<PackInfo> packs;
};

IndexSlot& index_slot() {
    static IndexSlot slot;
    return slot;
}

// Reads one pack object strictly where it matters: a repeated field or a missing `id` is an error,
// an unknown field is skipped so that an index may gain fields, and any other absent field keeps
// its PackInfo default.
bool read_pack(json::Reader& r, PackInfo& pack) {
    if (!r.begin_object("struct PackInfo")) return false;
    std::string key;
    bool seen[9] = {};
    // The position in this table is the case number in the switch below, so the two must be
    // reordered together.
    static constexpr std::string_view keys[9] = {"id",      "name",   "category", "tags",  "about",
                                                 "license", "credit", "bytes",    "sha256"};
    while (r.next_key(key)) {
        // A linear search: "bytes" stops at k = 7, and a key not in the table runs to k = 9.
        std::size_t k = 0;
        while (k < 9 && keys[k] != key) ++k;
        if (k == 9) {
            if (!r.skip_value()) return false;
            continue;
        }
        if (seen[k]) return r.fail("duplicate field `" + key + "`");
        seen[k] = true;
        bool ok = true;
        switch (k) {
            case 0: ok = r.read_string(pack.id); break;
            case 1: ok = r.read_string(pack.name); break;
            case 2: ok = r.read_string(pack.category); break;
            case 3:
                ok = r.begin_array();
                while (ok && r.next_element()) {
                    pack.tags.emplace_back();
                    ok = r.read_string(pack.tags.back());
                }
                // The loop also ends when the reader fails, so only ok() tells a finished array
                // from a broken one.
                ok = ok && r.ok();
                break;
            case 4: ok = r.read_string(pack.about); break;
            case 5: ok = r.read_string(pack.license); break;
            case 6: ok = r.read_string(pack.credit); break;
            case 7: ok = r.read_u64(pack.bytes); break;
            case 8: ok = r.read_string(pack.sha256); break;
        }
        if (!ok) return false;
    }
    // As with the tags, leaving the key loop may mean an error instead of the end of the object.
    if (!r.ok()) return false;
    if (!seen[0]) return r.fail("missing field `id`");
    return true;
}

// Leaves the reader just after the array, which lets it serve both a whole document and the second
// element of the cache file.
bool read_pack_list(json::Reader& r, std::vector<PackInfo>& packs) {
    if (!r.begin_array()) return false;
    while (r.next_element()) {
        PackInfo pack;
        if (!read_pack(r, pack)) return false;
        packs.push_back(std::move(pack));
    }
    return r.ok();
}

void put_slot(std::string_view base, const std::vector<PackInfo>& packs) {
    IndexSlot& slot = index_slot();
    // Base and list change under one lock, so no reader can pair one base with another's packs.
    std::lock_guard lock(slot.mutex);
    slot.base = std::string(base);
    slot.packs = packs;
}

constexpr std::string_view k_cache_temporary_prefix = ".packs-index.json.";
constexpr std::string_view k_cache_temporary_suffix = ".tmp";

// Whether `name` is one write_cache_file gives its temporary file (the
// prefix, random_id()'s six letters, the suffix).
bool is_cache_temporary(std::string_view name) {
    // The exact length, 18 + 6 + 4 = 28 bytes, is checked first, so prefix and suffix cannot
    // overlap and the six characters taken below are all there.
    if (name.size() != k_cache_temporary_prefix.size() + 6 + k_cache_temporary_suffix.size() ||
        !name.starts_with(k_cache_temporary_prefix) || !name.ends_with(k_cache_temporary_suffix))
        return false;
    return is_random_id(name.substr(k_cache_temporary_prefix.size(), 6));
}

// Written to a temporary name and renamed, so a reader never sees half a file.
void write_cache_file(const std::filesystem::path& kits, std::string_view base, const std::vector<PackInfo>& packs) {
    // Failures here are dropped on purpose of the void result: without a cache file the next
    // process finds an empty list and has to refresh.
    std::error_code ec;
    std::filesystem::create_directories(kits, ec);
    // What an earlier write, stopped before its rename, left. (One another
    // process writes now fails its rename and leaves the cache as it was;
    // on Windows, open, it stays.)
    const auto entries = platform::folder_entries(kits);
    // A folder that cannot be listed counts as empty, which skips the clearing but not the write.
    for (const std::filesystem::path& name : entries.value_or(std::vector<std::filesystem::path>{}))
        if (is_cache_temporary(platform::path_to_utf8(name))) {
            std::error_code removed;
            // symlink_status looks at the entry itself, so a link or folder that happens to bear
            // such a name is left alone.
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(kits / name, removed)))
                std::filesystem::remove(kits / name, removed);
        }
    const std::filesystem::path final_path = kits / ".packs-index.json";
    // The temporary file lies in the same folder as the final one, so the rename stays on one file
    // system; the random part keeps two writers off each other's file.
    const std::filesystem::path temp =
        kits / (std::string(k_cache_temporary_prefix) + random_id() + std::string(k_cache_temporary_suffix));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << write_pack_index_cache(base, packs);
        if (!out.good()) {
            // Closed before removal because Windows may refuse to delete an open file.
            out.close();
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    // The stream has been closed by the end of its scope; the rename then replaces an earlier
    // cache file in one step.
    std::filesystem::rename(temp, final_path, ec);
    if (ec) std::filesystem::remove(temp, ec);
}

}  // namespace

std::string packs_base_url() {
    std::string url = QUELVOR_PACKS_ENDPOINT;
    if (auto env = platform::environment_variable("QUELVOR_PACKS_URL"); env && is_valid_utf8(*env)) url = *env;
    // Callers append "index.json" or an id and ".zip" directly, so the slash must be there.
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

Result<std::vector<PackInfo>> parse_pack_index(std::string_view text) {
    json::Reader r(text);
    std::vector<PackInfo> packs;
    if (!read_pack_list(r, packs) || !r.finish()) return fail(r.error());
    return packs;
}

std::string write_pack_index_cache(std::string_view base_url, const std::vector<PackInfo>& packs) {
    json::Record list = json::Record::array();
    for (const PackInfo& p : packs) {
        json::Record o = json::Record::object();
        // These names must match the key table in read_pack: a misspelt one would be skipped as
        // unknown on reading, and its value lost.
        o["id"] = p.id;
        o["name"] = p.name;
        o["category"] = p.category;
        o["tags"] = p.tags;
        o["about"] = p.about;
        o["license"] = p.license;
        o["credit"] = p.credit;
        o["bytes"] = p.bytes;
        o["sha256"] = p.sha256;
        list.push_back(std::move(o));
    }
    json::Record doc = json::Record::array();
    // The base goes first so that load_pack_index can read it ahead of the list and compare it.
    doc.push_back(std::string(base_url));
    doc.push_back(std::move(list));
    return json::write(doc);
}

Result<std::vector<PackInfo>> load_pack_index(const std::filesystem::path& kits, std::string_view base_url,
                                              bool refresh, const PackNetOptions& net) {
    // A failed refresh returns its error without falling back on a cached list, and leaves both
    // caches as they were, since they are replaced only after the parse succeeds.
    if (refresh) {
        DownloadOptions options;
        // 67,108,864 bytes, the upper limit for the downloaded index.
        options.max_bytes = 64u * 1024u * 1024u;
        options.test_trusted_roots_pem = net.test_trusted_roots_pem;
        auto body = http_download(std::string(base_url) + "index.json", nullptr, nullptr, options);
        if (!body) return fail(body.error());
        auto packs = parse_pack_index(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
        if (!packs) return fail("the pack index is not valid: " + packs.error());
        write_cache_file(kits, base_url, *packs);
        put_slot(base_url, *packs);
        return packs;
    }
    {
        IndexSlot& slot = index_slot();
        std::lock_guard lock(slot.mutex);
        // The list is copied while the lock is still held, so a later put_slot cannot change it
        // under the caller.
        if (slot.base && *slot.base == base_url) return slot.packs;
    }
    std::ifstream in(kits / ".packs-index.json", std::ios::binary);
    // No cache file is not an error: the empty list tells the caller that a refresh is needed.
    if (!in) return std::vector<PackInfo>{};
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    json::Reader r(text);
    std::string base;
    std::vector<PackInfo> packs;
    // The order follows the file's layout, and the first step that fails stops the rest. A damaged
    // file or one for another base gives an empty list, never the packs read so far.
    if (!r.begin_array() || !r.next_element() || !r.read_string(base) || !r.next_element() ||
        !read_pack_list(r, packs) || !r.end_array_exact() || !r.finish() || base != base_url)
        return std::vector<PackInfo>{};
    put_slot(base_url, packs);
    return packs;
}

}  // namespace quelvor
