// The damage tracker on hand-made draw data: what a frame must redraw, and
// that every triangle reaching a redrawn rectangle is drawn there in order.
#include "damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace quelvor::gui {
namespace {

// One quad: its rectangle in logical pixels, colour and texture.
struct Quad {
    wx::Rect rect;
    std::uint32_t color = 0xff000000u;
    wx::TextureId texture = wx::font_texture;
    wx::Rect clip{{0, 0}, {100000, 100000}};
};

// Draw data of one list, one command per quad (so clips and textures may differ).
struct Frame {
    std::vector<wx::Vertex> vertices;
    std::vector<std::uint16_t> indices;
    wx::DrawData data;
    explicit Frame(const std::vector<Quad>& quads, float ppp = 1.0f) {
        wx::DrawList list;
        for (const Quad& q : quads) {
            const auto base = static_cast<std::uint16_t>(vertices.size());
            const wx::Rect& r = q.rect;
            for (wx::Vec2 p : {r.min, wx::Vec2{r.max.x, r.min.y}, r.max, wx::Vec2{r.min.x, r.max.y}})
                vertices.push_back({p, {0.5f, 0.5f}, q.color});
            wx::DrawCommand cmd;
            cmd.clip = q.clip;
            cmd.texture = q.texture;
            cmd.index_offset = static_cast<std::uint32_t>(indices.size());
            cmd.index_count = 6;
            for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
            list.commands.push_back(cmd);
        }
        list.vertices = vertices;
        list.indices = indices;
        data.pixels_per_point = ppp;
        data.lists.push_back(std::move(list));
    }
};

std::uint64_t first_upload(wx::TextureId id) { return id; }

DamagePlan plan(DamageTracker& t, const Frame& f, int w = 640, int h = 480, std::uint32_t bg = 0,
                const TextureGeneration& gen = first_upload) {
    return t.plan(f.data, w, h, bg, gen);
}

bool covers(const DamagePlan& p, int x, int y) {
    for (const PixelRect& r : p.rects)
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    return false;
}

// Which commands (quads) the plan draws in the rectangle holding (x, y), in order.
std::vector<std::uint32_t> drawn_at(const DamagePlan& p, int x, int y) {
    std::vector<std::uint32_t> out;
    for (const DamagePlan::Run& run : p.lists[0].runs)
        if (x >= run.scissor.x0 && x < run.scissor.x1 && y >= run.scissor.y0 && y < run.scissor.y1)
            out.push_back(run.command);
    return out;
}

const Quad k_background{{{0, 0}, {640, 480}}, 0xff202020u};

TEST(Damage, AFrameLikeTheLastRedrawsNothingAndTheFirstRedrawsAll) {
    DamageTracker t;
    const Frame f({k_background, {{{100, 100}, {140, 120}}, 0xff0000ffu}});
    const DamagePlan first = plan(t, f);
    EXPECT_TRUE(first.full);
    ASSERT_EQ(first.rects.size(), 1u);
    EXPECT_EQ(first.rects[0], (PixelRect{0, 0, 640, 480}));
    EXPECT_EQ(first.lists[0].indices.size(), 12u);
    const DamagePlan second = plan(t, f);
    EXPECT_FALSE(second.full);
    EXPECT_TRUE(second.rects.empty());
    EXPECT_TRUE(second.lists[0].runs.empty());
}

TEST(Damage, AChangedShapeRedrawsItsTilesWithEverythingUnderAndOverIt) {
    DamageTracker t;
    const Quad over{{{90, 90}, {200, 110}}, 0x80ffffffu};
    plan(t, Frame({k_background, {{{100, 100}, {140, 120}}, 0xff0000ffu}, over}));
    const DamagePlan p = plan(t, Frame({k_background, {{{100, 100}, {140, 120}}, 0xff00ff00u}, over}));
    EXPECT_FALSE(p.full);
    for (int y = 100; y < 120; ++y)
        for (int x = 100; x < 140; ++x) ASSERT_TRUE(covers(p, x, y)) << x << "," << y;
    EXPECT_LE(p.damaged_pixels(), 4 * 32 * 32);  // the tiles it touches, not the window
    EXPECT_FALSE(covers(p, 400, 300));
    // The background first, then the changed quad, then the translucent one over it.
    EXPECT_EQ(drawn_at(p, 120, 105), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(Damage, AMovedShapeRedrawsWhereItWasAndWhereItIs) {
    DamageTracker t;
    plan(t, Frame({k_background, {{{10, 10}, {30, 30}}, 0xff0000ffu}}));
    const DamagePlan p = plan(t, Frame({k_background, {{{500, 400}, {520, 420}}, 0xff0000ffu}}));
    EXPECT_TRUE(covers(p, 20, 20));
    EXPECT_TRUE(covers(p, 510, 410));
    EXPECT_FALSE(covers(p, 300, 200));
    EXPECT_EQ(drawn_at(p, 20, 20), (std::vector<std::uint32_t>{0}));  // only the background is left there
}

TEST(Damage, SizeScaleBackgroundAndALostPictureRedrawEverything) {
    const Frame f({k_background});
    const Frame scaled({k_background}, 2.0f);
    struct Case {
        const char* what;
        int w, h;
        std::uint32_t bg;
        const Frame* frame;
        bool invalidate;
    };
    for (const Case& c : {Case{"size", 800, 480, 0, &f, false}, Case{"scale", 640, 480, 0, &scaled, false},
                          Case{"background", 640, 480, 0x102030, &f, false}, Case{"invalidated", 640, 480, 0, &f, true}}) {
        DamageTracker t;
        plan(t, f);
        if (c.invalidate) t.invalidate();
        const DamagePlan p = plan(t, *c.frame, c.w, c.h, c.bg);
        EXPECT_TRUE(p.full) << c.what;
        ASSERT_EQ(p.rects.size(), 1u) << c.what;
        EXPECT_EQ(p.rects[0], (PixelRect{0, 0, c.w, c.h})) << c.what;
    }
}

TEST(Damage, ANewUploadOfATextureRedrawsWhereItIsUsedOnly) {
    DamageTracker t;
    std::map<wx::TextureId, std::uint64_t> gen{{1, 1}, {7, 2}, {8, 3}};
    const TextureGeneration lookup = [&gen](wx::TextureId id) { return gen[id]; };
    const Frame f({k_background, {{{300, 300}, {340, 340}}, 0xffffffffu, 7}, {{{10, 10}, {40, 40}}, 0xffffffffu, 8}});
    plan(t, f, 640, 480, 0, lookup);
    gen[7] = 4;  // same id, new pixels
    const DamagePlan p = plan(t, f, 640, 480, 0, lookup);
    EXPECT_TRUE(covers(p, 320, 320));
    EXPECT_FALSE(covers(p, 20, 20));
}

TEST(Damage, AChangedClipRedrawsWhatItUncoversOrHides) {
    DamageTracker t;
    Quad clipped{{{0, 0}, {640, 480}}, 0xff00ff00u};
    clipped.clip = {{0, 0}, {100, 100}};
    plan(t, Frame({k_background, clipped}));
    clipped.clip = {{0, 0}, {200, 100}};
    const DamagePlan p = plan(t, Frame({k_background, clipped}));
    EXPECT_TRUE(covers(p, 150, 50));
    EXPECT_FALSE(covers(p, 150, 300));
    // The clipped quad is drawn through its clip cut to the rectangle.
    for (const DamagePlan::Run& run : p.lists[0].runs)
        if (run.command == 1) {
            EXPECT_LE(run.scissor.x1, 200);
        }
}

TEST(Damage, ScatteredChangesBecomeDisjointRectanglesOrTheirBoundsWhenTooMany) {
    for (int n : {5, 60}) {
        std::vector<Quad> a{k_background}, b{k_background};
        for (int i = 0; i < n; ++i) {
            // Every other tile of a grid, so no two changed tiles touch.
            const float x = static_cast<float>((i % 10) * 64 + 4), y = static_cast<float>((i / 10) * 64 + 4);
            a.push_back({{{x, y}, {x + 8, y + 8}}, 0xff0000ffu});
            b.push_back({{{x, y}, {x + 8, y + 8}}, 0xffff0000u});
        }
        DamageTracker t;
        plan(t, Frame(a));
        const DamagePlan p = plan(t, Frame(b));
        if (n == 5) {
            EXPECT_EQ(p.rects.size(), 5u);
        } else {
            ASSERT_EQ(p.rects.size(), 1u);
            EXPECT_TRUE(covers(p, 9 * 64 + 6, 5 * 64 + 6));
        }
        for (std::size_t i = 0; i < p.rects.size(); ++i)
            for (std::size_t j = i + 1; j < p.rects.size(); ++j) EXPECT_TRUE(intersect(p.rects[i], p.rects[j]).empty());
        for (int i = 0; i < n; ++i) EXPECT_TRUE(covers(p, (i % 10) * 64 + 6, (i / 10) * 64 + 6)) << i;
    }
}

TEST(Damage, AThinFanTriangleReachesOnlyTheTilesItCrosses) {
    // A fan triangle of a large rounded shape: from one corner to a far edge.
    DamageTracker t;
    auto fan = [](std::uint32_t color) {
        Frame f({k_background});
        f.vertices.push_back({{0, 0}, {0.5f, 0.5f}, color});
        f.vertices.push_back({{630, 470}, {0.5f, 0.5f}, color});
        f.vertices.push_back({{639, 479}, {0.5f, 0.5f}, color});
        for (std::uint16_t i : {4, 5, 6}) f.indices.push_back(i);
        wx::DrawCommand cmd;
        cmd.clip = {{0, 0}, {640, 480}};
        cmd.index_offset = 6;
        cmd.index_count = 3;
        f.data.lists[0].commands.push_back(cmd);
        f.data.lists[0].vertices = f.vertices;
        f.data.lists[0].indices = f.indices;
        return f;
    };
    plan(t, fan(0xff0000ffu));
    const DamagePlan p = plan(t, fan(0xff00ff00u));
    EXPECT_TRUE(covers(p, 5, 5));
    EXPECT_TRUE(covers(p, 320, 240));
    EXPECT_TRUE(covers(p, 635, 476));
    EXPECT_FALSE(covers(p, 600, 40));  // inside its bounds, far from the triangle
    EXPECT_LT(p.damaged_pixels(), 640 * 480 / 4);
}

TEST(Damage, BrokenTrianglesAreLeftOutAndShapesThatAreNotNumbersCountForTheirClip) {
    DamageTracker t;
    Frame bad({k_background, {{{100, 100}, {140, 120}}, 0xff0000ffu}});
    bad.indices[7] = 60000;  // past the vertices
    bad.data.lists[0].indices = bad.indices;
    const DamagePlan p = plan(t, bad);
    EXPECT_EQ(p.lists[0].indices.size(), 9u);  // the background and the quad's good triangle

    DamageTracker u;
    Quad q{{{100, 100}, {140, 120}}, 0xff0000ffu};
    q.clip = {{0, 0}, {320, 240}};
    plan(u, Frame({k_background, q}));
    q.rect.max.x = NAN;
    const DamagePlan n = plan(u, Frame({k_background, q}));
    EXPECT_TRUE(covers(n, 300, 230));
    EXPECT_FALSE(covers(n, 400, 300));

    // A flat quad with corners far beyond an int's range covers the window whole.
    DamageTracker w;
    const Quad huge{{{-3e9f, -3e9f}, {3e9f, 3e9f}}, 0xff0000ffu};
    plan(w, Frame({huge}));
    EXPECT_TRUE(plan(w, Frame({huge})).rects.empty());
    Quad other = huge;
    other.color = 0xff00ff00u;
    const DamagePlan h = plan(w, Frame({other}));
    EXPECT_TRUE(covers(h, 320, 240));
    EXPECT_TRUE(covers(h, 639, 479));
}

TEST(Damage, AStaticLayerIsKeptApartAndRedrawnOnlyWhereItChanges) {
    const Quad moving_a{{{100, 100}, {140, 120}}, 0xff0000ffu}, moving_b{{{300, 300}, {340, 320}}, 0xff0000ffu};
    auto layered = [](std::vector<Quad> quads, std::size_t static_quads) {
        Frame f(quads);
        f.data.static_end = wx::LayerEnd{0, static_cast<std::uint32_t>(6 * static_quads)};
        return f;
    };
    DamageTracker t;
    const DamagePlan first = plan(t, layered({k_background, moving_a}, 1));
    EXPECT_TRUE(first.over_static);
    ASSERT_EQ(first.static_rects.size(), 1u);  // all of it, the first time
    EXPECT_EQ(first.static_lists[0].indices.size(), 6u);
    EXPECT_EQ(first.lists[0].indices.size(), 6u);  // the rest only; the background comes from the static picture

    // Only the upper layer changed: the static picture stays, the kept one takes both places.
    const DamagePlan moved = plan(t, layered({k_background, moving_b}, 1));
    EXPECT_TRUE(moved.static_rects.empty());
    EXPECT_TRUE(covers(moved, 120, 110) && covers(moved, 320, 310));
    EXPECT_EQ(drawn_at(moved, 120, 110), std::vector<std::uint32_t>{});  // the static copy is all there is
    EXPECT_EQ(drawn_at(moved, 320, 310), (std::vector<std::uint32_t>{1}));

    // The static layer changed: both pictures are redrawn there.
    const Quad spot{{{500, 20}, {520, 40}}, 0xff00ff00u};
    plan(t, layered({k_background, spot, moving_b}, 2));
    const DamagePlan spot_moved = plan(t, layered({k_background, {{{500, 400}, {520, 420}}, 0xff00ff00u}, moving_b}, 2));
    for (wx::Vec2 v : {wx::Vec2{510, 30}, wx::Vec2{510, 410}}) {
        EXPECT_TRUE(covers(spot_moved, int(v.x), int(v.y)));
        bool in_static = false;
        for (const PixelRect& r : spot_moved.static_rects) in_static |= v.x >= r.x0 && v.x < r.x1 && v.y >= r.y0 && v.y < r.y1;
        EXPECT_TRUE(in_static);
    }
    EXPECT_FALSE(covers(spot_moved, 320, 310));

    // Without the mark the kept picture is drawn whole again over the background.
    const DamagePlan flat = plan(t, Frame({k_background, spot, moving_b}));
    EXPECT_FALSE(flat.over_static);
    EXPECT_TRUE(flat.static_rects.empty());
    const DamagePlan back_again = plan(t, layered({k_background, spot, moving_b}, 2));
    ASSERT_EQ(back_again.static_rects.size(), 1u);  // its picture is stale after a frame without it
    EXPECT_EQ(back_again.static_rects[0], (PixelRect{0, 0, 640, 480}));
}

TEST(Damage, SmallShapesOfOneCommandGroupOnlyWithinTheirLayer) {
    // Two small neighbouring quads drawn by one command, the static layer ending between them.
    auto frame = [](std::uint32_t upper_colour) {
        Frame f({{{{100, 100}, {110, 110}}, 0xff0000ffu}, {{{112, 100}, {122, 110}}, upper_colour}});
        f.data.lists[0].commands[0].index_count = 12;
        f.data.lists[0].commands.pop_back();
        f.data.static_end = wx::LayerEnd{0, 6};
        return f;
    };
    DamageTracker t;
    plan(t, frame(0xff00ff00u));
    plan(t, frame(0xff00ff00u));
    const DamagePlan p = plan(t, frame(0xffff0000u));
    EXPECT_TRUE(p.static_rects.empty());  // the static quad did not change
    ASSERT_FALSE(p.rects.empty());
    ASSERT_EQ(p.lists[0].indices.size(), 6u);  // only the changed quad goes over the static copy
    EXPECT_EQ(p.lists[0].indices[0], 4u);
}

TEST(Damage, ChangesFarApartStayApartWhenThereAreTooManyRectangles) {
    // Sixty scattered changes in one corner and one in the far corner: more
    // rectangles than a plan keeps, yet far less than the window to redraw.
    std::vector<Quad> a{k_background}, b{k_background};
    auto change = [&](float x, float y) {
        a.push_back({{{x, y}, {x + 8, y + 8}}, 0xff0000ffu});
        b.push_back({{{x, y}, {x + 8, y + 8}}, 0xffff0000u});
    };
    for (int i = 0; i < 60; ++i) change(static_cast<float>((i % 10) * 64 + 4) / 2.0f, static_cast<float>((i / 10) * 64 + 4) / 2.0f);
    change(600, 440);
    DamageTracker t;
    plan(t, Frame(a));
    const DamagePlan p = plan(t, Frame(b));
    EXPECT_LE(p.rects.size(), DamageTracker::k_max_rects);
    EXPECT_LT(p.damaged_pixels(), 640 * 480 / 3);
    EXPECT_FALSE(covers(p, 400, 300));  // between the two
    for (std::size_t i = 0; i < p.rects.size(); ++i)
        for (std::size_t j = i + 1; j < p.rects.size(); ++j) EXPECT_TRUE(intersect(p.rects[i], p.rects[j]).empty());
    for (std::size_t i = 1; i < b.size(); ++i) EXPECT_TRUE(covers(p, int(b[i].rect.min.x) + 2, int(b[i].rect.min.y) + 2)) << i;
}

// A frame with one large quad over the background, its right edge at `right`
// and its corners coloured `left_colour` (the two left ones) and `right_colour`.
Frame large_quad(float right, std::uint32_t left_colour, std::uint32_t right_colour, float top = 64.0f) {
    Frame f({k_background, {{{64, top}, {right, 400}}, left_colour}});
    f.vertices[5].color = right_colour;  // (right, top)
    f.vertices[6].color = right_colour;  // (right, bottom)
    f.data.lists[0].vertices = f.vertices;
    return f;
}

TEST(Damage, AFlatShapeWhoseEdgeMovesRedrawsAlongThatEdgeOnly) {
    struct Case {
        const char* what;
        std::uint32_t left, right;  // corner colours
        bool inside_redrawn;        // the tiles well inside the quad
    };
    const Case cases[] = {
        {"one opaque colour", 0xff3080c0u, 0xff3080c0u, false},
        {"one translucent colour", 0x40102030u, 0x40102030u, false},
        {"a gradient: every pixel follows the edge", 0xff3080c0u, 0xff80c030u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DamageTracker t;
        plan(t, large_quad(500, c.left, c.right));
        const DamagePlan p = plan(t, large_quad(530, c.left, c.right));
        EXPECT_TRUE(covers(p, 499, 200));  // the old edge
        EXPECT_TRUE(covers(p, 520, 200));  // the new one
        EXPECT_EQ(covers(p, 200, 200), c.inside_redrawn);
        EXPECT_EQ(covers(p, 300, 120), c.inside_redrawn);  // on the quad's diagonal
        if (!c.inside_redrawn) {
            EXPECT_LT(p.damaged_pixels(), (530 - 64) * (400 - 64) / 2);  // bands of tiles along its edges
            // Where it is redrawn the background goes first, then the quad.
            EXPECT_EQ(drawn_at(p, 510, 200), (std::vector<std::uint32_t>{0, 1}));
        }
    }
}

TEST(Damage, ATileAFlatShapeCoversWholeStillRedrawsWhenItsLookOrWhatIsUnderChanges) {
    DamageTracker t;
    plan(t, large_quad(500, 0xff3080c0u, 0xff3080c0u));
    EXPECT_TRUE(covers(plan(t, large_quad(500, 0xff3080c1u, 0xff3080c1u)), 200, 200));  // a new colour
    // A top edge moved to within half a pixel of the tiles below it: those
    // tiles are no longer covered whole with a margin, so they redraw.
    plan(t, large_quad(500, 0xff3080c0u, 0xff3080c0u, 64.0f));
    const DamagePlan p = plan(t, large_quad(500, 0xff3080c0u, 0xff3080c0u, 96.2f));
    EXPECT_TRUE(covers(p, 200, 80));
    EXPECT_TRUE(covers(p, 200, 100));
    EXPECT_FALSE(covers(p, 200, 200));
    // Something new under it: every tile over it redraws.
    Frame under = large_quad(500, 0xff3080c0u, 0xff3080c0u, 96.2f);
    under.data.lists[0].commands[0].index_count = 0;  // no background
    EXPECT_TRUE(covers(plan(t, under), 200, 200));
}

TEST(Damage, WhatAnOpaqueFlatShapeCoversWholeIsNotDrawnUnderIt) {
    // A stripe that changes, under a large quad; the quad opaque or not, its
    // texel opaque or not.
    auto frame = [](std::uint32_t stripe, std::uint32_t over) {
        return Frame({k_background, {{{100, 200}, {300, 220}}, stripe}, {{{64, 64}, {500, 400}}, over}});
    };
    const OpaqueAt opaque_texel = [](wx::TextureId id, wx::Vec2 uv) { return id == wx::font_texture && uv.x == 0.5f; };
    struct Case {
        const char* what;
        std::uint32_t over;
        OpaqueAt opaque;
        std::vector<std::uint32_t> drawn;  // commands drawn where the stripe is
    };
    const Case cases[] = {
        {"opaque", 0xff3080c0u, opaque_texel, {2}},
        {"translucent", 0xf03080c0u, opaque_texel, {0, 1, 2}},
        {"opaque colour, texel not known to be opaque", 0xff3080c0u, {}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DamageTracker t;
        t.plan(frame(0xff0000ffu, c.over).data, 640, 480, 0, first_upload, c.opaque);
        const DamagePlan p = t.plan(frame(0xff00ff00u, c.over).data, 640, 480, 0, first_upload, c.opaque);
        ASSERT_TRUE(covers(p, 150, 210));
        EXPECT_EQ(drawn_at(p, 150, 210), c.drawn);
        ASSERT_EQ(p.covered.size(), p.rects.size());
        for (std::size_t k = 0; k < p.rects.size(); ++k)  // the opaque background paints it whole: no clearing first
            EXPECT_EQ(p.covered[k] != 0, static_cast<bool>(c.opaque)) << k;
    }
    // A change the quad covers only in part: the tiles it covers whole are
    // drawn from it on, the others keep all under it.
    DamageTracker t;
    auto edge = [](std::uint32_t stripe) {
        return Frame({k_background, {{{400, 200}, {600, 220}}, stripe}, {{{64, 64}, {500, 400}}, 0xff3080c0u}});
    };
    t.plan(edge(0xff0000ffu).data, 640, 480, 0, first_upload, opaque_texel);
    const DamagePlan p = t.plan(edge(0xff00ff00u).data, 640, 480, 0, first_upload, opaque_texel);
    EXPECT_EQ(drawn_at(p, 450, 210), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(drawn_at(p, 490, 210), (std::vector<std::uint32_t>{0, 1, 2}));  // the tile its edge crosses
    const std::vector<std::uint32_t> beyond = drawn_at(p, 550, 210);
    ASSERT_GE(beyond.size(), 2u);
    EXPECT_EQ(beyond[0], 0u);
    EXPECT_EQ(beyond[1], 1u);
    // The opaque background covers the rest: nothing there is cleared first either.
    ASSERT_EQ(p.covered.size(), p.rects.size());
    for (std::uint8_t c : p.covered) EXPECT_NE(c, 0);
}

}  // namespace
}  // namespace quelvor::gui

namespace quelvor::gui {
namespace {

// Bars of falling heights that change under tall thin quads, as a graph's fill
// under a moving curve: the changed tiles are drawn as columns, where each tall
// quad reaches one rectangle, not one per row of tiles it crosses.
TEST(Damage, ChangesUnderTallShapesAreDrawnInColumns) {
    constexpr int bars = 12;  // 78 changed tiles: enough to try every way to cut them
    auto frame = [](std::uint32_t bar_colour) {
        std::vector<Quad> quads{k_background};
        for (int i = 0; i < bars; ++i) {
            const float x = 64.0f + 32.0f * static_cast<float>(i);
            quads.push_back({{{x + 4.0f, 64.0f + 32.0f * static_cast<float>(i) + 4.0f}, {x + 28.0f, 444.0f}}, bar_colour});
        }
        for (int i = 0; i < bars; ++i) {
            const float x = 64.0f + 32.0f * static_cast<float>(i) + 10.0f;  // well inside its column of tiles
            quads.push_back({{{x, 40.0f}, {x + 2.0f, 470.0f}}, 0x40404040u});
        }
        return Frame(quads);
    };
    DamageTracker t;
    plan(t, frame(0xff0000ffu));
    const DamagePlan p = plan(t, frame(0xff00ff00u));
    ASSERT_FALSE(p.full);
    // One column per bar (a row decomposition would take one rectangle per row of tiles).
    ASSERT_EQ(p.rects.size(), std::size_t(bars));
    for (std::size_t i = 0; i < p.rects.size(); ++i) {
        EXPECT_EQ(p.rects[i].x1 - p.rects[i].x0, 32) << i;
        for (std::size_t j = i + 1; j < p.rects.size(); ++j) EXPECT_TRUE(intersect(p.rects[i], p.rects[j]).empty());
    }
    // Each bar's tiles, and nothing else, are redrawn.
    for (int i = 0; i < bars; ++i) {
        const int x = 64 + 32 * i + 16;
        EXPECT_TRUE(covers(p, x, 64 + 32 * i + 8)) << i;
        EXPECT_TRUE(covers(p, x, 440)) << i;
        EXPECT_FALSE(covers(p, x, 64 + 32 * i - 8)) << i;
        EXPECT_FALSE(covers(p, x, 460)) << i;
    }
    // Every tall quad is drawn once, in its column, over the background and its bar.
    std::map<std::uint32_t, int> drawn;
    for (const DamagePlan::Run& run : p.lists[0].runs) ++drawn[run.command];
    for (std::uint32_t q = bars + 1; q < 2 * bars + 1; ++q) EXPECT_EQ(drawn[q], 1) << q;
    EXPECT_EQ(drawn_at(p, 64 + 32 * 3 + 16, 300), (std::vector<std::uint32_t>{0, 4, bars + 4}));
}

// The column rectangles of a fill under a moving curve, side by side, are
// copied to the screen as one; a change far from them keeps its own copy;
// every damaged pixel is copied.
TEST(Damage, CloseRectanglesAreCopiedToTheScreenAsOne) {
    struct Case {
        std::vector<PixelRect> damaged;
        int pixels_per_copy;
        std::size_t copies;
    };
    std::vector<PixelRect> columns;
    for (int i = 0; i < 12; ++i) columns.push_back({64 + 32 * i, 64, 96 + 32 * i, 448});
    std::vector<PixelRect> with_far = columns;
    with_far.push_back({2000, 1200, 2032, 1232});
    const Case cases[] = {
        {columns, 32768, 1},                            // nothing between them
        {columns, 0, 12},                               // copies that cost nothing stay apart
        {with_far, 32768, 2},                           // the far tile is not worth the pixels between
        {{{0, 0, 32, 32}, {64, 0, 96, 32}}, 32768, 1},  // a gap of 1024 pixels costs less than a copy
        {{{0, 0, 32, 32}, {64, 0, 96, 32}}, 1024, 2},   // and more than one that costs as much
        {{{0, 0, 32, 32}, {0, 0, 0, 0}}, 32768, 1},     // empty rectangles are not copied
        {{}, 32768, 0},
    };
    for (const Case& c : cases) {
        const std::vector<PixelRect> copies = copy_rects(c.damaged, c.pixels_per_copy);
        EXPECT_EQ(copies.size(), c.copies) << c.damaged.size() << " " << c.pixels_per_copy;
        for (const PixelRect& d : c.damaged) {
            if (d.empty()) continue;
            int copied = 0;  // its pixels in some copy: copies never split a damaged rectangle
            for (const PixelRect& r : copies) copied = std::max(copied, intersect(r, d).area());
            EXPECT_EQ(copied, d.area());
        }
    }
    const std::vector<PixelRect> apart = copy_rects(with_far, 32768);
    EXPECT_NE(std::find(apart.begin(), apart.end(), PixelRect{2000, 1200, 2032, 1232}), apart.end());
    EXPECT_NE(std::find(apart.begin(), apart.end(), PixelRect{64, 64, 448, 448}), apart.end());
}

}  // namespace
}  // namespace quelvor::gui
