// The TONAL BALANCE view: the mix's long-term tone in third-octave bands
// against the target's band, as a difference or as both curves, with the gap
// shading, the fine spectrum and a read-out under the pointer.
#include <cmath>

#include "fx/cards.h"
#include "mireth/mireth_draw.h"
#include "mireth/mireth_panel.h"
#include "services/text/unicode_case.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// Turns stored band levels and a target's low, middle and high tone curves into one plot, sampled
// along a fractional third-octave index that the helpers here convert to and from hertz. The view
// switch runs first, because the value range, the grid and the offset taken off the curves depend
// on it. One sampling loop then builds the target edges, the mix line and the signed excess
// outside the band, and the shading and recolouring reuse those arrays by shared index. Without a
// target the drawing stops after the scales, and without a reading after the target's band and
// highlight.
constexpr float k_g_lo = 0.52471256f, k_g_hi = 28.509775f;

// Index 16 is 1000 Hz and three steps make an octave, so 19 gives 2000 Hz and 13 gives 500 Hz. The
// two limits above come out near 28 Hz and 18 kHz.
float band_hz(float g) { return 1000.0f * std::pow(2.0f, (g - 16.0f) / 3.0f); }
// Inverse of band_hz; the result may fall between two bands. The frequency must be above zero for
// the logarithm to be finite.
float band_pos(float f) { return 3.0f * std::log2(f / 1000.0f) + 16.0f; }

}  // namespace

// A null target yields an empty string, so the legend then shows its swatch without words. A
// reference target ignores its own name.
std::string tonal_target_label(const reference::MixTarget* t) {
    if (t == nullptr) return {};
    if (t->is_reference) return "the reference, \u00b1 a typical spread";
    std::string name = unicode_lowercase(t->name);
    // Searching after the lowercasing catches the phrase however the name was capitalised. Each
    // replacement shortens the string by seven characters, so the loop ends; "All Genres" becomes
    // "middle half of all releases".
    for (std::size_t at; (at = name.find("all genres")) != std::string::npos;) name.replace(at, 10, "all");
    return "middle half of " + name + " releases";
}

// The band levels are sampled even when has_reading is false, so they must be readable then too.
// The spectrum loop reads fine_levels up to index 58.
void draw_mireth_tonal_balance(const wx::Ui& ui, const wx::Painter& p, const Rect& r, MirethPanelMemory& m,
                               const reference::MixTarget* target, bool has_reading) {
    const float x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    const wx::FontId legend{11.0f, wx::Family::proportional}, scale_font{9.5f, wx::Family::monospace};
    p.rect(to_wx(r), wx::CornerRadii::same(8.0f), mcol::box, {1.0f, mcol::box_edge});
    paint_mireth_heading(p, {x0 + 14.0f, y0 + 15.0f}, "TONAL BALANCE");
    p.line_segment({x0 + 128.0f, y0 + 15.0f}, {x0 + 144.0f, y0 + 15.0f}, {2.2f, mcol::gold});
    const wx::Rect mine = p.text({x0 + 150.0f, y0 + 15.0f}, wx::Align2::left_center(), "your mix", legend, mcol::text);
    // The swatch and the target label are placed from the measured end of this text, so they shift
    // with the font's width.
    const float E = mine.max.x;
    p.rect_filled({{E + 16.0f, y0 + 10.0f}, {E + 32.0f, y0 + 20.0f}}, wx::CornerRadii::same(2.0f), wx::Color::premultiplied(24, 56, 51, 76));
    p.text({E + 38.0f, y0 + 15.0f}, wx::Align2::left_center(), tonal_target_label(target), legend, mcol::text);

    // View switch.
    {
        const wx::Painter sp = ui.painter();
        const Rect sw{x1 - 164.0f, y0 + 5.0f, x1 - 14.0f, y0 + 25.0f};
        sp.rect_filled(to_wx(sw), wx::CornerRadii::same(3.0f), wx::Color::hex(0x121315));
        const int selected = m.difference_view ? 0 : 1;
        // A click is held back until both cells are drawn, so they show one consistent selection.
        // It is stored before diff is read below, so the plot changes in the same frame; -1 means
        // no change.
        int recorded = -1;
        for (int c = 0; c < 2; ++c) {
            const Rect cell{sw.left + 75.0f * static_cast<float>(c), sw.top, sw.left + 75.0f * static_cast<float>(c + 1), sw.bottom};
            const wx::Response resp = ui.interact(to_wx(cell), ui.make_id("mrh_view", c), wx::Sense::click_only());
            const wx::Rect inset = to_wx(cell).shrink(1.0f);
            wx::Color label = wx::Color::hex(0x9aa0a9);
            if (c == selected) {
                sp.rect(inset, wx::CornerRadii::same(2.0f), wx::Color::hex(0x365957), {1.0f, wx::Color::hex(0x397f73)});
                label = wx::Color::hex(0x8fd4c8);
            } else if (resp.hovered) {
                sp.rect_filled(inset, wx::CornerRadii::same(2.0f), wx::Color::hex(0x2a2e33));
                label = wx::Color::hex(0xd9dce1);
            }
            sp.text({cell.centre_x(), cell.centre_y()}, wx::Align2::center_center(), c == 0 ? "Difference" : "Curves",
                    {std::clamp(0.56f * sw.height(), 9.0f, 11.0f), wx::Family::proportional}, label);
            if (resp.clicked && c != selected) recorded = c;
        }
        sp.rect_stroke(to_wx(sw), wx::CornerRadii::same(3.0f), {1.0f, wx::Color::hex(0x0a0b0c)});
        if (recorded >= 0) m.difference_view = recorded == 0;
    }
    const bool diff = m.difference_view;
    const float vmin = diff ? -12.0f : -48.0f, vmax = diff ? 12.0f : -2.0f, step = diff ? 3.0f : 6.0f;

    const Rect P{x0 + 40.0f, y0 + 46.0f, x1 - 16.0f, y1 - 26.0f};
    const float w = P.width(), h = P.height();
    p.rect_filled({{P.left, P.top - 6.0f}, {P.right, P.bottom + 6.0f}}, wx::CornerRadii::same(4.0f), mcol::well);
    // Logarithmic axis from 20 Hz to 20 kHz: 6.9077554 is ln 1000, so 200 Hz lands a third of the
    // way across. Lower frequencies are held at the left edge.
    auto X = [&](float f) { return P.left + w * std::log(std::max(f, 20.0f) / 20.0f) / 6.9077554f; };
    // Values outside the range are pinned to it, so an extreme level runs along the plot's border
    // instead of leaving the well.
    auto Y = [&](float v) { return P.bottom - h * (std::clamp(v, vmin, vmax) - vmin) / (vmax - vmin); };

    struct Band {
        const char* name;
        float to;
    };
    // Each entry stores its upper end as a fraction of the width on the axis of X: 0.33333334 is
    // 200 Hz and 0.6666667 is 2 kHz. The order must stay ascending, since an entry starts where
    // the previous one ended.
    const Band bands[7] = {{"SUB", 0.15904042f},  {"BASS", 0.33333334f},     {"LOW MIDS", 0.46598f}, {"MIDS", 0.6666667f},
                           {"UPPER MIDS", 0.79931337f}, {"PRESENCE", 0.89965665f}, {"AIR", 1.0f}};
    float from = 0.0f;
    for (const Band& b : bands) {
        // A narrow plot drops names that have no room: PRESENCE spans about a tenth of the width,
        // so it needs a plot some 339 wide.
        if (w * (b.to - from) > 34.0f)
            p.text({P.left + w * (from + b.to) / 2.0f, P.top - 16.0f}, wx::Align2::center_center(), b.name,
                   {9.5f, wx::Family::proportional}, mcol::dim, 1.3f);
        if (b.to < 1.0f)
            p.line_segment({P.left + w * b.to, P.top - 6.0f}, {P.left + w * b.to, P.bottom + 6.0f},
                           {1.0f, wx::Color::premultiplied(23, 32, 37, 140)});
        from = b.to;
    }
    // Starts at the first multiple of step inside the range, and the 0.01 keeps rounding from
    // losing the top line. Curves view gets lines from -48 to -6, difference view from -12 to 12.
    for (float v = std::ceil(vmin / step) * step; v <= vmax + 0.01f; v += step) {
        p.line_segment({P.left, Y(v)}, {P.right, Y(v)},
                       {1.0f, diff && std::fabs(v) < 0.01f ? wx::Color::premultiplied(29, 66, 60, 89) : wx::Color::premultiplied(24, 35, 41, 229)});
        // Even multiples of the step get a label: -12, -6, 0, +6 and +12 in difference view.
        if (static_cast<long>(std::lround(v / step)) % 2 == 0)
            p.text({P.left - 7.0f, Y(v)}, wx::Align2::right_center(),
                   (diff && v > 0.0f ? "+" : "") + widgets::fixed(v, 0), scale_font, mcol::dim);
    }
    // Like the band ends, these are precomputed positions on the axis of X, so a new frequency
    // range there needs new fractions here.
    const std::pair<const char*, float> ticks[8] = {{"50", 0.13264666f}, {"100", 0.23299f},    {"200", 0.33333334f}, {"500", 0.46598f},
                                                    {"1k", 0.56632334f}, {"2k", 0.6666667f}, {"5k", 0.79931337f},  {"10k", 0.89965665f}};
    for (const auto& [text, frac] : ticks)
        p.text({P.left + w * frac, P.bottom + 15.0f}, wx::Align2::center_center(), text, scale_font, mcol::dim);

    if (target == nullptr) {
        p.text({P.centre_x(), P.centre_y()}, wx::Align2::center_center(), "No target", {13.0f, wx::Family::proportional}, mcol::text);
        return;
    }
    std::array<float, 30> lo{}, c{}, hi{};
    // Bands past the thirtieth are ignored, and a shorter target gives shorter spans, which leave
    // the zero-filled tail out.
    const std::size_t nb = std::min<std::size_t>(30, target->tone.size());
    for (std::size_t k = 0; k < nb; ++k) {
        lo[k] = target->tone[k].lo;
        c[k] = target->tone[k].mid;
        hi[k] = target->tone[k].hi;
    }
    const std::span<const float> lo_s(lo.data(), nb), c_s(c.data(), nb), hi_s(hi.data(), nb);
    // The factor 1.12 adds about half a band above the target's top frequency: 16 kHz is index 28
    // and gives 28.49. The cap keeps it within the sampled range.
    const float top = std::min(band_pos(target->top_hz * 1.12f), k_g_hi);
    // About one sample per 4 units of width, so 800 gives 200. The lower limit also keeps the
    // divisor n - 1 above zero.
    const int n = std::clamp(static_cast<int>(std::floor(w / 4.0f)), 80, 260);
    std::vector<wx::Vec2> upper, lower, mix;
    std::vector<float> excess(static_cast<std::size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        // 27.985062 is k_g_hi minus k_g_lo, so the first and last samples fall on the two limits;
        // it must change together with them.
        const float g = k_g_lo + static_cast<float>(i) * 27.985062f / static_cast<float>(n - 1);
        const float px = X(band_hz(g));
        // Taking the target's middle off the curves turns it into the zero line. Above top the
        // middle is held at its last value, so the mix line can carry on past the target.
        const float C = diff ? catmull_rom_at(c_s, std::min(g, top)) : 0.0f;
        const float M = catmull_rom_at(m.band_levels, g);
        // g rises with i, so the edges fill from index 0 without holes and upper[i], lower[i] and
        // mix[i] share one position. Past top the edges end while mix continues and excess stays
        // 0.
        if (g <= top) {
            const float H = catmull_rom_at(hi_s, g), L = catmull_rom_at(lo_s, g);
            upper.push_back({px, Y(H - C)});
            lower.push_back({px, Y(L - C)});
            // Measured on the raw levels, so it is the same in both views: with H = -20 and L =
            // -26, an M of -18 gives 2, -29 gives -3 and -22 gives 0.
            excess[static_cast<std::size_t>(i)] = M > H ? M - H : M < L ? M - L : 0.0f;
        }
        mix.push_back({px, Y(M - C)});
    }
    fill_curve_gap(p, upper, lower, wx::Color::premultiplied(14, 32, 29, 43));
    p.polyline(upper, {1.0f, wx::Color::premultiplied(37, 84, 76, 114)});
    p.polyline(lower, {1.0f, wx::Color::premultiplied(37, 84, 76, 114)});
    // In difference view the zero grid line already marks the middle, so the dashes, halfway
    // between the two drawn edges, are for curves view.
    if (!diff) {
        std::vector<Point> centre;
        for (std::size_t i = 0; i < upper.size(); ++i) centre.push_back({upper[i].x, (upper[i].y + lower[i].y) / 2.0f});
        paint_dashed_line(p, centre, {1.0f, wx::Color::premultiplied(49, 113, 103, 153)}, 4.0f, 4.0f);
    }
    if (m.highlight) {
        const wx::Rect hr{{X(m.highlight->first), P.top - 6.0f}, {X(m.highlight->second), P.bottom + 6.0f}};
        p.rect(hr, wx::CornerRadii::same(3.0f), wx::Color::premultiplied(11, 11, 11, 12), {1.0f, wx::Color::premultiplied(56, 58, 57, 63)});
    }
    if (!has_reading) {
        p.text({P.centre_x(), P.centre_y() - 10.0f}, wx::Align2::center_center(), "Play your mix", {15.0f, wx::Family::proportional},
               mcol::bright);
        p.text({P.centre_x(), P.centre_y() + 12.0f}, wx::Align2::center_center(),
               "The curve builds up as it plays. The loudest part of the song tells the most.", {12.0f, wx::Family::proportional},
               mcol::text);
        return;
    }
    // Fine spectrum, smoothed.
    std::vector<wx::Vec2> fine;
    for (int k = 0; k < 60; ++k) {
        // Centres of sixth-octave steps upwards from 20 Hz. The limits below keep k = 3, near 30
        // Hz, through k = 58, near 17.2 kHz.
        const float f = 20.0f * std::pow(2.0f, (static_cast<float>(k) + 0.5f) / 6.0f);
        if (f < 28.0f || f > 18000.0f) continue;
        const float off = diff ? catmull_rom_at(c_s, band_pos(f)) : 0.0f;
        fine.push_back({X(f), Y(m.fine_levels[static_cast<std::size_t>(k)] + 3.01f - off)});
    }
    if (fine.size() >= 3) {
        std::vector<float> ys;
        for (const auto& q : fine) ys.push_back(q.y);
        std::vector<wx::Vec2> smooth;
        // Four sub-steps per gap: x moves linearly while y is interpolated over ys, whose indices
        // match fine. The end point is added afterwards because the loop stops short of it.
        for (std::size_t j = 0; j + 1 < fine.size(); ++j)
            for (float s : {0.0f, 0.25f, 0.5f, 0.75f})
                smooth.push_back({fine[j].x + s * (fine[j + 1].x - fine[j].x),
                                  catmull_rom_at(ys, std::min(static_cast<float>(j) + s, static_cast<float>(fine.size() - 1)))});
        smooth.push_back(fine.back());
        p.polyline(smooth, {1.0f, wx::Color::premultiplied(52, 58, 59, 89)});
    }
    // Gap shading and the out-of-band marks walk the same runs.
    const std::size_t edges = upper.size();
    // Calls each with the first and last index, both inclusive, of every stretch of equal sign. An
    // excess of 0, 2, 1, -1, 0 gives (1, 2, up) and (3, 3, down).
    auto runs = [&](auto&& each) {
        std::size_t i = 0;
        while (i < excess.size()) {
            if (excess[i] == 0.0f) {
                ++i;
                continue;
            }
            const bool up = excess[i] > 0.0f;
            std::size_t j = i;
            while (j + 1 < excess.size() && excess[j + 1] != 0.0f && (excess[j + 1] > 0.0f) == up) ++j;
            each(i, j, up);
            i = j + 1;
        }
    };
    runs([&](std::size_t a, std::size_t last, bool up) {
        if (edges == 0) return;
        // Goes one sample past the run so the fill closes where the mix re-enters the band, but
        // never past the last edge point, because upper and lower can be shorter than mix.
        const std::size_t b = std::min({last + 1, static_cast<std::size_t>(n - 1), edges - 1});
        std::vector<wx::Vec2> edge, mixed;
        for (std::size_t i = a; i <= b; ++i) {
            const wx::Vec2 e = up ? upper[i] : lower[i];
            edge.push_back(e);
            // Screen y grows downwards, so min keeps the upper fill above its edge. At the added
            // sample the mix may be back inside the band, and the clamp then gives the fill zero
            // height there.
            mixed.push_back({mix[i].x, up ? std::min(mix[i].y, e.y) : std::max(mix[i].y, e.y)});
        }
        fill_curve_gap(p, edge, mixed, up ? wx::Color::premultiplied(72, 37, 27, 76) : wx::Color::premultiplied(37, 49, 76, 76));
    });
    // The wide faint stroke lies under the gold one as a glow, and the runs below repaint the gold
    // where the mix is out of band.
    p.polyline(mix, {4.0f, wx::Color::premultiplied(27, 22, 11, 30)});
    p.polyline(mix, {2.0f, mcol::gold});
    runs([&](std::size_t a, std::size_t last, bool up) {
        const std::size_t b = std::min(last, static_cast<std::size_t>(n - 1));
        // A single sample makes no line, so such a run keeps the gold colour.
        if (b <= a) return;
        p.polyline(std::span<const wx::Vec2>(mix).subspan(a, b - a + 1), {2.2f, up ? mcol::warm : mcol::cool});
    });

    const wx::Rect area = to_wx(P).intersect(ui.clip_rect());
    const wx::Response hov = ui.interact(area, ui.make_id("mrh_tonal_hover"), wx::Sense::hover());
    if (const auto at = ui.pointer(); hov.hovered && at) {
        const float t = std::clamp((at->x - P.left) / w, 0.0f, 1.0f);
        // Inverse of X: halfway across gives 20 times the square root of 1000, about 632 Hz.
        const float F = 20.0f * std::pow(1000.0f, t);
        // The line and the levels stay within the sampled range while the text prints F, so at the
        // far left it reads 20 Hz beside a line at 28 Hz.
        const float g = std::clamp(band_pos(F), k_g_lo, k_g_hi);
        const float lx = X(band_hz(g));
        p.line_segment({lx, P.top}, {lx, P.bottom}, {1.0f, wx::Color::premultiplied(56, 58, 57, 63)});
        std::string text = widgets::format_hz(F);
        if (g > top) {
            text += "   no target this high";
        } else {
            // Compared with the target's middle, not with the nearer edge, so a mix inside the
            // band still shows a gap.
            const float d = catmull_rom_at(m.band_levels, g) - catmull_rom_at(c_s, g);
            text += std::string("   mix ") + (d >= 0.0f ? "+" : "\u2212") + widgets::fixed(std::fabs(d), 1) + " dB against the target";
        }
        const wx::Vec2 size = p.text_size(text, legend);
        // Near the right border the box slides back; with its padding of 6 it ends 4 inside the
        // plot.
        const float tx = std::min(lx + 10.0f, P.right - size.x - 10.0f);
        p.rect({{tx - 6.0f, P.top + 6.0f}, {tx - 6.0f + size.x + 12.0f, P.top + 6.0f + size.y + 8.0f}}, wx::CornerRadii::same(4.0f),
               wx::Color::premultiplied(8, 13, 17, 234), {1.0f, mcol::outline});
        p.text({tx, P.top + 10.0f}, wx::Align2::left_top(), text, legend, mcol::bright);
    }
}

}  // namespace quelvor::panel
