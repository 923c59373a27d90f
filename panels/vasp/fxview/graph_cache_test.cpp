/*
 * Runs the graph cache in headless frames and checks when it builds, what it stores and what
 * reaches the frame's output. Most cases go through a rig whose build counter sits inside the
 * callback, so a build can be told from a paint of the stored mesh. The last case calls the mesh
 * painter directly, without the cache.
 */
#include "vasp/fxview/graph_cache.h"

#include <gtest/gtest.h>

#include "test_support/frame_text.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

// The cache and its counters live in the rig, not in the frame, so each call to frame() meets what
// the calls before it stored.
struct CacheRig {
    VaspGraphCache cache;
    std::uint64_t misses = 0, hits = 0;
    int builds = 0;

    // One frame drawing a line graph across `r` in `colour` under slot 7.
    wx::FrameOutput frame(wx::Harness& h, wx::Rect r, wx::Color colour, wx::Rect clip, bool draws = true) {
        return h.frame([&](wx::Ui& ui) {
            // The rectangle, a fixed number and the colour go into the key; the clip and `draws`
            // do not, so changing just those would still be a hit.
            VaspGraphKey key("fxview");
            key.add_rect(r).add_u64(3).add_colour(colour);
            draw_cached_fx_graph(cache, misses, hits, ui.painter(), 7, key, clip, [&](const wx::Painter& graph) {
                ++builds;
                // The build is counted before this return, so a graph that draws nothing still
                // shows up in `builds`.
                if (!draws) return;
                const wx::Vec2 pts[] = {{r.min.x, r.max.y}, {r.center().x, r.min.y}, {r.max.x, r.max.y}};
                graph.polyline(pts, {2.0f, colour});
            });
        });
    }
};

std::vector<panel::testing::FoundShape> meshes(const wx::FrameOutput& out) {
    return panel::testing::shapes_of_kind(out, wx::Shape::Kind::mesh);
}

TEST(VaspGraphCache, BuildsOnceAndPaintsTheStoredMeshUntilTheKeyChanges) {
    wx::Harness h;
    CacheRig rig;
    const wx::Rect r{{20, 20}, {220, 120}};
    const wx::Rect clip{{0, 0}, {400, 400}};
    auto first = rig.frame(h, r, wx::Color::hex(0x5cb0ff), clip);
    auto second = rig.frame(h, r, wx::Color::hex(0x5cb0ff), clip);
    EXPECT_EQ(rig.builds, 1);
    EXPECT_EQ(rig.misses, 1u);
    EXPECT_EQ(rig.hits, 1u);
    ASSERT_EQ(meshes(first).size(), 1u);
    ASSERT_EQ(meshes(second).size(), 1u);
    EXPECT_EQ(meshes(first)[0]->points, meshes(second)[0]->points);
    const auto drawn = meshes(second);  // held: a loop over a temporary's member would outlive it
    for (wx::Vec2 p : drawn[0]->points) {
        // The line is 2 wide and so reaches past its points by 1, or a little more where it bends;
        // 3 leaves room for that.
        EXPECT_GE(p.x, r.min.x - 3.0f);
        EXPECT_LE(p.x, r.max.x + 3.0f);
        EXPECT_GE(p.y, r.min.y - 3.0f);
        EXPECT_LE(p.y, r.max.y + 3.0f);
    }

    // Each ingredient is part of the key; a rectangle moved by less than half a point is not.
    rig.frame(h, r, wx::Color::hex(0x38e2c4), clip);
    EXPECT_EQ(rig.builds, 2);
    // 20.3 rounds to 20 and 120.4 to 120, so the key is that of the frame before and the stored
    // mesh is painted.
    rig.frame(h, {{20.3f, 20}, {220, 120.4f}}, wx::Color::hex(0x38e2c4), clip);
    EXPECT_EQ(rig.builds, 2);
    // 21 is a different whole point from 20, so this small move does build again.
    rig.frame(h, {{21, 20}, {220, 120}}, wx::Color::hex(0x38e2c4), clip);
    EXPECT_EQ(rig.builds, 3);
    // The three misses are the first frame, the new colour and the move to 21; the two hits are
    // the repeated frame and the move of less than half a point.
    EXPECT_EQ(rig.misses, 3u);
    EXPECT_EQ(rig.hits, 2u);
    EXPECT_EQ(rig.cache.slots.size(), 1u);  // one slot, replaced
}

TEST(VaspGraphCache, ANewPixelScaleBuildsAgain) {
    wx::Harness h;
    CacheRig rig;
    const wx::Rect r{{20, 20}, {220, 120}};
    rig.frame(h, r, wx::Color::hex(0x5cb0ff), {{0, 0}, {400, 400}});
    // The rectangle and colour stay the same, so the new scale of 2 is what makes the second frame
    // miss. The third frame, at that same scale, is the one hit.
    h.set_size({800, 600}, 2.0f);
    rig.frame(h, r, wx::Color::hex(0x5cb0ff), {{0, 0}, {400, 400}});
    rig.frame(h, r, wx::Color::hex(0x5cb0ff), {{0, 0}, {400, 400}});
    EXPECT_EQ(rig.builds, 2);
    EXPECT_EQ(rig.hits, 1u);
}

TEST(VaspGraphCache, PaintsClippedToTheClipBox) {
    wx::Harness h;
    CacheRig rig;
    const wx::Rect clip{{50, 10}, {120, 200}};
    auto out = rig.frame(h, {{20, 20}, {220, 120}}, wx::Color::hex(0x5cb0ff), clip);
    ASSERT_EQ(meshes(out).size(), 1u);
    EXPECT_EQ(meshes(out)[0]->clip.min.x, 50.0f);
    EXPECT_EQ(meshes(out)[0]->clip.max.x, 120.0f);
}

// An empty mesh counts as a valid entry: the second frame matches its key and does not run the
// callback again.
TEST(VaspGraphCache, AnEmptyGraphIsStoredAndPaintsNothing) {
    wx::Harness h;
    CacheRig rig;
    auto out = rig.frame(h, {{20, 20}, {220, 120}}, wx::Color::hex(0x5cb0ff), {{0, 0}, {400, 400}}, false);
    out = rig.frame(h, {{20, 20}, {220, 120}}, wx::Color::hex(0x5cb0ff), {{0, 0}, {400, 400}}, false);
    EXPECT_EQ(rig.builds, 1);
    EXPECT_TRUE(meshes(out).empty());
    ASSERT_EQ(rig.cache.slots.count(7), 1u);
    EXPECT_TRUE(rig.cache.slots.at(7).mesh.empty());
}

TEST(VaspGraphCache, StartsAfreshAtItsBound) {
    wx::Harness h;
    VaspGraphCache cache;
    std::uint64_t misses = 0, hits = 0;
    auto none = [](const wx::Painter&) {};
    h.frame([&](wx::Ui& ui) {
        // Slots 0 to 160 fill the map to exactly 161 entries without a clear, since the size is
        // tested before each insert.
        for (std::uint64_t slot = 0; slot < vasp_graph_cache_bound; ++slot)
            draw_cached_fx_graph(cache, misses, hits, ui.painter(), slot, VaspGraphKey("fxlib"), {}, none);
        EXPECT_EQ(cache.slots.size(), vasp_graph_cache_bound);
        // Slot 1000 is new and finds 161 entries, so the map is emptied and holds just this one.
        // Each of the 162 calls was a miss.
        draw_cached_fx_graph(cache, misses, hits, ui.painter(), 1000, VaspGraphKey("fxlib"), {}, none);
    });
    EXPECT_EQ(cache.slots.size(), 1u);
    EXPECT_EQ(misses, vasp_graph_cache_bound + 1);
}

TEST(VaspGraphCache, MeshesArePaintedOnlyInsideAFrame) {
    wx::Harness h;
    int calls = 0;
    auto dot = [&](const wx::Painter& p) {
        ++calls;
        p.circle_filled({10, 10}, 5.0f, wx::Color::hex(0xffffff));
    };
    EXPECT_TRUE(wx::paint_to_mesh(h.ctx(), 1.0f, true, dot).empty());  // no frame in progress
    EXPECT_EQ(calls, 0);
    const auto out = h.frame([&](wx::Ui&) {
        const wx::MeshData m = wx::paint_to_mesh(h.ctx(), 1.0f, true, dot);
        ASSERT_FALSE(m.empty());
        for (std::uint32_t i : m.indices) EXPECT_LT(i, m.verts.size());
        // The circle has radius 5 around x = 10; the limit of 6.5 leaves 1.5 for its edge.
        for (const wx::MeshVertex& v : m.verts) EXPECT_LE(std::abs(v.pos.x - 10.0f), 6.5f);
        // A scale of zero gives an empty mesh without calling `dot`, which is why `calls` ends at
        // 1 after three attempts.
        EXPECT_TRUE(wx::paint_to_mesh(h.ctx(), 0.0f, true, dot).empty());
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(out.shapes.empty());  // the mesh's own painting is not part of the frame
}

}  // namespace
}  // namespace quelvor::panel
