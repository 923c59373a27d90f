/*
 * Draws the amp rig panel for one frame and turns the engine's state text into the summary both
 * pages show. The text is parsed into a RigSummary only when it has changed. The frame first
 * refreshes that summary and takes background replies, then paints the tabs and hands the body to
 * the chosen page. The memory record is the one state shared between frames: it holds the page,
 * the cached summary and what a pending file load needs. Loading a NAM capture spans several
 * frames, from the click through the file dialog's answer to the load's own reply.
 */
#include "hendrove/hendrove_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/describe.h"
#include "hendrove/rig_view.h"
#include "hendrove/rig_widgets.h"
#include "widgets/knob.h"
#include "widgets/link.h"

namespace quelvor::panel {

namespace {


// Puts a one-unit stroke on the middle of a pixel row or column, so at scale 1 it does not smear
// over two: 140.3 gives 140.5. It serves x as well as y.
float rule_at(float y) { return std::round(y) + 0.5f; }

// The linear voicing has a fixed title and is tested before the rows of the rig's instrument are
// searched.
std::string amp_name_of(const hendrove::Rig& rig) {
    if (rig.voicing == "linear") return "EQ only";
    const auto rows = hendrove::amp_voicings(rig.instrument);
    for (const auto& row : rows)
        if (row.id == rig.voicing) return std::string(row.display_name);
    // A voicing outside the rows borrows the third row's name, so a guitar rig with "driven" shows
    // "Crunch". With fewer than three rows the name is empty.
    return rows.size() > 2 ? std::string(rows[2].display_name) : std::string();
}

// The key names the parameter and the label is the caption under its knob. Both are views, so they
// must point at text that outlives the tables, as literals do.
struct ToneKnob {
    std::string_view key, label;
};
// The order matters: the wide page puts a gap before entries 3 and 7, and capture_layout divides
// the width by nine knobs. Adding or removing an entry means changing both.
constexpr ToneKnob k_tone_wide[] = {{"input_db", "INPUT TRIM"}, {"gain", "GAIN"},         {"tight", "TIGHTNESS"},
                                    {"bass", "BASS"},           {"mid", "MID"},           {"treble", "TREBLE"},
                                    {"presence", "PRESENCE"},   {"cab_blend", "CABINET"}, {"level_db", "OUTPUT"}};
constexpr ToneKnob k_tone_nine[] = {{"input_db", "INPUT"}, {"gain", "GAIN"},     {"tight", "TIGHT"},
                                    {"bass", "BASS"},      {"mid", "MID"},       {"treble", "TREBLE"},
                                    {"presence", "PRES"},  {"cab_blend", "CAB"}, {"level_db", "OUTPUT"}};
// For narrow pages; it leaves out input trim, tightness and the cabinet blend.
constexpr ToneKnob k_tone_six[] = {{"gain", "GAIN"},     {"bass", "BASS"},     {"mid", "MID"},
                                   {"treble", "TREBLE"}, {"presence", "PRES"}, {"level_db", "OUTPUT"}};

// The panel rect gives the side edges and the bottom, the body rect the top below the tabs. The
// compact form returns early and shows neither the source text nor the rig list column.
void draw_capture_page(PanelContext& ctx, const wx::Ui& region, const Rect& panel, const Rect& body,
                       HendrovePanelMemory& memory) {
    const wx::Painter p = region.painter();
    wx::Ui ui = region;
    const RigSummary& rig = memory.rig_summary;
    const std::string word = instrument_word(rig);
    const CaptureLayout l = capture_layout(panel, body);
    const float C = l.content_top;
    draw_rig_title_strip(ctx, region, to_wx(Rect{l.x0, l.y0, l.x1, l.y0 + 30.0f}), memory, l.compact);

    if (l.compact) {
        paint_rig_rule(p, panel.left, panel.right, l.y0 + 35.0f);
        const float W = l.x1 - l.x0;
        // The summary takes 34% of the width within 150 to 230: a width of 672 gives 228.
        const float xS = l.x0 + std::clamp(0.34f * W, 150.0f, 230.0f);
        // Keeps 80 for the knob row, but gives the summary at least 60, so in a very short body
        // the knobs move down instead.
        const float B = std::max(l.y1 - 80.0f, C + 60.0f);
        draw_capture_summary_block(ctx, region, to_wx(Rect{l.x0, C, xS - 8.0f, B}), memory);
        // The graph is skipped when the space left is too small, which also keeps an inverted rect
        // from being drawn.
        if (B - (C + 4.0f) > 30.0f && l.x1 - (xS + 18.0f) > 60.0f)
            draw_rig_response_graph(p, to_wx(Rect{xS + 18.0f, C + 4.0f, l.x1, B}), rig, true);
        paint_rig_rule(p, l.x0, l.x1, B + 7.0f);
        // The tables have different array types, so both branches must become spans for the choice
        // to compile.
        const std::span<const ToneKnob> knobs = W > 520.0f ? std::span<const ToneKnob>(k_tone_nine) : std::span<const ToneKnob>(k_tone_six);
        const float n = static_cast<float>(knobs.size());
        for (std::size_t i = 0; i < knobs.size(); ++i)
            widgets::draw_param_knob(ctx, ui, l.x0 + (W / n) * (static_cast<float>(i) + 0.5f), B + 30.0f, 28.0f,
                                     knobs[i].key, knobs[i].label, rig_colour::accent);
        return;
    }

    const float x0 = l.x0, x1 = l.x1, xL = l.left_right, xR = l.right_column, y1 = l.y1;
    paint_rig_rule(p, panel.left, panel.right, l.y0 + 41.0f);
    // Middle of the 52 wide gap that capture_layout leaves between the columns.
    const float vx = rule_at(xL + 26.0f);
    p.line_segment({vx, l.y0 + 41.0f}, {vx, panel.bottom}, wx::Stroke{1.0f, rig_colour::rule});

    // Source band.
    paint_rig_caption(p, x0, C + 6.0f, "SOURCE");
    const float pw = std::min(xL - x0, 560.0f);
    // The running y moves by the height each paragraph returns, so text that wraps further pushes
    // down what follows.
    float y = C + 26.0f;
    y += paint_paragraph(p, {x0, y}, fmt::format("Capture the {} tone of a record", word), 15.0f, rig_colour::text, pw);
    y += 10.0f;
    y += paint_paragraph(p, {x0, y},
                         fmt::format("In Quelvor, drop a song on a track, drag over a few seconds where the {} is exposed, "
                                     "and Hendrove learns its amp and cabinet. Save the rig there and it shows up here, in "
                                     "Your rigs.",
                                     word),
                         10.5f, rig_colour::dim, pw);
    widgets::panel_link(ui, x0, y + 20.0f, wx::HAlign::left, "Open Quelvor, the free DAW", widgets::maker_url(), "hv_open",
                        rig_colour::accent, rig_colour::text);
    paint_rig_rule(p, x0, xL, C + 150.0f);

    // Middle band.
    const char* middle = rig.report ? "MATCH" : rig.nam_description ? "NAM CAPTURE" : "START HERE";
    paint_rig_caption(p, x0, C + 176.0f, middle);
    const float M = C + 192.0f;
    // The view on the right takes 34% within 290 to 380, after a gap of 40. With 618 between x0
    // and xL the share is 210, raised to 290, so the graph is 288 wide.
    const float G = xL - std::clamp(0.34f * (xL - x0), 290.0f, 380.0f) - 40.0f;
    if (y1 - 136.0f > M) {
        draw_rig_response_graph(p, to_wx(Rect{x0, M, G, y1 - 136.0f}), rig, false);
        draw_capture_view(ctx, region, to_wx(Rect{G + 40.0f, M, xL, y1 - 136.0f}), memory);
    }
    paint_rig_rule(p, x0, xL, y1 - 116.0f);

    // Tone band.
    const float T = y1 - 96.0f;
    paint_rig_caption(p, x0, y1 - 90.0f, "TONE  \u00b7  ON TOP OF THE CAPTURED TONE");
    const wx::Response reset = draw_rig_chip(ui, to_wx(Rect{xL - 56.0f, T - 3.0f, xL, T + 16.0f}), "hv_reset", "Reset", false);
    ui.hover_text(reset, "Back to the tone as captured. One undo step.");
    if (reset.clicked) run_panel_command(ctx, "hendrove_set", json::Value{{"track", "plugin"}, {"reset", true}});
    float x = l.knob_start;
    const float s = l.knob_spacing;
    for (std::size_t i = 0; i < std::size(k_tone_wide); ++i) {
        // Each of the two gaps is 30 wide with its rule in the middle; together they are the 60
        // that capture_layout takes off before sharing out the width.
        if (i == 3 || i == 7) {
            const float rx = rule_at(x + 15.0f);
            p.line_segment({rx, T + 31.0f}, {rx, T + 55.0f}, wx::Stroke{1.0f, rig_colour::rule});
            x += 30.0f;
        }
        widgets::draw_param_knob(ctx, ui, x + s / 2.0f, T + 43.0f, 34.0f, k_tone_wide[i].key, k_tone_wide[i].label, rig_colour::accent);
        x += s;
    }

    // Load-a-capture column.
    paint_rig_caption(p, xR, C + 6.0f, "LOAD A CAPTURE");
    float ry = C + 26.0f;
    ry += paint_paragraph(p, {xR, ry},
                          "Any .nam amp, pedal or full-rig capture (Neural Amp Modeler) plays here, with the tone knobs "
                          "and cabinet around it.",
                          10.5f, rig_colour::dim, x1 - xR);
    ry += 14.0f;
    if (draw_rig_chip(ui, to_wx(Rect{xR, ry, xR + 170.0f, ry + 28.0f}), "hv_nam_plug", "Load .nam file\u2026", true).clicked)
        pick_nam_capture(ctx.jobs, memory, word);
    // The load section gets 130, or 60% of a short column, so the rig list below keeps some room.
    const float D = std::min(130.0f, 0.6f * (y1 - C));
    paint_rig_rule(p, xR, x1, C + D + 20.0f);
    paint_rig_caption(p, xR, C + D + 46.0f, "RIGS");
    draw_rig_list(ctx, region, to_wx(Rect{xR, C + D + 62.0f, x1, y1}), memory);
}

}  // namespace

// Absent or unreadable text gives the summary of a new guitar crunch rig, so callers need no
// failure case.
RigSummary summarise_rig_text(const std::optional<std::string>& state) {
    std::optional<hendrove::Rig> parsed = hendrove::parse_rig_json(state);
    const hendrove::Rig rig = parsed ? std::move(*parsed) : hendrove::new_amp_rig(hendrove::Instrument::guitar, "crunch");
    RigSummary s;
    s.rig_name = rig.name;
    s.voicing = rig.voicing;
    s.instrument = static_cast<std::uint8_t>(rig.instrument);
    s.chain = rig.chain;
    s.cab_curve = rig.cab_db;
    s.report = rig.report;
    s.amp_name = amp_name_of(rig);
    if (rig.nam) {
        s.nam_file = rig.nam->file;
        // A curve within 0.01 of zero throughout counts as no cabinet.
        s.has_cab = std::any_of(rig.cab_db.begin(), rig.cab_db.end(), [](float v) { return std::fabs(v) > 0.01f; });
        s.nam_description = fmt::format("{}, {}", hendrove::describe_nam_model(*rig.nam),
                                        s.has_cab ? "with Hendrove's cabinet after it" : "with no cabinet added");
    }
    s.has_record = rig.target.has_value();
    // 0 is a learned amp, 1 one learned with the solo flag, 2 none.
    s.learned_state = rig.learned ? (rig.learned->solo ? 1 : 0) : 2;
    return s;
}

bool refresh_rig_summary(HendrovePanelMemory& m, const std::optional<std::string>& state) {
    const std::string_view text = state ? std::string_view(*state) : std::string_view();
    // The valid flag makes the first call build a summary even when the text is empty and so
    // equals the initial summary_text.
    if (m.summary_valid && text == m.summary_text) return false;
    m.rig_summary = summarise_rig_text(state);
    m.summary_text = std::string(text);
    m.summary_valid = true;
    return true;
}

void pick_nam_capture(PanelJobs& jobs, HendrovePanelMemory& memory, std::string_view word) {
    // Kept because the dialog answers in a later frame, when another rig may be shown.
    memory.load_instrument = std::string(word);
    pick_file(jobs, "hv_pick_nam", "Load a NAM capture", "NAM capture", {"nam"});
}

void handle_nam_replies(PanelContext& ctx, HendrovePanelMemory& memory) {
    // An error here, such as a cancelled dialog, is taken from the inbox and dropped.
    if (auto picked = take_reply(ctx.jobs, "hv_pick_nam"); picked && picked->is_reply())
        run_command_async(ctx, "hv_load_nam", "hendrove_load",
                          json::Value{{"track", "plugin"}, {"file", picked->value()}, {"instrument", memory.load_instrument}});
    if (auto loaded = take_reply(ctx.jobs, "hv_load_nam"); loaded && !loaded->is_not_handled()) {
        if (loaded->is_error()) {
            set_status(ctx, loaded->error_text(), true);
        } else {
            const json::Value* name = loaded->value().is_object() ? json::member(loaded->value(), "rig") : nullptr;
            const auto text = name != nullptr ? json::as_string(*name) : std::nullopt;
            set_status(ctx, fmt::format("Loaded NAM capture {}", text.value_or("")), false);
        }
    }
}

CaptureLayout capture_layout(const Rect& panel, const Rect& body) {
    CaptureLayout l;
    const float pw = panel.width();
    l.compact = body.height() < 460.0f || pw < 800.0f;
    const float side = l.compact ? 14.0f : 26.0f, vert = l.compact ? 8.0f : 16.0f, gap = l.compact ? 10.0f : 22.0f;
    l.x0 = panel.left + side;
    l.x1 = panel.right - side;
    l.y0 = body.top + vert;
    l.y1 = panel.bottom - vert;
    l.content_top = l.y0 + 30.0f + gap;
    const float W = l.x1 - l.x0;
    const float R = std::min(std::max(0.26f * W, 330.0f), 400.0f);
    l.left_right = l.x1 - R - 52.0f;
    l.right_column = l.left_right + 52.0f;
    // Nine cells and two gaps of 30 fill the left column: at a content width of 1000 that is (618
    // - 60) / 9 = 62. The cap of 132 stops the knobs drifting apart.
    l.knob_spacing = std::min((l.left_right - l.x0 - 60.0f) / 9.0f, 132.0f);
    // Centres the row; below the cap this is exactly x0.
    l.knob_start = (l.x0 + l.left_right) / 2.0f - (9.0f * l.knob_spacing + 60.0f) / 2.0f;
    return l;
}

void draw_hendrove_panel(PanelContext& ctx, const wx::Ui& region, const Rect& rect, CommandContext& command,
                         HendrovePanelMemory& memory, std::uint64_t) {
    refresh_rig_summary(memory, command.state);
    handle_rig_list_replies(ctx, memory);
    handle_nam_replies(ctx, memory);
    region.request_repaint();  // at least every 1.5 s: the toolkit's repaint is per frame

    const wx::Painter p = region.painter();
    p.rect_filled(to_wx(rect), {}, rig_colour::background);
    constexpr std::array<std::string_view, 2> tabs = {"Rig", "Capture from a song"};
    float x = rect.left + header_tab_inset(rect.width());
    const wx::FontId tab_font{11.5f, wx::Family::proportional};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        // Measured in the regular weight even for the current tab, so the tabs do not shift when
        // the page changes.
        const float w = p.text_size(tabs[i], tab_font).x + 22.0f;
        const wx::Rect r{{x, rect.top + 4.0f}, {x + w, rect.top + 28.0f}};
        const wx::Response resp = region.interact(r, region.make_id("hv_tab", static_cast<int64_t>(i)), wx::Sense::click_only());
        const bool current = memory.page == i;
        p.text(r.center(), wx::Align2::center_center(), tabs[i], current ? wx::FontId{11.5f, wx::Family::proportional, 510} : tab_font,
               current ? rig_colour::text : resp.hovered ? rig_colour::dim : wx::Color::hex(0x585f69));
        if (current)
            p.line_segment({r.min.x + 8.0f, r.max.y - 1.0f}, {r.max.x - 8.0f, r.max.y - 1.0f}, wx::Stroke{1.5f, rig_colour::accent});
        // Set before the body is drawn, so the new page shows in this frame while the highlight
        // follows in the next.
        if (resp.clicked) memory.page = static_cast<std::uint8_t>(i);
        x += w + 4.0f;
    }
    paint_rig_rule(p, rect.left, rect.right, rect.top + 30.0f);
    const Rect body{rect.left, rect.top + 31.0f, rect.right, rect.bottom};
    if (memory.page == 0) draw_rig_view(ctx, region, to_wx(body), memory);
    else draw_capture_page(ctx, region, rect, body, memory);
}

}  // namespace quelvor::panel
