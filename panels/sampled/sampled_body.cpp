// The sampled-instrument panel's body: the articulation row, the board (a
// fretboard over a key strip, or a text box over a keyboard) with its
// auditions, and the player's controls.
#include <algorithm>
#include <cmath>

#include "dsp/sampled/player.h"
#include "param/panel_jobs.h"
#include "sampled/sampled_panel.h"
#include "widgets/choice.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/palette.h"

namespace quelvor::panel {

namespace pal = widgets::palette;

namespace {

constexpr wx::Color k_light = wx::Color::hex(0xf2ece6);
constexpr wx::Color k_muted = wx::Color::hex(0xa89e96);
constexpr wx::Color k_faint = wx::Color::hex(0x746a63);
constexpr wx::Color k_rule = wx::Color::hex(0x2a2522);
constexpr wx::Color k_well = wx::Color::hex(0x080707);

wx::Color toward(wx::Color c, float t) { return widgets::mix_colour(c, k_ulvan_accent, t); }

// Folds ASCII letters only; other bytes, such as those of UTF-8 letters, have to match exactly.
bool same_ascii_fold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_black(int note) {
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: -2 becomes 10, a black key.
    const int pc = ((note % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Paints the white keys, then the black keys over them, then treats the whole strip as one click
// area. Keys share the width equally by white key count, and both the black keys and the click are
// placed from that same white key list. state.loaded must be set, as it is dereferenced at once.
void draw_keyboard(PanelContext& ctx, wx::Ui& ui, wx::Rect kb, const UlvanPanelState& state, const UlvanMeter& meter) {
    const LoadedInstrument& inst = *state.loaded;
    const wx::Painter p = ui.painter();
    p.rect_filled(kb, wx::CornerRadii::same(3), k_well);
    const int lo = state.keyboard_low, hi = state.keyboard_high;
    std::vector<int> whites;
    for (int n = lo; n <= hi; ++n)
        if (!is_black(n)) whites.push_back(n);
    // The floor of 1 avoids a division by zero when the span holds no white key, for instance a
    // single black note.
    const float w = kb.width() / static_cast<float>(std::max<std::size_t>(whites.size(), 1));
    const int range_lo = inst.document.range[0], range_hi = inst.document.range[1];
    // A negative articulation from the meter is treated as articulation 0 when choosing which
    // keyswitch to tint strongly.
    const std::int32_t current = std::max<std::int32_t>(meter.articulation, 0);
    // Gives the articulation index tied to a note, or nothing for an ordinary key. The first entry
    // wins if a note is listed twice.
    auto keyswitch = [&](int note) -> std::optional<std::int64_t> {
        for (const auto& [k, v] : state.keyswitch_keys)
            if (k == note) return v;
        return std::nullopt;
    };
    const wx::Color acc = k_ulvan_accent;
    // Moves one colour channel from one value towards another by t, rounded and held to a byte:
    // from 200 to 100 at 0.75 gives 125.
    auto part = [](int from, int to, float t) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(from + (to - from) * t), 0L, 255L));
    };
    // The glow table is read only when it has its full 128 entries and the note lies in 0 to 127;
    // otherwise the key is drawn unlit.
    auto glow = [&](int note) { return note >= 0 && note < 128 && state.note_glow.size() == 128 ? state.note_glow[note] : 0.0f; };
    for (std::size_t j = 0; j < whites.size(); ++j) {
        const int note = whites[j];
        const float x = kb.min.x + static_cast<float>(j) * w;
        wx::Color base;
        if (auto v = keyswitch(note)) {
            // Both keyswitch tints lean to the accent colour, the current articulation's more
            // strongly (0.75 against 0.35). Keyswitch colouring comes before the range test, so a
            // keyswitch looks the same inside or outside the playable range.
            base = *v == current ? wx::Color::rgb(part(200, acc.r, 0.75f), 131, part(210, acc.b, 0.75f))
                                 : wx::Color::rgb(part(154, acc.r, 0.35f), 140, part(166, acc.b, 0.35f));
        } else {
            base = note >= range_lo && note <= range_hi ? wx::Color::hex(0xc8ccd2) : wx::Color::hex(0x4a4e55);
        }
        p.rect_filled({{x + 0.5f, kb.min.y}, {x + w - 0.5f, kb.max.y}}, wx::CornerRadii::same(1), toward(base, glow(note)));
        // Only C keys are labelled, with note 60 as C4 (60 / 12 - 1), and only when a key is at
        // least 9 wide.
        if (w >= 9.0f && note % 12 == 0)
            p.text({x + w / 2.0f, kb.max.y - 6.0f}, wx::Align2::center_center(), "C" + std::to_string(note / 12 - 1),
                   {7.5f, wx::Family::monospace}, wx::Color::hex(0x303338));
    }
    // A black key is placed from the white key just below it, so the search starts at 1 at the
    // lowest. If the span begins on a black key, that white key isn't in the list and the black
    // key is left out.
    for (int note = std::max(lo, 1); note <= hi; ++note) {
        if (!is_black(note)) continue;
        const auto j = std::find(whites.begin(), whites.end(), note - 1);
        if (j == whites.end()) continue;
        // The right edge of the white key below, which the black key straddles: with w at 10 it
        // reaches 3.2 to each side.
        const float edge = kb.min.x + static_cast<float>(j - whites.begin() + 1) * w;
        wx::Color base;
        if (keyswitch(note)) base = wx::Color::rgb(part(34, acc.r, 0.55f), 75, part(40, acc.b, 0.55f));
        else base = note >= range_lo && note <= range_hi ? wx::Color::hex(0x1a1c1f) : wx::Color::hex(0x26282c);
        p.rect_filled({{edge - 0.32f * w, kb.min.y}, {edge + 0.32f * w, kb.min.y + 0.6f * kb.height()}},
                      wx::CornerRadii::same(1), toward(base, glow(note)));
    }
    p.rect_stroke(kb, wx::CornerRadii::same(3), {1.0f, k_rule});
    const wx::Response r = ui.interact(kb, ui.make_id("sm_keys", "plugin"), wx::Sense::click_only());
    ui.hover_text(r, state.keyswitch_keys.empty() ? "Playable range lit"
                                                  : "Tinted keys are keyswitches: playing one switches articulation");
    // The width test also guards the division that follows.
    if (!r.clicked || w <= 0.0f) return;
    // floor, not a plain cast: a pointer slightly left of the strip gives -0.3, which a cast would
    // turn into key 0 but floor turns into -1, refused below. The exact right edge gives an index
    // equal to the key count and is refused too.
    const float k = std::floor((r.pointer.x - kb.min.x) / w);
    if (k < 0 || static_cast<std::size_t>(k) >= whites.size()) return;
    const int note = whites[static_cast<std::size_t>(k)];
    // A keyswitch changes the articulation rather than sounding a note. The stored index is signed
    // and may not fit this instrument, hence both bounds. Other keys sound only inside the
    // playable range.
    if (auto v = keyswitch(note)) {
        if (*v >= 0 && static_cast<std::size_t>(*v) < inst.articulations.size())
            run_panel_command(ctx, "sampled_articulation",
                              json::Value{{"track", "plugin"}, {"articulation", inst.articulations[*v].id}});
    } else if (note >= range_lo && note <= range_hi) {
        // Unsigned: the audition reads only unsigned whole numbers as the note and velocity.
        run_panel_command(ctx, "sampled_audition", json::Value{{"track", "plugin"}, {"note", static_cast<unsigned>(note)},
                                                                {"velocity", 96u}});
    }
}

}  // namespace

// Finds the articulation named by the saved state, matching id or label without regard to ASCII
// case; the first in instrument order wins. With no name or no match it takes the first main
// articulation, or else 0. That 0 comes back even for an empty articulation list, so check it
// before using it as an index.
std::size_t ulvan_state_articulation(const LoadedInstrument& inst, const std::optional<std::string>& state_text) {
    const SampledAsset asset = parse_sampled_asset(state_text ? std::optional<std::string_view>(*state_text) : std::nullopt);
    if (asset.articulation)
        for (std::size_t i = 0; i < inst.articulations.size(); ++i)
            if (same_ascii_fold(inst.articulations[i].id, *asset.articulation) ||
                same_ascii_fold(inst.articulations[i].label, *asset.articulation))
                return i;
    return inst.main.empty() ? 0 : inst.main.front();
}

// Draws one cell per label. Each label pairs an articulation index with its text, so a cell's
// position is not its articulation index, and clicks go through the pair's first member.
void draw_ulvan_articulations(PanelContext& ctx, wx::Ui& ui, float top, const UlvanLayout& l, UlvanPanelState& state,
                              const CommandContext& command, const UlvanMeter& meter) {
    const LoadedInstrument& inst = *state.loaded;
    const wx::Painter p = ui.painter();
    const float y0 = top + 9.0f;
    p.text({l.inner.min.x, y0 + 13.0f}, wx::Align2::left_center(), "ARTICULATION", {9.5f, wx::Family::proportional}, k_faint,
           0.9f);
    const std::size_t state_index = ulvan_state_articulation(inst, command.state);
    const auto& labels = state.articulation_labels;
    const std::size_t cells = std::min<std::size_t>(labels.size(), 64);
    const float x0 = l.inner.min.x + 92.0f;
    // Cells are 118 wide until the row runs out: three labels want 354, but an inner width of 400
    // leaves 308, so each gets about 102.
    const float x1 = x0 + std::min(118.0f * static_cast<float>(labels.size()), l.inner.width() - 92.0f);
    std::size_t selected = 0;
    bool found = false;
    // The articulation the player reports wins over the saved one, so the highlight follows
    // keyswitches as they are played.
    for (std::size_t i = 0; i < cells && !found; ++i)
        if (meter.articulation >= 0 && labels[i].first == static_cast<std::size_t>(meter.articulation)) selected = i, found = true;
    // Reached when the meter reports none or one that has no label here. If this fails too, the
    // first cell stays selected.
    for (std::size_t i = 0; i < cells && !found; ++i)
        if (labels[i].first == state_index) selected = i, found = true;
    const float cw = (x1 - x0) / static_cast<float>(std::max<std::size_t>(cells, 1));
    for (std::size_t i = 0; i < cells; ++i) {
        const wx::Rect cell{{x0 + cw * static_cast<float>(i), y0}, {x0 + cw * static_cast<float>(i + 1), y0 + 26.0f}};
        const wx::Response r = ui.interact(cell, ui.make_id("sm_art", "plugin", i), wx::Sense::click_only());
        const wx::Rect in = cell.shrink(1.0f);
        wx::Color label = pal::dim_text;
        if (i == selected) {
            p.rect(in, wx::CornerRadii::same(2), widgets::mix_colour(pal::control_fill, k_ulvan_accent, 0.3f),
                   {1.0f, widgets::mix_colour(pal::outline, k_ulvan_accent, 0.65f)});
            label = widgets::mix_colour(k_ulvan_accent, wx::Color::white(), 0.35f);
        } else if (r.hovered) {
            p.rect_filled(in, wx::CornerRadii::same(2), pal::control_fill);
            label = pal::text;
        }
        p.text(in.center(), wx::Align2::center_center(), labels[i].second, {11.0f, wx::Family::proportional}, label, 0.0f,
               std::max(in.width() - 4.0f, 1.0f));
        // A click on the selected cell sends nothing. The bound keeps a label whose index does not
        // fit the loaded instrument from reading past its articulations.
        if (r.clicked && i != selected && labels[i].first < inst.articulations.size())
            run_panel_command(ctx, "sampled_articulation",
                              json::Value{{"track", "plugin"}, {"articulation", inst.articulations[labels[i].first].id}});
    }
    p.rect_stroke({{x0, y0}, {x1, y0 + 26.0f}}, wx::CornerRadii::same(3), {1.0f, pal::outline});
    // Shown when the articulation now playing differs from the one in the saved state, to explain
    // why the highlight has moved.
    if (meter.articulation >= 0 && static_cast<std::size_t>(meter.articulation) != state_index &&
        static_cast<std::size_t>(meter.articulation) < inst.articulations.size())
        p.text({x1 + 10.0f, y0 + 13.0f}, wx::Align2::left_center(), "KEYSWITCHED", {9.5f, wx::Family::proportional},
               k_ulvan_accent, 0.9f);
}

// Stacks the controls under the board when the area is tall or narrow, and puts them to its right
// otherwise. The board may come out with no height or width in a small area; draw_ulvan_board
// draws nothing then.
UlvanBody ulvan_body_layout(const wx::Rect& inner, float articulation_bottom) {
    UlvanBody b;
    const bool tall = inner.height() >= 420.0f;
    b.narrow = inner.width() < 760.0f;
    b.hb = b.narrow ? 26.0f : tall ? 36.0f : 30.0f;
    const float board_top = articulation_bottom + 10.0f;
    if (tall || b.narrow) {
        // The controls' height is the knob size hb plus 62 for the knob's surroundings and the row
        // of toggles: 98 in a tall, wide area where hb is 36.
        const float ctop = inner.max.y - (30.0f + b.hb + 32.0f);
        b.controls = {{inner.min.x, ctop}, {inner.max.x, inner.max.y}};
        b.board = {{inner.min.x, board_top}, {inner.max.x, ctop - 10.0f}};
    } else {
        // The controls take 36% of the width within 330 to 470: an inner width of 1000 gives them
        // 360 and leaves the board 628 after the gap of 12.
        const float cw = std::clamp(0.36f * inner.width(), 330.0f, 470.0f);
        b.controls = {{inner.max.x - cw, board_top}, {inner.max.x, inner.max.y}};
        b.board = {{inner.min.x, board_top}, {inner.max.x - cw - 12.0f, inner.max.y}};
    }
    return b;
}

// Places fret n between the nut (n = 0) and the right edge (n = frets), with gaps shrinking to the
// right. The factor 0.55 softens the real 2^(-n/12) taper so high frets stay wide enough to hit:
// with 12 frets over 100 units, fret 6 lands near 54.7 instead of 58.6. Drawing and click testing
// both rely on this function.
float ulvan_fret_x(int n, int frets, float nut, float right) {
    // With no frets the divisor below would be 0, so each position falls on the nut.
    if (frets <= 0) return nut;
    const double len = right - nut;
    const double num = 1.0 - std::pow(2.0, -0.55 * n / 12.0), den = 1.0 - std::pow(2.0, -0.55 * frets / 12.0);
    return static_cast<float>(nut + len * num / den);
}

// Without strings it draws the about text over a keyboard; with strings, a fretboard over a thin
// key strip. The fretboard is painted from back to front (neck, inlays, hand, frets, strings,
// sounding notes), so moving a step can hide another. The click test at the end reuses the
// drawing's geometry and must change with it.
void draw_ulvan_board(PanelContext& ctx, wx::Ui& ui, const UlvanBody& body, UlvanPanelState& state,
                      const UlvanMeter& meter) {
    const LoadedInstrument& inst = *state.loaded;
    const wx::Painter p = ui.painter();
    const wx::Rect board = body.board;
    if (board.height() <= 0.0f || board.width() <= 0.0f) return;
    // At most 8 strings are drawn and clickable, and the per-string state below is indexed up to
    // this count.
    const std::size_t count = std::min<std::size_t>(inst.strings.count, 8);
    if (count == 0) {
        // The keyboard takes 60% of the board within 60 to 150: a height of 200 gives 120, which
        // leaves the text box 72 after the gap of 8.
        const float kh = std::clamp(0.6f * board.height(), 60.0f, 150.0f);
        const wx::Rect kb{{board.min.x, board.max.y - kh}, board.max};
        const wx::Rect box{board.min, {board.max.x, kb.min.y - 8.0f}};
        if (box.height() > 0.0f) {
            p.rect(box, wx::CornerRadii::same(4), k_well, {1.0f, k_rule});
            // Word-wrapped by hand: the painter draws single lines.
            const float width = box.width() - 24.0f;
            const wx::FontId font{12.0f, wx::Family::proportional};
            std::string line, word;
            float y = box.min.y + 12.0f;
            // Lines that run past the bottom are cut at the box instead of spilling over the
            // keyboard.
            const wx::Painter clipped = p.with_clip(box);
            auto flush = [&] {
                clipped.text({box.min.x + 12.0f, y}, wx::Align2::left_top(), line, font, k_muted);
                y += 17.0f;
                line.clear();
            };
            const std::string& about = inst.document.about;
            // Runs one step past the end so that the last word is handled like one followed by a
            // space.
            for (std::size_t i = 0; i <= about.size(); ++i) {
                if (i == about.size() || about[i] == ' ' || about[i] == '\n') {
                    const std::string next = line.empty() ? word : line + " " + word;
                    // The empty-line test lets a word wider than the box have a line of its own;
                    // without it, an empty line would be flushed ahead of that word.
                    if (!line.empty() && p.text_size(next, font).x > width) {
                        flush();
                        line = word;
                    } else {
                        line = next;
                    }
                    word.clear();
                    // A newline ends the line even when it is empty, so blank lines in the text
                    // keep their height.
                    if (i < about.size() && about[i] == '\n') flush();
                } else {
                    word += about[i];
                }
            }
            if (!line.empty()) flush();
        }
        draw_keyboard(ctx, ui, kb, state, meter);
        return;
    }
    // The key strip takes 18% of the board's height, at least 22, or 13% and at least 16 when
    // narrow, and 46 at most: a height of 300 gives 46, or 39 when narrow.
    const float s = std::min(std::max(board.height() * (body.narrow ? 0.13f : 0.18f), body.narrow ? 16.0f : 22.0f), 46.0f);
    draw_keyboard(ctx, ui, {{board.min.x, board.max.y - s}, board.max}, state, meter);
    const float fb = board.max.y - s - 8.0f;
    // Too little height for a usable neck leaves just the key strip, which is already drawn by
    // now.
    if (fb - board.min.y < 40.0f) return;

    const int N = inst.strings.frets;
    const wx::Color neck = state.header_art ? state.header_art->shade : wx::Color::hex(0x151619);
    p.rect_filled({board.min, {board.max.x, fb}}, wx::CornerRadii::same(4), k_well);
    // The 54 on the left holds string names and open notes, and the 16 below holds the fret
    // labels.
    const float L = board.min.x + 54.0f, T = board.min.y, R = board.max.x - 4.0f, B = fb - 16.0f;
    p.rect_filled({{L, T}, {R, B}}, {}, neck);
    // Width of the open-string column left of the nut, near that of an average fret: 22 frets over
    // 960 give 40.
    const float w0 = std::clamp((R - L) / static_cast<float>(N + 2), 22.0f, 44.0f);
    const float X0 = L + w0;
    // Fret n is the space from x(n - 1) to x(n), so x(0) is the nut and x(N) the right edge.
    // Inlays, labels, notes and clicks all follow this.
    auto x = [&](int n) { return ulvan_fret_x(n, N, X0, R); };
    static constexpr int inlays[] = {3, 5, 7, 9, 12, 15, 17, 19, 21, 24};
    auto is_inlay = [](int n) { return std::find(std::begin(inlays), std::end(inlays), n) != std::end(inlays); };
    for (int n : inlays) {
        if (n > N) continue;
        const float c = (x(n - 1) + x(n)) / 2.0f;
        // Dots scale with the fret gap but stay between 3 and 7 in radius, so they remain visible
        // on the short high frets.
        const float r = std::min(7.0f, std::max(3.0f, 0.16f * (x(n) - x(n - 1))));
        const wx::Color dot = wx::Color::hex(0x2c3035);
        // Octave frets 12 and 24 get two dots instead of one.
        if (n % 12 == 0) {
            p.circle_filled({c, T + 0.25f * (B - T)}, r, dot);
            p.circle_filled({c, T + 0.75f * (B - T)}, r, dot);
        } else {
            p.circle_filled({c, (T + B) / 2.0f}, r, dot);
        }
    }
    const float pitch = (B - T) / static_cast<float>(count);
    // A hand position below 1 means no band. The band spans four frets: position 5 covers x(4) to
    // x(8), frets 5 to 8. Near the end it is cut at the last fret.
    if (meter.hand >= 1.0f && N > 0) {
        const int h = static_cast<int>(std::lround(meter.hand));
        const float hl = x(std::clamp(h - 1, 0, N)), hr = x(std::min(h + 3, N));
        p.rect_filled({{hl, T}, {hr, B}}, {}, toward(neck, 0.07f));
        if (pitch >= 24.0f)
            p.text({hl + 3.0f, T + 7.0f}, wx::Align2::left_center(), "HAND", {9.5f, wx::Family::proportional},
                   toward(k_faint, 0.4f), 0.9f);
    }
    for (int n = 1; n <= N; ++n) {
        // Whole pixels plus a half keep a one-pixel line on a single pixel column instead of
        // blurring across two.
        const float fx = std::round(x(n)) + 0.5f;
        p.line_segment({fx, T}, {fx, B}, {n % 12 == 0 ? 2.0f : 1.0f, wx::Color::hex(0x4a4f57)});
    }
    p.line_segment({X0, T}, {X0, B}, {3.0f, wx::Color::hex(0x8a9098)});
    // Label 0 is centred in the open column, and the others in the middle of their fret. The size
    // test allows fewer labels than frets.
    for (int n = 0; n <= N && static_cast<std::size_t>(n) < state.fret_labels.size(); ++n) {
        const float c = n == 0 ? (L + X0) / 2.0f : (x(n - 1) + x(n)) / 2.0f;
        p.text({c, B + 9.0f}, wx::Align2::center_center(), state.fret_labels[static_cast<std::size_t>(n)],
               {9.0f, wx::Family::monospace}, is_inlay(n) ? k_muted : k_faint);
    }
    // Divisor for string thickness, kept at 1 for a single string to avoid 0 / 0. With six
    // strings, thickness runs from 1.0 in the top row to 3.2 in the bottom one.
    const float d = count < 3 ? 1.0f : static_cast<float>(count - 1);
    for (std::size_t k = 0; k < count; ++k) {
        // String 0 sits in the bottom row, so rows count down as k counts up. The click code below
        // reverses this.
        const float row = static_cast<float>(count - 1 - k);
        const float y = std::round(T + pitch * (row + 0.5f)) + 0.5f;
        const float width = 1.0f + 2.2f * row / d;
        p.line_segment({L, y}, {R, y}, {width, wx::Color::hex(0x6c727b)});
        if (k < state.string_names.size())
            p.text({board.min.x + 10.0f, y}, wx::Align2::left_center(), state.string_names[k],
                   {std::clamp(0.8f * pitch, 8.0f, 13.0f), wx::Family::proportional, 600}, k_light);
        const int open = inst.strings.open[k];
        if (pitch >= 14.0f)
            p.text({L - 8.0f, y}, wx::Align2::right_center(), ulvan_note_name(open), {9.0f, wx::Family::monospace}, k_faint);
        const float g = state.string_glow[k];
        int f = state.string_fret[k];
        // A negative fret, or a glow that has all but faded, draws no note.
        if (g > 0.01f && f >= 0) {
            // Held to the last fret so the marker stays on the board; the note name below uses the
            // held value too.
            f = std::min(f, N);
            // Lights the string from the stopped fret to the right edge, the part that sounds; an
            // open string lights from the nut.
            p.line_segment({f == 0 ? X0 : x(f), y}, {R, y}, {width + 1.2f, toward(wx::Color::hex(0x6c727b), g)});
            const float cx = f == 0 ? (L + X0) / 2.0f : (x(f - 1) + x(f)) / 2.0f;
            const float radius = std::clamp(0.42f * pitch, 5.0f, 15.0f);
            p.circle({cx, y}, radius, toward(neck, 0.25f + 0.75f * g), {1.0f, toward(k_rule, 0.8f)});
            p.text({cx, y}, wx::Align2::center_center(), ulvan_note_name(open + f),
                   {std::clamp(0.8f * radius, 8.0f, 11.0f), wx::Family::monospace}, wx::Color::hex(0x12100b));
        }
    }
    p.rect_stroke({board.min, {board.max.x, fb}}, wx::CornerRadii::same(4), {1.0f, k_rule});

    const wx::Response r = ui.interact({{L, T}, {R, B}}, ui.make_id("sm_board", "plugin"), wx::Sense::click_only());
    ui.hover_text(r, "Click a fret to hear the note on that string");
    if (!r.clicked || pitch <= 0.0f) return;
    // A click on the very bottom edge would give a row equal to the count, so it is clamped to the
    // last row.
    const int row = std::clamp(static_cast<int>(std::floor((r.pointer.y - T) / pitch)), 0, static_cast<int>(count) - 1);
    // With six strings, a click in the bottom row gives row 5 and string index 0. The command is
    // sent row + 1 instead, which numbers strings from 1 at the top.
    const std::size_t k = count - 1 - static_cast<std::size_t>(row);
    std::optional<int> fret;
    if (r.pointer.x >= L && r.pointer.x < X0) fret = 0;
    // Each fret takes its left edge but not its right, so a click on a fret line counts for the
    // higher fret. A click at the exact right edge matches none and is dropped.
    for (int n = 1; n <= N && !fret; ++n)
        if (r.pointer.x >= x(n - 1) && r.pointer.x < x(n)) fret = n;
    if (!fret) return;
    // The note is the open string's note plus the fret: open note 40 at fret 3 plays 43.
    run_panel_command(ctx, "sampled_audition",
                      json::Value{{"track", "plugin"},
                                  {"note", static_cast<unsigned>(inst.strings.open[k] + *fret)},
                                  {"string", static_cast<unsigned>(row + 1)},
                                  {"velocity", 96u}});
}

// Pairs of parameter name and label, in display order. Five are fixed; the rest appear only if the
// instrument can use them: slide needs strings, fret noise needs strings and a noise articulation,
// release noise a release articulation, and blend exactly two outputs. The views point to string
// literals, so they stay valid after the return.
std::vector<std::pair<std::string_view, std::string_view>> ulvan_knob_entries(const LoadedInstrument& inst, float width) {
    // Measured on the controls' own width, so the side-by-side layout, whose controls are at most
    // 470 wide, gets the short labels.
    const bool wide = width >= 760.0f;
    std::vector<std::pair<std::string_view, std::string_view>> e = {
        {"level_db", "Level"}, {"tone", "Tone"}, {"release_ms", "Release"}, {"vel_curve", "Velocity"}, {"humanize", "Humanize"}};
    const bool strings = inst.strings.count > 0;
    auto has_kind = [&](ArticulationKind k) {
        return std::any_of(inst.articulations.begin(), inst.articulations.end(),
                           [&](const LoadedArticulation& a) { return a.kind == k; });
    };
    if (strings) e.emplace_back("slide_ms", "Slide");
    if (strings && has_kind(ArticulationKind::noise)) e.emplace_back("fret_noise", wide ? "Fret noise" : "Fret nz");
    if (has_kind(ArticulationKind::release)) e.emplace_back("release_noise", wide ? "Release noise" : "Rel. nz");
    if (inst.output_count == 2) e.emplace_back("blend", wide ? "Output blend" : "Blend");
    return e;
}

void draw_ulvan_controls(PanelContext& ctx, wx::Ui& ui, const UlvanBody& body, const wx::Rect& inner,
                         const UlvanPanelState& state) {
    const LoadedInstrument& inst = *state.loaded;
    const float left = body.controls.min.x, top = body.controls.min.y, width = body.controls.width(), hb = body.hb;
    const auto entries = ulvan_knob_entries(inst, width);
    const std::size_t n = entries.size();
    // Under 400 wide the knobs split into two rows with the larger half on top: 7 become 4 and 3.
    // Otherwise the second row is empty and the loop stops before it.
    const std::size_t first = width < 400.0f ? (n + 1) / 2 : n;
    float last_top = top;
    for (int row = 0; row < 2; ++row) {
        const std::size_t from = row == 0 ? 0 : first, to = row == 0 ? first : n;
        if (from >= to) break;
        const float rt = top + static_cast<float>(row) * (hb + 30.0f + 6.0f);
        // Remembers the lowest row drawn, so the toggles sit below it with one row or two.
        last_top = rt;
        const auto m = static_cast<float>(to - from);
        // Columns share the width but are at most hb + 62 wide, and the row is centred. Six knobs
        // with hb at 36 in a width of 1000 get columns of 98, the first centred 245 left of the
        // middle.
        const float c = std::min(width / m, hb + 62.0f);
        const float mid = left + width / 2.0f;
        for (std::size_t i = from; i < to; ++i)
            widgets::draw_param_knob(ctx, ui, mid - m * c / 2.0f + c * (static_cast<float>(i - from) + 0.5f), rt + hb / 2.0f + 2.0f,
                                     hb, entries[i].first, entries[i].second, k_ulvan_accent);
    }
    // The legato, channel and string lock controls apply to stringed instruments only.
    if (inst.strings.count == 0) return;
    const float y = last_top + hb + 30.0f + 8.0f;
    const wx::Rect legato{{left, y}, {left + 76.0f, y + 22.0f}};
    widgets::draw_param_toggle(ctx, ui, legato, "legato", "Legato", k_ulvan_accent);
    const wx::Rect chan{{legato.max.x + 6.0f, y}, {legato.max.x + 6.0f + 118.0f, y + 22.0f}};
    widgets::draw_param_toggle(ctx, ui, chan, "chan_strings", "String / channel", k_ulvan_accent);
    // The rectangle returned for the caption sets where the choice starts, so its place follows
    // the drawn text's width.
    const wx::Rect cap = ui.painter().text({chan.max.x + 14.0f, y + 11.0f}, wx::Align2::left_center(), "STRING",
                                           {9.5f, wx::Family::proportional}, k_faint, 0.9f);
    const std::size_t choices = std::min<std::size_t>(state.string_choices.size(), 64);
    const float start = cap.max.x + 8.0f;
    const float end = std::min(start + 48.0f * static_cast<float>(choices), inner.max.x);
    // Too little room hides the choice entirely, and having no choices does the same, since start
    // and end then meet.
    if (end - start <= 60.0f) return;
    const double lock = std::round(param_value(ctx.view, "string_lock"));
    // The parameter value is itself the index into the choices. Zero and below select the first;
    // converting a negative double to an unsigned type would be undefined.
    const std::size_t shown = lock > 0 ? static_cast<std::size_t>(lock) : 0;
    // A view of the strings in the panel state, not a copy, limited to the same 64 entries that
    // set the width above.
    const std::span<const std::string> labels(state.string_choices.data(), choices);
    if (auto pick = widgets::draw_segmented_choice(ui, {{start, y}, {end, y + 22.0f}}, ui.make_id("seg", "plugin", "string_lock"),
                                                   labels, shown, k_ulvan_accent))
        set_params(ctx, {{"string_lock", static_cast<double>(*pick)}});
}

}  // namespace quelvor::panel
