/*
 * Gives seven panel drawing and reply functions empty bodies: a call returns at once, paints
 * nothing, reads no reply and leaves the panel memory passed to it as it was.
 */
#include "hendrove/rig_view.h"
namespace quelvor::panel {
void draw_rig_title_strip(PanelContext&, const wx::Ui&, wx::Rect, HendrovePanelMemory&, bool) {}
void draw_rig_response_graph(const wx::Painter&, wx::Rect, const RigSummary&, bool) {}
void draw_capture_view(PanelContext&, const wx::Ui&, wx::Rect, HendrovePanelMemory&) {}
void draw_capture_summary_block(PanelContext&, const wx::Ui&, wx::Rect, HendrovePanelMemory&) {}
void draw_rig_list(PanelContext&, const wx::Ui&, wx::Rect, HendrovePanelMemory&) {}
void handle_rig_list_replies(PanelContext&, HendrovePanelMemory&) {}
void draw_rig_shelf(PanelContext&, const wx::Ui&, wx::Rect, HendrovePanelMemory&) {}
}
