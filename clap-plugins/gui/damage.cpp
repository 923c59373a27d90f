#include "damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quelvor::gui {

namespace {

constexpr std::uint64_t k_mul = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t k_seed = 0x6a09e667f3bcc909ull;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h = (h ^ v) * k_mul;
    return h ^ (h >> 29);
}

// Position, texture coordinate and colour of one vertex.
std::uint64_t hash_vertex(const wx::Vertex& v) {
    static_assert(sizeof(wx::Vertex) == 20);
    // Read in place, word by word: a copy through a zeroed buffer stalls each load on the stores before it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
    std::uint64_t w0 = 0, w1 = 0;
    std::uint32_t w2 = 0;
    std::memcpy(&w0, bytes, 8);
    std::memcpy(&w1, bytes + 8, 8);
    std::memcpy(&w2, bytes + 16, 4);
    return mix(k_seed, w0 * 0xff51afd7ed558ccdull + w1 * 0xc4ceb9fe1a85ec53ull + std::uint64_t(w2) * 0x94d049bb133111ebull);
}

// A pixel is drawn when its centre is inside, so bounds widened by a pixel
// hold every pixel a shape touches. Only pixels at 0 or right of it count,
// so truncation serves as floor (and one more as ceiling).
int widen_down(float v) { return static_cast<int>(std::clamp(v, 0.0f, 1e6f)) - 1; }
int widen_up(float v) { return static_cast<int>(std::clamp(v, 0.0f, 1e6f)) + 2; }

}  // namespace

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

std::vector<PixelRect> copy_rects(const std::vector<PixelRect>& damaged, int pixels_per_copy) {
    std::vector<PixelRect> out;
    for (const PixelRect& r : damaged)
        if (!r.empty()) out.push_back(r);
    auto bounds = [](const PixelRect& a, const PixelRect& b) {
        return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    };
    // The pair whose bounds add the fewest pixels, merged while that saves
    // more than it costs (few rectangles: at most a few dozen).
    for (;;) {
        std::int64_t best = pixels_per_copy;
        std::size_t bi = 0, bj = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t j = i + 1; j < out.size(); ++j) {
                const std::int64_t extra = std::int64_t(bounds(out[i], out[j]).area()) - out[i].area() - out[j].area();
                if (extra < best) {
                    best = extra;
                    bi = i;
                    bj = j;
                }
            }
        if (bi == bj) return out;
        out[bi] = bounds(out[bi], out[bj]);
        out.erase(out.begin() + std::ptrdiff_t(bj));
    }
}

PixelRect command_scissor(const wx::DrawCommand& cmd, float ppp, int width, int height) {
    const float x0 = std::max(cmd.clip.min.x * ppp, 0.0f), y0 = std::max(cmd.clip.min.y * ppp, 0.0f);
    const float x1 = std::min(cmd.clip.max.x * ppp, float(width)), y1 = std::min(cmd.clip.max.y * ppp, float(height));
    if (!(x1 > x0 && y1 > y0)) return {};  // also a clip that is not a number
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(std::ceil(x1)),
            static_cast<int>(std::ceil(y1))};
}

int DamagePlan::damaged_pixels() const {
    int n = 0;
    for (const PixelRect& r : rects) n += r.area();
    return n;
}

bool DamageTracker::find_fan(const wx::DrawList& list, const wx::DrawCommand& cmd, std::uint32_t first,
                             const PixelRect& sc, float ppp, std::uint64_t look, Fan& fan) const {
    const std::uint32_t stop = cmd.index_offset + cmd.index_count;
    const auto& idx = list.indices;
    const std::uint16_t a = idx[first];
    const std::size_t n_vertices = list.vertices.size();
    const std::size_t hub = std::size_t(a) + cmd.vertex_offset;
    if (hub >= n_vertices) {
        fan.end = first + 3;
        return false;
    }
    const wx::Vertex& h = list.vertices[hub];
    // The fan ends where its triangles stop sharing the hub and an edge, or
    // reach a corner of another look (the fringe of a smoothed edge).
    auto same_look = [&](std::uint16_t i) {
        const std::size_t v = std::size_t(i) + cmd.vertex_offset;
        return v < n_vertices && list.vertices[v].color == h.color &&
               std::memcmp(&list.vertices[v].uv, &h.uv, sizeof h.uv) == 0;
    };
    std::uint32_t j = first + 3;
    while (j + 3 <= stop && idx[j] == a && idx[j + 1] == idx[j - 1] && same_look(idx[j + 2])) j += 3;
    fan.end = j;
    if (j - first < 6) return false;  // one triangle alone is left to the triangle path
    // The polygon: the hub, then each triangle's far corner in turn.
    std::vector<wx::Vec2>& pts = fan_polygon_;
    pts.clear();
    for (std::uint32_t i = first; i < j; i += 3)
        for (std::uint32_t k = (i == first ? 0u : 2u); k < 3; ++k) {
            const std::size_t v = std::size_t(idx[i + k]) + cmd.vertex_offset;
            if (v >= n_vertices) return false;
            const wx::Vertex& w = list.vertices[v];
            if (w.color != h.color || std::memcmp(&w.uv, &h.uv, sizeof w.uv) != 0) return false;
            const wx::Vec2 q{w.pos.x * ppp, w.pos.y * ppp};
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
            pts.push_back(q);
        }
    const std::size_t n = pts.size();
    float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
    for (const wx::Vec2& q : pts) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    if (x1 - x0 < float(k_tile) || y1 - y0 < float(k_tile)) return false;
    // Convex and wound once: every turn, and every triangle at the hub, the
    // same way, and the hub's triangles together less than half a turn.
    auto cross = [](wx::Vec2 o, wx::Vec2 p, wx::Vec2 q) {
        return double(p.x - o.x) * double(q.y - o.y) - double(p.y - o.y) * double(q.x - o.x);
    };
    // Points along a straight side turn by rounding noise: a turn of less
    // than a thousandth of a square pixel counts as none (the half-pixel
    // margin below is far wider).
    constexpr double flat = 1e-3;
    double sign = 0.0;
    for (std::size_t k = 0; k < n && sign == 0.0; ++k) {
        const double c = cross(pts[k], pts[(k + 1) % n], pts[(k + 2) % n]);
        if (std::fabs(c) > flat) sign = c > 0.0 ? 1.0 : -1.0;
    }
    if (sign == 0.0) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (sign * cross(pts[k], pts[(k + 1) % n], pts[(k + 2) % n]) < -flat) return false;
    double angle = 0.0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double c = cross(pts[0], pts[k], pts[k + 1]);
        if (sign * c < -flat) return false;
        const double d = double(pts[k].x - pts[0].x) * double(pts[k + 1].x - pts[0].x) +
                         double(pts[k].y - pts[0].y) * double(pts[k + 1].y - pts[0].y);
        angle += std::atan2(std::fabs(c), d);
    }
    if (angle > 3.14159) return false;
    fan_sign_ = sign;
    // Per tile row, the tiles whose every pixel centre lies inside all edges
    // by half a pixel, and inside the clip.
    // (Corners far outside the window are finite but beyond an int: clamped first.)
    auto tile_of = [](float v) { return int(std::clamp(v, 0.0f, 1e6f)) / k_tile; };
    const int ty0 = tile_of(y0), ty1 = std::min(rows_ - 1, tile_of(y1));
    const int tx0 = tile_of(x0), tx1 = std::min(cols_ - 1, tile_of(x1));
    fan.ty0 = ty0;
    fan.inside.assign(std::size_t(std::max(ty1 - ty0 + 1, 0)), Span{1, 0});
    bool any = false;
    for (int ty = ty0; ty <= ty1; ++ty) {
        const int py0 = ty * k_tile, py1 = std::min(py0 + k_tile, height_);
        if (py0 < sc.y0 || py1 > sc.y1) continue;
        const double ya = py0 + 0.5, yb = py1 - 0.5;
        double lo = -1e30, hi = 1e30;
        bool ok = true;
        for (std::size_t k = 0; k < n && ok; ++k) {
            const wx::Vec2 p = pts[k], q = pts[(k + 1) % n];
            const double ex = double(q.x) - p.x, ey = double(q.y) - p.y;
            const double len = std::sqrt(ex * ex + ey * ey);
            if (len == 0.0) continue;
            // sign * (ex (y - p.y) - ey (x - p.x)) >= len / 2, at the worst corner.
            const double by = sign * ex;
            const double amin = std::min(by * (ya - p.y), by * (yb - p.y)) + sign * ey * p.x;
            const double bx = -sign * ey, need = 0.5 * len - amin;
            if (bx > 0.0) lo = std::max(lo, need / bx);
            else if (bx < 0.0) hi = std::min(hi, need / bx);
            else ok = need <= 0.0;
        }
        if (!ok) continue;
        int first_in = -1, last_in = -1;
        for (int tx = tx0; tx <= tx1; ++tx) {
            const int px0 = tx * k_tile, px1 = std::min(px0 + k_tile, width_);
            if (px0 + 0.5 >= lo && px1 - 0.5 <= hi && px0 >= sc.x0 && px1 <= sc.x1) {
                if (first_in < 0) first_in = tx;
                last_in = tx;
            }
        }
        if (first_in < 0) continue;
        fan.inside[std::size_t(ty - ty0)] = {std::uint16_t(first_in), std::uint16_t(last_in)};
        any = true;
    }
    std::uint64_t uv = 0;
    std::memcpy(&uv, &h.uv, sizeof uv);
    fan.hash = mix(mix(look, h.color), uv);
    return any;
}

bool DamageTracker::Cover::holds(const PixelRect& r) const {
    if (r.empty() || r.x0 < scissor.x0 || r.y0 < scissor.y0 || r.x1 > scissor.x1 || r.y1 > scissor.y1) return false;
    // Every pixel centre of the rectangle half a pixel inside every edge.
    const wx::Vec2 corners[4] = {{r.x0 + 0.5f, r.y0 + 0.5f}, {r.x1 - 0.5f, r.y0 + 0.5f}, {r.x1 - 0.5f, r.y1 - 0.5f},
                                 {r.x0 + 0.5f, r.y1 - 0.5f}};
    const std::size_t n = polygon.size();
    for (std::size_t k = 0; k < n; ++k) {
        const wx::Vec2 p = polygon[k], q = polygon[(k + 1) % n];
        const double ex = double(q.x) - p.x, ey = double(q.y) - p.y;
        const double len = std::sqrt(ex * ex + ey * ey);
        if (len == 0.0) continue;
        for (const wx::Vec2 c : corners)
            if (sign * (ex * (double(c.y) - p.y) - ey * (double(c.x) - p.x)) < 0.5 * len) return false;
    }
    return true;
}

DamagePlan DamageTracker::plan(const wx::DrawData& data, int width, int height, std::uint32_t background,
                               const TextureGeneration& generation, const OpaqueAt& opaque) {
    DamagePlan out;
    out.lists.resize(data.lists.size());
    if (width <= 0 || height <= 0) {
        valid_ = false;
        static_valid_ = false;
        return out;
    }
    const float ppp = data.pixels_per_point > 0.0f ? data.pixels_per_point : 1.0f;
    const int cols = (width + k_tile - 1) / k_tile, rows = (height + k_tile - 1) / k_tile;
    const bool full = !valid_ || width != width_ || height != height_ || ppp != pixels_per_point_ ||
                      background != background_;
    if (!full && repeats_last(data, generation)) {
        out.over_static = static_valid_;  // nothing to redraw in either picture
        return out;
    }
    keep_last(data, generation);
    width_ = width;
    height_ = height;
    cols_ = cols;
    rows_ = rows;
    pixels_per_point_ = ppp;
    background_ = background;
    next_.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), k_seed);
    static_next_.assign(next_.size(), k_seed);
    bool any_static = false;
    // Triangles before this (list, index) are the static layer's; none without one.
    std::uint32_t static_list = 0, static_indices = 0;
    if (data.static_end && data.static_end->list < data.lists.size()) {
        static_list = data.static_end->list;
        static_indices = data.static_end->indices;
    }
    triangles_.clear();
    spans_.clear();
    fan_seen_.assign(next_.size(), 0);
    upper_cuts_.assign(next_.size(), 0);
    lower_cuts_.assign(next_.size(), 0);
    covers_.clear();
    std::uint32_t fan_id = 0;
    std::uint32_t cover = UINT32_MAX;  // the current fan's entry in covers_

    // Hash every drawn triangle into the tiles its bounds reach.
    for (std::uint32_t li = 0; li < data.lists.size(); ++li) {
        const wx::DrawList& list = data.lists[li];
        vertex_hashes_.resize(list.vertices.size());
        for (std::size_t v = 0; v < list.vertices.size(); ++v) vertex_hashes_[v] = hash_vertex(list.vertices[v]);
        for (std::uint32_t ci = 0; ci < list.commands.size(); ++ci) {
            const wx::DrawCommand& cmd = list.commands[ci];
            if (cmd.index_count == 0 || std::size_t(cmd.index_offset) + cmd.index_count > list.indices.size()) continue;
            const PixelRect sc = command_scissor(cmd, ppp, width, height);
            if (sc.empty()) continue;
            std::uint64_t base = mix(k_seed, cmd.texture);
            base = mix(base, generation(cmd.texture));
            const std::uint64_t look = base;
            Fan fan;
            bool in_fan = false;
            std::uint32_t fan_checked = 0;  // indices before this were looked at for a fan
            base = mix(base, (std::uint64_t(std::uint32_t(sc.x0)) << 32) | std::uint32_t(sc.y0));
            base = mix(base, (std::uint64_t(std::uint32_t(sc.x1)) << 32) | std::uint32_t(sc.y1));
            // Small neighbouring triangles (one shape's) are hashed and drawn as a
            // group: what reaches a tile is then decided per group, not per triangle.
            struct Group {
                std::uint32_t first = 0;
                std::uint16_t count = 0;  // indices
                PixelRect box;
                std::uint64_t hash = 0;
                bool lower = false;
            } g;
            auto emit = [&](std::uint32_t first, std::uint16_t count, const PixelRect& box, const wx::Vec2* q,
                            bool lower, std::uint64_t hash, const Fan* whole = nullptr) {
                Triangle t{li, ci, first, static_cast<std::uint32_t>(spans_.size()),
                           static_cast<std::uint16_t>(box.y0 / k_tile), 0, count, lower,
                           whole != nullptr ? cover : UINT32_MAX};
                const int ty1 = std::min((box.y1 - 1) / k_tile, rows - 1);
                t.rows = static_cast<std::uint16_t>(ty1 - t.ty0 + 1);
                const int bx0 = box.x0 / k_tile, bx1 = std::min((box.x1 - 1) / k_tile, cols - 1);
                if (q == nullptr || t.rows <= 2 || bx1 - bx0 <= 2) {
                    for (int r = 0; r < t.rows; ++r) spans_.push_back({std::uint16_t(bx0), std::uint16_t(bx1)});
                } else {
                    // A long thin triangle (the fans of a large rounded shape) reaches far
                    // fewer tiles than its bounds: take its extent across each tile row.
                    for (int r = 0; r < t.rows; ++r) {
                        const float y0 = float((t.ty0 + r) * k_tile) - 1.0f, y1 = float((t.ty0 + r + 1) * k_tile) + 1.0f;
                        float lo = INFINITY, hi = -INFINITY;
                        for (int e = 0; e < 3; ++e) {
                            const wx::Vec2 a0 = q[e], a1 = q[(e + 1) % 3];
                            if (a0.y >= y0 && a0.y <= y1) {
                                lo = std::min(lo, a0.x);
                                hi = std::max(hi, a0.x);
                            }
                            for (float y : {y0, y1}) {
                                if ((a0.y - y) * (a1.y - y) >= 0.0f) continue;
                                const float x = a0.x + (y - a0.y) * (a1.x - a0.x) / (a1.y - a0.y);
                                lo = std::min(lo, x);
                                hi = std::max(hi, x);
                            }
                        }
                        const int x0 = std::max(widen_down(lo), box.x0), x1 = std::min(widen_up(hi), box.x1);
                        if (!(lo <= hi) || x1 <= x0) spans_.push_back({1, 0});
                        else spans_.push_back({std::uint16_t(x0 / k_tile), std::uint16_t(std::min((x1 - 1) / k_tile, cols - 1))});
                    }
                }
                for (int r = 0; r < t.rows; ++r) {
                    const Span sp = spans_[t.span + std::size_t(r)];
                    const int ty = t.ty0 + r;
                    const std::size_t at = std::size_t(ty) * std::size_t(cols);
                    std::uint64_t* row = next_.data() + at;
                    std::uint64_t* low = static_next_.data() + at;
                    Span in{1, 0};
                    if (whole != nullptr && ty >= whole->ty0 && std::size_t(ty - whole->ty0) < whole->inside.size())
                        in = whole->inside[std::size_t(ty - whole->ty0)];
                    for (int tx = sp.tx0; tx <= sp.tx1; ++tx) {
                        std::uint64_t h = hash;
                        if (tx >= in.tx0 && tx <= in.tx1) {
                            // A tile the fan covers whole takes its look once, whichever triangles reach it.
                            std::uint32_t& seen = fan_seen_[at + std::size_t(tx)];
                            if (seen == fan_id) continue;
                            seen = fan_id;
                            if (t.cover != UINT32_MAX) {  // an opaque one: nothing before it shows here
                                std::uint32_t& cut = (lower ? lower_cuts_ : upper_cuts_)[at + std::size_t(tx)];
                                cut = std::max(cut, covers_[t.cover].first + 1);
                            }
                            h = whole->hash;
                        }
                        row[tx] = mix(row[tx], h);
                        if (lower) low[tx] = mix(low[tx], h);
                    }
                }
                triangles_.push_back(t);
            };
            auto flush = [&] {
                if (g.count != 0) emit(g.first, g.count, g.box, nullptr, g.lower, g.hash);
                g.count = 0;
            };
            for (std::uint32_t i = cmd.index_offset; i + 3 <= cmd.index_offset + cmd.index_count; i += 3) {
                const std::size_t a = std::size_t(list.indices[i]) + cmd.vertex_offset,
                                  b = std::size_t(list.indices[i + 1]) + cmd.vertex_offset,
                                  c = std::size_t(list.indices[i + 2]) + cmd.vertex_offset;
                if (a >= list.vertices.size() || b >= list.vertices.size() || c >= list.vertices.size()) {
                    flush();  // left out, so a group must not run over it
                    continue;
                }
                const wx::Vertex& va = list.vertices[a];
                const wx::Vertex& vb = list.vertices[b];
                const wx::Vertex& vc = list.vertices[c];
                const float mnx = std::min({va.pos.x, vb.pos.x, vc.pos.x}) * ppp;
                const float mny = std::min({va.pos.y, vb.pos.y, vc.pos.y}) * ppp;
                const float mxx = std::max({va.pos.x, vb.pos.x, vc.pos.x}) * ppp;
                const float mxy = std::max({va.pos.y, vb.pos.y, vc.pos.y}) * ppp;
                PixelRect box = sc;  // positions that are not numbers may reach anywhere in the clip
                // (min and max pass a NaN over, so each position is checked.)
                const bool finite = std::isfinite(va.pos.x + va.pos.y + vb.pos.x + vb.pos.y + vc.pos.x + vc.pos.y) &&
                                    std::isfinite(mnx) && std::isfinite(mny) && std::isfinite(mxx) && std::isfinite(mxy);
                if (finite) {
                    box = intersect(sc, {widen_down(mnx), widen_down(mny), widen_up(mxx), widen_up(mxy)});
                    if (box.empty()) {
                        flush();
                        continue;
                    }
                }
                const bool lower = li < static_list || (li == static_list && i < static_indices);
                any_static |= lower;
                const std::uint64_t th = mix(base, vertex_hashes_[a] + 0x9fb21c651e98df25ull * vertex_hashes_[b] +
                                                       0xd6e8feb86659fd93ull * vertex_hashes_[c]);
                if (in_fan && i >= fan.end) in_fan = false;
                if (!in_fan && i >= fan_checked) {
                    in_fan = find_fan(list, cmd, i, sc, ppp, look, fan);
                    fan_checked = fan.end;
                    const std::uint32_t last = fan.end - 3;
                    if (in_fan && lower != (li < static_list || (li == static_list && last < static_indices))) in_fan = false;
                    if (in_fan) {
                        ++fan_id;
                        cover = UINT32_MAX;
                        const wx::Vertex& hub = list.vertices[std::size_t(list.indices[i]) + cmd.vertex_offset];
                        if ((hub.color >> 24) == 255 && opaque && opaque(cmd.texture, hub.uv)) {
                            cover = static_cast<std::uint32_t>(covers_.size());
                            covers_.push_back({static_cast<std::uint32_t>(triangles_.size()), fan_polygon_, fan_sign_, sc});
                        }
                    }
                }
                if (in_fan) {
                    flush();
                    const wx::Vec2 q[3] = {{va.pos.x * ppp, va.pos.y * ppp}, {vb.pos.x * ppp, vb.pos.y * ppp},
                                           {vc.pos.x * ppp, vc.pos.y * ppp}};
                    emit(i, 3, box, finite ? q : nullptr, lower, th, &fan);
                    continue;
                }
                if (!finite || box.x1 - box.x0 > k_group || box.y1 - box.y0 > k_group) {
                    flush();
                    const wx::Vec2 q[3] = {{va.pos.x * ppp, va.pos.y * ppp}, {vb.pos.x * ppp, vb.pos.y * ppp},
                                           {vc.pos.x * ppp, vc.pos.y * ppp}};
                    emit(i, 3, box, finite ? q : nullptr, lower, th);
                    continue;
                }
                if (g.count != 0) {
                    const PixelRect u{std::min(g.box.x0, box.x0), std::min(g.box.y0, box.y0), std::max(g.box.x1, box.x1),
                                      std::max(g.box.y1, box.y1)};
                    if (g.lower != lower || g.count >= 3 * k_group_triangles || u.x1 - u.x0 > k_group ||
                        u.y1 - u.y0 > k_group)
                        flush();
                    else
                        g.box = u;
                }
                if (g.count == 0) g = {i, 0, box, k_seed, lower};
                g.hash = mix(g.hash, th);
                g.count = static_cast<std::uint16_t>(g.count + 3);
            }
            flush();
        }
    }

    // Whole frames too paint the static layer into its own picture and copy
    // it in: blending there may round a level apart from the window's buffer,
    // and a frame must look the same however much of it was redrawn.
    const bool layered = any_static;
    const bool static_full = full || !static_valid_;
    static_valid_ = layered;
    std::vector<TileRect> static_changed;
    if (layered) static_changed = changed_tiles(static_next_, static_hashes_, static_full, cols, rows, false, &lower_cuts_);
    // The changed tiles cut into rectangles along rows or down columns (which
    // cut tall shapes, the fills under a graph's curve, into fewer pieces),
    // each rectangle either of tiles an opaque shape hides alike from the same
    // triangle on or not so split: the cheapest is drawn.
    struct Cut {
        bool columns;
        bool split;
    };
    constexpr Cut k_cuts[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    const Layer layer = layered ? Layer::upper : Layer::all;
    // A small change is cut along rows alone: costing the other cuts takes a
    // pass over every triangle each, more than they could save.
    std::size_t changed_count = 0;
    if (!full)  // (a full plan has no earlier hashes to compare with)
        for (std::size_t i = 0; i < next_.size(); ++i) changed_count += next_[i] != hashes_[i];
    const std::size_t tries = full || changed_count < k_few_tiles ? 1 : std::size(k_cuts);
    std::vector<TileRect> chosen;
    std::vector<std::vector<TileRect>> cuts(tries);
    for (std::size_t i = 0; i < tries; ++i)
        cuts[i] = changed_tiles(next_, hashes_, full, cols, rows, k_cuts[i].columns, k_cuts[i].split ? &upper_cuts_ : nullptr);
    gather_reach(cuts);
    std::size_t best = SIZE_MAX;
    for (std::size_t i = 0; i < tries; ++i) {
        if (tries == 1) {
            chosen.swap(cuts[i]);
            break;
        }
        // What drawing it would cost, without building the lists.
        const std::size_t cost = place(data, cuts[i], layer, out.rects, out.lists, &out.covered, ppp, width, height, true);
        out.rects.clear();
        if (cost < best) {
            best = cost;
            chosen.swap(cuts[i]);
        }
    }
    // The kept picture takes the rest over the static picture; without a
    // static layer, everything over the cleared background.
    place(data, chosen, layer, out.rects, out.lists, &out.covered, ppp, width, height, false);
    hashes_.swap(next_);
    static_hashes_.swap(static_next_);
    valid_ = true;
    out.full = full;
    out.over_static = layered;
    if (layered) {
        gather_reach({static_changed});
        place(data, static_changed, Layer::lower, out.static_rects, out.static_lists, nullptr, ppp, width, height);
    }
    return out;
}

bool DamageTracker::repeats_last(const wx::DrawData& data, const TextureGeneration& generation) const {
    if (data.lists.size() != last_.size() || data.static_end.has_value() != last_static_end_.has_value()) return false;
    if (data.static_end && (data.static_end->list != last_static_end_->list ||
                            data.static_end->indices != last_static_end_->indices))
        return false;
    std::size_t g = 0;
    for (std::size_t li = 0; li < data.lists.size(); ++li) {
        const wx::DrawList& l = data.lists[li];
        const LastList& k = last_[li];
        if (l.vertices.size() != k.vertices.size() || l.indices.size() != k.indices.size() ||
            l.commands.size() != k.commands.size())
            return false;
        if (!l.vertices.empty() && std::memcmp(l.vertices.data(), k.vertices.data(), l.vertices.size_bytes()) != 0) return false;
        if (!l.indices.empty() && std::memcmp(l.indices.data(), k.indices.data(), l.indices.size_bytes()) != 0) return false;
        for (std::size_t ci = 0; ci < l.commands.size(); ++ci) {
            const wx::DrawCommand& a = l.commands[ci];
            const wx::DrawCommand& b = k.commands[ci];
            // Bit patterns, so a clip that is not a number compares like any other.
            if (std::memcmp(&a.clip, &b.clip, sizeof a.clip) != 0 || a.texture != b.texture ||
                a.vertex_offset != b.vertex_offset || a.index_offset != b.index_offset || a.index_count != b.index_count)
                return false;
            if (g >= last_generations_.size() || generation(a.texture) != last_generations_[g++]) return false;
        }
    }
    return true;
}

void DamageTracker::keep_last(const wx::DrawData& data, const TextureGeneration& generation) {
    last_.resize(data.lists.size());
    last_generations_.clear();
    for (std::size_t li = 0; li < data.lists.size(); ++li) {
        const wx::DrawList& l = data.lists[li];
        last_[li].vertices.assign(l.vertices.begin(), l.vertices.end());
        last_[li].indices.assign(l.indices.begin(), l.indices.end());
        last_[li].commands = l.commands;
        for (const wx::DrawCommand& c : l.commands) last_generations_.push_back(generation(c.texture));
    }
    last_static_end_ = data.static_end;
}

namespace {

// Runs of equal labels along each row of the grid (0 for none), stacked
// while consecutive rows have the same run: disjoint rectangles covering
// exactly the labelled cells, each of one label.
template <class Rect>
std::vector<Rect> stacked_runs(const std::vector<std::uint32_t>& labels, int cols, int rows) {
    struct Open {
        Rect rect;
        std::uint32_t label;
    };
    std::vector<Rect> done;
    std::vector<Open> open, current;
    for (int r = 0; r < rows; ++r) {
        current.clear();
        const std::uint32_t* row = labels.data() + std::size_t(r) * std::size_t(cols);
        for (int c = 0; c < cols;) {
            const std::uint32_t label = row[c];
            if (label == 0) {
                ++c;
                continue;
            }
            int e = c + 1;
            while (e < cols && row[e] == label) ++e;
            auto same = std::find_if(open.begin(), open.end(), [&](const Open& t) {
                return t.rect.c0 == c && t.rect.c1 == e && t.label == label;
            });
            if (same != open.end()) {
                same->rect.r1 = r + 1;
                current.push_back(*same);
                open.erase(same);
            } else {
                current.push_back({{c, r, e, r + 1}, label});
            }
            c = e;
        }
        for (const Open& o : open) done.push_back(o.rect);
        std::swap(open, current);
    }
    for (const Open& o : open) done.push_back(o.rect);
    return done;
}

}  // namespace

std::vector<DamageTracker::TileRect> DamageTracker::changed_tiles(const std::vector<std::uint64_t>& now,
                                                                  const std::vector<std::uint64_t>& before, bool full,
                                                                  int cols, int rows, bool columns,
                                                                  const std::vector<std::uint32_t>* cuts) {
    if (full) return {{0, 0, cols, rows}};
    // Too many rectangles: the same on a grid of cells twice as wide, and so
    // on, so changes far apart stay apart instead of becoming one box over
    // everything between them. With `cuts`, a cell's label is one more than
    // the least cut of its tiles, so each rectangle starts from one cut.
    std::vector<std::uint8_t> changed(std::size_t(cols) * std::size_t(rows));
    std::vector<std::uint32_t> least;
    for (int f = 1;; f *= 2) {
        const int fc = (cols + f - 1) / f, fr = (rows + f - 1) / f;
        changed.assign(std::size_t(fc) * std::size_t(fr), 0);
        least.assign(changed.size(), UINT32_MAX);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const std::size_t tile = std::size_t(r) * std::size_t(cols) + std::size_t(c);
                const std::size_t cell = std::size_t(r / f) * std::size_t(fc) + std::size_t(c / f);
                changed[cell] |= now[tile] != before[tile];
                least[cell] = std::min(least[cell], cuts != nullptr ? (*cuts)[tile] : 0u);
            }
        std::vector<std::uint32_t> coarse(changed.size());
        for (std::size_t i = 0; i < coarse.size(); ++i) coarse[i] = changed[i] != 0 ? least[i] + 1 : 0;
        std::vector<TileRect> found;
        if (columns) {
            // Runs down each column, stacked while neighbouring columns agree.
            std::vector<std::uint32_t> across(coarse.size());
            for (int r = 0; r < fr; ++r)
                for (int c = 0; c < fc; ++c)
                    across[std::size_t(c) * std::size_t(fr) + std::size_t(r)] = coarse[std::size_t(r) * std::size_t(fc) + std::size_t(c)];
            for (const TileRect& t : stacked_runs<TileRect>(across, fr, fc)) found.push_back({t.r0, t.c0, t.r1, t.c1});
        } else {
            found = stacked_runs<TileRect>(coarse, fc, fr);
        }
        if (found.size() <= k_max_rects || (fc == 1 && fr == 1)) {
            for (TileRect& t : found)
                t = {t.c0 * f, t.r0 * f, std::min(t.c1 * f, cols), std::min(t.r1 * f, rows)};
            return found;
        }
    }
}

void DamageTracker::gather_reach(const std::vector<std::vector<TileRect>>& sets) {
    tile_marked_.assign(std::size_t(cols_) * std::size_t(rows_), 0);
    for (const std::vector<TileRect>& set : sets)
        for (const TileRect& t : set)
            for (int r = t.r0; r < t.r1; ++r)
                std::fill_n(tile_marked_.begin() + std::ptrdiff_t(std::size_t(r) * std::size_t(cols_) + std::size_t(t.c0)),
                            t.c1 - t.c0, std::uint8_t(1));
    reach_.clear();
    reach_at_.resize(triangles_.size() + 1);
    for (std::size_t t = 0; t < triangles_.size(); ++t) {
        const Triangle& tri = triangles_[t];
        reach_at_[t] = static_cast<std::uint32_t>(reach_.size());
        for (int r = 0; r < tri.rows; ++r) {
            const Span sp = spans_[tri.span + std::size_t(r)];
            const std::size_t at = std::size_t(tri.ty0 + r) * std::size_t(cols_);
            for (int tx = sp.tx0; tx <= sp.tx1; ++tx)
                if (tile_marked_[at + std::size_t(tx)] != 0) reach_.push_back(static_cast<std::uint32_t>(at + std::size_t(tx)));
        }
    }
    reach_at_[triangles_.size()] = static_cast<std::uint32_t>(reach_.size());
}

std::size_t DamageTracker::place(const wx::DrawData& data, const std::vector<TileRect>& tiles, Layer layer,
                                 std::vector<PixelRect>& rects, std::vector<DamagePlan::ListPlan>& lists,
                                 std::vector<std::uint8_t>* covered, float ppp, int width, int height, bool dry) {
    lists.assign(data.lists.size(), {});
    if (tiles.empty()) return 0;
    std::size_t cost = 0;
    tile_rect_.assign(std::size_t(cols_) * std::size_t(rows_), -1);
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        const TileRect& t = tiles[k];
        rects.push_back({t.c0 * k_tile, t.r0 * k_tile, std::min(t.c1 * k_tile, width), std::min(t.r1 * k_tile, height)});
        for (int r = t.r0; r < t.r1; ++r)
            for (int c = t.c0; c < t.c1; ++c) tile_rect_[std::size_t(r) * std::size_t(cols_) + std::size_t(c)] = std::int32_t(k);
    }
    // Where an opaque flat shape covers a rectangle whole, the rectangle is
    // drawn from that shape on.
    std::vector<std::uint32_t> cut(rects.size(), 0), tried(rects.size(), UINT32_MAX);
    if (covered != nullptr) covered->assign(rects.size(), 0);
    for (std::size_t t = 0; t < triangles_.size(); ++t) {
        const Triangle& tri = triangles_[t];
        if (tri.cover == UINT32_MAX || (layer == Layer::lower && !tri.lower) || (layer == Layer::upper && tri.lower))
            continue;
        for (std::uint32_t v = reach_at_[t]; v < reach_at_[t + 1]; ++v) {
            const std::int32_t k = tile_rect_[reach_[v]];
            if (k < 0 || tried[std::size_t(k)] == tri.cover) continue;
            tried[std::size_t(k)] = tri.cover;
            const Cover& c = covers_[tri.cover];
            if (c.holds(rects[std::size_t(k)])) {
                cut[std::size_t(k)] = std::max(cut[std::size_t(k)], c.first);
                if (covered != nullptr) (*covered)[std::size_t(k)] = 1;
            }
        }
    }
    // Tiles each hidden by an opaque flat shape, perhaps not the same one:
    // the rectangle is drawn from the earliest of those shapes on.
    const std::vector<std::uint32_t>& tile_cuts = layer == Layer::lower ? lower_cuts_ : upper_cuts_;
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        const TileRect& tr = tiles[k];
        std::uint32_t least = UINT32_MAX;
        for (int r = tr.r0; r < tr.r1 && least != 0; ++r)
            for (int c = tr.c0; c < tr.c1; ++c) least = std::min(least, tile_cuts[std::size_t(r) * std::size_t(cols_) + std::size_t(c)]);
        if (least == 0 || least == UINT32_MAX) continue;
        cut[k] = std::max(cut[k], least - 1);
        if (covered != nullptr) (*covered)[k] = 1;
    }
    // Each rectangle gets, in drawing order, every triangle of the layer that reaches it.
    std::vector<std::vector<std::uint32_t>> buckets(rects.size());
    std::vector<std::uint32_t> seen(rects.size(), UINT32_MAX);
    std::size_t t = 0;
    for (std::uint32_t li = 0; li < data.lists.size(); ++li) {
        for (; t < triangles_.size() && triangles_[t].list == li; ++t) {
            const Triangle& tri = triangles_[t];
            if ((layer == Layer::lower && !tri.lower) || (layer == Layer::upper && tri.lower)) continue;
            for (std::uint32_t v = reach_at_[t]; v < reach_at_[t + 1]; ++v) {
                const std::int32_t k = tile_rect_[reach_[v]];
                if (k < 0 || t < cut[std::size_t(k)]) continue;
                ++cost;  // a tile's worth of rasterising
                if (seen[std::size_t(k)] == t) continue;
                ++cost;  // one more triangle to set up
                seen[std::size_t(k)] = static_cast<std::uint32_t>(t);
                if (!dry) buckets[std::size_t(k)].push_back(static_cast<std::uint32_t>(t));
            }
        }
        if (dry) continue;
        const wx::DrawList& list = data.lists[li];
        DamagePlan::ListPlan& lp = lists[li];
        for (std::size_t k = 0; k < buckets.size(); ++k) {
            std::uint32_t run_command = UINT32_MAX;  // runs never cross rectangles
            for (std::uint32_t ti : buckets[k]) {
                const Triangle& tri = triangles_[ti];
                if (tri.command != run_command) {
                    run_command = tri.command;
                    const PixelRect sc = command_scissor(list.commands[tri.command], ppp, width, height);
                    lp.runs.push_back({tri.command, static_cast<std::uint32_t>(lp.indices.size()), 0, intersect(sc, rects[k])});
                }
                lp.indices.insert(lp.indices.end(), list.indices.begin() + tri.index,
                                  list.indices.begin() + tri.index + tri.count);
                lp.runs.back().count += tri.count;
            }
            buckets[k].clear();
        }
    }
    return cost;
}

}  // namespace quelvor::gui
