#pragma once
// The analog synth's processor: one mono/duo voice rendered at four times the
// rate, the pattern player (arpeggiator and step sequencer) in front of it and
// the tape delay, spring and soft ceiling behind it.
//
// Threads: the main thread constructs it, runs prepare and the first
// apply_params; afterwards the owning thread (the audio thread for the
// engine's instance, the GUI thread for a panel's private one) alone calls
// process, apply_params, set_param and reset. Only the meter block is shared:
// the processor stores its slots and ring with plain relaxed stores.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/halfband/halfband.h"
#include "dsp/vintrel/params.h"

namespace quelvor {

struct VintrelKey {
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
};

// Up to 16 keys in arrival order, most recent last.
struct VintrelKeyList {
    std::array<VintrelKey, 16> keys{};
    std::uint32_t count = 0;

    int find(std::uint8_t key) const noexcept;
    void remove_at(std::uint32_t i) noexcept;
    bool remove(std::uint8_t key) noexcept;
    // Pattern lists: no duplicates, a full list ignores new keys.
    void add_unique(std::uint8_t key, std::uint8_t velocity) noexcept;
    // Voice list: an existing key moves to the end, a full list drops its oldest.
    void push_latest(std::uint8_t key, std::uint8_t velocity) noexcept;
    void clear() noexcept { count = 0; }
};

struct VintrelSeqStep {
    bool on = true, tie = false, accent = false, glide = false;
    std::int8_t note = 0;
};

struct PatternSettings {
    std::array<VintrelSeqStep, 16> steps{};
    int mode = 0;
    int octaves = 1;
    double step_beats = 0.25;
    int length = 16;
    double gate = 0.5;
    double swing = 0.0;
    bool arp_on = false, seq_on = false, arp_latch = false, seq_latch = false;
};

struct StepClock {
    double origin = 0.0;
    double step_length = 6000.0;
    std::int64_t next_step = 0;
    std::int64_t section_start = 0;
    std::int64_t next_section_start = INT64_MAX;
    bool running = false;
    bool released = false;
    std::uint64_t arp_counter = 0;
    std::int32_t current_step = -1;
    std::uint32_t random = 0x51ED2701u;
};

struct PatternEvent {
    std::uint8_t kind = 0;  // 0 note-on (adds), 1 legato note-on (replaces), 2 note-off
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    bool accent = false;
    bool glide = false;
};

struct PatternPlayer {
    PatternSettings settings;
    VintrelKeyList held, chord;
    StepClock clock;
    bool sounding = false;
    std::uint8_t sounding_key = 0;
    bool prev_tie = false, prev_glide = false;
    bool gate_off_pending = false;
    double gate_off_at = 0.0;
    bool event_pending = false;
    PatternEvent pending;
};

struct VintrelGlide {
    float current = 60.0f, target = 60.0f, start = 60.0f;
    std::uint32_t steps_left = 0, total_steps = 0;
    float coefficient = 0.0f;
    bool exponential = false;
};

struct VintrelOsc {
    float phase = 0.0f;
    bool sync_pending = false;
    float sync_jump = 0.0f, sync_fraction = 0.0f;
};

struct VintrelWeights {
    float triangle = 0.0f, saw = 0.0f, pulse = 0.0f, width = 0.5f;
};

struct VintrelDrift {
    std::uint32_t state = 0;
    float target = 0.0f;
    std::uint32_t hold = 0;
    float stage1 = 0.0f, stage2 = 0.0f;
};

struct VintrelLfo {
    double phase = 0.0;
    float next_random = 0.0f, prev_random = 0.0f;
    std::uint32_t state = 0;
    float out = 0.0f;
};

enum : std::uint8_t { env_idle = 0, env_attack, env_decay, env_sustain, env_release };

struct VintrelEnvelope {
    double cached_attack = __builtin_nan(""), cached_decay = __builtin_nan(""), cached_release = __builtin_nan("");
    double cached_rate = __builtin_nan("");
    float attack_coef = 0.0f, decay_coef = 0.0f, release_coef = 0.0f, sustain = 0.0f;
    bool loop = false;
    float level = 0.0f;
    std::uint8_t state = env_idle;
};

struct VintrelTapeDelay {
    std::vector<float> line;
    std::size_t write = 0;
    float rate = 48000.0f;
    double current = 0.0;  // samples; 0 = not set yet
    double wow_phase = 0.0;
    float lowpass = 0.0f, highpass = 0.0f;
};

struct VintrelLine {
    std::vector<float> samples;
    std::size_t position = 0;
    float lowpass = 0.0f;
};

inline constexpr std::size_t vintrel_smoothed_count = 19;
enum : std::uint32_t {
    sm_log_cutoff = 0, sm_resonance, sm_mix1, sm_mix2, sm_mix3, sm_mix_sub, sm_mix_noise, sm_feedback, sm_drive,
    sm_out_drive, sm_shape1, sm_shape2, sm_shape3, sm_out_gain, sm_env_amount, sm_delay_mix, sm_delay_feedback,
    sm_spring_mix, sm_bass_comp,
};

// Meter block value slots.
enum : std::uint32_t {
    vslot_load = 0, vslot_peak, vslot_amp_env, vslot_filter_env, vslot_cutoff, vslot_step, vslot_note_ons,
    vslot_last_key, vslot_keys_held, vslot_pitch1, vslot_pitch2, vslot_lfo1, vslot_lfo2, vslot_osc3, vslot_quiet,
    vslot_voices, vslot_clock, vslot_resonance, vslot_drive,
};

struct VintrelProcessor {
    std::array<float, vintrel_param_count> p{};
    std::array<float, vintrel_param_count> p_min{}, p_max{};
    std::array<bool, vintrel_param_count> p_round{};
    float rate = 48000.0f;
    bool params_applied = false;

    PatternPlayer pattern;
    VintrelKeyList voice_keys;
    float velocity = 0.8f, accent = 0.0f, main_note = 60.0f;
    float bend = 0.0f, cc_wheel = 0.0f, pressure = 0.0f;
    std::array<VintrelGlide, 2> glide{};
    bool note_played = false;
    bool was_playing = false;
    std::uint64_t internal_clock = 0;
    bool quiet = true;
    std::uint64_t silence = 0;
    std::uint32_t note_ons = 0;
    std::uint8_t last_key = 60;
    float load = 0.0f;

    // voice
    std::array<VintrelOsc, 3> osc{};
    float sub_phase = 0.0f;
    std::uint32_t noise_state = 0xC0FFEFu, mod_noise_state = 0xBAD5EEDu;
    float pink1 = 0.0f, pink2 = 0.0f, pink3 = 0.0f;
    std::array<VintrelDrift, 4> drift{};
    std::uint32_t drift_tick = 0;
    std::array<VintrelLfo, 2> lfo{};
    VintrelEnvelope fenv, aenv;
    double ladder[4] = {0, 0, 0, 0};
    float feedback_sample = 0.0f;
    std::array<float, vintrel_smoothed_count> smooth1{}, smooth2{};
    HalfBandFilter dec1, dec2;
    float osc3_mod = 0.0f;
    float last_fc = 0.0f, last_r = 0.0f, last_d = 0.0f;

    // effects
    VintrelTapeDelay delay;
    std::array<VintrelLine, 6> allpass;
    VintrelLine line_a, line_b;

    std::shared_ptr<DelayBank> meter;
};

// The factory's constructor. [main-thread] allocates.
BuiltinPtr new_vintrel_processor();

// The record itself, for tests and the panel's private instance.
std::unique_ptr<VintrelProcessor> make_vintrel_processor();
void vintrel_prepare(VintrelProcessor& v, float sample_rate);
void vintrel_apply_params(VintrelProcessor& v, const ParamMap* params);
void vintrel_set_param(VintrelProcessor& v, std::uint32_t index, double value) noexcept;
void vintrel_reset(VintrelProcessor& v) noexcept;
// [audio-thread] renders min(left, right) frames; the longer buffer's rest is zeroed.
void vintrel_process(VintrelProcessor& v, std::span<float> left, std::span<float> right,
                     const ProcessContext& ctx) noexcept;

// Internals shared by the processor's files.
void render_vintrel_voice(VintrelProcessor& v, float* left, float* right, std::uint32_t frames, float tempo) noexcept;
void select_vintrel_notes(VintrelProcessor& v, bool glide_allowed, float glide_ms) noexcept;
void vintrel_release_envelopes(VintrelProcessor& v) noexcept;
void vintrel_snap_smoothing(VintrelProcessor& v) noexcept;
void vintrel_clear_lines(VintrelProcessor& v) noexcept;
void vintrel_smoothing_targets(const VintrelProcessor& v, float* targets) noexcept;
float vintrel_osc_sample(VintrelOsc& osc, float dt, const VintrelWeights& w) noexcept;
float halfband_decimate(HalfBandFilter& f, float a, float b) noexcept;
// `count` samples (even, 2 to 256) decimated into count / 2 at once, the same
// outputs and ring as halfband_decimate on each pair.
void halfband_decimate_run(HalfBandFilter& f, const float* in, std::uint32_t count, float* out) noexcept;
VintrelWeights vintrel_wave_weights(int wave, float s, float w) noexcept;
// The cutoff's and the ladder's per-sample functions without the library's
// transcendentals: 2^e as a float, and tan(pi x) for x in (0, 0.5) (the
// ladder uses the sine and cosine behind it).
float vintrel_exp2(float e) noexcept;
double vintrel_tan_pi(double x) noexcept;
inline float vintrel_soft_clip(float x) noexcept {
    if (x > 4.97f) return 1.0f;
    if (x < -4.97f) return -1.0f;
    float y = x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
    return y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
}
float vintrel_ceiling(float v) noexcept;
inline float vintrel_uniform(std::uint32_t& x) noexcept {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(static_cast<double>(x) * (1.0 / 4294967296.0) * 2.0 - 1.0);
}

// Pattern player.
void pattern_block_start(VintrelProcessor& v, const ProcessContext& ctx) noexcept;
void pattern_key_down(VintrelProcessor& v, std::uint8_t key, std::uint8_t velocity, double position) noexcept;
void pattern_key_up(VintrelProcessor& v, std::uint8_t key) noexcept;
// The next note event before absolute position `before`, with its position.
bool pattern_next_event(VintrelProcessor& v, double before, PatternEvent& event, double& at) noexcept;
void pattern_stop(VintrelProcessor& v) noexcept;
void pattern_clear(PatternPlayer& p) noexcept;
double pattern_step_time(const StepClock& c, double swing, std::int64_t k) noexcept;
void apply_pattern_event(VintrelProcessor& v, const PatternEvent& e) noexcept;

// Beats of the sync rows' indices 1-13 (index 0 is unused).
inline constexpr double vintrel_sync_beats[14] = {0,   16, 8, 4, 2, 1.5, 1, 2.0 / 3.0, 0.75, 0.5, 1.0 / 3.0, 0.25,
                                                  1.0 / 6.0, 0.125};
inline constexpr double vintrel_rate_beats[7] = {1, 0.75, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};

}  // namespace quelvor
