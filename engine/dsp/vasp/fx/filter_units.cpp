// The units built on filters: the rack filter, the three-band EQ, the wah and
// the compressor with its multiband mode.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/common/biquad_lanes.h"
#include "dsp/compressor/compressor.h"
#include "dsp/vasp/filter.h"
#include "dsp/vasp/fx/fx_common.h"
#include "dsp/vasp/fx/squash.h"
#include "dsp/vasp/fx/units.h"

namespace quelvor {

namespace {

// Hands four values to the shared filter: type choice, cutoff, resonance and mix. Drive and morph
// are pinned at zero, so those stages get no input from the rack.
struct FilterUnit final : VaspFxUnit {
    VaspFilterState state;

    void prepare(float rate, std::uint32_t) override { resize_short_ring(state, rate); }
    void reset() override { clear_filter_state(state); }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 4);
        static constexpr std::uint64_t types[4] = {0, 2, 4, 5};  // lp12, hp12, bp, notch
        VaspFilterSettings s;
        // unit_index cuts toward zero and limits to 3, so 1.9 picks entry 1 (type 2), 9 picks
        // entry 3 (type 5), and a negative or NaN choice gives type 0.
        s.type = types[unit_index(v[0], 3)];
        s.cutoff = v[1];
        s.resonance = v[2];
        s.drive = 0.0f;
        s.morph = 0.0f;
        s.mix = v[3];
        vasp_filter_process(state, s, left.data(), left.size(), right.data(), right.size());
    }
};

// Runs three biquads in series on each channel. The coefficients are worked out again in process
// when one of the seven values differs from the copy in design, so set_values plays no part here.
struct EqUnit final : VaspFxUnit {
    BiquadSection sections[2][3];  // per channel: low shelf, mid bell, high shelf
    float sample_rate = 48000.0f;
    float design[7] = {};

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        // NaN equals nothing, itself included, so the next process call redesigns even if the
        // values are the ones used before. That is needed because the coefficients depend on the
        // sample rate.
        std::fill(std::begin(design), std::end(design), std::numeric_limits<float>::quiet_NaN());
    }
    void reset() override {
        for (auto& ch : sections)
            for (auto& s : ch) s.clear();
    }
    void redesign(std::span<const float> v) noexcept {
        const float sr = sample_rate;
        const BiquadCoefficients low = design_biquad(BiquadKind::LowShelf, sr, v[0], 0.70710677f, v[1]);
        const BiquadCoefficients high = design_biquad(BiquadKind::HighShelf, sr, v[5], 0.70710677f, v[6]);
        const float f = limit_to_rate(v[2], sr);
        const float w = 2.0f * 3.14159265f * f / sr;
        // A is the square root of the linear gain: the numerator uses alpha * A and the
        // denominator alpha / A, so the gain at the centre is A * A. With 12 dB, A is about 1.995
        // and the peak about 3.98.
        const float A = std::pow(10.0f, v[3] / 40.0f);
        // A Q below 0.05, or NaN, becomes 0.05, which keeps the division in alpha away from zero.
        const float q = v[4] >= 0.05f ? v[4] : 0.05f;
        const float alpha = std::sin(w) / (2.0f * q);
        const float a0 = 1.0f + alpha / A;
        BiquadCoefficients mid;
        mid.b0 = (1.0f + alpha * A) / a0;
        mid.b1 = -2.0f * std::cos(w) / a0;
        mid.b2 = (1.0f - alpha * A) / a0;
        // The bell's numerator and denominator share the same middle term, so a1 is b1 after both
        // are divided by a0.
        mid.a1 = mid.b1;
        mid.a2 = (1.0f - alpha / A) / a0;
        for (auto& ch : sections) {
            ch[0].set(low);
            ch[1].set(mid);
            ch[2].set(high);
        }
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 7);
        bool changed = false;
        for (int i = 0; i < 7; ++i)
            if (!(v[i] == design[i])) changed = true;
        if (changed) {
            // The copy records what redesign is about to use; without it the seven values would
            // compare as changed on each call.
            std::copy(v.begin(), v.begin() + 7, design);
            redesign(v);
        }
        // Both channels as two lanes of each section.
        BiquadLanes lanes[3];
        // Lane 0 carries the left channel and lane 1 the right; the two spare lanes are fed zeros.
        for (int k = 0; k < 3; ++k) {
            BiquadSection* const pair[2] = {&sections[0][k], &sections[1][k]};
            lanes[k] = BiquadLanes::load(pair, 2);
        }
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            const lanes4 y = lanes[2].process(lanes[1].process(lanes[0].process(lanes4{left[i], right[i], 0.0f, 0.0f})));
            left[i] = y[0];
            right[i] = y[1];
        }
        // The filter memory lives in the lanes during the loop and must go back to the sections
        // before the scalar loop below, which carries on from it, and before the next call.
        for (const BiquadLanes& l : lanes) l.store();
        // A longer channel (never in the rack) runs on alone.
        for (int ch = 0; ch < 2; ++ch) {
            std::span<float> x = (ch == 0 ? left : right).subspan(n);
            BiquadSection* s = sections[ch];
            for (float& y : x) y = s[2].process(s[1].process(s[0].process(y)));
        }
    }
};

// An auto-wah: the block's peak drives an envelope, the envelope sets one cutoff for the block,
// and the filter then runs over it. Values in order are base cutoff, range in octaves,
// sensitivity, resonance, reverse switch, low-pass switch, release in ms and mix.
struct WahUnit final : VaspFxUnit {
    VaspFilterState filter;
    std::vector<float> dry_l, dry_r;
    float sample_rate = 48000.0f;
    float env = 0.0f;
    // Kept between calls for read_meters; reset leaves it, so the meter shows the last sweep
    // position until audio runs again.
    float cutoff = 0.0f;

    void prepare(float rate, std::uint32_t max_frames) override {
        sample_rate = rate;
        resize_short_ring(filter, rate);
        // Larger blocks are taken in pieces of this size, so process never grows these.
        const std::size_t len = std::max<std::size_t>(std::max<std::uint32_t>(max_frames, 1u), 64);
        dry_l.assign(len, 0.0f);
        dry_r.assign(len, 0.0f);
    }
    void reset() override {
        clear_filter_state(filter);
        env = 0.0f;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx) override {
        require_values(v, 8);
        // Before prepare the dry buffers are empty, and a piece of zero frames would keep the loop
        // below from advancing.
        const std::size_t piece = dry_l.empty() ? 64 : dry_l.size();
        const std::size_t total = std::min(left.size(), right.size());
        // The envelope and cutoff move once per piece, so the piece length also sets how finely
        // the sweep follows the input.
        for (std::size_t o = 0; o < total; o += piece) {
            const std::size_t m = std::min(piece, total - o);
            run(v, left.subspan(o, m), right.subspan(o, m), ctx);
        }
    }
    void run(std::span<const float> v, std::span<float> left, std::span<float> right, const UnitContext&) noexcept {
        const std::size_t n = left.size();
        float peak = 0.0f;
        // fmax drops a NaN operand, so a NaN sample does not get into the envelope through the
        // peak.
        for (std::size_t i = 0; i < std::min(n, right.size()); ++i)
            peak = std::fmax(peak, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
        const float t = static_cast<float>(n) * 1000.0f / sample_rate;
        // Rises use a 3 ms time constant and falls use the release, at least 5 ms. A block of 48
        // frames at 48 kHz lasts 1 ms, so k is about 0.717 on a rise and env covers about 28% of
        // the gap.
        const float k = peak > env ? std::exp(-t / 3.0f) : std::exp(-t / std::max(v[6], 5.0f));
        env += (peak - env) * (1.0f - k);
        // At sensitivity 0.5 the factor is 7.5, so an envelope of 0.1 gives sqrt(0.75), about
        // 0.87, and the sweep is fully open from about 0.133 upward.
        const float u = std::sqrt(std::min((14.0f * v[2] + 0.5f) * env, 1.0f));
        const float pos = v[4] > 0.5f ? 1.0f - u : u;
        // The range is in octaves: base 400 with range 3 at position 0.5 gives 400 * 2^1.5, about
        // 1131.
        cutoff = v[0] * std::exp2(v[1] * pos);
        VaspFilterSettings s;
        s.cutoff = cutoff;
        s.resonance = v[3];
        s.drive = 0.0f;
        s.morph = 0.0f;
        // In the low-pass mode the filter blends dry and wet itself, so the dry copies below are
        // not needed.
        if (v[5] > 0.5f) {
            s.type = 0;
            s.mix = v[7];
            vasp_filter_process(filter, s, left.data(), n, right.data(), right.size());
            return;
        }
        if (dry_l.size() < n) return;  // not prepared
        std::copy(left.begin(), left.end(), dry_l.begin());
        std::copy(right.begin(), right.end(), dry_r.begin());
        s.type = 4;
        // Fully wet, because the band-pass output has to be scaled by G before it meets the dry
        // copy.
        s.mix = 1.0f;
        vasp_filter_process(filter, s, left.data(), n, right.data(), right.size());
        // The make-up gain grows with resonance, from about 1.96 at 0 to about 25.9 at 1; the
        // clamp stops it growing past those ends.
        const float G = 2.5f * std::pow(0.707f * std::pow(40.0f, clamp_f(v[3], 0.0f, 1.0f)), 0.7f);
        const float mix = v[7];
        for (std::size_t i = 0; i < n; ++i) left[i] = dry_l[i] + mix * (G * left[i] - dry_l[i]);
        for (std::size_t i = 0; i < right.size(); ++i) right[i] = dry_r[i] + mix * (G * right[i] - dry_r[i]);
    }
    void read_meters(std::span<float, 8> slots) override {
        slots[0] = cutoff;
        slots[1] = env;
    }
};

// Values are mode, amount, threshold, ratio, attack, release, make-up and mix. set_values passes
// the middle five to the single-band compressor, while process reads mode and mix directly and
// gives the multiband mode its values on each call. After prepare, call set_values before process
// so the compressor gets its settings.
struct CompUnit final : VaspFxUnit {
    CompressorState comp = new_compressor_state();
    MultibandSquash squash;
    ParamMap settings;
    float settings_values[5];
    float scratch_l[64] = {}, scratch_r[64] = {};

    CompUnit() { std::fill(std::begin(settings_values), std::end(settings_values), std::numeric_limits<float>::quiet_NaN()); }

    void prepare(float rate, std::uint32_t) override {
        compressor_prepare(comp, rate);
        squash_prepare(squash, rate);
        // Makes the next set_values apply the settings again even when they have not changed.
        std::fill(std::begin(settings_values), std::end(settings_values), std::numeric_limits<float>::quiet_NaN());
    }
    void reset() override {
        compressor_reset(comp);
        squash_reset(squash);
    }
    void set_values(std::span<const float> v) override {
        require_values(v, 7);
        bool same = true;
        // Mode, amount and mix are left out of the comparison, so moving them does not touch the
        // compressor's settings.
        for (int i = 0; i < 5; ++i)
            if (!(v[2 + i] == settings_values[i])) same = false;
        if (same) return;
        for (int i = 0; i < 5; ++i) settings_values[i] = v[2 + i];
        // The compressor's own mix stays at 1 because process blends with the dry signal; a second
        // blend there would apply the mix twice.
        const std::pair<const char*, double> pairs[7] = {
            {"threshold_db", v[2]}, {"ratio", v[3]}, {"attack_ms", v[4]}, {"release_ms", v[5]},
            {"makeup_db", v[6]},    {"knee_db", 6.0}, {"mix", 1.0}};
        // Seven entries with all seven names found means the map holds exactly these keys, so
        // their numbers can be overwritten without building a new map. On the first call the map
        // is empty and the other branch fills it.
        bool in_place = settings.size() == 7;
        for (const auto& p : pairs)
            if (in_place && settings.find(std::string_view(p.first)) == settings.end()) in_place = false;
        if (in_place) {
            for (const auto& p : pairs) settings.find(std::string_view(p.first))->second = p.second;
        } else {
            ParamMap fresh;
            for (const auto& p : pairs) fresh.emplace(p.first, p.second);
            settings = std::move(fresh);
        }
        compressor_apply_params(comp, settings);
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx) override {
        require_values(v, 8);
        const float mix = v[7];
        // In multiband mode the make-up value goes from dB to a linear factor, so 6 dB is about 2,
        // and squash_process takes the mix itself.
        if (v[0] >= 0.5f) {
            squash_process(squash, v[1], v[4], v[5], std::pow(10.0f, v[6] / 20.0f), mix, left, right);
            return;
        }
        // The scratch arrays hold 64 frames, so one call handles at most that many and a caller
        // with more has to split them.
        const std::size_t n = std::min<std::size_t>(std::min(left.size(), right.size()), 64);
        std::copy_n(left.begin(), n, scratch_l);
        std::copy_n(right.begin(), n, scratch_r);
        // The compressor works in place on the copies, which leaves left and right as the dry side
        // of the blend below.
        compressor_process(comp, std::span<float>(scratch_l, n), std::span<float>(scratch_r, n), ctx.process);
        for (std::size_t i = 0; i < n; ++i) {
            left[i] += (scratch_l[i] - left[i]) * mix;
            right[i] += (scratch_r[i] - right[i]) * mix;
        }
    }
};

struct SquashUnit final : VaspFxUnit {
    MultibandSquash squash;

    void prepare(float rate, std::uint32_t) override { squash_prepare(squash, rate); }
    void reset() override { squash_reset(squash); }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 5);
        // Stored for read_meters, which scales the displayed gain by the same amount the audio
        // last used.
        squash.amount = v[0];
        squash_process(squash, v[0], v[1], v[2], std::pow(10.0f, v[3] / 20.0f), v[4], left, right);
    }
    // Slots 0 to 2 carry the band levels in dB and slots 3 to 5 the matching gain changes scaled
    // by the amount.
    void read_meters(std::span<float, 8> slots) override {
        for (int b = 0; b < 3; ++b) {
            slots[b] = squash.level_db[b];
            slots[3 + b] = squash_gain_db(squash.level_db[b]) * squash.amount;
        }
    }
};

}  // namespace

VaspFxUnitPtr new_filter_unit() { return std::make_unique<FilterUnit>(); }
VaspFxUnitPtr new_eq_unit() { return std::make_unique<EqUnit>(); }
VaspFxUnitPtr new_wah_unit() { return std::make_unique<WahUnit>(); }
VaspFxUnitPtr new_comp_unit() { return std::make_unique<CompUnit>(); }
VaspFxUnitPtr new_squash_unit() { return std::make_unique<SquashUnit>(); }

}  // namespace quelvor
