/*
 * Forwards the effect panels' control calls to the widget set, so that panels need not deal with
 * its types. Each wrapper converts panel rectangles and points where needed, and the interactive
 * ones also turn the const region into the mutable one the widgets ask for. Parameter controls
 * receive the panel context, whereas the segmented choice hands its result back for the caller to
 * write.
 */
#include "fx/controls.h"
#include "fx/cards.h"

#include "widgets/choice.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/knob_variants.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

// Widgets take a mutable region; panels hold it const, since a region is a cheap view.

void fx_knob(PanelContext& ctx, const wx::Ui& ui, float cx, float cy, float d, std::string_view key,
             std::string_view label, wx::Color accent) {
    widgets::draw_param_knob(ctx, mut(ui), cx, cy, d, key, label, accent);
}

void fx_listed_knob(PanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
                    std::string_view key, std::string_view label, std::span<const double> values, wx::Color accent) {
    widgets::draw_param_knob_listed(ctx, mut(ui), cx, cy, size, command, key, label, values, accent);
}

// Takes a painter and a plain 0..1 value instead of a context and key, so it has no parameter to
// edit.
void fx_paint_knob(const wx::Painter& p, float cx, float cy, float size, float value01, wx::Color colour) {
    widgets::paint_knob(p, cx, cy, size, value01, colour, 0);
}

void fx_toggle(PanelContext& ctx, const wx::Ui& ui, const Rect& r, std::string_view key, std::string_view label,
               wx::Color accent) {
    widgets::draw_param_toggle(ctx, mut(ui), to_wx(r), key, label, accent);
}

void fx_value_field(PanelContext& ctx, const wx::Ui& ui, const Rect& r, std::string_view key) {
    wx::Rect box = to_wx(r);
    widgets::draw_param_field(ctx, mut(ui), box, key, "", widgets::ValueKind::Plain);
}

std::optional<std::size_t> fx_segmented_choice(const wx::Ui& ui, const Rect& r, wx::Id id,
                                               std::span<const std::string> labels, std::size_t selected,
                                               wx::Color accent) {
    // The cell count comes from the labels themselves, so each label gets a cell.
    auto pick = widgets::draw_segmented_choice(mut(ui), to_wx(r), id, labels, labels.size(), selected, accent);
    // The index counts only when picked is set; an empty result tells the caller to write nothing
    // this frame.
    if (!pick.picked) return std::nullopt;
    return pick.index;
}

void fill_under(const wx::Painter& p, std::span<const Point> pts, float base_y, wx::Color at_curve, wx::Color at_base) {
    // The converted points stay in a local for the whole fill call.
    const auto v = to_wx(pts);
    widgets::fill_under_curve(p, v, base_y, at_curve, at_base);
}

void freq_grid(const wx::Painter& p, const Rect& r, double low_hz, double high_hz) {
    widgets::paint_freq_grid(p, to_wx(r), low_hz, high_hz);
}

}  // namespace quelvor::panel
