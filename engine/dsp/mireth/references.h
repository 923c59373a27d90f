#pragma once
// Reference songs for listening: decoded, resampled to the engine rate and
// measured on "mireth-ref" threads, shared between engines through one
// process-wide cache.
//
// Threads: start_reference_analysis runs on the thread that builds the
// engine; analyse_reference_song is the body of one detached "mireth-ref"
// thread. The cache lock is held only for a lookup and a trim-and-append,
// never while decoding.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "builtin/meter_taps.h"
#include "dsp/mireth/mireth.h"

namespace quelvor::mireth {

// Listening keeps at most a song's first 15 minutes.
inline constexpr double k_listen_seconds = 15.0 * 60.0;
inline constexpr std::size_t k_cache_keep = 8;

// [worker] Finds or makes the song's audio at `rate` and stores it into shared
// slot `index`. Never throws; always lowers taps slot 16 by one when it ends.
void analyse_reference_song(const std::string& path, float rate, const std::shared_ptr<ReferenceSlots>& slots,
                            std::size_t index, const std::shared_ptr<DelayBank>& taps) noexcept;

// [main-thread] For every slot with a path whose shared audio is missing or
// made at another rate: clears the slot and, unless offline, starts a thread.
void start_reference_analysis(const std::array<std::optional<std::string>, k_ref_slots>& paths, float rate,
                              bool offline, const std::shared_ptr<ReferenceSlots>& slots,
                              const std::shared_ptr<DelayBank>& taps);

// [thread-safe] For tests: entries in the cache, threads started so far,
// and dropping every entry nobody holds.
std::size_t reference_cache_size();
std::size_t reference_threads_started();
void clear_reference_cache();

}  // namespace quelvor::mireth
