#pragma once
// The wavetable synth's effect chain as the rack page and its strip see it.
// The panels keep no chain of their own: every frame it is worked out again
// from each effect's on switch and slot parameter plus the kept list (effects
// that stay in the chain while bypassed), and every change goes back as a
// parameter write or one `synth_patch` order command. The engine orders the
// rack from the same parameters, so what is shown is what is heard.
//
// [main-thread] UI thread only, inside the editor's frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "param/param_view.h"
#include "services/json/json.h"
#include "vasp/fxview/fx_order.h"
#include "wx/types.h"

namespace quelvor::panel {

inline constexpr std::size_t vasp_fx_count = 17;
using VaspRackOrder = std::array<std::size_t, vasp_fx_count>;

// One of the five library groups, which also sets its effects' accent colour.
struct VaspFxFamily {
    std::string_view name;
    wx::Color colour;
    std::array<std::uint8_t, 4> kinds;  // library order
    std::size_t count = 0;
};
std::span<const VaspFxFamily> vasp_fx_families();

// Effect ids outside 0-16 read as "Effect", #ff9e7a and no description.
std::string_view vasp_fx_name(std::size_t fx) noexcept;
std::string_view vasp_fx_description(std::size_t fx) noexcept;
wx::Color vasp_fx_colour(std::size_t fx) noexcept;
// The family index (0-4) of an effect 0-16.
std::size_t vasp_fx_family_of(std::size_t fx) noexcept;
// The id text used in keys and "fx_order" lists ("dist", "reverb", ...).
std::string_view vasp_fx_id(std::size_t fx) noexcept;

// The effect's parameter rows: [first, end); first is fx_<id>_on, then fx_<id>_pos.
std::size_t vasp_fx_first_row(std::size_t fx) noexcept;
std::size_t vasp_fx_end_row(std::size_t fx) noexcept;
std::string vasp_fx_on_key(std::size_t fx);
bool vasp_fx_is_on(const ParamView& view, std::size_t fx);

// The 17 ids sorted on (position, id): equal positions keep the lower id first.
VaspRackOrder vasp_fx_rack_order(std::span<const double, vasp_fx_count> positions) noexcept;
VaspRackOrder vasp_fx_rack_order(const ParamView& view);

// A frame's start: another preset empties the kept list; switched-on effects leave it.
void vasp_fx_kept_upkeep(const ParamView& view, std::vector<std::size_t>& kept, std::string& kept_preset,
                         const std::string& current_preset);

// The rack order filtered to the ids that are on or kept.
std::vector<std::size_t> vasp_fx_chain_units(const VaspRackOrder& rack, const ParamView& view,
                                             std::span<const std::size_t> kept);

// The order command's arguments: the new chain, then the rest in rack order;
// `joining` (an effect new to the chain) is switched on in the same command.
json::Value vasp_fx_order_args(std::span<const std::size_t> new_chain, const VaspRackOrder& rack,
                               std::optional<std::size_t> joining);
// Sends it through the synchronous command path; a refusal becomes the status line.
void vasp_fx_send_order(PanelContext& ctx, std::span<const std::size_t> new_chain, const VaspRackOrder& rack,
                        std::optional<std::size_t> joining);

// Out of the chain: off the kept list, switched off when on, no longer open.
// Positions are left as they are.
void vasp_fx_take_out(PanelContext& ctx, std::vector<std::size_t>& kept, std::optional<int>& open_effect,
                      std::size_t fx);

}  // namespace quelvor::panel
