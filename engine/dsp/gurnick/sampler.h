#pragma once
// The drum-kit sampler's processor: 80 pad voices playing a decoded kit,
// a processing chain per pad (EQ, compressor, transient shaper, saturation)
// and a kit bus (EQ, parallel compression, glue, room, drive, level).
//
// Threads: the main thread builds it, prepares it, gives it its state
// (set_state turns the state into pad settings and a kit load) and polls
// it; the audio thread processes, resets and applies parameters without a
// lock or an allocation. The kit arrives through the shared KitSlot, which
// the loader thread fills; a kit the audio thread lets go of travels back to
// the main thread through the retire ring, so it is never freed on the
// audio thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/buscomp/buscomp.h"
#include "dsp/compressor/compressor.h"
#include "dsp/gurnick/kit_load.h"
#include "dsp/gurnick/pad_params.h"
#include "dsp/space/reverb.h"
#include "dsp/transient/transient.h"
#include "services/filters/biquad.h"
#include "services/threads/retire_ring.h"

namespace quelvor {

inline constexpr std::size_t k_gurnick_voices = 80;
inline constexpr std::size_t k_gurnick_chunk = 8192;
inline constexpr std::size_t k_kit_param_count = 16;

enum KitParam : std::size_t {
    kp_level_db, kp_glue, kp_room, kp_room_size, kp_room_decay_s, kp_humanize_ms, kp_humanize_vel,
    kp_layer_xfade, kp_polyphony, kp_rr_mode, kp_bus_low_db, kp_bus_mid_db, kp_bus_presence_db,
    kp_bus_air_db, kp_parallel, kp_bus_drive,
};

// One pad's parameters in the forms the voices use.
struct PadSettings {
    double pitch_ratio = 1.0;
    double start_s = 0.0;
    float eq_low_hz = 100, eq_low_db = 0;
    float eq_mid1_hz = 400, eq_mid1_db = 0, eq_mid1_q = 1;
    float eq_mid2_hz = 3000, eq_mid2_db = 0, eq_mid2_q = 1;
    float eq_high_hz = 8000, eq_high_db = 0;
    float trans_attack_db = 0, trans_sustain_db = 0;
    float gain = 1;
    float pan_left = 1, pan_right = 1;
    float attack_s = 0, hold_s = 0;
    float decay_s = 0;  // +infinity: the sample's own tail
    float release_s = 0.15f;
    float lowpass_hz = 20000, highpass_hz = 20;
    float damping = 1.414f;
    float drive = 0;
    float vel_sens = 0.75f;
    std::int32_t choke = -1;
    float room_send = 1;
    float comp_threshold_db = -12, comp_ratio = 1, comp_attack_ms = 10, comp_release_ms = 120, comp_makeup_db = 0;
    std::uint8_t sat_type = 0;
    std::uint8_t hit = 0;
    bool gated = false, reverse = false, mute = false, solo = false;
    bool eq_active = false;
    bool comp_active = false;
};

PadSettings compile_pad_settings(const PadParams& p);

struct PadVoice {
    float lp_state[4] = {};  // s1, s2 left; s1, s2 right
    float hp_state[4] = {};
    float layer_gain[2] = {1, 0};
    double position = 0;  // seconds
    double step = 0;      // seconds per output frame
    double end = 0;
    std::uint64_t sequence = 0;
    std::uint16_t layer[2] = {};
    std::uint16_t rr[2] = {};
    float velocity_gain = 1;
    std::uint32_t start_delay = 0;
    float level = 0;
    std::uint32_t stage_timer = 0;
    float fade_gain = 1, fade_rate = 0;
    float gain_left = 0, gain_right = 0;
    float lp_coef = 0, hp_coef = 0;
    std::uint16_t pad = 0;
    std::uint8_t note = 0;
    std::uint8_t layer_count = 1;
    std::uint8_t stage = 0;  // 0 attack, 1 hold, 2 decay, 3 release
    bool active = false;
    bool old_kit = false;
};

struct PadChain {
    CompressorState comp;
    TransientState transient;
    BiquadSection eq[2][4];  // channel, band
    float eq_values[10] = {};  // smoothed: low f, low g, bell1 f, g, q, bell2 f, g, q, high f, g
    float applied_comp[5] = {};  // threshold, ratio, attack, release, make-up as last applied
    float applied_transient[2] = {};
    bool comp_applied = false;
    bool transient_applied = false;
    Oversampler os[2];
    float dc_in[2] = {}, dc_out[2] = {};
    bool eq_active = false;
    bool drive_prepared = false;
};

struct MicGain {
    std::uint64_t name_hash = 0;
    float left = 1, right = 1;
};

// Kits the audio thread lets go of, freed on the main thread.
using KitRetireRing = RetireRing<LoadedKitPtr>;

class GurnickProcessor final : public Builtin {
public:
    GurnickProcessor();
    ~GurnickProcessor() override;

    void prepare(float sample_rate, std::uint32_t max_frames) override;
    void apply_params(const ParamMap& params) override;
    void set_state(std::optional<std::string_view> text) override;
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
    void reset() override;
    void poll(bool wait) override;
    std::shared_ptr<DelayBank> taps() override { return meters_.record; }

    // Read by tests, the panel and the commands.
    const KitSlotPtr& slot() const { return slot_; }
    const LoadedKitPtr& current_kit() const { return current_; }
    const PadSettings& pad_settings(std::uint8_t note) const { return settings_[note & 127]; }
    float kit_param(std::size_t i) const { return kit_values_[i]; }
    const ResolvedKitParams& resolved() const { return resolved_; }
    std::size_t active_voices() const;
    // Tests turn the whole-frame reads off to compare with the cubic read.
    void set_direct_reads(bool on) { direct_reads_ = on; }
    // Tests turn the chunk-wise envelopes off to compare with frame by frame.
    void set_block_envelopes(bool on) { block_envelopes_ = on; }

private:
    friend struct GurnickAccess;
    void apply_kit_params();
    void refresh_kit_mic_gains();
    void start_load();
    void take_kit_from_slot();
    void note_on(std::uint8_t note, int velocity, const ProcessContext& ctx);
    void note_off(std::uint8_t note);
    void render_pads(std::span<float> left, std::span<float> right, std::size_t room_offset, const ProcessContext& ctx);
    void render_voice(PadVoice& v, const PadSettings& s, std::size_t frames, float& peak);
    bool sum_mics_at_whole_frames(const PadVoice& v, const PadSettings& s, const LoadedRoundRobin* const* rrs,
                                  std::size_t mics, std::size_t skip, std::size_t frames, float* out_l,
                                  float* out_r) const;
    void render_envelope_then_gains(PadVoice& v, std::size_t frames, std::size_t skip, std::uint32_t attack,
                                    std::uint32_t hold, float decay, float release, float target_l, float target_r,
                                    float glide, float& peak);
    void run_pad_chain(std::uint8_t note, const PadSettings& s, std::size_t frames, const ProcessContext& ctx);
    void run_kit_bus(std::span<float> left, std::span<float> right, const ProcessContext& ctx);
    float next_random() noexcept;
    void set_rate_constants();
    void start_fade(PadVoice& v, float rate) noexcept;
    void retire(LoadedKitPtr& kit) noexcept;
    std::int64_t voice_group(std::uint8_t note, const LoadedKit& kit) const noexcept;

    BusCompState glue_;
    ReverbState room_;
    std::vector<float> room_send_[2];
    std::vector<PadChain> chains_;
    CompressorState parallel_;
    BiquadSection bus_eq_[2][4];
    float bus_eq_gain_[4] = {};
    Oversampler drive_os_[2];
    std::vector<float> drive_scratch_;  // a chunk at four times the rate
    std::vector<float> voice_scratch_[2];  // one voice's mics summed at whole frames
    std::vector<float> envelope_scratch_[3];  // one voice's envelope and left and right gains
    bool direct_reads_ = true;
    bool block_envelopes_ = true;
    bool drive_prepared_ = false;
    std::vector<float> parallel_scratch_[2];
    std::vector<float> pad_scratch_[2];
    ResolvedKitParams resolved_;
    std::optional<std::string> stored_text_;
    std::uint64_t revision_seen_ = UINT64_MAX;
    std::optional<KitLoadRequest> request_;
    KitSlotPtr slot_;
    std::array<PadVoice, k_gurnick_voices> voices_{};
    std::array<PadSettings, 128> settings_{};
    std::vector<std::uint16_t> rr_cycle_, rr_last_;  // 128 notes x 16 layer slots
    MeterTaps meters_;
    std::uint32_t block_size_ = 1024;
    LoadedKitPtr current_, previous_;
    KitRetireRing retired_;
    std::array<MicGain, 8> mic_gains_{};
    std::size_t mic_gain_count_ = 0;
    std::array<std::array<float, 2>, 8> mic_pairs_{};
    std::uint64_t hit_counter_ = 0;
    std::array<float, k_kit_param_count> kit_values_{};
    std::array<float, 128> hit_meter_{}, gr_meter_{};
    ParamMap stored_params_, glue_params_, room_params_;
    float sample_rate_ = 48000.0f;
    // What every voice's render takes from the rate: the gains' glide and the
    // filters' coefficients at 19.99 kHz (or 0.45 x rate) and 20.5 Hz.
    struct {
        float glide = 0.0f, widest_coef = 0.0f, narrowest_coef = 0.0f;
    } rate_constants_;
    std::uint32_t random_ = 0x9E3779B9u;
    float output_gain_ = 1.0f;
    std::uint32_t room_tail_ = 0;
    std::uint32_t hit_number_ = 0;
    bool any_solo_ = false;
    bool raw_ = false;
    bool wait_ = false;
    bool processed_once_ = false;
    std::array<std::uint8_t, 80> note_list_{};
    std::array<std::uint16_t, 80> sort_space_{};
};

// Tests read the processor's inner parameter maps and bus state through this.
struct GurnickAccess {
    static const ParamMap& glue_params(const GurnickProcessor& p) { return p.glue_params_; }
    static const ParamMap& room_params(const GurnickProcessor& p) { return p.room_params_; }
    static const ParamMap& stored_params(const GurnickProcessor& p) { return p.stored_params_; }
    static float output_gain(const GurnickProcessor& p) { return p.output_gain_; }
    static float bus_eq_gain(const GurnickProcessor& p, int band) { return p.bus_eq_gain_[band]; }
    static std::uint32_t room_tail(const GurnickProcessor& p) { return p.room_tail_; }
};

// The built-in's constructor for the factory.
BuiltinPtr new_gurnick();

// The effective value of kit parameter i: the stored value shifted by the
// active mix's bus value (clamped), or as stored.
double kit_param_value(const ResolvedKitParams& resolved, const ParamMap& stored, std::size_t i);

}  // namespace quelvor
