#pragma once
// The lo-fi effect's panel: six module tiles (noise, wobble, distort,
// digital, space, magnetic), each with a small graph of what it does now
// (live pitch drift, a noise lamp and a dropout bar from the engine), its
// amount knob, and a footer of the noise type and the shared settings.
// [main-thread] UI thread only; the pure helpers may be called anywhere.
#include <cstdint>
#include <string>
#include <vector>

#include "fx/dispatch.h"

namespace quelvor::panel {

std::string format_tone_text(double v);
std::string format_bits_text(double v);
// "noise_type" rounded half away from zero, negative and NaN to 0, capped at 3.
std::uint32_t retro_noise_type(double v) noexcept;

// n samples (-1..1 shaped) of the noise graph: crackle, hiss or hum; the same every time.
std::vector<float> retro_noise_samples(std::uint32_t noise_type, float amount, std::size_t n);
// The drift in cents the wobble module would apply at time tau (s).
float retro_wobble_cents(float amount, float rate_hz, float tau) noexcept;
// The drive curve, clamped to -1.1..1.1.
float retro_distort_y(float amount, float x) noexcept;
// The crushed sine at position p (48 samples a cycle), held `hold` samples, at 2^(bits-1) levels.
float retro_digital_y(float amount, float bits, float hold, float p) noexcept;
// The tape's response in dB at f (head bump and top loss).
float retro_magnetic_db(float amount, float f) noexcept;

void draw_retro_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
