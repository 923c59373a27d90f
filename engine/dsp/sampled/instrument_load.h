#pragma once
// Instrument loads: a player's folder and rate name a load by a 64-bit key;
// one process-wide table shares every load and its LoadedInstrument between
// all players that want it; each new load runs on its own detached thread
// "sampled-load", which hands the instrument to every waiting player's slot.
//
// Who touches what:
//  - The table (entries, clock) only under its one mutex: players starting
//    a load or waiting for it (main thread), loaders publishing, status
//    readers (any thread). Never held while a file is read or decoded.
//  - SampledShared belongs to its player and is held weakly by the table.
//    The main thread and the loader replace the slot's instrument; the audio
//    thread only loads it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/sampled/loaded_instrument.h"
#include "services/threads/guarded_ref.h"

namespace quelvor {

struct SampledShared {
    std::atomic<std::uint64_t> wanted{0};  // load key wanted now; 0 = none
    GuardedRef<LoadedInstrumentPtr> slot;  // [thread-safe] the instrument published for it
};
using SampledSharedPtr = std::shared_ptr<SampledShared>;

// [any thread] Never 0.
std::uint64_t instrument_load_key(const std::filesystem::path& folder, double sample_rate);

struct InstrumentLoadStatus {
    enum class Kind { absent, loading, ready, failed } kind = Kind::absent;
    float progress = 0.0f;
    LoadedInstrumentPtr instrument;
    std::string message;
};

// [thread-safe] Takes the table's lock.
InstrumentLoadStatus instrument_load_status(std::uint64_t key);

// [main-thread] Starts, joins or reuses the load for the folder at the rate
// and publishes what is known; without a folder the slot is emptied. With
// `wait` it then waits as wait_for_instrument does.
void start_instrument_load(const SampledSharedPtr& shared, const std::optional<std::filesystem::path>& folder,
                           double sample_rate, bool wait);

// [main-thread] Blocks while the wanted load is loading, at most 60 s; then
// publishes a ready instrument. False when the time ran out.
bool wait_for_instrument(const SampledSharedPtr& shared);

struct InstrumentInMemory {
    std::string label;        // the instrument's name, or "{folder} (loading)"
    std::uint64_t memory = 0;  // bytes; 0 while loading
};
// [thread-safe] The loading and loaded instruments in table order; holds the
// table's lock only while it copies the rows.
std::vector<InstrumentInMemory> loaded_instruments();

// [thread-safe] Loads started by the table so far (tests).
std::uint64_t instrument_loads_started();

}  // namespace quelvor
