#pragma once
// One channel of an amp rig: input filters, one to three soft-clipping stages
// at four times the rate, sag, a soft ceiling, the four-band tone stack, the
// cabinet FIR and the output gain; and the voicing rows that shape the stages.
//
// [audio-thread] update_amp_coefficients, run_amp_stages, process_rig_sample,
// reset_rig_channel and copy_rig_channel_state never allocate.
// [main-thread] new_rig_channel, reserve_cab_history and set_fir_taps may
// allocate (set_fir_taps only when the history is shorter than twice the taps).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/hendrove/neural/learned.h"
#include "dsp/hendrove/neural/nam.h"
#include "dsp/hendrove/neural/rate.h"
#include "dsp/hendrove/rig.h"
#include "services/filters/biquad.h"

namespace quelvor::hendrove {

// The thirteen values the amp reads, derived from the parameters and the rig.
struct AmpSettings {
    float input_gain = 1.0f;
    float drive_db = 0.0f;
    float tight_hz = 80.0f;
    float push_db = 0.0f;
    float sag = 0.0f;
    float low_clean = 0.0f;
    float bass_db = 0.0f;
    float mid_db = 0.0f;
    float treble_db = 0.0f;
    float presence_db = 0.0f;
    float cab_blend = 1.0f;
    float out_gain = 1.0f;
    float capture_gain = 1.0f;
};

inline constexpr std::size_t k_amp_settings_count = 13;
// The settings as an array in declaration order, and back.
std::array<float, k_amp_settings_count> settings_values(const AmpSettings& s) noexcept;
AmpSettings settings_from_values(const std::array<float, k_amp_settings_count>& v) noexcept;
// Exact equality where NaN counts as different.
bool same_settings(const AmpSettings& a, const AmpSettings& b) noexcept;

struct AmpVoicing {
    std::string_view id;
    std::string_view display_name;
    std::string_view description;
    std::uint32_t stages = 0;
    std::array<float, 3> share{};
    std::array<float, 3> bias{};
    std::array<float, 3> hardness{};
    float coupling_hz = 20.0f;
    float interstage_hz = 20000.0f;
    float ceiling = 0.0f;  // drive of the final soft limit; 0 = none
};

// The instrument's voicing rows in table order (guitar five, bass three).
std::span<const AmpVoicing> amp_voicings(Instrument instrument) noexcept;
const AmpVoicing& linear_voicing() noexcept;
// "linear" gives the EQ-only row; an unknown text the instrument's default row.
const AmpVoicing& find_amp_voicing(Instrument instrument, std::string_view id) noexcept;
// A fresh rig for the voicing found for `id`, with its settings and cabinet.
Rig new_amp_rig(Instrument instrument, std::string_view id);

struct CabFir {
    std::vector<float> taps = {1.0f};
    std::vector<float> history = std::vector<float>(2, 0.0f);  // doubled: at least 2 x taps
    std::size_t position = 0;
};

struct RigChannel {
    CabFir cab;
    // Coefficient cache; instrument 2 = never computed.
    AmpSettings cached{};
    std::uint8_t cached_instrument = 2;
    Oversampler oversampler;
    // One-pole states ahead of the second and third stages.
    float couple2 = 0.0f, inter2 = 0.0f, couple3 = 0.0f, inter3 = 0.0f;
    BiquadSection bass, mid, treble, presence;
    BiquadSection tight, push, low_band;
    float sag_env = 0.0f;
    float dc_prev = 0.0f, dc_state = 0.0f;
    float g1 = 1.0f, g2 = 1.0f, g3 = 1.0f;
    float c_hp = 0.0f, c_lp = 0.0f, c_att = 0.0f, c_rel = 0.0f;
    // Each stage shaper's output at zero input, subtracted so silence stays silent.
    float rest[3] = {0.0f, 0.0f, 0.0f};
    float drive_meter = 0.0f;
    float last_sag_gain = 1.0f;
    float sample_rate = 48000.0f;
    // The neural model between the amp stages and the tone stack; a capture is
    // preferred over a learned amp. Only engine channels carry one.
    std::optional<neural::LoadedCapture> nam;
    std::optional<neural::LearnedNet> learned;
};

RigChannel new_rig_channel(float sample_rate);
void reserve_cab_history(RigChannel& ch, std::size_t taps);
void set_fir_taps(CabFir& cab, std::span<const float> taps);
void update_amp_coefficients(RigChannel& ch, const AmpSettings& s, const AmpVoicing& v, Instrument instrument) noexcept;
float run_amp_stages(RigChannel& ch, float x, const AmpSettings& s, const AmpVoicing& v) noexcept;
float process_rig_sample(RigChannel& ch, float x, const AmpSettings& s, const AmpVoicing& v) noexcept;
// The part of process_rig_sample after the neural model: tone stack, cabinet
// and output gain, on the model's (or the amp stages') output y.
float finish_rig_sample(RigChannel& ch, float y, const AmpSettings& s) noexcept;
// n samples through the channel's chain in place, through `pair` around it
// when given (the chain then runs at the model rate). Host sample i plays with
// `settings` except input_gain, cab_blend and out_gain, which ramp linearly
// from `from`'s values (i = 0) to `settings`' (i = n). A WaveNet capture runs
// over blocks, in three passes per piece (amp stages, model, the rest of the
// chain), with the results of process_rig_sample sample by sample.
void play_rig_chain(RigChannel& ch, neural::RateConverterPair* pair, float* samples, std::size_t n,
                    const AmpSettings& settings, const AmpSettings& from, const AmpVoicing& v) noexcept;
void reset_rig_channel(RigChannel& ch) noexcept;
void copy_rig_channel_state(RigChannel& to, const RigChannel& from) noexcept;
// Flushes input and tone filter memories that fell below the denormal range;
// finish_rig_sample calls it after every sample.
void flush_rig_channel_filters(RigChannel& ch) noexcept;

}  // namespace quelvor::hendrove
