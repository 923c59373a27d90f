// The performance effect's tape machine: the backdrop picture, the tape path
// between two reels that turn with the engine's tape phase, and the head.
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "orvando/orvando_panel.h"
#include "pravolt/faceplate.h"
#include "services/embedded.h"
#include "widgets/image.h"

namespace quelvor::panel {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// Turns an opacity factor into an alpha byte, cutting the fraction off: 0.5 gives 127. std::clamp
// lets NaN through, and converting NaN to an integer is undefined, so it is mapped to 0 first.
std::uint8_t alpha_of(float factor) {
    const float f = std::clamp(factor, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(255.0f * (std::isnan(f) ? 0.0f : f));
}

// At 255 the colour comes back unchanged, with the alpha it already had; values between the ends
// go through the unmultiplied conversion.
wx::Color with_a(wx::Color c, std::uint8_t a) {
    if (a == 0) return wx::Color::transparent();
    if (a == 255) return c;
    return wx::Color::from_unmultiplied(c.r, c.g, c.b, a);
}

}  // namespace

widgets::TextureRef load_embedded_texture(wx::Context& ctx, std::string_view name) {
    return widgets::cached_webp_texture(ctx, name, embedded_file("orvando/" + std::string(name) + ".webp"));
}

// Builds a fan of 64 wedges around the centre: a middle vertex, a ring at 1.05 r and a transparent
// rim at 1.9 r, with the colours blended across the mesh. At intensity 1 the centre has alpha 56
// and the ring 25.
void paint_glow(const wx::Painter& p, wx::Vec2 c, float r, wx::Color colour, float intensity) {
    const wx::Color inner = with_a(colour, alpha_of(0.22f * intensity)), ring = with_a(colour, alpha_of(0.1f * intensity));
    std::vector<wx::MeshVertex> v;
    std::vector<std::uint32_t> idx;
    // One centre plus 64 pairs of ring and rim vertices.
    v.reserve(129);
    v.push_back({c, inner});
    for (int j = 0; j < 64; ++j) {
        const float th = static_cast<float>(j) * two_pi / 64.0f;
        const wx::Vec2 u{std::cos(th), std::sin(th)};
        v.push_back({c + u * (1.05f * r), ring});
        v.push_back({c + u * (1.9f * r), wx::Color::transparent()});
    }
    for (std::uint32_t j = 0; j < 64; ++j) {
        // Ring vertices have odd indices and rim vertices the even ones after them. The modulo
        // closes the circle: for j = 63 the next pair is 1 and 2 again.
        const std::uint32_t rj = 1 + 2 * j, oj = rj + 1, rn = 1 + 2 * ((j + 1) % 64), on = rn + 1;
        // One triangle from the centre to the ring, then two for the band between ring and rim.
        idx.insert(idx.end(), {0, rj, rn, rj, oj, on, rj, on, rn});
    }
    p.mesh(v, idx);
}

void paint_deck_backdrop(const wx::Painter& p, wx::Context& ctx, const Rect& P, wx::Color accent) {
    const widgets::TextureRef tex = load_embedded_texture(ctx, "orvando-deck");
    // Without the picture nothing is drawn, the accent gradient included.
    if (!tex) return;
    const auto size = ctx.texture_size(tex->id());
    if (!size) return;
    // The floor of 1 on the height keeps an empty panel from dividing by zero.
    const float ia = size->x / size->y, pa = P.width() / std::max(P.height(), 1.0f);
    p.image(tex->id(), to_wx(P), 0.0f, widgets::cover_uv(ia, pa), wx::Color::rgb(0x96, 0x96, 0x96));
    paint_vertical_gradient(p, {P.left, (P.top + P.bottom) / 2.0f, P.right, P.bottom}, wx::Color::transparent(),
                            accent.gamma_multiply(25.0f / 255.0f));
}

// Draws the reel from the picture when it decodes and from shapes otherwise. Phase counts whole
// turns; fill affects just the drawn form, where it sets the size of the tape pack.
void paint_reel(const wx::Painter& p, wx::Context& ctx, wx::Vec2 c, float r, float phase, float fill, wx::Color accent,
                float energy) {
    const float phi = phase * two_pi;
    paint_glow(p, c, r, accent, 0.6f * energy + 0.4f);
    if (const widgets::TextureRef tex = load_embedded_texture(ctx, "orvando-reel")) {
        p.circle_filled({c.x, c.y + 0.06f * r}, 1.02f * r, wx::Color::premultiplied(0, 0, 0, 140));
        p.image(tex->id(), {{c.x - r, c.y - r}, {c.x + r, c.y + r}}, phi);
        p.circle_filled(c, r, with_a(accent, alpha_of(0.09f * energy + 0.03f)));
        p.circle_stroke(c, r + 1.5f, {2.0f, with_a(accent, alpha_of(0.5f * energy + 0.35f))});
        return;
    }
    p.circle_filled(c, r, wx::Color::hex(0x1b1d22));
    // The pack radius runs from 0.42 r when empty to 0.92 r when full; a fill of 0.62 gives 0.73
    // r.
    const float pack = (0.5f * fill + 0.42f) * r;
    p.circle(c, pack, wx::Color::hex(0x2a1e14), {1.5f, with_a(accent, 140)});
    for (int i = 0; i < 3; ++i) {
        const float H = static_cast<float>(i) * two_pi / 3.0f + phi;
        // An annular sector (not convex): a strip between its outer and inner arcs.
        std::vector<wx::MeshVertex> v;
        std::vector<std::uint32_t> idx;
        const wx::Color shade = wx::Color::premultiplied(0, 0, 0, 140);
        for (int k = 0; k <= 8; ++k) {
            // Nine steps sweep the outer arc 0.42 rad and the inner arc 0.3 rad to either side of
            // H, so the cut-out narrows towards the hub.
            const float ao = H - 0.42f + static_cast<float>(k) * 0.105f, ai = H - 0.3f + static_cast<float>(k) * 0.075f;
            v.push_back({{c.x + 0.86f * r * std::cos(ao), c.y + 0.86f * r * std::sin(ao)}, shade});
            v.push_back({{c.x + 0.3f * r * std::cos(ai), c.y + 0.3f * r * std::sin(ai)}, shade});
            if (k > 0) {
                // Joins this outer and inner pair to the previous one with two triangles; k = 1
                // gives 0, 1, 2 and 1, 3, 2. The first pair has nothing to join.
                const auto q = static_cast<std::uint32_t>(2 * k);
                idx.insert(idx.end(), {q - 2, q - 1, q, q - 1, q + 1, q});
            }
        }
        p.mesh(v, idx);
    }
    // Share of the accent in the rim colour: 0.35 at rest, 0.75 at energy 1. The clamp keeps the
    // mixed channels between two byte values.
    const float F = std::clamp(0.4f * energy + 0.35f, 0.0f, 1.0f);
    auto ch = [F](std::uint8_t g, std::uint8_t a) {
        return static_cast<std::uint8_t>(std::floor(static_cast<float>(g) + (static_cast<float>(a) - static_cast<float>(g)) * F + 0.5f));
    };
    const wx::Color grey = wx::Color::hex(0x3a3e46);
    p.circle_stroke(c, r, {2.0f, wx::Color::rgb(ch(grey.r, accent.r), ch(grey.g, accent.g), ch(grey.b, accent.b))});
    p.circle_stroke(c, 0.97f * r, {1.0f, wx::Color::premultiplied(20, 20, 20, 20)});
    p.circle(c, 0.16f * r, wx::Color::hex(0x30333a), {1.5f, accent});
    for (int k = 0; k < 3; ++k) {
        const float psi = phi + 0.5f + static_cast<float>(k) * two_pi / 3.0f;
        const wx::Vec2 u{std::cos(psi), std::sin(psi)};
        p.line_segment(c + u * (0.05f * r), c + u * (0.14f * r), {2.0f, wx::Color::premultiplied(127, 127, 127, 127)});
    }
}

void paint_tape_deck(const wx::Painter& p, wx::Context& ctx, const Rect& card, wx::Color accent, float rate, float build,
                     float phase) {
    const float a = card.left + 12.0f, b = card.right - 12.0f, iw = b - a, top = card.top + 44.0f, yb = card.bottom - 72.0f;
    // The tighter of height and width sets the radius. A 400 by 300 card leaves 184 by 376, so the
    // choice is between 80.96 and 71.44, and 71.44 wins.
    float r = std::min(0.44f * (yb - top), 0.19f * iw);
    if (std::isnan(0.19f * iw)) r = 0.44f * (yb - top);
    // A card under 116 pixels tall would otherwise give a negative radius.
    r = std::max(r, 16.0f);
    const float cy = (top + yb) / 2.0f, cx1 = a + 0.24f * iw, cx2 = a + 0.76f * iw, mx = (a + b) / 2.0f;
    // The tape leaves the left reel near its outer rim, runs below both reels past the head, and
    // climbs to the right reel's outer rim.
    const wx::Vec2 path[5] = {{cx1 - 0.8f * r, cy + 0.55f * r}, {cx1, yb - 2.0f}, {mx, yb - 4.0f}, {cx2, yb - 2.0f}, {cx2 + 0.8f * r, cy + 0.55f * r}};
    // The same path is stroked from wide and faint to narrow and bright; another order would bury
    // the core under the glow.
    p.polyline(path, {18.0f, accent.gamma_multiply(20.0f / 255.0f)});
    p.polyline(path, {8.0f, accent.gamma_multiply(56.0f / 255.0f)});
    p.polyline(path, {4.0f, accent.gamma_multiply(242.0f / 255.0f)});
    p.polyline(path, {1.2f, wx::Color::premultiplied(140, 140, 140, 140)});
    // Energy rises with the build and with the distance from normal speed. A stopped tape gives
    // 0.6, and the cap keeps a rate of -2 at 0.6 as well, so a full build tops out at 1.
    const float e = 0.4f * build + 0.6f * std::min(std::fabs(1.0f - rate), 1.0f);
    paint_reel(p, ctx, {cx1, cy}, r, phase, 0.62f, accent, e);
    // The right reel turns at 0.82 of the left one's speed.
    paint_reel(p, ctx, {cx2, cy}, r, 0.82f * phase, 0.38f, accent, e);
    // Drawn last so that the head covers the tape at the middle of its path.
    p.rect({{mx - 13.0f, yb - 10.0f}, {mx + 13.0f, yb + 2.0f}}, wx::CornerRadii::same(3.0f), wx::Color::hex(0x2c2f36),
           {1.0f, wx::Color::hex(0x3a3e46)});
}

}  // namespace quelvor::panel
