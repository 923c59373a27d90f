/*
 * Turns one envelope's eight parameter values into a curve and lets the pointer edit up to five of
 * them on it. Each frame the draw function reads the values, derives one geometry from them and
 * uses it for both the cached picture and the handle positions, so the two stay aligned. The
 * picture is painted before the handles run, so an edit reaches the curve on a later frame. An
 * index into the value array is also the offset from the envelope's first parameter row.
 */
#include "vasp/modview/env_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "fx/param_handle.h"

namespace quelvor::panel {
namespace {

constexpr wx::Color curve_colour = vasp_colour::envelope;

std::size_t first_row(std::size_t t) { return vasp_row::env(static_cast<int>(t)); }

// The rectangle is hashed with the values because the picture is recorded in absolute coordinates.
// Rounding it first means a move from 20.1 to 20.3 keeps the same hash.
std::uint64_t content_hash(wx::Rect r, const VaspEnvValues& v, float ppp) {
    std::string bytes = "env";
    bytes.push_back('\xff');
    const auto put = [&](float f) {
        char b[4];
        std::memcpy(b, &f, 4);
        bytes.append(b, 4);
    };
    for (float f : {r.min.x, r.min.y, r.max.x, r.max.y}) put(std::round(f));
    for (double x : v) put(static_cast<float>(x));
    return with_display_scale(make_widget_id(bytes, 0), ppp);
}

}  // namespace

// Normalised exponential that runs from 0 at u = 0 to 1 at u = 1 for any c. Positive c rises early
// and negative c late: at u = 0.5, c = 0.5 gives about 0.82 and c = -0.5 about 0.18. The straight
// branch also avoids 0 / 0 at c = 0.
float vasp_env_shape(float c, float u) noexcept {
    if (std::fabs(c) < 0.001f) return u;
    const float k = -6.0f * c;
    return (1.0f - std::exp(k * u)) / (1.0f - std::exp(k));
}

// Stage ends accumulate from left to right, so a longer attack shifts everything after it. With
// every stage at its maximum the release ends at 0.25 + 0.15 + 0.25 + 0.14 + 0.25 = 1.04 inner
// widths.
VaspEnvGeometry vasp_env_geometry(wx::Rect r, std::size_t t, const VaspEnvValues& v) noexcept {
    VaspEnvGeometry g;
    const std::size_t row = first_row(t);
    const auto norm = [&](std::size_t k) {
        // The 0.02 floor keeps a zero-length stage visible: with a quarter of 100 px it still
        // takes 2 px.
        return std::max(vasp_param_to_normalized(row + k, static_cast<float>(v[k])), 0.02f);
    };
    g.x0 = r.min.x + 14.0f;
    g.width = (r.max.x - 14.0f) - g.x0;
    g.quarter = 0.25f * g.width;
    g.top = r.min.y + 12.0f;
    g.bottom = r.max.y - 12.0f;
    g.height = g.bottom - g.top;
    g.xa = g.x0 + norm(0) * g.quarter;
    // Hold is the one stage that may vanish; at exactly 0 it skips the floor and xh equals xa.
    g.xh = g.xa + (v[1] > 0.0 ? norm(1) * g.quarter * 0.6f : 0.0f);
    g.xd = g.xh + norm(2) * g.quarter;
    g.xs = g.xd + 0.14f * g.width;
    g.xr = g.xs + norm(4) * g.quarter;
    // Sustain is used directly as a fraction of the plot height, without normalising, so it has to
    // lie in 0..1.
    g.ys = g.bottom - static_cast<float>(v[3]) * g.height;
    return g;
}

std::vector<wx::Vec2> vasp_env_points(const VaspEnvGeometry& g, const VaspEnvValues& v) {
    std::vector<wx::Vec2> pts;
    // 24 attack + 2 hold + 24 decay + 2 sustain + 24 release + 1 end point = 77.
    pts.reserve(77);
    const float S = static_cast<float>(v[3]), H = g.height;
    const float ca = static_cast<float>(v[5]), cd = static_cast<float>(v[6]), cr = static_cast<float>(v[7]);
    // Samples stop at u = 23/24; the exact corner is pushed after the loop, so the curve meets the
    // handle positions without rounding error.
    for (int i = 0; i < 24; ++i) {
        const float u = static_cast<float>(i) / 24.0f;
        pts.push_back({g.x0 + u * (g.xa - g.x0), g.bottom - vasp_env_shape(ca, u) * H});
    }
    pts.push_back({g.xa, g.top});
    pts.push_back({g.xh, g.top});
    for (int i = 0; i < 24; ++i) {
        const float u = static_cast<float>(i) / 24.0f;
        // Falls from 1 to S: with S = 0.5 and a straight curve, halfway gives 1 - 0.5 * 0.5 =
        // 0.75.
        pts.push_back({g.xh + u * (g.xd - g.xh), g.bottom - (1.0f - vasp_env_shape(cd, u) * (1.0f - S)) * H});
    }
    pts.push_back({g.xd, g.ys});
    pts.push_back({g.xs, g.ys});
    for (int i = 0; i < 24; ++i) {
        const float u = static_cast<float>(i) / 24.0f;
        // Release scales by S, so it starts at the sustain level and is flat on the base line when
        // S is 0.
        pts.push_back({g.xs + u * (g.xr - g.xs), g.bottom - (1.0f - vasp_env_shape(cr, u)) * S * H});
    }
    pts.push_back({g.xr, g.bottom});
    return pts;
}

void draw_vasp_env_editor(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                          wx::Rect r, std::string_view id, std::size_t t, bool hold) {
    // Keeps the row lookup and the index into the live levels within the four envelopes.
    t = std::min<std::size_t>(t, 3);
    const std::size_t row0 = first_row(t);
    VaspEnvValues v{};
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = param_value(ctx.view, vasp_row_key(row0 + k));
    const VaspEnvGeometry g = vasp_env_geometry(r, t, v);
    const wx::Painter p = ui.painter();

    p.rect_filled(r, wx::CornerRadii::same(4.0f), vasp_colour::well);
    // The same envelope drawn with and without the hold handle gets separate cache entries (t and
    // t + 10), so two such editors don't evict each other's picture.
    const std::uint64_t cache_id = make_widget_id("env", hold ? t + 10 : t);
    paint_cached(p.with_clip(r.shrink(1.0f)), memory.shape_cache, cache_id,
                 content_hash(r, v, ui.pixels_per_point()), [&](Picture& pic) {
                     const auto pts = vasp_env_points(g, v);
                     pic.line({g.xs, g.top}, {g.xs, g.bottom}, {1.0f, vasp_at_alpha(vasp_colour::dim, 63)});
                     fill_under_vasp_curve(pic, pts, g.bottom, vasp_at_alpha(curve_colour, 56), wx::Color{0, 0, 0, 0});
                     stroke_glow_polyline(pic, pts, curve_colour, 1.8f);
                 });
    if (live.live) {
        // Envelope levels sit at indexes 1 to 4. The meter is drawn outside the cached picture
        // because it changes without the content hash changing.
        const float level = std::clamp(live.levels[t + 1], 0.0f, 1.0f);
        p.line_segment({r.max.x - 6.0f, g.bottom}, {r.max.x - 6.0f, g.bottom - level * g.height},
                       {3.0f, vasp_colour::highlight});
    }
    p.rect_stroke(r, wx::CornerRadii::same(4.0f), {1.0f, vasp_colour::outline});

    struct Handle {
        // Row offset of the edited parameter: 0 attack, 1 hold, 2 decay, 3 sustain, 4 release.
        std::size_t kind;
        wx::Vec2 at;
    };
    std::vector<Handle> handles = {{0, {g.xa, g.top}}};
    // With no hold time xh falls on xa, so the handle is kept at least 8 px to the right of the
    // attack handle to stay reachable.
    if (hold) handles.push_back({1, {std::max(g.xa + 8.0f, g.xh), g.top}});
    handles.push_back({2, {g.xd, g.ys}});
    handles.push_back({3, {(g.xd + g.xs) / 2.0f, g.ys}});
    handles.push_back({4, {g.xr, g.bottom}});

    for (const Handle& h : handles) {
        const std::size_t row = row0 + h.kind;
        const std::string_view key = vasp_row_key(row);
        const bool bar = h.kind == 3;
        const float hw = bar ? std::max(0.14f * g.width, 18.0f) / 2.0f : 9.0f, hh = bar ? 7.0f : 9.0f;
        const wx::Rect area =
            wx::Rect{{h.at.x - hw, h.at.y - hh}, {h.at.x + hw, h.at.y + hh}}.intersect(ui.clip_rect());
        // The hold flag is part of the id, so both variants of one envelope can be on screen under
        // the same text without sharing handle ids.
        const wx::Id wid = ui.make_id(id, static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(h.kind),
                                      static_cast<std::uint64_t>(hold));
        const wx::Response resp = ui.interact(area, wid, wx::Sense::click_and_drag());
        run_vasp_learn_menu(ctx, ui, resp, area, key, true);

        const float q = g.quarter, H = g.height;
        // Sustain changes linearly, one plot height per 1.0, upwards positive. Times move in
        // normalised space, where a quarter of the inner width spans the whole range: at 100 px
        // per quarter, 50 px adds 0.5, or 0.1 with Shift. Only the time branch clamps here.
        const HandleMapping mapping = [row, bar, q, H](double start, wx::Vec2 travel, bool shift) {
            const double f = shift ? 0.2 : 1.0;
            if (bar) return start - travel.y * f / H;
            const double pos = std::clamp(
                static_cast<double>(vasp_param_to_normalized(row, static_cast<float>(start))) + travel.x * f / q, 0.0, 1.0);
            return static_cast<double>(vasp_param_from_normalized(row, static_cast<float>(pos)));
        };
        const HandleResponse hr = run_param_handle(ctx, ui, wid, resp, key, mapping,
                                                   bar ? wx::CursorIcon::resize_ns : wx::CursorIcon::resize_ew);
        if (resp.double_clicked)
            if (const ParamDescriptor* d = param_row(ctx.view, key)) set_vasp_param(ctx, row, d->default_value);

        const bool active = hr.active();
        if (bar) {
            // The sustain bar has no dot; it is highlighted only while active.
            if (active) p.line_segment({g.xd, g.ys}, {g.xs, g.ys}, {3.0f, vasp_colour::highlight});
        } else {
            const float radius = active ? 5.5f : 4.0f;
            p.circle_filled(h.at, radius,
                            active ? vasp_colour::highlight : h.kind == 1 ? vasp_colour::mid : vasp_colour::envelope);
            p.circle_stroke(h.at, radius, {1.5f, vasp_colour::well});
        }
        if (resp.hovered) {
            const ParamDescriptor* d = param_row(ctx.view, key);
            ui.hover_text(resp, fmt::format("{}: {}\nDrag \u00b7 Shift for fine \u00b7 double-click to reset",
                                            d ? d->description : key, vasp_value_text(row, param_value(ctx.view, key))));
        }
    }
}

}  // namespace quelvor::panel
