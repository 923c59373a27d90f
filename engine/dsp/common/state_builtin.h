#pragma once
// The Builtin operation table over a plain effect record and its free
// functions. `Ops` names the record (`State`) and provides prepare,
// apply_params, process and reset; latency and set_param are optional.
// The record's `taps` member is published through taps().
#include <memory>
#include <utility>

#include "builtin/builtin.h"

namespace quelvor {

template <class Ops>
class StateBuiltin final : public Builtin {
public:
    using State = typename Ops::State;

    explicit StateBuiltin(State s) : state_(std::move(s)) {}

    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { Ops::prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { Ops::apply_params(state_, params); }
    bool set_param(std::uint32_t index, double value) override {
        if constexpr (requires(State& s) { Ops::set_param(s, index, value); })
            return Ops::set_param(state_, index, value);
        else
            return false;
    }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        Ops::process(state_, left, right, ctx);
    }
    void reset() override { Ops::reset(state_); }
    std::uint32_t latency() const override {
        if constexpr (requires(const State& s) { Ops::latency(s); })
            return Ops::latency(state_);
        else
            return 0;
    }
    std::shared_ptr<DelayBank> taps() override { return state_.taps.record; }

    State& state() noexcept { return state_; }

private:
    State state_;
};

template <class Ops>
BuiltinPtr box_state(typename Ops::State state) {
    return std::make_unique<StateBuiltin<Ops>>(std::move(state));
}

}  // namespace quelvor
