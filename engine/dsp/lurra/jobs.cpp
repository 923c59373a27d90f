/*
 * Turns audio into note activations, from a file or a recorded take, and answers through a
 * callback. Each job brings its audio to mono at 22050 Hz, runs the network on it and returns on
 * the first failure with a JobFailed. A take is first written to the Lurra folder at its own rate,
 * so its reply can name a file just as an opened file's does.
 */
#include "dsp/lurra/jobs.h"

#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/wav_writer.h"
#include "os/known_folders.h"
#include "services/paths/paths.h"

namespace quelvor::lurra {

namespace fs = std::filesystem;

fs::path lurra_folder() {
    // A variable set to empty text counts as unset and falls through to the music folder.
    if (auto dir = platform::environment_path("QUELVOR_LURRA_DIR"); dir && !dir->empty()) return *dir;
    if (auto music = platform::music_dir()) return *music / "Quelvor" / "Lurra";
    // Never the host's current folder: takes would land wherever the host was started.
    std::error_code ec;
    // With an error code this returns an empty path instead of throwing; joined to the subfolders,
    // that would give a relative path, hence the fixed folder below.
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return tmp / "Quelvor" / "Lurra";
}

// 0 is what the standard library reports when it can't tell the processor count, so it must not
// reach the network as a worker count. 12 gives 6 and 1 stays 1.
std::size_t lurra_thread_count(unsigned reported) { return reported == 0 ? 2 : std::min(reported, 6u); }

Result<std::vector<float>> load_transcription_audio(const fs::path& path) {
    auto decoded = decode_audio_file(path);
    if (!decoded) return fail(decoded.error());
    DecodedAudio audio = std::move(*decoded);
    std::vector<float> mono = mix_to_mono_22050(audio.channels, audio.sample_rate);
    return mono;
}

// At 120 beats a minute in 4/4 a bar lasts 4 x 0.5 x 4 / 4 = 2 s, so a start of 9 s gives
// floor(4.5) = 4, and counting from 1 makes it bar 5. The floors of 1 on meter and tempo keep the
// divisions away from zero.
std::string take_name(double start, double tempo, std::uint8_t num, std::uint8_t den) {
    const double n = num == 0 ? 1.0 : num, d = den == 0 ? 1.0 : den;
    const double bar = n * (60.0 / std::max(tempo, 1.0)) * 4.0 / d;
    const double q = std::floor(start / bar);
    std::int64_t bar_number = 1;
    // Converting NaN or a value beyond 64 bits to an integer is undefined, so NaN stays at bar 1
    // and the clamp leaves room for the + 1.
    if (!std::isnan(q)) bar_number = static_cast<std::int64_t>(std::clamp(q, -9.2e18, 9.2e18)) + 1;
    return "Take at bar " + std::to_string(bar_number);
}

namespace {

std::optional<LurraActivations> network(const std::vector<float>& samples, LurraProgress& progress) {
    return run_lurra_network(samples, lurra_thread_count(std::thread::hardware_concurrency()), progress);
}

}  // namespace

void transcribe_file_job(const LurraReply& reply, const fs::path& path, std::string name, const ProgressRef& progress,
                         double tempo, std::uint8_t num, std::uint8_t den) {
    auto samples = load_transcription_audio(path);
    if (!samples) return reply(JobFailed{samples.error()});
    // 2205 samples are 0.1 s at 22050 Hz; the check comes before the network so that a tiny file
    // costs no run.
    if (samples->size() < 2205) return reply(JobFailed{"that file is too short to hold notes"});
    auto act = network(*samples, *progress);
    if (!act) return reply(JobFailed{"stopped"});
    JobTranscribed t;
    t.source = platform::path_to_utf8(path);
    t.state.kind = "file";
    t.state.name = std::move(name);
    t.state.wav = t.source;
    t.state.start = 0.0;
    t.state.bpm = tempo;
    t.state.num = num;
    t.state.den = den;
    // The length has to be read before the samples are moved into the shared audio below.
    t.state.len_s = static_cast<double>(samples->size()) / 22050.0;
    t.audio = std::make_shared<const std::vector<float>>(std::move(*samples));
    t.activations = std::make_unique<LurraActivations>(std::move(*act));
    reply(std::move(t));
}

// The tag goes back unchanged, so the receiver can tell which request the reply answers.
void transcribe_path_job(const LurraReply& reply, const fs::path& path, std::string tag, const ProgressRef& progress) {
    auto samples = load_transcription_audio(path);
    if (!samples) return reply(JobFailed{samples.error()});
    auto act = network(*samples, *progress);
    if (!act) return reply(JobFailed{"stopped"});
    reply(JobReread{std::move(tag), std::make_shared<const std::vector<float>>(std::move(*samples)),
                    std::make_unique<LurraActivations>(std::move(*act))});
}

void transcribe_take_job(const LurraReply& reply, std::vector<float> take, const ProgressRef& progress, double rate,
                         double tempo, double start, std::uint8_t num, std::uint8_t den) {
    const fs::path folder = lurra_folder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return reply(JobFailed{"cannot make " + platform::path_to_utf8(folder) + ": " + ec.message()});
    const fs::path path = folder / (with_random_suffix("take") + ".wav");
    AudioChannels channels{std::move(take)};
    // Saved before the network runs, so a stopped job still leaves the recording on disk.
    if (Status s = write_wav_file(path, channels, rate); !s) return reply(JobFailed{s.error()});
    std::vector<float> samples = mix_to_mono_22050(channels, rate);
    // Frees the full-rate copy, which nothing needs while the network runs.
    channels.clear();
    auto act = network(samples, *progress);
    if (!act) return reply(JobFailed{"stopped"});
    JobTranscribed t;
    t.source = platform::path_to_utf8(path);
    t.state.kind = "capture";
    t.state.name = take_name(start, tempo, num, den);
    t.state.wav = t.source;
    t.state.start = start;
    t.state.bpm = tempo;
    t.state.num = num;
    t.state.den = den;
    t.state.len_s = static_cast<double>(samples.size()) / 22050.0;
    t.audio = std::make_shared<const std::vector<float>>(std::move(samples));
    t.activations = std::make_unique<LurraActivations>(std::move(*act));
    reply(std::move(t));
}

}  // namespace quelvor::lurra
