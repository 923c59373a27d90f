/*
 * Draws the synth's effect panel: wells for the wave, the envelope and the filter above a row of
 * knobs. The point and drag functions hold the geometry and keep no state, while draw_synth_panel
 * reads the parameters anew on each call, paints from them and writes changes back through the
 * panel context. The delay bank may be null; otherwise ring 0 supplies the live waveform, readout
 * 0 the voice count and readout 1 the envelope meter.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "fx/controls.h"
#include "fx/curves.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "fx/param_handle.h"
#include "param/midi_learn.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0xd46a6a);
constexpr wx::Color k_filter = wx::Color::hex(0x4fb3c8);
constexpr float pi = std::numbers::pi_v<float>;
// Ratio of the filter axis ends, about 666.7. The grid and the response curve take 30 and 20000 as
// literals, so they must change along with it.
constexpr double k_span = 20000.0 / 30.0;

constexpr KnobCell k_knobs[] = {{"attack_ms", "ATTACK"}, {"decay_ms", "DECAY"},   {"sustain", "SUSTAIN"},
                                {"release_ms", "RELEASE"}, {"cutoff", "CUTOFF"}, {"resonance", "RESONANCE"},
                                {"gain_db", "LEVEL"}};

// Moves each channel a fifth of the way to 255: 212 becomes 221 and 106 becomes 136.
wx::Color lighten(wx::Color a) {
    auto ch = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(std::round(float(v) + (255.0f - float(v)) * 0.2f), 0.0f, 255.0f));
    };
    return wx::Color::rgb(ch(a.r), ch(a.g), ch(a.b));
}

void learn_section(PanelContext& ctx, const wx::Ui& menu, std::string_view key, std::string_view title) {
    menu.menu_label(title, c::caption);
    const std::uint8_t action = midi_learn_menu(menu, learn_status_of(ctx.view, key), true);
    if (action != nothing) midi_learn_action(ctx, key, action);
}

}  // namespace

// Samples two cycles in steps of about 1.5 pixels, both ends included, so a span of 150 gives 101
// points. A span under 1.5 yields the single point at x0. The swing is 0.42 of h on either side of
// mid.
std::vector<Point> synth_wave_points(std::uint32_t shape, float x0, float span, float mid, float h) {
    const float nf = std::floor(span / 1.5f);
    const std::size_t n = nf > 0.0f ? static_cast<std::size_t>(nf) : 0;
    std::vector<Point> pts;
    pts.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        const float t = n > 0 ? float(i) / float(n) : 0.0f;
        // Phase within the cycle, from 0 up to but not including 1. At t = 1 it wraps to 0, so the
        // saw's last point drops back to -1.
        const float p = 2.0f * t - std::floor(2.0f * t);
        float v = 0.0f;
        switch (shape) {
            case 0: v = 2.0f * p - 1.0f; break;
            case 1: v = p < 0.5f ? 1.0f : -1.0f; break;
            case 2: v = std::sin(2.0f * pi * p); break;
            default: v = 4.0f * std::fabs(p - 0.5f) - 1.0f; break;
        }
        pts.push_back({x0 + t * span, mid - v * h * 0.42f});
    }
    return pts;
}

// Index just after the first rising zero crossing, so a periodic trace starts near the same phase
// on each draw and seems to stand still. The result is at most 1023, which keeps the caller's 960
// reads inside its 2048 samples: 1023 + 959 = 1982. Without a crossing it is 0.
std::size_t trace_start(std::span<const float> s) noexcept {
    for (std::size_t k = 0; k < 1023 && k + 1 < s.size(); ++k)
        if (s[k] <= 0.0f && 0.0f < s[k + 1]) return k + 1;
    return 0;
}

// Lays the stages end to end over the width of g, with level 0 at its bottom and 1 at its top. The
// times share one unit, and their sum must be above zero because every x is divided by it.
std::vector<Point> envelope_points(const EnvelopeTimes& e, const Rect& g) {
    const float P = e.plateau();
    const float total = e.a + e.d + P + e.r;
    auto x = [&](float t) { return g.left + t / total * g.width(); };
    auto y = [&](float level) { return g.bottom - level * g.height(); };
    std::vector<Point> pts;
    pts.reserve(51);
    pts.push_back({x(0.0f), y(0.0f)});
    pts.push_back({x(e.a), y(1.0f)});
    // The decay ends at s + (1 - s) * exp(-4), about 0.509 for s = 0.5. The plateau's end lies
    // exactly on s, so the plateau slopes very slightly.
    for (int k = 1; k <= 24; ++k)
        pts.push_back({x(e.a + float(k) / 24.0f * e.d), y(e.s + (1.0f - e.s) * std::exp(-4.0f * float(k) / 24.0f))});
    pts.push_back({x(e.a + e.d + P), y(e.s)});
    // exp(-6.9) is about 0.001, so the release ends some 60 dB below the sustain level.
    for (int k = 1; k <= 24; ++k)
        pts.push_back({x(e.a + e.d + P + float(k) / 24.0f * e.r), y(e.s * std::exp(-6.9f * float(k) / 24.0f))});
    return pts;
}

// 30 Hz lands on the left edge, 20000 Hz on the right and about 775 Hz in the middle. Cutoffs
// below 1 count as 1 to keep the logarithm finite.
float cutoff_handle_x(float left, float w, double cutoff) noexcept {
    return left + w * static_cast<float>(std::log(std::max(cutoff, 1.0) / 30.0) / std::log(k_span));
}

// Inverse of cutoff_handle_x with the drag added, so the handle follows the pointer. With w = 200,
// dragging 20 pixels to the right multiplies the cutoff by about 1.92. The result is not limited
// to the axis here, and w must not be zero.
double cutoff_drag_value(double start, float dx, float w) noexcept {
    const double pos = double(w) * std::log(std::max(start, 1.0) / 30.0) / std::log(k_span) + double(dx);
    return 30.0 * std::pow(k_span, pos / double(w));
}

// Dragging up gives a negative dy and raises the value; about 58 pixels double it. As the change
// is a factor, a positive start never turns negative.
double resonance_drag_value(double start, float dy) noexcept { return start * std::exp(-0.012 * double(dy)); }

std::string synth_voice_note(float voices) { return fmt::format("{:.0f} / 16 voices", voices); }

void draw_synth_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const PanelForm f = panel_form(rect);
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    auto value = [&](std::string_view k) { return param_value(ctx.panel.view, k); };
    const float cl = rect.left + f.pad, ct = rect.top + f.pad, cr = rect.right - f.pad, cb = rect.bottom - f.pad;
    const float W = cr - cl;
    const Rect footer = paint_footer_card(p, cl, cr, cb, f);
    const float w = (W - 16.0f) / 3.0f;
    // Equal cards with gaps of 8 between them: W = 616 gives w = 200 and left edges 0, 208 and 416
    // from cl.
    auto card = [&](int i) {
        const float L = cl + float(i) * (w + 8.0f);
        return Rect{L, ct, L + w, cb - 42.0f - f.knob - 8.0f};
    };
    const float voices = taps != nullptr ? taps->readout(0) : 0.0f;

    // Oscillator.
    {
        const Rect C = card(0);
        p.rect_filled(to_wx(C), wx::CornerRadii::same(4.0f), c::well);
        const wx::Painter cp = well_painter(ui, C);
        const float top = C.top + 26.0f, bot = C.bottom - 34.0f, mid = (top + bot) / 2.0f, h = bot - top;
        const float s = w - 20.0f;
        cp.line_segment({C.left, mid}, {C.right, mid}, {1.0f, c::rule});
        const double wave = value("wave");
        const auto shape = static_cast<std::uint32_t>(std::clamp(std::round(wave), 0.0, 3.0));
        const std::vector<Point> preview = synth_wave_points(shape, C.left + 10.0f, s, mid, h);
        bool live = false;
        if (ctx.live && taps != nullptr && taps->ring_count() >= 1 && voices > 0.5f) {
            std::array<float, 2048> buf{};
            taps->newest(0, buf);  // zeros in front of a shorter ring
            // The trace is scaled to its own peak, so it shows shape and not loudness. The
            // threshold below keeps near silence from being blown up to full height and the
            // divisor away from zero.
            float peak = 0.0f;
            for (float v : buf)
                if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
            if (peak > 0.0001f) {
                live = true;
                const std::size_t start = trace_start(buf);
                std::vector<Point> trace;
                trace.reserve(960);
                for (std::size_t j = 0; j < 960; ++j)
                    trace.push_back({C.left + 10.0f + float(j) / 959.0f * s, mid - buf[start + j] / peak * h * 0.42f});
                stroke_polyline(cp, preview, 1.0f, with_opacity(accent, 76));
                stroke_polyline(cp, trace, 1.5f, lighten(accent));
            }
        }
        if (!live) {
            std::vector<Point> base(preview.size());
            for (std::size_t i = 0; i < base.size(); ++i) base[i] = {preview[i].x, mid};
            fill_between_curves(cp, preview, base, with_opacity(accent, 35));
            stroke_polyline(cp, preview, 2.0f, accent);
        }
        const wx::Rect title = paint_caption(cp, C.left + 8.0f, C.top + 10.0f, Align2::left_center(),
                                             live ? "OSC \u00b7 LIVE" : "OSCILLATOR", c::caption);
        const std::string note = synth_voice_note(voices);
        // The title is painted first because its measured right edge decides whether the voice
        // note fits. In a narrow card the note is left out.
        if (C.right - 8.0f >= title.max.x + 14.0f + cp.text_size(note, mono(9.0f)).x)
            cp.text({C.right - 8.0f, C.top + 10.0f}, Align2::right_center(), note, mono(9.0f),
                    voices > 0.5f ? c::bright : c::caption);
        static const std::string long_labels[] = {"Saw", "Square", "Sine", "Triangle"};
        static const std::string short_labels[] = {"Saw", "Sq", "Sin", "Tri"};
        const auto current = static_cast<std::size_t>(std::max(std::round(wave), 0.0));
        if (auto pick = fx_segmented_choice(ui, {C.left + 8.0f, C.bottom - 28.0f, C.right - 8.0f, C.bottom - 8.0f},
                                            ui.make_id("seg", command.origin, "wave"),
                                            w > 230.0f ? long_labels : short_labels, current, accent))
            set_params(ctx.panel, {{"wave", static_cast<double>(*pick)}});
        paint_well_frame(p, C);
    }

    // Envelope.
    {
        const Rect C = card(1);
        p.rect_filled(to_wx(C), wx::CornerRadii::same(4.0f), c::well);
        const wx::Painter cp = well_painter(ui, C);
        const Rect g{C.left + 12.0f, C.top + 28.0f, C.right - 12.0f, C.bottom - 20.0f};
        const EnvelopeTimes e{float(value("attack_ms")), float(value("decay_ms")), float(value("sustain")),
                              float(value("release_ms"))};
        const std::vector<Point> curve = envelope_points(e, g);
        fill_under(cp, curve, g.bottom, with_opacity(accent, 56), with_opacity(accent, 7));
        stroke_polyline(cp, curve, 2.0f, accent);
        // Repeats the time scale of envelope_points, so the rules meet the curve's corners; change
        // both together. With a = 10, d = 90, a plateau of 100 and r = 200, the D label sits at
        // 55/400 of the width.
        const float P = e.plateau(), total = e.a + e.d + P + e.r;
        auto x = [&](float t) { return g.left + t / total * g.width(); };
        const std::pair<const char*, float> labels[] = {
            {"A", e.a / 2.0f}, {"D", e.a + e.d / 2.0f}, {"S", e.a + e.d + P / 2.0f}, {"R", e.a + e.d + P + e.r / 2.0f}};
        for (auto [text, t] : labels) paint_caption(cp, x(t), C.bottom - 9.0f, Align2::center_center(), text, c::dim);
        for (float t : {e.a, e.a + e.d, e.a + e.d + P}) cp.line_segment({x(t), g.top}, {x(t), g.bottom}, {1.0f, c::rule});
        if (ctx.live) {
            cp.rect_filled(to_wx(Rect{C.right - 9.0f, g.top, C.right - 5.0f, g.bottom}), wx::CornerRadii::same(1.0f),
                           wx::Color::hex(0x2a2e33));
            // The meter stands in the 12 pixel margin right of g. Without a delay bank only its
            // empty track shows.
            const float level = std::clamp(taps != nullptr ? taps->readout(1) : 0.0f, 0.0f, 1.0f);
            if (level > 0.0f)
                cp.rect_filled(to_wx(Rect{C.right - 9.0f, g.bottom - level * g.height(), C.right - 5.0f, g.bottom}),
                               wx::CornerRadii::same(1.0f), accent);
        }
        paint_caption(cp, C.left + 8.0f, C.top + 10.0f, Align2::left_center(), "ENVELOPE", c::caption);
        paint_well_frame(p, C);
    }

    // Filter.
    {
        const Rect C = card(2);
        p.rect_filled(to_wx(C), wx::CornerRadii::same(4.0f), c::well);
        const wx::Painter cp = well_painter(ui, C);
        freq_grid(cp, C, 30.0, 20000.0);
        const double cutoff = value("cutoff"), res = value("resonance");
        const auto n = static_cast<std::size_t>(std::max(std::floor(w / 2.0f), 1.0f));
        std::vector<float> xs(n + 1);
        for (std::size_t i = 0; i <= n; ++i) xs[i] = C.left + float(i) / float(n) * w;
        const FilterSection section{static_cast<float>(cutoff), static_cast<float>(res), 0, 0.0f};
        const std::vector<float> db = response_curve_db({&section, 1}, static_cast<float>(panel_sample_rate(ctx)),
                                                        FreqGraph{C, 30.0, 20000.0}, xs);
        // 0 dB lies 40 percent down the card, and 24 dB take 30 percent of its height. At a height
        // of 200 that is 2.5 pixels per dB, so the +30 limit stays 5 pixels inside the top and the
        // -60 limit runs 30 pixels past the bottom.
        const float y0 = C.top + 0.4f * C.height();
        const float unit = 0.3f * C.height() / 24.0f;
        cp.line_segment({C.left, y0}, {C.right, y0}, {1.0f, wx::Color::hex(0x3a3e45)});
        std::vector<Point> curve(xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) curve[i] = {xs[i], y0 - std::clamp(db[i], -60.0f, 30.0f) * unit};
        fill_under(cp, curve, C.bottom, with_opacity(k_filter, 45), with_opacity(k_filter, 5));
        stroke_polyline(cp, curve, 2.0f, k_filter);

        const float hx = cutoff_handle_x(C.left, w, cutoff);
        // The height comes from the resonance taken as a gain, not from the curve: 1 sits on the 0
        // dB line, 2 about 6 dB above it. The logarithm needs a resonance above zero.
        const float hy = y0 - 20.0f * static_cast<float>(std::log10(res)) * unit;
        const wx::Rect area = wx::Rect{{hx - 9.0f, hy - 9.0f}, {hx + 9.0f, hy + 9.0f}}.intersect(ui.clip_rect());
        // One press drives both bindings: across for cutoff, up and down for resonance.
        const wx::Id cut_id = handle_id(ui, command, "cut"), res_id = handle_id(ui, command, "res");
        const wx::Response r = ui.interact(area, cut_id, wx::Sense::click_and_drag());
        for (std::string_view key : {std::string_view("cutoff"), std::string_view("resonance")}) {
            auto learn = learn_status_of(ctx.panel.view, key);
            if (learn && learn->armed) paint_learn_pulse(ui, area);
        }
        ui.context_menu(r, [&](wx::Ui& menu) {
            learn_section(ctx.panel, menu, "cutoff", "CUTOFF");
            menu.menu_separator();
            learn_section(ctx.panel, menu, "resonance", "RESONANCE");
        });
        // Both bindings get the same response and each uses one axis of the movement, so a
        // diagonal drag changes both parameters.
        const HandleResponse hc = run_param_handle(
            ctx.panel, ui, cut_id, r, "cutoff", [w](double s, wx::Vec2 d, bool) { return cutoff_drag_value(s, d.x, w); },
            wx::CursorIcon::grab);
        const HandleResponse hr = run_param_handle(
            ctx.panel, ui, res_id, r, "resonance", [](double s, wx::Vec2 d, bool) { return resonance_drag_value(s, d.y); },
            wx::CursorIcon::grab);
        if (hc.active() || hr.active())
            cp.circle({hx, hy}, 6.0f, c::well, {2.0f, wx::Color::white()});
        else
            cp.circle({hx, hy}, 5.0f, c::well, {2.0f, k_filter});
        paint_caption(cp, C.left + 8.0f, C.top + 10.0f, Align2::left_center(), "FILTER", c::caption);
        paint_well_frame(p, C);
    }

    draw_knob_row(ctx, ui, cl, cr, footer.top + 10.0f + f.knob / 2.0f, f.knob, 62.0f, k_knobs, accent);
}

}  // namespace quelvor::panel
