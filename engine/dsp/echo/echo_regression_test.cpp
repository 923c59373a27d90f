// The echo against the loop it replaced (the loop filters of each line one at
// a time), kept here as the reference: the two-line styles now filter their
// four lines as the lanes of one vector with the same arithmetic (ping-pong its
// two), and saturate them with tanh_lanes, glibc's tanhf lane by lane, so every
// style must match bit for bit, through a time change and its crossfade. With
// another C library (whose tanhf rounds its own way, within 2 ulps) the
// difference must stay 100 dB under the output. The reference forms the delay,
// its glide, the wobble and every read position in 64-bit, each position
// exactly, and long delays with feel and wobble must stay under -90 dBFS of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "dsp/common/delay_read.h"
#include "dsp/common/host_tempo.h"
#include "dsp/echo/echo.h"
#include "services/math/fixed_math.h"

#include "support/fx_harness.h"

namespace quelvor {
namespace reference_echo {


namespace {

struct HeadList {
    float multiples[3];
    int count;
};

constexpr HeadList k_heads[7] = {
    {{1, 0, 0}, 1}, {{2, 0, 0}, 1}, {{3, 0, 0}, 1}, {{1, 2, 0}, 2}, {{2, 3, 0}, 2}, {{1, 3, 0}, 2}, {{1, 2, 3}, 3},
};

float longest_multiple(const EchoState& s) {
    if (s.style != 3) return 1.5f;  // the longest tap feel can ask for
    const HeadList& h = k_heads[s.heads];
    return *std::max_element(h.multiples, h.multiples + h.count);
}

// One pass round the feedback loop of a line.
struct Loop {
    BiquadSection* hp;
    BiquadSection* lp;
    BiquadSection* tone;
    bool tone_on;
    bool saturate;
    bool analog;
    float drive;

    bool tone_each_frame;

    // Every 16 frames the frame loop flushes the states; a tone whose poles
    // lie near 0 is flushed as it is written.
    float operator()(float x) const noexcept {
        x = hp->process(x);
        x = lp->process(x);
        if (tone_on) {
            x = tone->process(x);
            if (tone_each_frame) flush_denormal(*tone);
        }
        if (saturate) {
            // The analog curve is offset for its even harmonics; 0.14888504 = tanh(0.15).
            if (analog) return (std::tanh(drive * x + 0.15f) - 0.14888504f) / drive;
            return std::tanh(drive * x) / drive;
        }
        return x;
    }
};

struct Reader {
    const float* line;
    std::size_t len;
    std::size_t pos;
    // p = fmod(write_pos + line_len - d, line_len), formed exactly (a long
    // double holds the sum of an index and a double delay), its fraction
    // rounded once to float.
    float read(double d) const noexcept {
        long double p = static_cast<long double>(pos + len) - static_cast<long double>(d);
        if (p >= static_cast<long double>(len)) p -= static_cast<long double>(len);
        const auto i0 = static_cast<std::size_t>(p);
        const std::size_t i1 = i0 + 1 == len ? 0 : i0 + 1;
        const auto f = static_cast<float>(p - static_cast<long double>(i0));
        return (1.0f - f) * line[i0] + f * line[i1];
    }
    // Crossfaded read: weight g on the new delay.
    float read(double d_new, double d_old, float g) const noexcept {
        if (g >= 1.0f) return read(d_new);
        return g * read(d_new) + (1.0f - g) * read(d_old);
    }
};

void update_tone(EchoState& s, float target) {
    float hz = 0.0f;
    if (s.style == 1) {
        hz = 5200.0f;
    } else if (s.style == 2) {
        // Longer delays are darker.
        hz = std::clamp(2800.0f * std::sqrt(0.25f / std::max(target / s.sample_rate, 0.02f)), 1500.0f, 6500.0f);
    } else if (s.style == 3) {
        hz = 4200.0f;
    }
    if (std::fabs(hz - s.tone_hz) <= 1.0f) return;
    if (s.tone_hz == 0.0f)
        for (auto& t : s.tone) t.clear();
    s.tone_hz = hz;
    if (hz > 0.0f) {
        // alpha = sin(w) / 1.24 (analog) or sin(w) / 1.0.
        float q = s.style == 2 ? 0.62f : 0.5f;
        BiquadCoefficients c = design_biquad(BiquadKind::LowPass, s.sample_rate, hz, q, 0.0f);
        for (auto& t : s.tone) t.set(c);
        s.tone_each_frame = echo_decays_within_16_frames(c);
    }
}

}  // namespace

double reference_target_delay(const EchoState& s, double tempo) noexcept {
    double seconds = s.sync > 0.0f ? static_cast<double>(s.sync) * 60.0 / tempo : static_cast<double>(s.time_ms) * 0.001;
    double samples = std::max(seconds * static_cast<double>(s.sample_rate), 1.0);
    double limit = (static_cast<double>(s.line_len()) - 2.0) / static_cast<double>(longest_multiple(s));
    return std::min(samples, limit);
}

void echo_process(EchoState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    if (s.line_a_left.empty()) return;
    const std::size_t len = s.line_len();
    const std::size_t frames = std::min(left.size(), right.size());
    const float sr = s.sample_rate;

    const double target = reference_target_delay(s, host_tempo(ctx));
    if (s.delay == 0.0) s.delay = target;
    if ((s.style == 0 || s.style == 4) && s.fade >= 1.0f &&
        std::fabs(target - s.delay) > std::max(0.04 * s.delay, 0.002 * double(sr))) {
        // Digital styles jump with a 50 ms crossfade instead of sweeping the pitch.
        s.old_delay = s.delay;
        s.delay = target;
        s.fade = 0.0f;
    }
    update_tone(s, float(target));

    const bool space = s.style == 3;
    const bool pong = !space && (s.style == 4 || s.ping_pong);
    const HeadList& heads = k_heads[s.heads];
    const float longest = longest_multiple(s);
    const float norm = 1.0f / std::sqrt(static_cast<float>(heads.count));
    const double hi = static_cast<double>(len) - 2.0;

    for (std::size_t i = 0; i < frames; ++i) {
        s.delay += (target - s.delay) * s.glide;
        float g = 1.0f;
        if (s.fade < 1.0f) {
            s.fade = std::min(s.fade + s.fade_step, 1.0f);
            g = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * s.fade);
        }
        const float fb = s.feedback.step();
        const float mix = s.mix.step();
        const float f = s.feel.step();
        const float sat = s.saturation.step();
        const float wobble = s.wobble.step();
        const float duck = s.duck.step();
        const float width = s.width.step();

        double wob = 0.0;
        if (wobble > 1e-4f) {
            s.wow_phase += 0.55f / sr;
            s.wow_phase -= std::floor(s.wow_phase);
            s.flutter_phase += 6.3f / sr;
            s.flutter_phase -= std::floor(s.flutter_phase);
            // (the engine's double-precision sine, the same on every machine)
            auto sin64 = [](double x) { return sin_d2(dlanes2{x, x})[0]; };
            const double two_pi_d = 2.0 * std::numbers::pi;
            wob = double(wobble) * 0.001 * double(sr) *
                  (2.0 * sin64(two_pi_d * s.wow_phase) + 0.12 * sin64(two_pi_d * s.flutter_phase) +
                   0.05 * sin64(two_pi_d * 2.71 * s.flutter_phase));
        }
        const float in_l = left[i];
        const float in_r = right[i];
        const bool saturate = sat > 1e-4f;
        const float drive = 1.0f + 5.0f * sat;
        auto loop = [&](int k) {
            return Loop{&s.high_pass[k], &s.low_pass[k], &s.tone[k], s.tone_hz > 0.0f, saturate, s.style == 2, drive,
                        s.tone_each_frame};
        };
        const std::size_t pos = s.write_pos;
        float wl, wr;

        if (space) {
            auto channel = [&](std::vector<float>& line, int k, float in) {
                Reader r{line.data(), len, pos};
                float sum = 0.0f;
                for (int h = 0; h < heads.count; ++h)
                    sum += r.read(clamp_delay(double(heads.multiples[h]) * s.delay + wob, 1.0, hi));
                float y = loop(k)(r.read(clamp_delay(double(longest) * s.delay + wob, 1.0, hi)));
                line[pos] = flush_denormal(in + fb * y);
                return norm * sum;
            };
            wl = channel(s.line_a_left, 0, in_l);
            wr = channel(s.line_a_right, 2, in_r);
        } else {
            const double a_new = clamp_delay(s.delay * (1.0 + f) + wob, 1.0, hi);
            const double b_new = clamp_delay(s.delay * (1.0 - f) + 0.8 * wob, 1.0, hi);
            const double a_old = clamp_delay(s.old_delay * (1.0 + f), 1.0, hi);
            const double b_old = clamp_delay(s.old_delay * (1.0 - f), 1.0, hi);
            if (pong) {
                float l = Reader{s.line_a_left.data(), len, pos}.read(a_new, a_old, g);
                float r = Reader{s.line_a_right.data(), len, pos}.read(b_new, b_old, g);
                float yl = loop(0)(l);
                float yr = loop(2)(r);
                // The mono input enters on the left; each repeat crosses sides.
                s.line_a_left[pos] = flush_denormal(0.5f * (in_l + in_r) + fb * yr);
                s.line_a_right[pos] = flush_denormal(fb * yl);
                wl = l;
                wr = r;
            } else {
                auto channel = [&](std::vector<float>& la, std::vector<float>& lb, int ka, int kb, float in) {
                    float a = Reader{la.data(), len, pos}.read(a_new, a_old, g);
                    float b = Reader{lb.data(), len, pos}.read(b_new, b_old, g);
                    float ya = loop(ka)(a);
                    float yb = loop(kb)(b);
                    la[pos] = flush_denormal(in + fb * yb);
                    lb[pos] = flush_denormal(fb * ya);
                    return a + b;
                };
                wl = channel(s.line_a_left, s.line_b_left, 0, 1, in_l);
                wr = channel(s.line_a_right, s.line_b_right, 2, 3, in_r);
            }
        }
        s.write_pos = pos + 1 == len ? 0 : pos + 1;
        if ((i & 15) == 15)
            for (int k = 0; k < 4; ++k) {
                flush_denormal(s.high_pass[k]);
                flush_denormal(s.low_pass[k]);
                flush_denormal(s.tone[k]);
            }

        const float lvl = std::max(std::fabs(in_l), std::fabs(in_r));
        const float gain = s.ducking.gain(lvl, duck);
        wl *= gain;
        wr *= gain;
        if (std::fabs(width - 1.0f) > 1e-5f) {
            float m = 0.5f * (wl + wr);
            float side = 0.5f * (wl - wr) * width;
            wl = m + side;
            wr = m - side;
        }
        s.taps.feed(0, lvl);
        s.taps.feed(1, std::max(std::fabs(wl), std::fabs(wr)));
        left[i] = in_l * (1.0f - mix) + wl * mix;
        right[i] = in_r * (1.0f - mix) + wr * mix;
    }

    for (int k = 0; k < 4; ++k) {
        flush_denormal(s.high_pass[k]);
        flush_denormal(s.low_pass[k]);
        flush_denormal(s.tone[k]);
    }
    s.taps.set_readout(0, float(s.delay / double(sr)));
    s.taps.set_readout(1, s.ducking.reduction_db);
    s.taps.set_readout(2, s.wow_phase);
    s.taps.set_readout(3, s.feel.value);
}


}  // namespace reference_echo

namespace {

TEST(EchoRegression, EveryStyleMatchesTheLineByLineLoop) {
    const ParamMap cases[] = {
        {{"style", 0.0}},
        {{"style", 0.0}, {"feel", 20.0}, {"saturation", 0.4}, {"width", 1.4}},
        {{"style", 1.0}, {"wobble", 0.5}, {"saturation", 0.3}, {"duck", 0.5}},
        {{"style", 2.0}, {"saturation", 0.6}, {"feedback", 0.8}},
        {{"style", 3.0}, {"heads", 6.0}},
        {{"style", 4.0}},
        {{"style", 0.0}, {"ping_pong", 1.0}},
        // Ping-pong through the tone filter and either saturation curve.
        {{"style", 1.0}, {"ping_pong", 1.0}, {"saturation", 0.3}, {"feedback", 0.7}},
        {{"style", 2.0}, {"ping_pong", 1.0}, {"saturation", 0.6}, {"wobble", 0.3}},
        // Ping-pong delays shorter than its stretches (a frame at a time),
        // gliding or crossfading out to the longer time: the tape's glide
        // with ducking, the digital jump with width, the analog curve.
        {{"style", 1.0}, {"ping_pong", 1.0}, {"saturation", 0.3}, {"feedback", 0.9}, {"time_ms", 0.8}, {"duck", 0.5}},
        {{"style", 4.0}, {"saturation", 0.5}, {"feedback", 0.8}, {"time_ms", 1.2}, {"width", 1.6}},
        {{"style", 2.0}, {"ping_pong", 1.0}, {"saturation", 1.0}, {"feedback", 0.95}, {"time_ms", 1.4}},
    };
    for (const ParamMap& p : cases) {
        SCOPED_TRACE(p.at("style"));
        EchoState ours, ref;
        for (EchoState* s : {&ours, &ref}) {
            echo_prepare(*s, 48000.0f);
            echo_apply_params(*s, p);
        }
        ParamMap later = p;
        later["time_ms"] = 120.0;
        // The smoothers move too (a path of their own while they glide).
        later["mix"] = 0.7;
        later["feedback"] = 0.6;
        later["feel"] = p.count("feel") ? -10.0 : 15.0;
        std::uint32_t seed = 8;
        ProcessContext ctx;
        static constexpr std::size_t sizes[] = {256, 9, 480, 64};
        const auto c = testing::compare_blocks(
            96000, sizes,
            [&](std::size_t at, std::vector<float>& l, std::vector<float>& r) {
                for (std::size_t i = 0; i < l.size(); ++i) {
                    const float x = 0.5f * testing::lcg_noise(seed);
                    l[i] = (at + i) % 24000 < 6000 ? x : 0.0f;
                    r[i] = -0.6f * l[i];
                }
            },
            [&](std::size_t block) {
                if (block != 100) return;
                echo_apply_params(ours, later);
                echo_apply_params(ref, later);
            },
            [&](std::span<float> l, std::span<float> r) { echo_process(ours, l, r, ctx); },
            [&](std::span<float> l, std::span<float> r) { reference_echo::echo_process(ref, l, r, ctx); });
#if defined(__GLIBC__)
        EXPECT_EQ(c.differ, 0u);
#else
        EXPECT_GT(c.below_db, 100.0);
#endif
    }
}

// Long delays with feel and wobble in every routing, and the two ways to a
// new long time (the tape's glide, the digital jump), against the reference:
// formed in float, their read positions beyond 65536 samples moved in steps
// of 1/128 of a sample and a glide stopped short of its time.
TEST(EchoRegression, LongDelaysKeepTheirFraction) {
    struct Case {
        const char* name;
        ParamMap start;
        double later_ms = 0.0;  // a new time after the first second, or none
        float rate = 48000.0f;
    };
    const Case cases[] = {
        {"standard 1.9 s, feel and wobble", {{"style", 1.0}, {"time_ms", 1900.0}, {"feel", 20.0}, {"wobble", 0.6}}},
        {"digital 1.9 s, feel", {{"style", 0.0}, {"time_ms", 1900.0}, {"feel", -30.0}}},
        {"ping-pong 1.9 s, feel and wobble",
         {{"style", 4.0}, {"time_ms", 1900.0}, {"feel", 15.0}, {"wobble", 0.8}, {"saturation", 0.3}}},
        {"space echo heads 3 and 1.4 s at 96 kHz, wobble",
         {{"style", 3.0}, {"heads", 2.0}, {"time_ms", 1400.0}, {"wobble", 0.5}},
         0.0,
         96000.0f},
        {"tape glide 0.5 to 1.9 s", {{"style", 1.0}, {"time_ms", 500.0}, {"feel", 10.0}}, 1900.0},
        {"analog glide 2 to 1.2 s at 96 kHz", {{"style", 2.0}, {"time_ms", 2000.0}, {"wobble", 0.4}}, 1200.0, 96000.0f},
        {"digital jump 1 to 1.9 s", {{"style", 0.0}, {"time_ms", 1000.0}, {"feel", 22.0}, {"wobble", 0.3}}, 1900.0},
    };
    for (const Case& c : cases) {
        EchoState ours, ref;
        ParamMap p = c.start;
        p["feedback"] = 0.6;
        p["mix"] = 1.0;
        for (EchoState* s : {&ours, &ref}) {
            echo_prepare(*s, c.rate);
            echo_apply_params(*s, p);
        }
        ParamMap later = p;
        if (c.later_ms > 0.0) later["time_ms"] = c.later_ms;
        const auto second = static_cast<std::size_t>(c.rate);
        std::uint32_t seed = 5;
        ProcessContext ctx;
        static constexpr std::size_t sizes[] = {512, 77, 256};
        std::size_t done = 0;
        const auto r = testing::compare_blocks(
            6 * second, sizes,
            [&](std::size_t at, std::vector<float>& l, std::vector<float>& rr) {
                for (std::size_t i = 0; i < l.size(); ++i) {
                    // Bursts of noise a quarter of each second.
                    const float x = 0.5f * testing::lcg_noise(seed);
                    l[i] = (at + i) % second < second / 4 ? x : 0.0f;
                    rr[i] = 0.7f * l[i];
                }
            },
            [&](std::size_t block) {
                if (block > 0) done += sizes[(block - 1) % 3];
                if (done < second || done - sizes[(block - 1) % 3] >= second) return;
                echo_apply_params(ours, later);
                echo_apply_params(ref, later);
            },
            [&](std::span<float> l, std::span<float> rr) { echo_process(ours, l, rr, ctx); },
            [&](std::span<float> l, std::span<float> rr) { reference_echo::echo_process(ref, l, rr, ctx); });
        const double dbfs = r.worst > 0.0f ? 20.0 * std::log10(static_cast<double>(r.worst)) : -400.0;
        EXPECT_LT(dbfs, -90.0) << c.name;
        std::printf("%s: %.1f dBFS\n", c.name, dbfs);
    }
}

}  // namespace
}  // namespace quelvor
