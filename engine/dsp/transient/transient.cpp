#include "dsp/transient/transient.h"

namespace quelvor {

TransientState new_transient_state() {
    TransientState s;
    s.taps = new_meter_taps(3, 0);
    s.taps.set_latest(2);
    return s;
}

void transient_prepare(TransientState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void transient_reset(TransientState& s) noexcept {
    s.fast_env = s.slow_env = s.hold_env = 0.0f;
    s.shaper_gain_db = 0.0f;
}

namespace {

class Transient final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { transient_prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { transient_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& /*ctx*/) override {
        transient_process(state_, left, right);
    }
    void reset() override { transient_reset(state_); }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

private:
    TransientState state_ = new_transient_state();
};

}  // namespace

BuiltinPtr new_transient() { return std::make_unique<Transient>(); }

}  // namespace quelvor
