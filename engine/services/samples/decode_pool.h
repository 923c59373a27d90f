#pragma once
// A pool of worker threads that lives for one load: the workers take files
// from one list by an atomic index, decode each, bring it to the target rate,
// pack it, and put the result into a map keyed by path. A shared progress
// value is raised after every file.
//
// Who touches what: the workers write `map` under `map_mutex`, the counters
// atomically and `progress` without order (a display aid; a reader may see a
// smaller value after a larger one). The loader reads `map` only after every
// worker has ended. A worker never holds the map's lock and the sample
// cache's lock at once.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/result.h"
#include "services/samples/packed_samples.h"

namespace quelvor {

// Path key (see sample_path_key) → the file's store or its decoder error.
using DecodedFileMap = std::map<std::string, Result<PackedSamplesPtr>>;

using LoadProgress = std::shared_ptr<std::atomic<float>>;

struct DecodeJobs {
    std::vector<std::string> jobs;  // unique path keys, in the order first met
    double target_rate = 48000.0;
    LoadProgress progress;  // may be null
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::size_t total = 1;  // max(1, jobs), the divisor of the progress
    std::mutex map_mutex;
    DecodedFileMap map;

    DecodeJobs(std::vector<std::string> job_list, double rate, LoadProgress progress_cell);
};

// [worker thread] Kit loads: shares stores through the sample cache and never
// raises a file's rate (a file more than 0.5 Hz above the target is brought
// down to it; any other stays at its own rate).
void decode_worker_cached(DecodeJobs& jobs);
// [worker thread] Instrument loads: no cache; always converts to the target.
void decode_worker(DecodeJobs& jobs);

// Whether a kit load converts a file: only when its rate is more than 0.5 Hz
// above the target; files at or below it keep their own rate.
bool kit_load_converts(double file_rate, double target_rate);

// The number of workers for a processor count the system reports: that many,
// at most 6, and 4 when it reports none.
std::size_t decode_worker_count(unsigned reported_processors);

// [loader thread] Runs `workers` threads of `body` over the jobs and waits for
// them all. When the system refuses a thread the ones already running share
// the work; when it refuses every one the caller's thread does it.
void run_decode_pool(DecodeJobs& jobs, std::size_t workers, void (*body)(DecodeJobs&));

}  // namespace quelvor
