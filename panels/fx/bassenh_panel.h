#pragma once
// The bass enhancer's panel: the low end from 20 Hz to 2 kHz with the band
// below the crossover shaded, the output and added-harmonics spectra, a bar
// model of a bass note and the harmonics it gains, the draggable crossover,
// the ADDED meter and the four knobs.
// [main-thread] UI thread only; the pure helpers may be called anywhere.
#include <array>
#include <string>

#include "fx/dispatch.h"

namespace quelvor::panel {

inline constexpr wx::Color k_bassenh_bass = wx::Color::hex(0x9a7bd8);
inline constexpr wx::Color k_bassenh_added = wx::Color::hex(0xe3a545);

struct BassBar {
    float frequency = 0.0f, level_db = -120.0f;
};
// The note (index 0) and its 2nd to 4th harmonics as the effect would add them.
std::array<BassBar, 4> bassenh_bar_model(float freq, float harmonics, float bass_db, float sample_rate);
// The meter's level: rises at once, falls by 8 % of the distance a frame.
float bassenh_meter_step(float stored, float level) noexcept;
std::string bassenh_meter_text(float level);
// The crossover frequency after a drag of dx points from the start frequency, over a plot pw wide.
double bassenh_drag_frequency(double start_hz, float dx, float plot_width) noexcept;

void draw_bassenh_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
