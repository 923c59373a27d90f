/*
 * Serves the colour panels with a per-thread store of point lists, a filter response in decibels
 * and a capped frame step. A caller builds a key and a validity hash first, then hands both to the
 * cache along with the function that computes the list.
 */
#include "fx/colour_common.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <unordered_map>

#include "fx/curves.h"
#include "fx/dynamics_frame.h"

namespace quelvor::panel {

namespace {

struct CacheEntry {
    std::uint64_t valid = 0;
    std::vector<Point> points;
};

std::unordered_map<std::uint64_t, CacheEntry>& cache_map() {
    thread_local std::unordered_map<std::uint64_t, CacheEntry> map;
    return map;
}

}  // namespace

std::vector<Point> colour_curve_cache(std::uint64_t key, std::uint64_t valid, const std::function<std::vector<Point>()>& make) {
    auto& map = cache_map();
    // Returns a copy, so a later clear of the map cannot disturb a list the caller still holds.
    if (auto it = map.find(key); it != map.end() && it->second.valid == valid) return it->second.points;
    std::vector<Point> points = make();
    // The test runs before the store, so the map can reach 513 lists before it is emptied.
    if (map.size() > k_colour_cache_limit) map.clear();
    map[key] = CacheEntry{valid, points};
    return points;
}

std::uint64_t colour_cache_key(std::string_view target, std::uint8_t slot) { return hash_label(target, slot); }

std::uint64_t colour_cache_valid(std::span<const float> inputs) { return hash_values(inputs); }

std::size_t colour_curve_cache_size() { return cache_map().size(); }

float biquad_power_db(const BiquadCoefficients& c, float w) noexcept {
    const std::complex<float> z1 = std::polar(1.0f, -w), z2 = std::polar(1.0f, -2.0f * w);
    // std::norm is the squared magnitude, hence the factor 10 rather than 20 below.
    const float num = std::norm(c.b0 + c.b1 * z1 + c.b2 * z2), den = std::norm(c.a0 + c.a1 * z1 + c.a2 * z2);
    return 10.0f * std::log10(std::max(num / std::max(den, 1e-20f), 1e-20f));
}

float panel_frame_step(const wx::Ui& ui, std::string_view id) {
    return static_cast<float>(std::min(frame_time_step(ui, ui.make_id("frame_step", id)), 0.1));
}

}  // namespace quelvor::panel
