/*
 * Makes a 64-bit key from what a graph shows and paints a slot's stored mesh while that key
 * matches. On a mismatch the build callback fills a new mesh, which replaces the slot's entry
 * before it is painted, so hits and misses end in the same clipped paint.
 */
#include "vasp/fxview/graph_cache.h"

#include <bit>
#include <cmath>

namespace quelvor::panel {

VaspGraphKey& VaspGraphKey::add_f32(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) hash_.write_u8(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
}

VaspGraphKey& VaspGraphKey::add_colour(wx::Color c) {
    for (std::uint8_t b : {c.r, c.g, c.b, c.a}) hash_.write_u8(b);
    return *this;
}

VaspGraphKey& VaspGraphKey::add_rect(wx::Rect r) {
    for (float v : {r.min.x, r.min.y, r.max.x, r.max.y}) add_f32(std::round(v));  // std::round: halves away from zero
    return *this;
}

std::uint64_t VaspGraphKey::finish(float pixels_per_point) const {
    return hash_.finish() ^ (std::uint64_t{std::bit_cast<std::uint32_t>(pixels_per_point)} << 17);
}

void draw_cached_fx_graph(VaspGraphCache& cache, std::uint64_t& misses, std::uint64_t& hits, const wx::Painter& p,
                          std::uint64_t slot, const VaspGraphKey& key, wx::Rect clip, const VaspGraphBuild& build) {
    const float ppp = p.pixels_per_point();
    const std::uint64_t hash = key.finish(ppp);
    const wx::Painter clipped = p.with_clip(clip);
    if (auto it = cache.slots.find(slot); it != cache.slots.end() && it->second.key == hash) {
        ++hits;
        wx::paint_mesh(clipped, it->second.mesh);
        return;
    }
    ++misses;
    VaspGraphEntry entry{hash, wx::paint_to_mesh(*p.context(), ppp, true, build)};
    // Clearing comes before the insert, so the map never exceeds 161 entries and `stored` stays
    // valid for the paint.
    if (cache.slots.size() >= vasp_graph_cache_bound) cache.slots.clear();
    const VaspGraphEntry& stored = cache.slots.insert_or_assign(slot, std::move(entry)).first->second;
    wx::paint_mesh(clipped, stored.mesh);
}

}  // namespace quelvor::panel
