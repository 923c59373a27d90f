/*
 * Draws one row per entry of inst.params->infos and turns presses and drags on a row's bar into
 * parameter writes. A change goes two ways: into inst.shared, which the bar's fill is read back
 * from in the same frame, and as an event into inst.param_event_tx. st.touched carries over
 * between frames which parameters have an open gesture, so begin_gesture goes ahead of the first
 * set_value.
 */
#include "placeholder_panel.h"

#include <algorithm>
#include <cmath>

namespace quelvor::gui {

bool draw_placeholder_panel(wx::Ui& root, EditorState& st, clap::PluginInstance& inst, wx::Color background,
                            wx::Color text) {
    const wx::Painter p = root.painter();
    const wx::Rect area = root.max_rect();
    p.rect_filled(area, wx::CornerRadii::same(0.0f), background);
    p.text({area.min.x + 24.0f, area.min.y + 20.0f}, wx::Align2::left_top(), inst.row->id, {20.0f}, text);

    const auto& infos = inst.params->infos;
    bool wrote = false;
    // A 900 wide area gives 640 wide bars; below 340 the width stays at 80 and the bar may run
    // past the area.
    const float row_h = 28.0f, bar_w = std::max(area.width() - 260.0f, 80.0f);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const auto& info = infos[i];
        const float y = area.min.y + 64.0f + row_h * static_cast<float>(i);
        const wx::Rect bar = {{area.min.x + 200.0f, y}, {area.min.x + 200.0f + bar_w, y + row_h - 8.0f}};
        p.text({area.min.x + 24.0f, y + 2.0f}, wx::Align2::left_top(), info.name, {13.0f}, text);
        const auto index = static_cast<std::uint32_t>(i);
        wx::Response r = root.interact(bar, root.make_id("placeholder", index), wx::Sense::click_and_drag());
        const double span = info.max - info.min;
        // A parameter whose min equals its max is drawn but cannot be dragged, which also keeps
        // the division by span below from being reached.
        if ((r.pressed || r.dragged) && span > 0.0) {
            // Later frames of a drag find the index here and push no second begin_gesture; this
            // function only adds to the list.
            if (std::find(st.touched.begin(), st.touched.end(), index) == st.touched.end()) {
                st.touched.push_back(index);
                (void)inst.param_event_tx.push(clap::ParamEvent{clap::ParamEvent::begin_gesture, 0, 0, index, 0.0});
            }
            // A pointer 50 into a 200 wide bar gives 0.25, so a range of -12 to 12 proposes -6
            // before sanitizing; beyond the ends it sticks to 0 or 1.
            const double f = std::clamp((r.pointer.x - bar.min.x) / bar.width(), 0.0f, 1.0f);
            const double v = clap::sanitize_param_value(*inst.params, i, info.min + f * span);
            // Holding the pointer still pushes nothing and leaves the result false.
            if (v != inst.shared->value(i)) {
                inst.shared->set_value(i, v);
                (void)inst.param_event_tx.push(clap::ParamEvent{clap::ParamEvent::set_value, 0, 0, index, v});
                wrote = true;
            }
        }
        const double f = span > 0.0 ? std::clamp((inst.shared->value(i) - info.min) / span, 0.0, 1.0) : 0.0;
        p.rect_filled(bar, wx::CornerRadii::same(4.0f), wx::Color::hex(0x1c2030));
        wx::Rect fill = bar;
        fill.max.x = bar.min.x + static_cast<float>(f) * bar.width();
        p.rect_filled(fill, wx::CornerRadii::same(4.0f), r.hovered ? wx::Color::hex(0x7d8cff) : wx::Color::hex(0x5866d8));
    }
    return wrote;
}

}  // namespace quelvor::gui
