#pragma once
// The Hendrove built-in: an amp and cabinet for a DI guitar or bass whose
// whole rig is its state text; its ten parameters are offsets on that rig.
//
// Who touches what: prepare and set_state run on the main thread and make
// builds; process installs a pending build by swapping pointers after a 6 ms
// fade-out and fades the new rig in. Replaced builds wait in two fixed
// retired places until a main-thread operation frees them, so process never
// frees or allocates.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "builtin/builtin.h"
#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/build.h"
#include "dsp/hendrove/rig.h"

namespace quelvor::hendrove {

inline constexpr std::size_t k_param_count = 10;

class HendroveProcessor final : public Builtin {
public:
    HendroveProcessor();
    ~HendroveProcessor() override;

    void prepare(float sample_rate, std::uint32_t max_frames) override;      // [main-thread]
    void apply_params(const ParamMap& params) override;                     // [main-thread, audio-thread]
    void set_state(std::optional<std::string_view> text) override;          // [main-thread]
    bool set_param(std::uint32_t index, double value) override;             // [audio-thread]
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
    void reset() override;                                                  // [audio-thread]
    std::uint32_t latency() const override;                                 // [audio-thread]
    std::shared_ptr<DelayBank> taps() override { return taps_; }            // [main-thread]

    // Inspection for tests and the panel's state copy.
    const Rig& rig() const noexcept { return current_->rig; }
    bool has_pending() const noexcept { return pending_ != nullptr; }
    float param(std::size_t i) const noexcept { return params_[i]; }
    const AmpSettings& target_settings() const noexcept { return target_; }
    bool mono() const noexcept { return mono_; }

private:
    void derive_target() noexcept;
    void install(std::unique_ptr<RigBuild>& build) noexcept;  // swaps; build then holds the old parts
    void free_retired() noexcept;
    void run_stages(std::vector<StageInstance>& list, std::span<float> l, std::span<float> r,
                    const ProcessContext& ctx) noexcept;
    void play_target(float* l, float* r, std::size_t n, float ab_step) noexcept;

    RigChannel channels_[2];
    std::unique_ptr<RigBuild> current_;
    std::unique_ptr<RigBuild> pending_;
    std::array<std::unique_ptr<RigBuild>, 2> retired_;
    std::optional<std::string> state_text_;
    bool state_given_ = false;
    const AmpVoicing* voicing_;
    std::uint32_t block_ = 4096;
    float rate_ = 48000.0f;
    std::array<float, k_param_count> params_{};
    AmpSettings current_settings_{}, target_{};
    float ab_target_ = 0.0f;
    bool first_block_ = true;
    bool heard_ = false;  // a block has been played since the last install at once
    float fade_ = 1.0f;
    float ab_pos_ = 0.0f;
    float loudness_ms_ = 0.0f;
    std::uint64_t mono_count_ = 0;
    bool mono_ = false;
    bool was_playing_ = false;
    std::size_t target_pos_ = 0;
    std::shared_ptr<DelayBank> taps_;
};

BuiltinPtr new_hendrove();

// The amp settings for a rig under the ten parameter values (table order:
// gain, bass, mid, treble, presence, tight, cab_blend, level_db, input_db, ab).
AmpSettings derive_amp_settings(const Rig& rig, const std::array<float, k_param_count>& params) noexcept;

}  // namespace quelvor::hendrove
