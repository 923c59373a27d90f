#include "dsp/deesser/deesser.h"

namespace quelvor {

DeEsserState new_deesser_state() {
    DeEsserState s;
    s.taps = new_meter_taps(2, 2);
    return s;
}

void deesser_prepare(DeEsserState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void deesser_reset(DeEsserState& s) noexcept {
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 2; ++k) {
            s.low[ch][k].clear();
            s.high[ch][k].clear();
        }
    s.detector = 0.0f;
    s.reduction_db = 0.0f;
}

namespace {

class DeEsser final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { deesser_prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { deesser_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& /*ctx*/) override {
        deesser_process(state_, left, right);
    }
    void reset() override { deesser_reset(state_); }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

private:
    DeEsserState state_ = new_deesser_state();
};

}  // namespace

BuiltinPtr new_deesser() { return std::make_unique<DeEsser>(); }

}  // namespace quelvor
