/*
 * Holds the fixed tables of effect texts and families, and turns parameter values into the chain
 * the panel shows. Slot values are sorted into a rack order, the rack is filtered to what is on or
 * kept, and an edited chain goes back as command arguments. Nothing is cached here: the kept list,
 * its preset name and the open effect belong to the caller and come in by reference. Run the
 * kept-list upkeep before working out the chain, or bypassed effects from the previous preset
 * still show.
 */
#include "vasp/fxview/fx_chain.h"

#include <algorithm>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "param/panel_jobs.h"

namespace quelvor::panel {

namespace {

using wx::Color;

// Entries past count are padding, and their 0 is also Distortion's id, so a reader must stop at
// count: DRIVE holds 0, 14 and 11, not four effects.
constexpr std::array<VaspFxFamily, 5> k_families = {{
    {"DRIVE", Color::hex(0xff9e7a), {0, 14, 11, 0}, 3},
    {"TONE", Color::hex(0x5cb0ff), {1, 5, 15, 12}, 4},
    {"MOVEMENT", Color::hex(0xa89cff), {2, 3, 4, 10}, 4},
    {"SPACE", Color::hex(0x38e2c4), {7, 8, 9, 0}, 3},
    {"DYNAMICS", Color::hex(0xe6dfc4), {6, 13, 16, 0}, 3},
}};

struct FxText {
    std::string_view name;
    std::string_view description;
    std::uint8_t family;
};

// The index is the effect id and the last field indexes k_families. The two tables must agree:
// Resonator is entry 12 with family 1, and TONE lists 12.
constexpr std::array<FxText, vasp_fx_count> k_fx = {{
    {"Distortion", "Drive into one of ten shapes, from soft tape to fold and bit crush", 0},
    {"Filter", "A filter after the synth, with its own resonance: the classic sweep", 1},
    {"Chorus", "Detuned, delayed copies, for width and shimmer", 2},
    {"Phaser", "Moving notches: the swirl", 2},
    {"Flanger", "A short swept comb: the jet", 2},
    {"EQ", "Low shelf, mid bell and high shelf. Drag the points", 1},
    {"Compressor", "Glue or squash; multiband for the big upward sound", 4},
    {"Delay", "Echoes in time with the song, ping-pong optional", 3},
    {"Reverb", "Room to hall to endless", 3},
    {"Shimmer", "A reverb that climbs: pitched-up feedback in the tail", 3},
    {"Dimension", "Wide, still stereo from short modulated delays", 2},
    {"Shifter", "Frequency shift or ring modulation: metallic and off the grid", 0},
    {"Resonator", "Tuned strings that ring along with the notes", 1},
    {"Gate", "Rhythmic chops from a pattern", 4},
    {"Tape Stop", "The slow-down of a tape machine stopping", 0},
    {"Auto Wah", "A wah that opens as you play harder", 1},
    {"Pump", "Sidechain-style ducking in time, or from a real key", 4},
}};

bool contains(std::span<const std::size_t> list, std::size_t fx) {
    return std::find(list.begin(), list.end(), fx) != list.end();
}

}  // namespace

std::span<const VaspFxFamily> vasp_fx_families() { return k_families; }

std::string_view vasp_fx_name(std::size_t fx) noexcept { return fx < vasp_fx_count ? k_fx[fx].name : "Effect"; }

std::string_view vasp_fx_description(std::size_t fx) noexcept {
    return fx < vasp_fx_count ? k_fx[fx].description : std::string_view{};
}

wx::Color vasp_fx_colour(std::size_t fx) noexcept {
    return fx < vasp_fx_count ? k_families[k_fx[fx].family].colour : Color::hex(0xff9e7a);
}

std::size_t vasp_fx_family_of(std::size_t fx) noexcept { return fx < vasp_fx_count ? k_fx[fx].family : 0; }

std::string_view vasp_fx_id(std::size_t fx) noexcept {
    auto ids = vasp_fx_unit_ids();
    return fx < ids.size() ? ids[fx] : std::string_view{};
}

// The clamp lets 17 through: it gives the row just past the last effect, which vasp_fx_end_row
// needs for id 16.
std::size_t vasp_fx_first_row(std::size_t fx) noexcept {
    return vasp_row::fx_first + fx_unit_row_offsets[std::min(fx, vasp_fx_count)];
}

std::size_t vasp_fx_end_row(std::size_t fx) noexcept { return vasp_fx_first_row(std::min(fx, vasp_fx_count - 1) + 1); }

std::string vasp_fx_on_key(std::size_t fx) { return std::string(vasp_param_table()[vasp_fx_first_row(fx)].key); }

bool vasp_fx_is_on(const ParamView& view, std::size_t fx) {
    return param_value(view, vasp_param_table()[vasp_fx_first_row(fx)].key) > 0.5;
}

VaspRackOrder vasp_fx_rack_order(std::span<const double, vasp_fx_count> positions) noexcept {
    VaspRackOrder order{};
    for (std::size_t i = 0; i < vasp_fx_count; ++i) {
        // Insertion on (position, id): a later id never passes an equal position.
        std::size_t j = i;
        // Strictly greater is what keeps ties stable. Positions 5, 5, 1 give the order 0, then 0
        // 1, then both shift right for id 2: 2 0 1.
        while (j > 0 && positions[order[j - 1]] > positions[i]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    return order;
}

VaspRackOrder vasp_fx_rack_order(const ParamView& view) {
    std::array<double, vasp_fx_count> pos{};
    for (std::size_t fx = 0; fx < vasp_fx_count; ++fx)
        pos[fx] = param_value(view, vasp_param_table()[vasp_fx_first_row(fx) + 1].key);
    return vasp_fx_rack_order(pos);
}

void vasp_fx_kept_upkeep(const ParamView& view, std::vector<std::size_t>& kept, std::string& kept_preset,
                         const std::string& current_preset) {
    // This has to come before the filter below, which removes only switched-on or out-of-range ids
    // and would leave the old preset's bypassed ones.
    if (kept_preset != current_preset) {
        kept.clear();
        kept_preset = current_preset;
    }
    // The range test comes first, so an id outside the table is dropped without a parameter
    // lookup.
    std::erase_if(kept, [&](std::size_t fx) { return fx >= vasp_fx_count || vasp_fx_is_on(view, fx); });
}

std::vector<std::size_t> vasp_fx_chain_units(const VaspRackOrder& rack, const ParamView& view,
                                             std::span<const std::size_t> kept) {
    std::vector<std::size_t> chain;
    chain.reserve(vasp_fx_count);
    // Walking the rack, not the kept list, gives the order and enters an id once even if it is
    // both on and kept, or kept twice.
    for (std::size_t fx : rack)
        if (vasp_fx_is_on(view, fx) || contains(kept, fx)) chain.push_back(fx);
    return chain;
}

json::Value vasp_fx_order_args(std::span<const std::size_t> new_chain, const VaspRackOrder& rack,
                               std::optional<std::size_t> joining) {
    json::Value args = json::Value::object();
    args["track"] = "plugin";
    json::Value order = json::Value::array();
    for (std::string& id : vasp_fx_display_order(new_chain, rack)) order.push_back(std::move(id));
    args["fx_order"] = std::move(order);
    // Without a valid joining id the params member is left out, so a plain move carries no switch
    // change.
    if (joining && *joining < vasp_fx_count) {
        json::Value params = json::Value::object();
        params[vasp_fx_on_key(*joining)] = 1.0;
        args["params"] = std::move(params);
    }
    return args;
}

void vasp_fx_send_order(PanelContext& ctx, std::span<const std::size_t> new_chain, const VaspRackOrder& rack,
                        std::optional<std::size_t> joining) {
    run_panel_command(ctx, "synth_patch", vasp_fx_order_args(new_chain, rack, joining));
}

void vasp_fx_take_out(PanelContext& ctx, std::vector<std::size_t>& kept, std::optional<int>& open_effect,
                      std::size_t fx) {
    std::erase(kept, fx);
    // A bypassed effect gets no write, so taking it out causes no parameter events.
    if (fx < vasp_fx_count && vasp_fx_is_on(ctx.view, fx)) set_param(ctx, vasp_fx_on_key(fx), 0.0);
    // Compared as int because the open value may be negative, as -1 is in the tests, and then
    // matches no effect.
    if (open_effect && *open_effect == static_cast<int>(fx)) open_effect.reset();
}

}  // namespace quelvor::panel
