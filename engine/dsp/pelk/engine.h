#pragma once
// The slicer engine behind the "pelk" and "thessow" built-ins: plays the cuts
// of one recording from the keyboard through a bus of filter, drive, crush
// and four effect built-ins.
//
// Threads:
//  - The main thread builds the engine and calls prepare, set_state,
//    apply_params and poll before it goes to the audio thread, and destroys it.
//  - The audio thread calls process, apply_params, reset; nothing there
//    allocates, locks or frees.
//  - A loader thread, started by set_state when the recording is not in the
//    audio cache, decodes it and publishes it in the shared loader slot, then
//    ends. It touches only the slot and meter cell 7.
//  - The audio thread only loads the slot: it attaches the recording once and
//    never lets go of one; the engine's references are released by its
//    destructor on the main thread, and the loader drops what its swap hands back.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/pelk/recordings.h"
#include "services/threads/guarded_ref.h"

namespace quelvor {

inline constexpr std::size_t k_pelk_slices = 48;
inline constexpr std::size_t k_pelk_voices = 16;
inline constexpr std::size_t k_pelk_chunk = 4096;
inline constexpr std::size_t k_pelk_param_count = 30;

enum PelkParam : std::size_t {
    pk_level_db, pk_keymap, pk_split, pk_slice, pk_pitch_lock, pk_root, pk_transpose, pk_play, pk_attack_ms,
    pk_release_ms, pk_glide_ms, pk_mono, pk_stutter, pk_reverse, pk_velocity, pk_filter, pk_cutoff, pk_resonance,
    pk_wobble, pk_wobble_rate, pk_drive, pk_crush, pk_squash, pk_comp, pk_delay, pk_delay_sync, pk_delay_feedback,
    pk_reverb, pk_reverb_size, pk_width,
};

// The engine's copy of one cut. Until the recording's rate is known, start
// and end hold -1 - seconds.
struct PlaySlice {
    std::uint32_t has_pitch = 0;
    float pitch = 0.0f;
    double start = 0.0, end = 0.0;  // frames of the recording
    float gain = 1.0f;
    float tune = 0.0f;
    bool rev = false;
};

struct PelkVoice {
    std::uint64_t slice = 0;
    double position = 0.0;
    double rate = 1.0, target_rate = 1.0;
    float pan_left = 1.0f, pan_right = 1.0f;
    std::uint64_t serial = 0;
    double stutter_countdown = 0.0;
    float envelope = 0.0f;
    float velocity_gain = 1.0f;
    float choke = 1.0f;
    std::uint8_t note = 0;
    std::uint8_t state = 0;  // 0 free, 1 playing, 2 releasing
    bool held = false;
    bool pad = false;
};

struct ResolvedKey {
    std::size_t slice = 0;
    float semitones = 0.0f;
    bool pad = false;
};

// Bus stages, apart so they can be checked on their own. [audio-thread]
float pelk_soft_clip(float y);
// The filter's corner for a wobble phase in [0, 1): 5 octaves of swing at wobble 1.
double pelk_filter_frequency(double cutoff, double wobble, double phase, double rate);
struct PelkCrush {
    float counter = 0.0f;
    float held[2] = {};
    void run(float* left, float* right, std::size_t n, float crush);
};

using PelkLoaderSlot = GuardedRef<CachedAudioPtr>;

class PelkEngine final : public Builtin {
public:
    PelkEngine();
    ~PelkEngine() override;

    void prepare(float sample_rate, std::uint32_t max_frames) override;
    void apply_params(const ParamMap& params) override;
    void set_state(std::optional<std::string_view> text) override;
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
    void reset() override;
    void poll(bool wait) override;
    std::shared_ptr<DelayBank> taps() override { return meters_; }

    // [audio-thread] the key mapping and one MIDI event (also used by tests)
    std::optional<ResolvedKey> resolve_key(std::uint8_t note) const;
    void apply_midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2);

    // Read by tests and the panel.
    const CachedAudioPtr& attached() const { return attached_; }
    std::size_t slice_count() const { return slice_count_; }
    const PlaySlice& slice(std::size_t i) const { return slices_[i]; }
    const PelkVoice& voice(std::size_t i) const { return voices_[i]; }
    std::size_t selected_slice() const { return selected_; }
    const ParamMap& effect_map(std::size_t i) const { return fx_maps_[i]; }
    std::uint64_t effect_applies(std::size_t i) const { return fx_applies_[i]; }
    double wobble_phase() const { return wobble_phase_; }

    static std::shared_ptr<PelkLoaderSlot> loader_slot_of(const PelkEngine& e) { return e.slot_; }

private:
    void apply_settings(const std::array<double, k_pelk_param_count>& values);
    void attach(CachedAudioPtr audio);
    void note_on(std::uint8_t note, std::uint8_t velocity);
    void note_off(std::uint8_t note);
    double stutter_period(double tempo) const;
    void render_span(std::size_t first, std::size_t count, double tempo);
    void render_voice(PelkVoice& v, std::size_t first, std::size_t count, double tempo);
    void run_chain(std::span<float> left, std::span<float> right, std::size_t offset, std::size_t n,
                   const ProcessContext& ctx);
    double param(PelkParam p) const { return values_[p]; }

    std::vector<float> scratch_l_, scratch_r_;
    std::optional<std::string> source_;
    std::array<PlaySlice, k_pelk_slices> slices_{};
    std::size_t slice_count_ = 0;
    std::array<PelkVoice, k_pelk_voices> voices_{};
    std::array<std::uint8_t, 16> held_keys_{};
    std::size_t held_count_ = 0;
    std::shared_ptr<PelkLoaderSlot> slot_;
    CachedAudioPtr attached_;
    std::shared_ptr<DelayBank> meters_;

    std::array<BuiltinPtr, 4> fx_;  // ott, compressor, delay, reverb
    std::array<ParamMap, 4> fx_maps_;
    std::array<std::uint64_t, 4> fx_applies_{};

    std::uint64_t note_serial_ = 0;
    std::size_t selected_ = 0;
    double last_slice_param_ = -1.0;
    std::array<double, k_pelk_param_count> values_{};

    float filter_state_[4] = {};  // s1, s2 left; s1, s2 right
    double wobble_phase_ = 0.0;
    PelkCrush crush_;
    float gain_ = 0.7071f, target_gain_ = 0.7071f;
    float drive_comp_ = 1.0f;
    float out_peak_ = 0.0f;

    float rate_ = 48000.0f;
    double last_tempo_ = 120.0;  // the current block's, for note-ons
    std::uint32_t block_limit_ = k_pelk_chunk;
    bool force_ = true;
    bool wait_ = false;
};

// The factory's constructor for both slicer ids.
BuiltinPtr new_pelk();

// The slicer's rows in table order, shared by "pelk" and "thessow".
std::span<const std::string_view> pelk_param_keys();

}  // namespace quelvor
