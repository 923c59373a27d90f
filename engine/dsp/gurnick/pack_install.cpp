/*
 * Installs published kit packs on background threads and keeps a table of their progress.
 * start_pack_install registers a row under the requested text and starts run_pack_install, which
 * calls install_pack for the work and then records the result, raises the kit generation and
 * lowers the thread count. install_pack finds the pack in the index, downloads and checks the
 * archive, unpacks it into a staging folder under the kit's lock and hands that to
 * move_kit_into_place. When the text asked for is not the pack's id, a second row under the id
 * follows the same install. The folder functions at the end swap kits by renaming, so an
 * interrupted swap leaves names that remove_leftover_kit_folders can recognise and settle.
 */
#include "dsp/gurnick/pack_install.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/kit_manifest.h"
#include "files/folder_entries.h"
#include "files/item_lock.h"
#include "files/utf8_path.h"
#include "services/download/download.h"
#include "services/paths/folder_replace.h"
#include "services/paths/paths.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"
#include "os/thread_name.h"
#include "services/zip/zip_reader.h"

namespace quelvor {

namespace {

// A pack is unpacked into this folder beside its kit's, then moved into place.
constexpr std::string_view k_installing_prefix = ".installing-";

// The status is what readers get a copy of; `running` stays private to this table.
struct InstallRow {
    PackInstallStatus status;
    bool running = false;  // a thread owns this row's install
};

struct InstallTable {
    std::mutex mutex;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, InstallRow, std::less<>> rows;
    std::deque<std::string> missing_order;  // keys whose row is marked missing, oldest first
    std::condition_variable finished;       // an install thread ended
    std::size_t running = 0;                // install threads started and not yet ended
};

InstallTable& install_table() {
    // Never destroyed: detached install threads may still use it while the
    // process's static objects are being destroyed at exit.
    static InstallTable* table = new InstallTable();
    return *table;
}

// Finds or creates a row; the caller holds the table's mutex. The reference survives later
// insertions, as map nodes do not move, but not the erasure of that row, so it must not outlive
// the lock.
InstallRow& row_of(InstallTable& t, std::string_view key) {
    auto it = t.rows.find(key);
    if (it != t.rows.end()) return it->second;
    InstallRow row;
    row.status.id = std::string(key);
    // A new row says "downloading" before any thread owns it, which is why `running` is kept apart
    // from the state.
    row.status.state = "downloading";
    row.status.name = words_from_id(key);
    return t.rows.emplace(std::string(key), std::move(row)).first->second;
}

// Marking a row does not queue it for eviction; that waits until finish_row, so a row cannot be
// dropped while its own install is still working. Clearing the mark takes the key out of the queue
// at once.
void set_missing(InstallTable& t, std::string_view key, bool missing) {
    row_of(t, key).status.missing = missing;
    if (missing) return;
    auto at = std::find(t.missing_order.begin(), t.missing_order.end(), key);
    if (at != t.missing_order.end()) t.missing_order.erase(at);
}

// A finished row of a text missing from the index joins the bounded list;
// requests for ids nobody publishes must not grow the table without bound.
void keep_missing_bounded(InstallTable& t, const std::string& key) {
    // A key may stand in the queue only once; otherwise its second entry could later erase a row
    // that has been made anew.
    if (std::find(t.missing_order.begin(), t.missing_order.end(), key) == t.missing_order.end())
        t.missing_order.push_back(key);
    // With the limit at 64, the 65th key drops the oldest key together with its row.
    while (t.missing_order.size() > k_max_missing_rows) {
        t.rows.erase(t.missing_order.front());
        t.missing_order.pop_front();
    }
}

template <class F>
void with_row(std::string_view key, F&& f) {
    // `f` runs with the mutex held, so it must be brief and must not call anything that locks the
    // table again: std::mutex is not recursive.
    InstallTable& t = install_table();
    std::lock_guard lock(t.mutex);
    f(row_of(t, key));
}

bool is_running_state(std::string_view state) {
    return state == "downloading" || state == "verifying" || state == "unpacking";
}

// The two row keys of one install, equal when the pack was asked for by its id.
struct ProgressKeys {
    std::string pack_id;
    std::string requested;
};

void report_install_progress(void* context, std::uint64_t received, std::uint64_t total) {
    // The context is the ProgressKeys on install_pack's stack, which lives until http_download
    // returns. With equal keys the same row is simply written twice.
    auto* keys = static_cast<ProgressKeys*>(context);
    InstallTable& t = install_table();
    std::lock_guard lock(t.mutex);
    for (const std::string* key : {&keys->pack_id, &keys->requested}) {
        InstallRow& row = row_of(t, *key);
        row.status.bytes = received;
        // A zero total leaves the size taken from the index in place.
        if (total > 0) row.status.total = total;
    }
}

// Ends a row: state, result and `running` change under one lock, so no reader sees "done" without
// its path. It takes the mutex itself, so the caller must not hold it.
void finish_row(std::string_view key, const Result<std::filesystem::path>& result) {
    InstallTable& t = install_table();
    std::lock_guard lock(t.mutex);
    InstallRow& row = row_of(t, key);
    row.running = false;
    if (result) {
        row.status.state = "done";
        row.status.path = *result;
        row.status.error.reset();
    } else {
        row.status.state = "failed";
        row.status.error = result.error();
    }
    // Kept last because it may erase rows from the table.
    if (row.status.missing) keep_missing_bounded(t, std::string(key));
}

void run_pack_install(std::filesystem::path kits, std::string base, std::string requested, PackNetOptions net) {
    (void)platform::set_current_thread_name("gurnick-pack-install");
    const Result<std::filesystem::path> result = install_pack(kits, base, requested, net);
    // The row is finished before the announcement, so whoever reacts to the new generation already
    // finds "done". The count falls last of all, so a waiter that sees zero also sees the finished
    // rows.
    finish_row(requested, result);
    if (result) {
        // install_pack returns the kits folder plus the pack id, so the last path part is the id
        // even when the request was a display name.
        const std::string id = path_text(result->filename());
        announce_kit_installed(id);
        if (id != requested) announce_kit_installed(requested);
    }
    InstallTable& t = install_table();
    std::lock_guard lock(t.mutex);
    --t.running;
    t.finished.notify_all();
}

// Takes an unsigned byte so that the bytes of UTF-8 letters, 0x80 and above, do not turn negative
// and pass for control characters.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

Status write_entry(const std::filesystem::path& target, const std::vector<std::uint8_t>& data) {
    std::error_code ec;
    // A new regular file: whatever stood at the path (an earlier duplicate
    // entry) is removed first, so nothing is written through a link.
    std::filesystem::remove(target, ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes what is still buffered, so the check comes afterwards: a full disk may show
    // up only here.
    out.close();
    if (!out) {
        // The stream may fail without setting errno; EIO then supplies a message.
        const std::string why = std::error_code(errno ? errno : EIO, std::generic_category()).message();
        return fail("cannot write " + path_text(target) + ": " + why);
    }
    return {};
}

}  // namespace

std::vector<PackInstallStatus> pack_install_rows() {
    InstallTable& t = install_table();
    std::lock_guard lock(t.mutex);
    std::vector<PackInstallStatus> out;
    out.reserve(t.rows.size());
    // A pack requested by its display name can appear twice, once under that text and once under
    // its id.
    for (const auto& [key, row] : t.rows) out.push_back(row.status);
    return out;
}

std::optional<PackInstallStatus> pack_install_row(std::string_view key) {
    InstallTable& t = install_table();
    std::lock_guard lock(t.mutex);
    // Unlike row_of this never creates a row, so asking about an unknown or evicted key leaves the
    // table unchanged.
    auto it = t.rows.find(key);
    if (it == t.rows.end()) return std::nullopt;
    return it->second.status;
}

void start_pack_install(const std::filesystem::path& kits, std::string_view base_url, std::string_view requested,
                        const PackNetOptions& net) {
    {
        InstallTable& t = install_table();
        // Checking and registering share one lock, so of two simultaneous requests for the same
        // text one starts the thread and the other joins it.
        std::lock_guard lock(t.mutex);
        InstallRow& row = row_of(t, requested);
        if (row.running && is_running_state(row.status.state)) return;  // joins the running install
        row.running = true;
        row.status.state = "downloading";
        row.status.error.reset();
        row.status.bytes = 0;
        set_missing(t, requested, false);
        // Counted before the thread exists; otherwise wait_for_pack_installs could see zero while
        // an install is about to start.
        ++t.running;
    }
    prepare_downloads();
    try {
        // std::thread copies its arguments, and the views are made into strings first, because the
        // detached thread outlives the caller's data.
        std::thread(run_pack_install, kits, std::string(base_url), std::string(requested), net).detach();
    } catch (const std::system_error& e) {
        // run_pack_install will not run, so its closing work is done here: the row becomes
        // "failed" and the count is taken back. finish_row comes before the lock because it locks
        // the same mutex.
        finish_row(requested, fail("could not start the pack installer: " + e.code().message()));
        InstallTable& t = install_table();
        std::lock_guard lock(t.mutex);
        --t.running;
        t.finished.notify_all();
    }
}

bool wait_for_pack_installs(std::chrono::milliseconds timeout) {
    InstallTable& t = install_table();
    std::unique_lock lock(t.mutex);
    // The predicate is tested before waiting, so with nothing running this returns true at once,
    // and a stray wake-up does not end the wait.
    return t.finished.wait_for(lock, timeout, [&] { return t.running == 0; });
}

Result<std::filesystem::path> install_pack(const std::filesystem::path& kits, std::string_view base_url,
                                           std::string_view requested, const PackNetOptions& net) {
    // The cached index is enough when it holds the exact id. Anything else, a display name
    // included, causes one refresh, so a newly published pack is found.
    auto list = load_pack_index(kits, base_url, false, net);
    const auto has_id = [&](const std::vector<PackInfo>& packs) {
        return std::any_of(packs.begin(), packs.end(), [&](const PackInfo& p) { return p.id == requested; });
    };
    if (!list || !has_id(*list)) {
        list = load_pack_index(kits, base_url, true, net);
        if (!list) return fail(list.error());
    }
    // Points into *list, which must stay unchanged until the pack is copied below. The first entry
    // in index order whose id or name matches is taken.
    const PackInfo* found = nullptr;
    for (const PackInfo& p : *list)
        if (p.id == requested || equals_ignore_ascii_case(p.name, requested)) {
            found = &p;
            break;
        }
    // Reached only with a freshly fetched index: had the cached list held the id, the search would
    // have found it. This makes the missing mark reliable.
    if (found == nullptr) {
        {
            InstallTable& t = install_table();
            std::lock_guard lock(t.mutex);
            set_missing(t, requested, true);
        }
        std::string ids;
        for (const PackInfo& p : *list) ids += (ids.empty() ? "" : ", ") + p.id;
        return fail("no pack '" + std::string(requested) + "' in the index. Packs: " + ids);
    }
    const PackInfo pack = *found;
    // The index's name replaces the one guessed from the requested text.
    with_row(requested, [&](InstallRow& row) {
        row.status.name = pack.name;
        row.status.total = pack.bytes;
        row.status.missing = false;
    });
    // Only a plain folder name may go into a URL or a path.
    if (!is_pack_folder_name(pack.id)) return fail("pack id '" + pack.id + "' is not a folder name");
    // Over the network a pack must carry a digest; a local endpoint is the user's own.
    const bool local = std::string_view(base_url).starts_with("file://");
    // A digest of blanks alone counts as none here.
    if (trim_unicode(pack.sha256).empty() && !local)
        return fail("the pack index publishes no checksum for '" + pack.id + "'");

    // Asking for "Tarn Loft" when the id is "tarn-loft" gives two rows, which both follow this
    // install.
    const bool own_row = pack.id != requested;
    if (own_row)
        with_row(pack.id, [&](InstallRow& row) {
            // The row is rebuilt to drop an earlier outcome, but `running` is carried over because
            // another thread may own this row.
            const bool running = row.running;
            row = InstallRow{};
            row.running = running;
            // Positional values: they must follow the field order of PackInstallStatus.
            row.status = {pack.id, "downloading", pack.name, std::nullopt, std::nullopt, 0, pack.bytes, false};
        });
    else
        with_row(pack.id, [&](InstallRow& row) {
            row.status.state = "downloading";
            row.status.path.reset();
            row.status.error.reset();
            row.status.bytes = 0;
        });

    // Run on the spot as a lambda, so that each early return inside still reaches the finish_row
    // for the id's row below. The requested text's row is finished by run_pack_install.
    const auto body = [&]() -> Result<std::filesystem::path> {
        const auto set_state = [&](const char* state) {
            with_row(pack.id, [&](InstallRow& row) { row.status.state = state; });
            if (own_row) with_row(requested, [&](InstallRow& row) { row.status.state = state; });
        };
        ProgressKeys keys{pack.id, std::string(requested)};
        DownloadOptions options;
        // The published size caps the download; with size 0 the option keeps its default.
        if (pack.bytes > 0) options.max_bytes = pack.bytes;
        options.test_trusted_roots_pem = net.test_trusted_roots_pem;
        auto archive = http_download(std::string(base_url) + pack.id + ".zip", report_install_progress, &keys, options);
        if (!archive) return fail(archive.error());
        set_state("verifying");
        // The cap does not catch a short file: 900 bytes received for a published 1000 fail here.
        if (pack.bytes > 0 && pack.bytes != archive->size())
            return fail("download size " + std::to_string(archive->size()) + " does not match the index (" +
                        std::to_string(pack.bytes) + ")");
        if (!pack.sha256.empty()) {
            const std::string got = sha256_hex(*archive);
            // Hex digits may be in either case and have blanks around them in the index.
            if (!equals_ignore_ascii_case(trim_unicode(pack.sha256), got))
                return fail("checksum mismatch: the download is damaged or not the published pack (got " + got + ")");
        }
        set_state("unpacking");
        auto entries = read_zip(*archive);
        // The entries hold their own bytes, so the archive's memory is given back before the files
        // are written.
        archive->clear();
        archive->shrink_to_fit();
        if (!entries) return fail(entries.error());
        // Stays empty when kit.json lies at the top of the archive; otherwise it names the single
        // folder around the kit.
        std::string prefix;
        bool root = false;
        for (const ZipEntry& e : *entries)
            if (e.name == "kit.json") root = true;
        // Only one level is searched: "tarn-loft/kit.json" has one slash, and cutting the last 8
        // of its 18 bytes leaves the prefix "tarn-loft/". A path such as "a/b/kit.json" does not
        // count.
        if (!root) {
            const ZipEntry* sub = nullptr;
            for (const ZipEntry& e : *entries)
                if (e.name.ends_with("/kit.json") && std::count(e.name.begin(), e.name.end(), '/') == 1) {
                    sub = &e;
                    break;
                }
            if (sub == nullptr) return fail("the pack has no kit.json");
            prefix = sub->name.substr(0, sub->name.size() - 8);
        }
        // Staging lies beside the final folder so that the last step can be a plain rename on the
        // same file system.
        const std::filesystem::path staging = kits / (std::string(k_installing_prefix) + pack.id);
        const std::filesystem::path final = kits / pack.id;
        std::error_code ec;
        std::filesystem::create_directories(kits, ec);
        // Another process may be installing or replacing this kit.
        const platform::ItemLock lock(item_lock_file(final));
        // The lock lasts until the lambda returns, and covers the staging folder too, whose name
        // is the same for every install of this id.
        if (lock.busy()) return fail(kit_save_busy_error(pack.name.empty() ? pack.id : pack.name));
        (void)remove_folder_tree(staging);
        // create_directories also returns false for a folder that already exists, so only false
        // together with an error is a failure.
        if (!std::filesystem::create_directories(staging, ec) && ec)
            return fail("cannot make " + path_text(staging) + ": " + ec.message());
        for (const ZipEntry& e : *entries) {
            if (!e.name.starts_with(prefix)) continue;
            const std::string_view rest = std::string_view(e.name).substr(prefix.size());
            // macOS archivers add "__MACOSX" folders and "._" files that hold metadata, not kit
            // content. The second test looks at the last path part: "samples/._kick.wav" is
            // skipped.
            if (rest.starts_with("__MACOSX")) continue;
            const std::size_t slash = rest.rfind('/');
            if (rest.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with("._")) continue;
            const auto relative = safe_relative_path(rest);
            // One bad path refuses the whole pack instead of being left out. Like other failures
            // from here on, it leaves the staging folder, which the next install of this id
            // clears.
            if (!relative) return fail("unsafe path in pack: " + e.name);
            const std::filesystem::path target = staging / *relative;
            std::filesystem::create_directories(target.parent_path(), ec);
            if (ec) return fail("cannot make " + path_text(target.parent_path()) + ": " + ec.message());
            // A folder made by an earlier entry, or a link, is never written through.
            if (std::filesystem::is_directory(std::filesystem::symlink_status(target)))
                return fail("cannot write " + path_text(target) + ": " + std::make_error_code(std::errc::is_a_directory).message());
            if (auto s = write_entry(target, e.data); !s) return fail(s.error());
        }
        // The manifest is checked in staging, so a pack that does not parse never displaces the
        // kit already installed.
        if (auto manifest = parse_kit_manifest(staging); !manifest) return fail(manifest.error());
        if (auto moved = move_kit_into_place(staging, final); !moved) return fail(moved.error());
        return final;
    }();
    if (own_row) finish_row(pack.id, body);
    return body;
}

std::string words_from_id(std::string_view id) {
    std::string out;
    std::size_t start = 0;
    // Runs one step past the end so that the last word is closed like the others. For "tarn-loft",
    // i = 4 adds "Tarn" and i = 9 adds "Loft"; in "a--b" the empty piece is skipped, giving "A B".
    for (std::size_t i = 0; i <= id.size(); ++i) {
        if (i < id.size() && id[i] != '-' && id[i] != '_') continue;
        if (i > start) {
            if (!out.empty()) out += ' ';
            out += uppercase_first(id.substr(start, i - start));
        }
        start = i + 1;
    }
    return out;
}

std::optional<std::filesystem::path> safe_relative_path(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (std::any_of(text.begin(), text.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    if (text.front() == '/' || text.front() == '\\') return std::nullopt;  // root, "\\server", "\\?\"
    // A drive ("C:", "C:\x", "C:x") is a prefix on the platform these packs may come from.
    if (text.size() >= 2 && text[1] == ':' && ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z'))
        return std::nullopt;
    // The path is rebuilt part by part, with both slashes as separators on every platform, so
    // "a\..\b" is refused everywhere and "./a//b" becomes "a/b".
    std::filesystem::path out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
        const std::string_view part = text.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        // Refused even where it would stay inside, as in "a/../b".
        if (part == "..") return std::nullopt;
        if (part.find(':') != std::string_view::npos) return std::nullopt;  // drive or stream names
        out /= platform::path_from_utf8(part);
    }
    // Text made only of dots and slashes, such as "./", leaves nothing to name a file.
    if (out.empty()) return std::nullopt;
    return out;
}

bool is_pack_folder_name(std::string_view id) {
    // Refusing a leading dot also keeps ids apart from this folder's own names, such as ".old-"
    // and ".packs-index.json".
    if (id.empty() || id.front() == '.' || is_windows_device_name(id)) return false;
    // ".installing-" + id, and ".old-" + id + "-XXXXXX" when it replaces a kit
    if (id.size() + std::max(k_installing_prefix.size(), k_kit_aside_extra_bytes) > k_max_name_bytes) return false;
    // Explicit ranges, not isalnum, so the answer does not depend on the locale.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// Only the counter matters, so the name is not used.
void announce_kit_installed(std::string_view) { kit_install_generation().fetch_add(1, std::memory_order_acq_rel); }

std::string kit_move_error(const std::error_code& ec) { return "cannot move the kit into place: " + ec.message(); }

std::string kit_save_busy_error(std::string_view name) {
    return "another save of the kit '" + std::string(trim_unicode(name)) + "' is under way";
}

namespace {

constexpr std::string_view k_aside_prefix = ".old-";
constexpr std::size_t k_aside_suffix = 7;  // "-" and random_id()'s six letters
// 5 + 7 = 12; is_pack_folder_name relies on the public constant to leave room for these names.
static_assert(k_aside_prefix.size() + k_aside_suffix == k_kit_aside_extra_bytes);

// Null means the real removal. It is atomic because install threads may read it while a test sets
// it.
std::atomic<KitFolderRemover> g_kit_folder_remover{nullptr};

bool remove_kit_folder(const std::filesystem::path& folder) {
    if (KitFolderRemover remover = g_kit_folder_remover.load(std::memory_order_acquire)) return remover(folder);
    return remove_folder_tree(folder);
}

// The kit id of a name that move_kit_into_place gave a folder set aside
// (".old-" + id + "-" + random_id()), or none.
std::optional<std::string> aside_kit_id(std::string_view name) {
    // An id may itself contain "-", so the suffix is measured from the end: ".old-tarn-loft-" and
    // six letters make 21 bytes, and 21 - 12 leaves the 9 of "tarn-loft". A name of 12 bytes or
    // fewer has no id in it.
    if (!name.starts_with(k_aside_prefix) || name.size() <= k_aside_prefix.size() + k_aside_suffix) return std::nullopt;
    const std::string_view tail = name.substr(name.size() - k_aside_suffix);
    if (tail.front() != '-' || !is_random_id(tail.substr(1))) return std::nullopt;
    return std::string(name.substr(k_aside_prefix.size(), name.size() - k_aside_prefix.size() - k_aside_suffix));
}

}  // namespace

void set_kit_folder_remover_for_testing(KitFolderRemover remover) {
    g_kit_folder_remover.store(remover, std::memory_order_release);
}

void remove_leftover_kit_folders(const std::filesystem::path& folder) {
    // Sorts names for settle_leftover_folders: a set-aside folder may hold the only complete copy
    // of a kit, whereas a filling one may be half written. A name that fits neither gives none.
    const auto leftover = [](std::string_view name) -> std::optional<LeftoverFolder> {
        if (auto id = aside_kit_id(name)) return LeftoverFolder{std::move(*id), LeftoverKind::set_aside};
        for (const std::string_view prefix : {k_saving_kit_prefix, k_installing_prefix})
            if (name.starts_with(prefix) && name.size() > prefix.size())
                return LeftoverFolder{std::string(name.substr(prefix.size())), LeftoverKind::filling};
        return std::nullopt;
    };
    settle_leftover_folders(folder, leftover, "kit.json", remove_kit_folder);
}

namespace {

std::filesystem::path aside_path(const std::filesystem::path& final) {
    // The name is built from `final`, even for a folder that had another id, so that a later
    // settling returns it to the right place. The random part lets several stand side by side.
    return final.parent_path() /
           platform::path_from_utf8(std::string(k_aside_prefix) + path_text(final.filename()) + "-" + random_id());
}

}  // namespace

Status move_kit_into_place(const std::filesystem::path& staged, const std::filesystem::path& final,
                           const std::vector<std::filesystem::path>& replaced) {
    std::error_code ec;
    std::filesystem::path aside;
    // symlink_status sees a link as well, even one whose target is gone, so the link itself is
    // renamed aside.
    if (std::filesystem::exists(std::filesystem::symlink_status(final, ec))) {
        aside = aside_path(final);
        std::filesystem::rename(final, aside, ec);
        // Nothing has moved yet, so there is nothing to put back.
        if (ec) return fail(kit_move_error(ec));
        replace_step_taken();
    }
    // The same kit's folders under other ids are set aside as `final`'s old
    // ones before the new one comes, so that no step lists the kit twice.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> retired;  // (where it was, aside)
    std::vector<std::filesystem::path> stuck;
    for (const std::filesystem::path& old : replaced) {
        std::filesystem::path old_aside = aside_path(final);
        // Kept apart from `ec`: a replaced folder that will not move does not stop the swap.
        std::error_code moved;
        std::filesystem::rename(old, old_aside, moved);
        if (moved) {
            stuck.push_back(old);  // (a folder that cannot be renamed is removed where it lies)
        } else {
            retired.emplace_back(old, std::move(old_aside));
            replace_step_taken();
        }
    }
    std::filesystem::rename(staged, final, ec);
    if (ec) {
        // Restoring has its own error code, so the caller is told why the move failed and not how
        // the restoring went. Stuck folders need nothing, as they never moved.
        std::error_code restore;
        if (!aside.empty()) std::filesystem::rename(aside, final, restore);
        for (const auto& [old, old_aside] : retired) std::filesystem::rename(old_aside, old, restore);
        return fail(kit_move_error(ec));
    }
    replace_step_taken();
    // The old folders may not go at once (on Windows a sample in one may
    // still be open); those that stay go at the library's next listing.
    if (!aside.empty()) (void)remove_kit_folder(aside);
    for (const auto& retired_folder : retired) (void)remove_kit_folder(retired_folder.second);
    // Removed only now, so that a failed move would have left these folders whole.
    for (const std::filesystem::path& old : stuck) (void)remove_kit_folder(old);
    remove_leftover_kit_folders(final.parent_path());
    return {};
}

bool is_kit_folder(const std::filesystem::path& folder) {
    // With an error code, a missing or unreadable folder gives false instead of an exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / "kit.json", ec);
}

}  // namespace quelvor
