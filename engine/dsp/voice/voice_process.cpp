/*
 * Runs the audio: each block is recorded in a dry ring, shifted in place by the tuning engine,
 * then driven, blended with the dry signal delayed by the engine's latency, and scaled. Drive, mix
 * and gain glide per sample towards their targets. Prepare must come first to size the ring; until
 * then processing leaves the audio untouched. A small class at the end wraps these functions as
 * the built-in.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "catalogue/catalogue.h"
#include "dsp/voice/voice.h"

namespace quelvor {

namespace {

// Jumps the gliding values to their targets, so sound after a prepare or reset starts at the set
// levels.
void settle(VoiceShifter& s) noexcept {
    std::fill(s.dry_left.begin(), s.dry_left.end(), 0.0f);
    std::fill(s.dry_right.begin(), s.dry_right.end(), 0.0f);
    s.write_pos = 0;
    s.prev_left = s.prev_right = 0.0f;
    s.drive_now = s.drive_db;
    s.mix_now = s.mix;
    s.gain_now = s.out_gain;
}

// One step covers the fraction c of the remaining gap; the snap lets a drive fading to zero end at
// exactly zero.
void approach(float& value, float target, float c) noexcept {
    if (std::fabs(target - value) < 1e-7f)
        value = target;
    else
        value += (target - value) * c;
}

// log cosh x, the integral of tanh.
float log_cosh(float x) noexcept {
    // cosh itself overflows a float near 89; this form stays finite, and at 0 gives ln 2 - ln 2 =
    // 0.
    const float a = std::fabs(x);
    return a + std::log1p(std::exp(-2.0f * a)) - std::numbers::ln2_v<float>;
}

// Saturation through the integral of tanh between the previous and this input.
float drive(float w, float& prev, float drive_db) noexcept {
    const float g = std::pow(10.0f, drive_db / 20.0f);
    // Fades the saturation in over the first 6 dB: at 3 dB half of the output is still the
    // undriven input.
    const float u = std::min(1.0f, drive_db / 6.0f);
    const float z = g * w;
    const float q = prev;
    // For nearly equal inputs the quotient would divide two tiny differences, so tanh of the
    // midpoint replaces it.
    const float sat = std::fabs(z - q) < 1e-4f ? std::tanh((q + z) * 0.5f) : (log_cosh(z) - log_cosh(q)) / (z - q);
    prev = z;
    // The factor keeps a steady 0.25 at 0.25, because sat is then tanh(0.25 * g).
    return w + u * (0.25f / std::tanh(0.25f * g) * sat - w);
}

}  // namespace

void voice_shifter_prepare(VoiceShifter& s, float rate, std::uint32_t max_frames) {
    s.sample_rate = rate;
    tune_set_sample_rate(*s.engine, rate);
    tune_apply_params(*s.engine, s.engine_map);
    s.latency = s.engine->latency;
    const auto want = static_cast<std::uint64_t>(max_frames) + static_cast<std::uint64_t>(std::max(0.0f, 0.025f * rate));
    // A power of two lets a mask wrap the indices; 512 frames at 48 kHz want 512 + 1200 and get
    // 4096.
    std::uint64_t len = 4096;
    while (len < want) len <<= 1;
    s.dry_left.assign(len, 0.0f);
    s.dry_right.assign(len, 0.0f);
    s.coeff = 1.0f - std::exp(-1.0f / std::max(1.0f, 0.02f * rate));
    tune_reset(*s.engine);
    settle(s);
}

void voice_shifter_reset(VoiceShifter& s) noexcept {
    tune_reset(*s.engine);
    settle(s);
}

std::uint32_t voice_shifter_latency(const VoiceShifter& s) noexcept { return static_cast<std::uint32_t>(s.latency); }

namespace {

void shift_chunk(VoiceShifter& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t n = left.size();
    const std::uint64_t mask = s.dry_left.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
        s.dry_left[(s.write_pos + i) & mask] = left[i];
        s.dry_right[(s.write_pos + i) & mask] = right[i];
    }
    tune_process(*s.engine, left, right, ctx);

    // Targets and gliding values must both be neutral to skip the loop; the ring is filled
    // regardless, so a later blend finds its history.
    const bool plain = s.drive_db <= 0.0f && s.drive_now <= 1e-4f && s.mix >= 1.0f && s.mix_now >= 0.999999f &&
                       std::fabs(s.out_gain - 1.0f) <= 1e-6f && std::fabs(s.gain_now - 1.0f) <= 1e-6f;
    if (!plain) {
        for (std::size_t i = 0; i < n; ++i) {
            approach(s.drive_now, s.drive_db, s.coeff);
            approach(s.mix_now, s.mix, s.coeff);
            approach(s.gain_now, s.out_gain, s.coeff);
            // Unsigned wrap-around works out under the mask: position 0 with latency 768 reads
            // index 3328 of 4096.
            const std::uint64_t at = (s.write_pos + i - s.latency) & mask;
            const float dl = s.dry_left[at], dr = s.dry_right[at];
            float yl = left[i], yr = right[i];
            if (s.drive_now > 1e-4f) {
                yl = drive(yl, s.prev_left, s.drive_now);
                yr = drive(yr, s.prev_right, s.drive_now);
            } else {
                s.prev_left = s.prev_right = 0.0f;
            }
            left[i] = (dl + (yl - dl) * s.mix_now) * s.gain_now;
            right[i] = (dr + (yr - dr) * s.mix_now) * s.gain_now;
        }
    }
    s.write_pos = (s.write_pos + n) & mask;
}

}  // namespace

void voice_shifter_process(VoiceShifter& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    if (s.dry_left.empty()) return;
    std::size_t n = std::min(left.size(), right.size());
    // A block longer than prepared for is taken in pieces the dry ring holds.
    const std::size_t most = s.dry_left.size() - s.latency;
    ProcessContext rest = ctx;
    rest.events = {};
    // Events go with the first piece only, so none is delivered twice, and an empty block still
    // makes one pass to deliver them.
    for (std::size_t at = 0; at < n || n == 0; at += most) {
        const std::size_t len = std::min(most, n - at);
        shift_chunk(s, left.subspan(at, len), right.subspan(at, len), at == 0 ? ctx : rest);
        if (n == 0) break;
    }
}

namespace {

class VoiceBuiltin final : public Builtin {
public:
    explicit VoiceBuiltin(VoiceShifter s) : s_(std::move(s)) {}
    void prepare(float rate, std::uint32_t max_frames) override { voice_shifter_prepare(s_, rate, max_frames); }
    void apply_params(const ParamMap& p) override { voice_shifter_apply_params(s_, p); }
    void process(std::span<float> l, std::span<float> r, const ProcessContext& ctx) override { voice_shifter_process(s_, l, r, ctx); }
    void reset() override { voice_shifter_reset(s_); }
    std::uint32_t latency() const override { return voice_shifter_latency(s_); }
    std::shared_ptr<DelayBank> taps() override { return s_.engine->taps.record; }

private:
    VoiceShifter s_;
};

}  // namespace

BuiltinPtr new_voice() {
    VoiceShifter s = new_voice_shifter_state();
    // Defaults go in before prepare, so latency() already answers for them.
    voice_shifter_apply_params(s, default_param_map("voice"));
    return std::make_unique<VoiceBuiltin>(std::move(s));
}

}  // namespace quelvor
