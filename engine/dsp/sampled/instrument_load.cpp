/*
 * Finds, starts and shares background instrument loads. A start hashes folder and rate into a key,
 * stores it as the player's wanted key, then looks it up under the table's mutex: a ready entry
 * fills the slot at once, a loading one gains a waiter, and a miss adds an entry and starts a
 * thread. That thread reads and builds without the lock, then takes it to replace the entry with
 * Ready or Failed and to fill the slots of waiters that still want the key. A blocking start then
 * waits on the entry and stores the ready instrument itself.
 */
#include "dsp/sampled/instrument_load.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "files/file_status.h"
#include "services/hash/siphash.h"
#include "services/paths/paths.h"
#include "services/samples/sample_cache.h"
#include "services/samples/sample_paths.h"
#include "services/threads/load_table.h"
#include "os/thread_name.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

using InstrumentLoadTable = LoadTable<SampledShared, LoadedInstrumentPtr>;
using Loading = InstrumentLoadTable::Loading;
using Ready = InstrumentLoadTable::Ready;
using Failed = InstrumentLoadTable::Failed;
using InstrumentLoadEntry = InstrumentLoadTable::Entry;

InstrumentLoadTable& table() {
    static InstrumentLoadTable* t = new InstrumentLoadTable();  // loaders may outlive main
    return *t;
}

// Everything a loader thread needs, held by value so it depends on no caller. The key is passed
// along rather than hashed again, because the manifest's time could change meanwhile and the
// result would miss its entry. The progress counter is shared with the table's Loading entry.
struct LoaderJob {
    fs::path folder;
    double sample_rate = 48000.0;
    std::uint64_t key = 0;
    LoadProgress progress;
};

void run_instrument_load(LoaderJob job) {
    (void)platform::set_current_thread_name("sampled-load");
    LoadedInstrumentPtr instrument;
    std::string message;
    if (auto doc = load_manifest(job.folder))
        instrument = std::make_shared<const LoadedInstrument>(
            build_loaded_instrument(job.folder, job.key, *doc, job.sample_rate, job.progress));
    else
        message = doc.error();
    InstrumentLoadTable& t = table();
    std::vector<LoadedInstrumentPtr> released;  // let go after the lock
    // Outlives the locked block, so the old entry and its waiter list are not destroyed under the
    // mutex.
    std::optional<InstrumentLoadEntry> removed;
    {
        std::lock_guard lock(t.mutex);
        removed = t.take(job.key);
        const std::uint64_t stamp = ++t.clock;
        // Waiters that are gone, or whose wanted key has moved on, are passed over. The
        // instruments swapped out of the slots are collected, so that freeing their samples never
        // holds up the table. A failure leaves the slots as they are.
        if (instrument) {
            if (removed)
                if (auto* loading = std::get_if<Loading>(&*removed))
                    for (const auto& w : loading->waiters)
                        if (auto s = w.lock(); s && s->wanted.load(std::memory_order_acquire) == job.key)
                            released.push_back(s->slot.exchange(instrument));
            (void)t.put(job.key, Ready{instrument, stamp});
        } else {
            (void)t.put(job.key, Failed{message});
        }
        t.done.notify_all();
    }
}



}  // namespace

std::uint64_t instrument_load_key(const fs::path& folder, double sample_rate) {
    SipHasher13 h;
    h.write_text(sample_path_key(path_text(folder)));
    h.write_u64(sample_rate_key(sample_rate));
    // The leading 1 or 0 keeps a missing manifest apart from one whose time is 0. Saving or
    // creating the manifest gives a new key, which is also how a failed load gets another try.
    if (auto st = platform::file_status(folder / "instrument.json")) {
        h.write_u64(1);
        h.write_u64(st->modified_ns);
    } else {
        h.write_u64(0);
    }
    const std::uint64_t k = h.finish();
    // 0 in wanted means that no load is wanted, so a hash of 0 becomes 1.
    return k == 0 ? 1 : k;
}

InstrumentLoadStatus instrument_load_status(std::uint64_t key) {
    auto s = table().status(key);
    InstrumentLoadStatus out;
    out.kind = static_cast<InstrumentLoadStatus::Kind>(s.kind);
    out.progress = s.progress;
    out.instrument = std::move(s.value);
    out.message = std::move(s.message);
    return out;
}

void start_instrument_load(const SampledSharedPtr& shared, const std::optional<fs::path>& folder, double sample_rate,
                           bool wait) {
    if (!folder) {
        shared->wanted.store(0, std::memory_order_release);
        shared->slot.store(nullptr);
        return;
    }
    const std::uint64_t key = instrument_load_key(*folder, sample_rate);
    // Must come before the table is searched: a loader that finds this player among the waiters
    // compares wanted with its own key, and would skip the player if the old key were still there.
    shared->wanted.store(key, std::memory_order_release);
    InstrumentLoadTable& t = table();
    {
        std::unique_lock lock(t.mutex);
        const std::uint64_t now = ++t.clock;
        if (auto it = t.entries.find(key); it != t.entries.end()) {
            if (auto* r = std::get_if<Ready>(&it->second)) {
                r->stamp = now;
                // Copied under the lock, because the entry may change once it is released. The
                // slot is stored after unlocking, since that can free the previous instrument.
                LoadedInstrumentPtr inst = r->value;
                lock.unlock();
                shared->slot.store(std::move(inst));
            } else if (auto* l = std::get_if<Loading>(&it->second)) {
                l->waiters.push_back(shared);
            } else {
                lock.unlock();
                shared->slot.store(nullptr);  // a failed load is not retried while its entry lasts
            }
        } else {
            t.evict_idle();
            LoaderJob job{*folder, sample_rate, key, std::make_shared<std::atomic<float>>(0.0f)};
            fs::path base = *folder;
            // A trailing slash leaves the filename empty: "keys/" becomes "keys" here, so the
            // loading label can name the folder.
            if (!base.has_filename()) base = base.parent_path();
            t.entries.emplace(key, Loading{{shared}, base.has_relative_path() ? path_text(base.filename()) : "", job.progress});
            t.started.fetch_add(1, std::memory_order_relaxed);
            // The catch below locks the same mutex again, so it must be free by now.
            lock.unlock();
            try {
                std::thread(run_instrument_load, std::move(job)).detach();
            } catch (const std::system_error& e) {
                std::optional<InstrumentLoadEntry> old;
                {
                    std::lock_guard relock(t.mutex);
                    // Replacing the Loading entry ends the wait of any player that joined in the
                    // meantime.
                    old = t.put(key, Failed{"could not start the instrument loader: " + e.code().message()});
                    t.done.notify_all();
                }
                shared->slot.store(nullptr);
            }
        }
    }
    if (wait) (void)wait_for_instrument(shared);
}

bool wait_for_instrument(const SampledSharedPtr& shared) {
    const std::uint64_t key = shared->wanted.load(std::memory_order_acquire);
    if (key == 0) return true;
    if (!table().wait_while_loading(key, std::chrono::seconds(60), std::chrono::steady_clock::now)) return false;
    InstrumentLoadStatus s = instrument_load_status(key);
    // The wanted key may have changed during the wait, and an instrument for an older key must not
    // be stored. True is also returned after a failed load, so callers check the slot or the
    // status.
    if (s.kind == InstrumentLoadStatus::Kind::ready && shared->wanted.load(std::memory_order_acquire) == key)
        shared->slot.store(std::move(s.instrument));
    return true;
}

std::uint64_t instrument_loads_started() { return table().started.load(std::memory_order_relaxed); }

std::vector<InstrumentInMemory> loaded_instruments() {
    InstrumentLoadTable& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<InstrumentInMemory> out;
    for (const auto& [key, entry] : t.entries) {
        // Failed entries match neither branch and are left out.
        if (const auto* l = std::get_if<Loading>(&entry)) {
            out.push_back({l->name + " (loading)", 0});
        } else if (const auto* r = std::get_if<Ready>(&entry); r != nullptr && r->value) {
            out.push_back({r->value->document.name, r->value->memory});
        }
    }
    return out;
}

}  // namespace quelvor
