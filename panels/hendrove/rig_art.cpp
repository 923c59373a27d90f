/*
 * Turns a rig's state into the names of pictures and paints those pictures. The card functions
 * choose a title and a picture name from a RigSummary; the paint functions take such a name, fetch
 * its texture through hendrove_art_texture and draw it. Names are the only link between the two
 * halves, so a name returned here has to match an entry of the art table, or the picture counts as
 * missing.
 */
#include "hendrove/rig_art.h"

#include <algorithm>
#include <vector>

#include "dsp/hendrove/cab.h"
#include "hendrove/rig_summary.h"

namespace quelvor::panel {

namespace {

// The five guitar rows must stay ahead of the three bass rows, because amp_choices cuts the table
// at index 5. The id "clean" occurs in both families, so a lookup by id has to go through
// amp_choices first.
constexpr AmpChoice k_amp_choices[] = {
    {0, "clean", "Glass", "amp_clean"},           {0, "edge", "Honey", "amp_edge"},
    {0, "crunch", "Brit", "amp_crunch"},          {0, "high_gain", "Monolith", "amp_high_gain"},
    {0, "fuzz", "Furnace", "amp_fuzzamp"},        {1, "clean", "Deep Blue", "amp_bass_clean"},
    {1, "grit", "Iron", "amp_bass_grit"},         {1, "driven", "Anvil", "amp_bass_driven"},
};

}  // namespace

std::optional<std::string_view> hendrove_art_bytes(std::string_view name) {
    for (const ArtEntry& e : hendrove_art_table())
        if (e.name == name) return e.bytes;
    return std::nullopt;
}

widgets::TextureRef hendrove_art_texture(wx::Context& ctx, std::string_view name) {
    return widgets::cached_webp_texture(ctx, std::string("hendrove-") + std::string(name), hendrove_art_bytes(name));
}

void paint_art(const wx::Painter& p, wx::Context& ctx, std::string_view name, wx::Rect rect, wx::Color tint) {
    const widgets::TextureRef t = hendrove_art_texture(ctx, name);
    if (!t) {
        p.rect_filled(rect, wx::CornerRadii::same(4.0f), wx::Color::hex(0x2a2f37));
        return;
    }
    p.image(t->id(), rect, 0.0f, wx::Rect{{0, 0}, {1, 1}}, tint);
}

void paint_art_cover(const wx::Painter& p, wx::Context& ctx, std::string_view name, wx::Rect rect, wx::Color tint) {
    const widgets::TextureRef t = hendrove_art_texture(ctx, name);
    if (!t) return;
    const auto size = ctx.texture_size(t->id());
    // An unknown size counts as square, and the floor of 1 on the height avoids a division by
    // zero. A 512 x 256 picture gives 2.0.
    const float a = size ? size->x / std::max(size->y, 1.0f) : 1.0f;
    p.image(t->id(), rect, 0.0f, widgets::cover_uv(a, rect.width() / std::max(rect.height(), 1.0f)), tint);
}

float art_aspect(wx::Context& ctx, std::string_view name) {
    const widgets::TextureRef t = hendrove_art_texture(ctx, name);
    if (!t) return 1.0f;
    const auto size = ctx.texture_size(t->id());
    return size ? size->x / std::max(size->y, 1.0f) : 1.0f;
}

std::span<const AmpChoice> amp_choices(std::uint8_t instrument) {
    return instrument == 1 ? std::span<const AmpChoice>(k_amp_choices).subspan(5)
                           : std::span<const AmpChoice>(k_amp_choices).first(5);
}

AmpCard amp_card_art(const RigSummary& rig) {
    // The order of the tests decides: a NAM description wins over everything else. Instrument 1
    // with voicing "grit", learned_state 2 and no report gives "Iron"; a voicing outside the
    // family's rows keeps the rig's own amp name and counts as captured.
    if (rig.nam_description) return {"NAM capture", "amp_cap", true};
    if (!rig.report && rig.learned_state == 2) {
        for (const AmpChoice& c : amp_choices(rig.instrument))
            if (c.id == rig.voicing) return {std::string(c.title), c.picture, false};
        return {rig.amp_name, "amp_cap", true};
    }
    return {"Captured amp", "amp_cap", true};
}

std::string_view stock_cab_key(std::string_view voicing, std::uint8_t instrument) {
    if (instrument == 1) return voicing == "clean" ? "4x10_bass" : "8x10_bass";
    if (voicing == "clean") return "2x12_open";
    if (voicing == "edge" || voicing == "fuzz") return "1x12_open";
    return "4x12_closed";
}

CabCard cab_card_art(const RigSummary& rig) {
    if (rig.chain.cab)
        if (auto model = hendrove::find_cab_model(*rig.chain.cab))
            return {std::string(model->id), std::string(model->display_name), cab_art_name(model->id)};
    // Reached also when the chain names a cabinet that find_cab_model does not know.
    if (rig.report || rig.learned_state != 2) return {"own", "Captured cabinet", "cab_ccap"};
    if (rig.nam_description && !rig.has_cab) return {"own", "In the capture", "cab_ccap"};
    // Guitar voicing "fuzz" gives "1x12_open" and so the picture "cab_c112". The key stays "own",
    // since the chain itself names no known cabinet.
    return {"own", "Stock cabinet", cab_art_name(stock_cab_key(rig.voicing, rig.instrument))};
}

std::string_view cab_art_name(std::string_view key) {
    if (key == "1x12_open") return "cab_c112";
    if (key == "2x12_open") return "cab_c212";
    if (key == "4x12_closed") return "cab_c412";
    if (key == "4x10_bass") return "cab_b410";
    if (key == "8x10_bass") return "cab_b810";
    return "cab_ccap";
}

std::string_view unit_art_name(std::string_view kind) {
    constexpr std::pair<std::string_view, std::string_view> k_units[] = {
        {"overdrive", "pedal_drive"}, {"fuzz", "pedal_fuzz"},     {"squeeze", "pedal_comp"},
        {"gate", "pedal_gate"},       {"chorus", "pedal_chorus"}, {"phaser", "pedal_phaser"},
        {"flanger", "pedal_flanger"}, {"tremolo", "pedal_trem"},  {"echo", "rack_delay"},
        {"hall", "rack_reverb"},
    };
    for (const auto& [k, n] : k_units)
        if (k == kind) return n;
    // Any kind without a row is shown as the rack equaliser.
    return "rack_eq";
}

}  // namespace quelvor::panel
