/*
 * Turns parameter values into short texts, evaluates LFO shapes at a given phase and works out
 * graph geometry for the space panels. The LFO functions share one phase helper, so the lead of
 * the right channel is the same in all of them. Echo bars are recorded into a Picture as meshes
 * and lines, which Picture::paint() later replays in the order they were added. The envelope
 * function returns plain points and leaves the drawing to its caller. Nothing is kept between
 * calls except what the caller's Picture holds.
 */
#include "fx/space/space_text.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

namespace quelvor::panel {

namespace {

constexpr float k_two_pi = 2.0f * std::numbers::pi_v<float>;

std::string percent0(double v) { return fmt::format("{:.0f} %", v * 100.0); }

// The phase of channel c in 0..1: the right channel leads by the offset.
float channel_phase(float t, std::uint32_t channel, float offset) noexcept {
    // Subtracting the floor wraps the sum back into one cycle: 0.9 + 0.25 = 1.15 becomes 0.15. The
    // left channel, 0, ignores the offset.
    const float s = t + static_cast<float>(channel) * offset;
    return s - std::floor(s);
}

}  // namespace

// A pass with feedback v loses -20 log10(v) dB, so the count is 60 divided by that loss, rounded
// up. At 0.5 the loss is 6.02 dB, 60 / 6.02 = 9.97, giving 10.
std::uint32_t echo_repeat_count(double v) noexcept {
    // The logarithm has no finite value at zero, so feedback up to 0.001 counts as a loss of 120
    // dB and gives one repeat.
    const double loss = v > 0.001 ? -20.0 * std::log10(v) : 120.0;
    const double n = std::ceil(60.0 / loss);
    if (!std::isfinite(n)) return n > 0 ? 99u : 1u;
    return static_cast<std::uint32_t>(std::clamp(n, 1.0, 99.0));
}

std::string format_echo_feedback(double v) {
    return fmt::format("{:.0f} % \u00b7 {} rep.", v * 100.0, echo_repeat_count(v));
}

std::string format_echo_feel(double v) {
    // Anything below half a percent would round to a signed zero, so it gets a word.
    if (std::fabs(v) < 0.5) return "straight";
    return fmt::format("{:+.0f} %", v);
}

std::string format_echo_width(double v) {
    // This range is what would otherwise round to 100 %.
    if (std::fabs(v - 1.0) < 0.005) return "as is";
    if (v < 0.005) return "mono";
    return percent0(v);
}

std::string format_reverb_width(double v) { return v < 0.005 ? "mono" : percent0(v); }

std::string format_reverb_early(double v) {
    if (v < 0.02) return "tail only";
    if (v > 0.98) return "early only";
    return percent0(v);
}

std::string format_reverb_speed(double v) { return fmt::format("{:.2f} Hz", v); }
// Slow rates get a second decimal, since a step of 0.05 Hz matters more there.
std::string format_lfo_rate(double v) { return v < 1.0 ? fmt::format("{:.2f} Hz", v) : fmt::format("{:.1f} Hz", v); }
std::string format_signed_percent(double v) { return fmt::format("{:+.0f} %", v * 100.0); }
std::string format_degrees(double v) { return fmt::format("{:.0f}\u00b0", v); }
std::string format_smoothing_ms(double v) { return fmt::format("{:.1f} ms", v); }

std::string format_clip_shape(double v) {
    if (v < 0.02) return "hard";
    if (v > 0.98) return "soft";
    return percent0(v);
}

std::string format_attack_us(double v) { return fmt::format("{:.0f} \u00b5s", v); }
std::string format_decay_seconds(double v) { return v < 10.0 ? fmt::format("{:.1f} s", v) : fmt::format("{:.0f} s", v); }

// The decimals shrink as the number grows, keeping about three significant digits: 99.5 Hz, 100
// Hz, 1.00 kHz, 12.5 kHz.
std::string format_phaser_axis(float v) {
    const double f = v;
    if (f < 100.0) return fmt::format("{:.1f} Hz", f);
    if (f < 1000.0) return fmt::format("{:.0f} Hz", f);
    if (f < 10000.0) return fmt::format("{:.2f} kHz", f / 1000.0);
    return fmt::format("{:.1f} kHz", f / 1000.0);
}

std::string format_flanger_axis(float v) {
    // Catches rounding leftovers around the zero line, which could otherwise print as "-0.0 ms".
    if (std::fabs(v) < 0.0001f) return "0";
    return fmt::format("{:.1f} ms", double(v));
}

std::string format_tremolo_axis(float v) { return fmt::format("{:.0f} %", double(v) * 100.0); }

// The sine is shifted back a quarter cycle so that the sweep starts at its lowest point. It acts
// on the exponent, so it covers equal octaves up and down: a depth of 0.7 gives 1.75 octaves each
// way.
float phaser_lfo_value(const PhaserCurve& c, float t, std::uint32_t channel) noexcept {
    const float u = channel_phase(t, channel, c.offset);
    return c.centre_hz * std::exp2(2.5f * c.depth * std::sin(k_two_pi * u - 0.5f * std::numbers::pi_v<float>));
}

float flanger_lfo_value(const FlangerCurve& c, float t, std::uint32_t channel) noexcept {
    const float u = channel_phase(t, channel, c.offset);
    // The triangle runs from -1 at the start of the cycle to 1 in the middle and back.
    const float tri = 1.0f - 4.0f * std::fabs(u - 0.5f);
    // Through zero the delay swings to both signs, so the floor below must not apply here.
    if (c.through_zero) return c.delay_ms * c.depth * tri;
    // The delay goes from its full value down to delay * (1 - depth), for example from 2.5 ms to
    // 0.5 ms at a depth of 0.8. The floor keeps it above zero at full depth.
    return std::max(c.delay_ms * (1.0f - c.depth * (0.5f + 0.5f * tri)), 0.02f);
}

float tremolo_lfo_value(const TremoloCurve& c, float t, std::uint32_t channel) noexcept {
    const float u = channel_phase(t, channel, c.offset);
    float w;
    // The shapes all run between -1 and 1, as the gain formula below expects; an unknown shape
    // number gives the sine.
    switch (c.shape) {
        case 1: w = 1.0f - 4.0f * std::fabs(u - 0.5f); break;
        case 2: w = u < 0.5f ? 1.0f : -1.0f; break;
        case 3: w = 1.0f - 2.0f * u; break;
        default: w = std::sin(k_two_pi * u - 0.5f * std::numbers::pi_v<float>); break;
    }
    // A wave of 1 leaves the gain at 1 and a wave of -1 lowers it to 1 - depth. The dry share is
    // then added: depth 0.6 and mix 0.5 give 0.5 * 0.4 + 0.5 = 0.7 at the lowest point.
    return c.mix * (1.0f - c.depth * (0.5f - 0.5f * w)) + (1.0f - c.mix);
}

void Picture::line(wx::Vec2 a, wx::Vec2 b, wx::Stroke s) {
    PictureOp op;
    op.kind = PictureOp::Kind::line;
    op.points = {a, b};
    op.stroke = s;
    ops.push_back(std::move(op));
}

void Picture::polyline(std::vector<wx::Vec2> pts, wx::Stroke s) {
    // A single point has no segment to draw, so no operation is recorded.
    if (pts.size() < 2) return;
    PictureOp op;
    op.kind = PictureOp::Kind::polyline;
    op.points = std::move(pts);
    op.stroke = s;
    ops.push_back(std::move(op));
}

void Picture::quad(wx::Vec2 a, wx::Color ca, wx::Vec2 b, wx::Color cb, wx::Vec2 c, wx::Color cc, wx::Vec2 d,
                   wx::Color cd) {
    // Neighbouring quads share one mesh op, so a fill under a curve stays one mesh.
    if (ops.empty() || ops.back().kind != PictureOp::Kind::mesh) ops.push_back({PictureOp::Kind::mesh, {}, {}, {}, {}});
    // The reference is taken after the push, which may move the vector's elements.
    PictureOp& m = ops.back();
    // Indices count from the vertices already in the mesh, so a second quad starts at 4 and adds
    // 4, 5, 6 and 4, 6, 7.
    const auto k = static_cast<std::uint32_t>(m.verts.size());
    m.verts.insert(m.verts.end(), {{a, ca}, {b, cb}, {c, cc}, {d, cd}});
    m.indices.insert(m.indices.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
}

// Changes nothing in the picture, so a cached one can be painted again; later operations cover
// earlier ones.
void Picture::paint(const wx::Painter& p) const {
    for (const PictureOp& op : ops) {
        switch (op.kind) {
            case PictureOp::Kind::line: p.line_segment(op.points[0], op.points[1], op.stroke); break;
            case PictureOp::Kind::polyline: p.polyline(op.points, op.stroke); break;
            case PictureOp::Kind::mesh: p.mesh(op.verts, op.indices); break;
        }
    }
}

Rect paint_echo_tap(Picture& shapes, float H, float y0, float x, float level, bool up, bool down, wx::Color colour,
                    float w) {
    // The range from -60 to 0 dB maps to the height, so -30 dB gives half of it. The minimum of
    // 1.5 keeps quiet taps visible.
    const float h = std::max(std::clamp(level / 60.0f + 1.0f, 0.0f, 1.0f) * H, 1.5f);
    const float left = x - w / 2.0f, right = x + w / 2.0f;
    const float top = up ? y0 - h : y0, bottom = down ? y0 + h : y0;
    const float v = std::floor(std::min(0.35f * static_cast<float>(colour.a), 255.0f));
    wx::Color base = wx::Color::transparent();
    if (v > 0.0f) {
        // The baseline colour is premultiplied, so its channels are scaled by the same reduced
        // alpha: 200 at alpha 89 becomes 70.
        auto ch = [&](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(float(c) * v / 255.0f)); };
        base = wx::Color::premultiplied(ch(colour.r), ch(colour.g), ch(colour.b), static_cast<std::uint8_t>(v));
    }
    // Both fills come before the tip lines. A line between them would end the mesh and split the
    // bar into two.
    for (int side = 0; side < 2; ++side) {
        if (side == 0 ? !up : !down) continue;
        const float tip = side == 0 ? top : bottom;
        shapes.quad({left, tip}, colour, {right, tip}, colour, {right, y0}, base, {left, y0}, base);
    }
    for (int side = 0; side < 2; ++side) {
        if (side == 0 ? !up : !down) continue;
        const float tip = side == 0 ? top : bottom;
        shapes.line({left, tip}, {right, tip}, {2.0f, colour});
    }
    return {left, top, right, bottom};
}

std::vector<Point> reverb_envelope_points(const Rect& g, double T, double P, double B, double K, double D) {
    auto x = [&](double t) {
        return g.left + (g.right - g.left) * static_cast<float>(std::clamp(t / T, 0.0, 1.0));
    };
    auto y = [&](double L) {
        // 0 dB lies at the top edge and -60 dB at the bottom; levels beyond are held at the edges.
        return g.top + (g.bottom - g.top) * static_cast<float>(std::clamp(L / -60.0, 0.0, 1.0));
    };
    std::vector<Point> pts;
    pts.reserve(91);
    pts.push_back({x(P), g.bottom});
    for (int i = 1; i <= 10; ++i) {
        const double s = i / 10.0;
        // The rise is steep at first and flattens towards the peak: halfway through, 87.5 % of the
        // way is done, which for a peak of -3 dB is about -10 dB.
        pts.push_back({x(P + s * B), y(-60.0 + (1.0 - std::pow(1.0 - s, 3.0)) * (K + 60.0))});
    }
    // A decay near zero would make the division below fail and the fall vanish, so it lasts at
    // least 20 ms.
    const double d1 = std::max(D, 0.02);
    for (int j = 1; j <= 80; ++j) {
        const double d = j * d1 / 80.0;
        // The line ends 60 dB under the peak. With a peak below 0 dB it reaches the bottom edge a
        // little earlier and stays there.
        pts.push_back({x(P + B + d), y(K - 60.0 * d / d1)});
    }
    return pts;
}

}  // namespace quelvor::panel
