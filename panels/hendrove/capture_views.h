#pragma once
// The capture page's middle band: what the shown rig is (a match with its
// score, confidence and limits, or a NAM capture with its cabinet choice),
// the words that explain what plays, and the response graph.
// [main-thread] UI thread only, inside the frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hendrove/rig_summary.h"
#include "wx/wx.h"

namespace quelvor::panel {

// (title, text) about what plays in the rig.
std::pair<std::string, std::string> capture_explanation(const RigSummary& rig, std::string_view instrument_word);
const char* confidence_word(double confidence);
// "12.0 s used  ·  isolated by the separation model  ·  fitted with your DI".
std::string capture_info_line(const hendrove::Report& report);
void draw_confidence_meter(const wx::Painter& p, wx::Rect rect, double value, wx::Color colour);

struct GraphScale {
    bool report_mode = false;
    bool valid = false;  // some shown value in the band is a number
    float top = 0.0f, bottom = 0.0f;
};
GraphScale rig_graph_scale(const RigSummary& rig);
float graph_x(wx::Rect plot, float frequency);
std::vector<wx::Vec2> rig_curve_points(const std::vector<float>& curve, wx::Rect plot, const GraphScale& scale);
std::string band_caption(std::uint8_t instrument);
// Where the rig's tone comes from, one line for the title strip.
std::string rig_source_line(const RigSummary& rig);

}  // namespace quelvor::panel
