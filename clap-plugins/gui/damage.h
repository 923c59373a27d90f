#pragma once
// Which parts of the window a frame changes, so the painter redraws only those
// into its kept picture of the last frame.
//
// The frame's triangles are hashed per square tile of the window, in drawing
// order, together with their texture (and the upload that filled it) and
// their clip. A tile whose hash differs from the last painted frame's is
// damaged; damaged tiles are merged into a few disjoint rectangles, and each
// rectangle is redrawn from its cleared background with every triangle that
// reaches it, so its pixels are exactly those a full redraw would give.
// A frame's static layer (a backdrop that seldom changes) is tracked apart and
// kept in a picture of its own, which the damaged rectangles start from.
//
// [main-thread] One tracker per painter (per GL context); no GL here.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "wx/wx.h"

namespace quelvor::gui {

// Physical pixels, y down, half-open.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int area() const { return empty() ? 0 : (x1 - x0) * (y1 - y0); }
    bool operator==(const PixelRect&) const = default;
};

PixelRect intersect(const PixelRect& a, const PixelRect& b);

// The rectangles that show `damaged` (disjoint) on the screen, each copy
// costing as much as `pixels_per_copy` pixels more: neighbours whose bounds
// add fewer pixels than that are copied as one. Every damaged pixel is in
// one of them; what they take beyond that is unchanged, so copying it again
// shows the same picture.
std::vector<PixelRect> copy_rects(const std::vector<PixelRect>& damaged, int pixels_per_copy);

// The scissor a command draws through in a `width` x `height` framebuffer:
// its clip in physical pixels, widened to whole pixels and cut to the frame.
PixelRect command_scissor(const wx::DrawCommand& cmd, float pixels_per_point, int width, int height);

// What to draw for one frame.
struct DamagePlan {
    // A run of triangles of one command, drawn through `scissor` (the
    // command's scissor cut to the damaged rectangle).
    struct Run {
        std::uint32_t command = 0;
        std::uint32_t first = 0;  // first index in the list's `indices`
        std::uint32_t count = 0;
        PixelRect scissor;
    };
    struct ListPlan {
        std::vector<std::uint16_t> indices;  // the chosen triangles, values as in the list
        std::vector<Run> runs;
    };
    // The kept picture's rectangles (disjoint), each started from the cleared
    // background, or with `over_static` from the static picture copied in,
    // and the triangles to draw over that, one plan per draw list.
    std::vector<PixelRect> rects;
    // Per rectangle: an opaque shape paints all of it, so it needs no
    // clearing and no static picture under it.
    std::vector<std::uint8_t> covered;
    std::vector<ListPlan> lists;
    bool full = false;  // every pixel of the kept picture is redrawn
    // The static layer (wx::DrawData::static_end), kept as a picture of its
    // own: its rectangles to redraw from the cleared background, and what to
    // draw there.
    bool over_static = false;
    std::vector<PixelRect> static_rects;
    std::vector<ListPlan> static_lists;
    int damaged_pixels() const;
};

// A texture's upload generation, 0 when it is not loaded; a new upload under
// the same id must give a new value.
using TextureGeneration = std::function<std::uint64_t(wx::TextureId)>;
// Whether the texture samples fully opaque at a coordinate (every texel its
// filter reads has alpha 255); an empty function knows of no such place.
using OpaqueAt = std::function<bool(wx::TextureId, wx::Vec2 uv)>;

class DamageTracker {
public:
    static constexpr int k_tile = 32;  // pixels
    // More rectangles than this are drawn as their bounding box: each costs a
    // clear and a scissor change per command.
    static constexpr std::size_t k_max_rects = 48;
    // Consecutive triangles of one command whose bounds together stay within
    // this many pixels are hashed and drawn as one group, up to this many.
    static constexpr int k_group = 48;
    static constexpr int k_group_triangles = 16;
    // Fewer changed tiles than this are cut into rectangles along rows only,
    // without costing the other ways to cut them.
    static constexpr std::size_t k_few_tiles = 32;

    // The plan for the next frame, against the last frame this tracker planned.
    // A new size, scale or background, or `invalidate`, redraws everything.
    // A rectangle that an opaque flat shape covers whole (`opaque` tells
    // which texels are opaque) is drawn from that shape on: what lies under
    // it cannot show.
    DamagePlan plan(const wx::DrawData& data, int width, int height, std::uint32_t background,
                    const TextureGeneration& generation, const OpaqueAt& opaque = {});
    // The kept pictures were lost (new framebuffers): the next plan is full.
    void invalidate() { valid_ = static_valid_ = false; }

private:
    struct TileRect {
        int c0, r0, c1, r1;  // tiles, half-open
    };
    enum class Layer : std::uint8_t { all, lower, upper };
    // The changed tiles as disjoint rectangles: runs along rows stacked down,
    // or with `columns` runs down columns stacked across; with `cuts` (per
    // tile), each rectangle holds tiles of one cut only.
    static std::vector<TileRect> changed_tiles(const std::vector<std::uint64_t>& now,
                                               const std::vector<std::uint64_t>& before, bool full, int cols, int rows,
                                               bool columns, const std::vector<std::uint32_t>* cuts);
    // Per triangle, the tiles it reaches within any rectangle of `sets`
    // (`reach_` from `reach_at_[t]`), so that costing and placing each set
    // looks at those tiles alone.
    void gather_reach(const std::vector<std::vector<TileRect>>& sets);
    // The rectangles of `tiles` (one of the sets last gathered) and the
    // layer's triangles that reach them; gives what drawing them costs
    // (triangles set up and tiles they reach).
    // `dry` gives the cost alone, with no lists built.
    std::size_t place(const wx::DrawData& data, const std::vector<TileRect>& tiles, Layer layer, std::vector<PixelRect>& rects,
                      std::vector<DamagePlan::ListPlan>& lists, std::vector<std::uint8_t>* covered, float ppp, int width,
                      int height, bool dry = false);

    // A frame with the same bytes as the last planned one (an idle panel) is
    // known unchanged without hashing its triangles.
    bool repeats_last(const wx::DrawData& data, const TextureGeneration& generation) const;
    void keep_last(const wx::DrawData& data, const TextureGeneration& generation);
    struct LastList {
        std::vector<wx::Vertex> vertices;
        std::vector<std::uint16_t> indices;
        std::vector<wx::DrawCommand> commands;
    };
    std::vector<LastList> last_;
    std::vector<std::uint64_t> last_generations_;
    std::optional<wx::LayerEnd> last_static_end_;

    struct Triangle {
        std::uint32_t list, command, index;  // index of its first index in the list
        std::uint32_t span;                   // its first row in `spans_`
        std::uint16_t ty0, rows;              // tile rows reached
        std::uint16_t count;                  // indices: a group of small neighbouring triangles
        bool lower;                           // in the static layer
        std::uint32_t cover = UINT32_MAX;     // its opaque flat fan in `covers_`, if any
    };
    struct Span {
        std::uint16_t tx0, tx1;  // tiles reached in one row, inclusive; tx0 > tx1 for none
    };
    // A fan of one colour and one texel (a filled rectangle, a rounded
    // shape's inside) that covers whole tiles: those tiles hold the same
    // pixels wherever its corners are, so they hash its look alone.
    struct Fan {
        std::uint32_t end = 0;     // index after its last triangle
        std::uint64_t hash = 0;
        int ty0 = 0;               // first tile row of `inside`
        std::vector<Span> inside;  // per tile row: the tiles it covers whole
    };
    // The flat fan starting at index `first` of the command, if any; its
    // polygon (pixels, wound the way `sign` says) is left in `fan_polygon_`.
    bool find_fan(const wx::DrawList& list, const wx::DrawCommand& cmd, std::uint32_t first, const PixelRect& scissor,
                  float ppp, std::uint64_t look, Fan& fan) const;
    // An opaque flat fan: the triangles from `first` on draw every pixel of
    // any rectangle inside `polygon` and `scissor` over whatever was there.
    struct Cover {
        std::uint32_t first = 0;  // its first entry in `triangles_`
        std::vector<wx::Vec2> polygon;
        double sign = 1.0;
        PixelRect scissor;
        bool holds(const PixelRect& r) const;
    };
    std::vector<Cover> covers_;
    mutable std::vector<wx::Vec2> fan_polygon_;
    mutable double fan_sign_ = 1.0;
    std::vector<std::uint32_t> fan_seen_;  // per tile: the last fan mixed into it
    // Per tile, one more than the first triangle of the last opaque flat fan
    // that covers it whole (0: none), of the upper layer and of the static one.
    std::vector<std::uint32_t> upper_cuts_, lower_cuts_;
    bool valid_ = false;
    bool static_valid_ = false;
    int width_ = 0, height_ = 0, cols_ = 0, rows_ = 0;
    float pixels_per_point_ = 0.0f;
    std::uint32_t background_ = 0;
    std::vector<std::uint64_t> hashes_, next_;
    std::vector<std::uint64_t> static_hashes_, static_next_;  // the static layer's triangles only
    std::vector<Triangle> triangles_;
    std::vector<Span> spans_;
    std::vector<std::uint64_t> vertex_hashes_;
    std::vector<std::int32_t> tile_rect_;
    std::vector<std::uint8_t> tile_marked_;
    std::vector<std::uint32_t> reach_, reach_at_;
};

}  // namespace quelvor::gui
