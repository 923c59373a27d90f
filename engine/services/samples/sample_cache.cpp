/*
 * Maps a path and a whole-number rate to a weak reference, with each access to the map made under
 * one mutex.
 */
#include "services/samples/sample_cache.h"

#include <cmath>
#include <limits>

namespace quelvor {

std::uint64_t sample_rate_key(double rate) {
    // Written as a negation so that NaN, which fails every comparison, gives 0 too.
    if (!(rate > 0.0)) return 0;
    const double r = std::round(rate);
    // 2^64 is the first double too large for the cast below, which would be undefined.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

SampleCache& SampleCache::instance() {
    static SampleCache* cache = new SampleCache();  // never freed: workers may run at exit
    return *cache;
}

PackedSamplesPtr SampleCache::find(const std::string& path_key, std::uint64_t rate_key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({path_key, rate_key});
    if (it == entries_.end()) return nullptr;
    // Tests and takes ownership in one step, so the store cannot die in between.
    return it->second.lock();
}

void SampleCache::insert(const std::string& path_key, std::uint64_t rate_key, const PackedSamplesPtr& store) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const auto& e) { return e.second.expired(); });
    entries_[{path_key, rate_key}] = store;
}

bool SampleCache::has_entry(const std::string& path_key, std::uint64_t rate_key) {
    std::lock_guard lock(mutex_);
    return entries_.contains({path_key, rate_key});
}

}  // namespace quelvor
