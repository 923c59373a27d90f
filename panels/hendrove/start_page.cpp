// The capture page's view for a rig with neither a match report nor a NAM
// capture: the three ways to a tone, and the starting rigs as chips.
#include <fmt/format.h>

#include "hendrove/hendrove_panel.h"
#include "hendrove/rig_view.h"
#include "hendrove/rig_widgets.h"
#include "param/panel_jobs.h"

namespace quelvor::panel {

namespace {

// Cuts the instrument word off the end of a rig name to keep the chip short. The " guitar" pass
// runs before the " bass" pass, so "Warm bass guitar" becomes "Warm" while "Lead guitar bass"
// becomes "Lead guitar". A name that is just "bass" stays whole, since the tail includes its
// space.
std::string chip_label(std::string name) {
    for (std::string_view tail : {std::string_view(" guitar"), std::string_view(" bass")})
        while (name.size() >= tail.size() && std::string_view(name).substr(name.size() - tail.size()) == tail)
            name.resize(name.size() - tail.size());
    return name;
}

}  // namespace

// Copies, in list order, the entries that are not flagged `user` and whose instrument equals
// `word` exactly. An absent list gives an empty result, so the page then shows its heading with no
// chips under it.
std::vector<RigListEntry> starting_rigs_for(const std::optional<std::vector<RigListEntry>>& list, std::string_view word) {
    std::vector<RigListEntry> out;
    if (!list) return out;
    for (const RigListEntry& e : *list)
        if (!e.user && e.instrument == word) out.push_back(e);
    return out;
}

void draw_start_page(PanelContext& ctx, const wx::Ui& region, wx::Rect page, HendrovePanelMemory& m) {
    const float L = page.min.x, T = page.min.y, R = page.max.x, B = page.max.y, W = R - L;
    const std::string word = m.rig_summary.instrument == 1 ? "bass" : "guitar";
    const wx::Painter p = region.painter().with_clip(page.intersect(region.clip_rect()));
    float y = T + 2.0f;
    y += paint_paragraph(p, {L, y}, fmt::format("Play your {} through the tone of a record.", word), 17.0f, wx::Color::hex(0xe4e9ee), W) + 18.0f;
    const std::pair<std::string, std::string> steps[2] = {
        {"Capture a record's tone in Quelvor",
         fmt::format("Quelvor, the free DAW, learns the {} tone of any song; saved rigs show up here.", word)},
        {"Or load a NAM capture",
         "Any .nam amp, pedal or full-rig capture plays here, with the tone knobs around it: \"Load .nam file\u2026\" under Load a capture, top right."}};
    for (int i = 0; i < 2; ++i) {
        const wx::Color badge = wx::Color::hex(0x9ce6ee);
        p.circle_stroke({L + 8.0f, y + 9.0f}, 8.0f, {1.0f, wx::Color::from_unmultiplied(badge.r, badge.g, badge.b, 114)});
        p.text({L + 8.0f, y + 9.0f}, wx::Align2::center_center(), i == 0 ? "1" : "2", {9.5f, wx::Family::monospace}, badge);
        p.text({L + 28.0f, y + 9.0f}, wx::Align2::left_center(), steps[i].first, {12.5f, wx::Family::proportional}, wx::Color::hex(0xe4e9ee));
        y += 22.0f;
        y += paint_paragraph(p, {L + 28.0f, y}, steps[i].second, 10.5f, wx::Color::hex(0x8b939d), W - 28.0f) + 14.0f;
    }
    y += 4.0f;
    // Rounding and then adding half a pixel centres the 1 px stroke on one pixel row; on a whole
    // coordinate it would straddle two.
    p.line_segment({L, std::round(y) + 0.5f}, {R, std::round(y) + 0.5f}, {1.0f, wx::Color::hex(0x1a1d22)});
    y += 18.0f;
    paint_rig_caption(p, L, y + 3.0f, "OR PLAY A STARTING RIG", wx::Color::hex(0x585f69));
    y += 18.0f;
    float x = L;
    std::uint32_t index = 0;
    for (const RigListEntry& e : starting_rigs_for(m.rig_list, word)) {
        const std::string label = chip_label(e.name);
        // The text width plus 10 px on either side. A chip that would pass the right edge starts a
        // new row 26 px down, and the loop ends at the first chip whose 22 px height no longer
        // fits.
        const float w = p.text_size(label, {11.0f, wx::Family::proportional}).x + 20.0f;
        if (x + w > R) {
            x = L;
            y += 26.0f;
        }
        if (y + 22.0f > B) break;
        const bool current = e.name == m.rig_summary.rig_name;
        // The id comes from the running index, so two rigs with the same label still get separate
        // ids. The current rig's chip ignores clicks, and the command carries the full `e.name`,
        // not the shortened label.
        const wx::Response r = draw_rig_chip(region, {{x, y}, {x + w, y + 22.0f}}, std::pair<std::string_view, std::uint32_t>{"hv_start", index}, label, current);
        region.hover_text(r, e.about);
        if (r.clicked && !current) {
            json::Value args = json::Value::object();
            args["track"] = "plugin";
            args["rig"] = e.name;
            run_panel_command(ctx, "hendrove_load", args);
        }
        x += w + 6.0f;
        ++index;
    }
}

}  // namespace quelvor::panel
