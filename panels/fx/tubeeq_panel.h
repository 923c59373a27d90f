#pragma once
// The program EQ's panel: the response of the low and high sections and of
// the whole EQ over the live output spectrum, four handles on the curve that
// drag the gains, and the section selectors and knobs below.
// [main-thread] UI thread only; the pure helpers may be called anywhere.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "fx/dispatch.h"
#include "widgets/knob_variants.h"

namespace quelvor::panel {

inline constexpr wx::Color k_tubeeq_low = wx::Color::hex(0xe3a545);
inline constexpr wx::Color k_tubeeq_high = wx::Color::hex(0x4fb3c8);

// A selector's table index: rounded half away from zero, negative and NaN to 0, capped at last.
std::size_t tubeeq_index(double v, std::size_t last) noexcept;

struct TubeEqSettings {
    float low_freq = 60, low_boost = 3, low_cut = 2;
    float high_freq = 10000, high_boost = 2, width = 0.6f;
    float top_freq = 20000, high_cut = 0;
};
// The four drawing sections: low boost, low cut, high boost, high cut.
std::array<widgets::Biquad, 4> tubeeq_sections(const TubeEqSettings& s, float sample_rate);
// 10 log10 |H|^2 of one section at w = 2 pi f / fs (floored at 1e-20).
float tubeeq_section_db(const widgets::Biquad& b, float w) noexcept;
// The graph's dB range: 6 up to a largest gain of 4.5 dB, 12 up to 10, else 18.
float tubeeq_range(const TubeEqSettings& s) noexcept;
std::string_view tubeeq_low_label(float boost, float cut) noexcept;
std::string tubeeq_tube_note(float drive);

// A segmented choice bound to an enumerated parameter, captioned above it.
void draw_param_segments(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                         std::string_view key, std::string_view caption, std::span<const std::string> options,
                         wx::Color accent);

void draw_tubeeq_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
