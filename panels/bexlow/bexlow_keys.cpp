// The chord panel's trigger-key map, chord pads and now-playing view, and
// the slot audition they share.
#include <algorithm>
#include <cmath>
#include <string>

#include "bexlow/bexlow_panel.h"
#include "param/panel_jobs.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/paint.h"
#include "widgets/palette.h"

namespace quelvor::panel {

namespace pal = widgets::palette;
namespace bc = bexlow_colour;

namespace {


// The second modulo brings a negative note back into 0..11: -1 gives -1, then 11, a white B.
bool is_white(int note) {
    const int pc = ((note % 12) + 12) % 12;
    return pc == 0 || pc == 2 || pc == 4 || pc == 5 || pc == 7 || pc == 9 || pc == 11;
}

// The range test comes before the index, so a note outside 0..127 reads as unlit. The keyboard
// needs this, because a high base_note puts base + 23 above 127.
bool flag_at(const NoteFlags& flags, int note) { return note >= 0 && note < 128 && flags[static_cast<std::size_t>(note)]; }

// The pointer goes into state.rows, so it holds only until the rows are rebuilt. It is null when
// the slot has no row, as before the first view is built, and callers test for that.
const BexlowChordRow* row_of(const BexlowPanelState& state, std::uint32_t slot) {
    return slot < state.rows.size() ? &state.rows[slot] : nullptr;
}

// Sends one audition edge and leaves the state alone: the callers keep held_slot_on in step, so
// each start is matched by one end. Velocity goes out only with the start.
void send_hold(PanelContext& ctx, std::uint32_t slot, bool on) {
    json::Value args{{"track", "plugin"}, {"slot", slot}, {"on", on}};
    if (on) args["velocity"] = 100;
    run_panel_command(ctx, "bexlow_audition", args);
}

// "diatonic" has no case of its own and shares the faint grey with a tag that is not listed here.
wx::Color role_colour(std::string_view tag) {
    if (tag == "borrowed") return bc::teal;
    if (tag == "secondary") return wx::Color::hex(0xc97a3a);
    if (tag == "chromatic") return wx::Color::hex(0xe06a5e);
    if (tag == "passing") return bc::violet;
    return pal::faint_text;
}

wx::Color lighten(wx::Color c, float t) { return widgets::mix_colour(c, wx::Color::white(), t); }

// Joins the chord line, the note names, the trigger key and, when the slot is among the
// suggestions, the reason for it. The first suggestion with this slot ends the search.
std::string tooltip_of(const BexlowPanelState& state, const BexlowChordRow& row, std::uint32_t slot) {
    std::string t = row.name + "  \u00b7  " + row.numeral + "  \u00b7  " + row.role_label + "\n";
    for (std::size_t i = 0; i < row.note_names.size(); ++i) t += (i ? " " : "") + row.note_names[i];
    t += "\nClick and hold to hear it through the track's instrument. Key " + bexlow_note_name(row.trigger_key) + ".";
    for (const BexlowSuggestion& s : state.suggestions)
        if (s.slot == slot) {
            t += "\nSuggested next (" + s.reason + ").";
            break;
        }
    return t;
}

// Places each control by its distance from the card's right edge: layout choice from 108 to 8,
// dropdown from 232 to 114, octave buttons from 282 to 240. A change to one width has to move the
// controls to its left.
void draw_title_controls(PanelContext& ctx, wx::Ui& ui, wx::Rect card, const BexlowPanelState& state) {
    const float R = card.max.x, T = card.min.y;
    static const std::vector<std::string> layouts = {"Keys", "Pads"};
    const double layout = std::round(param_value(ctx.view, "layout"));
    const wx::Rect lr{{R - 108.0f, T + 4.0f}, {R - 8.0f, T + 21.0f}};
    // The test layout > 0 sends a negative value and NaN to option 0 before the cast to an
    // unsigned index.
    if (auto pick = widgets::draw_segmented_choice(ui, lr, ui.make_id("seg", "plugin", "layout"), layouts,
                                                   layout > 0 ? static_cast<std::size_t>(layout) : 0, bc::teal))
        set_params(ctx, {{"layout", static_cast<double>(*pick)}});

    static const std::vector<std::string> outside = {"Others: ignored", "Others: pass", "Others: in key"};
    // clamp hands NaN back unchanged, since both of its comparisons are false, so the isnan test
    // below is still needed before the cast.
    const double o = std::clamp(std::round(param_value(ctx.view, "outside")), 0.0, 2.0);
    if (auto pick = widgets::draw_dropdown(ui, {{R - 232.0f, T + 4.0f}, {R - 114.0f, T + 21.0f}}, ui.make_id("bxl_outside"),
                                           outside, static_cast<std::size_t>(std::isnan(o) ? 0 : o)))
        apply_params_json(ctx, json::Value{{"outside", static_cast<double>(*pick)}});

    // The pad grid sits on fixed notes from 36 up, so moving the base note means nothing there.
    // The two controls above belong to both layouts and must come before this return.
    if (state.pads_layout) return;
    for (int k = 0; k < 2; ++k) {
        const float left = R - 282.0f + 22.0f * static_cast<float>(k);
        const wx::Rect r{{left, T + 4.0f}, {left + 20.0f, T + 21.0f}};
        const wx::Response resp = ui.interact(r, ui.make_id("bxl_oct", k), wx::Sense::click_only());
        widgets::paint_toggle_button(ui, r, resp, k == 0 ? "\u2212" : "+", false, bc::teal);
        ui.hover_text(resp, "Move the trigger keys an octave");
        if (resp.clicked) {
            // The clamp can shorten the step: 90 + 12 = 102 becomes 96, and the next step down
            // gives 84. At 96 the highest key is 96 + 23 = 119, still a MIDI note.
            const int next = std::clamp(static_cast<int>(state.base_note) + (k == 0 ? -12 : 12), 0, 96);
            apply_params_json(ctx, json::Value{{"base_note", static_cast<double>(next)}});
        }
    }
}

// Draws 24 keys from the base note. White keys share the width equally and are drawn first; black
// keys follow, so they lie on top. A black key's chord name goes in a chip in the strip of height
// s above the keys.
void draw_keyboard(PanelContext& ctx, wx::Ui& ui, wx::Rect content, BexlowPanelState& state, const NoteFlags& held,
                   bool compact) {
    const wx::Painter p = ui.painter();
    const float l = content.min.x, t = content.min.y, r = content.max.x, b = content.max.y;
    const float s = compact ? 16.0f : 20.0f;
    const float Y = t + s, h = b - Y;
    const int base = state.base_note;
    std::vector<int> whites;
    // Any 24 neighbouring notes hold 14 white ones, so the key width does not change with the base
    // note.
    for (int n = base; n <= base + 23; ++n)
        if (is_white(n)) whites.push_back(n);
    if (whites.empty()) return;
    const float w = (r - l) / static_cast<float>(whites.size());
    const BexlowChordRow* held_row = state.held_slot_on ? row_of(state, state.held_slot) : nullptr;
    // A key lights for the meter's held flag or for the slot held with the mouse. The second part
    // also lights the key when the press began on that slot's pad.
    auto lit = [&](int note) { return flag_at(held, note) || (held_row != nullptr && held_row->trigger_key == note); };

    for (std::size_t i = 0; i < whites.size(); ++i) {
        const int note = whites[i];
        const int d = note - base;
        // The slot follows the distance from the base note, not the key's colour. With base D3,
        // the white F3 is at distance 3 and plays slot 15, while the black F#3 plays slot 2.
        const std::uint32_t slot = bexlow_key_slot(d);
        const float kl = l + static_cast<float>(i) * w;
        const wx::Rect key{{kl, Y}, {kl + w - 1.0f, b}};
        const float cx = kl + w * 0.5f;
        p.rect_filled(key, {0, 0, 3, 3},
                      lit(note) ? wx::Color::hex(0x8bc3d1) : d < 12 ? wx::Color::hex(0xd4d7dc) : wx::Color::hex(0xc4c8ce));
        if (const BexlowChordRow* row = row_of(state, slot))
            paint_fitted_label(p, {cx, b - 30.0f}, wx::Align2::center_center(), row->name, 11.0f, 7.5f, w - 4.0f,
                               wx::Color::hex(0x1a1c20));
        // Numbers run 1 to 7 within each group of seven slots: slot 2 shows 3, slot 9 also shows
        // 3, and slot 15 shows 2.
        paint_caps(p, {cx, b - 14.0f}, wx::Align2::center_top(), std::to_string(slot % 7 + 1),
                   d < 12 ? wx::Color::hex(0x3a6f80) : wx::Color::hex(0x555a63));
        if (!compact && note % 12 == 0)
            p.text({kl + 3.0f, Y + 7.0f + 0.58f * h}, wx::Align2::left_center(), bexlow_note_name(note),
                   {8.0f, wx::Family::monospace}, wx::Color::hex(0x60646b));
        const wx::Response resp = ui.interact(key, ui.make_id("bxl_key", note), wx::Sense::click_only());
        // A key without a row is still drawn but starts no audition.
        if (slot < state.rows.size()) audition_bexlow_slot(ctx, resp, state, slot);
    }
    for (int note = base; note <= base + 23; ++note) {
        if (is_white(note)) continue;
        const std::uint32_t slot = bexlow_key_slot(note - base);
        // The number of white keys below the note gives the edge on which the black key is
        // centred. From base 48, note 49 has one white key below it, so its centre is one key
        // width in, less 0.5 for the middle of the 1-wide gap.
        const auto j = static_cast<float>(std::count_if(whites.begin(), whites.end(), [&](int n) { return n < note; }));
        const float c = l + j * w - 0.5f;
        // The black key takes 0.56 of the height but leaves 40 free below for the white keys'
        // labels, and never goes under 0.3. With h = 200 it is 112 high, with h = 80 it is 40, and
        // with h = 50 it is 15.
        const wx::Rect key{{c - 0.31f * w, Y}, {c + 0.31f * w, Y + std::max(0.3f * h, std::min(0.56f * h, h - 40.0f))}};
        const bool on = lit(note);
        p.rect_filled(key, {0, 0, 2, 2}, on ? wx::Color::hex(0x745fa1) : wx::Color::hex(0x1c1d21));
        float cw = std::min(1.3f * w, 2.0f * w - 4.0f);
        // Neighbouring black keys can be one white key apart, so on narrow keys the chip stays 2
        // under that distance: w = 40 gives 38 instead of 52.
        if (w < 50.0f) cw = std::min(cw, w - 2.0f);
        const wx::Rect chip{{c - cw * 0.5f, t + 1.0f}, {c + cw * 0.5f, t + s - 3.0f}};
        p.rect_filled(chip, wx::CornerRadii::same(3), on ? wx::Color::hex(0x625586) : wx::Color::hex(0x343143));
        if (const BexlowChordRow* row = row_of(state, slot))
            paint_fitted_label(p, chip.center(), wx::Align2::center_center(), row->name, 10.0f, 7.0f, cw - 4.0f, pal::text);
        const wx::Response resp = ui.interact(key, ui.make_id("bxl_bkey", note), wx::Sense::click_only());
        if (slot < state.rows.size()) audition_bexlow_slot(ctx, resp, state, slot);
    }
    // Each octave has seven white keys whatever the base note, so this line parts distances 0..11
    // from 12..23, as the two key shades do.
    if (!compact)
        p.line_segment({l + 7.0f * w, Y}, {l + 7.0f * w, b}, {1.5f, wx::Color::premultiplied(55, 125, 140, 178)});
}

// A picture only: it takes no Ui, so its pads cannot be pressed.
void draw_pad_grid(const wx::Painter& p, wx::Rect content, const BexlowPanelState& state, const NoteFlags& held) {
    const float l = content.min.x, t = content.min.y;
    const float pw = (content.width() - 12.0f) / 4.0f, ph = (content.height() - 12.0f) / 4.0f;
    for (int i = 0; i < 16; ++i) {
        // Pad 0 is at the bottom left and the rows count upwards: pad 5 gets column 1 and row 2,
        // the third row from the top.
        const int col = i % 4, row = 3 - i / 4;
        const wx::Rect pad = wx::Rect::from_min_size(
            {l + static_cast<float>(col) * (pw + 4.0f), t + static_cast<float>(row) * (ph + 4.0f)}, {pw, ph});
        const std::uint32_t slot = bexlow_pad_slot(i);
        // The held flag covers the pad's own note; the glow covers a slot that sounds or is held
        // by other means. A glow falling by 0.82 a frame keeps the pad lit through 0.55 and drops
        // it at 0.45.
        const bool on = flag_at(held, 36 + i) || state.slot_glow[slot] > 0.5f;
        p.rect(pad, wx::CornerRadii::same(3), on ? wx::Color::hex(0x407e8c) : pal::control_fill, {1.0f, pal::outline});
        if (const BexlowChordRow* r = row_of(state, slot))
            paint_fitted_label(p, pad.center(), wx::Align2::center_center(), r->name, 12.0f, 9.0f, pw - 8.0f, pal::text);
        p.text({pad.min.x + 5.0f, pad.min.y + 8.0f}, wx::Align2::left_center(), bexlow_note_name(36 + i),
               {8.5f, wx::Family::monospace}, pal::faint_text);
    }
}

}  // namespace

// Note 71 gives 71 % 12 = 11 and 71 / 12 - 1 = 4, so "B4". The spelling is fixed per pitch class
// and does not follow the key.
std::string bexlow_note_name(int note) {
    static constexpr const char* names[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    return std::string(names[((note % 12) + 12) % 12]) + std::to_string(note / 12 - 1);
}

// Called for each drawn pad and key with that frame's response. A press starts a hold, further
// frames of it change nothing, and the first frame without it ends the hold. The three held fields
// are the memory between frames.
void audition_bexlow_slot(PanelContext& ctx, const wx::Response& r, BexlowPanelState& state, std::uint32_t slot) {
    // The pad and the key of one slot both follow this rule every frame; only
    // the widget the press began on may end the hold.
    const bool mine = state.held_slot_on && state.held_slot == slot && state.held_by == r.id.value;
    if (r.held || r.pressed) {
        // Without this return the start command would go out again on every frame of the press.
        if (mine) return;
        // One slot sounds at a time. The old hold must end here, before held_slot is overwritten
        // below, or the stop would name the new slot and the old chord would ring on.
        if (state.held_slot_on) {
            state.held_slot_on = false;
            send_hold(ctx, state.held_slot, false);
        }
        state.held_slot_on = true;
        state.held_slot = slot;
        state.held_by = r.id.value;
        send_hold(ctx, slot, true);
    } else if (mine) {
        state.held_slot_on = false;
        send_hold(ctx, slot, false);
    }
}

// Needs no widget response, only the state and the mouse buttons. If audition_bexlow_slot has
// already ended the hold, held_slot_on is false and no second stop is sent.
void release_orphan_hold(PanelContext& ctx, const wx::Ui& ui, BexlowPanelState& state) {
    if (state.held_slot_on && !ui.any_button_down()) {
        state.held_slot_on = false;
        send_hold(ctx, state.held_slot, false);
    }
}

void draw_bexlow_trigger_map(PanelContext& ctx, wx::Ui& ui, wx::Rect card, BexlowPanelState& state,
                             const NoteFlags& held, bool compact) {
    const wx::Painter p = ui.painter();
    const std::string title =
        state.pads_layout ? std::string("PADS  \u00b7  16 FROM C1")
                          : "KEYS  \u00b7  " + bexlow_note_name(state.base_note) + "\u2013" +
                                bexlow_note_name(static_cast<std::uint8_t>(state.base_note + 23));
    const wx::Rect content = paint_section_card(p, card, title, bc::teal);
    // The controls reach 282 in from the right edge and share the line with the title, so a
    // compact card shows them only when it is wider than 560.
    if (!compact || card.width() > 560.0f) draw_title_controls(ctx, ui, card, state);
    if (state.pads_layout) draw_pad_grid(p, content, state, held);
    else draw_keyboard(ctx, ui, content, state, held, compact);
}

// First works out a rectangle for each of the 12 slots, 0-6 and 14-18, then draws and handles them
// in one loop that no longer depends on the arrangement.
void draw_bexlow_pads(PanelContext& ctx, wx::Ui& ui, wx::Rect strip, BexlowPanelState& state, bool compact) {
    const wx::Painter p = ui.painter();
    const float w = strip.width(), h = strip.height();
    struct Place {
        std::uint32_t slot;
        wx::Rect r;
    };
    std::vector<Place> places;
    if (w < 900.0f) {
        const float rh = (h - 5.0f) / 2.0f;
        // Seven pads have six gaps of 5 and five pads have four, hence 30 and 20. Both rows fill
        // the strip, so the lower pads are wider: at w = 800 they are 156 against 110.
        const float mw = (w - 30.0f) / 7.0f, cw = (w - 20.0f) / 5.0f;
        for (int i = 0; i < 7; ++i) {
            const float x = strip.min.x + static_cast<float>(i) * (mw + 5.0f);
            places.push_back({static_cast<std::uint32_t>(i), {{x, strip.min.y}, {x + mw, strip.min.y + rh}}});
        }
        for (int i = 0; i < 5; ++i) {
            const float x = strip.min.x + static_cast<float>(i) * (cw + 5.0f);
            places.push_back({static_cast<std::uint32_t>(14 + i), {{x, strip.min.y + rh + 5.0f}, {x + cw, strip.max.y}}});
        }
    } else {
        // A main pad is 1.25 units wide and a colour pad 1: 7 * 1.25 + 5 = 13.75 units. The 64 is
        // eleven gaps of 5 plus the extra 9 between the groups.
        const float c = (w - 64.0f) / 13.75f;
        float x = strip.min.x;
        for (int i = 0; i < 7; ++i) {
            places.push_back({static_cast<std::uint32_t>(i), {{x, strip.min.y}, {x + 1.25f * c, strip.max.y}}});
            x += 1.25f * c + 5.0f;
        }
        x += 9.0f;
        for (int i = 0; i < 5; ++i) {
            places.push_back({static_cast<std::uint32_t>(14 + i), {{x, strip.min.y}, {x + c, strip.max.y}}});
            x += c + 5.0f;
        }
        if (!compact) {
            // The main pads end at 8.75c + 30 and the colour pads begin at 8.75c + 44, so 37 is
            // the middle of the gap.
            const float sx = strip.min.x + 8.75f * c + 37.0f;
            p.line_segment({sx, strip.min.y + 10.0f}, {sx, strip.max.y - 10.0f}, {1.0f, wx::Color::hex(0x2c3035)});
        }
    }
    for (const Place& place : places) {
        const std::uint32_t slot = place.slot;
        const BexlowChordRow* row = row_of(state, slot);
        if (row == nullptr) continue;
        const wx::Rect r = place.r;
        const float pw = r.width(), ph = r.height();
        const bool main = slot < 7;
        const wx::Color accent = main ? bc::teal : bc::violet;
        const float g = state.slot_glow[slot];
        const wx::Response resp = ui.interact(r, ui.make_id("bxl_pad", slot), wx::Sense::click_only());
        const wx::Color base = resp.hovered ? pal::hovered_fill : pal::control_fill;
        std::optional<std::size_t> suggestion;
        // The index is kept, not just the match, because the first suggestion is marked more
        // strongly than the others.
        for (std::size_t i = 0; i < state.suggestions.size(); ++i)
            if (state.suggestions[i].slot == slot) {
                suggestion = i;
                break;
            }
        wx::Stroke outline{1.0f, pal::outline};
        // A glowing pad's outline wins over a suggestion's, and both replace the plain one.
        if (g > 0.5f) outline = {1.5f, lighten(accent, 0.3f)};
        else if (suggestion) outline = *suggestion == 0 ? wx::Stroke{2.0f, wx::Color::premultiplied(84, 176, 131, 242)}
                                                        : wx::Stroke{1.3f, wx::Color::premultiplied(53, 111, 83, 153)};
        // The accent share runs from 0.1 at rest to 0.65 at full glow.
        p.rect(r, wx::CornerRadii::same(5), widgets::mix_colour(base, accent, 0.55f * g + 0.1f), outline);
        // Colour pads count from C1: slot 14 gives 14 - 13 = 1 and slot 18 gives C5.
        const std::string position = main ? std::to_string(slot + 1) : "C" + std::to_string(slot - 13);
        paint_caps(p, {r.min.x + 8.0f, r.min.y + 11.0f}, wx::Align2::left_center(), position,
                   widgets::mix_colour(accent, pal::text, 0.3f));
        if (pw > 76.0f)
            paint_fitted_label(p, {r.max.x - 8.0f, r.min.y + 11.0f}, wx::Align2::right_center(), row->numeral, 10.0f, 8.0f,
                               0.55f * pw, pal::dim_text);
        paint_fitted_label(p, {r.center().x, r.center().y + (compact ? 3.0f : 1.0f)}, wx::Align2::center_center(),
                           row->name, compact ? 15.0f : 19.0f, 10.5f, pw - 12.0f, g > 0.5f ? wx::Color::white() : pal::text);
        if ((!compact || ph > 70.0f) && pw > 60.0f) {
            p.text({r.min.x + 8.0f, r.max.y - 10.0f}, wx::Align2::left_center(), bexlow_note_name(row->trigger_key),
                   {9.0f, wx::Family::monospace}, pal::faint_text);
            p.circle_filled({r.max.x - 10.0f, r.max.y - 10.0f}, 3.0f, role_colour(row->role_tag));
            if (suggestion)
                paint_caps(p, {r.max.x - 18.0f, r.max.y - 10.0f}, wx::Align2::right_center(),
                           *suggestion == 0 ? "NEXT" : "OR", bc::green);
        }
        // The tooltip is put together only for the pad under the pointer, which saves the string
        // work for the others on every frame.
        ui.hover_text(resp, resp.hovered ? tooltip_of(state, *row, slot) : std::string());
        audition_bexlow_slot(ctx, resp, state, slot);
    }
}

// Shows the last chord and lights the sounding notes on a small keyboard. The chord stays after
// the sound ends, and the dimmer text then shows that nothing sounds.
void draw_bexlow_now_playing(const wx::Painter& p, wx::Rect card, const BexlowPanelState& state,
                             const NoteFlags& sounding, bool compact) {
    paint_section_card(p, card, "NOW PLAYING", pal::accent);
    const float x = card.min.x, y = card.min.y, right = card.max.x, bottom = card.max.y;
    const bool lit = std::any_of(sounding.begin(), sounding.end(), [](bool b) { return b; });
    std::string name = "\u2014", detail = "Play a key or a pad", notes;
    if (state.last_chord)
        if (const BexlowChordRow* row = row_of(state, *state.last_chord)) {
            name = row->name;
            detail = row->numeral + "  \u00b7  " + row->role_label;
            for (std::size_t i = 0; i < row->note_names.size(); ++i) notes += (i ? "  " : "") + row->note_names[i];
        }
    const float ny = y + 24.0f + (compact ? 10.0f : 16.0f);
    const wx::Rect nr = p.text({x + 10.0f, ny}, wx::Align2::left_center(), name,
                               {compact ? 18.0f : 26.0f, wx::Family::proportional, 600}, lit ? pal::text : pal::dim_text);
    paint_box_text(p, {{nr.max.x + 12.0f, ny - 9.0f}, {right - 8.0f, ny + 9.0f}}, detail, 11.0f, pal::dim_text);

    const float a = compact ? 14.0f : 22.0f, c = compact ? 16.0f : 22.0f;
    const float kt = ny + a, kb = bottom - 6.0f - c;
    // Notes 36 to 96 are five octaves of seven white keys plus the closing C, so 36 keys share the
    // width. Changing the note range means changing this number.
    const float k = (right - 8.0f - (x + 8.0f)) / 36.0f;
    // In a low card the name and notes lines can use up the height; the keyboard is then left out
    // and the text stays.
    if (kb > kt && k > 0.0f) {
        int i = 0;
        for (int note = 36; note <= 96; ++note) {
            if (!is_white(note)) continue;
            const float kl = x + 8.0f + static_cast<float>(i) * k;
            p.rect_filled({{kl, kt}, {kl + k - 0.8f, kb}}, {0, 0, 2, 2},
                          flag_at(sounding, note) ? pal::accent : wx::Color::hex(0xcfd2d7));
            if (!compact && note % 12 == 0)
                p.text({kl + k * 0.5f, kb - 6.0f}, wx::Align2::center_center(), std::to_string(note / 12 - 1),
                       {7.5f, wx::Family::monospace}, wx::Color::hex(0x70747b));
            ++i;
        }
        int whites_below = 0;
        for (int note = 36; note <= 96; ++note) {
            if (is_white(note)) {
                ++whites_below;
                continue;
            }
            // whites_below * k is the edge between two white keys; starting 0.32k before it
            // centres the 0.64k wide black key there. Note 37 has one white key below, so it sits
            // on the first edge.
            const float bl = x + 8.0f + static_cast<float>(whites_below) * k - 0.32f * k;
            p.rect_filled({{bl, kt}, {bl + 0.64f * k, kt + 0.58f * (kb - kt)}}, {0, 0, 1, 1},
                          flag_at(sounding, note) ? wx::Color::hex(0xc18c3b) : wx::Color::hex(0x1c1d21));
        }
    }
    paint_box_text(p, {{x + 10.0f, kb + 2.0f}, {right - 8.0f, bottom - 6.0f}}, notes, compact ? 10.0f : 11.5f,
                   lit ? pal::text : pal::faint_text);
}

}  // namespace quelvor::panel
