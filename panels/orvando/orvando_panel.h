#pragma once
// The controller performance effect's panel: a tape deck that moves with the
// engine, and the three spring controls (speed, stutter, build) with the
// knob strip. [main-thread] Drawn once per frame on the UI thread.
#include <optional>
#include <string>

#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "widgets/image.h"
#include "wx/wx.h"

namespace quelvor::panel {

// A spring control's open gesture.
struct DragSlot {
    std::string key;
    double last_sent = 0.0;
    bool open = false;
};

struct OrvandoPanelMemory {
    DragSlot speed_drag, stutter_drag, build_drag;
    float rate_shown = 0.0f, build_shown = 0.0f, stutter_shown = 0.0f, speed_shown = 0.0f;
    double last_time = 0.0;
    float drop_flash = 0.0f, last_drop_level = 0.0f;
};

void draw_orvando_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                        OrvandoPanelMemory& memory);

// ---- the deck picture -------------------------------------------------------
void paint_glow(const wx::Painter& p, wx::Vec2 c, float r, wx::Color colour, float intensity);
void paint_deck_backdrop(const wx::Painter& p, wx::Context& ctx, const Rect& panel, wx::Color accent);
void paint_tape_deck(const wx::Painter& p, wx::Context& ctx, const Rect& card, wx::Color accent, float rate, float build,
                     float phase);
void paint_reel(const wx::Painter& p, wx::Context& ctx, wx::Vec2 c, float r, float phase, float fill, wx::Color accent,
                float energy);
// The built-in picture as a texture, decoded once per toolkit context; null when it does not decode.
widgets::TextureRef load_embedded_texture(wx::Context& ctx, std::string_view name);

// Pieces with rules of their own, open to tests.
wx::Color orvando_accent(float rate) noexcept;
std::string orvando_rate_text(float rate);

}  // namespace quelvor::panel
