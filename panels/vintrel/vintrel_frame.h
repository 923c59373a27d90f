#pragma once
// The analog synth's panel frame: background, the smoothed output level and
// the live flag from the engine's meters, and the header all its views share
// (mark, title, previous/next preset, the preset box, category and
// description, output meter, CPU, voicing and voice lights), and the page
// below it: the preset browser, the full page, or the shorter arrangements.
// [main-thread] UI thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

// What the editor keeps for the analog synth's panel between frames.
struct VintrelPanelMemory {
    // Preset browser.
    bool browser_open = false;
    std::string browser_search;
    std::string browser_save_name;
    std::optional<std::string> browser_tag;
    std::optional<std::vector<std::string>> favourites;  // none until read
    std::size_t browser_category = 0;
    float browser_scroll = 0.0f;
    std::uint8_t favourites_only = 0;
    std::uint8_t audition = 2;  // 2: not yet set; the first draw turns it on
    // Pattern box and step recording.
    std::uint8_t pattern_view = 0;  // 0 arpeggiator, 1 sequencer
    std::uint8_t wide = 0;          // the sequencer takes the whole lower half
    std::uint64_t rec_on = 0;
    std::uint64_t rec_steps = 0;
    float rec_last_count = -1.0f;
    // Ladder filter graph.
    std::array<std::uint32_t, 6> curve_key{};
    std::optional<std::vector<std::pair<float, float>>> curve_points;  // (Hz, dB)
    float glow_level = 0.0f;
    float smoothed_cutoff = 0.0f;
};

// One frame's step of the header meter: max(peak, 0.88 x previous).
float vintrel_smoothed_level(float previous, float peak) noexcept;
// Fill fraction of the output meter for a level.
float vintrel_meter_fill(float level) noexcept;
// The preset index "‹" (-1) or "›" (+1) picks from the loaded one (none: not in the list).
std::size_t vintrel_step_pick(std::optional<std::size_t> loaded, std::size_t count, int step) noexcept;

void draw_vintrel_frame(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command,
                        VintrelPanelMemory& memory, float& smoothed_level);

}  // namespace quelvor::panel
