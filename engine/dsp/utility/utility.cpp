#include "dsp/utility/utility.h"

#include <algorithm>

namespace quelvor {

UtilityState new_utility_state() {
    UtilityState s;
    s.delay_left.reset(new float[k_utility_ring]());
    s.delay_right.reset(new float[k_utility_ring]());
    return s;
}

void utility_reset(UtilityState& s) noexcept {
    std::fill_n(s.delay_left.get(), k_utility_ring, 0.0f);
    std::fill_n(s.delay_right.get(), k_utility_ring, 0.0f);
    s.write_pos = 0;
}

void utility_prepare(UtilityState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    utility_reset(s);
}

namespace {

class Utility final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { utility_prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { utility_apply_params(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& /*ctx*/) override {
        utility_process(state_, left, right);
    }
    void reset() override { utility_reset(state_); }

private:
    UtilityState state_ = new_utility_state();
};

}  // namespace

BuiltinPtr new_utility() { return std::make_unique<Utility>(); }

}  // namespace quelvor
