#pragma once
// A Builtin over a plain state record and its free functions, for built-ins
// whose state other processors also embed. The audio-thread operations only
// forward, so they stay allocation-free whenever the functions are.
#include <memory>
#include <span>
#include <type_traits>

#include "builtin/builtin.h"

namespace quelvor {

// Process may take the context or not; Latency, when given, reads the state.
template <class State, auto Make, auto Prepare, auto Apply, auto Process, auto Reset, auto Latency = nullptr>
class StateBuiltin final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t /*max_frames*/) override { Prepare(state_, sample_rate); }
    void apply_params(const ParamMap& params) override { Apply(state_, params); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        if constexpr (std::is_invocable_v<decltype(Process), State&, std::span<float>, std::span<float>,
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
        if constexpr (requires(State& s) { s.taps.record; })
            return state_.taps.record;
        else
            return nullptr;
    }

    State& state() noexcept { return state_; }

private:
    State state_ = Make();
};

}  // namespace quelvor
