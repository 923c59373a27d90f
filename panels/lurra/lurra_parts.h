#pragma once
// The pieces of the audio-to-MIDI panel shared by its files: the frame's
// values, the palette, and the view and bar the frame draws.
// [main-thread] UI thread only.
#include <memory>

#include "lurra/lurra_panel.h"

namespace quelvor::panel {

inline constexpr wx::Color k_lurra_background = wx::Color::hex(0x0b0d12);
inline constexpr wx::Color k_lurra_accent = wx::Color::hex(0x4c7dff);
inline constexpr wx::Color k_lurra_red = wx::Color::hex(0xf04a4a);
inline constexpr wx::Color k_lurra_bright = wx::Color::hex(0xeceef3);
inline constexpr wx::Color k_lurra_text = wx::Color::hex(0x959eae);
inline constexpr wx::Color k_lurra_dim = wx::Color::hex(0x5d6678);
inline constexpr wx::Color k_lurra_line = wx::Color::hex(0x212733);

// What the frame knows about the engine and the state this frame.
struct LurraFrame {
    lurra::LurraState state;
    std::shared_ptr<DelayBank> taps;
    lurra::LinkRef link;
    double tempo = 120.0;
    std::uint8_t num = 4, den = 4;
    bool wide = false, armed = false, recording = false;
};

// The small upper-case label (8.8 pt, 1.5 pt spacing); the rect it painted.
wx::Rect draw_caps_label(const wx::Painter& p, wx::Vec2 at, wx::Align2 align, std::string_view text, wx::Color colour);
// The arm toggle: reports a missing engine on the status line.
void toggle_arm(PanelContext& ctx, const LurraFrame& f);
// Queues the open dialog under "lurra_open".
void pick_lurra_file(PanelContext& ctx);
void start_take_job(LurraPanelState& m, lurra::LurraTake take, double now);

void draw_lurra_view(PanelContext& ctx, wx::Ui& ui, const wx::Rect& view, LurraPanelState& m, const LurraFrame& f);
void draw_lurra_bar(PanelContext& ctx, wx::Ui& ui, const wx::Rect& bar, LurraPanelState& m, const LurraFrame& f);

}  // namespace quelvor::panel
