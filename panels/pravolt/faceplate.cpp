/*
 * Colour arithmetic sits at the bottom here, mesh and shape painters above it, and the wheel and
 * whole-plate painters on top. Colours pass by value through blending and scaling helpers that
 * give opaque results, and opacity is added last with at_alpha. Glows and shading are meshes whose
 * vertex colours fade to transparent, so they must be painted after whatever they tint. The plate
 * painter works from back to front and leaves the title's lower edge in the frame record, so
 * sections that read it have to run later.
 */
#include "pravolt/faceplate.h"

#include <algorithm>
#include <cmath>

#include "fx/cards.h"

namespace quelvor::panel {

namespace {
// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
float round_half_away(float v) { return v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }
// The clamp comes before the cast because converting an out-of-range float to a byte is undefined.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(round_half_away(v), 0.0f, 255.0f)); }
}  // namespace

// Only the three colour channels of c are used; an alpha it already had is replaced, not
// multiplied.
wx::Color at_alpha(wx::Color c, std::uint8_t alpha) noexcept { return wx::Color::from_unmultiplied(c.r, c.g, c.b, alpha); }

// t = 0 gives a and t = 1 gives b; 100 towards 200 at 0.3 gives 130. t is not clamped, only the
// resulting channels are, and the alpha of both inputs is dropped.
wx::Color towards(wx::Color a, wx::Color b, float t) noexcept {
    return wx::Color::rgb(channel(a.r + (b.r - a.r) * t), channel(a.g + (b.g - a.g) * t), channel(a.b + (b.b - a.b) * t));
}

wx::Color brightened(wx::Color c, float cap) noexcept {
    // The floor of 1 keeps black from dividing by zero.
    const float m = std::max<float>({static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1.0f});
    // One factor for all three channels keeps their proportions. With cap 1.25, a largest channel
    // of 100 becomes 125 (the cap decides), while 240 gets 1.0625 and becomes 255.
    const float k = std::min(255.0f / m, cap);
    auto ch = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v * k, 0.0f, 255.0f)); };
    return wx::Color::rgb(ch(c.r), ch(c.g), ch(c.b));
}

void paint_sound_glow(const wx::Painter& p, wx::Vec2 centre, float radius, wx::Color colour, float weight) {
    // Written as a negated comparison so that a NaN weight also returns here, before the cast
    // below.
    if (!(weight > 0.003f)) return;
    // The centre has at most 40% opacity up to weight 1: a weight of 0.7 gives 0.28 * 255, cut to
    // 71.
    const auto a = static_cast<std::uint8_t>(std::min(0.4f * weight, 1.0f) * 255.0f);
    std::vector<wx::MeshVertex> v{{centre, at_alpha(colour, a)}};
    std::vector<std::uint32_t> idx;
    // A fan of 40 triangles from 41 rim points; the last repeats the first angle to close the
    // circle. The centre holds index 0, so rim point i sits at index i + 1 and each triangle joins
    // the centre to the previous and current rim points.
    for (int i = 0; i <= 40; ++i) {
        const float t = static_cast<float>(i) / 40.0f * 2.0f * std::numbers::pi_v<float>;
        v.push_back({{centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)}, wx::Color::transparent()});
        if (i > 0) idx.insert(idx.end(), {0u, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1)});
    }
    p.mesh(v, idx);
}

void paint_vertical_gradient(const wx::Painter& p, const Rect& r, wx::Color top, wx::Color bottom) {
    const wx::MeshVertex v[4] = {{{r.left, r.top}, top}, {{r.right, r.top}, top}, {{r.right, r.bottom}, bottom}, {{r.left, r.bottom}, bottom}};
    // Two triangles share the diagonal from top left to bottom right, so the corner order above
    // must stay a walk around the rectangle.
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    p.mesh(v, idx);
}

void draw_faceplate_button(const wx::Painter& p, wx::Color face, const Rect& r, bool hovered, bool pressed,
                           wx::Color light, float level) {
    const auto radii = wx::CornerRadii::same(6.0f);
    p.rect_filled(to_wx(Rect{r.left, r.top + 1.5f, r.right, r.bottom + 1.5f}), radii, at_alpha(wx::Color::black(), 114));
    // Pressed is tested first and so wins over hovered.
    const wx::Color body = pressed ? towards(face, wx::Color::black(), 0.3f) : hovered ? towards(face, wx::Color::white(), 0.07f) : face;
    p.rect_filled(to_wx(r), radii, body);
    // The gradient has square corners. Three points in, the 6-point corner curve has dropped about
    // 0.8 points, so starting 1 point down keeps the sheen inside the button.
    paint_vertical_gradient(p, {r.left + 3.0f, r.top + 1.0f, r.right - 3.0f, r.top + r.height() / 2.0f},
                            at_alpha(wx::Color::white(), 17), wx::Color::transparent());
    // The border never goes dark: level 0 still gives alpha 89.
    const auto a = static_cast<std::uint8_t>((0.35f + 0.65f * std::clamp(level, 0.0f, 1.0f)) * 255.0f);
    p.rect_stroke(to_wx(r), radii, wx::Stroke{1.5f, at_alpha(light, a)});
}

std::vector<wx::Vec2> faceplate_arc_points(float cx, float cy, float r, float a0, float a1) {
    // Steps are at most 0.08 radians, with at least two segments. A sweep of 4.71 radians gives 59
    // segments and 60 points; the absolute value lets the arc run either way.
    const int n = std::max(static_cast<int>(std::ceil(std::fabs(a1 - a0) / 0.08f)), 2);
    std::vector<wx::Vec2> out;
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int j = 0; j <= n; ++j) {
        // The last point takes a1 itself, so rounding cannot leave the arc short of its end.
        const float a = j == n ? a1 : a0 + (a1 - a0) * static_cast<float>(j) / static_cast<float>(n);
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
}

namespace {

wx::Color scaled(wx::Color c, float k) noexcept { return wx::Color::rgb(channel(c.r * k), channel(c.g * k), channel(c.b * k)); }

void paint_wheel_light(const wx::Painter& p, wx::Vec2 at, WheelLight light) {
    paint_sound_glow(p, at, 16.0f, light.colour, light.level);
    const wx::Color dim = scaled(light.colour, 0.4f);
    // The dot stays visible without sound: at level 0 a channel of 200 goes from 80 a quarter of
    // the way back up, to 110.
    p.circle_filled(at, 3.5f, towards(dim, light.colour, std::clamp(0.75f * light.level + 0.25f, 0.0f, 1.0f)));
}

}  // namespace

void paint_wheel(const wx::Painter& p, const WheelColours& c, const Rect& r, float value, WheelLight first,
                 std::optional<WheelLight> second) {
    const Rect well = r.inset(-4.0f);
    p.rect_filled(to_wx(well), wx::CornerRadii::same(8.0f), at_alpha(wx::Color::black(), 140));
    // The painter's strokes lie inside the edge: one 1.5 points wider lies just outside the well.
    p.rect_stroke(to_wx(well.inset(-1.5f)), wx::CornerRadii::same(9.5f), wx::Stroke{1.5f, at_alpha(c.rim, 140)});

    // Ribs and shading go through the clipped painter so thick strokes cannot spill into the well;
    // well, rim and lights use the unclipped one.
    const wx::Painter w = p.with_clip(to_wx(r));
    const wx::Color face = scaled(c.body, 0.75f);
    w.rect_filled(to_wx(r), wx::CornerRadii::same(4.0f), scaled(face, 0.4f));
    const float cy = r.centre_y(), half = r.height() / 2.0f;
    const wx::Color marker = towards(c.marker, c.rim, 0.3f);
    // Ribs sit 0.075 radians apart around the cylinder, and x is a rib's angle from the front. The
    // set spans 3 radians each way, so a full turn of 0.9 still leaves ribs up to the 1.45 limit
    // on both sides. At value 1 the marker is at -0.9, about 78% of the half height above the
    // centre.
    for (int i = -40; i <= 40; ++i) {
        const float x = 0.075f * static_cast<float>(i) - 0.9f * value;
        if (std::fabs(x) >= 1.45f) continue;
        const float y = cy + std::sin(x) * half;
        // The cosine is 1 at the front and falls towards the edges, making ribs there fainter,
        // darker and thinner.
        const float cs = std::cos(x);
        const auto alpha = static_cast<std::uint8_t>(255.0f * std::clamp(0.65f * cs + 0.35f, 0.0f, 1.0f));
        const wx::Color rib = i == 0 ? marker : towards(face, wx::Color::white(), std::clamp(0.22f * cs + 0.1f, 0.0f, 1.0f));
        const float width = std::max(cs, 0.25f) * (i == 0 ? 3.0f : 2.2f);
        w.line_segment({r.left + 2.0f, y}, {r.right - 2.0f, y}, wx::Stroke{width, at_alpha(rib, alpha)});
    }
    const float band = 0.55f * half;
    paint_vertical_gradient(w, {r.left, r.top, r.right, r.top + band}, at_alpha(wx::Color::black(), 153),
                            wx::Color::transparent());
    paint_vertical_gradient(w, {r.left, r.bottom - band, r.right, r.bottom}, wx::Color::transparent(),
                            at_alpha(wx::Color::black(), 204));

    // Both lights lie 13 points outside r, where the clipped painter would cut them off.
    paint_wheel_light(p, {r.centre_x(), r.top - 13.0f}, first);
    if (second) paint_wheel_light(p, {r.centre_x(), r.bottom + 13.0f}, *second);
}

void draw_faceplate(FaceFrame& f) {
    const wx::Painter& p = f.painter;
    const FaceGeometry& g = f.geometry;
    const Rect& F = g.face;
    const FacePalette& c = f.palette;
    p.rect_filled(to_wx(f.rect), {}, wx::Color::hex(0x0a0b0f));
    p.rect_filled(to_wx(Rect{F.left, F.top + 3.0f, F.right, F.bottom + 3.0f}), wx::CornerRadii::same(18.0f),
                  at_alpha(wx::Color::black(), 153));
    const auto r16 = wx::CornerRadii::same(16.0f);
    if (f.plate) {
        p.rect_filled(to_wx(F), r16, c.deck);
        const Rect area{F.left, F.top, F.right, g.keys_top + 4.0f};
        // The picture fills the area without distortion by cropping its longer direction. With
        // aspect 2 in an area of aspect 1.5, the share is 0.75, so u runs from 0.125 to 0.875 at
        // full height. The floors of 1 avoid dividing by zero.
        const float pa = f.plate->size.x / std::max(f.plate->size.y, 1.0f);
        const float qa = F.width() / std::max(area.height(), 1.0f);
        wx::Rect uv{{0, 0}, {1, 1}};
        if (pa > qa) uv = {{0.5f - (qa / pa) / 2.0f, 0.0f}, {0.5f + (qa / pa) / 2.0f, 1.0f}};
        else uv = {{0.0f, 0.5f - (pa / qa) / 2.0f}, {1.0f, 0.5f + (pa / qa) / 2.0f}};
        p.image_rounded(f.plate->id, to_wx(area), wx::CornerRadii{16, 16, 0, 0}, uv);
        // The fade lays deck colour over the picture, and the 0.95 limit keeps a trace of the
        // picture visible.
        const auto fade = static_cast<std::uint8_t>(std::clamp(f.look.plate_fade, 0.0f, 0.95f) * 255.0f);
        if (fade > 0) p.rect_filled(to_wx(area), wx::CornerRadii{16, 16, 0, 0}, at_alpha(c.deck, fade));
    } else if (auto deck = pravolt_texture(f.ui.ctx(), "pravolt-deck")) {
        p.image_rounded(deck->id, to_wx(F), r16, {{0, 0}, {1, 1}}, brightened(c.deck, 1.25f));
        p.rect_filled(to_wx(F), r16, at_alpha(c.deck, 114));
    } else {
        p.rect_filled(to_wx(F), r16, c.deck);
    }
    p.rect_stroke(to_wx(F), r16, wx::Stroke{1.0f, at_alpha(wx::Color::white(), 25)});
    p.rect_stroke(to_wx(F.inset(1.0f)), wx::CornerRadii::same(15.0f), wx::Stroke{1.5f, at_alpha(c.accent, 89)});
    // Starts at 1 because a divider stands 11 points left of its column and the first column needs
    // none.
    for (int i = 1; i <= 3; ++i) {
        const float x = g.column_left[i] - 11.0f;
        p.line_segment({x, F.top + 18.0f}, {x, g.keys_top - 16.0f}, wx::Stroke{3.0f, at_alpha(wx::Color::black(), 89)});
        p.line_segment({x, F.top + 18.0f}, {x, g.keys_top - 16.0f}, wx::Stroke{1.5f, at_alpha(c.accent, 153)});
    }
    const wx::FontId title_font{19.0f, wx::Family::proportional};
    const wx::Vec2 title_at{g.left, F.top + 26.0f};
    // Drawn transparent only to get the text's bounds: the dark backing needs them, yet must be
    // painted before the visible text.
    wx::Rect title = p.text(title_at, wx::Align2::left_center(), "PRAVOLT", title_font, wx::Color::transparent());
    wx::Rect sub = p.text({g.left + 1.0f, title.max.y + 8.0f}, wx::Align2::left_center(), "FOR MPK MINI", k_caption_font,
                          wx::Color::transparent(), k_caption_spacing);
    if (f.plate) {
        const wx::Rect u{{std::min(title.min.x, sub.min.x) - 8.0f, std::min(title.min.y, sub.min.y) - 5.5f},
                         {std::max(title.max.x, sub.max.x) + 8.0f, std::max(title.max.y, sub.max.y) + 5.5f}};
        p.rect_filled(u, wx::CornerRadii::same(5.0f), at_alpha(wx::Color::black(), 168));
    }
    title = p.text(title_at, wx::Align2::left_center(), "PRAVOLT", title_font, c.ink);
    p.text({g.left + 1.0f, title.max.y + 8.0f}, wx::Align2::left_center(), "FOR MPK MINI", k_caption_font, c.dim,
           k_caption_spacing);
    f.title_bottom = title.max.y;
}

}  // namespace quelvor::panel
