// The pump and gate units: gain shapes and step patterns that follow the song.
#include <cmath>

#include "dsp/common/host_tempo.h"
#include "dsp/vasp/fx/curves.h"
#include "dsp/vasp/fx/fx_common.h"
#include "dsp/vasp/fx/units.h"

namespace quelvor {

namespace {

// Each string holds exactly 16 steps, because the gate indexes it with step & 15.
constexpr const char* k_gate_patterns[8] = {
    "x.x.x.x.x.x.x.x.", "xxxxxxxxxxxxxxxx", "..xx..xx..xx..xx", "x.xxx.xxx.xxx.xx",
    "x..x..x.x..x..x.", "xx.x.xx.xx.x.xx.", "x.xx.x.xx.x..xxx", "xxx.xx.xxxx.x.x.",
};

inline void tempo_unit_reset(double& phase, float& gain) noexcept {
    phase = 0.0;
    gain = 1.0f;
}

// One frame of a tempo unit: the gain glides to the target and is mixed in as a gain.
inline void apply_gain(float& gain, float target, float k, float mix, float& l, float& r) noexcept {
    // k is the fraction of the remaining distance covered per frame. The mix works on the gain,
    // not on a dry copy: gain 0.5 at mix 0.5 multiplies the signal by 0.75.
    gain += (target - gain) * k;
    const float m = (gain - 1.0f) * mix + 1.0f;
    l *= m;
    r *= m;
}

// A missing or short sidechain channel reads as silence, so a mono key works.
inline float sample_at(std::span<const float> ch, std::size_t i) noexcept { return i < ch.size() ? ch[i] : 0.0f; }

// Ducks the signal either by a shape over the beat cycle or, when keyed, by an envelope follower
// on the sidechain. Both ways end in the same apply_gain glide.
struct PumpUnit final : VaspFxUnit {
    double phase = 0.0;
    float gain = 1.0f;
    float env = 0.0f;
    bool sidechain_active = false;

    void reset() override { tempo_unit_reset(phase, gain); }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx) override {
        require_values(v, 5);
        const ProcessContext& pc = ctx.process;
        const float sr = ctx.sample_rate;
        BeatClock clock = start_beat_clock(phase, pc, sr);
        const double len = tempo_cycle_beats(v[0]);
        const std::uint32_t shape = unit_index(v[1], 6);
        const float depth = v[2], mix = v[4];
        // Glide time runs from 1.5 ms at v[3] = 0 to 31.5 ms at 1, which rounds off jumps in the
        // shape.
        const float k = 1.0f - std::exp(-1.0f / ((0.03f * v[3] + 0.0015f) * sr));
        // The size test must stand before v[5], as the unit also accepts five values.
        const bool keyed = pc.sidechain.has_value() && v.size() >= 6 && v[5] > 0.5f;
        const std::size_t n = std::min(left.size(), right.size());
        if (keyed) {
            const float ka = std::exp(-1.0f / (0.002f * sr));
            const float kr = std::exp(-1.0f / ((0.06f + 0.4f * v[3]) * sr));
            const auto& sc = *pc.sidechain;
            for (std::size_t i = 0; i < n; ++i) {
                const float key = std::fmax(std::fabs(sample_at(sc.first, i)), std::fabs(sample_at(sc.second, i)));
                const float a = key > env ? ka : kr;
                env += (1.0f - a) * (key - env);
                // An envelope of 0.25 already gives the full duck: at depth 1 the target is then
                // 0, and louder keys change nothing more.
                apply_gain(gain, 1.0f - std::min(4.0f * env, 1.0f) * depth, k, mix, left[i], right[i]);
                // The beat clock moves on while keyed too, so the cycle is in place when the
                // sidechain goes away.
                clock.beat += clock.step;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const double q = clock.beat / len;
                const float p = clamp_f(static_cast<float>(q - std::trunc(q)), 0.0f, 1.0f);
                apply_gain(gain, 1.0f - (1.0f - pump_shape_value(shape, p)) * depth, k, mix, left[i], right[i]);
                clock.beat += clock.step;
            }
        }
        sidechain_active = keyed;
        phase = end_beat_clock(clock, pc);
    }
    void read_meters(std::span<float, 8> slots) override {
        slots[0] = gain;
        slots[1] = sidechain_active ? 1.0f : 0.0f;
    }
};

// Opens and closes on a 16-step pattern. The step comes from the beat position rather than from a
// counter, so a jump in the song lands on the right step.
struct GateUnit final : VaspFxUnit {
    double phase = 0.0;
    float gain = 1.0f;

    void reset() override { tempo_unit_reset(phase, gain); }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx) override {
        require_values(v, 5);
        const ProcessContext& pc = ctx.process;
        const float sr = ctx.sample_rate;
        BeatClock clock = start_beat_clock(phase, pc, sr);
        const double len = tempo_cycle_beats(v[0]);
        const char* pattern = k_gate_patterns[unit_index(v[1], 7)];
        const float depth = v[2], mix = v[4];
        // Seconds per step: 0.25 beats at 120 bpm last 0.125 s. The glide below scales with this,
        // so it keeps its proportion to the step as the tempo changes. The floor of 20 bpm bounds
        // the division.
        const double step_s = len / (std::max(host_tempo(pc), 20.0) / 60.0);
        const float k = 1.0f - std::exp(-1.0f / ((static_cast<float>(step_s) * v[3] * 0.4f + 0.001f) * sr));
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            const double q = clock.beat / len;
            const double fl = std::floor(q);
            std::int64_t step = 0;
            // Converting a NaN or an out-of-range double to an integer is undefined, so NaN stays
            // at step 0 and huge values saturate.
            if (!std::isnan(fl))
                step = fl >= 9.2e18 ? INT64_MAX : fl <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(fl);
            // An open step sounds for its first 80 percent, which separates neighbouring x steps.
            // The mask also wraps steps before the song start: -1 & 15 is 15. A NaN position
            // compares false and stays closed.
            const bool open = (q - fl) < 0.8 && pattern[step & 15] == 'x';
            apply_gain(gain, open ? 1.0f : 1.0f - depth, k, mix, left[i], right[i]);
            clock.beat += clock.step;
        }
        phase = end_beat_clock(clock, pc);
    }
    void read_meters(std::span<float, 8> slots) override { slots[0] = gain; }
};

}  // namespace

const char* gate_step_pattern(std::uint32_t index) noexcept { return k_gate_patterns[index > 7 ? 7 : index]; }

VaspFxUnitPtr new_pump_unit() { return std::make_unique<PumpUnit>(); }
VaspFxUnitPtr new_gate_unit() { return std::make_unique<GateUnit>(); }

}  // namespace quelvor
