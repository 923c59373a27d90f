/*
 * Shares built-in wavetables between callers through one weak slot per table. A request tries its
 * slot first, and only on a miss takes the build lock, looks again, builds and stores. The
 * caller's pointer is what keeps the table alive.
 */
#include "dsp/vasp/tables/cache.h"

#include <array>
#include <atomic>
#include <mutex>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/table_info.h"
#include "services/threads/guarded_ref.h"

namespace quelvor {

namespace {

struct TableCache {
    std::mutex build_lock;
    std::array<GuardedRef<std::weak_ptr<const Wavetable>>, builtin_table_count> slots;
};

TableCache& table_cache() {
    static TableCache cache;
    return cache;
}

}  // namespace

WavetablePtr cached_builtin_wavetable(std::size_t index) {
    const std::size_t i = std::min(index, builtin_table_count - 1);
    TableCache& cache = table_cache();
    if (WavetablePtr alive = cache.slots[i].lock()) return alive;
    std::lock_guard<std::mutex> hold(cache.build_lock);
    // Two threads can both miss above; the one that waited for the lock finds the other's table
    // here instead of building a second.
    if (WavetablePtr alive = cache.slots[i].lock()) return alive;
    std::vector<FrameSpectrum> spectra = table_frame_spectra(i, builtin_table_info(i).frames);
    auto table = std::make_shared<const Wavetable>(build_wavetable(spectra));
    cache.slots[i].store(table);
    return table;
}

}  // namespace quelvor
