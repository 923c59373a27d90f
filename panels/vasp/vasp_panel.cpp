/*
 * Draws one frame of the synth panel and keeps the panel's memory in step with the sound.
 * draw_vasp_panel takes the replies of background commands, re-reads the state text when it moved
 * and gathers the live modulation; it then draws the header and gives the space below to one page.
 * The header comes first, so a view change made there shows in the same frame. A preset step in
 * the header sends a command and leaves the shown name alone; the name follows once the state text
 * carries it. VaspPanelMemory holds what the header, the pages and the table helpers share between
 * frames.
 */
#include "vasp/vasp_panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <numbers>
#include <sstream>

#include "dsp/vasp/presets/preset_text.h"
#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/table_info.h"
#include "dsp/vasp/tables/user_tables.h"
#include "os/environment.h"
#include "param/labels.h"
#include "param/panel_jobs.h"
#include "services/embedded.h"
#include "services/hash/siphash.h"
#include "services/settings/files.h"
#include "services/settings/settings.h"
#include "vasp/fxview/fx_rack.h"
#include "vasp/modview/mod_view.h"
#include "vasp/synth/synth_page.h"
#include "widgets/image.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

constexpr std::size_t k_recent_max = 30;
// The header casts VaspView to an index into this list and a clicked index back to VaspView, so
// the order must match the enum's values. PRESETS must stay last: the narrow strip shows the first
// three, and index 3 opens the browser.
constexpr std::string_view k_views[4] = {"SYNTH", "MOD", "FX", "PRESETS"};
// The index of a label is the value written to the mode row, so reordering these would change what
// a click sets.
constexpr std::string_view k_modes[3] = {"Poly", "Mono", "Legato"};

void paint_caps(const wx::Painter& p, wx::Vec2 at, wx::Align2 align, std::string_view text, wx::Color c,
                float spacing = k_vasp_caps_spacing) {
    p.text(at, align, text, k_vasp_caps, c, spacing);
}

// The drawn emblem in the mark's square: a disc, a crescent and three waves.
void paint_vasp_emblem(const wx::Painter& painter, wx::Rect sq, double time_step) {
    const wx::Vec2 c = sq.center();
    // The half pixel taken off leaves room for half of the ring's 1 px width: a 30 px square gives
    // a radius of 14.5.
    const float r = std::min(sq.width(), sq.height()) / 2.0f - 0.5f;
    painter.circle_filled(c, r, wx::Color::premultiplied(0x03, 0x0b, 0x09, 0x0c));
    painter.circle_stroke(c, r, {1.0f, wx::Color::premultiplied(0x16, 0x5a, 0x4e, 0x66)});
    painter.circle_filled({c.x + 0.3f * r, c.y - 0.34f * r}, 0.17f * r, wx::Color::premultiplied(0xc0, 0xcf, 0xe5, 0xe5));
    // This darker, slightly smaller disc lies over the bright one, shifted left and up, so a
    // crescent is left at the lower right. It must be painted second.
    painter.circle_filled({c.x + 0.23f * r, c.y - 0.37f * r}, 0.15f * r, wx::Color::hex(0x0d262b));
    const wx::Painter p = painter.with_clip(wx::Rect{{c.x - 0.85f * r, c.y - 0.85f * r}, {c.x + 0.85f * r, c.y + 0.85f * r}});
    for (int i = 0; i < 3; ++i) {
        const float yi = c.y + r * (0.22f * static_cast<float>(i) + 0.02f);
        // Half the chord of the disc at this wave's height, less 2 px, so each wave ends just
        // inside the ring. With r = 14.5 the lowest wave sits 6.67 below the centre and gets about
        // 12.9 - 2 = 10.9. The max keeps the root's argument from going negative.
        const float wi = std::sqrt(std::max(0.0f, r * r - (yi - c.y) * (yi - c.y))) - 2.0f;
        std::vector<wx::Vec2> pts;
        // The 23 points make 22 equal steps from the left end to the right. The sine runs through
        // 2.6 half turns across the width, and the time term brings it round once in 2 / 0.35,
        // about 5.7 seconds.
        for (int k = 0; k <= 22; ++k) {
            const float fk = static_cast<float>(k);
            pts.push_back({c.x - wi + 2.0f * wi * fk / 22.0f,
                           yi - 0.07f * r * std::sin(std::numbers::pi_v<float> *
                                                     (0.7f * static_cast<float>(i) + 2.6f * fk / 22.0f + 0.35f * static_cast<float>(time_step)))});
        }
        p.polyline(pts, {i == 0 ? 1.4f : 1.0f, vasp_scaled(vasp_colour::accent, 1.0f - 0.28f * static_cast<float>(i))});
    }
}

// Maps a linear peak to the meter's fill on a decibel scale, with -48 dB at 0 and 0 dB at 1. A
// peak of 0.5 is about -6 dB and fills 42 / 48, or 0.875. The floor of 1e-7 keeps the logarithm
// finite at silence, which then clamps to 0.
float meter_fill(float v) {
    return std::clamp((20.0f * std::log10(std::max(v, 1e-7f)) + 48.0f) / 48.0f, 0.0f, 1.0f);
}

// Finds a factory preset by exact name. No match is a normal result: the header then treats the
// name as the user's own preset, unless it is "Init", and both step buttons go to the first
// factory preset.
std::optional<std::size_t> factory_index(std::string_view name) {
    const auto presets = vasp_factory_presets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name) return i;
    return std::nullopt;
}

// Asks for a preset by name on the plug-in's own track. m.preset_name is not touched here, so a
// failed command leaves the old name showing; draw_vasp_panel picks up the new one from the state
// text.
void run_preset(PanelContext& ctx, std::string_view name) {
    json::Value args = json::Value::object();
    args["track"] = "plugin";
    args["preset"] = std::string(name);
    run_panel_command(ctx, "synth_patch", args);
}

}  // namespace

std::unique_ptr<VaspPanelMemory> new_vasp_panel_memory() {
    auto m = std::make_unique<VaspPanelMemory>();
    // Matches the 240 samples after which the timing report empties the list, so adding a sample
    // doesn't allocate inside the frame being timed.
    m->timing_samples.reserve(240);
    return m;
}

// A cheap stamp for noticing a changed state text in every frame without parsing it. It takes in
// the length and at most the first and last 512 bytes, so the cost stays the same for a long text.
// A text shorter than 512 bytes goes in whole, twice.
std::uint64_t vasp_state_fingerprint(const std::optional<std::string>& text) {
    SipHasher<1, 3> h;
    // No text hashes nothing at all, while an empty text still writes its three zero lengths, so
    // the two feed the hash different input.
    if (text) {
        const std::string& s = *text;
        const std::size_t n = std::min<std::size_t>(512, s.size());
        h.write_u64(s.size());
        h.write_u64(n);
        h.write(std::string_view(s).substr(0, n));
        h.write_u64(n);
        h.write(std::string_view(s).substr(s.size() - n));
    }
    return h.finish();
}

// Picks this synth's presets out of a favourites reply, in the reply's order: "preset:vasp:Glass"
// becomes "Glass". Items of another shape or with another prefix are skipped, and a reply without
// an "items" array gives an empty list.
std::vector<std::string> vasp_favourite_names(const json::Value& reply) {
    std::vector<std::string> out;
    if (!reply.is_object()) return out;
    const auto it = reply.find("items");
    if (it == reply.end() || !it->is_array()) return out;
    constexpr std::string_view prefix = "preset:vasp:";
    for (const auto& item : *it) {
        if (!item.is_object()) continue;
        const auto id = item.find("id");
        if (id == item.end() || !id->is_string()) continue;
        const std::string& s = id->get_ref<const std::string&>();
        if (s.size() >= prefix.size() && s.starts_with(prefix)) out.push_back(s.substr(prefix.size()));
    }
    return out;
}

// Moves the name to the front of the list, newest first, without duplicates: noting B in A, B, C
// gives B, A, C. The list is cut to 30 from the old end. The name must not refer to an element of
// the list itself, because the erase shifts the elements before the insert reads it.
void note_recent_preset(std::vector<std::string>& recent, const std::string& name) {
    if (name == "Init") return;
    std::erase(recent, name);
    recent.insert(recent.begin(), name);
    if (recent.size() > k_recent_max) recent.resize(k_recent_max);
}

std::filesystem::path recent_presets_path() { return settings_dir() / "vasp-recent.json"; }

// All or nothing: a file that can't be opened, doesn't parse, isn't an array or holds a single
// non-string element gives nullopt, and the caller keeps the list it has. An empty array is a
// valid, empty list.
std::optional<std::vector<std::string>> read_recent_presets(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    auto v = json::parse(ss.str());
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::string write_recent_presets_text(const std::vector<std::string>& names) {
    json::Value arr = json::Value::array();
    for (const auto& n : names) arr.push_back(n);
    return json::write(arr);
}

// Table indices count the built-in tables first and the user slots after them. A built-in preview
// is passed straight on; a user table is decoded, normalised and drawn once, then served from
// m.user_previews.
TablePreviewPtr vasp_table_preview(VaspPanelMemory& m, std::size_t i) {
    if (i < builtin_table_count) return builtin_table_preview(i);
    const std::size_t k = i - builtin_table_count;
    // An index past the user slots, or a slot with no table in it, shows the first built-in table,
    // so the function has a preview to return for such an index too.
    if (k >= m.user_tables.size() || !m.user_tables[k]) return builtin_table_preview(0);
    const UserTable& t = *m.user_tables[k];
    // Name, frame count and data size together identify a table here, so the decoding below runs
    // once for each such combination until the map is emptied.
    const std::string key = fmt::format("{}:{}:{}", t.name, t.frames, t.data.size());
    if (const auto it = m.user_previews.find(key); it != m.user_previews.end()) return it->second;
    // Emptying the map before the insert keeps it at 13 entries or fewer. Whatever is still in use
    // is simply built again when next asked for.
    if (m.user_previews.size() >= 13) m.user_previews.clear();
    std::vector<FrameSpectrum> frames = decode_user_table(t);
    for (FrameSpectrum& f : frames) f = normalize_table_frame(f.bins);
    auto preview = std::make_shared<const TablePreview>(build_table_preview(frames));
    m.user_previews.emplace(key, preview);
    return preview;
}

// Gives the source as soon as a drag record exists, even while its grab point is still (0, 0) and
// draw_vasp_panel draws no ghost for it.
std::optional<std::size_t> vasp_dragged_source(const VaspPanelMemory& m) {
    if (m.mod_drag) return m.mod_drag->source;
    return std::nullopt;
}

std::string vasp_table_about(const VaspPanelMemory& m, std::size_t t) {
    if (t < builtin_table_count) return std::string(builtin_table_info(t).about);
    (void)m;
    return "a table made with synth_wavetable_make, stored with this instrument";
}

std::size_t vasp_osc_table_index(PanelContext& ctx, std::size_t osc) {
    // Rounded because the row's value is a double, while the table choice is a whole index.
    const double v = widgets::round_half_away(param_value(ctx.view, vasp_row_key(vasp_row::osc(static_cast<int>(osc)) + vasp_row::osc_table)));
    // The comparison is false for NaN as well as for negative values, so both give table 0. The
    // cap at 162 is applied before the cast, which keeps a huge value from overflowing the
    // conversion.
    return v > 0 ? static_cast<std::size_t>(std::min(v, 162.0)) : 0;
}

std::string vasp_table_name(const VaspPanelMemory& m, std::size_t i) {
    if (i < builtin_table_count) return std::string(builtin_table_info(i).name);
    const std::size_t k = i - builtin_table_count;
    if (k < m.user_tables.size() && m.user_tables[k]) return m.user_tables[k]->name;
    // An empty slot gets its number counted from 1, and indices past the third slot stay at "User
    // 3".
    return fmt::format("User {}", std::min<std::size_t>(k, 2) + 1);
}

void leave_vasp_browser(PanelContext& ctx, VaspPanelMemory& m) {
    // If the remembered view is the browser itself, going back to it would leave the browser open,
    // so the synth page is taken instead.
    m.view = m.previous_view == VaspView::presets ? VaspView::synth : m.previous_view;
    m.entries_loaded = false;
    // The stop command goes out only when a preview is marked as playing, so closing a silent
    // browser sends nothing.
    if (m.preview_playing) {
        run_panel_command(ctx, "sound_preview_stop", json::Value::object());
        m.preview_playing = false;
    }
}

void toggle_vasp_browser(PanelContext& ctx, VaspPanelMemory& m) {
    if (m.view == VaspView::presets) {
        leave_vasp_browser(ctx, m);
    } else {
        // The current view must be saved before it is overwritten, as leave_vasp_browser returns
        // to it. The table picker is closed too: draw_vasp_panel tests for it ahead of the
        // ordinary pages, so it would cover the page again once the browser closes.
        m.previous_view = m.view;
        m.view = VaspView::presets;
        m.table_picker_open = false;
    }
}

// Lays out the header from both ends: x grows from the left past the mark, the step buttons, the
// name box, the star and Init, while xr shrinks from the right past the meter and the view
// controls. What is left between them goes to the preset's category and description. The result is
// the bottom of the controls; the rule drawn below it lies in the gap the caller leaves.
float draw_vasp_header(PanelContext& ctx, const wx::Ui& ui, wx::Rect rect, bool narrow, VaspPanelMemory& m,
                       const CommandContext& snapshot, const std::array<float, 2>& peak, const LiveModState& live) {
    (void)snapshot;
    const wx::Painter p = ui.painter();
    const float pad = narrow ? 6.0f : 10.0f, H = narrow ? 28.0f : 36.0f;
    const float L = rect.min.x + pad, R = rect.max.x - pad, T = rect.min.y + pad, W = R - L, cy = T + H / 2.0f;
    const bool show_title = W > 1180.0f && !narrow;
    const float h = narrow ? 11.0f : 15.0f;
    const wx::Rect mark_square{{L, cy - h}, {L + 2.0f * h, cy + h}};
    // Without a texture for the embedded picture the mark is painted from shapes instead, in the
    // same square, so the layout after it doesn't change.
    if (const widgets::TextureRef mark = widgets::cached_png_texture(ui.ctx(), "vasp-mark", embedded_file("vasp/mark.png")))
        p.image(mark->id(), mark_square);
    else
        paint_vasp_emblem(p, mark_square, live.time_step);
    float x = L + 2.0f * h + 8.0f;
    if (show_title) x = p.text({x, cy}, wx::Align2::left_center(), "VASP", {11.0f, wx::Family::proportional}, vasp_colour::bright, 3.2f).max.x + 16.0f;
    const float a = show_title ? 168.0f : 132.0f, b = show_title ? 320.0f : 230.0f;
    const auto presets = vasp_factory_presets();
    const std::optional<std::size_t> index = factory_index(m.preset_name);
    for (int s = 0; s < 2; ++s) {
        const wx::Rect r{{x + 27.0f * static_cast<float>(s), cy - 12.0f}, {x + 27.0f * static_cast<float>(s) + 24.0f, cy + 12.0f}};
        const wx::Response resp = draw_vasp_chip(ui, r, ui.make_id("vasp_step", s), s == 0 ? "\u2039" : "\u203a", false);
        ui.hover_text(resp, s == 0 ? "Previous preset" : "Next preset");
        if (resp.clicked && !presets.empty()) {
            const std::size_t n = presets.size();
            // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero:
            // with 10 presets, stepping back from 0 gives 9 % 10 = 9. The empty check above also
            // guards the division by n.
            const std::size_t pick = !index ? 0 : s == 0 ? (*index + n - 1) % n : (*index + 1) % n;
            run_preset(ctx, presets[pick].name);
        }
    }
    x += 54.0f;
    const float avail = R - x;
    float w = 0.0f;
    if (narrow) {
        w = std::clamp(avail - 150.0f, 90.0f, 260.0f);
    } else {
        const float t = W > 1180.0f ? 300.0f : 70.0f;
        // Takes off the width the mode segments, tabs and other parts on the right will need. With
        // W = 1000, x is 92 past L and avail is 908; the parts take 470 + 130 = 600, so 308
        // remains and the box gets its maximum of 250.
        w = std::clamp(avail - (20.0f + a + b + 18.0f + t) - 40.0f - 90.0f, 120.0f, 250.0f);
    }
    // A NaN passes through std::clamp, since its comparisons are false, so it is replaced by the
    // branch's lower bound before any rectangle is built from it.
    if (std::isnan(w)) w = narrow ? 90.0f : 120.0f;
    const wx::Rect box{{x + 2.0f, cy - 13.0f}, {x + 2.0f + w, cy + 13.0f}};
    const wx::Response br = ui.interact(box, ui.make_id("vasp_name_box"), wx::Sense::click_only());
    const bool open = m.view == VaspView::presets;
    p.rect(box, wx::CornerRadii::same(5.0f),
           open ? wx::Color::premultiplied(0x07, 0x1b, 0x17, 0x1e) : br.hovered ? vasp_colour::body_hot : vasp_colour::body,
           {1.0f, open ? wx::Color::premultiplied(0x22, 0x88, 0x76, 0x99) : vasp_colour::outline});
    p.text({box.min.x + 10.0f, cy}, wx::Align2::left_center(), m.preset_name, {narrow ? 12.0f : 13.5f, wx::Family::proportional},
           vasp_colour::bright, 0.0f, std::max(box.width() - 28.0f, 1.0f));
    const float mb = box.center().y;
    const wx::Vec2 caret[3] = {{box.max.x - 13.5f, mb - 1.5f}, {box.max.x - 10.0f, mb + 2.0f}, {box.max.x - 6.5f, mb - 1.5f}};
    p.polyline(caret, {1.0f, vasp_colour::mid}, true);
    ui.hover_text(br, "Browse presets: search, favourites, audition with the arrow keys");
    // The browser takes Enter for loading: while it is open, a focused name box
    // or tab answers to the pointer only.
    const bool keys_taken = m.view == VaspView::presets && !ui.button_released(wx::Button::primary);
    // open and keys_taken were read before this toggle. The box therefore keeps its old colours
    // for the rest of this frame, while the tab strip further down already sees the new view.
    if (br.clicked && !keys_taken) toggle_vasp_browser(ctx, m);
    // Favourite star.
    const wx::Rect star = wx::Rect::from_center_size({box.max.x + 17.0f, cy}, {22.0f, 22.0f});
    const wx::Response sr = ui.interact(star, ui.make_id("vasp_head_star"), wx::Sense::click_only());
    if (sr.hovered) request_vasp_favourites(ctx, m);
    // m.favourites is refreshed by draw_vasp_panel when the "vasp_favs" reply arrives, so the star
    // can change a few frames after the request.
    const bool fav = std::find(m.favourites.begin(), m.favourites.end(), m.preset_name) != m.favourites.end();
    paint_star(p, star.center().x, cy, 7.0f, fav, fav ? vasp_colour::cream : sr.hovered ? vasp_colour::mid : vasp_colour::dim);
    ui.hover_text(sr, fav ? "Remove from favourites" : "Add to favourites");
    // Passes the wanted state, the opposite of what the star shows now, and not a bare toggle.
    if (sr.clicked) set_vasp_favourite(ctx, m, m.preset_name, !fav);
    const wx::Rect init{{star.max.x + 8.0f, cy - 12.0f}, {star.max.x + 50.0f, cy + 12.0f}};
    const wx::Response ir = draw_vasp_button(ui, init, "vasp_init", "Init", false);
    ui.hover_text(ir, "Start from a blank patch: one plain oscillator, no filter, no modulation, no effects. Undo brings the old sound back.");
    if (ir.clicked) {
        json::Value args = json::Value::object();
        args["track"] = "plugin";
        args["init"] = true;
        run_panel_command(ctx, "synth_patch", args);
    }
    const float xl = init.max.x + 12.0f;
    // Output meter.
    for (int c = 0; c < 2; ++c) {
        const float y = c == 0 ? cy - 9.0f : cy + 1.0f;
        const wx::Rect bar{{R - 46.0f, y}, {R, y + 7.0f}};
        p.rect_filled(bar, wx::CornerRadii::same(2.0f), vasp_colour::well);
        const float v = peak[static_cast<std::size_t>(c)];
        // The length follows the decibel scale while the colour below tests the linear peak: at
        // 0.5 the bar is already about 40 of 46 px long, and beyond that it changes colour.
        const float fw = 46.0f * meter_fill(v);
        if (fw > 0.0f)
            p.rect_filled({bar.min, {bar.min.x + fw, bar.max.y}}, wx::CornerRadii::same(2.0f),
                          v > 0.9f ? wx::Color::hex(0xff8f84) : v > 0.5f ? vasp_colour::highlight : vasp_colour::accent);
    }
    float xr = R - 58.0f;
    if (narrow) {
        // The short strip has no PRESETS tab, so with the browser open the view's index, 3, would
        // lie past its end. The strip is left out then, and the name box is the way back.
        if (W > 560.0f && m.view != VaspView::presets) {
            const std::span<const std::string_view> tabs(k_views, 3);
            if (const auto t = draw_vasp_activity_tabs(ui, {{xr - 156.0f, cy - 12.0f}, {xr, cy + 12.0f}}, "vasp_views_c", tabs,
                                                       static_cast<std::size_t>(m.view))) {
                m.view = static_cast<VaspView>(*t);
                m.table_picker_open = false;
            }
            xr -= 166.0f;
        }
    } else {
        if (W > 1180.0f) {
            const wx::Rect cv = p.text({xr, cy}, wx::Align2::right_center(), fmt::format("{:.1f}%", 100.0f * live.cpu),
                                       {10.0f, wx::Family::monospace}, vasp_colour::mid);
            const wx::Rect cl = p.text({cv.min.x - 5.0f, cy}, wx::Align2::right_center(), "CPU", k_vasp_caps, vasp_colour::dim,
                                       k_vasp_caps_spacing);
            const double vv = param_value(ctx.view, "voices");
            // NaN is tested before the cast because converting it to int is undefined. The count
            // is then held to 1 to 16, which also bounds the row of dots.
            const int n = std::clamp(std::isnan(vv) ? 1 : static_cast<int>(vv), 1, 16);
            const float x0 = cl.min.x - 14.0f;
            // Dots fill from the left: dot i lights when more than i voices sound, so 2 voices
            // light dots 0 and 1. Each position is counted back from the right end, where the CPU
            // label begins.
            for (int i = 0; i < n; ++i)
                p.circle_filled({x0 - 6.0f * static_cast<float>(n - i) + 3.0f, cy}, 2.0f,
                                live.voices > static_cast<float>(i) ? vasp_colour::highlight : vasp_colour::outline_hot);
            const wx::Rect vl = p.text({x0 - 6.0f * static_cast<float>(n) - 6.0f, cy}, wx::Align2::right_center(), "VOICES",
                                       k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
            xr = vl.min.x - 16.0f;
        }
        const double mv = widgets::round_half_away(param_value(ctx.view, "mode"));
        // NaN and negative values fail the comparison and select the first mode.
        const std::size_t mode = mv > 0 ? static_cast<std::size_t>(mv) : 0;
        const wx::Rect mr{{xr - a, cy - 12.0f}, {xr, cy + 12.0f}};
        if (const auto pick = draw_vasp_segments(ui, mr, "vasp_mode", k_modes, mode)) set_vasp_param(ctx, vasp_row::mode, static_cast<double>(*pick));
        const float xr2 = mr.min.x - 20.0f, free = xr2 - xl;
        // The tabs take what is free but hold back 140 px for the preset's category and
        // description when the title shows, or 8 px otherwise. The lower bounds win when space is
        // short.
        float tw = show_title ? std::clamp(free - 140.0f, 230.0f, 320.0f) : std::clamp(free - 8.0f, 150.0f, 230.0f);
        if (std::isnan(tw)) tw = 150.0f;
        const wx::Rect tr{{xr2 - tw, cy - 13.0f}, {xr2, cy + 13.0f}};
        // PRESETS toggles the browser like the name box, so a click on it
        // while it is the selected view closes the browser again.
        bool again = false;
        const auto t = draw_vasp_activity_tabs(ui, tr, "vasp_views", k_views, static_cast<std::size_t>(m.view), {}, &again);
        if (again && m.view == VaspView::presets && !keys_taken) {
            toggle_vasp_browser(ctx, m);
        } else if (t && !keys_taken) {
            // The strip reports a tab here only if it isn't the selected one, so a click on index
            // 3 comes while another view shows, and the toggle opens the browser.
            if (*t == 3) {
                toggle_vasp_browser(ctx, m);
            } else {
                // Leaving first stops a running preview and resets the browser's entries. It also
                // sets m.view to the earlier view, so the clicked view must be assigned after it.
                if (m.view == VaspView::presets) leave_vasp_browser(ctx, m);
                m.view = static_cast<VaspView>(*t);
                m.table_picker_open = false;
            }
        }
        xr = tr.min.x - 18.0f;
    }
    const float space = xr - xl;
    // A name outside the factory list counts as the user's own preset, except "Init", which gets
    // no label. Below the width limits the space stays empty, so text doesn't run into the
    // controls.
    if (!index) {
        if (space > 90.0f && m.preset_name != "Init")
            paint_caps(p, {xl, cy}, wx::Align2::left_center(), "YOUR PRESET", vasp_colour::cream);
    } else if (space > 70.0f) {
        const VaspPreset& f = presets[*index];
        const wx::Rect cat = p.text({xl, cy}, wx::Align2::left_center(), upper_ascii(f.category), k_vasp_caps,
                                    vasp_colour::accent, k_vasp_caps_spacing);
        // The description needs more than 80 px after the category and is limited to the width
        // that is left.
        if (xr - cat.max.x > 80.0f)
            p.text({cat.max.x + 10.0f, cy}, wx::Align2::left_center(), f.description, {11.0f, wx::Family::proportional},
                   vasp_colour::mid, 0.0f, xr - cat.max.x - 10.0f);
    }
    // Rounding and then adding a half puts the 1 px line on the centre of a pixel row at a scale
    // of 1, so it isn't smeared over two rows.
    const float ry = std::round(T + H + (narrow ? 3.0f : 6.0f)) + 0.5f;
    p.line_segment({L, ry}, {R, ry}, {1.0f, vasp_colour::outline});
    return T + H;
}

void draw_vasp_panel(PanelContext& ctx, const wx::Ui& ui, wx::Rect rect, CommandContext& snapshot,
                     std::array<float, 2>& peak, VaspPanelMemory& m) {
    const auto start = std::chrono::steady_clock::now();
    // Replies of the background commands.
    if (auto reply = take_reply(ctx.jobs, "vasp_favs"); reply && !reply->is_error()) {
        // An error reply doesn't get here, so the old favourites stay. The browser's filter result
        // is dropped because it was worked out with the old list.
        m.favourites = vasp_favourite_names(reply->value());
        m.filter_cache.reset();
    }
    if (auto reply = take_reply(ctx.jobs, "vasp_audition")) {
        // Cleared before the error test, so a failed audition doesn't leave the panel waiting for
        // a reply that has already come.
        m.preview_in_flight = false;
        if (reply->is_error()) set_status(ctx, reply->error_text(), true);
    }
    // The state text, read again only when it moved.
    const std::uint64_t fp = vasp_state_fingerprint(snapshot.state);
    // Parsing is needed on the first frame, when the snapshot comes from another origin, or when
    // the text's fingerprint moved; other frames keep the name and tables they have.
    if (!m.state_read || snapshot.origin != m.state_key || fp != m.state_fingerprint) {
        const VaspState state = parse_vasp_state(snapshot.state);
        m.preset_name = state.preset.value_or("Init");
        // Slots the state doesn't mention are emptied, so tables of the previous sound don't
        // remain selectable under this one.
        for (std::size_t k = 0; k < 3; ++k) m.user_tables[k] = k < state.user.size() ? state.user[k] : std::nullopt;
        m.state_key = snapshot.origin;
        m.state_fingerprint = fp;
        m.state_read = true;
    }
    // Live values.
    LiveModState live;
    DelayBank* taps = ctx.taps.get();
    if (taps != nullptr) {
        // The readouts hold voices at 0, CPU load at 1, the two channel peaks at 2 and 3, and the
        // modulation sources from 4 on, in source id order.
        live.voices = taps->readout(0);
        live.cpu = taps->readout(1);
        for (std::size_t s = 0; s < vasp_source_count; ++s) live.levels[s] = taps->readout(4 + s);
        for (std::size_t c = 0; c < 2; ++c) {
            // Taking the peak and writing 0 back in one atomic step means a peak stored between
            // two frames is seen once and not lost. A second reader of these two slots would take
            // peaks away from this meter.
            const float taken = taps->readouts[2 + c].exchange(0.0f, std::memory_order_acq_rel);
            const float decayed = 0.9f * peak[c];
            // The shown peak falls by a tenth per frame, 1.0, 0.9, 0.81, unless a higher one
            // arrives. The self-comparison is false for NaN, so a NaN peak is replaced by the
            // fresh value and doesn't stay in the meter.
            peak[c] = decayed == decayed ? std::max(taken, decayed) : taken;
        }
    } else {
        // Without the engine's readouts, sources 15 to 18 take their levels from the parameters
        // macro1 to macro4, and the meter just fades out.
        for (std::size_t k = 0; k < 4; ++k)
            live.levels[15 + k] = static_cast<float>(param_value(ctx.view, fmt::format("macro{}", k + 1)));
        for (float& v : peak) v *= 0.85f;
    }
    live.routes = active_mod_rows(snapshot.params);
    live.time_step = std::floor(ctx.time * 20.0) / 20.0;
    // Live modulation and animation always show; without the engine's meter
    // block only the macros hold values.
    live.live = true;
    // Background.
    const wx::Painter p = ui.painter();
    {
        const wx::Color top = wx::Color::hex(0x091a21), bottom = wx::Color::hex(0x061116);
        // The corners run clockwise from the top left, and the two triangles share the diagonal
        // from corner 0 to corner 2. Both top corners have one colour and both bottom ones the
        // other, which gives a plain vertical gradient.
        const wx::MeshVertex v[4] = {{rect.min, top}, {{rect.max.x, rect.min.y}, top}, {rect.max, bottom}, {{rect.min.x, rect.max.y}, bottom}};
        const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
        p.mesh(v, idx);
    }
    // Either measure is enough: a panel of 900 by 400 is narrow because of its height. The header
    // and the page get the same flag, so they switch layout together.
    const bool narrow = rect.width() < 780.0f || rect.height() < 430.0f;
    const float header_bottom = draw_vasp_header(ctx, ui, rect, narrow, m, snapshot, peak, live);
    const float pad = narrow ? 6.0f : 10.0f, gap = narrow ? 7.0f : 12.0f;
    const wx::Rect content{{rect.min.x + pad, header_bottom + gap}, {rect.max.x - pad, rect.max.y - pad}};
    // The page.
    const wx::Ui page = ui.child(content.intersect(ui.clip_rect()), ui.make_id("vasp_page"));
    // The order of these tests sets what covers what: the browser goes before the table picker,
    // and the picker before the synth, FX and modulation pages.
    if (m.view == VaspView::presets) {
        draw_vasp_preset_browser(ctx, page, m, content, narrow);
    } else if (m.table_picker_open) {
        draw_vasp_table_picker(ctx, page, m, content);
    } else if (m.view == VaspView::synth) {
        // The compact view on narrow panels, the synth page on wide ones.
        if (narrow) draw_vasp_compact_view(ctx, page, m, live, content, snapshot);
        else draw_vasp_synth_page(ctx, page, m, live, content, snapshot);
    } else if (m.view == VaspView::fx) {
        draw_vasp_fx_rack(ctx, page, m, live, content, snapshot);
    } else {
        draw_vasp_mod_view(ctx, page, m, live, content, snapshot);
    }
    // The ghost of a dragged modulation source.
    if (m.mod_drag && (m.mod_drag->grab.x != 0.0f || m.mod_drag->grab.y != 0.0f)) {
        // The ghost is drawn after the page and on the top painter, so it lies over the controls
        // and can leave the page's clip. Without a pointer position there is nothing to draw it
        // at.
        if (const auto at = ui.pointer()) {
            const wx::Color c = vasp_source_colour(m.mod_drag->source);
            const wx::Painter fg = ui.top_painter();
            fg.line_segment(m.mod_drag->grab, *at, {1.5f, vasp_scaled(c, 0.8f)});
            fg.circle_filled(*at, 9.0f, vasp_scaled(c, 45.0f / 255.0f));
            fg.text({at->x + 12.0f, at->y - 10.0f}, wx::Align2::left_center(), vasp_mod_source_label(m.mod_drag->source),
                    k_vasp_caps, c, 1.0f);
        }
    }
    const bool released = ui.button_released(wx::Button::primary) || ui.button_released(wx::Button::secondary) ||
                          ui.button_released(wx::Button::middle);
    // Drags end after the page is drawn, so a knob under the pointer can still see the source in
    // the frame of the release. Testing that no button is down also ends a drag whose release was
    // not reported to this panel.
    if (released || !ui.any_button_down()) {
        m.effect_drag.reset();
        // A record whose grab point is (0, 0) is kept, so a source picked without a dragged line
        // stays picked after the button comes up.
        if (m.mod_drag && (m.mod_drag->grab.x != 0.0f || m.mod_drag->grab.y != 0.0f)) m.mod_drag.reset();
    }
    // Recently used presets.
    if (!m.recent_loaded) {
        // Set before the read, so a missing or unreadable file is tried once and not again in
        // every frame.
        m.recent_loaded = true;
        if (auto list = read_recent_presets(recent_presets_path())) m.recent = std::move(*list);
    }
    if (!m.last_seen_name) {
        // The name found on the first frame is just remembered, so opening the panel on a sound
        // doesn't count as using that preset.
        m.last_seen_name = m.preset_name;
    } else if (*m.last_seen_name != m.preset_name) {
        // Updated for "Init" as well, so going from A to Init and back to A notes A again.
        m.last_seen_name = m.preset_name;
        if (m.preset_name != "Init") {
            note_recent_preset(m.recent, m.preset_name);
            // The browser's filter result is dropped because the recent list it may have used has
            // changed.
            m.filter_cache.reset();
            // A failed write is ignored: the list in memory stays, the file as it was.
            std::error_code ec;
            const std::filesystem::path file = recent_presets_path();
            std::filesystem::create_directories(file.parent_path(), ec);
            (void)replace_file(file, write_recent_presets_text(m.recent));
        }
    }
    // Draw-time report.
    if (m.timing_enabled == 2) m.timing_enabled = platform::environment_variable("QUELVOR_VASP_TIMING") ? 1 : 0;
    // A value of 2 means the environment has not been asked yet; the line above turns it into 1 or
    // 0, so the variable is read once.
    if (m.timing_enabled == 1) {
        const auto el = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        m.timing_samples.push_back(static_cast<float>(el));
        if (m.timing_samples.size() >= 240) {
            // A copy is sorted, and each figure is read from it by position: with 240 samples the
            // median is element 120, the p95 element 228 and the maximum element 239.
            std::vector<float> s = m.timing_samples;
            std::sort(s.begin(), s.end());
            double sum = 0.0;
            for (float v : s) sum += v;
            const std::size_t n = s.size();
            // The built and reused counts run on from one report to the next, while the times
            // cover just the last 240 frames.
            const std::string line = fmt::format(
                "vasp panel: {} frames  mean {:.3f} ms  median {:.3f} ms  p95 {:.3f} ms  max {:.3f} ms  (layers built {} reused {})\n", n,
                sum / static_cast<double>(n), s[n / 2], s[(n * 95) / 100], s[n - 1], m.shape_cache.misses, m.shape_cache.hits);
            std::fputs(line.c_str(), stderr);
            m.timing_samples.clear();
        }
    }
}

}  // namespace quelvor::panel
