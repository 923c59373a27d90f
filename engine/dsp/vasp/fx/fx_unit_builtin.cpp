/*
 * Wraps one effect unit as a complete built-in. Parameters arrive as a keyed map, are clamped into
 * a float array in row order, and that same array goes to the unit on set_values and again with
 * each slice of audio. Processing works in place in slices of at most 64 frames, with a mono mix
 * of the input and of the output kept in two rings beside the unit's meter values. The factory at
 * the end joins a unit to its catalogue rows and applies the defaults before handing it out.
 */
#include "dsp/vasp/fx/fx_unit_builtin.h"

#include <algorithm>
#include <cstdlib>

#include "dsp/vasp/fx/denormal_guard.h"
#include "dsp/vasp/fx/units.h"

namespace quelvor {

namespace {

constexpr std::size_t k_piece = 64;

// A key shorter than the block yields a short span and then empty ones: 100 samples at offsets 0,
// 64 and 128 give 64, 36 and 0.
std::span<const float> cut(std::span<const float> ch, std::size_t o, std::size_t m) noexcept {
    if (o >= ch.size()) return {};
    return ch.subspan(o, std::min(m, ch.size() - o));
}

}  // namespace

std::shared_ptr<DelayBank> new_ring_taps(std::size_t count, std::size_t length) {
    auto bank = new_delay_bank(count, length);
    bank->sample_rate.store(48000.0f, std::memory_order_relaxed);
    bank->point_rate.store(0.0f, std::memory_order_relaxed);
    return bank;
}

FxUnitBuiltin::FxUnitBuiltin(VaspFxUnitPtr unit, std::span<const ParamDescriptor> rows)
    : unit_(std::move(unit)), rows_(rows), taps_(new_ring_taps(2, 8192)) {
    // Sized once here, so apply_params can overwrite entries by index without growing the vector.
    values_.reserve(rows.size());
    for (const ParamDescriptor& r : rows) values_.push_back(static_cast<float>(r.default_value));
}

void FxUnitBuiltin::prepare(float sample_rate, std::uint32_t max_frames) {
    sample_rate_ = sample_rate;
    unit_->prepare(sample_rate, max_frames);
    unit_->reset();
}

void FxUnitBuiltin::apply_params(const ParamMap& params) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ParamDescriptor& r = rows_[i];
        // With an inverted range the two clamps below would contradict each other and leave a
        // value under the minimum.
        if (r.min > r.max) std::abort();
        auto it = params.find(r.key);
        double v = it == params.end() ? r.default_value : it->second;
        if (!(v >= r.min)) v = r.min;  // NaN takes the minimum
        if (v > r.max) v = r.max;
        values_[i] = static_cast<float>(v);
    }
    unit_->set_values(values_);
}

void FxUnitBuiltin::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    const FlushDenormalsScope flush;
    const std::size_t n = std::min(left.size(), right.size());
    DelayBank& bank = *taps_;
    // The input has to be recorded before the loop, because the unit overwrites left and right.
    for (std::size_t i = 0; i < n; ++i) bank.push(0, (left[i] + right[i]) * 0.5f);
    for (std::size_t o = 0; o < n; o += k_piece) {
        const std::size_t m = std::min(k_piece, n - o);
        ProcessContext piece = ctx;
        piece.events = {};
        piece.position = ctx.position + o;
        if (ctx.sidechain)
            piece.sidechain.emplace(cut(ctx.sidechain->first, o, m), cut(ctx.sidechain->second, o, m));
        const UnitContext uctx{piece, sample_rate_, 220.0f};
        unit_->process(values_, left.subspan(o, m), right.subspan(o, m), uctx);
    }
    for (std::size_t i = 0; i < n; ++i) bank.push(1, (left[i] + right[i]) * 0.5f);
    // Zeroed first, so a slot the unit leaves unwritten reads 0.
    float slots[8] = {};
    unit_->read_meters(std::span<float, 8>(slots));
    for (std::size_t k = 0; k < 8; ++k) bank.set_readout(k, slots[k]);
    bank.sample_rate.store(sample_rate_, std::memory_order_relaxed);
    bank.point_rate.store(0.0f, std::memory_order_relaxed);
}

void FxUnitBuiltin::reset() { unit_->reset(); }

std::uint32_t FxUnitBuiltin::latency() const { return unit_->latency(); }

VaspFxUnitPtr new_single_fx_unit(std::string_view id) {
    if (id == "shimmer") return new_shimmer_unit();
    if (id == "ott") return new_squash_unit();
    if (id == "distortion") return new_dist_unit();
    if (id == "shifter") return new_shifter_unit();
    if (id == "gater") return new_gate_unit();
    if (id == "autowah") return new_wah_unit();
    if (id == "pump") return new_pump_unit();
    return nullptr;
}

BuiltinPtr new_fx_unit_builtin(std::string_view id) {
    VaspFxUnitPtr unit = new_single_fx_unit(id);
    const BuiltinDescriptor* d = find_builtin(id);
    if (!unit || d == nullptr) return nullptr;
    auto b = std::make_unique<FxUnitBuiltin>(std::move(unit), d->params);
    b->apply_params({});
    return b;
}

}  // namespace quelvor
