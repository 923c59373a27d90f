#pragma once
// The synth page's source and amplifier cards: the three wavetable
// oscillators, the sub oscillator, the noise source and the amplifier with
// its envelope. Cards keep no state; their controls write the parameters.
// [main-thread] UI thread only, once per frame.
#include <cstddef>
#include <string>

#include "commands/command_context.h"
#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The knob sizes of an oscillator card's content width: first knob, the other three.
struct VaspOscKnobSizes {
    float k = 0, kr = 0;
};
VaspOscKnobSizes vasp_osc_knob_sizes(float content_width) noexcept;
// The tuning row's slots: dropdown width, slot width, caption width (0: no captions).
struct VaspTuneSlots {
    float dropdown = 0, slot = 0, caption = 0;
};
VaspTuneSlots vasp_osc_tune_slots(float content_width) noexcept;
// "analog" etc. for a table index; "user" for the user slots.
std::string vasp_table_category(std::size_t index);

// Oscillator i (0-2) in rect; a click on the table button asks for the wavetable chooser.
void draw_vasp_osc_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                        wx::Rect rect, std::size_t i, const CommandContext& panel);
void draw_vasp_sub_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                        wx::Rect rect, const CommandContext& panel);
void draw_vasp_noise_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                          wx::Rect rect, const CommandContext& panel);
void draw_vasp_amp_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                        wx::Rect rect, const CommandContext& panel);

}  // namespace quelvor::panel
