/*
 * Copies the samples a manifest refers to into a staging folder as FLAC and rewrites the manifest
 * to match. Samples with the same source, offset and end share one job, and a small pool of
 * threads takes jobs from an atomic counter and stores each outcome under the job's number. After
 * the threads have joined, one pass looks for failures and a second changes the manifest, so an
 * error leaves the manifest as it was and removes the staging folder. On success the new files are
 * left in the staging folder.
 */
#include "dsp/sampled/sfz/sfz_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <thread>
#include <tuple>

#include "dsp/sampled/instrument_library.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/flac_writer.h"
#include "services/audio/resample.h"
#include "services/paths/paths.h"
#include "text/number_text.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

constexpr double target_rate = 48000.0;

// Visits samples in manifest order. The first visit fixes the job numbers, which end up in the
// file names.
template <class F>
void for_each_sample(Manifest& m, F&& f) {
    for (Articulation& a : m.articulations) {
        for (Zone& z : a.zones) {
            for (Layer& l : z.layers) {
                for (Sample& s : l.rr) f(s);
            }
        }
    }
}

// The three fields also form the lookup key, so this must be called before a sample's file, offset
// or end is rewritten. A sample without a "main" file gives an empty source.
SampleJob job_of(const Sample& s) {
    auto it = s.files.find("main");
    return {s.offset, it == s.files.end() ? std::string() : it->second, s.end};
}

using JobKey = std::tuple<std::string, std::optional<std::uint64_t>, std::optional<std::uint64_t>>;

std::uint64_t to_frame(double x) {
    // Written as a negated comparison so that NaN gives 0 as well.
    if (!(x > 0)) return 0;
    // As a double this constant rounds to 2^64, the first value that no longer fits, so the
    // comparison has to include equality.
    if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(std::round(x));
}

// The file name part of a converted sample's name.
std::string job_file_name(std::size_t job, std::string_view source) {
    std::string name = converted_sample_name(job, source);
    return name.substr(std::string_view("samples/").size());
}

}  // namespace

std::string converted_sample_name(std::size_t job, std::string_view source) {
    const fs::path p = platform::path_from_utf8(source);
    std::string stem = p.has_filename() ? path_text(p.stem()) : std::string();
    // The job number keeps names distinct when sources share a stem or are cut to the same text.
    // Job 7 gives the head "0007-".
    const std::string head = zero_padded_text(job, 4) + "-";
    std::string slug = ascii_slug(stem);
    // A long source name is cut so that the file and its writer's ".tmp" fit.
    const std::size_t room = k_max_name_bytes - head.size() - std::string_view(".flac.tmp").size();
    if (slug.size() > room) {
        slug.resize(room);
        while (!slug.empty() && slug.back() == '-') slug.pop_back();
    }
    return "samples/" + head + slug + ".flac";
}

void convert_samples_worker(std::atomic<std::uint64_t>& next, const std::vector<SampleJob>& jobs, double rate,
                            const fs::path& out_folder, std::vector<SampleJobResult>& results,
                            std::mutex& results_mutex) {
    for (;;) {
        // Each fetch hands an index to exactly one worker. The counter runs past the job count as
        // the workers finish, which is how they stop.
        const std::uint64_t n = next.fetch_add(1);
        if (n >= jobs.size()) return;
        const SampleJob& job = jobs[n];
        SampleJobResult result;
        Result<DecodedAudio> audio = decode_audio_file(platform::path_from_utf8(job.source));
        if (!audio) {
            result = audio.error();
        } else if (audio->channels.empty() || !(audio->sample_rate > 0)) {
            result = std::string("no audio in the file");
        } else {
            AudioChannels& ch = audio->channels;
            const std::uint64_t frames = ch[0].size();
            const std::uint64_t start = job.offset ? std::min(*job.offset, frames) : 0;
            // Keeps 0 <= start <= stop <= frames. With 1000 frames, offset 1200 and end 500, both
            // become 1000 and the cut is empty.
            const std::uint64_t stop = job.end ? std::max(start, std::min(*job.end, frames)) : frames;
            for (std::vector<float>& c : ch) {
                // The tail goes first because `stop` counts from the original beginning; erasing
                // the head first would shift it. The limits are applied per channel, since a
                // channel may be shorter than the first.
                c.resize(std::min<std::size_t>(c.size(), stop));
                c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(start, c.size())));
            }
            AudioChannels out = resample_to_rate(std::move(ch), audio->sample_rate, rate);
            Status written = write_flac(out_folder / job_file_name(n, job.source), out, static_cast<std::uint32_t>(rate));
            if (!written) {
                result = written.error();
            } else {
                // The ratio and the cut are kept so that loop points, given in source frames, can
                // be mapped onto the new file.
                result = SampleJobDone{rate / audio->sample_rate, start};
            }
        }
        // Held only while storing the result, so decoding and writing run in parallel.
        std::lock_guard lock(results_mutex);
        results[n] = std::move(result);
    }
}

Status convert_sfz_samples(Manifest& manifest, const fs::path& folder, SfzImportReport& report) {
    std::error_code ec;
    const fs::path staging = folder / k_new_samples_folder;
    (void)remove_folder_tree(staging);
    fs::create_directories(staging, ec);
    if (ec) return fail("cannot make " + path_text(staging) + ": " + ec.message());

    std::vector<SampleJob> jobs;
    std::map<JobKey, std::size_t> index;
    for_each_sample(manifest, [&](Sample& s) {
        SampleJob job = job_of(s);
        JobKey key{job.source, job.offset, job.end};
        // The index is the job count before the push, so it equals the new job's position. A
        // repeated key inserts nothing and reuses the earlier job.
        if (index.emplace(key, jobs.size()).second) jobs.push_back(std::move(job));
    });

    // Sized up front so that workers can store by job number without the vector growing under
    // them.
    std::vector<SampleJobResult> results(jobs.size());
    std::mutex results_mutex;
    std::atomic<std::uint64_t> next{0};
    unsigned cores = std::thread::hardware_concurrency();
    // An unknown core count gives 2 workers; otherwise there are at most 4.
    unsigned workers = cores == 0 ? 2 : std::min(cores, 4u);
    {
        // The threads join when the pool leaves this scope. That keeps the captured references
        // valid and lets the code below read the results without the lock.
        std::vector<std::jthread> pool;
        for (unsigned i = 0; i < workers; ++i) {
            try {
                pool.emplace_back([&] { convert_samples_worker(next, jobs, target_rate, staging, results, results_mutex); });
            } catch (const std::system_error&) {
                break;  // fewer workers; the loop below picks up what is left
            }
        }
        if (pool.empty()) convert_samples_worker(next, jobs, target_rate, staging, results, results_mutex);
    }

    // Check every sample before changing any, so a failure changes nothing.
    std::optional<std::string> failure;
    for_each_sample(manifest, [&](Sample& s) {
        if (failure) return;
        SampleJob job = job_of(s);
        const SampleJobResult& r = results[index.at({job.source, job.offset, job.end})];
        if (const auto* text = std::get_if<std::string>(&r)) failure = job.source + ": " + *text;
        // Catches a job that no worker stored a result for.
        if (std::holds_alternative<std::monostate>(r)) failure = job.source + ": not converted";
    });
    if (failure) {
        (void)remove_folder_tree(staging);
        return fail(*failure);
    }
    for_each_sample(manifest, [&](Sample& s) {
        SampleJob job = job_of(s);
        // Looked up with the old source, offset and end, before the lines below replace them.
        const std::size_t n = index.at({job.source, job.offset, job.end});
        const auto& done = std::get<SampleJobDone>(results[n]);
        s.files["main"] = converted_sample_name(n, job.source);
        if (s.loop_frames) {
            // Frames before the cut map to 0. With a cut at 4410 and 44100 Hz audio, frame 48510
            // is 44100 past the cut and lands on 48000.
            auto scaled = [&](std::uint64_t frame) {
                double from_cut = frame > done.cut_start ? static_cast<double>(frame - done.cut_start) : 0.0;
                return from_cut * done.ratio;
            };
            double a = scaled((*s.loop_frames)[0]);
            double b = scaled((*s.loop_frames)[1]);
            // A loop that shrinks to one frame or less, for instance because it lay before the
            // cut, is removed instead of stored.
            if (b - a > 1.0) {
                s.loop_frames = std::array{to_frame(a), to_frame(b)};
            } else {
                s.loop_frames.reset();
            }
        }
        // The cut is now part of the file itself; keeping these would apply it a second time.
        s.offset.reset();
        s.end.reset();
    });

    report.notes.push_back("copied " + std::to_string(jobs.size()) + " samples into the instrument folder as 48 kHz 24-bit FLAC");
    return {};
}

}  // namespace quelvor
