/*
 * Splits a song into stems on a background thread and leaves the outcome in the live session.
 * start_split_job claims the session under job_lock and starts a detached thread, which reads a
 * file or the recorded take, resamples it to the splitter's rate, splits it and brings the stems
 * back to the engine rate. The stems are written as WAV files before the set is published for
 * playing. The finished record or the error is then filed under job_lock, while a cancel request
 * arrives through an atomic that the job checks between steps.
 */
#include "dsp/fenlowe/job.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "dsp/fenlowe/net.h"
#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/output_file.h"
#include "services/audio/resample.h"
#include "services/audio/wav_writer.h"
#include "services/download/download.h"
#include "os/known_folders.h"
#include "services/paths/paths.h"
#include "services/text/unicode_text.h"
#include "os/thread_name.h"

namespace quelvor::fenlowe {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The song name of a file: its name without the last extension, a leading dot
// not counting as one.
std::string file_song_name(const fs::path& file) {
    // "a.b.wav" gives "a.b", while ".hidden" stays whole because its dot is the first character.
    std::string n = platform::path_to_utf8(file.filename());
    if (n == "..") return n;
    const auto dot = n.rfind('.');
    if (dot != std::string::npos && dot > 0) n.resize(dot);
    return n;
}

constexpr std::string_view k_part_suffix = ".part";

// The song's part of the stems' file names: safe_song_name, cut at a
// character boundary so that every stem's file, the temporary name the job
// writes it under (".xxxxxx.part" and the writer's ".tmp") and the one a save
// copies it under fit the systems' 255 bytes. The song keeps its whole name.
std::string stem_file_song_part(std::string_view song) {
    std::size_t longest_stem = 0;
    for (const char* stem : k_stem_names) longest_stem = std::max(longest_stem, std::string_view(stem).size());
    const std::size_t file_tail = std::string_view(" - .wav").size() + longest_stem;
    // The random id is made only for its length here; the job draws a new one for each file it
    // writes.
    const std::size_t job_temporary = 1 + random_id().size() + k_part_suffix.size() + k_output_temporary_suffix.size();
    // A file carries one temporary suffix at a time, so the longer of the two is reserved, not
    // their sum.
    const std::size_t room = k_max_name_bytes - file_tail - std::max(job_temporary, platform::k_temporary_suffix_bytes);
    const std::string safe = safe_song_name(song);
    // The cut can leave a space at the end, which would double up with the " - " that follows, so
    // the result is trimmed again.
    return std::string(trim_unicode(cut_at_char_boundary(safe, room)));
}

struct Input {
    AudioChannels audio;
    std::string name;
    std::string source;
    std::uint64_t start = 0;
};

// Returns audio at the engine rate from either source. A file starts at song frame 0; a take keeps
// the position it was recorded at, so its stems line up with the track.
Result<Input> read_input(LiveStemSession& s, const std::optional<fs::path>& file,
                         const std::optional<std::string>& name, double rate) {
    Input in;
    if (file) {
        set_split_stage(s, "reading the file", 0.0);
        auto decoded = decode_audio_file(*file);
        if (!decoded) return fail(decoded.error());
        in.audio = resample_to_rate(std::move(decoded->channels), decoded->sample_rate, rate);
        in.name = name ? *name : file_song_name(*file);
        if (in.name.empty()) in.name = "Song";
        in.source = "file";
        return in;
    }
    const std::uint64_t start = s.recorded_start.load(), end = s.recorded_end.load();
    // This check comes before recording is switched off, so a split asked for too early leaves the
    // recording running.
    if (!(start < end)) return fail("nothing recorded yet: press Record and play the song");
    s.recording.store(0);
    // The recorded end is limited to the buffer's length so that the copy cannot read past it.
    const std::uint64_t stop = std::min<std::uint64_t>(end, LiveStemSession::k_record_frames);
    const float* l = s.record_left.load(std::memory_order_acquire);
    const float* r = s.record_right.load(std::memory_order_acquire);
    if (l != nullptr && r != nullptr && start < stop) {
        in.audio.emplace_back(l + start, l + stop);
        in.audio.emplace_back(r + start, r + stop);
    } else {
        // Two empty channels give a length of 0, which the caller reports as too short.
        in.audio.assign(2, {});
    }
    in.name = name ? *name : "Captured";
    in.source = "capture";
    in.start = start;
    return in;
}

// Everything after the input; the caller files the result.
Result<StemSession> split_job_body(const LiveRef& s, const std::optional<fs::path>& file,
                                   const std::optional<std::string>& name, SplitMethod method,
                                   const ModelSourceOptions& model_options) {
    // Read once, so the length checks, the files and the published set all use one rate even if
    // the engine's changes during the job.
    const double rate = s->engine_rate.load();
    auto input = read_input(*s, file, name, rate);
    if (!input) return fail(input.error());
    const std::size_t n = input->audio.empty() ? 0 : input->audio[0].size();
    // At 48 kHz the least is 24000 frames. The floor lets through a half second that is not a
    // whole number, such as 5512 frames at 11025 Hz.
    if (static_cast<double>(n) < std::floor(0.5 * rate)) return fail("that is too short to split (under half a second)");
    if (static_cast<double>(n) / rate > k_longest_seconds) return fail("that is longer than 15 minutes");

    set_split_stage(*s, "getting the stem splitter", 0.0);
    ChunkMaskFn masks = classic_chunk_masks;
    if (method == SplitMethod::model) {
        auto model = get_split_model([&](std::string_view stage, double fraction) { set_split_stage(*s, stage, fraction); },
                                     model_options);
        if (!model) return fail(model.error());
        masks = network_masks(*model);
    }
    // Getting the model can take long, so a cancel made meanwhile is honoured before the split
    // begins.
    if (s->cancel.load()) return fail("cancelled");

    set_split_stage(*s, "splitting", 0.0);
    // Channels past the second are dropped; a mono song stays at one channel.
    input->audio.resize(std::min<std::size_t>(input->audio.size(), 2));
    AudioChannels at_model = resample_to_rate(input->audio, rate, k_split_rate);
    // The channels are brought to the length of the first one, so the splitter gets equal lengths.
    for (auto& ch : at_model) ch.resize(at_model[0].size(), 0.0f);
    // The worker refers to these locals, so the function must not return before the join below.
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::optional<Result<std::vector<AudioChannels>>> result;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                result = split_stems(masks, at_model, progress, cancel);
            } catch (...) {
                // An exception leaving the thread function would end the process. An empty result
                // carries the failure to the waiting thread instead.
                result.reset();
            }
            // Set last, after the result is in place, because the waiting thread takes it as the
            // sign that result can be read.
            done.store(true);
        });
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The splitter watches a flag of its own, so the session's cancel is passed on here, up to
        // about 50 ms late. Progress comes back in thousandths: 500 shows as 0.5.
        if (s->cancel.load()) cancel.store(true);
        set_split_stage(*s, "splitting", progress.load(std::memory_order_relaxed) / 1000.0);
    }
    worker.join();
    if (!result) return fail("the splitter stopped unexpectedly");
    if (!*result) return fail(result->error());
    // The last look at cancel; from here on the job runs through to saving and publishing.
    if (s->cancel.load()) return fail("cancelled");

    set_split_stage(*s, "finishing", 0.98);
    // n is the input's length before resampling, passed so that the stems can match it again.
    std::vector<AudioChannels> stems = stems_back_to_rate(std::move(**result), rate, n);

    set_split_stage(*s, "saving the stems", 0.99);
    const std::string safe = stem_file_song_part(input->name);
    // The session id in the folder name keeps two sessions with songs of the same name apart. A
    // new split of the same song in the same session replaces its files.
    const fs::path folder = stems_base_dir() / platform::path_from_utf8(safe + " " + s->id);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot make " + platform::path_to_utf8(folder) + ": " + ec.message());
    // All four are written under temporary names first, so a failed job never
    // leaves a mixed set behind.
    std::vector<std::string> paths;
    std::vector<fs::path> temps;
    auto drop_temps = [&] {
        // Removal errors are ignored, and a temporary that was already renamed is simply not
        // found.
        for (const auto& t : temps) fs::remove(t, ec);
    };
    for (std::size_t k = 0; k < k_stems; ++k) {
        const fs::path path = folder / platform::path_from_utf8(safe + " - " + k_stem_names[k] + ".wav");
        const fs::path tmp = platform::temporary_path_beside(path, "." + random_id() + std::string(k_part_suffix));
        if (auto w = write_wav_file(tmp, stems[k], rate); !w) {
            drop_temps();
            return fail("cannot write " + platform::path_to_utf8(path) + ": " + w.error());
        }
        temps.push_back(tmp);
        paths.push_back(platform::path_to_utf8(path));
    }
    for (std::size_t k = 0; k < k_stems; ++k) {
        fs::rename(temps[k], platform::path_from_utf8(paths[k]), ec);
        if (ec) {
            drop_temps();
            return fail("cannot write " + paths[k] + ": " + ec.message());
        }
    }

    (void)publish_stem_set(*s, build_stem_set(stems, rate, input->start));
    StemSession done_record;
    done_record.id = s->id;
    done_record.name = input->name;
    done_record.files = paths;
    done_record.start = input->start;
    // The start and the frame count above are in frames at this rate, so the three belong
    // together.
    done_record.sr = rate;
    done_record.frames = n;
    done_record.source = input->source;
    return done_record;
}

// The arguments are taken by value because the thread is detached and outlives the call that
// started it; its own LiveRef keeps the session alive until the outcome is filed.
void run_split_job(LiveRef s, std::optional<fs::path> file, std::optional<std::string> name, SplitMethod method,
                   ModelSourceOptions model_options, Clock::time_point began) {
    (void)platform::set_current_thread_name("fenlowe-split");
    Result<StemSession> r = fail("the splitter stopped unexpectedly");
    try {
        r = split_job_body(s, file, name, method, model_options);
    } catch (const std::bad_alloc&) {
        // Running out of memory gets its own message, since a long song at several channels and
        // stems can cause it and a shorter one may pass.
        r = fail("not enough memory to split this song");
    } catch (...) {
        r = fail("the splitter stopped unexpectedly");
    }
    // The flag and the outcome change under one lock, so a reader holding it does not see a job
    // that has ended without a result or an error.
    std::lock_guard g(s->job_lock);
    s->splitting = false;
    s->elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    if (r) {
        s->finished = std::move(*r);
        s->stage = "done";
        s->progress = 1.0;
    } else {
        s->error = r.error();
        s->stage = "stopped";
    }
}

}  // namespace

// Works by character, not by byte, so a letter of several bytes is copied whole and a refused one
// becomes a single underscore: "AC/DC: Live" gives "AC_DC_ Live".
std::string safe_song_name(std::string_view name) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t from = pos;
        const char32_t c = next_code_point(name, pos);
        const bool keep = is_unicode_alnum(c) || c == U' ' || c == U'-' || c == U'_' || c == U'(' || c == U')';
        if (keep && c != 0xFFFD) out.append(name.substr(from, pos - from));
        else out.push_back('_');
    }
    std::string_view trimmed = trim_unicode(out);
    // At most 60 characters, never cutting one in half.
    std::size_t end = 0, count = 0;
    while (end < trimmed.size() && count < 60) {
        (void)next_code_point(trimmed, end);
        ++count;
    }
    std::string result(trimmed.substr(0, end));
    return result.empty() ? "Song" : result;
}

// The environment setting comes first and is used as it stands; the music folder and, failing
// that, the temporary folder get subfolders of their own.
fs::path stems_base_dir() {
    if (auto dir = platform::environment_path("QUELVOR_FENLOWE_DIR"); dir && !dir->empty()) return *dir;
    if (auto music = platform::music_dir()) return *music / "Quelvor" / "Fenlowe";
    return fs::temp_directory_path() / "Quelvor" / "Fenlowe";
}

Status start_split_job(const LiveRef& s, std::optional<fs::path> file, std::optional<std::string> name,
                       SplitMethod method, ModelSourceOptions model_options) {
    {
        // Testing and setting splitting under one lock keeps two callers from both starting a job
        // on this session.
        std::lock_guard g(s->job_lock);
        if (s->splitting) return fail("already splitting");
        s->stage = "starting";
        s->error.reset();
        s->finished.reset();
        s->splitting = true;
    }
    // Cleared before the thread exists, so a cancel left from an earlier job cannot stop this one
    // and a new one made after the start is not lost.
    s->cancel.store(0);
    if (method == SplitMethod::model) prepare_downloads();  // the model may come by download
    try {
        std::thread(run_split_job, s, std::move(file), std::move(name), method, std::move(model_options), Clock::now())
            .detach();
    } catch (const std::system_error& e) {
        // The claim has to be given back when no thread started, or each later call would answer
        // "already splitting".
        std::lock_guard g(s->job_lock);
        s->splitting = false;
        return fail(e.what());
    }
    return {};
}

}  // namespace quelvor::fenlowe
