#pragma once
// The one panel entry of the effect built-ins. Every frame the panel switch
// calls draw_effect_panel; it packs what the effect panels need into an
// EffectPanelContext and hands the frame to the panel of the built-in id.
//
// Effect panels plug in through `effect_panel_table()` (dispatch.cpp): one row
// per id with its panel function. Rows without a function draw the generic
// parameter panel, which every effect id therefore gets at least.
// [main-thread] UI thread only, inside the frame.
#include <memory>
#include <span>
#include <string_view>

#include "commands/command_context.h"
#include "fx/effect_memory.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct EffectPanelContext {
    double gui_time = 0.0;
    PanelContext& panel;
    std::shared_ptr<SongRecord> song;
    EffectPanelMemory& memory;
    double song_position_s = 0.0;
    bool live = true;  // moving markers are drawn only while set and taps exist
};

// The 37 built-ins drawn by this dispatcher (whole-id comparison).
bool is_effect_panel_id(std::string_view id) noexcept;

// An effect's own panel. Its meter taps are `ctx.memory.taps` (absent until the
// engine published some: then it draws its static parts only).
using EffectPanelFn = void (*)(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

struct EffectPanelRow {
    std::string_view id;
    EffectPanelFn draw;  // null: the generic parameter panel
};
std::span<const EffectPanelRow> effect_panel_table();

// The function that draws the id, or null for the generic panel; unknown ids too give null.
EffectPanelFn effect_panel_of(std::string_view id) noexcept;

void draw_effect_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command,
                       EffectPanelMemory& memory, double song_position_s, std::shared_ptr<SongRecord> song);

}  // namespace quelvor::panel
