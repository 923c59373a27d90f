#pragma once
// The project's own two instruments, synthesised here (deterministically, so
// every build writes the same files) and written as instrument folders
// (instrument.json, 48 kHz 24-bit FLAC, LICENSE.txt):
//  - "Tine Keys": an electric piano of modal tones every minor third from C2
//    to C6, four velocity layers, two round robins, a looped sustain,
//    release sounds, a direct and an amp output, and a staccato on a keyswitch;
//  - "Wire Bass": a four-string electric bass, plucked tones every three
//    frets, two velocity layers, hammer-on and pull-off transitions, release
//    sounds and fret-shift and slide noises.
// [any thread] Writes only below the folder it is given.
#include <filesystem>

#include "services/result.h"

namespace quelvor {

Status generate_tine_keys(const std::filesystem::path& folder);
Status generate_wire_bass(const std::filesystem::path& folder);
// Both, into DIR/tine-keys and DIR/wire-bass.
Status generate_instruments(const std::filesystem::path& dir);

}  // namespace quelvor
