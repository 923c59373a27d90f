#pragma once
// The wavetable synth's panel: its memory, the frame that follows the state
// text and the meters, the header bar, and the one page below it (preset
// browser, wavetable picker, compact view, or the synth, modulation and
// effect pages).
//
// Each frame the frame takes the background replies, re-reads the state text
// only when its fingerprint moved, builds the `LiveModState` the pages
// borrow, and keeps the recent-presets file. [main-thread] UI thread only.
#include <array>
#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "dsp/vasp/tables/previews.h"
#include "dsp/vasp/vasp_state.h"
#include "param/param_view.h"
#include "vasp/fxview/fx_rack_memory.h"
#include "vasp/vasp_kit.h"
#include "wx/wx.h"

namespace quelvor::panel {

enum class VaspView : std::uint8_t { synth = 0, mod = 1, fx = 2, presets = 3 };

// One preset of the browser's list.
struct VaspPresetEntry {
    std::string name;
    std::string about;
    std::string category;
    std::string tags;    // joined with one space
    std::string search;  // lower-cased words searched
    std::uint64_t table = 0;
    bool user = false;
};

// The factory categories in the browser's sidebar order: the sidebar, the
// narrow drop-down and a category filter's index all count in it.
inline constexpr std::array<std::string_view, 23> VASP_PRESET_CATEGORIES = {
    "bass", "lead",  "supersaw", "pluck", "keys",    "pad", "strings", "brass",     "bell",   "arp",  "fx",    "drums",
    "vocal", "texture", "huge",  "funk",  "house", "electro", "dubstep", "dnb", "drone", "edm", "synthwave"};

// 0 all, 1 favourites, 2 recent, 3 yours, 4 one category (of VASP_PRESET_CATEGORIES).
struct VaspPresetFilter {
    std::uint8_t kind = 0;
    std::size_t category = 0;
    friend bool operator==(const VaspPresetFilter&, const VaspPresetFilter&) = default;
};

struct VaspFilterCache {
    VaspPresetFilter filter;
    std::string search;
    std::size_t favourites = 0;
    std::size_t entries_and_recent = 0;
};

struct PendingPreview {
    std::string name;
    double due = 0.0;
};

struct VaspModDrag {
    std::size_t source = 0;  // 1-22
    wx::Vec2 grab;
};

struct VaspPanelMemory {
    bool table_picker_open = false;
    std::uint8_t picker_oscillator = 0;
    std::optional<std::size_t> effect_drag;  // the effect rack's dragged unit
    VaspFxRackMemory fx_rack;  // the effect rack page's open effect, kept list and graphs
    std::optional<VaspModDrag> mod_drag;
    // Preset browser.
    std::optional<std::size_t> selection;
    VaspPresetFilter filter;
    std::optional<VaspFilterCache> filter_cache;
    std::vector<VaspPresetEntry> entries;
    std::string search;
    std::vector<std::size_t> filtered;
    std::vector<std::pair<std::string, std::size_t>> tag_cloud;
    std::vector<std::string> favourites;
    std::vector<std::string> recent;
    std::optional<std::string> last_seen_name;
    std::optional<PendingPreview> pending_preview;
    float scroll = 0.0f;
    bool entries_loaded = false;
    bool favourites_requested = false;
    bool recent_loaded = false;
    bool preview_playing = false;
    bool audition_off = false;
    bool preview_in_flight = false;
    bool focus_search = false;
    std::string save_name;
    // State read.
    std::string state_key;
    std::uint64_t state_fingerprint = 0;
    bool state_read = false;
    std::string preset_name = "Init";
    std::array<std::optional<UserTable>, 3> user_tables;
    // Draw-time report.
    std::vector<float> timing_samples = std::vector<float>();
    std::uint8_t timing_enabled = 2;
    ShapeCache shape_cache;
    std::map<std::string, TablePreviewPtr> user_previews;
    std::uint8_t compact_filter = 0;
    std::uint8_t filter_tab = 0;  // the full synth page's filter card: its own choice, apart from the compact view's
    // Modulation pages: the source open in the source card, the envelope and
    // LFO shown by the modulation page's card, the destination picker (open,
    // its search box focused once per opening, its search text) and the
    // scroll offsets (pixels) of the sources list, the all-connections list,
    // the destination list (one for every source) and the picker's list.
    std::optional<std::size_t> selected_source;
    std::size_t envelope_tab = 0;
    std::size_t lfo_tab = 0;
    bool picker_open = false;
    bool search_focused = false;
    std::string picker_search;
    float source_list_scroll = 0.0f;
    float connections_scroll = 0.0f;
    float destination_scroll = 0.0f;
    float picker_scroll = 0.0f;
    VaspView view = VaspView::synth;
    VaspView previous_view = VaspView::synth;
};

std::unique_ptr<VaspPanelMemory> new_vasp_panel_memory();

// The fingerprint of a state text: its length, then its first and last 512 bytes.
std::uint64_t vasp_state_fingerprint(const std::optional<std::string>& text);
// The Vasp preset names of a sound-list reply's "items".
std::vector<std::string> vasp_favourite_names(const json::Value& reply);
// A name loaded: moved to the front, at most 30 kept; "Init" is never recorded.
void note_recent_preset(std::vector<std::string>& recent, const std::string& name);
// None when the file is missing or not a JSON array of strings.
std::optional<std::vector<std::string>> read_recent_presets(const std::filesystem::path& file);
// A compact JSON array of the names.
std::string write_recent_presets_text(const std::vector<std::string>& names);
std::filesystem::path recent_presets_path();
// The preview of a table index (0-159 built-in, 160-162 the user slots).
TablePreviewPtr vasp_table_preview(VaspPanelMemory& memory, std::size_t index);
// The name of a table index as the panel shows it.
std::string vasp_table_name(const VaspPanelMemory& memory, std::size_t index);
// The description of a table index.
std::string vasp_table_about(const VaspPanelMemory& memory, std::size_t index);
// Oscillator n's table index: rounded, 0 below zero or not a number, at most 162.
std::size_t vasp_osc_table_index(PanelContext& ctx, std::size_t oscillator);
// The modulation source being dragged onto the knobs, if any.
std::optional<std::size_t> vasp_dragged_source(const VaspPanelMemory& memory);

// The browser's list model.
void build_vasp_preset_entries(VaspPanelMemory& memory);
void refilter_vasp_presets(VaspPanelMemory& memory);
void set_vasp_favourite(PanelContext& ctx, VaspPanelMemory& memory, const std::string& name, bool on);
void request_vasp_favourites(PanelContext& ctx, VaspPanelMemory& memory);
void load_vasp_preset(PanelContext& ctx, VaspPanelMemory& memory, const std::string& name);

// Opens or closes the preset browser the way the name box and the PRESETS tab do.
void toggle_vasp_browser(PanelContext& ctx, VaspPanelMemory& memory);
void leave_vasp_browser(PanelContext& ctx, VaspPanelMemory& memory);

// peak: the editor's peak-hold pair (left, right).
void draw_vasp_panel(PanelContext& ctx, const wx::Ui& ui, wx::Rect rect, CommandContext& snapshot,
                     std::array<float, 2>& peak, VaspPanelMemory& memory);
float draw_vasp_header(PanelContext& ctx, const wx::Ui& ui, wx::Rect rect, bool narrow, VaspPanelMemory& memory,
                       const CommandContext& snapshot, const std::array<float, 2>& peak, const LiveModState& live);

// Pages.
void draw_vasp_preset_browser(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, wx::Rect rect, bool narrow);
void draw_vasp_compact_view(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                            wx::Rect content, const CommandContext& snapshot);
// The table indexes of a category within first..last (160-162: "user"), in index order.
std::vector<std::size_t> vasp_tables_in_category(std::string_view category, std::size_t first, std::size_t last);
void draw_vasp_filter_section(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live, wx::Rect rect,
                              std::size_t shown, std::uint64_t salt);
void draw_vasp_table_picker(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, wx::Rect content);
void draw_vasp_macro_knobs(PanelContext& ctx, const wx::Ui& ui, std::optional<std::size_t> dragged,
                           const LiveModState& live, wx::Rect rect, const CommandContext& snapshot, float knob_size);
void draw_vasp_wavetable_display(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                                 wx::Rect rect, std::size_t oscillator, wx::Color accent, bool lit);

}  // namespace quelvor::panel
