#pragma once
// Turns a kit file and its decoded samples into the playable kit.
//
// [kit loader thread] Runs after every decode worker has ended.
#include <chrono>

#include "dsp/gurnick/loaded_kit.h"
#include "services/samples/decode_pool.h"

namespace quelvor {

// Whether a kit.json sample entry leaves the kit folder: a root, a drive or
// share prefix, or a ".." component. Such entries are never read.
bool kit_entry_outside_folder(std::string_view entry);

// Whether a mic is muted: its name equals a muted name ignoring ASCII case.
bool is_muted_mic(const std::vector<std::string>& muted, std::string_view mic);

// Never fails: each slot whose file failed adds "<entry as written>: <error>"
// to the kit's errors; a pad on a note above 127 is skipped with a line too.
LoadedKit assemble_loaded_kit(KitLoadInput input, const DecodedFileMap& files,
                              std::chrono::steady_clock::time_point started);

// The loader's entry: collects the distinct files of every mic that is not
// muted, decodes them on a pool of up to 6 workers (sharing stores through the
// sample cache), raises `progress` after each file, and assembles the kit.
LoadedKit decode_files_parallel(std::uint64_t request_key, const std::filesystem::path& folder,
                                const KitManifest& manifest, const std::vector<std::string>& muted_mics,
                                double sample_rate, const LoadProgress& progress);

}  // namespace quelvor
