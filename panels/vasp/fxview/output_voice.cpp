/*
 * Lays out and draws the card of knobs, voice count and latches. The layout is a pure function of
 * the card rectangle and yields positions and parameter rows; drawing asks for it anew on each
 * call, looks up each knob's label by its row and hands the rest to the kit's controls.
 */
#include "vasp/fxview/output_voice.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "dsp/vasp/params.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color k_white = wx::Color::hex(0xd6e6ff);

struct KnobRow {
    std::uint16_t row;
    std::string_view label;
};
// The order here is the order on the card: each inner array is one line of three knobs, and a card
// too short loses the last groups first.
constexpr std::array<std::array<KnobRow, 3>, 3> k_groups = {{
    {{{vasp_row::level_db, "LEVEL"}, {vasp_row::velocity_amp, "VELOCITY"}, {vasp_row::mono_below, "MONO BELOW"}}},
    {{{vasp_row::glide_ms, "GLIDE"}, {vasp_row::pitch, "PITCH"}, {vasp_row::fine, "FINE"}}},
    {{{vasp_row::bend_range, "BEND"}, {vasp_row::mpe_bend_range, "NOTE BEND"}, {vasp_row::chaos_rate, "CHAOS RATE"}}},
}};

// A row that is in none of the groups gets an empty label.
std::string_view label_of(std::size_t row) {
    for (const auto& g : k_groups)
        for (const KnobRow& k : g)
            if (k.row == row) return k.label;
    return {};
}

}  // namespace

VaspOutputLayout vasp_output_voice_layout(wx::Rect r) {
    VaspOutputLayout out;
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    const float top = y0 + 30.0f, bottom = y1 - 8.0f;
    const float w = (x1 - 10.0f) - (x0 + 10.0f), cx = ((x0 + 10.0f) + (x1 - 10.0f)) / 2.0f;
    // Shares the free height among three rows, kept within 80 to 110. A card 458 high has 382 to
    // share, 127.3 each, so rows are 110; one 148 high gets 80.
    float h = std::clamp((bottom - (y0 + 28.0f) - 40.0f) / 3.0f, 80.0f, 110.0f);
    // std::clamp lets a NaN through, because it compares false with both limits.
    if (std::isnan(h)) h = 80.0f;
    out.cell = std::min(w / 3.0f, 86.0f);
    const float start = cx - 3.0f * out.cell / 2.0f;
    for (std::size_t i = 0; i < k_groups.size(); ++i) {
        const float row_top = top + float(i) * h;
        // With rows of 80 the first ends at y0 + 110, so a card 148 high just takes it and one 147
        // high shows no knobs.
        if (row_top + h > y1 - 38.0f) break;
        for (std::size_t j = 0; j < 3; ++j)
            out.knobs.push_back({k_groups[i][j].row, {start + (float(j) + 0.5f) * out.cell, row_top + 25.0f}});
    }
    const float b = y1 - 32.0f;
    out.voices = {{x0 + 64.0f, b}, {x0 + 108.0f, b + 22.0f}};
    // The latches share what is left of the voices field, with 6 between them: on a card 300 wide
    // each gets 83, at 118 to 201 and 207 to 290.
    const float half = ((x1 - 10.0f) - (x0 + 118.0f) - 6.0f) / 2.0f;
    out.legato = {{x0 + 118.0f, b}, {x0 + 118.0f + half, b + 22.0f}};
    out.soft_clip = {{x0 + 124.0f + half, b}, {x1 - 10.0f, b + 22.0f}};
    return out;
}

void draw_vasp_output_voice(PanelContext& ctx, const wx::Ui& ui, std::optional<std::size_t> dragged_source,
                            const LiveModState& live, wx::Rect r, const CommandContext& command) {
    const wx::Painter p = ui.painter();
    p.rect(r, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
    p.line_segment({r.min.x + 6.0f, r.min.y + 0.5f}, {r.max.x - 6.0f, r.min.y + 0.5f},
                   {1.0f, wx::Color::from_unmultiplied(0xd6, 0xe6, 0xff, 25)});
    p.text({r.min.x + 12.0f, r.min.y + 14.0f}, wx::Align2::left_center(), "OUTPUT AND VOICE", k_vasp_caps,
           vasp_colour::dim, k_vasp_caps_spacing);
    const VaspOutputLayout l = vasp_output_voice_layout(r);
    for (const VaspOutputKnob& k : l.knobs)
        draw_vasp_knob(ctx, ui, dragged_source, live, k.centre.x, k.centre.y, 40.0f, command, k.row, label_of(k.row),
                       k_white);
    const std::uint64_t salt = make_widget_id(command.origin, 0);
    p.text({r.min.x + 10.0f, r.max.y - 21.0f}, wx::Align2::left_center(), "VOICES", k_vasp_caps, vasp_colour::dim,
           k_vasp_caps_spacing);
    draw_vasp_number_field(ctx, ui, l.voices, salt, vasp_row::voices);
    draw_vasp_latch(ctx, ui, l.legato, salt, vasp_row::glide_legato, "LEGATO GLIDE", k_white);
    draw_vasp_latch(ctx, ui, l.soft_clip, salt, vasp_row::soft_clip, "SOFT CLIP", k_white);
}

}  // namespace quelvor::panel
