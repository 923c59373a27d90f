#include "dsp/space/reverb.h"

namespace quelvor {

namespace {

class ReverbBuiltin final : public Builtin {
public:
    explicit ReverbBuiltin(ReverbState s) : state_(std::move(s)) {}
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { space_set_sample_rate(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { space_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        space_process(state_, left, right, ctx);
    }
    void reset() override { reset_space(state_); }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

private:
    ReverbState state_;
};

}  // namespace

BuiltinPtr box_reverb(ReverbState state) { return std::make_unique<ReverbBuiltin>(std::move(state)); }

}  // namespace quelvor
