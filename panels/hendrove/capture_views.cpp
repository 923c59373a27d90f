/*
 * Draws the capture side of the rig panel: the match report, the view of a loaded NAM capture, the
 * response graph and the title strip with its A/B switch. The views read the rig summary in the
 * panel memory, and picks on the tabs leave as panel commands. draw_capture_view chooses the page
 * by what the summary holds. For the graph, rig_graph_scale first finds the value range, and
 * rig_curve_points then maps the curves into the plot with it, so both must treat the 60 point
 * curves alike.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "hendrove/capture_views.h"
#include "hendrove/rig_view.h"
#include "hendrove/rig_widgets.h"
#include "services/text/unicode_text.h"
#include "widgets/paint.h"

namespace quelvor::panel {

namespace {


wx::Color alpha_of(wx::Color c, std::uint8_t a) { return wx::Color::from_unmultiplied(c.r, c.g, c.b, a); }
bool starts_with(std::string_view s, std::string_view prefix) { return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix; }

// Erases every " (di)" marker together with its leading space, so "fitted (di) here" becomes
// "fitted here". The search starts again from the front after each cut and ends because the text
// keeps getting shorter.
std::string strip_di(std::string t) {
    for (std::size_t at; (at = t.find(" (di)")) != std::string::npos;) t.erase(at, 5);
    return t;
}


// The two ends of the logarithmic frequency axis, which graph_x maps to the left and right edges
// of the plot.
constexpr float k_lo_hz = 30.0f, k_hi_hz = 16000.0f;
// Frequency of a curve point, six points to the octave from 25 Hz: index 6 is 50 Hz. Index 2 is
// about 31.5 Hz and index 55 about 14.4 kHz, the first and last points inside the axis of 30 to
// 16000 Hz. That is why the loops over curves run from 2 to 55.
float grid_hz(std::size_t i) { return 25.0f * std::pow(2.0f, static_cast<float>(i) / 6.0f); }

// Draws two faint copies above the curve, the farther and fainter one first. The shifts add up:
// the copy goes up by 2e and then back down by e. With e = 9 the two lie 18 and 9 above the curve.
void paint_curve_echoes(const wx::Painter& p, std::span<const wx::Vec2> pts, float e) {
    std::vector<wx::Vec2> up(pts.begin(), pts.end());
    for (wx::Vec2& q : up) q.y -= 2.0f * e;
    p.polyline(up, wx::Stroke{1.0f, wx::Color::premultiplied(5, 7, 7, 8)});
    for (wx::Vec2& q : up) q.y += e;
    p.polyline(up, wx::Stroke{1.0f, wx::Color::premultiplied(20, 30, 31, 33)});
}

// Lays two wide, faint strokes under the line itself, widest first, to make it glow. Fewer than
// two points draw nothing.
void paint_glow_line(const wx::Painter& p, std::span<const wx::Vec2> pts, wx::Color c, float w) {
    if (pts.size() < 2) return;
    // A premultiplied colour carries its alpha in its channels, so each one is scaled by a / 255:
    // a channel of 200 at alpha 25 becomes 20.
    auto scaled = [&](int a) {
        auto m = [a](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * a / 255.0)); };
        return wx::Color::premultiplied(m(c.r), m(c.g), m(c.b), static_cast<std::uint8_t>(a));
    };
    p.polyline(pts, wx::Stroke{5.0f * w, scaled(11)});
    p.polyline(pts, wx::Stroke{2.4f * w, scaled(25)});
    p.polyline(pts, wx::Stroke{w, c});
}

}  // namespace

// Chooses the title and the text that say what is playing. The order of the tests matters: a NAM
// description wins over a report, and a missing report returns early, so everything after that may
// read rig.report. A learned_state of 0 stands for the amp learned from the DI, 2 for the quick
// match, and any other value falls through to the reading by the trained model.
std::pair<std::string, std::string> capture_explanation(const RigSummary& rig, std::string_view word) {
    std::string q;
    // The scores are quoted only when both are above zero. Otherwise q stays empty and the texts
    // that append it end in a space, which draw_match_view trims off.
    if (rig.report && rig.report->score_parametric > 0 && rig.report->score_learned > 0)
        q = fmt::format("Quick match {:.0f}, learned amp {:.0f}.", rig.report->score_parametric, rig.report->score_learned);
    if (rig.nam_description)
        return {"NAM capture",
                fmt::format("{}. Gain drives it harder or softer; the tone knobs and cabinet work around it.", *rig.nam_description)};
    if (!rig.report)
        return {"A starting rig", fmt::format("{} voicing with a generic cabinet. Nothing has been captured into it yet.", rig.amp_name)};
    if (rig.learned_state == 0)
        return {"Learned amp, from the DI of the same take",
                "Learned by comparing your DI with the record directly: the closest a match gets. " + q};
    if (rig.learned_state == 2) {
        const auto& limits = rig.report->limits;
        // The reason is recognised by the opening words of the report's limit lines, so these
        // prefixes must match the wording stored there. The first matching branch below wins,
        // wherever its line stands in the list.
        auto any = [&](std::string_view prefix) {
            return std::any_of(limits.begin(), limits.end(), [&](const std::string& l) { return starts_with(l, prefix); });
        };
        std::string text;
        if (any("A saturated tone"))
            text = "A saturated tone (crunch or more): here the fitted gain stages measure as close as the learned amp or closer, so "
                   "the quick match plays, with its gain set from the learned reading. " + q;
        else if (any("Learning the amp did not") || any("The learned amp did not"))
            text = "The learned amp did not come out closer on this section, so the quick match plays. " + q;
        else if (any("Too little of the"))
            text = fmt::format("Too little of the {} in the section to learn the amp from.", word);
        else if (rig.report->learn == "off")
            text = "A fitted amp and cabinet. Learning the amp was switched off for this capture.";
        else
            text = "A fitted amp and cabinet. The amp was not learned from this section.";
        return {"Quick match", text};
    }
    return {"Learned amp, read from the section by the trained model",
            "On real amps with a known answer it comes out closer than the quick match far more often than not, from clean to "
            "high gain, so it is what plays. It is not scored: A/B it against the record."};
}

// The thresholds belong to the better word: exactly 0.7 is high and exactly 0.45 is fair.
// draw_match_view changes the meter's colour at the same 0.45, so the two should move together.
const char* confidence_word(double c) { return c >= 0.7 ? "high" : c >= 0.45 ? "fair" : "low"; }

// Joins the facts of a capture into one line. An empty isolation adds no part, and an unknown one
// is quoted as it stands. With 12.34 seconds and "exposed", the line starts with "12.3 s used",
// followed by "taken as it is".
std::string capture_info_line(const hendrove::Report& r) {
    std::vector<std::string> parts{fmt::format("{:.1f} s used", r.used_seconds)};
    if (r.isolation == "model") parts.emplace_back("isolated by the separation model");
    else if (r.isolation == "exposed") parts.emplace_back("taken as it is");
    else if (!r.isolation.empty()) parts.push_back(fmt::format("isolated by {}", r.isolation));
    parts.emplace_back(r.fitted_with == "di" ? "fitted with your DI" : "fitted with built-in string signals");
    return fmt::format("{}", fmt::join(parts, "  \u00b7  "));
}

// Draws a thin track and a coloured part whose length follows v, held between 0 and 1: on a track
// 150 wide, 0.5 ends at 75. Near zero the coloured part and its end dot are left out.
void draw_confidence_meter(const wx::Painter& p, wx::Rect r, double v, wx::Color c) {
    // Rounding and then adding a half centres a line one unit wide on a pixel row at a scale of
    // one, so it does not blur over two rows.
    const float y = std::round((r.min.y + r.max.y) / 2.0f) + 0.5f;
    p.line_segment({r.min.x, y}, {r.max.x, y}, wx::Stroke{1.0f, wx::Color::hex(0x2a2f37)});
    const float e = r.min.x + r.width() * static_cast<float>(std::clamp(v, 0.0, 1.0));
    if (e > r.min.x + 0.5f) {
        p.line_segment({r.min.x, y}, {e, y}, wx::Stroke{1.5f, c});
        p.circle_filled({e, y}, 4.5f, alpha_of(c, 30));
        p.circle_filled({e, y}, 1.8f, c);
    }
}

// Needs rig.report to be set, since it is dereferenced without a test; draw_capture_view checks it
// first. The score and the confidence sit at fixed offsets from the top. Below them y grows by the
// heights that paint_paragraph returns, so a longer text pushes the rest down.
void draw_match_view(PanelContext&, const wx::Ui& region, wx::Rect V, HendrovePanelMemory& m) {
    const RigSummary& rig = m.rig_summary;
    const hendrove::Report& r = *rig.report;
    const wx::Painter p = region.painter().with_clip(V.expand(2.0f));  // a short band cuts the view, never the tone band
    const float vx0 = V.min.x, vy0 = V.min.y, vx1 = V.max.x, vy1 = V.max.y;
    const std::string word = instrument_word(rig);
    paint_rig_caption(p, vx0, vy0 + 6.0f, "HOW CLOSE");
    if (r.scored) {
        const std::string score = fmt::format("{:.0f}", r.score);
        const wx::Rect box = p.text({vx0 - 2.0f, vy0 + 40.0f}, wx::Align2::left_center(), score, wx::FontId{44.0f}, rig_colour::text);
        p.text({box.max.x + 8.0f, vy0 + 50.0f}, wx::Align2::left_center(), "of 100", wx::FontId{11.0f}, rig_colour::quiet);
    } else {
        p.text({vx0 - 1.0f, vy0 + 34.0f}, wx::Align2::left_center(), "Not scored", wx::FontId{22.0f}, rig_colour::text);
        p.text({vx0, vy0 + 56.0f}, wx::Align2::left_center(), "judge it by ear with A/B", wx::FontId{10.5f}, rig_colour::quiet);
    }
    // The second column starts in the middle but at least 150 in, which leaves room for the large
    // score. In a view 200 wide it starts at 150 and the meter shrinks to 50.
    const float cx = vx0 + std::max(0.5f * (vx1 - vx0), 150.0f);
    paint_rig_caption(p, cx, vy0 + 6.0f, "CONFIDENCE");
    draw_confidence_meter(p, {{cx, vy0 + 30.0f}, {cx + std::min(vx1 - cx, 150.0f), vy0 + 36.0f}}, r.confidence,
                          r.confidence >= 0.45 ? rig_colour::accent : wx::Color::hex(0xd9a08a));
    paint_paragraph(p, {cx, vy0 + 44.0f},
                    fmt::format("{}: {:.0f} % of what was read was the {}", confidence_word(r.confidence), r.confidence * 100.0, word),
                    10.5f, rig_colour::dim, vx1 - cx);
    paint_rig_rule(p, vx0, vx1, vy0 + 84.0f);
    paint_rig_caption(p, vx0, vy0 + 105.0f, "WHAT IS PLAYING");
    // Any state but 2 means a learned amp plays and gets a lit dot with a halo; the quick match
    // gets a plain dim one.
    if (rig.learned_state != 2) {
        p.circle_filled({vx0 + 3.0f, vy0 + 126.5f}, 5.0f, alpha_of(rig_colour::accent, 30));
        p.circle_filled({vx0 + 3.0f, vy0 + 126.5f}, 2.2f, rig_colour::accent);
    } else {
        p.circle_filled({vx0 + 3.0f, vy0 + 126.5f}, 2.2f, rig_colour::dim);
    }
    const float tx = vx0 + 16.0f, tw = vx1 - vx0 - 16.0f;
    const auto [title, text] = capture_explanation(rig, word);
    float y = vy0 + 118.0f;
    y += paint_paragraph(p, {tx, y}, title, 12.5f, rig_colour::text, tw) + 4.0f;
    y += paint_paragraph(p, {tx, y}, trim_unicode(text), 10.5f, rig_colour::dim, tw) + 6.0f;
    y += paint_paragraph(p, {tx, y}, capture_info_line(r), 10.0f, rig_colour::quiet, tw);
    const float L = y + 14.0f;
    // The list of limits is left out altogether when 30 units or less would remain below its rule,
    // or when the report names none.
    if (L >= vy1 - 30.0f || r.limits.empty()) return;
    paint_rig_rule(p, vx0, vx1, L);
    paint_rig_caption(p, vx0, L + 21.0f, "WHAT LIMITS IT");
    y = L + 34.0f;
    const wx::FontId font{10.5f};
    for (std::size_t i = 0; i < r.limits.size(); ++i) {
        const std::string t = strip_di(r.limits[i]);
        // The height is worked out before drawing, so an item that would not fit whole is never
        // begun. Three wrapped lines take 1.42 * 10.5 * 3, about 44.7. The width is kept at 10 or
        // more for the wrapping.
        const float h = 1.42f * 10.5f * static_cast<float>(wrap_text(p, t, font, std::max(tw, 10.0f)).size());
        // The first item that would cross the lower edge is replaced by a count of those left,
        // itself included: with five limits and i = 3 it says "2 more". Hovering over the count
        // shows their full text, and the list ends there.
        if (y + h > vy1) {
            const wx::Rect box = p.text({tx, y + 6.0f}, wx::Align2::left_center(), fmt::format("{} more", r.limits.size() - i),
                                        wx::FontId{10.0f}, rig_colour::quiet);
            std::string all;
            for (std::size_t j = i; j < r.limits.size(); ++j) all += (j > i ? "\n\n" : "") + strip_di(r.limits[j]);
            region.hover_text(region.interact(box, region.make_id("hv_more_limits"), wx::Sense::hover()), all);
            return;
        }
        p.line_segment({vx0, y + 7.5f}, {vx0 + 6.0f, y + 7.5f}, wx::Stroke{1.0f, rig_colour::quiet});
        y += paint_paragraph(p, {tx, y}, t, 10.5f, rig_colour::dim, tw) + 7.0f;
    }
}

// Needs rig.nam_description to be set, as draw_capture_view makes sure before the call.
void draw_nam_view(PanelContext& ctx, const wx::Ui& region, wx::Rect V, HendrovePanelMemory& m) {
    const RigSummary& rig = m.rig_summary;
    const wx::Painter p = region.painter().with_clip(V.expand(2.0f));
    const float vx0 = V.min.x, Wv = V.width();
    constexpr std::string_view about =
        "A NAM capture plays in place of Hendrove's amp. Gain drives it harder or softer, Tightness opens a low cut ahead of "
        "it, and the tone knobs and cabinet sit after it.";
    constexpr std::string_view hint = "Amp-only and preamp captures want a cabinet; full-rig captures already have one.";
    // In a short band the two quiet paragraphs give way, so the cabinet choice and the load button stay in reach.
    auto height = [&](std::string_view text, float size) {
        return 1.42f * size * static_cast<float>(wrap_text(p, text, wx::FontId{size}, Wv).size());
    };
    // Adds up what must stay visible: the name, the description, the caption, the tabs and the
    // button. The terms mirror the steps that y takes below, so a changed gap has to be changed
    // here too.
    const float essentials = height(rig.rig_name, 17.0f) + 8.0f + height(*rig.nam_description, 10.5f) + 10.0f + 16.0f + 30.0f + 22.0f;
    // Both quiet paragraphs are shown or neither is, depending on whether everything fits with
    // them.
    const bool roomy = essentials + height(about, 10.5f) + 18.0f + height(hint, 10.0f) + 18.0f <= V.height();
    float y = V.min.y + 2.0f;
    y += paint_paragraph(p, {vx0, y}, rig.rig_name, 17.0f, rig_colour::text, Wv) + 8.0f;
    y += paint_paragraph(p, {vx0, y}, *rig.nam_description, 10.5f, rig_colour::dim, Wv) + 10.0f;
    if (roomy) y += paint_paragraph(p, {vx0, y}, about, 10.5f, rig_colour::quiet, Wv) + 18.0f;
    paint_rig_caption(p, vx0, y + 3.0f, "CABINET AFTER THE CAPTURE");
    y += 16.0f;
    constexpr std::array<std::string_view, 2> tabs = {"Add Hendrove's", "None (in the capture)"};
    const bool has_cab = rig.has_cab;
    const std::string word = instrument_word(rig);
    // Tab 0 adds the cabinet and tab 1 leaves it out. The pick is only sent as a command; the tab
    // shown follows rig.has_cab, so it moves once the summary has changed.
    if (auto picked = draw_rig_tabs(region, {{vx0, y}, {vx0 + std::min(Wv, 260.0f), y + 24.0f}}, "hv_nam_cab", tabs, has_cab ? 0 : 1, true))
        run_panel_command(ctx, "hendrove_load", json::Value{{"track", "plugin"}, {"cab", *picked == 0}});
    y += 30.0f;
    if (roomy) y += paint_paragraph(p, {vx0, y}, hint, 10.0f, rig_colour::quiet, Wv) + 18.0f;
    // The load column beside it has the same button, so a band too short for this one loses nothing.
    if (y + 22.0f <= V.max.y + 2.0f &&
        draw_rig_chip(region, {{vx0, y}, {vx0 + 130.0f, y + 22.0f}}, "hv_nam_again", "Load another .nam\u2026", false).clicked)
        pick_nam_capture(ctx.jobs, m, word);
}

// The report is tested first, so a summary with both a report and a NAM description shows the
// match view, although capture_explanation would describe the NAM capture. These tests are also
// what lets the two views dereference their optionals unchecked.
void draw_capture_view(PanelContext& ctx, const wx::Ui& region, wx::Rect view, HendrovePanelMemory& m) {
    if (m.rig_summary.report) draw_match_view(ctx, region, view, m);
    else if (m.rig_summary.nam_description) draw_nam_view(ctx, region, view, m);
    else draw_start_page(ctx, region, view, m);
}

// A short form of the same three cases, tested in the same order as in draw_capture_view. Only the
// title from capture_explanation is used here, and the height of the first paragraph sets where
// the second begins.
void draw_capture_summary_block(PanelContext&, const wx::Ui& region, wx::Rect block, HendrovePanelMemory& m) {
    const RigSummary& rig = m.rig_summary;
    const wx::Painter p = region.painter();
    const float x0 = block.min.x, C = block.min.y, Wt = block.width();
    paint_rig_caption(p, x0, C + 5.0f, rig.report ? "MATCH" : "STARTING RIG");
    if (rig.report) {
        const hendrove::Report& r = *rig.report;
        if (r.scored) {
            const wx::Rect box = p.text({x0 - 1.0f, C + 30.0f}, wx::Align2::left_center(), fmt::format("{:.0f}", r.score),
                                        wx::FontId{28.0f}, rig_colour::text);
            p.text({box.max.x + 6.0f, C + 36.0f}, wx::Align2::left_center(), "of 100", wx::FontId{10.0f}, rig_colour::quiet);
        } else {
            p.text({x0, C + 30.0f}, wx::Align2::left_center(), "Not scored", wx::FontId{17.0f}, rig_colour::text);
        }
        const float h = paint_paragraph(p, {x0, C + 50.0f}, capture_explanation(rig, instrument_word(rig)).first, 11.0f, rig_colour::dim, Wt);
        paint_paragraph(p, {x0, C + 54.0f + h}, fmt::format("confidence {}", confidence_word(r.confidence)), 10.0f, rig_colour::quiet, Wt);
    } else if (rig.nam_description) {
        const float h = paint_paragraph(p, {x0, C + 22.0f}, "NAM capture", 11.5f, rig_colour::text, Wt);
        paint_paragraph(p, {x0, C + 28.0f + h}, *rig.nam_description, 10.5f, rig_colour::quiet, Wt);
    } else {
        const float h = paint_paragraph(p, {x0, C + 22.0f}, fmt::format("{} voicing, generic cabinet.", rig.amp_name), 11.5f, rig_colour::text, Wt);
        paint_paragraph(p, {x0, C + 28.0f + h}, "Expand to capture a tone from a song.", 10.5f, rig_colour::quiet, Wt);
    }
}

// ---- the response graph

GraphScale rig_graph_scale(const RigSummary& rig) {
    // The top of the range follows the highest point inside the matched band, while its height is
    // fixed. When no usable point is found, s is returned before valid, top and bottom are set, so
    // callers must look at valid first.
    GraphScale s;
    // Both curves must have all 60 points. If either does not, the graph falls back to the cabinet
    // curve.
    s.report_mode = rig.report && rig.report->target_env.size() == 60 && rig.report->result_env.size() == 60;
    // The band is 30 to 5000 Hz for instrument 1 and 75 to 9000 Hz otherwise. The same limits are
    // written out in draw_rig_response_graph and band_caption, and all three must stay equal or
    // the shading and the caption would no longer fit the scale.
    const float lo = rig.instrument == 1 ? 30.0f : 75.0f, hi = rig.instrument == 1 ? 5000.0f : 9000.0f;
    std::optional<float> m;
    auto take = [&](const std::vector<float>& v) {
        if (v.size() != 60) return;
        for (std::size_t i = 2; i <= 55; ++i) {
            const float f = grid_hz(i);
            // NaN points are passed over, and m stays empty until the first usable value, so a
            // curve that lies wholly below zero still gives its true peak.
            if (f >= lo && f <= hi && !std::isnan(v[i])) m = m ? std::max(*m, v[i]) : v[i];
        }
    };
    if (s.report_mode) {
        take(rig.report->target_env);
        take(rig.report->result_env);
    } else {
        take(rig.cab_curve);
    }
    if (!m) return s;
    s.valid = true;
    // Leaves at least 7 above the peak and rounds up to a multiple of 6. A peak of 3 gives ceil(10
    // / 6) = 2 and so a top of 12; in report mode the bottom is then 12 - 54 = -42.
    s.top = 6.0f * std::ceil((*m + 7.0f) / 6.0f);
    s.bottom = s.top - (s.report_mode ? 54.0f : 42.0f);
    return s;
}

// Equal frequency ratios take equal widths, so the middle of the plot is about 693 Hz, the
// geometric mean of the two ends. Raising f to at least 1 keeps the logarithm finite. The result
// is not clamped and can lie outside r.
float graph_x(wx::Rect r, float f) {
    return r.min.x + r.width() * std::log(std::max(f, 1.0f) / k_lo_hz) / std::log(k_hi_hz / k_lo_hz);
}

// Turns points 2 to 55 of a curve into screen positions; a curve of any other size than 60 gives
// none. The scale must be valid, because its height is the divisor.
std::vector<wx::Vec2> rig_curve_points(const std::vector<float>& curve, wx::Rect plot, const GraphScale& s) {
    std::vector<wx::Vec2> out;
    if (curve.size() != 60) return out;
    for (std::size_t i = 2; i <= 55; ++i) {
        // t is 0 at the bottom of the range and 1 at the top: between -42 and 12, a value of -15
        // gives 0.5. Values beyond the range are held five percent outside the plot, not on its
        // edge.
        const float t = std::clamp((curve[i] - s.bottom) / (s.top - s.bottom), -0.05f, 1.05f);
        out.push_back({graph_x(plot, grid_hz(i)), plot.max.y - plot.height() * t});
    }
    return out;
}

void draw_rig_response_graph(const wx::Painter& outer, wx::Rect r, const RigSummary& rig, bool compact) {
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    // Two painters share the area. This one reaches down to the frequency names, while p is cut
    // just below the plot so that curves, fills and shading do not run into them.
    const wx::Painter labels = outer.with_clip({{x0, y0 - 2.0f}, {x1, y1 + 2.0f}});
    const wx::Rect plot = compact ? wx::Rect{{x0, y0 + 4.0f}, {x1, y1 - 4.0f}} : wx::Rect{{x0, y0 + 26.0f}, {x1, y1 - 16.0f}};
    const float Pt = plot.min.y, Pb = plot.max.y;
    const wx::Painter p = labels.with_clip({{x0, y0 - 2.0f}, {x1, Pb + 1.0f}});
    const GraphScale s = rig_graph_scale(rig);
    constexpr std::array<float, 8> freqs = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
    const wx::Color faint = wx::Color::premultiplied(7, 7, 7, 8);
    for (float f : freqs) {
        const float x = std::round(graph_x(plot, f)) + 0.5f;
        p.line_segment({x, Pt}, {x, Pb}, wx::Stroke{1.0f, faint});
    }
    // Lines lie on multiples of 12, from the first one at or above the bottom. For a range of -42
    // to 12, ceil(-3.5) = -3 starts them at -36, and they end at 12. Without a valid scale there
    // is nothing to place them by.
    if (!compact && s.valid)
        for (float d = 12.0f * std::ceil(s.bottom / 12.0f); d <= s.top; d += 12.0f) {
            const float t = std::clamp((d - s.bottom) / (s.top - s.bottom), -0.05f, 1.05f);
            const float y = std::round(Pb - (Pb - Pt) * t) + 0.5f;
            p.line_segment({x0, y}, {x1, y}, wx::Stroke{1.0f, faint});
        }
    p.line_segment({x0, std::round(Pb) + 0.5f}, {x1, std::round(Pb) + 0.5f}, wx::Stroke{1.0f, rig_colour::rule});
    const float echo = compact ? 5.0f : 9.0f;
    // The order sets what lies on top: the area between the curves first, then the record, then
    // the echoes, and the captured tone last.
    if (s.valid && s.report_mode) {
        const auto target = rig_curve_points(rig.report->target_env, plot, s);
        const auto result = rig_curve_points(rig.report->result_env, plot, s);
        std::vector<Point> a, b;
        for (auto q : target) a.push_back({q.x, q.y});
        for (auto q : result) b.push_back({q.x, q.y});
        fill_between_curves(p, a, b, wx::Color::premultiplied(7, 11, 11, 12));
        p.polyline(target, wx::Stroke{1.1f, wx::Color::hex(0x848c98)});
        paint_curve_echoes(p, result, echo);
        paint_glow_line(p, result, rig_colour::accent, 1.4f);
    } else if (s.valid) {
        const auto pts = rig_curve_points(rig.cab_curve, plot, s);
        widgets::fill_under_curve(p, pts, Pb, wx::Color::premultiplied(9, 14, 14, 15), wx::Color::transparent());
        paint_curve_echoes(p, pts, echo);
        paint_glow_line(p, pts, wx::Color::premultiplied(132, 195, 202, 216), 1.3f);
    }
    const float lo = rig.instrument == 1 ? 30.0f : 75.0f, hi = rig.instrument == 1 ? 5000.0f : 9000.0f;
    const wx::Color shade = wx::Color::premultiplied(5, 6, 7, 158);
    // Painted after the curves and partly transparent, so it dims what lies outside the matched
    // band without hiding it.
    p.rect_filled({{x0, Pt - 20.0f}, {graph_x(plot, lo), Pb}}, {}, shade);
    p.rect_filled({{graph_x(plot, hi), Pt - 20.0f}, {x1, Pb}}, {}, shade);
    if (compact) return;
    constexpr std::array<std::string_view, 8> names = {"50", "100", "200", "500", "1k", "2k", "5k", "10k"};
    for (std::size_t i = 0; i < freqs.size(); ++i)
        labels.text({std::round(graph_x(plot, freqs[i])) + 0.5f, y1 - 5.0f}, wx::Align2::center_center(), names[i],
                    wx::FontId{8.5f, wx::Family::monospace}, rig_colour::quiet);
    const float ly = y0 + 7.0f;
    const wx::FontId cap{8.8f};
    float legend_end = x0;
    if (s.report_mode) {
        p.line_segment({x0, ly}, {x0 + 12.0f, ly}, wx::Stroke{1.2f, wx::Color::hex(0x848c98)});
        const wx::Rect a = p.text({x0 + 18.0f, ly}, wx::Align2::left_center(), "THE RECORD", cap, rig_colour::quiet, 1.6f);
        const float x = a.max.x + 18.0f;
        p.line_segment({x, ly}, {x + 12.0f, ly}, wx::Stroke{1.2f, rig_colour::accent});
        legend_end = p.text({x + 18.0f, ly}, wx::Align2::left_center(), "THE CAPTURED TONE", cap, rig_colour::quiet, 1.6f).max.x;
    } else {
        p.line_segment({x0, ly}, {x0 + 12.0f, ly}, wx::Stroke{1.2f, rig_colour::accent});
        legend_end = p.text({x0 + 18.0f, ly}, wx::Align2::left_center(),
               !rig.nam_description ? "STARTING RIG CABINET" : rig.has_cab ? "CABINET AFTER THE CAPTURE" : "NO CABINET ADDED", cap,
               rig_colour::quiet, 1.6f).max.x;
    }
    // In a narrow graph the band caption would run into the legend: the legend wins.
    const std::string band = band_caption(rig.instrument);
    // The caption is aligned to the right, so its left edge is x1 less its measured width. The
    // measurement must use the same font and letter spacing as the drawing, or the gap of 12 would
    // not hold.
    if (x1 - p.text_size(band, cap, 1.6f).x > legend_end + 12.0f)
        p.text({x1, ly}, wx::Align2::right_center(), band, cap, wx::Color::hex(0x343941), 1.6f);
}

// Names the band in words, with the upper limit in kHz rounded to one decimal: 5000 gives 50 / 10
// = 5.
std::string band_caption(std::uint8_t instrument) {
    const float lo = instrument == 1 ? 30.0f : 75.0f, hi = instrument == 1 ? 5000.0f : 9000.0f;
    return fmt::format("MATCHED {:.0f} HZ \u2013 {} KHZ", lo, std::round(hi / 100.0f) / 10.0f);
}

}  // namespace quelvor::panel

namespace quelvor::panel {

// Tells where the tone came from. The first test takes rigs with neither source and the second
// takes NAM captures, so the last two returns can rely on a report being there.
std::string rig_source_line(const RigSummary& rig) {
    if (!rig.report && !rig.nam_description)
        return fmt::format("{} voicing  \u00b7  a starting rig, nothing captured yet", rig.amp_name);
    if (rig.nam_description) return fmt::format("NAM capture  \u00b7  {}", rig.nam_file);
    if (rig.learned_state == 1) return fmt::format("Learned amp  \u00b7  captured from {}", rig.report->source);
    return fmt::format("{} voicing  \u00b7  captured from {}", rig.amp_name, rig.report->source);
}

// Lays the strip out from both ends. The switch, the caption and the note are placed from the
// right and move R to the left; the mark and the name start at the left and must stop at R. The
// right side therefore has to be drawn first.
void draw_rig_title_strip(PanelContext& ctx, const wx::Ui& region, wx::Rect r, HendrovePanelMemory& m, bool compact) {
    const RigSummary& rig = m.rig_summary;
    const wx::Painter p = region.painter();
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y, cy = (y0 + y1) / 2.0f;
    const std::string word = instrument_word(rig);
    const std::string mine = fmt::format("My {} through the rig", word);
    const std::array<std::string_view, 2> full = {mine, "The record"};
    const std::array<std::string_view, 2> brief = {"Rig", "Record"};
    const float W = compact ? 120.0f : 300.0f;
    const wx::Rect sw{{x1 - W, y0 + 3.0f}, {x1, y0 + 27.0f}};
    const bool has_record = rig.has_record, has_report = rig.report.has_value();
    // Read from the parameter on each call and not remembered after a pick, so the switch shows
    // the new side only once "ab" has changed.
    const std::size_t current = param_value(ctx.view, "ab") > 0.5 ? 1 : 0;
    if (auto picked = draw_rig_tabs(region, sw, "hv_ab", compact ? brief : full, current, has_record))
        run_panel_command(ctx, "hendrove_ab", json::Value{{"track", "plugin"}, {"target", *picked == 1}});
    // The hover text covers the whole switch without taking the pointer from its tabs.
    wx::Response over;
    over.id = region.make_id("hv_ab_hover");
    over.rect = sw;
    const auto pointer = region.pointer();
    // Hovering is worked out by hand, so the switch is first cut to the visible region; otherwise
    // the text could appear over a part that is clipped away.
    over.hovered = pointer && sw.intersect(region.clip_rect()).contains(*pointer);
    region.hover_text(over,
                      has_record ? "Hear the section the rig was captured from in place of your track, at the same loudness, then switch back."
                      : !has_report ? "Nothing captured yet: capture a tone to compare your track with the record."
                                    : "This rig was loaded, not captured in this project, so there is no record to compare with.");
    float R = x1 - W - 16.0f;
    if (!compact) {
        const wx::Rect listen = p.text({R, cy}, wx::Align2::right_center(), "LISTEN", wx::FontId{8.8f}, rig_colour::quiet, 1.6f);
        R = listen.min.x - 18.0f;
        if (!has_record) {
            const wx::Rect t = p.text({R, cy}, wx::Align2::right_center(),
                                      has_report ? "no record to compare: this rig was loaded" : "nothing to compare yet",
                                      wx::FontId{10.5f}, rig_colour::quiet);
            R = t.min.x - 18.0f;
        }
    }
    const float h = compact ? 11.0f : 16.0f;
    draw_rig_brand_mark(region, p, {{x0, cy - h}, {x0 + 2 * h, cy + h}});
    const float L = x0 + 2 * h + (compact ? 10.0f : 14.0f);
    const float S = compact ? 13.0f : 15.5f;
    // The box ends at its own limit or at R, whichever comes first, and never gets a negative
    // width. In the full strip, L = 60 and R = 300 give 300 - 60 = 240.
    const float box = std::max(std::min(L + (compact ? 180.0f : 340.0f), R) - L, 0.0f);
    const float measured = p.text_size(rig.rig_name, wx::FontId{S}).x;
    // The width the name really takes, so the caption after it follows the name and not the end of
    // the box.
    const float w = std::min(measured, box);
    if (measured < box)  // a name that fits is written whole, at medium weight
        p.text({L, cy}, wx::Align2::left_center(), rig.rig_name, wx::FontId{S, wx::Family::proportional, 510}, rig_colour::text);
    else
        p.text({L, cy}, wx::Align2::left_center(), rig.rig_name, wx::FontId{S}, rig_colour::text, 0.0f, box);
    if (compact) return;
    const std::string upper = unicode_uppercase(word);
    const wx::Rect cap = p.text({L + w + 16.0f, cy + 0.5f}, wx::Align2::left_center(), upper, wx::FontId{8.8f}, rig_colour::accent, 1.6f);
    const float sx = cap.max.x + 14.0f;
    // The source line is dropped when 80 units or less are left, and is otherwise limited to the
    // space before R.
    if (R - sx > 80.0f)
        p.text({sx, cy}, wx::Align2::left_center(), rig_source_line(rig), wx::FontId{11.0f}, rig_colour::quiet, 0.0f, R - sx);
}

}  // namespace quelvor::panel
