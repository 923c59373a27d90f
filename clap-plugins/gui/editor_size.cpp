/*
 * Decides which built-in ids get an editor and between which sizes it may be set, rounds
 * floating-point sizes to integers without overflow, and remembers the last size per id. Bounds
 * come from the theme layout if one loads for the id, then from the table, then from one set
 * shared by the effect panels, and last from the defaults of SizeBounds. The remembered sizes are
 * one list for the whole process, read and written under a single mutex.
 */
#include "editor_size.h"

#include "theme/panel_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace quelvor::gui {

namespace {

constexpr std::array<std::string_view, 13> k_own_panel_ids = {"lurra",   "pelk",    "vasp",   "vintrel", "hendrove",
                                                              "vocoder", "gurnick", "bexlow", "sampled", "fenlowe",
                                                              "mireth",  "pravolt", "orvando"};

struct BoundsRow {
    std::string_view id;
    SizeBounds b;
};
// A row holds default width, default height, minimum width and minimum height. It only supplies
// bounds: has_editor_panel does not look here, so a new id needs its entry there too.
constexpr std::array<BoundsRow, 16> k_bounds = {{
    {"lurra", {1200, 760, 980, 620}},    {"pelk", {1280, 800, 1140, 700}},    {"vasp", {1280, 800, 1180, 760}},
    {"vintrel", {1280, 800, 1260, 760}}, {"hendrove", {1280, 800, 1160, 740}}, {"vocoder", {1040, 640, 820, 500}},
    {"gurnick", {1280, 800, 1240, 760}}, {"bexlow", {1280, 800, 1100, 700}},   {"sampled", {1280, 800, 960, 600}},
    {"mireth", {1180, 760, 980, 640}},   {"pravolt", {1240, 700, 1040, 600}},  {"fenlowe", {1180, 760, 960, 620}},
    {"orvando", {1040, 600, 820, 460}},  {"resonance", {1040, 640, 800, 480}}, {"synth", {1280, 800, 900, 560}},
    {"drums", {1280, 800, 900, 560}},
}};

struct LastSize {
    std::string id;
    LogicalSize size;
};
std::mutex g_last_lock;
// Call with g_last_lock held, and keep it while using the returned reference.
std::vector<LastSize>& last_sizes() {
    static auto* list = new std::vector<LastSize>();  // lives as long as the process
    return *list;
}

bool is_community_id(std::string_view id) { return id.size() >= 4 && id.starts_with("kqv:"); }

}  // namespace

bool has_editor_panel(std::string_view id) noexcept {
    return is_effect_panel_id(id) || is_community_id(id) ||
           std::find(k_own_panel_ids.begin(), k_own_panel_ids.end(), id) != k_own_panel_ids.end();
}

std::uint32_t saturate_u32(double v) noexcept {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(v > 0.0)) return 0;
    const double r = std::round(v);  // halves away from zero
    // Tested before the cast, because converting a double outside the target's range is undefined.
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

std::int32_t saturate_i32(double v) noexcept {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// Keeps the design's aspect ratio at a width of 720 to 1200 and adds 22 to the height. A 2400 x
// 1200 design opens at 1200 x 622; a 300 x 900 one is widened to 720, and its height of 2182 is
// cut to 1500.
SizeBounds community_size_bounds(float design_width, float design_height) {
    const float cw = std::clamp(design_width, 200.0f, 2400.0f), ch = std::clamp(design_height, 120.0f, 1600.0f);
    const float w = std::clamp(cw, 720.0f, 1200.0f);
    SizeBounds b;
    b.default_width = saturate_u32(w);
    b.default_height = std::clamp(saturate_u32(static_cast<double>(w) * ch / cw + 22.0), 480u, 1500u);
    b.min_width = 720;
    b.min_height = 480;
    return b;
}

SizeBounds editor_size_bounds(std::string_view id) {
    // A community built-in sizes itself from its layout's design size.
    if (auto layout = theme::load_panel_spec(id)) return community_size_bounds(layout->spec.width, layout->spec.height);
    for (const auto& row : k_bounds)
        if (row.id == id) return row.b;
    if (is_effect_panel_id(id)) return {1040, 640, 720, 480};
    return {};
}

LogicalSize clamp_editor_size(std::string_view id, std::uint32_t w, std::uint32_t h) {
    const SizeBounds b = editor_size_bounds(id);
    // std::clamp needs low <= high, so no minimum may exceed 2400 x 1500.
    return {std::clamp(w, b.min_width, k_max_editor_width), std::clamp(h, b.min_height, k_max_editor_height)};
}

bool last_editor_size(std::string_view id, LogicalSize& out) {
    std::lock_guard lock(g_last_lock);
    for (const auto& e : last_sizes())
        if (e.id == id) {
            out = e.size;
            return true;
        }
    // Without an entry, out keeps what the caller put in it.
    return false;
}

void remember_editor_size(std::string_view id, LogicalSize size) {
    std::lock_guard lock(g_last_lock);
    for (auto& e : last_sizes())
        if (e.id == id) {
            e.size = size;
            return;
        }
    last_sizes().push_back({std::string(id), size});
}

}  // namespace quelvor::gui
