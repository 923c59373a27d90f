#pragma once
// One rack unit alone as an effect built-in ("shimmer", "ott", "distortion",
// "shifter", "gater", "autowah", "pump"), with the built-in's own rows and a
// meter block of two rings (input, output) and eight value slots.
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "catalogue/catalogue.h"
#include "dsp/vasp/fx_unit.h"

namespace quelvor {

class FxUnitBuiltin final : public Builtin {
public:
    FxUnitBuiltin(VaspFxUnitPtr unit, std::span<const ParamDescriptor> rows);

    void prepare(float sample_rate, std::uint32_t max_frames) override;  // [main-thread]
    void apply_params(const ParamMap& params) override;
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
    void reset() override;
    std::uint32_t latency() const override;
    std::shared_ptr<DelayBank> taps() override { return taps_; }

    std::span<const float> values() const noexcept { return values_; }
    VaspFxUnit& unit() noexcept { return *unit_; }

private:
    VaspFxUnitPtr unit_;
    std::span<const ParamDescriptor> rows_;
    std::vector<float> values_;
    std::shared_ptr<DelayBank> taps_;
    float sample_rate_ = 48000.0f;
};

// `count` zeroed rings of the next power of two at or above `length` (at least 2).
std::shared_ptr<DelayBank> new_ring_taps(std::size_t count, std::size_t length);

// The unit a single-unit id runs, or none for any other id. [main-thread]
VaspFxUnitPtr new_single_fx_unit(std::string_view id);
// The built-in of a single-unit id, or none. [main-thread]
BuiltinPtr new_fx_unit_builtin(std::string_view id);

}  // namespace quelvor
