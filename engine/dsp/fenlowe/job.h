#pragma once
// The split job: takes the song from the session's recording or from a file,
// splits it on a worker, saves the four stems as WAV files, plays them at once
// and leaves a finished record for the status command to land.
//
// [any thread but audio] start_split_job returns at once; the job runs on a
// detached "fenlowe-split" thread.
#include <filesystem>
#include <optional>
#include <string>

#include "dsp/fenlowe/session.h"
#include "dsp/fenlowe/model_source.h"
#include "dsp/fenlowe/split.h"

namespace quelvor::fenlowe {

inline const char* const k_stem_names[k_stems] = {"Vocals", "Drums", "Bass", "Other"};

// Letters, digits, space, '-', '_', '(' and ')' kept, everything else '_';
// trimmed, at most 60 characters, "Song" when nothing is left.
std::string safe_song_name(std::string_view name);
// QUELVOR_FENLOWE_DIR, else Music/Quelvor/Fenlowe, else the temporary folder's.
std::filesystem::path stems_base_dir();

// The trained network (the model from get_split_model), or the classic split.
enum class SplitMethod { model, classic };

Status start_split_job(const LiveRef& s, std::optional<std::filesystem::path> file, std::optional<std::string> name,
                       SplitMethod method, ModelSourceOptions model_options = {});

}  // namespace quelvor::fenlowe
