#pragma once
// The process-wide cache of decoded sample stores, keyed by file path and
// target rate. It holds weak references only: a store lives as long as some
// kit holds it, and a dead entry is purged by the next insert.
//
// Written by the decode workers of kit loads; nothing on the audio thread
// touches it.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "services/samples/packed_samples.h"

namespace quelvor {

// The target rate rounded half away from zero; negative and NaN give 0,
// rates beyond the range give its maximum.
std::uint64_t sample_rate_key(double rate);

class SampleCache {
public:
    // [thread-safe] The one cache of the process, made on first use.
    static SampleCache& instance();

    // [thread-safe] The live store for the key, or null (absent or dead).
    PackedSamplesPtr find(const std::string& path_key, std::uint64_t rate_key);
    // [thread-safe] Purges every dead entry, then sets the key to the store.
    void insert(const std::string& path_key, std::uint64_t rate_key, const PackedSamplesPtr& store);
    // [thread-safe] Whether an entry exists for the key, alive or dead.
    bool has_entry(const std::string& path_key, std::uint64_t rate_key);

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::uint64_t>, std::weak_ptr<const PackedSamples>> entries_;
};

}  // namespace quelvor
