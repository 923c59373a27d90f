#pragma once
// The floating card from which a modulation source gets a new destination:
// every control a source can move, by section in balanced columns, narrowed
// by a search text, the ones the source already moves marked; one click adds
// the route with `synth_patch`. Closed by a pick, its close button, Escape or
// a press outside it. [main-thread] UI thread only, once per frame.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct VaspDstGroup {
    std::string section;
    std::vector<std::size_t> rows;
};
// The destination rows by section, in list order: effect rows only while their
// unit is on, and only rows whose lower-cased full name holds `lowered` (when
// it is not empty).
std::vector<VaspDstGroup> vasp_dst_groups(const ParamView& view, std::string_view lowered);

struct VaspPickerColumns {
    std::size_t count = 1;
    float width = 0.0f;
    struct Place {
        std::size_t column = 0;
        float offset = 0.0f;
    };
    std::vector<Place> places;  // one per group
    float content_height = 0.0f;
};
// Groups placed into columns of a list `width` wide, each column filled up to
// the balanced height before the next one starts.
VaspPickerColumns vasp_picker_columns(std::span<const VaspDstGroup> groups, float width);
inline constexpr float vasp_picker_group_height(std::size_t rows) { return 24.0f + 22.0f * static_cast<float>(rows) + 12.0f; }

// id: the caller's text mixed into the picker's ids; source: 1-22.
void draw_vasp_dst_picker(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, std::span<const ModRow> routes,
                          wx::Rect rect, std::string_view id, std::size_t source);

}  // namespace quelvor::panel
