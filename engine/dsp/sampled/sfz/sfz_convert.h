#pragma once
// Converting an imported instrument's samples into its folder: every distinct
// (file, offset, end) is decoded, cut, resampled to 48 kHz and written as
// 24-bit FLAC, and the manifest's samples are pointed at the new files.
//
// [command thread] Runs at most 4 scoped workers and waits for them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/sfz/sfz_report.h"
#include "services/result.h"

namespace quelvor {

struct SampleJob {
    std::optional<std::uint64_t> offset;
    std::string source;
    std::optional<std::uint64_t> end;
    bool operator==(const SampleJob&) const = default;
};

struct SampleJobDone {
    double ratio = 1.0;            // 48000 / source rate
    std::uint64_t cut_start = 0;   // first source frame kept
};
using SampleJobResult = std::variant<std::monostate, SampleJobDone, std::string>;  // pending, done, failed

// "samples/0007-a4-soft.flac" for job 7 of ".../A4 soft.wav".
std::string converted_sample_name(std::size_t job, std::string_view source);

// One worker: takes jobs by `next` until none is left; writes each output
// under `out_folder` with the file name of `converted_sample_name`.
void convert_samples_worker(std::atomic<std::uint64_t>& next, const std::vector<SampleJob>& jobs, double target_rate,
                            const std::filesystem::path& out_folder, std::vector<SampleJobResult>& results,
                            std::mutex& results_mutex);

// The whole conversion. It writes into "<folder>/.samples-new", which the
// import swaps in for "samples" (swap_in_samples) once the new
// instrument.json is written beside it, so a failed conversion keeps an
// earlier import's samples (which it may be reading from) and leaves no
// ".samples-new".
Status convert_sfz_samples(Manifest& manifest, const std::filesystem::path& folder, SfzImportReport& report);

}  // namespace quelvor
