#pragma once
// The guitar amp panel: the chosen model's gain stages as transfer curves
// with the part the signal drives now, the output spectrum over the tone
// stack's response (alone or through the cabinet), and a strip with the model
// choice, the cabinet switch and six knobs.
#include <span>
#include <vector>

#include "fx/curves.h"
#include "fx/dispatch.h"

namespace quelvor::panel {

inline constexpr wx::Color k_amp_accent = wx::Color::hex(0xe3a545);

// Sections 1-4 of the tone stack, and 5-10 of the cabinet when `cabinet`.
std::vector<FilterSection> amp_tone_sections(float bass, float mid, float treble, float presence, bool cabinet);

struct AmpStage {
    const char* label;
    float (*transfer)(float x);
    float drive_range;  // x from -r to r is highlighted
};
// The stages of model 0-2 for the held drive level.
std::vector<AmpStage> amp_stages(std::uint32_t model, float held);

// One frame's step of the held drive level.
float amp_hold(float held, float drive) noexcept;

std::vector<Point> spectrum_points(std::span<const float> db, const Rect& r, float lo, float hi);

void draw_amp_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
