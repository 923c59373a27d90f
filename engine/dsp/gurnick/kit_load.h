#pragma once
// Kit loads: a sampler state becomes a load request named by a fingerprint;
// one process-wide table shares every load and its decoded kit between all
// samplers that want it; each new load runs on its own detached thread
// "gurnick-kit-load", which decodes the samples and hands the kit to every
// waiting sampler's slot.
//
// Who touches what:
//  - The table (entries, use counter) is read and changed only under its one
//    mutex: by samplers starting or joining a load and waiting for it (main
//    thread), by loaders publishing, by status readers (any thread). The
//    mutex is never held while a file is read or decoded.
//  - A KitSlot is shared by its sampler and, weakly, by the table. Writers
//    (main thread, loader) replace its kit without a lock; the audio thread
//    only loads it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/gurnick/kit_state.h"
#include "dsp/gurnick/loaded_kit.h"
#include "services/threads/guarded_ref.h"

namespace quelvor {

using LoadedKitPtr = std::shared_ptr<const LoadedKit>;

struct KitSlot {
    std::atomic<std::uint64_t> requested{0};  // fingerprint wanted; 0 = none
    GuardedRef<LoadedKitPtr> kit;             // [thread-safe] the kit for it once decoded
};
using KitSlotPtr = std::shared_ptr<KitSlot>;

struct KitLoadRequest {
    std::filesystem::path folder;
    std::vector<Assign> samples;
    std::vector<std::string> muted_mics;  // kit order, as the kit spells them
    double sample_rate = 48000.0;
};

// Same folder (as a path key), assignments and muted mics; the rate is not compared.
bool same_kit_load_request(const KitLoadRequest& a, const KitLoadRequest& b);

// [any thread] None when the state's kit cannot be found or its kit.json read.
std::optional<KitLoadRequest> build_kit_load_request(const KitState& state, double sample_rate);
// [any thread] Never 0.
std::uint64_t kit_load_fingerprint(const KitLoadRequest& request);
// [any thread] The manifest with the user's assignments applied, tidied.
KitManifest build_kit_layout(KitManifest manifest, const std::vector<Assign>& samples);

struct KitLoadStatus {
    enum class Kind { none, loading, loaded, failed } kind = Kind::none;
    float progress = 0.0f;
    LoadedKitPtr kit;
    std::string message;
};

// [thread-safe] Takes the table's lock.
KitLoadStatus kit_load_status(std::uint64_t fingerprint);

// [main-thread] Starts or joins the request's load at `sample_rate` and
// points the slot at it; without a request the slot is cleared.
void start_kit_load(const KitSlotPtr& slot, std::optional<KitLoadRequest>& request, double sample_rate);

// [main-thread] Blocks until the slot's wanted load is no longer loading, at
// most 60 s by the wait clock; a finished kit goes into the slot. False when
// the time ran out.
bool wait_for_kit_load(const KitSlotPtr& slot);

// [main-thread] Blocks until no loader thread runs any more (one whose kit
// nobody wants now included), at most `timeout`; false when time ran out. For
// a host that is stopping: a process that ends while a loader still decodes
// has the system stop that thread wherever it is, and under wine that can be
// inside the memory manager's own lock, which the exiting thread then waits
// for without end.
bool wait_for_kit_loaders(std::chrono::milliseconds timeout);

// [thread-safe] How many loader threads are running now (tests).
int kit_loaders_running();

// The clock of the bounded wait; tests replace it (null restores the steady clock).
using KitWaitClock = std::chrono::steady_clock::time_point (*)();
void set_kit_wait_clock(KitWaitClock clock);

// One loading or loaded kit of the table: loading ones are named
// "FOLDER (loading)" with 0 bytes and 0 users; users are the holders other
// than the table.
struct KitInMemory {
    std::string name;
    std::uint64_t bytes = 0;
    std::uint64_t users = 0;
};
// [thread-safe] A copy taken under the table's lock, in its own order.
std::vector<KitInMemory> kits_in_memory();

// [thread-safe] The number of loads the table has started (tests, benchmarks).
std::uint64_t kit_loads_started();

}  // namespace quelvor
