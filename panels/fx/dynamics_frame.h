#pragma once
// The frame the dynamics, synth and stereo panels share: the wide form from
// 780 px, margins and knob sizes, the footer card, graph wells with their two
// outlines, the greyed accent while bypassed, and a centred knob row.
// [main-thread]
#include <span>
#include <string_view>

#include "commands/command_context.h"
#include "fx/cards.h"
#include "fx/dispatch.h"
#include "param/geometry.h"
#include "wx/wx.h"

namespace quelvor::panel {

inline constexpr wx::Color k_bypass_grey = wx::Color::hex(0x6e757f);
inline constexpr wx::Color k_fine_grid = wx::Color::hex(0x1a1c20);

struct PanelForm {
    bool wide = false;
    float pad = 8.0f;
    float knob = 30.0f;
    float footer() const noexcept { return 42.0f + knob; }
};
PanelForm panel_form(const Rect& panel) noexcept;

inline wx::Color panel_accent(bool bypass, wx::Color accent) noexcept { return bypass ? k_bypass_grey : accent; }

// Fills the footer card from bottom - footer() to bottom and gives it.
Rect paint_footer_card(const wx::Painter& p, float left, float right, float bottom, const PanelForm& f);
// The two outlines of a graph well (dark inside, lighter just outside).
void paint_well_frame(const wx::Painter& p, const Rect& r);
// A painter clipped to the well shrunk by 1 px.
wx::Painter well_painter(const wx::Ui& ui, const Rect& r);

struct KnobCell {
    std::string_view key;
    std::string_view label;
};
// Knobs centred in cells of min(width / n, knob + extra) at height y.
void draw_knob_row(EffectPanelContext& ctx, const wx::Ui& ui, float left, float right, float y, float knob,
                   float extra, std::span<const KnobCell> knobs, wx::Color accent);

// Seconds since the previous call under this id (1/60 on the first), for
// displays that glide or fall at a rate: the toolkit's frame time step.
double frame_time_step(const wx::Ui& ui, wx::Id id);

// The sample rate the panels draw responses at.
double panel_sample_rate(const EffectPanelContext& ctx) noexcept;

// "-18.0 dB", "0.0 dB" when |v| < 0.05.
std::string signed_db_text(float v);

}  // namespace quelvor::panel

namespace quelvor::panel {

struct SpectrumLook {
    wx::Color colour;
    std::uint8_t fill_top = 40, fill_base = 5, line = 127;
};
// The input and output spectra of rings `first` and `first + 1` across the
// plot (-84 dB at its bottom, -6 dB at its top), kept smooth in the panel
// memory's analysers; a silent spectrum is not drawn.
void paint_live_spectra(EffectPanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, const DelayBank& taps,
                        std::size_t first, const Rect& plot, double low_hz, double high_hz, float max_points,
                        const SpectrumLook (&look)[2]);

}  // namespace quelvor::panel
