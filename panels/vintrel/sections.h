#pragma once
// The analog synth panel's sections: the full page and its parts, the
// pattern box with its step grid, and the preset browser. Every function is
// drawn once per frame on the UI thread; `taps` is the engine's live view
// (readouts, see `vslot_*`), absent until the engine has published it.
#include <cstdint>
#include <span>
#include <string_view>

#include "builtin/meter_taps.h"
#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "vintrel/vintrel_frame.h"
#include "wx/wx.h"

namespace quelvor::panel {

void draw_vintrel_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& body, const CommandContext& command,
                        VintrelPanelMemory& memory, const DelayBank* taps, bool live);
void draw_vintrel_envelopes_section(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                                    const DelayBank* taps);
void draw_vintrel_oscillators(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                              const DelayBank* taps, bool live);
void draw_vintrel_modulation(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                             const DelayBank* taps);
void draw_vintrel_envelope(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                           std::string_view prefix, std::string_view title, wx::Color colour, float level);
void draw_vintrel_ladder_filter(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                                VintrelPanelMemory& memory, const DelayBank* taps, bool live, bool large);

void draw_vintrel_arp_seq(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                          VintrelPanelMemory& memory, const DelayBank* taps);
void draw_vintrel_step_sequencer(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                                 VintrelPanelMemory& memory, const DelayBank* taps, bool seq_on);
void draw_vintrel_preset_browser(PanelContext& ctx, const wx::Ui& ui, const Rect& r, VintrelPanelMemory& memory,
                                 std::string_view current);

// ---- pieces with rules of their own, open to tests --------------------------

// The ladder's drawn response in dB at f for the displayed cutoff, resonance,
// slope index (0..3) and bass compensation.
float vintrel_ladder_level_db(float f, float cutoff, float resonance, std::size_t slope, float bass_comp);

struct EnvelopeGeometry {
    float a = 0, d = 0, r = 0, span = 0;  // time units of attack, decay, release; the whole curve
};
// u(t) = cbrt(max(t, 0) / 10000) per segment; the plateau takes 0.35.
EnvelopeGeometry vintrel_envelope_geometry(float attack_ms, float decay_ms, float release_ms) noexcept;

// The step grid's vertical scale: pitches -range..+24 between top and bottom.
struct StepScale {
    float range = 12, s = 0, zero = 0;
    float y(float v) const noexcept { return zero - v * s / 24.0f; }
};
StepScale vintrel_step_scale(float top, float bottom, std::span<const double> pitches) noexcept;

// Truncation toward zero with saturation; not-a-number gives 0.
std::int32_t vintrel_trunc_i32(float v) noexcept;

}  // namespace quelvor::panel
