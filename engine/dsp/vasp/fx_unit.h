#pragma once
// The effect rack's unit interface. The engine owns one unit of each kind, in
// kind order; a kind whose unit is not part of the build has an empty slot
// and is passed over by the chain.
//
// [main-thread] prepare (may allocate); [audio-thread] the other operations,
// which never allocate, lock or free.
#include <cstdint>
#include <memory>
#include <span>

#include "builtin/builtin.h"

namespace quelvor {

enum class VaspFxKind : std::uint8_t {
    dist, filter, chorus, phaser, flanger, eq, comp, delay, reverb, shimmer, dimension, shifter, resonator, gate,
    tape, wah, pump,
};
inline constexpr std::size_t vasp_fx_unit_count = 17;

struct UnitContext {
    const ProcessContext& process;
    float sample_rate = 48000.0f;
    float note_hz = 220.0f;  // pitch of the newest sounding voice
};

class VaspFxUnit {
public:
    virtual ~VaspFxUnit() = default;
    virtual void prepare(float /*sample_rate*/, std::uint32_t /*max_frames*/) {}
    virtual void reset() {}
    // The unit's rows after its on and position rows, in row order.
    virtual void set_values(std::span<const float> /*values*/) {}
    virtual void process(std::span<const float> values, std::span<float> left, std::span<float> right,
                         const UnitContext& ctx) = 0;
    // Eight slots the caller has zeroed.
    virtual void read_meters(std::span<float, 8> /*slots*/) {}
    virtual std::uint32_t latency() const { return 0; }
};

using VaspFxUnitPtr = std::unique_ptr<VaspFxUnit>;

// The rack's unit of a kind, or none while that kind is not part of the build.
// [main-thread] allocates.
VaspFxUnitPtr new_vasp_fx_unit(VaspFxKind kind);

}  // namespace quelvor
