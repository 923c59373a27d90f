#include "dsp/compressor/compressor.h"

namespace quelvor {

CompressorState new_compressor_state() {
    CompressorState s;
    s.taps = new_meter_taps(4, 0);
    return s;
}

void compressor_prepare(CompressorState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void compressor_reset(CompressorState& s) noexcept {
    s.envelope = 0.0f;
    s.key_filter[0].clear();
    s.key_filter[1].clear();
}

namespace {

class Compressor final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { compressor_prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { compressor_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        compressor_process(state_, left, right, ctx);
    }
    void reset() override { compressor_reset(state_); }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

private:
    CompressorState state_ = new_compressor_state();
};

}  // namespace

BuiltinPtr new_compressor() { return std::make_unique<Compressor>(); }

}  // namespace quelvor
