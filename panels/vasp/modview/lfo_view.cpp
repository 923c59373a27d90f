/*
 * Samples an LFO shape into a polyline over two cycles and, for shape 7, lays draggable columns
 * over the first of them. The draw function reads the rows into one value struct, which feeds the
 * content hash, the curve and the step dots alike. A parameter outside that struct, such as rate
 * or phase, therefore leaves the cached picture alone. The live dot and the step dots are painted
 * outside the cache, on top of the picture.
 */
#include "vasp/modview/lfo_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/vasp/lfo.h"
#include "dsp/vasp/params.h"
#include "fx/param_handle.h"

namespace quelvor::panel {
namespace {

constexpr wx::Color curve_colour = vasp_colour::lfo;

// Anything that changes the curve has to be added here, or a stale picture stays on screen. Fields
// are added one by one because hashing the whole struct would take in its padding bytes. All 16
// steps count, including those beyond the steps in use.
std::uint64_t content_hash(wx::Rect r, const VaspLfoShapeValues& v, float ppp) {
    std::string bytes = "lfo";
    bytes.push_back('\xff');
    const auto put = [&](const void* data, std::size_t n) { bytes.append(static_cast<const char*>(data), n); };
    for (float f : {r.min.x, r.min.y, r.max.x, r.max.y}) {
        const float rounded = std::round(f);
        put(&rounded, 4);
    }
    put(&v.shape, 8);
    put(&v.steps, 8);
    put(&v.smooth, 4);
    put(v.step.data(), 4 * v.step.size());
    return with_display_scale(make_widget_id(bytes, 0), ppp);
}

}  // namespace

VaspLfoShapeValues vasp_lfo_shape_values(const ParamView& view, std::size_t t) {
    const std::size_t b = vasp_row::lfo(static_cast<int>(std::min<std::size_t>(t, 3)));
    VaspLfoShapeValues v;
    const double shape = param_value(view, vasp_row_key(b + vasp_row::lfo_shape));
    // Rounds halves away from zero, so 6.6 becomes shape 7.
    const double rounded = shape < 0.0 ? -std::floor(-shape + 0.5) : std::floor(shape + 0.5);
    // Negative values and NaN fail the comparison and give 0. The cap at 1e9 keeps the conversion
    // to an integer defined even for infinity.
    v.shape = rounded > 0.0 ? static_cast<std::uint64_t>(std::min(rounded, 1e9)) : 0;
    const double steps = param_value(view, vasp_row_key(b + vasp_row::lfo_steps));
    // A non-finite count becomes 2, since clamping would let NaN through to the integer cast. The
    // upper limit matches the size of the step array, which the column loop indexes by this count.
    v.steps = static_cast<std::uint64_t>(std::clamp(std::isfinite(steps) ? std::trunc(steps) : 2.0, 2.0, 16.0));
    v.smooth = static_cast<float>(param_value(view, vasp_row_key(b + vasp_row::lfo_smooth)));
    for (std::size_t i = 0; i < 16; ++i)
        v.step[i] = static_cast<float>(param_value(view, vasp_row_key(b + vasp_row::lfo_s1 + i)));
    return v;
}

// Depends on k alone, so the picture is the same on every frame. For k = 1 the remainder is 761,
// giving 761 / 500 - 1 = 0.522; results lie in -1..0.998.
float vasp_lfo_random_value(std::uint64_t k) noexcept {
    return static_cast<float>((k * 2654435761ull) % 1000ull) / 500.0f - 1.0f;
}

float vasp_lfo_view_value(const VaspLfoShapeValues& v, float phase) noexcept {
    // Eight held values per cycle: phase 0.3 gives floor(2.4) = 2 and so 0.044.
    if (v.shape == 5) return vasp_lfo_random_value(static_cast<std::uint64_t>(std::floor(8.0f * phase)));
    if (v.shape == 6) {
        // Eases between neighbouring values with a smoothstep, flat at both ends. Phase 0.1875
        // gives u = 1.5, halfway between 0.522 and 0.044, so 0.283. The last segment heads for
        // value 8 (-0.824), not back to value 0, so the curve jumps where the cycle restarts.
        const float u = 8.0f * phase, k = std::floor(u), f = u - k;
        const float a = vasp_lfo_random_value(static_cast<std::uint64_t>(k));
        const float b = vasp_lfo_random_value(static_cast<std::uint64_t>(k) + 1);
        return a + (b - a) * (3.0f - 2.0f * f) * f * f;
    }
    const VaspLfoSettings st{.shape = v.shape, .steps = v.steps, .smooth = v.smooth};
    return lfo_shape_value(phase, 0.0f, 0.0f, st, v.step.data());
}

// Clamping here keeps both the curve and an out-of-range live level inside the plot: 1.5 is drawn
// at the top edge.
float VaspLfoGeometry::y_of(float v) const noexcept {
    return centre - std::clamp(v, -1.0f, 1.0f) * height / 2.0f;
}

VaspLfoGeometry vasp_lfo_geometry(wx::Rect r) noexcept {
    VaspLfoGeometry g;
    g.left = r.min.x + 12.0f;
    g.right = r.max.x - 12.0f;
    g.width = g.right - g.left;
    g.top = r.min.y + 10.0f;
    g.bottom = r.max.y - 10.0f;
    g.height = g.bottom - g.top;
    g.centre = (g.top + g.bottom) / 2.0f;
    return g;
}

std::vector<wx::Vec2> vasp_lfo_points(const VaspLfoGeometry& g, const VaspLfoShapeValues& v) {
    std::vector<wx::Vec2> pts;
    pts.reserve(241);
    for (int i = 0; i < 240; ++i) {
        const float p = static_cast<float>(i) / 240.0f;
        // Folds 0..1 across the width into two cycles; sample 120 is back at phase 0.
        const float phase = std::min(2.0f * p - std::floor(2.0f * p), 0.9999f);
        pts.push_back({g.left + p * g.width, g.y_of(vasp_lfo_view_value(v, phase))});
    }
    // The last point takes the value a third cycle would start from, so shapes that jump at the
    // wrap end with that jump drawn. For the random shapes it is the value for k = 0, which is -1.
    float closing = 0.0f;
    switch (v.shape) {
        case 2: case 5: case 6: closing = -1.0f; break;
        case 3: case 4: closing = 1.0f; break;
        case 7: closing = v.step[0]; break;
        default: break;
    }
    pts.push_back({g.right, g.y_of(closing)});
    return pts;
}

void draw_vasp_lfo_view(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live, wx::Rect r,
                        std::string_view id, std::size_t t) {
    // Limits t to the four LFOs before it is used for the rows, the cache id and the live level.
    t = std::min<std::size_t>(t, 3);
    const wx::Painter p = ui.painter();
    p.rect_filled(r, wx::CornerRadii::same(4.0f), vasp_colour::well);
    const VaspLfoShapeValues v = vasp_lfo_shape_values(ctx.view, t);
    const VaspLfoGeometry g = vasp_lfo_geometry(r);

    paint_cached(p.with_clip(r.shrink(1.0f)), memory.shape_cache, make_widget_id("lfo", t),
                 content_hash(r, v, ui.pixels_per_point()), [&](Picture& pic) {
                     const auto pts = vasp_lfo_points(g, v);
                     pic.line({r.min.x, g.centre}, {r.max.x, g.centre}, {1.0f, vasp_colour::outline});
                     fill_under_vasp_curve(pic, pts, g.centre, vasp_at_alpha(curve_colour, 51), vasp_at_alpha(curve_colour, 5));
                     stroke_glow_polyline(pic, pts, curve_colour, 1.8f);
                 });

    if (v.shape == 7) {
        const std::size_t first = vasp_row::lfo(static_cast<int>(t)) + vasp_row::lfo_s1;
        // The first cycle fills the left half only, so four steps on a 480 px plot give columns 60
        // px wide. The second cycle takes no input.
        const float w = (g.width / 2.0f) / static_cast<float>(v.steps);
        const float half = g.height / 2.0f;
        // Half the plot height is worth 1.0: with 50 px, dragging up 25 px adds 0.5, or 0.1 with
        // Shift. The result is not clamped here.
        const HandleMapping mapping = [half](double start, wx::Vec2 travel, bool shift) {
            return start - static_cast<double>(travel.y) * (shift ? 0.2 : 1.0) / static_cast<double>(half);
        };
        for (std::size_t i = 0; i < v.steps; ++i) {
            const float x0 = g.left + static_cast<float>(i) * w;
            // Clipping the column keeps parts hidden by the surrounding clip area from taking the
            // pointer.
            const wx::Rect column = wx::Rect{{x0, g.top}, {x0 + w, g.bottom}}.intersect(ui.clip_rect());
            const std::size_t row = first + i;
            const std::string_view key = vasp_row_key(row);
            const wx::Id wid = ui.make_id(id, static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(i));
            const wx::Response resp = ui.interact(column, wid, wx::Sense::click_and_drag());
            run_vasp_learn_menu(ctx, ui, resp, column, key, true);
            const HandleResponse hr = run_param_handle(ctx, ui, wid, resp, key, mapping, wx::CursorIcon::resize_ns);
            const bool active = hr.active();
            // Uses the value read at the start of the frame, so the dot agrees with the curve
            // beneath it.
            p.circle_filled({x0 + w / 2.0f, g.y_of(v.step[i])}, active ? 5.0f : 3.2f,
                            active ? vasp_colour::highlight : curve_colour);
        }
    }

    if (live.live) {
        // LFO levels follow the envelopes' at indexes 5 to 8. The dot's centre lies in the 12 px
        // margin, right of the curve's end.
        const wx::Vec2 dot{r.max.x - 8.0f, g.y_of(live.levels[5 + t])};
        p.circle_filled(dot, 6.0f, vasp_at_alpha(vasp_colour::highlight, 38));
        p.circle_filled(dot, 3.2f, vasp_colour::highlight);
    }
    p.rect_stroke(r, wx::CornerRadii::same(4.0f), {1.0f, vasp_colour::outline});
}

}  // namespace quelvor::panel
