#pragma once
// Builds a playable instrument from the recipe and takes of an instrument
// folder: notes found in every take, layers and key ranges planned, missing
// slots filled from neighbouring notes, held notes looped, samples,
// "instrument.json" and "report.json" written. Every run rebuilds from all
// takes, so the result depends only on the recipe and its take files.
//
// [any thread but the audio thread] Blocking; reads and writes only the folder.
#include <filesystem>

#include "dsp/sampled/instrument_file.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

struct RecordingBuild {
    Manifest manifest;  // as written to instrument.json
    json::Value report;  // as written to report.json
};

Result<RecordingBuild> build_from_recording(const std::filesystem::path& folder);

}  // namespace quelvor
