#pragma once
// Band-limited fractional resampling around a neural model that plays at its
// own rate: Kaiser-windowed sinc phases (257 of them, linearly interpolated),
// one converter into the model's rate and one back, with a fixed latency.
//
// [main thread] construction designs the tables. [audio thread] pushing,
// pulling and reset touch only what construction sized.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelvor::hendrove::neural {

struct PhaseTable {
    std::vector<float> phases;  // 257 x 2g
    std::uint64_t g = 0;
};

struct RateConverter {
    std::vector<float> phases;
    std::uint64_t g = 0;
    std::vector<float> ring;
    double ratio = 1.0;  // input samples per output sample
    std::uint64_t mask = 0;
    std::uint64_t written = 0;
    double offset = 0.0;
    std::uint64_t produced = 0;
};

struct RateConverterPair {
    RateConverter into_model;
    RateConverter out_of_model;
    std::uint64_t latency = 0;  // host samples
};

// Ratios beyond these would ask for unbounded tables; callers refuse such rates.
constexpr double max_conversion_ratio = 64.0;

PhaseTable design_phase_table(double ratio);
RateConverter new_rate_converter(double input_rate, double output_rate, double offset);
RateConverterPair new_rate_converter_pair(float host_rate, float model_rate);

// [audio thread]
void push_sample(RateConverter& c, float x) noexcept;
// Whether an output can be made from what was pushed.
bool can_produce(const RateConverter& c) noexcept;
// The next output; call only when can_produce.
float produce(RateConverter& c) noexcept;
void reset_rate_converter(RateConverter& c) noexcept;
void reset_rate_converter_pair(RateConverterPair& p) noexcept;
// Rings and counters of `from` into `to` when the ring lengths match.
void copy_rate_converter_state(RateConverter& to, const RateConverter& from) noexcept;

// The most outputs one push can make possible (ratio below 1 makes several).
inline std::size_t max_outputs_per_push(const RateConverter& c) noexcept {
    return static_cast<std::size_t>(std::ceil(1.0 / c.ratio)) + 1;
}

// One host sample through the pair; `chain(y)` runs once per model-rate sample.
template <class Chain>
float run_rate_converter_pair(RateConverterPair& p, float x, Chain&& chain) noexcept {
    push_sample(p.into_model, x);
    while (can_produce(p.into_model)) push_sample(p.out_of_model, chain(produce(p.into_model)));
    return can_produce(p.out_of_model) ? produce(p.out_of_model) : 0.0f;
}

}  // namespace quelvor::hendrove::neural

namespace quelvor::hendrove::neural {
// Rates within half a hertz play without conversion.
inline bool needs_rate_conversion(double host_rate, double model_rate) noexcept {
    return !(std::abs(host_rate - model_rate) <= 0.5);
}
}  // namespace quelvor::hendrove::neural
