#include "dsp/gate/gate.h"

namespace quelvor {

GateState new_gate_state() {
    GateState s;
    s.taps = new_meter_taps(3, 0);
    return s;
}

void gate_prepare(GateState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void gate_reset(GateState& s) noexcept {
    s.gain = 1.0f;
    s.hold_left = 0;
}

namespace {

class Gate final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { gate_prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { gate_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        gate_process(state_, left, right, ctx);
    }
    void reset() override { gate_reset(state_); }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

private:
    GateState state_ = new_gate_state();
};

}  // namespace

BuiltinPtr new_gate() { return std::make_unique<Gate>(); }

}  // namespace quelvor
