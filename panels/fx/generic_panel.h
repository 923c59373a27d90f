#pragma once
// The parameter panel of the effect built-ins without a panel of their own,
// built entirely from the built-in's catalogue row: a titled card, the
// description, one knob per continuous parameter, one choice row per
// enumerated parameter, a row of toggles, and a graph well that draws the
// built-in's own graph. A new parameter in the catalogue shows up here with no
// change. Keeps nothing between frames.
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "fx/dispatch.h"

namespace quelvor::panel {

inline constexpr wx::Color k_generic_accent = wx::Color::hex(0xd46a6a);

enum class ParamClass : std::uint8_t { continuous, enumerated, on_off };
ParamClass param_class(const ParamDescriptor& row) noexcept;

// Where everything of one frame goes, from the panel rect (pure).
struct GenericLayout {
    Rect card;
    Rect content;
    float knob_size = 32.0f;
    float column_width = 0.0f;
    struct Choice {
        const ParamDescriptor* row;
        float y;
    };
    std::vector<Choice> choices;  // the rows that fit
    float toggle_y = 0.0f;
    bool toggles_fit = false;
    std::optional<Rect> well;     // absent when 70 px high or less
    Rect plot;
};
GenericLayout generic_layout(const BuiltinDescriptor& row, const Rect& panel);

// Option count of an enumerated row, and the index a stored value selects.
std::size_t choice_count(const ParamDescriptor& row) noexcept;
std::size_t choice_index(const ParamDescriptor& row, double value) noexcept;

void draw_generic_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
