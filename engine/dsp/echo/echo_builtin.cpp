#include "dsp/echo/echo.h"

namespace quelvor {

namespace {

class EchoBuiltin final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { echo_prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { echo_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        echo_process(state_, left, right, ctx);
    }
    void reset() override { echo_reset(state_); }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

private:
    EchoState state_;
};

}  // namespace

BuiltinPtr new_delay() { return std::make_unique<EchoBuiltin>(); }

}  // namespace quelvor
