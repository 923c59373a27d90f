#pragma once
// Playing one factory sound for a listener or a check: a single held note
// through a fresh engine, offline, with simple level figures of the result.
// [main-thread] Allocates; never for the audio thread.
#include <array>
#include <cstdint>
#include <span>

#include "dsp/vasp/presets/preset_text.h"
#include "dsp/vasp/wavetable.h"
#include "services/audio/decoded_audio.h"
#include "services/result.h"

namespace quelvor {

struct VaspAudition {
    double sample_rate = 48000.0;
    std::uint8_t note = 60;      // C4
    std::uint8_t velocity = 100;
    double hold_s = 1.5;         // note-off after this long
    double length_s = 2.0;       // total length rendered
    double tempo = 120.0;
};

struct AuditionLevels {
    double peak = 0.0;           // largest sample magnitude, both channels
    double rms_db = -200.0;      // whole render, both channels
    double loudest_db = -200.0;  // loudest 100 ms window (RMS)
    bool finite = true;          // no NaN or infinity anywhere
};

// One key of a played phrase, in seconds from the start of the render.
struct AuditionNote {
    double on_s = 0.0;
    double off_s = 0.0;
    std::uint8_t note = 60;
    std::uint8_t velocity = 100;
};

// Two channels of the patch playing a list of keys through one fresh engine
// for length_s seconds, so later notes meet the state earlier ones left.
AudioChannels render_vasp_notes(const VaspPatch& patch, std::span<const AuditionNote> notes, double length_s,
                                double sample_rate, double tempo, std::array<WavetablePtr, 3> user_tables = {});

// The user tables a factory preset plays (its embedded ones), or the reason
// one is missing.
Result<std::array<WavetablePtr, 3>> vasp_preset_user_tables(const VaspPreset& preset);

// Two channels of the patch playing the audition note, with up to three user
// tables as tables 160-162 (missing ones play the fallback table).
AudioChannels render_vasp_patch(const VaspPatch& patch, const VaspAudition& audition,
                                std::array<WavetablePtr, 3> user_tables = {});

// The same for a factory preset with its embedded user tables; fails when
// the embedded set lacks one of them.
Result<AudioChannels> render_vasp_preset(const VaspPreset& preset, const VaspAudition& audition);

AuditionLevels measure_audition(const AudioChannels& channels, double sample_rate);

}  // namespace quelvor
