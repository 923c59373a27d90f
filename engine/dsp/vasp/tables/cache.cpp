#include "dsp/vasp/tables/cache.h"

#include <array>
#include <atomic>
#include <mutex>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/table_info.h"

namespace quelvor {

namespace {

struct TableCache {
    std::mutex build_lock;
    std::array<std::atomic<std::weak_ptr<const Wavetable>>, builtin_table_count> slots;
};

TableCache& table_cache() {
    static TableCache cache;
    return cache;
}

}  // namespace

WavetablePtr cached_builtin_wavetable(std::size_t index) {
    const std::size_t i = std::min(index, builtin_table_count - 1);
    TableCache& cache = table_cache();
    if (WavetablePtr alive = cache.slots[i].load(std::memory_order_acquire).lock()) return alive;
    std::lock_guard<std::mutex> hold(cache.build_lock);
    if (WavetablePtr alive = cache.slots[i].load(std::memory_order_acquire).lock()) return alive;
    std::vector<FrameSpectrum> spectra = table_frame_spectra(i, builtin_table_info(i).frames);
    auto table = std::make_shared<const Wavetable>(build_wavetable(spectra));
    cache.slots[i].store(std::weak_ptr<const Wavetable>(table), std::memory_order_release);
    return table;
}

}  // namespace quelvor
