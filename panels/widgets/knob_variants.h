#pragma once
// Forms of the parameter knob that a few panels use. Each keeps the master
// knob's drag record, gestures, throttle, read-back and MIDI-learn menu, and
// changes identity, drag scale, painting, value text or reset.
// [main-thread]
#include <array>
#include <span>
#include <string_view>

#include "commands/command_context.h"
#include "widgets/knob.h"
#include "widgets/paint.h"

namespace quelvor::widgets {

// The double-click reset of the knob forms: one JSON write of the default
// (null when it is not finite, so nothing is written), a gesture of its own.
void reset_to_default(panel::PanelContext& ctx, std::string_view key, double def);

// Effect knob: the caller's scale (1 logarithmic, 2 square-root, else linear)
// and value text; large knobs drag slower and show a bigger value.
void draw_effect_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, const CommandContext& snap,
                      std::string_view key, std::string_view label, wx::Color colour, std::uint8_t scale,
                      const ValueTextFn& value_text, bool large);

// Note-value knob: steps through the caller's note lengths (16 points a step).
void draw_note_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, const CommandContext& snap,
                    std::string_view key, std::string_view label, std::span<const double> values, wx::Color colour);

// Stepped knob: steps through a table of lengths (22 points a step), shown by bars_label.
void draw_stepped_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, const CommandContext& snap,
                       std::string_view key, std::string_view label, std::span<const double> table, wx::Color colour);
inline void draw_param_knob_listed(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size,
                                   const CommandContext& snap, std::string_view key, std::string_view label,
                                   std::span<const double> values, wx::Color colour) {
  draw_stepped_knob(ctx, ui, cx, cy, size, snap, key, label, values, colour);
}

// Large knob: label and value above, returns the knob's bottom edge.
float draw_hero_knob(panel::PanelContext& ctx, wx::Ui& ui, wx::Rect area, float size, const CommandContext& snap,
                     std::string_view key, std::string_view label, wx::Color colour,
                     const std::function<std::string(double)>& format);

// Amp-face knob: ring track, glowing arc, fixed colours.
void draw_amp_face_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, std::string_view key,
                        std::string_view label);

struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
struct CurveHandle {
  FreqAxis axis;
  float centre_y = 0, range_db = 18, points_per_db = 4;
  std::array<Biquad, 4> sections{};
  float sample_rate = 48000;
  float freq = 1000;
  std::string_view label;
  float display_value = 0;
  float direction = 1;
  wx::Color colour;
  float drag_factor = 1;
};
// A draggable point on a response graph bound to a gain parameter.
void draw_curve_handle(panel::PanelContext& ctx, wx::Ui& ui, const CommandContext& snap, std::string_view key,
                       const CurveHandle& h);
// The curve's level in dB at f (the four sections summed).
float curve_level_db(const std::array<Biquad, 4>& sections, float sample_rate, float f);

}  // namespace quelvor::widgets
