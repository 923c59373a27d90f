/*
 * One templated loop serves both kinds of load, and its compile-time flag decides whether the
 * sample cache is used and whether low rates are left alone. Workers claim indices from the shared
 * DecodeJobs and report cache hits, decoder errors and fresh stores alike through file_done, so a
 * failed file still counts towards the progress. The pool joins its threads before it returns,
 * which lets the caller read the map without the lock.
 */
#include "services/samples/decode_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/resample.h"
#include "services/samples/sample_cache.h"

namespace quelvor {

namespace {

void file_done(DecodeJobs& jobs, const std::string& key, Result<PackedSamplesPtr> result) {
    {
        std::lock_guard lock(jobs.map_mutex);
        jobs.map.insert_or_assign(key, std::move(result));
    }
    // fetch_add gives the count before this file, hence the + 1: three files step through 1/3, 2/3
    // and 1.
    const std::size_t n = jobs.finished.fetch_add(1) + 1;
    if (jobs.progress)
        jobs.progress->store(std::min(static_cast<float>(n) / static_cast<float>(jobs.total), 1.0f),
                             std::memory_order_relaxed);
}

template <bool Cached>
void worker_loop(DecodeJobs& jobs) {
    const std::uint64_t rate_key = sample_rate_key(jobs.target_rate);
    for (;;) {
        // Each index goes to one worker. The list must not change while workers run, as they hold
        // references into it.
        const std::size_t i = jobs.next.fetch_add(1);
        if (i >= jobs.jobs.size()) return;
        const std::string& key = jobs.jobs[i];
        if constexpr (Cached) {
            if (auto hit = SampleCache::instance().find(key, rate_key)) {
                file_done(jobs, key, std::move(hit));
                continue;
            }
        }
        auto decoded = decode_audio_file(platform::path_from_utf8(key));
        if (!decoded) {
            // An error goes into the map but not the cache, so a later load tries the file again.
            file_done(jobs, key, fail(std::move(decoded.error())));
            continue;
        }
        float pack_rate = static_cast<float>(jobs.target_rate);
        AudioChannels channels = std::move(decoded->channels);
        // With a target of 48000, a cached load packs a 44100 file at 44100 and brings 96000 down
        // to 48000; an uncached load resamples both.
        if (!Cached || kit_load_converts(decoded->sample_rate, jobs.target_rate))
            channels = resample_to_rate(std::move(channels), decoded->sample_rate, jobs.target_rate);
        else
            pack_rate = static_cast<float>(decoded->sample_rate);
        PackedSamples packed = pack_pcm(channels, pack_rate);
        packed.source_rate = decoded->sample_rate;
        PackedSamplesPtr store = std::make_shared<const PackedSamples>(std::move(packed));
        channels = {};
        if constexpr (Cached) SampleCache::instance().insert(key, rate_key, store);
        file_done(jobs, key, std::move(store));
    }
}

}  // namespace

// total reads the member jobs, not the moved-from parameter, so jobs must stay declared before
// total.
DecodeJobs::DecodeJobs(std::vector<std::string> job_list, double rate, LoadProgress progress_cell)
    : jobs(std::move(job_list)),
      target_rate(rate),
      progress(std::move(progress_cell)),
      total(std::max<std::size_t>(1, jobs.size())) {}

bool kit_load_converts(double file_rate, double target_rate) { return file_rate - target_rate > 0.5; }

void decode_worker_cached(DecodeJobs& jobs) { worker_loop<true>(jobs); }
void decode_worker(DecodeJobs& jobs) { worker_loop<false>(jobs); }

std::size_t decode_worker_count(unsigned reported_processors) {
    if (reported_processors == 0) return 4;
    return std::min<std::size_t>(reported_processors, 6);
}

void run_decode_pool(DecodeJobs& jobs, std::size_t workers, void (*body)(DecodeJobs&)) {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(body, std::ref(jobs));
        } catch (const std::system_error&) {
            break;
        }
    }
    // With workers at 0 the loop starts nothing, and the jobs are done here too.
    if (threads.empty()) body(jobs);
}  // the threads join here

}  // namespace quelvor
