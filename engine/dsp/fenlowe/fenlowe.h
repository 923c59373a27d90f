#pragma once
// The stem splitter on a track: records what the track plays into its live
// session and, once stems exist, plays them in place of the track, each with
// its level, mute and solo.
#include <array>
#include <cstdint>
#include <memory>

#include "builtin/builtin.h"
#include "dsp/fenlowe/session.h"

namespace quelvor::fenlowe {

inline constexpr std::size_t k_param_count = 13;
enum ParamIndex : std::size_t {
    p_vocals_db, p_drums_db, p_bass_db, p_other_db,
    p_vocals_mute, p_drums_mute, p_bass_mute, p_other_mute,
    p_vocals_solo, p_drums_solo, p_bass_solo, p_other_solo,
    p_play,
};

// Linear target gains of the four stems from the parameter values.
std::array<float, k_stems> stem_gains(const std::array<double, k_param_count>& params);

class FenloweProcessor final : public Builtin {
public:
    FenloweProcessor();
    ~FenloweProcessor() override;

    void prepare(float sample_rate, std::uint32_t max_frames) override;
    void apply_params(const ParamMap& params) override;
    void set_state(std::optional<std::string_view> text) override;
    bool set_param(std::uint32_t index, double value) override;
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
    void reset() override;
    void poll(bool wait) override;
    std::shared_ptr<DelayBank> taps() override { return taps_.record; }

    // For tests and the panel.
    const StemSession& session_record() const { return record_; }
    const LiveRef& live() const { return live_; }
    const std::array<double, k_param_count>& params() const { return params_; }

private:
    void refresh_playing_stems() noexcept;
    void attach(LiveRef next);

    StemSession record_;
    MeterTaps taps_;
    std::array<double, k_param_count> params_{};
    LiveRef live_;
    std::shared_ptr<const StemSet> playing_;
    std::uint64_t cached_revision_ = ~std::uint64_t{0};
    std::array<float, k_stems> gains_{1.0f, 1.0f, 1.0f, 1.0f};
    float rate_ = 48000.0f;
    float coeff_ = 0.0f;
};

BuiltinPtr new_fenlowe();

// How many stems loaders processors have started in this process (tests).
int loader_starts();

}  // namespace quelvor::fenlowe
