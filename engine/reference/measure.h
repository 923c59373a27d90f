#pragma once
// Measures a whole reference song once, for the state's reference entries.
//
// [any thread] Runs on the thread that runs the add command; it decodes and
// measures the whole file and can take seconds.
#include <string>

#include "reference/profile.h"
#include "services/audio/decoded_audio.h"
#include "services/result.h"

namespace quelvor::reference {

// The entry for the audio file at `path`, or the decoder's message, "that file
// is shorter than a second: a reference needs to be a piece of music" or
// "that file is silent".
Result<RefEntry> make_reference_entry(const std::string& path);

// The same measurement on audio already decoded; `path` names the entry.
Result<RefEntry> measure_reference(const std::string& path, const DecodedAudio& audio);

// The entry name of a path: its last component without the extension.
std::string reference_name(const std::string& path);

}  // namespace quelvor::reference
