/*
 * Supplies the small controls, text and number helpers from which the stem splitter's views are
 * built. The drawing functions keep no state: they paint what they are given and report a click,
 * and the caller acts on it. The fader functions convert between decibels and a 0 to 1 position
 * and must stay inverse to each other, because dragging goes through both. The drop helpers read
 * the shared panel inbox, and taking a drop clears it. The remaining helpers turn times, stages,
 * peaks and long strings into something that fits the screen.
 */
#include <algorithm>
#include <cmath>

#include "fenlowe/fenlowe_panel.h"
#include "sampled/sampled_art.h"
#include "services/text/utf8.h"
#include "text/number_text.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

// Scales the colour by a out of 255 and passes a on as alpha, giving premultiplied colour. Adding
// 127 rounds to nearest: 244 at strength 38 becomes (9272 + 127) / 255 = 36. Keep a within 0 to
// 255, as the sums are unsigned.
wx::Color stem_strength(std::uint32_t rgb, int a) noexcept {
    const auto ch = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * static_cast<std::uint32_t>(a) + 127) / 255); };
    return wx::Color::premultiplied(ch((rgb >> 16) & 0xff), ch((rgb >> 8) & 0xff), ch(rgb & 0xff), ch(255));
}

bool draw_fenlowe_button(const wx::Ui& ui, const Rect& r, std::string_view id, std::string_view label, bool primary,
                         bool enabled) {
    // The hit area is cut to the visible clip, so a part scrolled out of view takes no clicks.
    // Painting uses the full rectangle.
    const wx::Rect box = to_wx(r).intersect(ui.clip_rect());
    const wx::Response resp = ui.interact(box, ui.make_id("fnw_btn", id), enabled ? wx::Sense::click_only() : wx::Sense::hover());
    const bool hot = enabled && resp.hovered;
    wx::Color fill, outline, text;
    if (primary && enabled) {
        fill = hot ? wx::Color::hex(0xFFFFFF) : wx::Color::hex(0xF4F1EA);
        outline = wx::Color::hex(0xF4F1EA);
        text = wx::Color::hex(0x0D0E10);
    } else if (primary) {
        fill = stem_strength(0xF4F1EA, 38);
        outline = stem_strength(0xF4F1EA, 51);
        text = wx::Color::hex(0x5F6670);
    } else if (enabled) {
        fill = wx::Color::hex(hot ? 0x24272C : 0x15171A);
        outline = wx::Color::hex(hot ? 0x383D45 : 0x24272C);
        text = wx::Color::hex(hot ? 0xEEEFF1 : 0x9AA0A9);
    } else {
        fill = wx::Color::hex(0x15171A);
        outline = wx::Color::hex(0x24272C);
        text = wx::Color::hex(0x5F6670);
    }
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(r), wx::CornerRadii::same(5.0f), fill);
    p.rect_stroke(to_wx(r).shrink(0.5f), wx::CornerRadii::same(5.0f), {1.0f, outline});
    p.text({r.centre_x(), r.centre_y()}, wx::Align2::center_center(), label,
           {primary ? 13.5f : 12.0f, wx::Family::proportional}, text);
    if (hot) ui.set_cursor(wx::CursorIcon::pointing_hand);
    return enabled && resp.clicked;
}

// The latch does not flip itself: it returns true on a click and shows the new state once the
// caller passes a changed on.
bool draw_fenlowe_latch(const wx::Ui& ui, const Rect& r, std::string_view id, std::string_view label, bool on,
                        wx::Color on_colour, std::string_view hover) {
    const wx::Response resp = ui.interact(to_wx(r), ui.make_id("fnw_latch", id), wx::Sense::click_only());
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(r), wx::CornerRadii::same(3.0f),
                  on ? on_colour : wx::Color::hex(resp.hovered ? 0x24272C : 0x15171A));
    p.rect_stroke(to_wx(r).shrink(0.5f), wx::CornerRadii::same(3.0f), {1.0f, on ? on_colour : wx::Color::hex(0x383D45)});
    p.text({r.centre_x(), r.centre_y()}, wx::Align2::center_center(), label, {11.5f, wx::Family::proportional},
           wx::Color::hex(on ? 0x0D0E10 : 0x9AA0A9));
    ui.hover_text(resp, hover);
    return resp.clicked;
}

void draw_fenlowe_split_icon(const wx::Painter& p, float x, float y, float s, bool dimmed) {
    // The floor keeps small icons legible: size 12 would give 1.32 and is drawn at 1.4.
    const float width = std::max(0.11f * s, 1.4f);
    for (std::size_t i = 0; i < k_stem_rows.size(); ++i) {
        // Centres four rows on y with offsets -1.5, -0.5, 0.5 and 1.5. The lines run close
        // together at first and then fan out to the right.
        const float t = static_cast<float>(i) - 1.5f;
        const wx::Color c = dimmed ? stem_strength(k_stem_rows[i].rgb, 102) : wx::Color::hex(k_stem_rows[i].rgb);
        const wx::Vec2 pts[3] = {{x - 0.9f * s, y + 0.09f * s * t}, {x - 0.1f * s, y + 0.09f * s * t}, {x + 0.9f * s, y + 0.3f * s * t}};
        p.polyline(pts, {width, c});
    }
}

json::Value fenlowe_command_args(std::string_view plugin_key) {
    json::Value args = json::Value::object();
    args["target"] = "plugin";
    args["plugin"] = std::string(plugin_key);
    return args;
}

// Takes the pending drop if it holds at least one audio file. Otherwise the drop is left in the
// inbox and nothing is returned.
std::optional<std::vector<std::string>> take_dropped_audio_files(PanelJobs& jobs) {
    if (!jobs.inbox.dropped) return std::nullopt;
    std::vector<std::string> kept;
    for (const std::string& path : jobs.inbox.dropped->paths)
        if (is_audio_file(path)) kept.push_back(path);
    if (kept.empty()) return std::nullopt;
    // Clears the whole drop, including paths that were not audio, so it is handled once.
    jobs.inbox.dropped.reset();
    return kept;
}

bool audio_file_hovering(const PanelJobs& jobs) {
    // This test has to come first, because the next line dereferences drag_hover.
    if (!files_hovering(jobs.inbox)) return false;
    return std::ranges::any_of(jobs.inbox.drag_hover->paths,
                               [](const std::string& p) { return is_valid_utf8(p) && is_audio_file(p); });
}

// Formats whole minutes and seconds, cutting fractions off: 125.9 becomes 2:05. NaN and negative
// times show as 0:00.
std::string fenlowe_time_text(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;
    const double minutes = std::trunc(seconds / 60.0);
    // For an infinite time fmod gives NaN. With 0.0 as its first argument std::max then returns
    // 0.0, which keeps the int conversion below defined.
    const double rest = std::max(0.0, std::trunc(std::fmod(seconds, 60.0)));
    const int whole = static_cast<int>(rest);
    return fixed_text(std::min(minutes, 1e15), 0) + (whole < 10 ? ":0" : ":") + std::to_string(whole);
}

std::string_view fenlowe_stage_text(std::string_view stage) {
    struct Row {
        std::string_view engine, shown;
    };
    static constexpr Row rows[] = {{"starting", "Getting ready"},
                                   {"reading the file", "Reading the file"},
                                   {"getting the stem splitter", "Getting ready"},
                                   {"downloading the stem splitter", "Downloading the splitter (once)"},
                                   {"splitting", "Splitting"},
                                   {"saving the stems", "Writing the stems"},
                                   {"finishing", "Writing the stems"}};
    for (const Row& r : rows)
        if (r.engine == stage) return r.shown;
    // An unlisted stage is shown as it came. The result then views the caller's text, so that text
    // has to stay alive while it is used.
    return stage;
}

// Maps -60 to +12 dB onto 0 to 1 and squares it, which gives the upper levels more travel: 0 dB is
// 60/72 = 0.833, squared 0.694. NaN passes through the clamp and is turned into 0 afterwards.
double fader_position(double db) noexcept {
    const double u = std::clamp((db + 60.0) / 72.0, 0.0, 1.0);
    return std::isnan(u) ? 0.0 : u * u;
}

// Inverse of fader_position within its range: 0.25 has root 0.5, so the level is 36 - 60 = -24 dB.
double fader_level(double position) noexcept { return 72.0 * std::sqrt(std::clamp(position, 0.0, 1.0)) - 60.0; }

// Works from the level at the start of the drag and the total distance since, so rounding does not
// build up from frame to frame. Shift cuts the travel to a fifth, and a length of zero or less
// leaves the position unmoved.
double fader_drag_level(double start_db, float dx, float length, bool shift) noexcept {
    const double travel = length > 0.0f ? static_cast<double>(dx) / length : 0.0;
    return fader_level(fader_position(start_db) + travel * (shift ? 0.2 : 1.0));
}

std::string fader_level_text(double db) {
    if (db <= -59.9) return "-inf";
    return fixed_text(db, 1, true) + " dB";
}

// Picks the smallest listed step whose marks are at least 70 units apart. For width 700 and span
// 200, 15 gives 52.5 and 30 gives 105, so 30 is used.
double ruler_step(float width, double span) noexcept {
    for (double step : {5.0, 10.0, 15.0, 30.0, 60.0, 120.0})
        if (static_cast<double>(width) * step / span >= 70.0) return step;
    return 300.0;
}

// Reduces the peaks to one maximum per column, so short spikes survive. Ten peaks in four columns
// make s = 2.5, and column 1 covers peaks 2 to 4. With more columns than peaks, neighbouring
// columns repeat a peak.
std::vector<float> overview_columns(const std::vector<float>& peaks, std::size_t columns) {
    std::vector<float> out;
    const std::size_t count = peaks.size();
    if (count == 0 || columns == 0) return out;
    out.reserve(columns);
    const float s = static_cast<float>(count) / static_cast<float>(columns);
    for (std::size_t k = 0; k < columns; ++k) {
        const std::size_t a = std::min(static_cast<std::size_t>(std::floor(static_cast<float>(k) * s)), count - 1);
        // The lower bound a + 1 gives each column at least one peak. Capping a at count - 1 above
        // keeps that bound within count, as std::clamp requires.
        const std::size_t b = std::clamp(static_cast<std::size_t>(std::floor(static_cast<float>(k + 1) * s)), a + 1, count);
        float peak = 0.0f;
        for (std::size_t i = a; i < b; ++i)
            if (!std::isnan(peaks[i])) peak = std::max(peak, peaks[i]);
        out.push_back(peak);
    }
    return out;
}

// Drops one character at a time from the end and measures again with the ellipsis until it fits.
// If nothing fits, the ellipsis alone is returned, even when it is wider than the space.
std::string elide_text(const wx::Painter& p, std::string_view text, wx::FontId font, float width) {
    if (p.text_size(text, font).x <= width) return std::string(text);
    std::string cut(text);
    while (!cut.empty()) {
        // Moving end back over UTF-8 continuation bytes finds where the last character starts, so
        // a two-byte letter is removed whole.
        std::size_t end = cut.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;  // whole code points only
        cut.resize(end);
        if (p.text_size(cut + "\u2026", font).x <= width) break;
    }
    return cut + "\u2026";
}

}  // namespace quelvor::panel
