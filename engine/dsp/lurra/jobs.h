#pragma once
// The transcription jobs: an opened file, a file read again for its
// activations, and a recorded take (saved as a WAV file first). Each runs to
// the end on the calling thread (the panel's worker), reports through the
// shared progress record and sends exactly one reply.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dsp/lurra/net.h"
#include "dsp/lurra/state.h"
#include "services/result.h"

namespace quelvor::lurra {

using SharedAudio = std::shared_ptr<const std::vector<float>>;

struct JobFailed {
    std::string error;
};
struct JobTranscribed {
    std::string source;
    LurraState state;  // no notes yet
    SharedAudio audio;  // mono 22050 Hz
    std::unique_ptr<LurraActivations> activations;
};
struct JobReread {
    std::string tag;
    SharedAudio audio;
    std::unique_ptr<LurraActivations> activations;
};
using LurraJobResult = std::variant<JobFailed, JobTranscribed, JobReread>;

// The sending end of the reply channel; a reply nobody takes is dropped by it.
using LurraReply = std::function<void(LurraJobResult)>;
using ProgressRef = std::shared_ptr<LurraProgress>;

// QUELVOR_LURRA_DIR, else Music/Quelvor/Lurra, else the temporary folder's Quelvor/Lurra.
std::filesystem::path lurra_folder();
// Workers for the network: the processor count, at most 6; 2 when unknown.
std::size_t lurra_thread_count(unsigned reported);
Result<std::vector<float>> load_transcription_audio(const std::filesystem::path& path);
// "Take at bar N" for a take starting at `start` song seconds.
std::string take_name(double start, double tempo, std::uint8_t num, std::uint8_t den);

void transcribe_file_job(const LurraReply& reply, const std::filesystem::path& path, std::string name,
                         const ProgressRef& progress, double tempo, std::uint8_t num, std::uint8_t den);
void transcribe_path_job(const LurraReply& reply, const std::filesystem::path& path, std::string tag,
                         const ProgressRef& progress);
void transcribe_take_job(const LurraReply& reply, std::vector<float> take, const ProgressRef& progress,
                         double rate, double tempo, double start, std::uint8_t num, std::uint8_t den);

}  // namespace quelvor::lurra
