#pragma once
// The Builtin operation table over a plain effect record and its free
// functions: prepare(S&, rate), apply_params(S&, map), process(S&, left,
// right, ctx) or process(S&, left, right) for effects that ignore the context,
// and reset(S&); latency(const S&) and set_param(S&, index, value) when given.
// The record's `taps` member, when it has one, is published through taps().
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "builtin/builtin.h"

namespace quelvor {

template <class S, auto Prepare, auto Apply, auto Process, auto Reset, auto Latency = nullptr, auto SetParam = nullptr>
class StateBuiltin final : public Builtin {
public:
    explicit StateBuiltin(S s) : state_(std::move(s)) {}

    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { Prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { Apply(state_, params); }
    bool set_param(std::uint32_t index, double value) override {
        if constexpr (std::is_same_v<decltype(SetParam), std::nullptr_t>)
            return false;
        else
            return SetParam(state_, index, value);
    }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        if constexpr (std::is_invocable_v<decltype(Process), S&, std::span<float>, std::span<float>,
                                          const ProcessContext&>)
            Process(state_, left, right, ctx);
        else
            Process(state_, left, right);
    }
    void reset() override { Reset(state_); }
    std::uint32_t latency() const override {
        if constexpr (std::is_same_v<decltype(Latency), std::nullptr_t>)
            return 0;
        else
            return Latency(state_);
    }
    std::shared_ptr<DelayBank> taps() override {
        if constexpr (requires(S& s) { s.taps.record; })
            return state_.taps.record;
        else
            return nullptr;
    }

private:
    S state_;
};

template <class S, auto Prepare, auto Apply, auto Process, auto Reset, auto Latency = nullptr, auto SetParam = nullptr>
BuiltinPtr box_state(S state) {
    return std::make_unique<StateBuiltin<S, Prepare, Apply, Process, Reset, Latency, SetParam>>(std::move(state));
}

}  // namespace quelvor
