#pragma once
// The chord built-in's panel: header row (set steps, set button, key, scale,
// mode), the chord-set browser, and the play area (pads, trigger-key map,
// now-playing view, voicing / playing / arpeggiator cards, progressions).
//
// The panel is a function of the parameters, the state text, the chord
// built-in's meter record and BexlowPanelState, which the editor keeps. The
// chord view (names, numerals, voicings, trigger keys) is derived from the
// parameters and the state text and rebuilt only when they change.
//
// [main-thread] Everything here runs on the host's UI thread inside a frame.
// The meter record is written by the audio thread; each readout is one
// 32-bit atomic, read whole.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builtin/meter_taps.h"
#include "commands/command_context.h"
#include "dsp/bexlow/theory.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The panel's own accents: main chords and keys, colour chords, progressions, arpeggiator.
namespace bexlow_colour {
inline constexpr wx::Color teal = wx::Color::hex(0x4fb3c8);
inline constexpr wx::Color violet = wx::Color::hex(0x9a7bd8);
inline constexpr wx::Color green = wx::Color::hex(0x58b98a);
inline constexpr wx::Color pink = wx::Color::hex(0xd880b0);
}  // namespace bexlow_colour

struct BexlowChordRow {
    std::string name;      // with its slash bass
    std::string numeral;   // Roman numeral in the key
    std::string role_label;
    std::vector<std::uint8_t> voiced_notes;  // ascending, at most 12
    std::vector<std::string> note_names;
    std::string role_tag;  // "diatonic", "borrowed", "secondary", "passing" or "chromatic"
    std::uint8_t trigger_key = 255;  // 255: no key plays it
};

struct BexlowSuggestion {
    std::uint32_t slot = 0;
    std::string reason;
    bool operator==(const BexlowSuggestion&) const = default;
};

struct BexlowPanelState {
    std::optional<std::uint32_t> mood_filter;
    bool held_slot_on = false;
    std::uint32_t held_slot = 0;
    std::uint64_t held_by = 0;  // GUI id of the key or pad holding it: a slot has a pad and a key
    std::optional<std::uint32_t> last_chord;
    std::uint64_t suggestion_fingerprint = 0;
    std::optional<std::uint32_t> suggestion_chord;
    std::string browser_search;
    std::string progression_search;
    std::vector<BexlowSuggestion> suggestions;
    std::string set_name, set_id, set_genre, set_moods, set_about;
    std::vector<BexlowChordRow> rows;
    std::uint64_t view_fingerprint = 0;
    std::uint32_t scale = 0;
    bool pads_layout = false;
    std::uint8_t tonic = 0;
    std::uint8_t base_note = 0;
    std::optional<std::string> progression_genre;
    std::optional<std::string> auditioned_progression;
    std::uint32_t genre_row = 0;
    std::array<float, 24> slot_glow{};
    float browser_scroll = 0.0f;
    float progression_scroll = 0.0f;
    bool browser_open = false;
};

// 128 flags per MIDI note.
using NoteFlags = std::array<bool, 128>;

// ---- the frame

void draw_bexlow_panel(PanelContext& ctx, wx::Ui& ui, const Rect& rect, CommandContext& command,
                       BexlowPanelState& state);

// Readout numbers of the chord built-in's meter record.
namespace bexlow_meter {
inline constexpr std::size_t sounding = 0;  // 8 values of 16 note bits
inline constexpr std::size_t active_low = 8;
inline constexpr std::size_t active_high = 9;
inline constexpr std::size_t last_chord = 10;
inline constexpr std::size_t held_keys = 13;  // 8 values of 16 key bits
}  // namespace bexlow_meter

// 64-bit hash of every parameter (in key order) and the state text.
std::uint64_t bexlow_view_fingerprint(const CommandContext& command);
// Rebuilds the chord view when the fingerprint moved or no rows exist; true when it did.
bool update_bexlow_view(BexlowPanelState& state, const CommandContext& command);
// The key or pad that plays slot s; 255 for none.
std::uint8_t bexlow_trigger_key(std::uint32_t slot, std::uint8_t base_note, bool pads) noexcept;
// The slot of the key base + d (d in 0..23) on the keyboard layout.
std::uint32_t bexlow_key_slot(int d) noexcept;
// The slot pad i (0..15) shows on the pads layout.
std::uint32_t bexlow_pad_slot(int pad) noexcept;

struct BexlowMeterFrame {
    NoteFlags sounding{};
    NoteFlags held{};
    std::array<bool, 24> active{};
    bool repaint = false;
};
// Reads the meter (absent: all unlit), moves the last chord, decays the glows.
BexlowMeterFrame read_bexlow_meter(BexlowPanelState& state, const DelayBank* taps);

// Renews the suggestions when the view or the last chord moved.
void update_bexlow_suggestions(BexlowPanelState& state, const CommandContext& command);
// (degree from, degree to) above the tonic -> share of the moves from that degree, in
// the embedded progressions of the genre.
using BexlowTransitions = std::map<std::pair<int, int>, double>;
BexlowTransitions bexlow_genre_transitions(std::string_view set_genre);
// At most three next chords after `last`: candidates 0-6 are the main chords
// (slots 0-6), 7-11 the colour chords (slots 14-18).
std::vector<BexlowSuggestion> bexlow_suggest(const bexlow::Chord& last, std::span<const bexlow::Chord> candidates,
                                             const bexlow::Key& key, const BexlowTransitions& transitions);

// ---- header row

// The set "‹" (dir -1) or "›" (dir +1) chooses; current none gives 0.
std::size_t bexlow_step_set(std::optional<std::size_t> current, std::size_t count, int dir) noexcept;
float bexlow_set_button_width(float x0, float right) noexcept;
// Key names by tonic pitch class.
extern const std::array<std::string_view, 12> k_bexlow_key_names;

// ---- drawing utilities

// Moves the offset by the wheel while the pointer is over the list, then clamps it.
void apply_wheel_scroll(const wx::Ui& ui, wx::Rect list, float content_height, float& offset);
// The card with its title; gives the content rectangle.
wx::Rect paint_section_card(const wx::Painter& p, wx::Rect card, std::string_view title, wx::Color mark);
// The font size at which a label fits max_width (start, lowered by 0.5 down to the minimum).
float fitted_label_size(const wx::Painter& p, std::string_view text, float start, float minimum, float max_width);
void paint_fitted_label(const wx::Painter& p, wx::Vec2 at, wx::Align2 anchor, std::string_view text, float start,
                        float minimum, float max_width, wx::Color colour);
// One line no wider than the box, cut with "…", left-aligned and vertically centred.
wx::Rect paint_box_text(const wx::Painter& p, wx::Rect box, std::string_view text, float size, wx::Color colour);
wx::Rect paint_caps(const wx::Painter& p, wx::Vec2 at, wx::Align2 anchor, std::string_view text, wx::Color colour);

// ---- trigger-key map and auditions

// Note name with octave as the trigger map writes it: 48 gives "C3".
std::string bexlow_note_name(int note);
void audition_bexlow_slot(PanelContext& ctx, const wx::Response& r, BexlowPanelState& state, std::uint32_t slot);
// Ends a hold whose key or pad is no longer drawn (a layout change or the
// browser opened while the button was down) once no button is held.
void release_orphan_hold(PanelContext& ctx, const wx::Ui& ui, BexlowPanelState& state);
void draw_bexlow_trigger_map(PanelContext& ctx, wx::Ui& ui, wx::Rect card, BexlowPanelState& state,
                             const NoteFlags& held, bool compact);

// ---- pads, now playing, progressions

void draw_bexlow_pads(PanelContext& ctx, wx::Ui& ui, wx::Rect strip, BexlowPanelState& state, bool compact);
void draw_bexlow_now_playing(const wx::Painter& p, wx::Rect card, const BexlowPanelState& state,
                             const NoteFlags& sounding, bool compact);
void draw_bexlow_progressions(PanelContext& ctx, wx::Ui& ui, wx::Rect card, BexlowPanelState& state);
// "all", then the distinct genres of the sets (and of the progressions), in byte order.
std::vector<std::string> bexlow_genre_rows(bool with_progressions);
// "all" and every genre of the sets and progressions, sorted, de-duplicated.
std::vector<std::string> bexlow_progression_genres();
// Indices of the progressions the card lists for these choices.
std::vector<std::size_t> bexlow_listed_progressions(const BexlowPanelState& state);

// ---- play area

struct BexlowPlayLayout {
    bool compact = false;
    wx::Rect pads, keys;
    std::optional<wx::Rect> now_playing;
    std::optional<wx::Rect> voicing, playing, arpeggiator, progressions;
};
BexlowPlayLayout bexlow_play_layout(wx::Rect body);
void draw_bexlow_play_area(PanelContext& ctx, wx::Ui& ui, wx::Rect body, BexlowPanelState& state,
                           const NoteFlags& sounding, const NoteFlags& held);
// Shown options of the value-mapped dropdowns.
std::size_t bexlow_top_index(double top) noexcept;
std::size_t bexlow_rate_index(double rate) noexcept;
std::string bexlow_register_text(double v);

// ---- chord-set browser

// "all" and every distinct genre of the sets, in byte order.
std::vector<std::string> bexlow_browser_genres();
// Indices of the sets the browser lists for these choices.
std::vector<std::size_t> bexlow_browser_sets(const BexlowPanelState& state);
void draw_bexlow_set_browser(PanelContext& ctx, wx::Ui& ui, wx::Rect rect, BexlowPanelState& state);

}  // namespace quelvor::panel
