#pragma once
// Ulvan, the sampled-instrument player: twelve parameters, a state text that
// names an instrument and an articulation, a background load per instrument
// and rate, and the audio block: MIDI, keyswitches, pitch bend, note
// profiles, voices, tone tilt, level, the blend of two recorded outputs and
// the meters the panel reads.
//
// Threads: the main thread builds it, prepares it, gives it its state and
// polls it; the audio thread processes, resets and sets parameters without a
// lock or an allocation. Instruments arrive through SampledShared, which the
// loader fills; an instrument the audio thread lets go of travels back to
// the main thread through the retire ring and is freed there.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/sampled/instrument_load.h"
#include "dsp/sampled/profile.h"
#include "services/threads/retire_ring.h"

namespace quelvor {

inline constexpr std::size_t k_sampled_param_count = 12;
enum SampledParam : std::size_t {
    sp_level_db, sp_tone, sp_release_ms, sp_legato, sp_slide_ms, sp_release_noise, sp_fret_noise, sp_humanize,
    sp_vel_curve, sp_string_lock, sp_chan_strings, sp_blend,
};

struct SampledAsset {
    std::optional<std::string> instrument, id, articulation;
};

// [any thread] Never fails: an invalid text gives three absent fields.
SampledAsset parse_sampled_asset(std::optional<std::string_view> text);
// [any thread] None when all three are absent; compact JSON otherwise.
std::optional<std::string> write_sampled_asset(const SampledAsset& asset);
// [main-thread or command threads] Reads the disk.
std::optional<std::filesystem::path> resolve_instrument_folder(const SampledAsset& asset);
// [any thread] SipHash of the lower-cased text; never 0.
std::uint64_t articulation_key(std::string_view text);

class SampledPlayer final : public Builtin {
public:
    SampledPlayer();
    ~SampledPlayer() override;

    void prepare(float sample_rate, std::uint32_t max_frames) override;
    void apply_params(const ParamMap& params) override;
    void set_state(std::optional<std::string_view> text) override;
    bool set_param(std::uint32_t index, double value) override;
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
    void reset() override;
    void poll(bool wait) override;
    std::shared_ptr<DelayBank> taps() override { return meters_; }

    // Read by tests and the commands.
    const SampledSharedPtr& shared() const { return shared_; }
    const LoadedInstrumentPtr& active_instrument() const { return active_; }
    std::size_t selected_articulation() const { return selected_; }
    const VoiceBank& voices() const { return bank_; }
    const PlaySettings& play_settings() const { return settings_; }
    float param(std::size_t i) const { return values_[i]; }
    std::size_t active_voices() const;

private:
    void update_derived();
    void select_asset_articulation();
    void take_instrument_from_slot();
    void handle_event(const MidiEvent& e, std::uint64_t clock);
    void publish_last_note(std::uint64_t newest_before);
    void write_meters();
    void retire(LoadedInstrumentPtr& inst) noexcept;
    ProfileContext context(std::uint64_t clock);
    std::array<float, 2> weights(const LoadedInstrument* inst, bool previous) const;

    std::optional<std::filesystem::path> folder_;
    double load_rate_ = 0.0;
    std::optional<std::string> state_text_;
    SampledSharedPtr shared_;
    VoiceBank bank_;
    FrettedState fretted_;
    std::shared_ptr<DelayBank> meters_;
    LoadedInstrumentPtr active_, previous_;
    RetireRing<LoadedInstrumentPtr> retired_;
    std::uint64_t articulation_key_ = 0;
    std::size_t selected_ = 0;
    std::array<float, k_sampled_param_count> values_{};
    float tilt_[2] = {0.0f, 0.0f};
    std::uint64_t clock_ = 0;
    std::array<float, 128> note_levels_{};
    PlaySettings settings_;
    float sample_rate_ = 48000.0f;
    float gain_ = 1.0f, tone_ = 0.0f, blend_ = 0.0f;
    float peak_ = 0.0f;
    std::uint32_t random_ = 0x2545F491u;
    std::uint32_t serial_ = 0;
    int active_profile_ = 0;  // 0 generic, 1 fretted
    bool wait_ = false;
    bool started_ = false;
};

// The built-in's constructor for the factory.
BuiltinPtr new_sampled();

}  // namespace quelvor
