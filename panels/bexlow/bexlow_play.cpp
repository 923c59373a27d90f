// The chord panel's play area: its division of the body, the voicing,
// playing and arpeggiator cards, and the progressions card.
#include <algorithm>
#include <cmath>

#include "bexlow/bexlow_panel.h"
#include "dsp/bexlow/library.h"
#include "dsp/bexlow/progressions.h"
#include "dsp/bexlow/rhythms.h"
#include "dsp/bexlow/role.h"
#include "param/panel_jobs.h"
#include "services/text/unicode_text.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/link.h"
#include "widgets/palette.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace pal = widgets::palette;
namespace bc = bexlow_colour;
namespace b = quelvor::bexlow;

namespace {


// Turns a stored parameter value into an index from 0 to last. The negated test sends NaN, zero
// and negatives to 0, and the cap is applied while the value is still a double, so a huge value
// never reaches the integer cast. With last = 4, 2.6 gives 3 and 9 gives 4.
std::size_t rounded_index(double v, std::size_t last) {
    const double r = std::round(v);
    if (!(r > 0)) return 0;
    return static_cast<std::size_t>(std::min(r, static_cast<double>(last)));
}

// y is the vertical centre of the text, not its top, so captions sit a few units above the control
// they label.
void caption(const wx::Painter& p, float x, float y, std::string_view text) {
    paint_caps(p, {x, y}, wx::Align2::left_center(), text, pal::faint_text);
}

// Draws a segmented choice whose segment index is itself the parameter value, and writes only when
// the user picks. labels must not be empty, because size() - 1 would wrap. The widget id is built
// from key, so two controls for the same key would share an id.
void seg_param(PanelContext& ctx, wx::Ui& ui, wx::Rect r, std::string_view key, const std::vector<std::string>& labels,
               wx::Color accent) {
    const std::size_t shown = rounded_index(param_value(ctx.view, key), labels.size() - 1);
    if (auto pick = widgets::draw_segmented_choice(ui, r, ui.make_id("seg", "plugin", key), labels, shown, accent))
        set_params(ctx, {{key, static_cast<double>(*pick)}});
}

// Wraps a value-to-text function for a knob. The knob takes the result by pointer, so callers keep
// it in a named local that lives past the draw call.
widgets::KnobExtra text_rule(widgets::ValueTextFn fn) { return widgets::KnobExtra{std::move(fn)}; }

void draw_voicing_card(PanelContext& ctx, wx::Ui& ui, wx::Rect card) {
    const wx::Painter p = ui.painter();
    paint_section_card(p, card, "VOICING", bc::teal);
    // Two equal columns with a 12-unit gutter: a card 216 wide gives inner 200, half 94, and a
    // second column starting 106 right of the first. y2 is the card's top edge, from which the
    // rows below are measured.
    const float x0 = card.min.x + 8.0f, inner = card.width() - 16.0f, half = (inner - 12.0f) / 2.0f, y2 = card.min.y;
    const float xb = x0 + half + 12.0f;

    caption(p, x0, y2 + 28.0f, "STYLE");
    static const std::vector<std::string> styles = {"Producer", "Close", "Open", "Spread", "Drop 2", "Drop 3", "Shell",
                                                    "Quartal"};
    // std::clamp passes NaN through unchanged, so the isnan test below is still needed before the
    // cast to an index.
    const double voicing = std::clamp(std::round(param_value(ctx.view, "voicing")), 0.0, 7.0);
    if (auto pick = widgets::draw_dropdown(ui, {{x0, y2 + 36.0f}, {x0 + half, y2 + 56.0f}}, ui.make_id("bxl_style"),
                                           styles, std::isnan(voicing) ? 0 : static_cast<std::size_t>(voicing)))
        apply_params_json(ctx, json::Value{{"voicing", static_cast<double>(*pick)}});

    caption(p, xb, y2 + 28.0f, "BASS");
    static const std::vector<std::string> basses = {"Set", "Off", "\u22121", "\u22122"};
    // The stored value runs one behind the segment index: -1 is Set, 0 is Off, 1 and 2 are the two
    // lowered choices. A stored 1 therefore shows segment 2, and picking segment 2 writes 1 back.
    // Negative values and NaN show Set.
    const double bass = std::round(param_value(ctx.view, "bass"));
    const std::size_t bass_shown = bass < 0 || std::isnan(bass) ? 0 : std::min<std::size_t>(static_cast<std::size_t>(bass) + 1, 3);
    if (auto pick = widgets::draw_segmented_choice(ui, {{xb, y2 + 36.0f}, {xb + half, y2 + 56.0f}}, ui.make_id("bxl_bass"),
                                                   basses, bass_shown, bc::teal))
        apply_params_json(ctx, json::Value{{"bass", static_cast<double>(*pick) - 1.0}});

    caption(p, x0, y2 + 66.0f, "COMPLEXITY");
    seg_param(ctx, ui, {{x0, y2 + 74.0f}, {x0 + half, y2 + 94.0f}}, "complexity", {"Triad", "7th", "Set", "+1", "+2"},
              bc::teal);

    caption(p, xb, y2 + 66.0f, "ON TOP");
    static const std::vector<std::string> tops = {"Any", "Root", "3rd", "5th", "7th", "Tension"};
    // The stored values have gaps, so a pick goes through this table instead of using the index.
    // Its order must match the labels above and the table in bexlow_top_index, which does the
    // reverse lookup; otherwise the menu would show a different entry from the one picked.
    static constexpr double top_values[6] = {0, 1, 3, 5, 7, 9};
    if (auto pick = widgets::draw_dropdown(ui, {{xb, y2 + 74.0f}, {xb + 0.55f * half, y2 + 94.0f}}, ui.make_id("bxl_top"),
                                           tops, bexlow_top_index(param_value(ctx.view, "top"))))
        apply_params_json(ctx, json::Value{{"top", top_values[*pick]}});
    // The toggle fills what the dropdown leaves of the right column, after a 6-unit gap.
    widgets::draw_param_toggle(ctx, ui, {{xb + 0.55f * half + 6.0f, y2 + 74.0f}, {xb + half, y2 + 94.0f}}, "lead", "Lead",
                               bc::teal);

    // Values under 0.5 read as "set" instead of a number; others are printed without decimals.
    const widgets::KnobExtra voices = text_rule([](double v) { return v < 0.5 ? std::string("set") : widgets::fixed(v, 0); });
    widgets::draw_param_knob(ctx, ui, x0 + 0.25f * inner, y2 + 110.0f, 22.0f, "voices", "VOICES", bc::teal, &voices);
    const widgets::KnobExtra reg = text_rule(bexlow_register_text);
    widgets::draw_param_knob(ctx, ui, x0 + 0.75f * inner, y2 + 110.0f, 22.0f, "register", "REGISTER", bc::teal, &reg);
}

// The strum direction takes the left half of the first row and the latch toggle the right half,
// with five evenly spaced knobs underneath.
void draw_playing_card(PanelContext& ctx, wx::Ui& ui, wx::Rect card) {
    const wx::Painter p = ui.painter();
    paint_section_card(p, card, "PLAYING", pal::accent);
    const float x0 = card.min.x + 8.0f, inner = card.width() - 16.0f, y2 = card.min.y;
    caption(p, x0, y2 + 28.0f, "STRUM");
    seg_param(ctx, ui, {{x0, y2 + 36.0f}, {x0 + inner / 2.0f, y2 + 56.0f}}, "strum_dir", {"Up", "Down", "Alt"}, pal::accent);
    widgets::draw_param_toggle(ctx, ui, {{x0 + inner / 2.0f + 8.0f, y2 + 36.0f}, {x0 + inner, y2 + 56.0f}}, "latch",
                               "Hold / latch", pal::accent);
    // A velocity under 0.5 is shown as "played" instead of 0.
    const widgets::KnobExtra velocity =
        text_rule([](double v) { return v < 0.5 ? std::string("played") : widgets::fixed(v, 0); });
    struct K {
        const char* key;
        const char* label;
    };
    static constexpr K knobs[5] = {{"strum_ms", "STRUM"}, {"velocity", "VELOCITY"}, {"accent", "ACCENT"},
                                   {"humanize_ms", "HUMAN T"}, {"humanize_vel", "HUMAN V"}};
    // Each knob is centred in a fifth of the width: with inner = 200 the centres fall at 20, 60,
    // 100, 140 and 180. Only index 1, velocity, gets the special text, so reordering the table
    // means changing that test too.
    for (int i = 0; i < 5; ++i)
        widgets::draw_param_knob(ctx, ui, x0 + (static_cast<float>(i) + 0.5f) * inner / 5.0f, y2 + 86.0f, 24.0f,
                                 knobs[i].key, knobs[i].label, pal::accent, i == 1 ? &velocity : nullptr);
}

// The controls are drawn whether or not the arpeggiator is on, and the dimming comes last so that
// it lies over them.
void draw_arp_card(PanelContext& ctx, wx::Ui& ui, wx::Rect card) {
    const wx::Painter p = ui.painter();
    paint_section_card(p, card, "ARPEGGIATOR", bc::pink);
    const float x0 = card.min.x + 8.0f, inner = card.width() - 16.0f, y2 = card.min.y;
    seg_param(ctx, ui, {{x0, y2 + 28.0f}, {x0 + inner, y2 + 48.0f}}, "arp",
              {"Off", "Up", "Down", "Up-dn", "Rand", "Chord", "Rhythm"}, bc::pink);
    const float r = 0.3f * (inner - 8.0f);
    static const std::vector<std::string> rates = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
    // Lengths in quarter-note beats, in the order of the labels: 1/8T is a third of a beat because
    // three fit in one. bexlow_rate_index holds the same list for the way back, so the two must
    // change together.
    static constexpr double rate_beats[6] = {1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
    if (auto pick = widgets::draw_dropdown(ui, {{x0, y2 + 54.0f}, {x0 + r, y2 + 74.0f}}, ui.make_id("bxl_rate"), rates,
                                           bexlow_rate_index(param_value(ctx.view, "arp_rate"))))
        apply_params_json(ctx, json::Value{{"arp_rate", rate_beats[*pick]}});
    // Built once, on the first draw, in the order of k_rhythms, so a menu index is also an index
    // into that table.
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> v;
        for (const Rhythm& rh : k_rhythms) v.emplace_back(rh.name);
        return v;
    }();
    // Picking a pattern also writes arp = 6, the index of "Rhythm" in the segments above, so the
    // choice takes effect even when the arpeggiator was off or in another mode. The shown index is
    // capped at 19.
    if (auto pick = widgets::draw_dropdown(ui, {{x0 + r + 6.0f, y2 + 54.0f}, {x0 + inner, y2 + 74.0f}},
                                           ui.make_id("bxl_pat"), patterns,
                                           rounded_index(param_value(ctx.view, "arp_pattern"), 19)))
        apply_params_json(ctx, json::Value{{"arp_pattern", static_cast<double>(*pick)}, {"arp", 6.0}});
    const widgets::KnobExtra octaves = text_rule([](double v) { return widgets::fixed(v, 0) + " oct"; });
    widgets::draw_param_knob(ctx, ui, x0 + 0.3f * inner, y2 + 96.0f, 22.0f, "arp_octaves", "OCTAVES", bc::pink, &octaves);
    const widgets::KnobExtra gate = text_rule(widgets::percent_compact_text);
    widgets::draw_param_knob(ctx, ui, x0 + 0.7f * inner, y2 + 96.0f, 22.0f, "arp_gate", "GATE", bc::pink, &gate);
    // With the mode at Off, a translucent veil covers everything below the mode row. It is only
    // paint: the controls under it have already handled their input, and the mode row stays
    // bright.
    if (param_value(ctx.view, "arp") < 0.5)
        p.rect_filled({{x0, y2 + 51.0f}, {card.max.x - 8.0f, card.max.y - 6.0f}}, wx::CornerRadii::same(3),
                      wx::Color::premultiplied(18, 19, 21, 140));
}

// The panel key: the state's scale and its tonic spelled as the key signature has it.
b::Key panel_key(const BexlowPanelState& state) {
    b::Key k;
    // The scale is capped at 11 first because signature_tonic is then called with the capped
    // value, which keeps tonic and scale consistent with each other.
    k.scale = std::min<std::uint32_t>(state.scale, 11);
    k.tonic = b::signature_tonic(state.tonic, k.scale);
    return k;
}

// A one-line search field with its hint while empty.
void search_field(wx::Ui& ui, wx::Rect r, wx::Id id, std::string& text, std::string_view hint) {
    const wx::TextEditResult res = ui.text_edit(id, r, text, {11.0f, wx::Family::proportional}, false);
    // Tested after the edit call, so the hint depends on the text as it stands after this pass's
    // input. It also goes away as soon as the field has focus, and the clip keeps a long hint
    // inside the box.
    if (text.empty() && !res.has_focus)
        ui.painter().with_clip(r).text({r.min.x + 5.0f, r.center().y}, wx::Align2::left_center(), hint,
                                       {11.0f, wx::Family::proportional}, pal::faint_text);
}

}  // namespace

// Maps a stored top value to its menu position, the reverse of the table in the voicing card. The
// value is rounded first, so 6.7 becomes 7 and gives index 4. Values not in the list, such as 2,
// and NaN fall back to 0, "Any".
std::size_t bexlow_top_index(double v) noexcept {
    static constexpr double values[6] = {0, 1, 3, 5, 7, 9};
    const double r = std::round(v);
    for (std::size_t i = 0; i < 6; ++i)
        if (std::fabs(values[i] - r) < 0.5) return i;
    return 0;
}

// Finds the menu position for a length in beats. The tolerance is needed because thirds and sixths
// have no exact binary form: 0.333 still matches 1/3. The entries lie much further apart than
// 0.001, so at most one can match. Anything else, NaN included, shows index 3, the 1/16 entry.
std::size_t bexlow_rate_index(double v) noexcept {
    static constexpr double beats[6] = {1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
    for (std::size_t i = 0; i < 6; ++i)
        if (std::fabs(beats[i] - v) < 0.001) return i;
    return 3;
}

// Below 36, and for NaN, the register reads "set". From 36 up the value is cut to a whole note
// number, so 60.7 is named as note 60; the cap at 255 comes before the cast to keep it in range.
std::string bexlow_register_text(double v) {
    if (!(v >= 36.0)) return "set";
    return bexlow_note_name(static_cast<int>(std::min(v, 255.0)));
}

BexlowPlayLayout bexlow_play_layout(wx::Rect body) {
    BexlowPlayLayout l;
    const float left = body.min.x, top = body.min.y, right = body.max.x, bottom = body.max.y;
    const float w = body.width(), h = body.height();
    // Short bodies keep only the pads, the keys and, when wide enough, the now-playing box. The
    // card rectangles stay unset, which is how the draw function knows to skip them.
    if (h < 380.0f) {
        l.compact = true;
        const float lo = w >= 900.0f ? 56.0f : 96.0f, hi = w >= 900.0f ? 96.0f : 150.0f;
        // Half the height, held between limits that depend on the width: at a height of 150, a
        // body 1000 wide gives pads of 75, while one 800 wide is raised to 96.
        const float pads = std::min(hi, std::max(lo, 0.5f * h));
        l.pads = {{left, top}, {right, top + pads}};
        const float y = top + pads + 6.0f;
        if (w > 900.0f) {
            const float n = std::min(380.0f, std::max(260.0f, 0.3f * w));
            l.keys = {{left, y}, {right - n - 6.0f, bottom}};
            l.now_playing = wx::Rect{{right - n, y}, {right, bottom}};
        } else {
            l.keys = {{left, y}, {right, bottom}};
        }
        return l;
    }
    // Worked example for a body 1200 by 600: pads are 102 high, the keys row starts at 110 and is
    // raised from 144 to 150, and the now-playing box is 384 wide. The cards then start at 268 and
    // the progressions at 428, leaving them 172.
    const float pads = std::min(128.0f, std::max(88.0f, 0.17f * h));
    l.pads = {{left, top}, {right, top + pads}};
    const float y1 = top + pads + 8.0f;
    const float k = std::min(210.0f, std::max(150.0f, 0.24f * h));
    const float n = std::min(470.0f, std::max(300.0f, 0.32f * w));
    l.keys = {{left, y1}, {right - n - 8.0f, y1 + k}};
    l.now_playing = wx::Rect{{right - n, y1}, {right, y1 + k}};
    // c is the width without the two 8-unit gaps between the three cards. At w = 1016 the voicing
    // card gets 360 and the playing card 340; the arpeggiator runs to the right edge and gets the
    // remaining 300, so rounding leaves no gap there.
    const float y2 = y1 + k + 8.0f, c = w - 16.0f;
    const float vw = 0.36f * c, pw = 0.34f * c;
    l.voicing = wx::Rect{{left, y2}, {left + vw, y2 + 152.0f}};
    l.playing = wx::Rect{{left + vw + 8.0f, y2}, {left + vw + 8.0f + pw, y2 + 152.0f}};
    l.arpeggiator = wx::Rect{{left + vw + 16.0f + pw, y2}, {right, y2 + 152.0f}};
    const float y3 = y2 + 152.0f + 8.0f;
    // The progressions card needs more than 60 units, since its header and margins alone use 30.
    // At a height of 480 it gets 66 and is shown; at 470 only 56 would remain, so it is left out.
    if (bottom - y3 > 60.0f) l.progressions = wx::Rect{{left, y3}, {right, bottom}};
    return l;
}

void draw_bexlow_play_area(PanelContext& ctx, wx::Ui& ui, wx::Rect body, BexlowPanelState& state,
                           const NoteFlags& sounding, const NoteFlags& held) {
    // The layout is worked out afresh on each draw, and its optional rectangles alone decide which
    // cards appear. Held notes go to the trigger map, sounding notes to the now-playing box.
    const BexlowPlayLayout l = bexlow_play_layout(body);
    draw_bexlow_pads(ctx, ui, l.pads, state, l.compact);
    draw_bexlow_trigger_map(ctx, ui, l.keys, state, held, l.compact);
    if (l.now_playing) draw_bexlow_now_playing(ui.painter(), *l.now_playing, state, sounding, l.compact);
    if (l.voicing) draw_voicing_card(ctx, ui, *l.voicing);
    if (l.playing) draw_playing_card(ctx, ui, *l.playing);
    if (l.arpeggiator) draw_arp_card(ctx, ui, *l.arpeggiator);
    if (l.progressions) draw_bexlow_progressions(ctx, ui, *l.progressions, state);
}

// ---- progressions

std::vector<std::string> bexlow_genre_rows(bool with_progressions) {
    std::vector<std::string> g;
    for (const b::ChordSet& s : b::chord_sets()) g.push_back(s.genre);
    if (with_progressions)
        for (const b::Progression& p : b::progressions()) g.push_back(p.genre);
    // std::unique removes only neighbouring duplicates, so the sort must come first. "all" is
    // inserted afterwards to stay at the top: pop, jazz, pop becomes all, jazz, pop. The
    // comparison is exact, so spellings that differ in case remain separate rows.
    std::sort(g.begin(), g.end());
    g.erase(std::unique(g.begin(), g.end()), g.end());
    g.insert(g.begin(), "all");
    return g;
}

std::vector<std::string> bexlow_progression_genres() { return bexlow_genre_rows(true); }

std::vector<std::size_t> bexlow_listed_progressions(const BexlowPanelState& state) {
    // A genre picked on a chip takes precedence; until then the list follows the genre of the
    // chord set.
    const std::string_view effective = state.progression_genre ? std::string_view(*state.progression_genre)
                                                               : std::string_view(state.set_genre);
    // Kept in a named string because term below is only a view into it and must stay valid through
    // the loop.
    const std::string search = unicode_lowercase(trim_unicode(state.progression_search));
    std::optional<std::string_view> genre;
    // Any search text switches the genre filter off, so a search covers all genres. Text made only
    // of spaces is trimmed to empty and leaves the genre in force.
    if (search.empty() && effective != "all") genre = effective;
    std::optional<std::string_view> term;
    if (!search.empty()) term = search;
    // The result holds positions in b::progressions(), in library order, not copies; callers must
    // index the same list.
    std::vector<std::size_t> out;
    const auto& all = b::progressions();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (b::progression_matches_filter(all[i], genre, term)) out.push_back(i);
    return out;
}

// Chips and search field are handled before the list is filtered, so a click or a typed letter
// changes the rows in the same pass. The scroll offset, genre, search text and audition mark live
// in state and carry over between draws.
void draw_bexlow_progressions(PanelContext& ctx, wx::Ui& ui, wx::Rect card, BexlowPanelState& state) {
    const wx::Painter p = ui.painter();
    paint_section_card(p, card, "PROGRESSIONS", bc::green);
    const float left = card.min.x, top = card.min.y, right = card.max.x, bottom = card.max.y;
    const wx::Rect list{{left + 8.0f, top + 24.0f}, {right - 8.0f, bottom - 6.0f}};
    const float W = list.width();

    // Genre chips.
    const std::string effective = state.progression_genre.value_or(state.set_genre);
    const wx::FontId chip_font{10.0f, wx::Family::proportional};
    float x = left + 130.0f;
    for (const std::string& g : bexlow_progression_genres()) {
        const float cw = p.text_size(g, chip_font).x + 14.0f;
        // Chips stop before they would come within 8 units of the search field; genres that no
        // longer fit are not drawn.
        if (x + cw > right - 208.0f) break;
        const wx::Rect r{{x, top + 4.0f}, {x + cw, top + 20.0f}};
        const wx::Response resp = ui.interact(r, ui.make_id("bxl_pg", g), wx::Sense::click_only());
        const bool selected = b::normalize_genre(g) == b::normalize_genre(effective) || (g == "all" && effective == "all");
        p.rect_filled(r, wx::CornerRadii::same(8),
                      selected ? wx::Color::hex(0x3c6656) : resp.hovered ? pal::hovered_fill : pal::control_fill);
        p.text(r.center(), wx::Align2::center_center(), g, chip_font, selected ? pal::text : pal::dim_text);
        if (resp.clicked) {
            state.progression_genre = g;
            // Another genre gives another list, so the old offset would open it partway down.
            state.progression_scroll = 0.0f;
        }
        x += cw + 4.0f;
    }
    search_field(ui, {{right - 200.0f, top + 3.0f}, {right - 8.0f, top + 21.0f}}, ui.make_id("bxl_psearch"),
                 state.progression_search, "Search: ii-V, royal road, sad \u2026");

    const std::vector<std::size_t> kept = bexlow_listed_progressions(state);
    // One column per full 420 units, from 1 to 3, so the divisions below never divide by zero. W =
    // 900 gives 2 columns of 447 with a 6-unit gap, and 7 entries round up to 4 rows.
    const int columns = std::clamp(static_cast<int>(std::floor(W / 420.0f)), 1, 3);
    const float cell_w = (W - 6.0f * static_cast<float>(columns - 1)) / static_cast<float>(columns);
    const std::size_t rows = (kept.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns);
    // 44 is the 40-unit cell plus a 4-unit gap. It must equal the step used for y in the loop, or
    // the scroll range would not match the rows drawn.
    apply_wheel_scroll(ui, list, static_cast<float>(rows) * 44.0f, state.progression_scroll);
    if (kept.empty()) {
        p.text(list.center(), wx::Align2::center_center(), "No progressions match", {11.0f, wx::Family::proportional},
               pal::faint_text);
        return;
    }
    const wx::Painter lp = p.with_clip(list);
    const b::Key key = panel_key(state);
    const auto& all = b::progressions();
    const std::string url = widgets::maker_url();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const b::Progression& prog = all[kept[i]];
        // Cells fill row by row: with two columns, entry 3 lands in column 1 of row 1.
        const int col = static_cast<int>(i % static_cast<std::size_t>(columns));
        const auto row = static_cast<float>(i / static_cast<std::size_t>(columns));
        const float cx0 = list.min.x + static_cast<float>(col) * (cell_w + 6.0f);
        const float y = list.min.y + row * 44.0f - state.progression_scroll;
        // Cells wholly above or below the list are skipped before any chord names are built;
        // partly visible ones go on and are cut by the clipped painter.
        if (y + 40.0f < list.min.y || y > list.max.y) continue;
        const float cell_r = cx0 + cell_w;
        // The audition mark is matched by name, and the button ids use the name as well, so names
        // need to be distinct.
        const bool marked = state.auditioned_progression == prog.name;
        lp.rect_filled({{cx0, y}, {cell_r, y + 40.0f}}, wx::CornerRadii::same(3),
                       marked ? wx::Color::hex(0x344d46) : pal::control_fill);
        // Built from the progression's own scale and the panel key, so the key used for the chord
        // names can differ from cell to cell.
        const b::Key row_key = b::relative_key_for_scale(prog.key.scale, key);
        std::string chords;
        for (const auto& [chord, beats] : b::progression_chords_in_key(prog, &row_key))
            chords += (chords.empty() ? "" : "  ") + b::chord_name_with_bass(chord);
        const float name_w = p.text_size(prog.name, {11.5f, wx::Family::proportional}).x;
        paint_box_text(lp, {{cx0 + 8.0f, y}, {cell_r - 84.0f, y + 18.0f}}, prog.name, 11.5f, pal::text);
        // The detail text is added only if the name leaves over 70 units in its box. In a cell 447
        // wide the box is 355, so the name must be narrower than 285.
        if (name_w + 70.0f < (cell_r - 84.0f) - (cx0 + 8.0f)) {
            std::string detail = b::progression_chord_texts(prog) + "  \u00b7  ";
            if (prog.rhythm) detail += unicode_lowercase(prog.rhythm->name);
            paint_box_text(lp, {{cx0 + 16.0f + name_w, y + 1.0f}, {cell_r - 84.0f, y + 18.0f}}, detail, 9.5f, pal::faint_text);
        }
        paint_box_text(lp, {{cx0 + 8.0f, y + 18.0f}, {cell_r - 84.0f, y + 40.0f}}, chords, 11.0f,
                       wx::Color::hex(0x92c9b1));

        const float cy = y + 20.0f;
        const wx::Rect play{{cell_r - 78.0f, cy - 10.0f}, {cell_r - 56.0f, cy + 10.0f}};
        // The buttons go through ui, not the clipped painter, so a half-scrolled cell could put
        // them over the chips. They are left out unless the play button's centre is inside the
        // list; both buttons share that height, so one test serves both.
        if (!list.contains(play.center())) continue;
        const wx::Response pr = ui.interact(play, ui.make_id("bxl_ppl", prog.name), wx::Sense::click_only());
        widgets::paint_toggle_button(ui, play, pr, marked ? "\u25a0" : "\u25b6", marked, bc::green);
        ui.hover_text(pr, "Hear it through the track's instrument");
        if (pr.clicked) {
            // The same button starts and stops. The mark is updated here by hand right after the
            // command, and as it holds a single name, starting another progression moves it there.
            if (marked) {
                run_panel_command(ctx, "bexlow_audition", json::Value{{"track", "plugin"}, {"stop", true}});
                state.auditioned_progression.reset();
            } else {
                run_panel_command(ctx, "bexlow_audition", json::Value{{"track", "plugin"}, {"progression", prog.name}});
                state.auditioned_progression = prog.name;
            }
        }
        // This button leaves the panel state alone: a click just opens the address named in its
        // hover text.
        const wx::Rect daw{{cell_r - 52.0f, cy - 10.0f}, {cell_r - 6.0f, cy + 10.0f}};
        const wx::Response dr = ui.interact(daw, ui.make_id("bxl_pw", prog.name), wx::Sense::click_only());
        widgets::paint_toggle_button(ui, daw, dr, "Quelvor \u2197", false, pal::faint_text);
        ui.hover_text(dr, "Writing a progression to a clip happens in Quelvor, the free DAW: open " + url);
        if (dr.clicked) widgets::open_url(url);
    }
}

}  // namespace quelvor::panel
