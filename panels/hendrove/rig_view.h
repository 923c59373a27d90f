#pragma once
// The "Rig" page: a stage with the pedals on the floor, the amp on its
// cabinet, the rack at the right, cables and jacks; its header, shelf and
// control strip; and the capture page's pieces drawn into the frame's rects.
// [main-thread] UI thread only, inside the frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hendrove/hendrove_panel.h"
#include "hendrove/rig_art.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct UnitRect {
    std::uint32_t slot = 0;
    wx::Rect rect;
};

// Where everything of the stage goes for a view rect and a rig.
struct RigViewLayout {
    bool compact = false;
    wx::Rect header, shelf, stage, strip;
    float rack_left = 0, rack_width = 0, rack_top = 0, rack_bottom = 0;
    float floor = 0, pedal_height = 0, stack_centre = 0, amp_width = 0;
    wx::Rect cabinet, amp;
    std::vector<UnitRect> rack_units, pedals;
    std::optional<wx::Rect> add_pedal, add_rack;
    wx::Vec2 in_jack, out_jack;
};
// `aspect` gives a picture's width / height by name.
RigViewLayout rig_view_layout(wx::Rect view, const RigSummary& rig, const CabCard& cab, const AmpCard& amp,
                              const std::function<float(std::string_view)>& aspect);
// The share of the usable cabinet height a cabinet of this key gets.
float cab_height_factor(std::string_view key);

void draw_rig_view(PanelContext& ctx, const wx::Ui& region, wx::Rect view, HendrovePanelMemory& memory);

// ---- stage painters
void paint_cable(const wx::Painter& p, wx::Vec2 from, wx::Vec2 to, float sag);
std::vector<wx::Vec2> cable_points(wx::Vec2 from, wx::Vec2 to, float sag);
void paint_unit_ring(const wx::Painter& p, wx::Rect rect, bool selected, bool hovered);
wx::Response draw_add_slot(const wx::Ui& ui, wx::Rect rect, std::string_view id_text, std::string_view caption);
void show_add_stage_menu(PanelContext& ctx, const wx::Ui& ui, const wx::Response& button, std::uint8_t category);

// ---- chain units
enum class RowKind : std::uint8_t { pedals, rack };
void draw_chain_row(PanelContext& ctx, const wx::Ui& region, const wx::Painter& stage, HendrovePanelMemory& memory,
                    std::span<const hendrove::Slot> slots, std::span<const UnitRect> rects, RowKind kind);
// Index a dragged unit lands at: the other entries whose centre lies before its centre.
std::size_t drop_index(std::span<const UnitRect> rects, std::uint32_t dragged, float centre, RowKind kind);
void draw_add_stage_menu(PanelContext& ctx, const wx::Ui& menu, std::uint8_t category, std::string_view track);
void draw_slot_menu(PanelContext& ctx, const wx::Ui& menu, const hendrove::Slot& slot, std::string_view track);

struct ShelfItem {
    enum class Kind : std::uint8_t { unit, amp, cab };
    std::string title, picture, description;
    bool current = false;
    Kind kind = Kind::unit;
    std::string key;
};
// The entries of a shelf tab: 0 Pedals, 1 Amps, 2 Cabs, 3 Rack.
std::vector<ShelfItem> shelf_items(std::uint8_t tab, const RigSummary& rig);
void draw_rig_shelf(PanelContext& ctx, const wx::Ui& region, wx::Rect shelf, HendrovePanelMemory& memory);

// ---- strip and header
void draw_rig_strip(PanelContext& ctx, const wx::Ui& region, wx::Rect strip, HendrovePanelMemory& memory, bool compact);
// The strip's title wrapped at `width` (a word wider than that is broken
// between characters), left-aligned at x, a block of one or two lines
// vertically centred on centre_y (a longer one starts where two lines do and
// grows down); returns the block's bottom.
float paint_rig_title(const wx::Painter& p, float x, float centre_y, std::string_view title, wx::FontId font,
                      wx::Color colour, float width);
void draw_rig_header(PanelContext& ctx, const wx::Ui& region, wx::Rect strip, HendrovePanelMemory& memory, bool compact);
void draw_rig_brand_mark(const wx::Ui& region, const wx::Painter& p, wx::Rect rect);
void load_rig_by_name(std::string_view track, PanelContext& ctx, std::string_view name);
// "My clean sparkle" for a starting rig's name, else the name itself.
std::string suggested_rig_name(std::string_view rig_name);
// The starting rigs of an instrument (1 bass, else guitar) and where the named one is.
struct StartingRigRow {
    std::string_view name, about;
    std::uint8_t instrument;
};
std::span<const StartingRigRow> starting_rigs();
std::vector<StartingRigRow> starting_rigs_of(std::uint8_t instrument);
// The rig the arrows step to from `name`; nothing for an empty list.
std::optional<std::string_view> step_rig(std::span<const StartingRigRow> list, std::string_view name, bool previous);

// ---- capture page pieces
void draw_rig_title_strip(PanelContext& ctx, const wx::Ui& region, wx::Rect strip, HendrovePanelMemory& memory,
                          bool compact);
void draw_rig_response_graph(const wx::Painter& p, wx::Rect rect, const RigSummary& rig, bool compact);
void draw_capture_view(PanelContext& ctx, const wx::Ui& region, wx::Rect view, HendrovePanelMemory& memory);
// The view of a rig with neither a match report nor a NAM capture.
void draw_start_page(PanelContext& ctx, const wx::Ui& region, wx::Rect page, HendrovePanelMemory& memory);
// The starting rigs of the rig list for an instrument word, in list order.
std::vector<RigListEntry> starting_rigs_for(const std::optional<std::vector<RigListEntry>>& list, std::string_view word);
void draw_capture_summary_block(PanelContext& ctx, const wx::Ui& region, wx::Rect block, HendrovePanelMemory& memory);
void draw_rig_list(PanelContext& ctx, const wx::Ui& region, wx::Rect rect, HendrovePanelMemory& memory);
void handle_rig_list_replies(PanelContext& ctx, HendrovePanelMemory& memory);
// After any successful save of a rig: the list is fetched again, and a fetch
// already under way is answered but not believed.
void refetch_rig_list(HendrovePanelMemory& memory);
// One list entry from an element of the reply's "user_rigs" or "starting_rigs".
RigListEntry rig_list_entry(const json::Value& element, bool user);
// The reply's rigs, user rigs first; empty for an error.
std::vector<RigListEntry> rig_list_of(const CommandOutcome& reply);
float rig_list_content_height(const std::vector<RigListEntry>& list);

}  // namespace quelvor::panel
