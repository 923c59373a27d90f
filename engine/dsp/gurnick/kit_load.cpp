/*
 * Loads drum kits on detached threads and hands the decoded result to the slots that asked for it.
 * A state becomes a request, the request a fingerprint, and one process-wide table keyed by that
 * fingerprint holds the load as loading, ready or failed, so slots with equal requests share one
 * decode. A slot's requested fingerprint is its current wish: it is stored before the table is
 * consulted, and a finished loader compares it before publishing. The table's mutex guards entries
 * and clock; a separate mutex counts the running threads.
 */
#include "dsp/gurnick/kit_load.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <variant>

#include "dsp/gurnick/kit_assembly.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/pad_params.h"
#include "services/hash/siphash.h"
#include "services/paths/paths.h"
#include "services/samples/sample_paths.h"
#include "services/text/unicode_case.h"
#include "services/threads/load_table.h"
#include "os/thread_name.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

using KitLoadTable = LoadTable<KitSlot, LoadedKitPtr>;
using Loading = KitLoadTable::Loading;
using Loaded = KitLoadTable::Ready;
using Failed = KitLoadTable::Failed;

KitLoadTable& table() {
    static KitLoadTable* t = new KitLoadTable();  // lives to the end of the process; loaders may outlive main
    return *t;
}

// Null means the steady clock; set_kit_wait_clock puts another in its place.
std::atomic<KitWaitClock> g_clock{nullptr};

std::chrono::steady_clock::time_point wait_now() {
    KitWaitClock c = g_clock.load(std::memory_order_acquire);
    return c != nullptr ? c() : std::chrono::steady_clock::now();
}

// The loader threads that have not ended yet: each counts itself out as the
// last thing it does, after everything it held is let go.
struct LoaderCount {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

LoaderCount& loaders() {
    static LoaderCount* c = new LoaderCount();  // as the table: loaders may outlive main
    return *c;
}

void loader_ended() {
    LoaderCount& c = loaders();
    std::lock_guard lock(c.mutex);
    --c.running;
    c.ended.notify_all();
}

// The fingerprint is the one the table entry is filed under. It is not computed again, so the
// result lands in that entry even when kit.json changes during the load. The progress value is
// shared with the entry.
struct LoaderJob {
    KitLoadRequest request;
    std::uint64_t fingerprint = 0;
    LoadProgress progress;
};

void load_and_publish(LoaderJob job) {
    Result<LoadedKitPtr> result = fail("");
    // Parsed afresh instead of taken from the shared cache, whose manifests are const:
    // build_kit_layout needs one it can edit.
    auto manifest = parse_kit_manifest(job.request.folder);
    if (!manifest) {
        result = fail(manifest.error());
    } else {
        KitManifest layout = build_kit_layout(std::move(*manifest), job.request.samples);
        result = std::make_shared<const LoadedKit>(decode_files_parallel(
            job.fingerprint, job.request.folder, layout, job.request.muted_mics, job.request.sample_rate, job.progress));
    }
    KitLoadTable& t = table();
    // Holds the kits that the slots give up. It is declared outside the locked block, so a last
    // reference, with all its sample memory, is dropped only once the table is unlocked.
    std::vector<LoadedKitPtr> released;  // let go after the lock
    {
        std::lock_guard lock(t.mutex);
        auto removed = t.take(job.fingerprint);
        ++t.clock;
        if (result) {
            if (removed)
                if (auto* loading = std::get_if<Loading>(&*removed))
                    for (const auto& w : loading->waiters)
                        if (auto slot = w.lock(); slot && slot->requested.load(std::memory_order_acquire) == job.fingerprint)
                            released.push_back(slot->kit.exchange(*result));
            (void)t.put(job.fingerprint, Loaded{*result, t.clock});
        } else {
            (void)t.put(job.fingerprint, Failed{result.error()});
        }
        t.done.notify_all();
    }
}

void run_kit_loader(LoaderJob job) {
    (void)platform::set_current_thread_name("gurnick-kit-load");
    load_and_publish(std::move(job));  // (the job and the kits released go with it)
    loader_ended();
}

// The file name without its last extension: "kick.01.wav" gives "kick.01". A leading dot is no
// extension, so ".wav" stays whole, and an empty name becomes "Sample".
std::string stem_of(std::string_view file) {
    const fs::path name = path_from_stored_text(file).filename();
    if (name.empty()) return "Sample";
    const std::string text = path_text(name);
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return text;
    return text.substr(0, dot);
}

}  // namespace

// The sample rate is left out of the comparison; start_kit_load sets it on the request anyway.
bool same_kit_load_request(const KitLoadRequest& a, const KitLoadRequest& b) {
    return same_path_key(path_text(a.folder), path_text(b.folder)) && a.samples == b.samples &&
           a.muted_mics == b.muted_mics;
}

// Gives nothing when no folder is found or its kit file does not parse; passed to start_kit_load,
// that empties the slot.
std::optional<KitLoadRequest> build_kit_load_request(const KitState& state, double sample_rate) {
    auto folder = resolve_kit_folder(state);
    if (!folder) return std::nullopt;
    auto manifest = load_manifest_cached(*folder);
    if (!manifest) return std::nullopt;
    const KitMixParams params = resolve_kit_pad_params(state, **manifest);
    return KitLoadRequest{*folder, state.samples, muted_mics(**manifest, state, params), sample_rate};
}

std::uint64_t kit_load_fingerprint(const KitLoadRequest& r) {
    SipHasher13 h;
    h.write_text(sample_path_key(path_text(r.folder)));
    std::string samples;
    write_assignments_json(samples, r.samples);
    h.write_text(samples);
    const double rounded = std::round(r.sample_rate);
    std::uint64_t rate = 0;
    // The limit is tested first because converting a double of 2^64 or more to 64 bits is
    // undefined. NaN fails both tests and leaves 0, as do negative rates.
    if (rounded >= 18446744073709551615.0) rate = UINT64_MAX;
    else if (rounded > 0.0) rate = static_cast<std::uint64_t>(rounded);
    h.write_u64(rate);
    std::vector<std::string> muted;
    for (const auto& m : r.muted_mics) muted.push_back(unicode_lowercase(m));
    // Lower-cased and sorted, so the same mics in another order or case share one load: "Room",
    // "close" and "CLOSE", "room" hash alike.
    std::sort(muted.begin(), muted.end());
    h.write_u64(muted.size());
    for (const auto& m : muted) h.write_text(m);
    // Saving kit.json again changes the fingerprint, so the next request loads the kit anew.
    const KitFileTime time = kit_file_time(r.folder);
    h.write_u64(time.present ? 1 : 0);
    if (time.present) h.write_u64(time.modified);
    const std::uint64_t f = h.finish();
    // 0 is reserved for a slot that wants no kit.
    return f == 0 ? 1 : f;
}

// Applies the user's sample assignments in order, each one seeing the pads and layers left by
// those before it.
KitManifest build_kit_layout(KitManifest m, const std::vector<Assign>& samples) {
    for (const Assign& a : samples) {
        std::string mic = m.mics.empty() ? default_mics().front() : m.mics.front();
        // A mic the kit does not have falls back to its first mic.
        if (a.mic && std::find(m.mics.begin(), m.mics.end(), *a.mic) != m.mics.end()) mic = *a.mic;
        RrDef rr;
        rr.files[mic] = a.file;
        rr.user_file = true;
        const std::string stem = stem_of(a.file);
        auto pad = std::find_if(m.pads.begin(), m.pads.end(), [&](const PadDef& x) { return x.note == a.note; });
        if (pad == m.pads.end()) {
            PadDef p;
            p.note = a.note;
            p.name = a.name.value_or(stem);
            p.group = "perc";
            m.pads.push_back(std::move(p));
            std::stable_sort(m.pads.begin(), m.pads.end(), [](const PadDef& x, const PadDef& y) { return x.note < y.note; });
            // The push and the sort moved the pads, so the new one is looked up again.
            pad = std::find_if(m.pads.begin(), m.pads.end(), [&](const PadDef& x) { return x.note == a.note; });
        }
        if (a.name) pad->name = *a.name;
        // Without a layer number the last layer is meant: index 2 of three. A pad with no layers
        // gets index 0, which does not exist, so the modes below fall back to replace_all.
        const std::uint64_t index = a.layer ? *a.layer : (pad->layers.empty() ? 0 : pad->layers.size() - 1);
        const bool exists = index < pad->layers.size();
        auto replace_all = [&] { pad->layers = {LayerDef{{1, 127}, {rr}}}; };
        if (a.mode == "rr") {
            if (exists) pad->layers[index].rr.push_back(rr);
            else replace_all();
        } else if (a.mode == "layer") {
            // Swaps the layer's samples but keeps its velocity range.
            if (exists) pad->layers[index].rr = {rr};
            else replace_all();
        } else if (a.mode == "add_layer") {
            std::uint8_t lo = 100, hi = 127;
            if (a.vel) {
                auto fix = [](std::uint8_t v) { return v == 0 ? std::uint8_t{1} : std::min<std::uint8_t>(v, 127); };
                // Each end is brought into 1 to 127 and the two may come in either order: 120 and
                // 0 give the range 1 to 120.
                lo = std::min(fix((*a.vel)[0]), fix((*a.vel)[1]));
                hi = std::max(fix((*a.vel)[0]), fix((*a.vel)[1]));
            }
            // Cuts the new range out of the existing layers so that none overlaps it. A layer of 1
            // to 127 with 40 to 80 added leaves 1 to 39 and 81 to 127, both with the old samples;
            // a layer wholly inside the range disappears.
            std::vector<LayerDef> kept;
            for (const LayerDef& l : pad->layers) {
                if (!(l.vel[0] <= hi && l.vel[1] >= lo)) {
                    kept.push_back(l);
                    continue;
                }
                if (l.vel[0] < lo) {
                    LayerDef below = l;
                    below.vel = {l.vel[0], static_cast<std::uint8_t>(lo - 1)};
                    kept.push_back(std::move(below));
                }
                if (l.vel[1] > hi) {
                    LayerDef above = l;
                    above.vel = {static_cast<std::uint8_t>(hi + 1), l.vel[1]};
                    kept.push_back(std::move(above));
                }
            }
            kept.push_back(LayerDef{{lo, hi}, {rr}});
            std::stable_sort(kept.begin(), kept.end(), [](const LayerDef& x, const LayerDef& y) { return x.vel[0] < y.vel[0]; });
            pad->layers = std::move(kept);
        } else {
            replace_all();
            if (!a.name) pad->name = stem;
        }
    }
    normalize_kit_manifest(m);
    return m;
}

KitLoadStatus kit_load_status(std::uint64_t fingerprint) {
    auto s = table().status(fingerprint);
    KitLoadStatus out;
    // The cast goes by number, so both enums must keep the same order of values.
    out.kind = static_cast<KitLoadStatus::Kind>(s.kind);
    out.progress = s.progress;
    out.kit = std::move(s.value);
    out.message = std::move(s.message);
    return out;
}

void start_kit_load(const KitSlotPtr& slot, std::optional<KitLoadRequest>& request, double sample_rate) {
    if (!request) {
        slot->requested.store(0, std::memory_order_release);
        slot->kit.store(nullptr);
        return;
    }
    request->sample_rate = sample_rate;
    const std::uint64_t f = kit_load_fingerprint(*request);
    // Stored before the lock is taken, so that a loader finishing an older request from here on
    // finds the slot no longer waiting for it.
    slot->requested.store(f, std::memory_order_release);
    KitLoadTable& t = table();
    std::unique_lock lock(t.mutex);
    const std::uint64_t use = ++t.clock;
    if (auto it = t.entries.find(f); it != t.entries.end()) {
        if (auto* loaded = std::get_if<Loaded>(&it->second)) {
            loaded->stamp = use;
            LoadedKitPtr kit = loaded->value;
            // Unlocked first, since the store may free the slot's previous kit.
            lock.unlock();
            slot->kit.store(std::move(kit));
        } else if (auto* loading = std::get_if<Loading>(&it->second)) {
            // Joins the running load; the slot keeps its present kit until that one is published.
            loading->waiters.push_back(slot);
        } else {
            lock.unlock();
            slot->kit.store(nullptr);  // a failed load is not retried while its entry lasts
        }
        return;
    }
    t.evict_idle();
    LoaderJob job{*request, f, std::make_shared<std::atomic<float>>(0.0f)};
    std::string name = path_text(request->folder.filename());
    // A folder path with a trailing separator has an empty file name; "Kits/Rock/" is named after
    // its parent path, "Rock".
    if (name.empty()) name = path_text(request->folder.parent_path().filename());
    t.entries.emplace(f, Loading{{slot}, std::move(name), job.progress});
    t.started.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    {
        std::lock_guard count(loaders().mutex);
        // Counted before the thread exists; otherwise a quick loader could count itself out first,
        // or wait_for_kit_loaders could see zero too early.
        ++loaders().running;
    }
    try {
        std::thread(run_kit_loader, std::move(job)).detach();
    } catch (const std::system_error& e) {
        // No thread will do it, so the count is taken back here and the entry marked failed, which
        // wakes those waiting on it.
        loader_ended();
        std::lock_guard relock(t.mutex);
        (void)t.put(f, Failed{"could not start the kit loader: " + e.code().message()});
        t.done.notify_all();
        slot->kit.store(nullptr);
    }
}

// True means the load has ended, not that it succeeded; false means it was still running after 60
// seconds on the wait clock. A slot that wants no kit returns at once.
bool wait_for_kit_load(const KitSlotPtr& slot) {
    const std::uint64_t f = slot->requested.load(std::memory_order_acquire);
    if (f == 0) return true;
    if (!table().wait_while_loading(f, std::chrono::seconds(60), wait_now)) return false;
    KitLoadStatus s = kit_load_status(f);
    // The slot may have asked for another kit during the wait, so its wish is compared again.
    if (s.kind == KitLoadStatus::Kind::loaded && slot->requested.load(std::memory_order_acquire) == f)
        slot->kit.store(std::move(s.kit));
    return true;
}

bool wait_for_kit_loaders(std::chrono::milliseconds timeout) {
    LoaderCount& c = loaders();
    std::unique_lock lock(c.mutex);
    // Returns at once when no loader runs, and false when the timeout passes with some still
    // running.
    return c.ended.wait_for(lock, timeout, [&] { return c.running == 0; });
}

int kit_loaders_running() {
    LoaderCount& c = loaders();
    std::lock_guard lock(c.mutex);
    return c.running;
}

void set_kit_wait_clock(KitWaitClock clock) { g_clock.store(clock, std::memory_order_release); }

// Counts new table entries, not joined or reused loads; one whose thread could not start counts
// too.
std::uint64_t kit_loads_started() { return table().started.load(std::memory_order_relaxed); }

// Lists loading and ready entries and leaves out failed ones. The user count is the reference
// count less the table's own, so a kit held by two slots alone shows 2.
std::vector<KitInMemory> kits_in_memory() {
    KitLoadTable& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<KitInMemory> out;
    for (const auto& [f, e] : t.entries) {
        if (const auto* l = std::get_if<Loading>(&e)) out.push_back({l->name + " (loading)", 0, 0});
        else if (const auto* d = std::get_if<Loaded>(&e); d != nullptr && d->value)
            out.push_back({d->value->name, d->value->memory_bytes, static_cast<std::uint64_t>(d->value.use_count() - 1)});
    }
    return out;
}

}  // namespace quelvor
