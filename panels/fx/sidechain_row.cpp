/*
 * Draws the key row of a dynamics panel. The KEY caption is placed first; detector controls, when
 * asked for, are then laid out from the right edge inwards, and the external-sidechain toggle
 * takes what room is left between them.
 */
#include "fx/sidechain_row.h"

#include <algorithm>

#include "fx/cards.h"
#include "fx/controls.h"
#include "widgets/field.h"

namespace quelvor::panel {

void draw_sidechain_controls(PanelContext& ctx, const wx::Ui& ui, const Rect& row,
                             const std::optional<std::string>& source, bool detector_controls) {
    const wx::Painter p = ui.painter();
    const float mid = row.centre_y();
    // The source only colours this caption; whether the toggle's hint shows depends on the
    // sc_external parameter.
    const wx::Rect key = paint_caption(p, row.left + 2.0f, mid, wx::Align2::left_center(), "KEY",
                                       source.has_value() ? k_key_colour : fx_colour::caption);
    const float key_right = key.max.x;
    float limit = std::min(row.right, key_right + 282.0f);
    if (detector_controls) {
        // Laid out from the right edge inwards, each caption left of its field.
        auto& mut = const_cast<wx::Ui&>(ui);
        // draw_param_field takes a mutable Ui while this function receives a const one. The cast
        // is valid only while the caller's object is not itself const.
        wx::Rect range{{row.right - 58.0f, row.top}, {row.right - 2.0f, row.bottom}};
        widgets::draw_param_field(ctx, mut, range, "range_db", "", widgets::ValueKind::Db);
        const wx::Rect range_caption =
            paint_caption(p, range.min.x - 5.0f, mid, wx::Align2::right_center(), "RANGE", fx_colour::caption);
        const float listen_right = range_caption.min.x - 10.0f;
        fx_toggle(ctx, ui, {listen_right - 50.0f, row.top, listen_right, row.bottom}, "key_listen", "Listen",
                  k_key_colour);
        const float hpf_right = listen_right - 50.0f - 8.0f;
        wx::Rect hpf{{hpf_right - 54.0f, row.top}, {hpf_right, row.bottom}};
        widgets::draw_param_field(ctx, mut, hpf, "key_hpf_hz", "", widgets::ValueKind::Hz);
        const wx::Rect hpf_caption =
            paint_caption(p, hpf.min.x - 5.0f, mid, wx::Align2::right_center(), "HPF", fx_colour::caption);
        // Replaces the 282 px limit set above, so the toggle ends 10 px before the HPF caption.
        limit = hpf_caption.min.x - 10.0f;
    }
    const bool on = param_value(ctx.view, "sc_external") > 0.5;
    const float tx0 = key_right + 8.0f;
    // The toggle is at most 150 px wide: with the caption ending at 30 it runs from 38 to 188, or
    // to the limit if that comes first.
    const float tx1 = std::min(key_right + 158.0f, limit);
    if (tx1 > tx0) fx_toggle(ctx, ui, {tx0, row.top, tx1, row.bottom}, "sc_external", "External sidechain", k_key_colour);
    if (on)
        paint_caption(p, tx1 + 10.0f, mid, wx::Align2::left_center(), "FROM THE HOST'S SIDECHAIN INPUT",
                      fx_colour::caption);
}

}  // namespace quelvor::panel
