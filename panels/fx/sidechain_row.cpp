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
    const wx::Rect key = paint_caption(p, row.left + 2.0f, mid, wx::Align2::left_center(), "KEY",
                                       source.has_value() ? k_key_colour : fx_colour::caption);
    float fields_left = row.right;
    if (detector_controls) {
        auto& mut = const_cast<wx::Ui&>(ui);
        widgets::draw_param_field(ctx, mut, wx::Rect{{row.right - 58.0f, row.top}, {row.right - 2.0f, row.bottom}},
                                  "range_db", "RANGE", widgets::ValueKind::Db);
        fx_toggle(ctx, ui, {row.right - 112.0f, row.top, row.right - 62.0f, row.bottom}, "key_listen", "Listen",
                  k_key_colour);
        widgets::draw_param_field(ctx, mut, wx::Rect{{row.right - 170.0f, row.top}, {row.right - 116.0f, row.bottom}},
                                  "key_hpf_hz", "HPF", widgets::ValueKind::Hz);
        fields_left = row.right - 170.0f;
    }
    const float tx0 = key.max.x + 8.0f;
    const float tx1 = std::min(tx0 + 150.0f, fields_left - 8.0f);
    if (tx1 > tx0) fx_toggle(ctx, ui, {tx0, row.top, tx1, row.bottom}, "sc_external", "External sidechain", k_key_colour);
    if (param_value(ctx.view, "sc_external") >= 0.5)
        paint_caption(p, tx1 + 10.0f, mid, wx::Align2::left_center(), "FROM THE HOST'S SIDECHAIN INPUT",
                      fx_colour::caption);
}

}  // namespace quelvor::panel
