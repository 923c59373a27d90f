/*
 * Turns a kit number and a few kit-wide controls into the settings of the twelve voices. One voice
 * index links the note map, the row table, the studio settings and the group gains, so all of them
 * must keep the same order. Each kit starts as a copy of the studio table and changes only what
 * differs, while group levels, tuning and the output stage are set separately.
 */
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/drums/drums.h"

namespace quelvor {

// Voices that share a group key move together: snare_db sets the snare, the clap and the rim. Each
// note listed here maps back to its own row through k_note_map.
const DrumVoiceRow k_drum_voice_rows[k_drum_voices] = {
    {"kick", "Kick", 36, "kick_db"},         {"snare", "Snare", 38, "snare_db"},
    {"clap", "Clap", 39, "snare_db"},        {"rim", "Rim", 37, "snare_db"},
    {"hat", "Closed Hat", 42, "hats_db"},    {"open_hat", "Open Hat", 46, "hats_db"},
    {"tom_low", "Low Tom", 41, "toms_db"},   {"tom_mid", "Mid Tom", 45, "toms_db"},
    {"tom_high", "High Tom", 48, "toms_db"}, {"crash", "Crash", 49, "cymbals_db"},
    {"ride", "Ride", 51, "cymbals_db"},      {"perc", "Perc", 56, "perc_db"},
};

namespace {

// Positions in the row and studio tables; a voice added or moved here has to be added or moved
// there too.
enum : int { kick, snare, clap, rim, hat, open_hat, tom_low, tom_mid, tom_high, crash, ride, perc };

constexpr std::uint8_t LP = k_noise_low_pass, BP = k_noise_band_pass, HP = k_noise_high_pass;

// pitch start/end/decay, tone level/decay, noise level/decay/Hz/Q, metal level/decay/Hz, click, pan, level,
// noise mode, bursts, metallic
constexpr DrumVoiceParams k_studio[k_drum_voices] = {
    {150, 48, 0.045f, 1, 0.26f, 0.1f, 0.018f, 3000, 0.7f, 0, 0.05f, 40, 0.45f, 0, 0.95f, LP, false, false},
    {265, 185, 0.03f, 0.5f, 0.1f, 0.85f, 0.15f, 4200, 0.6f, 0, 0.05f, 40, 0.2f, 0, 0.75f, BP, false, false},
    {100, 100, 0.03f, 0, 0.1f, 1, 0.16f, 1300, 1.1f, 0, 0.05f, 40, 0, 0.08f, 0.7f, BP, true, false},
    {1700, 1650, 0.01f, 0.5f, 0.018f, 0.5f, 0.012f, 2600, 2, 0, 0.05f, 40, 0.6f, -0.1f, 0.6f, BP, false, false},
    {100, 100, 0.03f, 0, 0.1f, 0.3f, 0.03f, 8000, 0.7f, 0.75f, 0.04f, 40, 0, 0.18f, 0.66f, HP, false, true},
    {100, 100, 0.03f, 0, 0.1f, 0.25f, 0.24f, 8000, 0.7f, 0.75f, 0.3f, 40, 0, 0.18f, 0.6f, HP, false, true},
    {150, 86, 0.07f, 0.9f, 0.3f, 0.08f, 0.03f, 2500, 0.7f, 0, 0.05f, 40, 0.2f, 0.3f, 0.75f, LP, false, false},
    {215, 126, 0.06f, 0.9f, 0.26f, 0.08f, 0.03f, 3000, 0.7f, 0, 0.05f, 40, 0.2f, 0, 0.72f, LP, false, false},
    {300, 178, 0.05f, 0.9f, 0.22f, 0.08f, 0.03f, 3500, 0.7f, 0, 0.05f, 40, 0.2f, -0.3f, 0.7f, LP, false, false},
    {100, 100, 0.03f, 0, 0.1f, 0.55f, 0.9f, 5000, 0.7f, 0.5f, 1.1f, 47, 0, 0.25f, 0.38f, HP, false, true},
    {100, 100, 0.03f, 0, 0.1f, 0.1f, 0.3f, 6500, 0.7f, 0.55f, 0.7f, 62, 0.25f, 0.3f, 0.58f, HP, false, true},
    {345, 318, 0.02f, 0.85f, 0.13f, 0.12f, 0.01f, 2200, 1.2f, 0, 0.05f, 40, 0.3f, 0.2f, 0.6f, BP, false, false},
};

// Notes 35 to 59; -1 is ignored.
constexpr int k_note_map[25] = {
    kick,     kick,  rim,      snare, clap, snare, tom_low, hat, tom_low, hat,   tom_mid, open_hat, tom_mid,
    tom_high, crash, tom_high, ride,  -1,   ride,  -1,      -1,  perc,    crash, -1,      ride,
};

}  // namespace

int drum_voice_for_note(int note) noexcept {
    if (note < 35 || note > 59) return -1;
    // The first entry is note 35, so note 42 reads entry 7, the closed hat, and note 54 reads
    // entry 19, which is -1.
    return k_note_map[note - 35];
}

void drum_kit_voices(int kit, DrumVoiceParams (&v)[k_drum_voices]) noexcept {
    // Rewriting every voice first keeps the scaling below from piling up on repeated calls and
    // leaves nothing behind from the kit used before.
    for (int i = 0; i < k_drum_voices; ++i) v[i] = k_studio[i];
    switch (kit) {
        case 1:
            v[kick].pitch_start = 120;
            v[kick].pitch_end = 41;
            v[kick].pitch_decay = 0.06f;
            v[kick].tone_decay = 0.38f;
            v[kick].click_level = 0.2f;
            v[snare].pitch_start = 220;
            v[snare].pitch_end = 160;
            v[snare].noise_decay = 0.2f;
            v[snare].noise_hz = 3200;
            v[clap].noise_decay = 0.22f;
            v[hat].metal_decay = 0.03f;
            for (int t : {tom_low, tom_mid, tom_high}) {
                // These scale the studio values: the low tom's decay goes from 0.3 to 0.42 and its
                // end pitch from 86 to 73.1.
                v[t].tone_decay *= 1.4f;
                v[t].pitch_end *= 0.85f;
            }
            break;
        case 2:
            v[kick].pitch_start = 320;
            v[kick].pitch_end = 52;
            v[kick].pitch_decay = 0.022f;
            v[kick].tone_decay = 0.2f;
            v[kick].click_level = 0.9f;
            v[snare].pitch_start = 330;
            v[snare].pitch_end = 200;
            v[snare].tone_level = 0.35f;
            v[snare].noise_mode = HP;
            v[snare].noise_decay = 0.12f;
            v[snare].noise_hz = 2600;
            v[clap].noise_hz = 1700;
            v[perc].pitch_start = 820;
            v[perc].pitch_end = 800;
            v[perc].tone_decay = 0.09f;
            for (int t : {tom_low, tom_mid, tom_high}) {
                // Only the start is raised, so the low tom now falls from 285 to its unchanged 86,
                // a much wider sweep.
                v[t].pitch_start *= 1.9f;
                v[t].pitch_decay = 0.09f;
            }
            // The flag picks both hats, the crash and the ride; a hat's 40 becomes 44.8.
            for (auto& p : v)
                if (p.metallic) p.metal_hz *= 1.12f;
            break;
        case 3:
            for (auto& p : v) {
                p.tone_decay *= 0.8f;
                p.noise_decay *= 0.75f;
                p.noise_hz *= 0.62f;
                p.metal_decay *= 0.7f;
                p.click_level *= 0.5f;
                if (p.metallic) p.metal_hz *= 0.86f;
            }
            // Set after the loop, which leaves pitch alone but has already shortened the kick's
            // decays and halved its click.
            v[kick].pitch_start = 130;
            v[kick].pitch_end = 56;
            break;
        // Kit 0 and any unknown number keep the plain studio copy.
        default:
            break;
    }
}

namespace {

// At -60 dB and below the gain is exactly 0, so the lowest setting mutes instead of leaving a
// faint signal; -6 dB gives about 0.501.
float level_gain(float db) noexcept { return db <= -60.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }

}  // namespace

void drums_apply_params(DrumKitState& s, const ParamMap& params) noexcept {
    drum_kit_voices(param_choice(param_or(params, "kit", 0.0), 0, 3), s.params);
    for (int i = 0; i < k_drum_voices; ++i)
        s.group_gain[i] = level_gain(param_float_or(params, k_drum_voice_rows[i].group_key, 0.0));
    // Semitones become a frequency ratio: 12 doubles the pitch, -12 halves it and 0 gives 1.
    s.tune = std::pow(2.0f, param_float_or(params, "tune_st", 0.0) / 12.0f);
    s.decay = param_float_or(params, "decay", 1.0);
    s.tone = param_float_or(params, "tone", 0.0);
    s.drive = param_float_or(params, "drive", 0.15);
    s.gain = level_gain(param_float_or(params, "gain_db", -6.0));
}

}  // namespace quelvor
