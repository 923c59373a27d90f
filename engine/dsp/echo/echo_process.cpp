#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/common/biquad_lanes.h"
#include "dsp/common/delay_read.h"
#include "dsp/common/lane_math.h"
#include "dsp/common/host_tempo.h"
#include "dsp/echo/echo.h"

namespace quelvor {

namespace {

constexpr double two_pi_d = 2.0 * std::numbers::pi;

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

    // Once the lines have gone to exact zeros the filters' states decay:
    // the caller flushes them every 16 frames, and a tone whose poles lie
    // near 0 here.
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
    float read(double d) const noexcept { return read_split(line, len, split_delay(len, pos, d)); }
    // Crossfaded read: weight g on the new delay.
    float read(double d_new, double d_old, float g) const noexcept {
        if (g >= 1.0f) return read(d_new);
        return g * read(d_new) + (1.0f - g) * read(d_old);
    }
};

// What a frame takes from the glide, the crossfade and the smoothers.
struct FrameValues {
    float g = 1.0f;  // the crossfade's weight on the new delay
    float fb, mix, f, sat, duck, width;
    double wob = 0.0;  // samples, in double like the delays it moves
};

// Delays into the line: [1, len - 2], NaN to 1. They are formed in double:
// the delay reaches 2e5 samples, where a float keeps 1/64 of a sample, and
// its wobble would move in steps of that.
inline double clamp_line(double d, double hi) noexcept {
    if (d > hi) d = hi;
    if (!(d >= 1.0)) d = 1.0;
    return d;
}

// Lines a and b of both sides read as four lanes (al, bl, ar, br), line a at
// `a` and line b at `b` on both sides.
inline lanes4 read_four(const EchoState& s, DelaySplit sa, DelaySplit sb) noexcept {
    const std::size_t len = s.line_len();
    const std::size_t a1 = sa.i0 + 1 == len ? 0 : sa.i0 + 1, b1 = sb.i0 + 1 == len ? 0 : sb.i0 + 1;
    const lanes4 x0 = {s.line_a_left[sa.i0], s.line_b_left[sb.i0], s.line_a_right[sa.i0], s.line_b_right[sb.i0]};
    const lanes4 x1 = {s.line_a_left[a1], s.line_b_left[b1], s.line_a_right[a1], s.line_b_right[b1]};
    const lanes4 f = {sa.f, sb.f, sa.f, sb.f};
    return (1.0f - f) * x0 + f * x1;
}

inline lanes4 read_four(const EchoState& s, std::size_t pos, double a, double b) noexcept {
    const std::size_t len = s.line_len();
    return read_four(s, split_delay(len, pos, a), split_delay(len, pos, b));
}

// A split taken at write index 0, moved to `pos`.
inline DelaySplit split_at(DelaySplit at_zero, std::size_t pos, std::size_t len) noexcept {
    std::size_t i0 = at_zero.i0 + pos;
    if (i0 >= len) i0 -= len;
    return {i0, at_zero.f};
}

// Wow and flutter in samples, up to 2 ms. In double, where float arguments to
// the sines alone would move the reads by 5e-5 of a sample. Out of line: the
// frame loops without wobble keep their registers.
[[gnu::noinline]] double wobble_samples(float wobble, float sr, float wow_phase, float flutter_phase) noexcept {
    const double w = static_cast<double>(wow_phase), u = static_cast<double>(flutter_phase);
    const dlanes2 wow_flutter = sin_d2(dlanes2{two_pi_d * w, two_pi_d * u});
    const dlanes2 flutter_271 = sin_d2(dlanes2{two_pi_d * 2.71 * u, 0.0});
    return static_cast<double>(wobble) * 0.001 * static_cast<double>(sr) *
           (2.0 * wow_flutter[0] + 0.12 * wow_flutter[1] + 0.05 * flutter_271[0]);
}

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

double echo_target_delay(const EchoState& s, double tempo) noexcept {
    double seconds = s.sync > 0.0f ? static_cast<double>(s.sync) * 60.0 / tempo : static_cast<double>(s.time_ms) * 0.001;
    double samples = std::max(seconds * static_cast<double>(s.sample_rate), 1.0);
    double limit = (static_cast<double>(s.line_len()) - 2.0) / static_cast<double>(longest_multiple(s));
    return std::min(samples, limit);
}

void echo_process(EchoState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    if (s.line_a_left.empty()) return;
    // Glides to 0 end there instead of sitting as denormals.
    for (SmoothedParam* p : {&s.feedback, &s.mix, &s.feel, &s.saturation, &s.wobble, &s.duck, &s.width}) p->settle();
    const std::size_t len = s.line_len();
    const std::size_t frames = std::min(left.size(), right.size());
    const float sr = s.sample_rate;

    const double target = echo_target_delay(s, host_tempo(ctx));
    if (s.delay == 0.0) s.delay = target;
    if ((s.style == 0 || s.style == 4) && s.fade >= 1.0f &&
        std::fabs(target - s.delay) > std::max(0.04 * s.delay, 0.002 * static_cast<double>(sr))) {
        // Digital styles jump with a 50 ms crossfade instead of sweeping the pitch.
        s.old_delay = s.delay;
        s.delay = target;
        s.fade = 0.0f;
    }
    update_tone(s, static_cast<float>(target));

    const bool space = s.style == 3;
    const bool pong = !space && (s.style == 4 || s.ping_pong);
    const HeadList& heads = k_heads[s.heads];
    const float longest = longest_multiple(s);
    const float norm = 1.0f / std::sqrt(static_cast<float>(heads.count));
    const double hi = static_cast<double>(len) - 2.0;

    const bool lanes = !space && !pong;
    // The two-line styles filter lines a and b of each side as four lanes.
    auto four = [](BiquadSection* f) {
        BiquadSection* const p[4] = {f, f + 1, f + 2, f + 3};
        return BiquadLanes::load(p, 4);
    };
    BiquadLanes hp4 = four(s.high_pass), lp4 = four(s.low_pass), tone4 = four(s.tone);
    // Ping-pong filters each side's line a: sections 0 and 2.
    auto two = [](BiquadSection* f) {
        BiquadSection* const p[2] = {f, f + 2};
        return BiquadLanes::load(p, 2);
    };
    BiquadLanes hp2 = two(s.high_pass), lp2 = two(s.low_pass), tone2 = two(s.tone);

    // The per-frame state in locals, so that the line writes (through float
    // pointers) cannot make the compiler reload it.
    double delay = s.delay;
    float fade = s.fade, wow_phase = s.wow_phase, flutter_phase = s.flutter_phase;
    const double old_delay = s.old_delay;
    const float glide = s.glide, fade_step = s.fade_step;
    SmoothedParam feedback_p = s.feedback, mix_p = s.mix, feel_p = s.feel, saturation_p = s.saturation, wobble_p = s.wobble,
                  duck_p = s.duck, width_p = s.width;
    // Meter levels gathered a stretch at a time.
    constexpr std::size_t k_levels = 64;
    float dry_level[k_levels], wet_level[k_levels];
    // The frame loop made for the routing in use, and with constant smoother
    // values when all seven have reached their targets (a step then adds
    // exactly 0, so they stay there).
    // Steady (two-line styles only): settled smoothers, the delay at its
    // target, no crossfade, no wobble and no ducking in force. The glide then
    // adds exactly 0, the crossfade weight is 1, the wobble 0 and the ducking
    // gain 1, so the read positions keep their distance from the write index
    // for the whole block.
    auto run = [&]<bool Space, bool Pong, bool Settled, bool Steady = false>() {
        auto step = [](SmoothedParam& p) {
            if constexpr (Settled)
                return p.value;
            else
                return p.step();
        };
        DelaySplit steady_a{}, steady_b{};
        if constexpr (Steady) {
            const float f = feel_p.value;
            steady_a = split_delay(len, 0, clamp_line(delay * (1.0 + f), hi));
            steady_b = split_delay(len, 0, clamp_line(delay * (1.0 - f), hi));
        }
        // A frame's start: the glide, the crossfade, the smoothers and the
        // wobble, none of which depends on the lines.
        auto begin_frame = [&]() {
            if constexpr (!Steady) delay += (target - delay) * glide;
            FrameValues v;
            if (!Steady && fade < 1.0f) {
                fade = std::min(fade + fade_step, 1.0f);
                v.g = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * fade);
            }
            v.fb = step(feedback_p);
            v.mix = step(mix_p);
            v.f = step(feel_p);
            v.sat = step(saturation_p);
            const float wobble = step(wobble_p);
            v.duck = step(duck_p);
            v.width = step(width_p);
            if (!Steady && wobble > 1e-4f) {
                wow_phase += 0.55f / sr;
                wow_phase -= std::floor(wow_phase);
                flutter_phase += 6.3f / sr;
                flutter_phase -= std::floor(flutter_phase);
                v.wob = wobble_samples(wobble, sr, wow_phase, flutter_phase);
            }
            return v;
        };
        // A frame's end, the wet pair (wl, wr) read: ducking, width, meters
        // and the mix into frame i.
        auto end_frame = [&](std::size_t i, float in_l, float in_r, float wl, float wr, const FrameValues& v) {
            const float lvl = std::max(std::fabs(in_l), std::fabs(in_r));
            if constexpr (!Steady) {
                const float gain = s.ducking.gain(lvl, v.duck);
                wl *= gain;
                wr *= gain;
            }
            if (std::fabs(v.width - 1.0f) > 1e-5f) {
                float m = 0.5f * (wl + wr);
                float side = 0.5f * (wl - wr) * v.width;
                wl = m + side;
                wr = m - side;
            }
            dry_level[i % k_levels] = lvl;
            wet_level[i % k_levels] = std::max(std::fabs(wl), std::fabs(wr));
            if (i % k_levels == k_levels - 1 || i + 1 == frames) {
                s.taps.feed_run(0, dry_level, i % k_levels + 1);
                s.taps.feed_run(1, wet_level, i % k_levels + 1);
            }
            left[i] = in_l * (1.0f - v.mix) + wl * v.mix;
            right[i] = in_r * (1.0f - v.mix) + wr * v.mix;
        };
        auto advance = [&](std::size_t pos) { s.write_pos = pos + 1 == len ? 0 : pos + 1; };

        if constexpr (Pong) {
            // Ping-pong a stretch at a time, in passes: the frames' values,
            // the reads of both lines, the loop filters, the saturation's
            // tanh four values (two frames) a call, then the writes and the
            // outputs; every value is worked out as the frame loop would.
            // The reads come before the stretch's writes, so a stretch is
            // only as long as the shortest delay in it allows (every read
            // lies further back than the stretch reaches); a shorter delay
            // runs the same passes one frame at a time.
            constexpr std::size_t k_stretch = 64;
            FrameValues v[k_stretch];
            double a_new[k_stretch], b_new[k_stretch], a_old[k_stretch], b_old[k_stretch];
            // (u holds whole vectors, its tail never read)
            float wet[2 * k_stretch], y[2 * k_stretch], u[2 * k_stretch + 4] = {};
            const bool tone_on = s.tone_hz > 0.0f, analog = s.style == 2, tone_each_frame = s.tone_each_frame;
            auto passes = [&](std::size_t at, std::size_t j0, std::size_t j1, std::size_t pos0) {
                for (std::size_t j = j0; j < j1; ++j) {
                    std::size_t pos = pos0 + (j - j0);
                    if (pos >= len) pos -= len;
                    wet[2 * j] = Reader{s.line_a_left.data(), len, pos}.read(a_new[j], a_old[j], v[j].g);
                    wet[2 * j + 1] = Reader{s.line_a_right.data(), len, pos}.read(b_new[j], b_old[j], v[j].g);
                }
                // Both sides' loop filters as two lanes (in locals, so that
                // their state stays in registers through the stores).
                BiquadLanes hp = hp2, lp = lp2, tone = tone2;
                // A run up to each 16-frame mark of the block (stretches
                // start on one), then the flush that falls there.
                for (std::size_t j = j0; j < j1;) {
                    const std::size_t end = std::min(j1, (j | 15) + 1);
                    for (; j < end; ++j) {
                        lanes4 x = lp.process(hp.process(lanes4{wet[2 * j], wet[2 * j + 1], 0.0f, 0.0f}));
                        if (tone_on) {
                            x = tone.process(x);
                            if (tone_each_frame) tone.flush();
                        }
                        y[2 * j] = x[0];
                        y[2 * j + 1] = x[1];
                    }
                    if ((end & 15) == 0) {
                        hp.flush();
                        lp.flush();
                        tone.flush();
                    }
                }
                hp2 = hp;
                lp2 = lp;
                tone2 = tone;
                bool any_saturate = false;
                for (std::size_t j = j0; j < j1; ++j) any_saturate = any_saturate || v[j].sat > 1e-4f;
                if (any_saturate) {
                    // The analog curve is offset for its even harmonics; 0.14888504 = tanh(0.15).
                    for (std::size_t j = j0; j < j1; ++j) {
                        const float drive = 1.0f + 5.0f * v[j].sat;
                        u[2 * j] = drive * y[2 * j];
                        u[2 * j + 1] = drive * y[2 * j + 1];
                        if (analog) {
                            u[2 * j] = u[2 * j] + 0.15f;
                            u[2 * j + 1] = u[2 * j + 1] + 0.15f;
                        }
                    }
                    // Whole vectors from an even start: a last half is
                    // worked on whatever the arrays hold and not used.
                    const std::size_t q0 = (2 * j0) & ~std::size_t{3}, q1 = 2 * j1;
                    for (std::size_t q = q0; q < q1; q += 4) {
                        lanes4 x;
                        std::memcpy(&x, u + q, sizeof x);
                        const lanes4 t = tanh_lanes_of<lanes4, int_lanes4, uint_lanes4>(x);
                        std::memcpy(u + q, &t, sizeof t);
                    }
                    for (std::size_t j = j0; j < j1; ++j) {
                        if (!(v[j].sat > 1e-4f)) continue;
                        const float drive = 1.0f + 5.0f * v[j].sat;
                        if (analog) {
                            y[2 * j] = (u[2 * j] - 0.14888504f) / drive;
                            y[2 * j + 1] = (u[2 * j + 1] - 0.14888504f) / drive;
                        } else {
                            y[2 * j] = u[2 * j] / drive;
                            y[2 * j + 1] = u[2 * j + 1] / drive;
                        }
                    }
                }
                for (std::size_t j = j0; j < j1; ++j) {
                    const std::size_t i = at + j, pos = s.write_pos;
                    const float in_l = left[i], in_r = right[i];
                    // The mono input enters on the left; each repeat crosses sides.
                    s.line_a_left[pos] = flush_denormal(0.5f * (in_l + in_r) + v[j].fb * y[2 * j + 1]);
                    s.line_a_right[pos] = flush_denormal(v[j].fb * y[2 * j]);
                    advance(pos);
                    end_frame(i, in_l, in_r, wet[2 * j], wet[2 * j + 1], v[j]);
                }
            };
            for (std::size_t at = 0; at < frames; at += k_stretch) {
                const std::size_t n = std::min(k_stretch, frames - at);
                double shortest = hi;
                for (std::size_t j = 0; j < n; ++j) {
                    v[j] = begin_frame();
                    const double f = v[j].f, wob = v[j].wob;
                    a_new[j] = clamp_line(delay * (1.0 + f) + wob, hi);
                    b_new[j] = clamp_line(delay * (1.0 - f) + 0.8 * wob, hi);
                    a_old[j] = clamp_line(old_delay * (1.0 + f), hi);
                    b_old[j] = clamp_line(old_delay * (1.0 - f), hi);
                    shortest = std::min({shortest, a_new[j], b_new[j]});
                    // (the old delays are read only while the crossfade runs)
                    if (v[j].g < 1.0f) shortest = std::min({shortest, a_old[j], b_old[j]});
                }
                // A read at delay d touches the line from floor(d) - 1 frames
                // back: the stretch's own writes lie at most n - 1 back.
                if (shortest >= static_cast<double>(n) + 1.0) {
                    passes(at, 0, n, s.write_pos);
                } else {
                    for (std::size_t j = 0; j < n; ++j) passes(at, j, j + 1, s.write_pos);
                }
            }
        } else {
            for (std::size_t i = 0; i < frames; ++i) {
                const FrameValues v = begin_frame();
                const float g = v.g, fb = v.fb, sat = v.sat;
                const double f = v.f, wob = v.wob;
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

                if constexpr (Space) {
                    auto channel = [&](std::vector<float>& line, int k, float in) {
                        Reader r{line.data(), len, pos};
                        float sum = 0.0f;
                        for (int h = 0; h < heads.count; ++h)
                            sum += r.read(clamp_line(static_cast<double>(heads.multiples[h]) * delay + wob, hi));
                        float y = loop(k)(r.read(clamp_line(longest * delay + wob, hi)));
                        line[pos] = flush_denormal(in + fb * y);
                        return norm * sum;
                    };
                    wl = channel(s.line_a_left, 0, in_l);
                    wr = channel(s.line_a_right, 2, in_r);
                    if ((i & 15) == 15)
                        for (int k = 0; k < 4; ++k) {
                            flush_denormal(s.high_pass[k]);
                            flush_denormal(s.low_pass[k]);
                            flush_denormal(s.tone[k]);
                        }
                } else {
                    lanes4 w;
                    if constexpr (Steady) {
                        w = read_four(s, split_at(steady_a, pos, len), split_at(steady_b, pos, len));
                    } else {
                        const double a_new = clamp_line(delay * (1.0 + f) + wob, hi);
                        const double b_new = clamp_line(delay * (1.0 - f) + 0.8 * wob, hi);
                        w = read_four(s, pos, a_new, b_new);
                        if (g < 1.0f) {
                            const double a_old = clamp_line(old_delay * (1.0 + f), hi);
                            const double b_old = clamp_line(old_delay * (1.0 - f), hi);
                            w = g * w + (1.0f - g) * read_four(s, pos, a_old, b_old);
                        }
                    }
                    lanes4 x = lp4.process(hp4.process(w));
                    if (s.tone_hz > 0.0f) {
                        x = tone4.process(x);
                        if (s.tone_each_frame) tone4.flush();
                    }
                    if ((i & 15) == 15) {
                        hp4.flush();
                        lp4.flush();
                        tone4.flush();
                    }
                    if (saturate) {
                        if (s.style == 2)
                            x = (tanh_lanes(drive * x + 0.15f) - 0.14888504f) / drive;
                        else
                            x = tanh_lanes(drive * x) / drive;
                    }
                    s.line_a_left[pos] = flush_denormal(in_l + fb * x[1]);
                    s.line_b_left[pos] = flush_denormal(fb * x[0]);
                    s.line_a_right[pos] = flush_denormal(in_r + fb * x[3]);
                    s.line_b_right[pos] = flush_denormal(fb * x[2]);
                    wl = w[0] + w[1];
                    wr = w[2] + w[3];
                }
                advance(pos);
                end_frame(i, in_l, in_r, wl, wr, v);
            }
        }
    };
    bool settled = true;
    for (const SmoothedParam* p : {&feedback_p, &mix_p, &feel_p, &saturation_p, &wobble_p, &duck_p, &width_p})
        settled = settled && p->value == p->target;
    if (space)
        settled ? run.template operator()<true, false, true>() : run.template operator()<true, false, false>();
    else if (pong)
        settled ? run.template operator()<false, true, true>() : run.template operator()<false, true, false>();
    else if (settled && delay == target && fade >= 1.0f && wobble_p.value <= 1e-4f && duck_p.value <= 1e-4f &&
             s.ducking.reduction_db < 0.001f) {
        run.template operator()<false, false, true, true>();
        if (frames > 0) s.ducking.clear();  // what the gain step leaves while ducking is off
    } else {
        settled ? run.template operator()<false, false, true>() : run.template operator()<false, false, false>();
    }

    s.delay = delay;
    s.fade = fade;
    s.wow_phase = wow_phase;
    s.flutter_phase = flutter_phase;
    s.feedback = feedback_p;
    s.mix = mix_p;
    s.feel = feel_p;
    s.saturation = saturation_p;
    s.wobble = wobble_p;
    s.duck = duck_p;
    s.width = width_p;

    if (lanes) {
        hp4.store();
        lp4.store();
        tone4.store();
    } else if (pong) {
        hp2.store();
        lp2.store();
        tone2.store();
    }
    for (int k = 0; k < 4; ++k) {
        flush_denormal(s.high_pass[k]);
        flush_denormal(s.low_pass[k]);
        flush_denormal(s.tone[k]);
    }
    s.taps.set_readout(0, static_cast<float>(s.delay / static_cast<double>(sr)));
    s.taps.set_readout(1, s.ducking.reduction_db);
    s.taps.set_readout(2, s.wow_phase);
    s.taps.set_readout(3, s.feel.value);
}

}  // namespace quelvor
