/*
 * Turns a note number into its printed name.
 */
#include "dsp/sampled/recording/build_records.h"

namespace quelvor {

std::string recording_note_name(std::int32_t note) {
    static constexpr const char* k_names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The remainder keeps the sign in C++: -1 gives -1, then 11, B.
    const std::int32_t pc = ((note % 12) + 12) % 12;
    const std::int32_t octave = (note - pc) / 12 - 1;  // floor division
    return std::string(k_names[pc]) + std::to_string(octave);
}

}  // namespace quelvor
