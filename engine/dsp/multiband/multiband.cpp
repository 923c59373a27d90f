#include "dsp/multiband/multiband.h"

namespace quelvor {

void crossover_design(Crossover& c, float sample_rate, float frequency) noexcept {
    BiquadCoefficients lp = design_biquad(BiquadKind::LowPass, sample_rate, frequency, 0.7071f, 0.0f);
    BiquadCoefficients hp = design_biquad(BiquadKind::HighPass, sample_rate, frequency, 0.7071f, 0.0f);
    c.section[0].set(lp);
    c.section[1].set(lp);
    c.section[2].set(hp);
    c.section[3].set(hp);
}

MultibandState new_multiband_state() {
    MultibandState s;
    s.taps = new_meter_taps(6, 2);
    return s;
}

void multiband_prepare(MultibandState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void multiband_reset(MultibandState& s) noexcept {
    for (MultibandBand& b : s.band) b.envelope = 0.0f;
    for (Crossover* group : {s.split_low, s.split_high, s.allpass_low, s.key_low, s.key_high}) {
        group[0].clear();
        group[1].clear();
    }
}

namespace {

class Multiband final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { multiband_prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { multiband_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        multiband_process(state_, left, right, ctx);
    }
    void reset() override { multiband_reset(state_); }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

private:
    MultibandState state_ = new_multiband_state();
};

}  // namespace

BuiltinPtr new_multiband() { return std::make_unique<Multiband>(); }

}  // namespace quelvor
