/*
 * Turns the slots of a pedal and rack chain into running audio processors and keeps their
 * parameters current. Static tables hold the ranges and defaults; stage_builtin_params reads a
 * slot through slot_param_value, which clamps to those tables, and converts knob values into a
 * processor id and its parameters. collect_stage_instances then creates, prepares and sets up a
 * processor for each slot it can map, using the drive pedal and three-band EQ defined here or a
 * shared built-in. update_stage_params later repeats the mapping on the existing instances,
 * matching them to slots by id.
 */
#include "dsp/hendrove/stages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "dsp/common/fast_tanh.h"
#include "services/filters/biquad.h"

namespace quelvor::hendrove {

namespace {

// Each row is key, label, unit, minimum, maximum, default. The keys must match the ones
// stage_builtin_params asks for: a key missing here skips the clamp and, if the slot has no value
// either, reads as 0 instead of a default.
constexpr StageParam k_overdrive[] = {
    {"drive", "Drive", "", 0, 10, 4}, {"tone", "Tone", "", 0, 10, 5}, {"level", "Level", "dB", -12, 12, 2}};
constexpr StageParam k_fuzz[] = {
    {"fuzz", "Fuzz", "", 0, 10, 7}, {"tone", "Tone", "", 0, 10, 5}, {"level", "Level", "dB", -12, 12, 0}};
constexpr StageParam k_squeeze[] = {
    {"sustain", "Sustain", "", 0, 10, 5}, {"attack", "Attack", "ms", 1, 50, 10}, {"level", "Level", "dB", -12, 12, 0}};
constexpr StageParam k_gate[] = {{"threshold", "Threshold", "dB", -80, -20, -55},
                                 {"release", "Release", "ms", 10, 500, 120}};
constexpr StageParam k_chorus[] = {
    {"rate", "Rate", "Hz", 0.1, 5, 0.8}, {"depth", "Depth", "%", 0, 100, 40}, {"mix", "Mix", "%", 0, 100, 50}};
constexpr StageParam k_phaser[] = {{"rate", "Rate", "Hz", 0.05, 5, 0.5},
                                   {"depth", "Depth", "%", 0, 100, 60},
                                   {"feedback", "Feedback", "%", 0, 90, 30}};
constexpr StageParam k_flanger[] = {{"rate", "Rate", "Hz", 0.05, 3, 0.3},
                                    {"depth", "Depth", "%", 0, 100, 70},
                                    {"feedback", "Feedback", "%", 0, 95, 50}};
constexpr StageParam k_tremolo[] = {{"rate", "Rate", "Hz", 1, 12, 5}, {"depth", "Depth", "%", 0, 100, 50}};
constexpr StageParam k_echo[] = {{"time", "Time", "ms", 40, 1200, 380},
                                 {"feedback", "Feedback", "%", 0, 90, 30},
                                 {"mix", "Mix", "%", 0, 100, 20}};
constexpr StageParam k_hall[] = {
    {"size", "Size", "%", 0, 100, 45}, {"decay", "Decay", "s", 0.2, 10, 1.8}, {"mix", "Mix", "%", 0, 100, 18}};
constexpr StageParam k_graphic_eq[] = {
    {"low", "Low", "dB", -12, 12, 0}, {"mid", "Mid", "dB", -12, 12, 0}, {"high", "High", "dB", -12, 12, 0}};

// The ids are compared exactly in stage_builtin_params and are the targets of the aliases in
// find_stage_kind, so a rename has to be made in all three places. Views and spans point at static
// data, so copies of a row stay valid.
constexpr StageKind k_kinds[] = {
    {"overdrive", "Overdrive", "mid-hump drive: pushes the amp and tightens the lows", k_overdrive, false},
    {"fuzz", "Fuzz", "squared-off, buzzy and huge", k_fuzz, false},
    {"squeeze", "Squeeze", "compressor: even picking, longer sustain", k_squeeze, false},
    {"gate", "Gate", "noise gate: silence between notes", k_gate, false},
    {"chorus", "Chorus", "shimmer and width", k_chorus, false},
    {"phaser", "Phaser", "sweeping notches", k_phaser, false},
    {"flanger", "Flanger", "jet-plane swoosh", k_flanger, false},
    {"tremolo", "Tremolo", "pulsing volume", k_tremolo, false},
    {"echo", "Echo", "delay: warm repeats", k_echo, true},
    {"hall", "Hall", "reverb: room to cathedral", k_hall, true},
    {"graphic_eq", "Graphic EQ", "final shaping: lows, mids, highs", k_graphic_eq, true},
};

std::optional<StageKind> kind_by_id(std::string_view id) {
    for (const auto& k : k_kinds)
        if (k.id == id) return k;
    return std::nullopt;
}

// Corners are limited to 0.49 x rate by design_biquad; widths given as
// alpha = sin w / d are Q = d / 2.
BiquadCoefficients design(BiquadKind kind, float rate, float f, float divisor, float gain_db = 0.0f) {
    return design_biquad(kind, rate, f, divisor * 0.5f, gain_db);
}

float map_value(const ParamMap& m, std::string_view key, float fallback) {
    auto it = m.find(key);
    return it == m.end() ? fallback : static_cast<float>(it->second);
}

}  // namespace

// Exponential in the knob, so equal turns multiply the gain by equal factors. Overdrive runs from
// 1.5 to 60 and fuzz from 8 to 480; the overdrive default of 4 gives amount 0.4 and 1.5 * 40^0.4,
// about 6.6.
float drive_pedal_gain(bool fuzz, float amount) noexcept {
    return fuzz ? 8.0f * std::pow(60.0f, amount) : 1.5f * std::pow(40.0f, amount);
}

namespace {

// One class serves both pedals, with fuzz_ choosing the filters and the clipping curve. Each
// sample is high-passed, driven and clipped inside the oversampler, freed of DC, then toned and
// levelled.
class DrivePedal final : public Builtin {
public:
    explicit DrivePedal(bool fuzz) : fuzz_(fuzz) {}

    void prepare(float sample_rate, std::uint32_t) override {
        rate_ = sample_rate;
        for (auto& c : ch_) oversampler_prepare(c.os, rate_, 2);
        design_filters();
        reset();
    }

    void apply_params(const ParamMap& m) override {
        float t = std::clamp(map_value(m, fuzz_ ? "fuzz" : "drive", 5.0f) / 10.0f, 0.0f, 1.0f);
        drive_ = drive_pedal_gain(fuzz_, t);
        float tone = std::clamp(map_value(m, "tone", 5.0f) / 10.0f, 0.0f, 1.0f);
        level_ = std::pow(10.0f, map_value(m, "level", 0.0f) / 20.0f);
        if (std::fabs(tone - tone_) > 0.0001f) {
            tone_ = tone;
            design_filters();
        }
    }

    void process(std::span<float> left, std::span<float> right, const ProcessContext&) override {
        std::size_t n = std::min(left.size(), right.size());
        if (n == 0) return;
        // The gain glides across the block, since a sudden step would click. prev_drive_ is read
        // and updated before the channel loop, so left and right follow the same ramp.
        float from = prev_drive_, to = drive_;
        prev_drive_ = drive_;
        float* bufs[2] = {left.data(), right.data()};
        for (int c = 0; c < 2; ++c) {
            Channel& s = ch_[c];
            for (std::size_t i = 0; i < n; ++i) {
                // With i + 1 the last sample lands on the target: from 4 to 8 over 4 samples gives
                // 5, 6, 7, 8.
                float drive = from + (to - from) * static_cast<float>(i + 1) / static_cast<float>(n);
                float x = bufs[c][i];
                float g = s.a.process(x);
                float l = 0.0f;
                // Two oversampled steps per input sample, with j != 0 marking the second for the
                // oversampler. The decimator is fed on both, but only the first step's result
                // becomes the output sample.
                for (int j = 0; j < 2; ++j) {
                    float y;
                    if (!fuzz_) {
                        float o = s.b.process(g);
                        float u = oversampler_filter_sample(s.os, o, j != 0) * drive;
                        y = fast_tanh(0.1f * fast_tanh(u) + 0.9f * u / std::sqrt(std::fabs(u) + 1.0f));
                    } else {
                        float u = oversampler_filter_sample(s.os, g, j != 0) * drive;
                        // The 0.18 offset makes the clipping uneven: the clamped value less the
                        // offset spans -0.73 to 0.67. Taking the offset off again keeps silence at
                        // zero.
                        y = fast_tanh(1.2f * (std::clamp(u + 0.18f, -0.55f, 0.85f) - 0.18f));
                    }
                    if (s.os.factor >= 2) y = oversampler_decimate_sample(s.os, y);
                    if (j == 0) l = y;
                }
                // A one-pole DC blocker, needed because uneven clipping shifts the average; its
                // corner is near 38 Hz at 48 kHz. The tiny 1e-20 stops the state from decaying
                // into denormals, which are slow on many processors.
                float m = 0.995f * s.dc_state + (l - s.dc_prev);
                s.dc_prev = l;
                s.dc_state = m + 1e-20f;
                // Fuzz tone crossfades between the low-pass and high-pass branches, so 0.5 mixes
                // them equally. Overdrive adds back 0.35 of x - g, the clean lows that the input
                // high-pass kept from the clipper.
                float o = fuzz_ ? 1.6f * (tone_ * s.hp.process(m) + (1.0f - tone_) * s.lp.process(m))
                                : 0.35f * (x - g) + m;
                bufs[c][i] = s.t.process(o) * level_ * (fuzz_ ? 0.32f : 0.55f);
            }
        }
    }

    void reset() override {
        for (auto& c : ch_) {
            for (BiquadSection* b : {&c.a, &c.b, &c.lp, &c.hp, &c.t}) b->clear();
            for (auto& s : c.os.interpolation) s.clear();
            for (auto& s : c.os.decimation) s.clear();
            c.dc_prev = c.dc_state = 0.0f;
        }
    }

private:
    struct Channel {
        Oversampler os;
        BiquadSection a, b, lp, hp, t;
        float dc_prev = 0.0f, dc_state = 0.0f;
    };

    void design_filters() {
        float r = rate_;
        for (auto& c : ch_) {
            if (!fuzz_) {
                c.a.set(design(BiquadKind::HighPass, r, 720.0f, 1.0f));
                c.b.set(design(BiquadKind::Peak, r, 750.0f, 1.6f, 4.0f));
                // Squaring tone spreads the lower cutoffs over more of the knob: 0.5 gives 900 +
                // 6100 * 0.25 = 2425 Hz, and 1 gives 7000 Hz.
                c.t.set(design(BiquadKind::LowPass, r, std::max(10.0f, 900.0f + 6100.0f * tone_ * tone_), 1.4f));
            } else {
                c.a.set(design(BiquadKind::HighPass, r, 60.0f, 1.4f));
                c.lp.set(design(BiquadKind::LowPass, r, 900.0f, 1.2f));
                c.hp.set(design(BiquadKind::HighPass, r, 1100.0f, 1.2f));
                c.t.set(design(BiquadKind::LowPass, r, 9000.0f, 1.4f));
            }
        }
    }

    bool fuzz_;
    float rate_ = 48000.0f;
    float drive_ = 4.0f, prev_drive_ = 4.0f;
    float tone_ = 0.5f;
    float level_ = 1.0f;
    std::array<Channel, 2> ch_{};
};

class ThreeBandEq final : public Builtin {
public:
    void prepare(float sample_rate, std::uint32_t) override {
        rate_ = sample_rate;
        design();
        reset();
    }
    void apply_params(const ParamMap& m) override {
        float low = map_value(m, "low", 0.0f), mid = map_value(m, "mid", 0.0f), high = map_value(m, "high", 0.0f);
        if (low == low_ && mid == mid_ && high == high_) return;
        low_ = low;
        mid_ = mid;
        high_ = high;
        // rate_ is 0 until prepare runs. Before that the gains are only stored, and prepare
        // designs from them.
        if (rate_ > 0.0f) design();
    }
    void process(std::span<float> left, std::span<float> right, const ProcessContext&) override {
        std::size_t n = std::min(left.size(), right.size());
        float* bufs[2] = {left.data(), right.data()};
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < n; ++i)
                bufs[c][i] = ch_[c][2].process(ch_[c][1].process(ch_[c][0].process(bufs[c][i])));
    }
    void reset() override {
        for (auto& c : ch_)
            for (auto& b : c) b.clear();
    }

private:
    void design() {
        // The member design() hides the free function of the same name, hence the qualifier.
        auto lo = hendrove::design(BiquadKind::LowShelf, rate_, 120.0f, 1.4f, low_);
        auto mi = hendrove::design(BiquadKind::Peak, rate_, 800.0f, 1.4f, mid_);
        auto hi = hendrove::design(BiquadKind::HighShelf, rate_, 3200.0f, 1.4f, high_);
        for (auto& c : ch_) {
            c[0].set(lo);
            c[1].set(mi);
            c[2].set(hi);
        }
    }
    float rate_ = 0.0f;
    float low_ = 0.0f, mid_ = 0.0f, high_ = 0.0f;
    std::array<std::array<BiquadSection, 3>, 2> ch_{};
};

}  // namespace

std::span<const StageKind> stage_kinds() noexcept { return k_kinds; }

std::optional<StageKind> find_stage_kind(std::string_view name) {
    std::string s = normalise_lookup_name(name);
    static constexpr std::pair<std::string_view, std::string_view> aliases[] = {
        {"od", "overdrive"}, {"drive", "overdrive"}, {"boost", "overdrive"}, {"comp", "squeeze"},
        {"compressor", "squeeze"}, {"trem", "tremolo"}, {"noise_gate", "gate"}, {"delay", "echo"},
        {"reverb", "hall"}, {"eq", "graphic_eq"}};
    // Aliases are tried after normalising, so "Noise-Gate" becomes noise_gate and then gate. Text
    // that is no alias is tried as an id.
    for (const auto& [alias, id] : aliases)
        if (s == alias) return kind_by_id(id);
    return kind_by_id(s);
}

// A known key is clamped to its row: drive 20 on an overdrive reads 10, and a gate with no
// threshold reads -55. For an unknown kind or key the stored value passes unclamped, or 0 if there
// is none. The kind is looked up loosely here, aliases included, unlike the exact match in
// stage_builtin_params.
double slot_param_value(const Slot& slot, std::string_view key) {
    auto it = slot.v.find(std::string(key));
    auto kind = find_stage_kind(slot.kind);
    if (kind)
        for (const auto& p : kind->params)
            if (p.key == key) return std::clamp(it == slot.v.end() ? p.def : it->second, p.min, p.max);
    return it == slot.v.end() ? 0.0 : it->second;
}

std::optional<std::pair<std::string, ParamMap>> stage_builtin_params(const Slot& slot) {
    auto v = [&](std::string_view key) { return slot_param_value(slot, key); };
    const std::string& k = slot.kind;
    if (k == "overdrive") return {{"overdrive", {{"drive", v("drive")}, {"tone", v("tone")}, {"level", v("level")}}}};
    if (k == "fuzz") return {{"fuzz", {{"fuzz", v("fuzz")}, {"tone", v("tone")}, {"level", v("level")}}}};
    if (k == "squeeze") {
        // One knob moves threshold, ratio and make-up together, so heavier compression is met with
        // more gain. At the default 5, s is 0.5: threshold -22 dB, ratio 6, make-up 7 dB plus
        // level.
        double s = v("sustain") / 10.0;
        return {{"compressor",
                 {{"threshold_db", -36.0 * s - 4.0}, {"ratio", 4.0 * s + 4.0}, {"attack_ms", v("attack")},
                  {"release_ms", 180.0}, {"knee_db", 8.0}, {"makeup_db", 14.0 * s + v("level")}, {"mix", 1.0}}}};
    }
    if (k == "gate")
        return {{"gate",
                 {{"threshold_db", v("threshold")}, {"range_db", -70.0}, {"attack_ms", 0.5}, {"hold_ms", 25.0},
                  {"release_ms", v("release")}}}};
    // Percentages become fractions, and full depth is 6 ms: the default 40 gives 2.4 ms, well
    // below the 9 ms delay.
    if (k == "chorus")
        return {{"chorus",
                 {{"rate_hz", v("rate")}, {"depth_ms", v("depth") * 6.0 / 100.0}, {"delay_ms", 9.0},
                  {"feedback", 0.0}, {"mix", v("mix") / 100.0}}}};
    if (k == "phaser")
        return {{"phaser",
                 {{"stages", 4.0}, {"rate_hz", v("rate")}, {"sync", 0.0}, {"depth", v("depth") / 100.0},
                  {"feedback", v("feedback") / 100.0}, {"center_hz", 900.0}, {"spread", 60.0}, {"mix", 0.5}}}};
    if (k == "flanger")
        return {{"flanger",
                 {{"delay_ms", 3.0}, {"rate_hz", v("rate")}, {"sync", 0.0}, {"depth", v("depth") / 100.0},
                  {"feedback", v("feedback") / 100.0}, {"through_zero", 0.0}, {"spread", 40.0}, {"mix", 0.5}}}};
    if (k == "tremolo")
        return {{"tremolo",
                 {{"rate_hz", v("rate")}, {"sync", 0.0}, {"depth", v("depth") / 100.0}, {"shape", 0.0},
                  {"phase", 0.0}, {"smooth_ms", 2.0}, {"mix", 1.0}}}};
    if (k == "echo")
        return {{"delay",
                 {{"time_ms", v("time")}, {"sync", 0.0}, {"feedback", v("feedback") / 100.0}, {"low_cut", 120.0},
                  {"high_cut", 5500.0}, {"mix", v("mix") / 100.0}, {"style", 1.0}, {"width", 1.2}}}};
    if (k == "hall")
        return {{"reverb",
                 {{"size", v("size") / 100.0}, {"decay_s", v("decay")}, {"mix", v("mix") / 100.0}, {"algo", 2.0},
                  {"low_cut", 180.0}, {"high_cut", 9000.0}, {"predelay_ms", 18.0}}}};
    if (k == "graphic_eq") return {{"graphic_eq", {{"low", v("low")}, {"mid", v("mid")}, {"high", v("high")}}}};
    return std::nullopt;
}

BuiltinPtr new_drive_pedal(bool fuzz) { return std::make_unique<DrivePedal>(fuzz); }
BuiltinPtr new_three_band_eq() { return std::make_unique<ThreeBandEq>(); }

std::vector<StageInstance> collect_stage_instances(std::span<const Slot> slots, float rate, std::uint32_t block) {
    std::vector<StageInstance> out;
    // Slots that map to nothing, or whose built-in cannot be created, are left out, so the result
    // may be shorter than slots and must be matched by id, not by index.
    for (const auto& slot : slots) {
        auto mapped = stage_builtin_params(slot);
        if (!mapped) continue;
        const std::string& id = mapped->first;
        BuiltinPtr p;
        if (id == "fuzz" || id == "overdrive")
            p = new_drive_pedal(id == "fuzz");
        else if (id == "graphic_eq")
            p = new_three_band_eq();
        else
            p = create_builtin(id);
        if (!p) continue;
        // prepare comes first so that filters designed in apply_params use the real sample rate.
        p->prepare(rate, block);
        p->apply_params(mapped->second);
        out.push_back({slot.id, std::move(p)});
    }
    return out;
}

// The pointer refers into chain and is valid only while its lists stay unchanged. If an id occurs
// twice, the first one found wins.
const Slot* find_chain_slot(const Chain& chain, std::uint32_t id) noexcept {
    for (const auto& s : chain.pre)
        if (s.id == id) return &s;
    for (const auto& s : chain.post)
        if (s.id == id) return &s;
    return nullptr;
}

// Processors are not replaced here: if a slot's kind changes, new instances are needed from
// collect_stage_instances. An instance whose slot is gone keeps its last parameters.
void update_stage_params(std::span<StageInstance> pedals, std::span<StageInstance> rack, const Chain& chain) {
    for (auto list : {pedals, rack})
        for (auto& inst : list) {
            const Slot* slot = find_chain_slot(chain, inst.id);
            if (!slot || !inst.processor) continue;
            auto mapped = stage_builtin_params(*slot);
            // A kind text that maps to nothing yields an empty map; the two processors defined
            // above then use their own fallbacks.
            inst.processor->apply_params(mapped ? mapped->second : ParamMap{});
        }
}

std::vector<std::pair<std::uint32_t, std::string>> stage_slot_list(const Chain& chain) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto& s : chain.pre) out.emplace_back(s.id, s.kind);
    for (const auto& s : chain.post) out.emplace_back(s.id, s.kind);
    return out;
}

}  // namespace quelvor::hendrove
