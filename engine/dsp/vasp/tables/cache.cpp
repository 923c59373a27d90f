#include "dsp/vasp/tables/cache.h"

#include <array>
#include <atomic>
#include <mutex>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/table_info.h"

namespace quelvor {

namespace {

// A slot guards its weak reference with a flag held only for a reference
// count step, so a hit neither locks a mutex nor allocates. (The library's
// atomic weak_ptr releases its internal lock after a load without ordering
// the load's read before the next store.)
struct Slot {
    std::atomic_flag busy;
    std::weak_ptr<const Wavetable> table;

    // [thread-safe]
    WavetablePtr alive() {
        hold();
        WavetablePtr p = table.lock();
        busy.clear(std::memory_order_release);
        return p;
    }
    // [thread-safe] The old reference is let go outside the flag.
    void publish(std::weak_ptr<const Wavetable> next) {
        hold();
        table.swap(next);
        busy.clear(std::memory_order_release);
    }

private:
    void hold() {
        while (busy.test_and_set(std::memory_order_acquire))
            while (busy.test(std::memory_order_relaxed)) {
            }
    }
};

struct TableCache {
    std::mutex build_lock;
    std::array<Slot, builtin_table_count> slots;
};

TableCache& table_cache() {
    static TableCache cache;
    return cache;
}

}  // namespace

WavetablePtr cached_builtin_wavetable(std::size_t index) {
    const std::size_t i = std::min(index, builtin_table_count - 1);
    TableCache& cache = table_cache();
    if (WavetablePtr alive = cache.slots[i].alive()) return alive;
    std::lock_guard<std::mutex> hold(cache.build_lock);
    if (WavetablePtr alive = cache.slots[i].alive()) return alive;
    std::vector<FrameSpectrum> spectra = table_frame_spectra(i, builtin_table_info(i).frames);
    auto table = std::make_shared<const Wavetable>(build_wavetable(spectra));
    cache.slots[i].publish(table);
    return table;
}

}  // namespace quelvor
