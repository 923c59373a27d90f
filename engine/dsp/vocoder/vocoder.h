#pragma once
// Talvey ("vocoder"): a channel vocoder with its own eight-voice carrier
// synth whose notes follow the sung pitch, a held chord, MIDI notes or a
// harmony from the key; or another track as the carrier through the sidechain.
// [main-thread] new_vocoder_state, vocoder_set_sample_rate; the rest [audio-thread],
// allocation-free.
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/pitch/pitch_tracker.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct CarrierVoice {
    float target = 0.0f;  // MIDI note, fractional
    float pitch = 0.0f;
    float level = 0.0f;
    float gate = 0.0f;
    std::uint32_t started = 0;
    std::array<float, 5> phase{};
    std::array<float, 5> increment{};
    std::uint8_t note = 255;  // 255 = none
};

// One band-pass section with b1 = 0 and b2 = -b0.
struct BandCoefficients {
    float b0 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// The band filters laid out band by band, so that one section runs across
// all bands at once: three cascaded sections of two states each.
struct BandCascades {
    std::array<float, 32> b0{}, a1{}, a2{};
    std::array<std::array<float, 32>, 6> state{};
    // Bands whose poles lie within 0.1 of 0, so that their states can fall
    // from 1e-20 into denormals between two 16-frame flushes; while the bank
    // has one, every section is flushed as it is written.
    std::array<bool, 32> fast{};
    bool each_frame = false;

    void set(std::size_t band, const BandCoefficients& c) noexcept {
        b0[band] = c.b0;
        a1[band] = c.a1;
        a2[band] = c.a2;
        const float d = c.a1 * c.a1 - 4.0f * c.a2;
        const float slower = d < 0.0f ? std::sqrt(c.a2) : 0.5f * (std::fabs(c.a1) + std::sqrt(d));
        fast[band] = slower < 0.1f;
    }
    // After the bands below n are set.
    void settle(std::size_t n) noexcept {
        each_frame = false;
        for (std::size_t b = 0; b < n; ++b) each_frame |= fast[b];
    }
    void clear() noexcept { state = {}; }
    // [audio-thread] io[b] in, filtered out, for bands below n
    void run(float* __restrict io, std::size_t n) noexcept {
        if (each_frame)
            run_sections<true>(io, n);
        else
            run_sections<false>(io, n);
    }
    // [audio-thread] A section's two states are written as 0 once both are
    // below 1e-20: the band-passes null the dither, so under silence they
    // would decay into denormals.
    void flush(std::size_t n) noexcept {
        for (std::size_t k = 0; k < 6; k += 2) {
            float* __restrict s1 = state[k].data();
            float* __restrict s2 = state[k + 1].data();
            for (std::size_t b = 0; b < n; ++b) {
                const bool tiny = (std::fabs(s1[b]) < 1e-20f) & (std::fabs(s2[b]) < 1e-20f);
                s1[b] = tiny ? 0.0f : s1[b];
                s2[b] = tiny ? 0.0f : s2[b];
            }
        }
    }

private:
    template <bool Flush>
    void run_sections(float* __restrict io, std::size_t n) noexcept {
        const float* __restrict c0 = b0.data();
        const float* __restrict c1 = a1.data();
        const float* __restrict c2 = a2.data();
        for (std::size_t k = 0; k < 6; k += 2) {
            float* __restrict s1 = state[k].data();
            float* __restrict s2 = state[k + 1].data();
            for (std::size_t b = 0; b < n; ++b) {
                const float u = io[b];
                const float y = c0[b] * u + s1[b];
                const float t1 = s2[b] - c1[b] * y;
                const float t2 = -c0[b] * u - c2[b] * y;
                if constexpr (Flush) {
                    const bool tiny = (std::fabs(t1) < 1e-20f) & (std::fabs(t2) < 1e-20f);
                    s1[b] = tiny ? 0.0f : t1;
                    s2[b] = tiny ? 0.0f : t2;
                } else {
                    s1[b] = t1;
                    s2[b] = t2;
                }
                io[b] = y;
            }
        }
    }
};

struct VocoderBand {
    float voice_env = 0.0f, carrier_env = 0.0f;
    float gain = 0.0f, tilt = 1.0f, left = 1.0f, right = 1.0f;
    float peak = 0.0f;
};

struct VocoderSettings {
    bool carrier_sidechain = false;
    std::uint32_t notes = 3;  // 0 follow, 1 chord, 2 midi, 3 harmony
    std::uint32_t chord = 3;
    std::uint32_t key = 0;
    std::uint32_t wave = 3;
    std::uint32_t bands = 20;
    std::int32_t root = 48;
    std::int32_t octave = 0;
    float snap = 1.0f, glide_ms = 25.0f;
    std::array<bool, 12> scale_mask{};
    float detune = 0.3f, noise = 0.04f, low_hz = 90.0f, high_hz = 9000.0f, formant = 0.0f, sharpness = 0.5f;
    float clarity = 0.6f, consonants = 0.6f, attack_ms = 3.0f, release_ms = 60.0f, gate_db = -60.0f, tilt_db = 0.0f;
    float width = 0.35f, mix = 1.0f, output_gain = 1.0f;
    bool freeze = false;
};

// What the rate and the settings give, worked out when either changes rather
// than every block.
struct VocoderCoefficients {
    float gate_open = 0.0f, gate_close = 0.0f, gate_threshold = 0.0f;
    float c5 = 0.0f, c10 = 0.0f, c15 = 0.0f, c40 = 0.0f, fade = 0.0f;
    // Per control block: the voices' glide, rise and fall (MIDI, other notes).
    float glide = 0.0f, up = 0.0f, down_midi = 0.0f, down = 0.0f;
    std::uint32_t oscillators = 1;
    std::array<float, 5> ratios{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float floor_part = 1.0f;  // the band gains' floor, from the clarity
};

struct VocoderState {
    PitchTracker tracker = new_pitch_tracker();
    VocoderSettings settings;
    VocoderCoefficients coefficients;
    MeterTaps taps;

    std::uint32_t band_count = 20;
    std::uint32_t designed_bands = 0;
    float designed_low = 0.0f, designed_high = 0.0f, designed_sharpness = 0.0f, designed_formant = 0.0f;
    std::array<VocoderBand, 32> band{};
    BandCascades analysis, synthesis;

    std::array<CarrierVoice, 8> voices{};
    std::uint32_t voice_counter = 0;
    float normalization = 1.0f;
    float carrier_level = 0.0f;

    std::uint64_t sample_clock = 0, note_started = 0, last_change = 0;
    std::int32_t current_note = 60;
    bool note_active = false;
    float glide_offset = 0.0f;
    float sung_note = 0.0f;
    std::int32_t snapped_note = -1000;

    BiquadSection detect_high, detect_low;
    float env_high = 0.0f, env_low = 0.0f, consonance = 0.0f, power = 0.0f;
    float gate_level = 0.0f;
    std::uint32_t noise_state = 0x2545F491u;
    float dither = 1e-18f;

    std::array<BiquadSection, 10> allpass{};  // five per side
    float band_fade = 1.0f;
    bool band_switch_pending = false;
    float mix_now = 1.0f, gain_now = 1.0f;
    float attack_coeff = 0.0f, release_coeff = 0.0f;
    std::uint32_t control_counter = 0;
    std::uint32_t tap_period = 1, tap_counter = 0;
    float current_formant = 0.0f;
    float band_normalization = 1.0f;
    float sample_rate = 48000.0f;

    // Meter values of the latest control block.
    float lowest_pitch = 0.0f, pitch_mask = 0.0f;
    float input_peak = 0.0f, output_peak = 0.0f;
};

struct ChordNotes {
    std::array<std::int32_t, 4> notes{};
    std::uint32_t count = 0;
};

// The chord of `type` (0 unison, 1 octave, 2 fifth, 3 triad, 4 seventh,
// 5 open) on root, from the scale's own notes where it has 5-8 of them.
ChordNotes build_chord(std::int32_t root, std::uint32_t type, const std::array<bool, 12>& mask) noexcept;

VocoderState new_vocoder_state();
void vocoder_set_sample_rate(VocoderState& s, float sample_rate);
void vocoder_apply_params(VocoderState& s, const ParamMap& map) noexcept;
void vocoder_process(VocoderState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void vocoder_reset(VocoderState& s) noexcept;
// Designs the band bank from the settings in force.
void vocoder_update_bands(VocoderState& s) noexcept;
// Works out `coefficients` from the rate and the settings in force.
void vocoder_update_coefficients(VocoderState& s) noexcept;

// The "vocoder" built-in, prepared at 48 kHz.
BuiltinPtr new_vocoder();

}  // namespace quelvor
