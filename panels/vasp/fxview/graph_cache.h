#pragma once
// The effect rack's graph cache: each place that draws an effect graph (the
// library rows, the chain cards' thumbnails, the editor's large graph) keeps
// its graph as one tessellated mesh under a slot id and builds it again only
// when a key made of what the graph shows changes; otherwise the stored mesh
// is painted as it is.
// [main-thread] UI thread only, inside the editor's frame (tessellation
// borrows the toolkit's shape tables).
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/hash/siphash.h"
#include "wx/wx.h"

namespace quelvor::panel {

// What a graph's key is made of, fed in the caller's order after the slot name.
class VaspGraphKey {
public:
    explicit VaspGraphKey(std::string_view slot_name) { hash_.write_text(slot_name); }
    VaspGraphKey& add_u64(std::uint64_t v) {
        hash_.write_u64(v);
        return *this;
    }
    VaspGraphKey& add_f32(float v);
    VaspGraphKey& add_colour(wx::Color c);
    // Each coordinate to the nearest whole point (halves away from zero).
    VaspGraphKey& add_rect(wx::Rect r);
    // The key at a pixels-per-point: a new scale builds every graph again.
    std::uint64_t finish(float pixels_per_point) const;

private:
    SipHasher<1, 3> hash_;
};

struct VaspGraphEntry {
    std::uint64_t key = 0;
    wx::MeshData mesh;  // empty when the graph drew nothing
};

struct VaspGraphCache {
    std::unordered_map<std::uint64_t, VaspGraphEntry> slots;
};

// Slot ids never reused could grow the map without end: at this many it starts afresh.
inline constexpr std::size_t vasp_graph_cache_bound = 161;

// Paints the graph, in the caller's local coordinates, into the mesh being built.
using VaspGraphBuild = std::function<void(const wx::Painter&)>;

// Paints the graph of a slot, clipped to `clip` within the painter's clip,
// building it first when the slot holds another key.
void draw_cached_fx_graph(VaspGraphCache& cache, std::uint64_t& misses, std::uint64_t& hits, const wx::Painter& p,
                          std::uint64_t slot, const VaspGraphKey& key, wx::Rect clip, const VaspGraphBuild& build);

}  // namespace quelvor::panel
