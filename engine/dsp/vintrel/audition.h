#pragma once
// Playing one analog synth sound for a listener or a check: a held note (or a
// short phrase) through a fresh processor, offline, with the transport running
// from the song's start so that sequence and arpeggio sounds play their patterns.
// [main-thread] Allocates; never for the audio thread.
#include <cstdint>
#include <span>
#include <string_view>

#include "dsp/vasp/presets/preset_audition.h"
#include "dsp/vintrel/patch.h"

namespace quelvor {

struct VintrelPhraseNote {
    double on_s = 0.0;
    double off_s = 0.5;
    std::uint8_t note = 60;
    std::uint8_t velocity = 100;
};

AudioChannels render_vintrel_patch(const VintrelPatch& patch, const VaspAudition& audition);

// The notes in order of their start (each inside the rendered length); the
// audition gives the rate, tempo and total length.
AudioChannels render_vintrel_phrase(const VintrelPatch& patch, std::span<const VintrelPhraseNote> notes,
                                    const VaspAudition& audition);

// The key a category is auditioned on: basses two octaves below middle C,
// sequences, drums and the modern sounds one octave below, the rest on it.
std::uint8_t vintrel_audition_note(std::string_view category);

}  // namespace quelvor
