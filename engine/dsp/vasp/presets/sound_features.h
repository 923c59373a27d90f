#pragma once
// What a listener measures of a factory sound: loudness over a played phrase
// (several notes, chords for the polyphonic roles, released and retriggered),
// brightness, envelope, DC and fold-back of a held note, and a profile for
// telling near-copies apart. The library's content check and the
// `quelvor-engine content sounds` survey both read these figures.
// [main-thread] Allocates and renders offline; never for the audio thread.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/vasp/presets/patch_values.h"
#include "dsp/vasp/presets/preset_text.h"

namespace quelvor {

// How a sound is played: its role decides the phrase.
enum class SoundRole { mono, poly, drum };

inline constexpr std::size_t sound_profile_bands = 16;
inline constexpr std::size_t sound_profile_frames = 16;
inline constexpr std::size_t sound_phrase_frames = 32;  // 4 s, the phrase's length

struct SoundFeatures {
    bool rendered = false;           // false: the preset's tables are missing
    bool finite = true;
    SoundRole role = SoundRole::mono;
    int base_note = 60;
    double peak = 0.0;               // largest sample of the phrase
    double loudness_db = -200.0;     // gated K-weighted loudness of the phrase (LUFS scale)
    double first_note_db = -200.0;   // loudest 100 ms of the phrase's first note
    double repeat_note_db = -200.0;  // the same notes struck again later in the phrase
    // Repeated strikes: one key struck again and again (another key between),
    // each strike's loudest 100 ms K-weighted; the loudest against the quietest.
    double strike_spread_db = 0.0;
    std::size_t quietest_strike = 0;  // which strike of the run (0 is the fresh voice)
    double dc_db = -200.0;           // held note: |mean| against RMS, worse channel
    double rolloff_hz = 0.0;         // 85 % spectral roll-off of the held note
    double centroid_hz = 0.0;
    double decay_s = 0.0;            // held note: peak to 20 dB below it (the hold when never)
    double sustain_db = -200.0;      // held note: 1.2-1.45 s against its loudest 100 ms
    double tail_db = -200.0;         // 0.25-0.5 s after release against the loudest 100 ms
    double motion_db = 0.0;          // held note: level wobble of 20 ms frames around their 200 ms mean (tremolo, gates)
    double third_db = -200.0;        // held note: 3rd harmonic against the fundamental
    // Fold-back on C6 against the same at twice the rate (energy where the
    // faster render holds far less within 40 Hz): one note at 48 kHz, and the
    // worst note of the phrase on C6 at 44.1 kHz.
    double alias_db = -200.0;
    double phrase_alias_db = -200.0;
    // Held note: band energies (dB against the total) and the envelope in
    // 125 ms frames (dB against the peak frame).
    std::array<float, sound_profile_bands> bands{};
    std::array<float, sound_profile_frames> envelope{};
    // The same of the whole phrase (frames past a shorter phrase's end read -40).
    std::array<float, sound_profile_bands> phrase_bands{};
    std::array<float, sound_phrase_frames> phrase_envelope{};
};

// Mono for bass/lead roles and mono patches, poly for chordal roles, drum for
// drums and the percussive genre sounds.
SoundRole vasp_sound_role(const VaspPreset& preset);

// The key a preset's phrase is built on: C3 for basses, C4 otherwise.
int vasp_sound_base_note(const VaspPreset& preset);

// Renders and measures one preset on its own base note, or on base_note when
// one is given (a product scene slot plays C4 moved by its octave).
// with_alias adds C6 at 48 and 96 kHz and the phrase on C6 at 44.1 and 88.2 kHz.
SoundFeatures measure_vasp_sound(const VaspPreset& preset, int base_note = -1, bool with_alias = false);

// Every preset of the list measured in parallel (at most `threads` workers),
// each on its own base note or on base_note when one is given.
std::vector<SoundFeatures> survey_vasp_sounds(std::span<const VaspPreset> presets, unsigned threads,
                                              bool with_alias = false, int base_note = -1);

// How far apart two held notes sound: mean absolute dB difference of the band
// profile plus that of the envelope plus the difference of their motion.
double sound_distance(const SoundFeatures& a, const SoundFeatures& b);

// The same for the phrases, the notes coming and going included: their
// band profiles plus their envelopes.
double phrase_distance(const SoundFeatures& a, const SoundFeatures& b);

// Keys whose values differ between two patches, the level left out.
std::size_t patch_difference(const VaspPatch& a, const VaspPatch& b);

// One line of figures for a survey print-out.
std::string describe_sound(const VaspPreset& preset, const SoundFeatures& f);

}  // namespace quelvor
