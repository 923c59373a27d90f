#pragma once
// The OUTPUT AND VOICE card of the effect rack page: the sound's level,
// velocity, bass mono, glide, pitch, bend, chaos, voices, legato glide and
// soft clip, each one of the synth kit's controls writing its own row.
// [main-thread] UI thread only, every frame the card shows.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "commands/command_context.h"
#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct VaspOutputKnob {
    std::size_t row = 0;
    wx::Vec2 centre;
};

// Where everything sits in a card rectangle; knob rows that would reach
// below the bottom line are left out, never squeezed.
struct VaspOutputLayout {
    std::vector<VaspOutputKnob> knobs;  // row order: the three groups, left to right
    float cell = 0.0f;
    wx::Rect voices, legato, soft_clip;
};
VaspOutputLayout vasp_output_voice_layout(wx::Rect r);

void draw_vasp_output_voice(PanelContext& ctx, const wx::Ui& ui, std::optional<std::size_t> dragged_source,
                            const LiveModState& live, wx::Rect r, const CommandContext& command);

}  // namespace quelvor::panel
