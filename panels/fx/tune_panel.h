#pragma once
// The pitch corrector's panel: a scrolling pitch history (sung, tuned and
// target notes over rows coloured by the notes in force), the NOTE readout,
// a strip of the twelve notes that turns any scale into a custom one with a
// click, the mode / key / scale / follow / voice row, five knobs and, wide,
// the finer fields.
// [main-thread] UI thread only; the pure helpers may be called anywhere.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fx/dispatch.h"
#include "param/labels.h"

namespace quelvor::panel {

inline constexpr wx::Color k_tune_accent = wx::Color::hex(0xe3a545);

// One entry per pitch class (C = 0): 0 off, 1 on (a target), 2 bypass (left as sung).
using TuneNoteMap = std::array<std::uint8_t, 12>;
TuneNoteMap tune_note_map(std::uint32_t root, std::uint32_t scale, const ParamValues& params);
// A click on a note: on -> off -> bypass -> on.
std::uint8_t tune_note_next(std::uint8_t state) noexcept;

std::string format_tune_speed(double v);
std::string format_tune_vibrato(double v);
std::string format_hard_tune_speed(double v);
std::string format_hard_tune_zero(double v);
std::string format_hard_tune_amount(double v);

struct TuneLayout {
    bool wide = false;
    float pad = 8, knob = 30, strip = 30, toggle = 60, units = 9.2f, scale_share = 2.2f, voice_share = 2.0f,
          label_column = 30;
    float L = 0, T = 0, R = 0, B = 0;
    float y4 = 0;  // top of the bottom card
    Rect strip_row, controls_row, graph, side;
};
TuneLayout tune_layout(const Rect& panel) noexcept;

// The pitch view's wanted range from the voiced history values (above 1):
// eased by min(2.5 dt, 1) once set; placed on root + 60 before any voice.
void tune_view_update(float& centre, float& span, std::span<const float> sung, std::span<const float> tuned,
                      std::uint32_t root, bool wide, float dt) noexcept;

// Target bars of the target history: [first, last] index runs whose values
// stay within 0.01 semitone of the run's first value.
struct TuneBar {
    std::size_t first = 0, last = 0;
    float note = 0.0f;
};
std::vector<TuneBar> tune_target_bars(std::span<const float> target);

// The readout's step for a frame: voiced takes the values (cents eased by
// min(14 dt, 1) while held), unvoiced counts the hold down. Whether it shows.
struct TuneSlots {
    float sung = 0, target = 0, correction = 0;
    bool voiced = false;
};
bool tune_readout_step(TuneReadout& r, const TuneSlots& s, float dt) noexcept;
// #58b98a within 10 cents, #d8c24a within 25, else #e06a4a.
wx::Color tune_cents_colour(float cents) noexcept;
std::string tune_cents_text(float cents);
std::string tune_correction_text(float cents);

void draw_tune_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
