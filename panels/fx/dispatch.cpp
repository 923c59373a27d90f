/*
 * Maps a built-in id to its panel function through one constant table and forwards each frame to
 * it. An id with a null entry gets the generic panel, while an id outside the table draws nothing.
 * Lookups are linear scans that return pointers into the table, which lives as long as the
 * program.
 */
#include "fx/dispatch.h"

#include <algorithm>

#include "fx/amp_panel.h"
#include "fx/bassenh_panel.h"
#include "fx/dynamics_panels.h"
#include "fx/eq_panel.h"
#include "fx/generic_panel.h"
#include "fx/halftime_panel.h"
#include "fx/classic/classic_panels.h"
#include "fx/space/space_panels.h"
#include "fx/retro_panel.h"
#include "fx/saturator_panel.h"
#include "fx/tubeeq_panel.h"
#include "fx/tune_panel.h"
#include "fx/vocal_panels.h"

namespace quelvor::panel {

namespace {

// Panels of later built-ins replace their null entry here.
constexpr EffectPanelRow k_rows[] = {
    {"eq", draw_eq_panel},
    {"amp", draw_amp_panel},
    {"fet", draw_fet_panel},
    {"ott", nullptr},
    {"gate", draw_gate_panel},
    {"tune", draw_tune_panel},
    {"opto", draw_opto_panel},
    {"pump", nullptr},
    {"delay", draw_delay_panel},
    {"synth", draw_synth_panel},
    {"drums", draw_drums_panel},
    {"retro", draw_retro_panel},
    {"voice", draw_voice_panel},
    {"rider", draw_rider_panel},
    {"gater", nullptr},
    {"reverb", draw_reverb_panel},
    {"phaser", draw_phaser_panel},
    {"imager", draw_imager_panel},
    {"chorus", draw_chorus_panel},
    {"tubeeq", draw_tubeeq_panel},
    {"limiter", draw_limiter_panel},
    {"deesser", draw_deesser_panel},
    {"flanger", draw_flanger_panel},
    {"tremolo", draw_tremolo_panel},
    {"buscomp", draw_buscomp_panel},
    {"clipper", draw_clipper_panel},
    {"bassenh", draw_bassenh_panel},
    {"shimmer", nullptr},
    {"autowah", nullptr},
    {"shifter", nullptr},
    {"halftime", draw_halftime_panel},
    {"multiband", draw_multiband_panel},
    {"saturator", draw_saturator_panel},
    {"transient", draw_transient_panel},
    {"resonance", draw_resonance_panel},
    {"compressor", draw_compressor_panel},
    {"distortion", nullptr},
};
// Adding or removing a row fails to compile until this count is changed with it.
static_assert(std::size(k_rows) == 37);

// Compares whole ids, so the rows' order has no effect on the result as long as each id is unique.
const EffectPanelRow* find_row(std::string_view id) noexcept {
    for (const auto& r : k_rows)
        if (r.id == id) return &r;
    return nullptr;
}

}  // namespace

std::span<const EffectPanelRow> effect_panel_table() { return k_rows; }

bool is_effect_panel_id(std::string_view id) noexcept { return find_row(id) != nullptr; }

// Null has two meanings here, a known id without its own panel and an unknown id;
// is_effect_panel_id tells them apart.
EffectPanelFn effect_panel_of(std::string_view id) noexcept {
    const EffectPanelRow* r = find_row(id);
    return r != nullptr ? r->draw : nullptr;
}

// The id check must come first: without it an unknown id would reach the generic panel through the
// null result below.
void draw_effect_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command,
                       EffectPanelMemory& memory, double song_position_s, std::shared_ptr<SongRecord> song) {
    if (!is_effect_panel_id(command.builtin)) return;
    // Filled by position, so this list must follow the member order of EffectPanelContext. The
    // panel and memory are held by reference and must outlive the draw call; the song pointer is
    // moved in.
    EffectPanelContext fx{ctx.time, ctx, std::move(song), memory, song_position_s, true};
    if (EffectPanelFn draw = effect_panel_of(command.builtin)) draw(fx, ui, rect, command);
    else draw_generic_panel(fx, ui, rect, command);
}

}  // namespace quelvor::panel
