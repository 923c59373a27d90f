#pragma once
// The analog synth's panel frame: background, the smoothed output level and
// the live flag from the engine's meters, and the header all its views share
// (mark, title, previous/next preset, the preset box, category and
// description, output meter, CPU, voicing and voice lights). The page below
// holds the synth's sections; until they are part of the build it shows the
// generic parameter panel of the built-in.
// [main-thread] UI thread only.
#include <cstddef>
#include <optional>
#include <string>

#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct EffectPanelMemory;

struct VintrelPanelMemory {
    bool browser_open = false;
    bool sequencer_tab = false;
    EffectPanelMemory* page_memory = nullptr;  // what the page's stand-in panel keeps (owned by the PanelMemory)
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
