/*
 * Creates the click state, sets its rate, silences its voices and boxes it as the built-in.
 */
#include "dsp/click/click.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

ClickState new_click_state() { return ClickState{}; }

// The floor of 1 keeps the rate usable as a divisor in click_voice_sample; NaN fails the
// comparison and gives 1 too.
void click_prepare(ClickState& s, float sample_rate) noexcept { s.sample_rate = sample_rate > 1.0f ? sample_rate : 1.0f; }

void click_reset(ClickState& s) noexcept {
    s.voices[0] = ClickVoice{};
    s.voices[1] = ClickVoice{};
}

BuiltinPtr new_click() { return box_state<ClickState, click_prepare, click_apply_params, click_process, click_reset>(new_click_state()); }

}  // namespace quelvor
