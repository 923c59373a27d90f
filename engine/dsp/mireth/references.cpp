/*
 * Fills shared listening slots with decoded songs. start_reference_analysis compares each path
 * with what its slot holds, empties a slot that no longer matches and, unless offline, starts a
 * detached thread for it. That thread runs analyse_reference_song, which looks in the process-wide
 * cache, decodes on a miss and stores the result in the slot. The threads share ownership of the
 * slots and taps, so both outlive the engine that asked. Each raise of the running count is paired
 * with one lowering.
 */
#include "dsp/mireth/references.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/resample.h"
#include "services/loudness/loudness.h"
#include "os/thread_name.h"

namespace quelvor::mireth {

namespace {

// New entries go to the back, so a search from the front meets the oldest first.
struct Cache {
    std::mutex lock;
    std::vector<ReferenceRef> entries;
};

// Never destroyed: detached analysis threads may still use it while the
// process exits.
Cache& reference_audio_cache() {
    static Cache* cache = new Cache;
    return *cache;
}

std::atomic<std::size_t> g_threads_started{0};

// Slot 16 is shared by the starter and the threads; a compare-and-swap keeps
// two threads that end together from losing one's update.
void add_running(DelayBank& taps, float delta) {
    std::atomic<float>& slot = taps.readouts[slot_analyses];
    float now = slot.load(std::memory_order_relaxed);
    // A failed exchange reloads `now`, so the sum is redone from the fresh value; the count stops
    // at zero.
    while (!slot.compare_exchange_weak(now, std::max(now + delta, 0.0f), std::memory_order_relaxed)) {
    }
}

bool same_rate(float a, float b) { return std::fabs(a - b) < 0.5f; }

// The returned copy raises the use count while the lock is held, so a trim cannot drop the entry
// under the caller.
ReferenceRef find_cached(const std::string& path, float rate) {
    Cache& cache = reference_audio_cache();
    std::lock_guard guard(cache.lock);
    for (const ReferenceRef& e : cache.entries)
        if (e->path == path && same_rate(e->sample_rate, rate)) return e;
    return nullptr;
}

void add_to_cache(const ReferenceRef& entry) {
    Cache& cache = reference_audio_cache();
    std::lock_guard guard(cache.lock);
    // Trims to seven so the append makes eight. A use count of 1 means only the cache holds the
    // song; when none is unused, the loop stops and the cache grows.
    while (cache.entries.size() > k_cache_keep - 1) {
        auto unused = std::find_if(cache.entries.begin(), cache.entries.end(),
                                   [](const ReferenceRef& e) { return e.use_count() == 1; });
        if (unused == cache.entries.end()) break;
        cache.entries.erase(unused);
    }
    cache.entries.push_back(entry);
}

ReferenceRef make_reference_audio(const std::string& path, float rate) {
    std::error_code ec;
    // Paths come from a state text: open only what names a regular file.
    const std::filesystem::path file = platform::path_from_utf8(path);
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    auto decoded = decode_audio_file(file);
    if (!decoded || decoded->channels.empty() || decoded->sample_rate <= 0.0) return nullptr;
    const auto keep = static_cast<std::size_t>(k_listen_seconds * decoded->sample_rate);
    // Cutting before the resampling bounds its work: at 44100 Hz, 39,690,000 frames stay per
    // channel.
    for (auto& ch : decoded->channels)
        if (ch.size() > keep) ch.resize(keep);
    AudioChannels channels = resample_to_rate(std::move(decoded->channels), decoded->sample_rate, rate);
    auto audio = std::make_shared<ReferenceAudio>();
    audio->path = path;
    audio->left = std::move(channels[0]);
    // Mono copies audio->left, because channels[0] has already been moved from.
    audio->right = channels.size() >= 2 ? std::move(channels[1]) : audio->left;
    audio->sample_rate = rate;
    audio->loudness = static_cast<float>(measure_loudness(audio->left, audio->right, rate).integrated_lufs);
    return audio;
}

}  // namespace

void analyse_reference_song(const std::string& path, float rate, const std::shared_ptr<ReferenceSlots>& slots,
                            std::size_t index, const std::shared_ptr<DelayBank>& taps) noexcept {
    try {
        ReferenceRef audio = find_cached(path, rate);
        if (!audio) {
            audio = make_reference_audio(path, rate);
            if (audio) add_to_cache(audio);
        }
        if (audio) slots->slots[index].store(std::move(audio));
    } catch (...) {
        // A failed analysis leaves the slot as it was.
    }
    // Outside the try, so a cache hit, a decode and a failure all reach it.
    add_running(*taps, -1.0f);
}

void start_reference_analysis(const std::array<std::optional<std::string>, k_ref_slots>& paths, float rate,
                              bool offline, const std::shared_ptr<ReferenceSlots>& slots,
                              const std::shared_ptr<DelayBank>& taps) {
    for (std::size_t i = 0; i < k_ref_slots; ++i) {
        if (!paths[i]) continue;
        ReferenceRef held = slots->slots[i].load();
        if (held && held->path == *paths[i] && same_rate(held->sample_rate, rate)) continue;
        // Cleared before the thread starts, so the old song is not offered under the new path
        // meanwhile.
        slots->slots[i].store(nullptr);
        if (offline) continue;
        // Raised before the thread exists: a quick thread would otherwise lower 0 to 0 first, and
        // the late raise would leave the count at 1.
        add_running(*taps, 1.0f);
        try {
            std::thread([path = *paths[i], rate, slots, i, taps] {
                (void)platform::set_current_thread_name("mireth-ref");
                analyse_reference_song(path, rate, slots, i, taps);
            }).detach();
            g_threads_started.fetch_add(1);
        } catch (...) {
            // The thread never ran, so its own lowering will not come.
            add_running(*taps, -1.0f);
        }
    }
}

std::size_t reference_cache_size() {
    Cache& cache = reference_audio_cache();
    std::lock_guard guard(cache.lock);
    return cache.entries.size();
}

std::size_t reference_threads_started() { return g_threads_started.load(); }

void clear_reference_cache() {
    Cache& cache = reference_audio_cache();
    std::lock_guard guard(cache.lock);
    std::erase_if(cache.entries, [](const ReferenceRef& e) { return e.use_count() == 1; });
}

}  // namespace quelvor::mireth
