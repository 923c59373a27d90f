#include "dsp/imager/imager.h"

namespace quelvor {

ImagerState new_imager_state() {
    ImagerState s;
    s.taps = new_meter_taps(0, 2);
    return s;
}

void imager_prepare(ImagerState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void imager_reset(ImagerState& s) noexcept {
    s.side_filter[0].clear();
    s.side_filter[1].clear();
    s.avg_lr = s.avg_ll = s.avg_rr = s.avg_mid2 = s.avg_side2 = 0.0f;
}

namespace {

class Imager final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { imager_prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { imager_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& /*ctx*/) override {
        imager_process(state_, left, right);
    }
    void reset() override { imager_reset(state_); }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

private:
    ImagerState state_ = new_imager_state();
};

}  // namespace

BuiltinPtr new_imager() { return std::make_unique<Imager>(); }

}  // namespace quelvor
