#pragma once
// The saturator's panel: mode family and classic shapes, auto gain and
// oversampling; the transfer curve with the span the input reaches, a drive
// meter named by the character of the sound, a sine through the curve and
// its harmonics; the drive, punish and tone controls.
// [main-thread] UI thread only; the pure helpers may be called anywhere.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fx/dispatch.h"

namespace quelvor::panel {

inline constexpr wx::Color k_saturator_accent = wx::Color::hex(0xd46a6a);

// What the panel draws of the saturator: F(x), the engine's curve with mix
// and output gain, its filters and oversampling left out.
struct SaturatorCurve {
    std::uint8_t mode = 4;
    float drive = 1.0f;   // g_d, linear
    float output = 1.0f;  // g_o
    float makeup = 1.0f;  // g_a
    float mix = 1.0f;
    float operator()(float x) const noexcept;
};
// mode rounded half away from zero and clamped to 0..8; punish adds 18 dB.
SaturatorCurve saturator_curve(double mode, double drive_db, bool punish, bool auto_gain, double mix, double output_db);

// The meters' smoothing: a higher target is taken at once, else a share of the way.
float saturator_level_step(float level, float target) noexcept;  // 0.08
float saturator_drive_step(float drive_db, float target) noexcept;  // 0.06

// The character zone of a drive level: 0 CLEAN .. 3 CRUSHED, -1 at or below -24 dB.
int saturator_zone(float drive_db) noexcept;
std::string_view saturator_zone_name(int zone) noexcept;
wx::Color saturator_zone_colour(int zone) noexcept;

// Magnitudes of harmonics 1..10 of a sine of amplitude a through the curve (entry 0 is 0).
std::array<float, 11> saturator_harmonics(const SaturatorCurve& f, float a);
// 100 x the root of the summed squared ratios of harmonics 2..10 to the fundamental.
float saturator_thd(const std::array<float, 11>& h) noexcept;

std::string_view saturator_mode_name(std::uint8_t mode) noexcept;

// The toggle chip bound to a parameter: a click writes 0 when on, else 1.
void draw_param_chip(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                     std::string_view key, std::string_view label, bool on, wx::Color colour, std::string_view tooltip);

void draw_saturator_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
