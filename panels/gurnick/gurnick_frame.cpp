/*
 * Draws one frame of the drum-kit panel and takes in what background jobs finished since the last
 * one. The order within a frame matters: job replies first, then the cached kit state, layout and
 * pad values if they are out of date, then the meters, and only then the painting, which reads
 * what the earlier steps left in GurnickPanelMemory. Kit and mix choices go out as panel commands
 * instead of being written into that cache. Without a readable layout the body shows a kit card, a
 * hint or the browser; with one, the width decides between a compact view and the full editor.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "commands/gurnick/gurnick_commands.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/kit_load.h"
#include "fmt/format.h"
#include "fx/cards.h"
#include "gurnick/gurnick_paint.h"
#include "gurnick/gurnick_panel.h"
#include "gurnick/gurnick_texts.h"
#include "param/panel_jobs.h"
#include "services/text/unicode_case.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/drag_serial.h"
#include "widgets/knob.h"
#include "widgets/link.h"

namespace quelvor::panel {

namespace {

using kit_colour::amber;

// Returns an empty string for a missing key, a value that isn't a string or anything but an
// object, so entries of an unexpected shape don't throw. Callers can't tell these cases from an
// empty text.
std::string text_of(const json::Value& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(std::string(key));
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped, so
// the middle dot, two bytes long, counts as one. status_text needs this for its width estimate.
std::size_t char_count(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void take_replies(PanelContext& ctx, GurnickPanelMemory& m) {
    if (auto r = take_reply(ctx.jobs, "gq_kits")) {
        m.kit_list_pending = false;
        // The library may have been read before a save or an install: the header asks again at once.
        const bool outdated = std::exchange(m.kit_list_outdated, false);
        // An outdated list is thrown away rather than stored. The exchange has cleared the flag,
        // so it costs only this one reply.
        if (r->is_error()) set_status(ctx, r->error_text(), true);
        else if (!outdated) m.kit_list = r->value();
    }
    // The kit-making job has no handler in this build: its replies never come, and are dropped if they do.
    (void)take_reply(ctx.jobs, "gq_extract");
    (void)take_reply(ctx.jobs, "gq_extract_status");
    if (auto r = take_reply(ctx.jobs, "gq_save")) {
        if (r->is_error()) {
            set_status(ctx, r->error_text(), true);
        } else {
            set_status(ctx, "Saved kit " + text_of(r->value(), "saved"), false);
            refetch_kit_list(m);
        }
    }
    // Both keys deliver a chosen file; only the second assigns it with mode rr and keeps the hit
    // selection. The file goes to pick_target_pad and not to selected_pad, which may have changed
    // while the request was out. An error reply is passed over without a status.
    for (const char* key : {"gq_pick_replace", "gq_pick_rr"}) {
        auto r = take_reply(ctx.jobs, key);
        if (!r || r->is_error()) continue;
        const bool rr = std::string_view(key) == "gq_pick_rr";
        if (!rr) m.selected_hit.reset();
        json::Value args = {{"track", "plugin"}, {"pad", m.pick_target_pad}, {"file", r->value()}};
        if (rr) args["mode"] = "rr";
        run_panel_command(ctx, "gurnick_sample_assign", args);
    }
    (void)take_reply(ctx.jobs, "gq_pick_extract");
}

// Recomputes what follows from the saved state: layout, load fingerprint, pad values and the solo
// flag. Later steps read the results of earlier ones, so the order must stay. The fields stored
// last are what draw_gurnick_panel compares to decide on the next rebuild.
void rebuild_cache(GurnickPanelMemory& m, const CommandContext& command, double rate, double now,
                   std::uint64_t install_count) {
    m.kit_state = parse_kit_state(command.state ? std::optional<std::string_view>(*command.state)
                                                : std::optional<std::string_view>(std::string_view{}));
    // Cleared first, so a folder that can't be resolved or a manifest that can't be parsed leaves
    // no layout, and the panel falls back to its view without a kit.
    m.kit_layout.reset();
    if (auto folder = resolve_kit_folder(m.kit_state))
        if (auto manifest = parse_kit_manifest(*folder)) m.kit_layout = build_kit_layout(std::move(*manifest), m.kit_state.samples);
    auto request = build_kit_load_request(m.kit_state, rate);
    // Zero stands for no request; draw_gurnick_panel then skips the status lookup.
    m.load_fingerprint = request ? kit_load_fingerprint(*request) : 0;
    m.resolved_pads.reset();
    m.any_solo = false;
    if (m.kit_layout) {
        m.resolved_pads = resolve_kit_pad_params(m.kit_state, *m.kit_layout);
        for (const PadDef& pad : m.kit_layout->pads)
            if (pad_effective_values(m, pad.note)[pp_solo] > 0.5) m.any_solo = true;
    }
    // Dropping the answer makes the next check run at once instead of after its quarter second.
    m.availability.reset();
    m.kit_state_text = command.state;
    m.cache_sample_rate = rate;
    m.cache_time = now;
    m.cache_install_count = install_count;
}

struct Taps {
    float glue = 0.0f;
    float voices = 0.0f;
    float indicator = 0.0f;
};

// Turns raw taps into values that fall off smoothly. It indexes all 128 entries of the pad arrays,
// so they must be sized before the call. Without taps the old values just decay.
Taps feed_meters(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, std::array<float, 2>& meter) {
    std::array<float, 128> a{}, b{};
    Taps t;
    if (const auto& taps = ctx.taps) {
        if (taps->ring_count() > 0) taps->newest(0, a);
        if (taps->ring_count() > 1) taps->newest(1, b);
        for (int i = 0; i < 2; ++i) {
            // The exchange takes the peak and resets it, so a short peak between two frames isn't
            // missed or counted twice. The meter then falls by 12 percent a frame: 1, 0.88, 0.77.
            const float peak = taps->readouts[1 + i].exchange(0.0f, std::memory_order_relaxed);
            meter[i] = std::max(peak, meter[i] * 0.88f);
        }
        t.glue = taps->readout(0);
        t.voices = taps->readout(3);
        t.indicator = taps->readout(4);
    }
    bool glowing = false;
    for (std::size_t n = 0; n < 128; ++n) {
        m.pad_reduction[n] = std::max(b[n], m.pad_reduction[n] * 0.9f);
        // A click flashes for a quarter second: full at the click, one half after 0.125 s, zero
        // from 0.25 s on.
        const float flash = static_cast<float>(std::clamp((0.25 + m.pad_click_time[n] - ctx.time) * 4.0, 0.0, 1.0));
        m.pad_glow[n] = std::max({a[n] * 1.6f, flash, m.pad_glow[n] * 0.86f});
        glowing = glowing || m.pad_glow[n] > 0.01f;
    }
    // Without a request the fade could freeze halfway for want of new frames. From 1 a glow needs
    // 31 frames at 0.86 to drop under 0.01, after which the requests stop.
    if (glowing) ui.request_repaint();
    return t;
}

void load_kit(PanelContext& ctx, std::string_view path) {
    run_panel_command(ctx, "gurnick_kit_load", {{"track", "plugin"}, {"kit", std::string(path)}});
}

// Used when there is no layout to draw. The unavailable and failed states wait for a click and
// return early; any other state is treated as progress and keeps asking for repaints, since a
// download advances without input.
void draw_kit_card(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, wx::Rect B, float W,
                   const KitAvailability& a) {
    const wx::Painter p = ui.painter();
    paint_well(p, from_wx(B));
    const float cw = std::min(W - 40.0f, 460.0f);
    const wx::Rect card = wx::Rect::from_center_size(B.center(), {cw, 132.0f});
    p.rect(card, wx::CornerRadii::same(5), kit_colour::card, {1.0f, kit_colour::card_outline});
    const float tl = card.min.x + 18.0f, tr = card.max.x - 18.0f;
    const float by = card.max.y - 46.0f;
    if (a.state == "unavailable") {
        p.text({tl, card.min.y + 26}, wx::Align2::left_center(), fmt::format("{} isn't installed on this computer.", a.name),
               kit_prop(12.5f), kit_colour::bright, 0, tr - tl);
        p.text({tl, card.min.y + 46}, wx::Align2::left_center(),
               "It isn't in the kit library either. Pick another kit; your pad settings stay.", kit_prop(11.0f),
               kit_colour::secondary, 0, tr - tl);
        if (draw_text_button(ui, {{tl, by}, {tl + 112, by + 28}}, "gq_browse2", "Browse kits", false, true).clicked)
            m.browser_open = true;
        return;
    }
    if (a.state == "failed") {
        const std::string title = a.is_default ? std::string("Couldn't download the starter kit. Check your connection.")
                                               : fmt::format("Couldn't download {}. Check your connection.", a.name);
        p.text({tl, card.min.y + 26}, wx::Align2::left_center(), title, kit_prop(12.5f), kit_colour::bright, 0, tr - tl);
        if (a.error)
            p.text({tl, card.min.y + 50}, wx::Align2::left_center(), *a.error, kit_prop(10.5f), kit_colour::muted, 0, tr - tl);
        if (draw_text_button(ui, {{tl, by}, {tl + 96, by + 28}}, "gq_retry", "Retry", false, true).clicked)
            run_panel_command(ctx, "gurnick_pack_install", {{"id", a.id}, {"wait", false}});
        if (draw_text_button(ui, {{tl + 104, by}, {tl + 216, by + 28}}, "gq_browse", "Browse kits", true, true).clicked)
            m.browser_open = true;
        return;
    }
    ui.request_repaint();
    // Waiting, downloading and any state not named here read as Getting. Done reads as Loading,
    // because the card is still up only while the layout hasn't been picked up.
    const char* stage = a.state == "done" ? "Loading" : a.state == "verifying" ? "Checking"
                        : a.state == "unpacking"                              ? "Unpacking"
                                                                              : "Getting";
    p.text({tl, card.min.y + 26}, wx::Align2::left_center(), fmt::format("{} {}\u2026", stage, a.name), kit_prop(13.0f),
           kit_colour::bright, 0, tr - tl);
    p.text({tl, card.min.y + 46}, wx::Align2::left_center(),
           a.is_default ? "Your first drum kit is downloading. It plays as soon as it lands."
                        : "This project's kit is downloading. It loads by itself when it lands.",
           kit_prop(11.0f), kit_colour::secondary, 0, tr - tl);
    const wx::Rect track{{tl, card.max.y - 42}, {tr, card.max.y - 34}};
    p.rect_filled(track, wx::CornerRadii::same(4), kit_colour::well);
    // The test avoids dividing by a total of zero, and the cap covers more bytes than announced.
    // 30 of 120 MB fills a quarter of the bar.
    const double f = a.total > 0 ? std::min(1.0, double(a.bytes) / double(a.total)) : 0.0;
    const bool early = a.state == "waiting" || a.state == "downloading";
    if (!early || f > 0.0)
        p.rect_filled({track.min, {track.min.x + float(f) * track.width(), track.max.y}}, wx::CornerRadii::same(4), amber);
    // Falls back from bytes and total, to bytes alone, to a word: 31457280 of 125829120 bytes
    // reads 30 / 120 MB.
    const std::string size = a.total > 0   ? fmt::format("{:.0f} / {:.0f} MB", a.bytes / 1048576.0, a.total / 1048576.0)
                             : a.bytes > 0 ? fmt::format("{:.0f} MB", a.bytes / 1048576.0)
                                           : std::string("starting");
    p.text({tr, card.max.y - 20}, wx::Align2::right_center(), size, kit_mono(9.5f), kit_colour::muted);
}

}  // namespace

// Maps a linear peak to a bar over the top 48 dB: 1 fills it, 0.5 is -6 dB and fills 0.87, and
// anything from -48 dB down is empty. The floor of 1e-7 keeps the logarithm finite at silence.
float output_meter_fill(float m) {
    return std::clamp((48.0f + 20.0f * std::log10(std::max(m, 1e-7f))) / 48.0f, 0.0f, 1.0f);
}

// Returns the neighbour's index and wraps at both ends. Going back adds n - 1 because the index is
// unsigned: from 0 of 3 it gives 2. If the loaded kit isn't in the list, either direction gives
// entry 0; an empty list gives nothing.
std::optional<std::size_t> kit_step_pick(const json::Value& installed, std::string_view loaded_id, int direction) {
    if (!installed.is_array() || installed.empty()) return std::nullopt;
    const std::size_t n = installed.size();
    for (std::size_t i = 0; i < n; ++i)
        if (!loaded_id.empty() && text_of(installed[i], "id") == loaded_id)
            return direction > 0 ? (i + 1) % n : (i + n - 1) % n;
    return 0;
}

// A hit is one rr entry of one layer, summed over the pads: two pads with one layer of three each
// make 6 hits.
std::string loaded_kit_text(const LoadedKit& kit) {
    std::size_t hits = 0;
    for (const LoadedPad& pad : kit.pads)
        for (const LoadedLayer& layer : pad.layers) hits += layer.rr.size();
    const std::size_t mics = kit.manifest.mics.size();
    return fmt::format("{:.1f} MB  \u00b7  {} hits  \u00b7  {} mic{}", kit.memory_bytes / 1048576.0, hits, mics,
                       mics == 1 ? "" : "s");
}

void draw_gurnick_panel(PanelContext& ctx, wx::Ui& ui, wx::Rect R, const CommandContext& command,
                        std::array<float, 2>& output_meter, GurnickPanelMemory& m) {
    take_replies(ctx, m);
    // Sized on first use, before feed_meters indexes the arrays. A click time of -10 lies far
    // enough back that no pad flashes on opening.
    if (m.pad_glow.size() != 128 || m.pad_reduction.size() != 128 || m.pad_click_time.size() != 128) {
        m.pad_glow.assign(128, 0.0f);
        m.pad_reduction.assign(128, 0.0f);
        m.pad_click_time.assign(128, -10.0);
    }
    // Cleared as it is honoured, so that closing the browser later isn't undone by the same
    // request.
    if (m.open_browser_request) {
        m.open_browser_request = false;
        m.browser_open = true;
    }
    const double tap_rate = ctx.taps ? ctx.taps->sample_rate.load(std::memory_order_relaxed) : 0.0;
    const double rate = tap_rate > 1000.0 ? tap_rate : ctx.view.sample_rate;
    // Read once per frame: an install that lands during the rebuild differs from the stored count
    // and triggers another rebuild on the next frame.
    const std::uint64_t installs = kit_install_generation().load(std::memory_order_relaxed);
    // A kit landed (the kit card's Retry, the first run's starter kit, any install): the arrows step through the list.
    if (installs != m.cache_install_count) refetch_kit_list(m);
    // Changed state, a rate at least 0.5 Hz off or a new install rebuilds at once; the
    // three-second limit can pick up changes on disk that none of these reveal.
    if (command.state != m.kit_state_text || std::abs(m.cache_sample_rate - rate) >= 0.5 || ctx.time - m.cache_time >= 3.0 ||
        installs != m.cache_install_count)
        rebuild_cache(m, command, rate, ctx.time, installs);
    const Taps taps = feed_meters(ctx, ui, m, output_meter);
    const KitLoadStatus load = m.load_fingerprint ? kit_load_status(m.load_fingerprint) : KitLoadStatus{};

    const wx::Painter p = ui.painter();
    p.rect_filled(R, {}, kit_colour::background);
    const float x0 = R.min.x, y0 = R.min.y;
    const float L = x0 + 8.0f, Rr = R.max.x - 8.0f, W = Rr - L;
    const bool wide = W >= 760.0f;
    const KitManifest* layout = m.kit_layout ? &*m.kit_layout : nullptr;
    if (layout) {
        // Asked about four times a second while there is no layout. The last test covers a clock
        // that jumped back, which would otherwise hold the old answer until it caught up.
        m.availability.reset();
    } else if (!m.availability || ctx.time - m.availability_time >= 0.25 || ctx.time < m.availability_time) {
        m.availability = kit_availability(m.kit_state);
        m.availability_time = ctx.time;
    }
    // The outer optional says that the question was asked, the inner one whether there is an
    // answer. The branch above has set the outer one whenever layout is null.
    const std::optional<KitAvailability> availability = layout ? std::nullopt : *m.availability;

    // Header, left part.
    const std::string kit_name = layout ? layout->name : availability ? availability->name : std::string("No kit loaded");
    paint_kit_from_song_icon(p, wx::Rect::from_center_size({x0 + 22.0f, y0 + 23.0f}, {30, 30}), amber);
    static const json::Value k_empty = json::Value::array();
    const json::Value* installed = &k_empty;
    if (m.kit_list && m.kit_list->is_object())
        if (auto it = m.kit_list->find("installed"); it != m.kit_list->end() && it->is_array()) installed = &*it;
    if (!m.kit_list && !m.kit_list_pending) request_kit_list(ctx, m, false);
    // Without a layout the id is empty, so either arrow loads the first installed kit; with no
    // list yet, a click does nothing.
    for (int i = 0; i < 2; ++i) {
        const wx::Rect b{{L + 34.0f + 24.0f * float(i), y0 + 11.0f}, {L + 56.0f + 24.0f * float(i), y0 + 35.0f}};
        const wx::Response r = ui.interact(b, ui.make_id("gq_step", i), wx::Sense::click_only());
        widgets::paint_toggle_button(ui, b, r, i == 0 ? "\u2039" : "\u203a", false, amber);
        ui.hover_text(r, i == 0 ? "Previous kit" : "Next kit");
        if (r.clicked)
            if (auto pick = kit_step_pick(*installed, layout ? std::string_view(layout->id) : "", i == 0 ? -1 : 1))
                load_kit(ctx, text_of((*installed)[*pick], "path"));
    }
    const float name_w = std::clamp(0.26f * W, 150.0f, 260.0f);
    const wx::Rect name_box{{L + 84.0f, y0 + 11.0f}, {L + 84.0f + name_w, y0 + 35.0f}};
    {
        const wx::Response r = ui.interact(name_box, ui.make_id("gq_kitname"), wx::Sense::click_only());
        const wx::Color fill = m.browser_open ? wx::Color::hex(0x4e4027) : r.hovered ? wx::Color::hex(0x212429)
                                                                                     : wx::Color::hex(0x17191d);
        p.rect(name_box, wx::CornerRadii::same(3), fill, {1.0f, kit_colour::card_outline});
        p.text({name_box.min.x + 9.0f, y0 + 23.0f}, wx::Align2::left_center(), kit_name, kit_prop(12.5f), kit_colour::bright,
               0.0f, name_box.width() - 31.0f);
        const float c = name_box.max.x - 11.0f, my = y0 + 23.0f;
        const wx::Vec2 tri[] = {{c - 3.5f, my - 1.5f}, {c + 3.5f, my - 1.5f}, {c, my + 2.5f}};
        p.convex_polygon(tri, kit_colour::secondary);
        ui.hover_text(r, "Browse kits: installed and downloadable");
        if (r.clicked) {
            m.browser_open = !m.browser_open;
            if (m.browser_open) request_kit_list(ctx, m, false);
        }
    }
    float left_limit = name_box.max.x + 10.0f;
    if (layout && !layout->mixes.empty()) {
        const wx::Rect seg{{name_box.max.x + 10.0f, y0 + 12.0f}, {name_box.max.x + 128.0f, y0 + 34.0f}};
        static const std::string k_modes[] = {"Mixed", "Raw"};
        const bool raw = m.kit_state.raw;
        if (auto pick = widgets::draw_segmented_choice_any(ui, seg, ui.make_id("gq_rawsw"), k_modes, raw ? 1 : 0, amber))
            run_panel_command(ctx, "gurnick_mix", {{"track", "plugin"}, {"raw", *pick == 1}});
        area_hover_text(ui, seg, ui.make_id("gq_rawsw_tip"), "Mixed: the kit as produced (pad EQ, compression, bus). Raw: the samples as recorded. "
                           "Your own edits stay on top either way.");
        std::vector<std::string> names;
        for (const MixDef& mix : layout->mixes) names.push_back(mix.name);
        std::size_t selected = 0;
        // The resolved mix comes first, then the name in the saved state, then entry 0, so a name
        // the kit doesn't know still leaves a valid selection.
        const std::optional<std::string>& active = m.resolved_pads ? m.resolved_pads->mix : m.kit_state.mix;
        auto find = [&](const std::optional<std::string>& n) -> std::optional<std::size_t> {
            if (!n) return std::nullopt;
            auto it = std::find(names.begin(), names.end(), *n);
            return it == names.end() ? std::nullopt : std::optional<std::size_t>(std::size_t(it - names.begin()));
        };
        if (auto i = find(active)) selected = *i;
        else if (auto j = find(m.kit_state.mix)) selected = *j;
        const wx::Rect drop{{seg.max.x + 6.0f, y0 + 12.0f}, {seg.max.x + 124.0f, y0 + 34.0f}};
        if (auto pick = widgets::draw_dropdown(ui, drop, ui.make_id("gq_mixsel"), names, selected))
            run_panel_command(ctx, "gurnick_mix", {{"track", "plugin"}, {"mix", names[*pick]}});
        // Raw only dims the mix list with a half-opaque layer; picks in it are still sent.
        if (raw) p.rect_filled(drop.shrink(1.0f), wx::CornerRadii::same(3), wx::Color::premultiplied(0x0c, 0x0d, 0x0f, 0x7f));
        left_limit = drop.max.x + 12.0f;
    }
    for (int i = 0; i < 2; ++i) {
        const wx::Rect track{{Rr - 54.0f, y0 + 14.0f + 10.0f * float(i)}, {Rr, y0 + 22.0f + 10.0f * float(i)}};
        p.rect_filled(track, wx::CornerRadii::same(2), kit_colour::well);
        const float v = output_meter[i];
        const float w = 54.0f * output_meter_fill(v);
        // The colours go by the linear peak, not by the bar's length: 0.35 is about -9 dB and 0.7
        // about -3 dB.
        const wx::Color c = v > 0.7f ? wx::Color::hex(0xe05545) : v > 0.35f ? wx::Color::hex(0xd8c24a) : wx::Color::hex(0x4cb87c);
        if (w > 0.0f) p.rect_filled({track.min, {track.min.x + w, track.max.y}}, wx::CornerRadii::same(2), c);
    }

    // Header, right part, from right to left.
    float r = Rr - 66.0f;
    const float cy = y0 + 23.0f;
    if (wide) {
        const wx::Rect link = widgets::panel_link(ui, r, cy, wx::HAlign::right, "Break a song into a kit: open in Quelvor",
                                                  widgets::maker_url(), "gq_extract", kit_colour::muted,
                                                  kit_colour::bright);
        paint_kit_from_song_icon(p, wx::Rect::from_center_size({link.min.x - 12.0f, cy}, {14, 14}), amber);
        r = link.min.x - 36.0f;
    }
    // Right-aligns a text at r and moves r left past it, so the calls fill the header from the
    // right and earlier ones have priority. A text that would leave 96 units or less after
    // left_limit is dropped, judged by 5.9 units a character: with left_limit 400 and r 800, 30
    // characters reach 623 and are drawn, 52 reach 493 and are not.
    auto status_text = [&](const std::string& text, wx::Color c) {
        if (text.empty() || !(left_limit + 96.0f < r - 5.9f * float(char_count(text)))) return;
        const wx::Rect box = p.text({r, cy}, wx::Align2::right_center(), text, kit_mono(9.5f), c);
        r = box.min.x - 14.0f;
    };
    {
        std::string text;
        bool loaded = false;
        switch (load.kind) {
            case KitLoadStatus::Kind::none: if (taps.indicator > 0.25f) text = "LOADING"; break;
            case KitLoadStatus::Kind::loading: text = fmt::format("LOADING {:.0f}%", load.progress * 100.0f); break;
            case KitLoadStatus::Kind::loaded:
                if (load.kit) text = loaded_kit_text(*load.kit);
                loaded = true;
                break;
            case KitLoadStatus::Kind::failed: text = "KIT FAILED TO LOAD"; break;
        }
        const bool loading = load.kind == KitLoadStatus::Kind::loading ||
                             (load.kind == KitLoadStatus::Kind::none && !text.empty());
        // The narrow layout shows this text only while loading; the loaded and failed texts need
        // the wide one.
        if (wide || loading) status_text(text, loaded ? kit_colour::muted : amber);
    }
    if (wide) status_text(fmt::format("{} VOICES", static_cast<long>(std::max(0.0f, std::round(taps.voices)))), kit_colour::muted);
    if (wide && layout) {
        const std::string category = unicode_uppercase(layout->category);
        const wx::Rect cap = paint_kit_caption(p, {left_limit, cy}, wx::Align2::left_center(), category, amber);
        if (r - cap.max.x > 80.0f) {
            std::string about = layout->about;
            // Raw overrides both descriptions; otherwise the active mix's text replaces the kit's,
            // unless it is empty.
            if (m.kit_state.raw) {
                about = "Raw: the samples as recorded, only the kit's level calibration.";
            } else if (m.resolved_pads && m.resolved_pads->mix) {
                for (const MixDef& mix : layout->mixes)
                    if (mix.name == *m.resolved_pads->mix && !mix.about.empty()) about = mix.about;
            }
            p.text({cap.max.x + 10.0f, cy}, wx::Align2::left_center(), about, kit_prop(11.0f), kit_colour::secondary, 0.0f,
                   r - cap.max.x - 10.0f);
        }
    }

    // Body.
    const wx::Rect B{{L, y0 + 44.0f}, {Rr, R.max.y - 8.0f}};
    const float Bh = B.height();
    // The card appears if there is something to report and the browser is closed; else a hint when
    // narrow, or the browser when wide. The return matters, since the code below uses layout
    // unchecked.
    if (!layout) {
        if (availability && !m.browser_open) draw_kit_card(ctx, ui, m, B, W, *availability);
        else if (!wide)
            p.text(B.center(), wx::Align2::center_center(), "Pick a kit: click the kit name above", kit_prop(12.0f),
                   kit_colour::secondary);
        else draw_kit_browser(ctx, ui, m, B, "");
        return;
    }
    std::uint8_t note = 36;
    auto has = [&](std::uint8_t n) {
        return std::any_of(layout->pads.begin(), layout->pads.end(), [n](const PadDef& d) { return d.note == n; });
    };
    // Keeps the selected pad if the kit has it, else takes note 36, else the first pad. With pad
    // 50 selected, a change to a kit of 36 and 38 moves the selection to 36, which is stored for
    // the next frame.
    if (m.selected_pad && has(*m.selected_pad)) note = *m.selected_pad;
    else if (has(36)) note = 36;
    else if (!layout->pads.empty()) note = layout->pads.front().note;
    m.selected_pad = note;
    if (!wide) {
        const float grid_right = L + std::min(0.56f * W, 1.5f * Bh);
        draw_pads_grid(ctx, ui, m, {B.min, {grid_right, B.max.y}}, layout->pads, note);
        const float c0 = grid_right + 8.0f;
        std::string name;
        for (const PadDef& d : layout->pads)
            if (d.note == note) name = d.name;
        p.text({c0, B.min.y + 9.0f}, wx::Align2::left_center(), name, kit_prop(12.5f), kit_colour::bright, 0.0f,
               B.max.x - c0);
        const float k = std::clamp((Bh - 154.0f) / 3.0f, 18.0f, 32.0f), g = k + 34.0f;
        static constexpr PadKnobEntry k_first[] = {{pp_tune_st, "TUNE"}, {pp_decay_ms, "DECAY"}};
        static constexpr PadKnobEntry k_second[] = {{pp_level_db, "LEVEL"}, {pp_drive, "DRIVE"}};
        const float row1 = B.min.y + 24.0f, row2 = row1 + g + 4.0f;
        draw_pad_knob_row(ctx, ui, m, {{c0, row1}, {B.max.x, row1 + g}}, k, note, k_first, amber);
        draw_pad_knob_row(ctx, ui, m, {{c0, row2}, {B.max.x, row2 + g}}, k, note, k_second, amber);
        const float second_bottom = row2 + g;
        // The third row needs more than 46 + 3g units of body height. Above the lower limit of k
        // that always fits; at k = 18 a row is 52, and a body of 202 or less loses GLUE and ROOM.
        if (B.max.y > second_bottom + 4.0f + g + 14.0f) {
            const float w = std::min((B.max.x - c0) / 2.0f, k + 62.0f);
            const float mid = (c0 + B.max.x) / 2.0f;
            const std::pair<const char*, const char*> knobs[] = {{"glue", "GLUE"}, {"room", "ROOM"}};
            for (int i = 0; i < 2; ++i)
                widgets::draw_param_knob(ctx, ui, mid - w + w * (float(i) + 0.5f), second_bottom + 4.0f + k / 2.0f + 2.0f, k,
                                         knobs[i].first, knobs[i].second, amber);
        }
        paint_kit_caption(p, {(c0 + B.max.x) / 2.0f, B.max.y - 6.0f}, wx::Align2::center_center(), "EXPAND FOR THE FULL KIT",
                          kit_colour::muted);
        return;
    }
    const float lw = std::clamp(0.4f * W, 380.0f, 600.0f);
    const bool mixer = layout->mics.size() >= 2;
    // Counted from the bottom: the bus card takes 250 and its gap 8; two or more mics add another
    // gap of 8 and a mixer card 132 high, 398 in all. The grid gets the rest.
    const float grid_bottom = B.max.y - (mixer ? 398.0f : 258.0f);
    draw_pads_grid(ctx, ui, m, {B.min, {L + lw, grid_bottom}}, layout->pads, note);
    const wx::Rect bus{{L, grid_bottom + 8.0f}, {L + lw, grid_bottom + 258.0f}};
    draw_kit_bus_card(ctx, ui, m, bus, command.params, taps.glue);
    if (mixer) draw_mic_mixer_card(ctx, ui, m, {{L, bus.max.y + 8.0f}, {L + lw, B.max.y}}, layout->mics);
    const wx::Rect right{{L + lw + 8.0f, B.min.y}, B.max};
    // The browser takes the editor's place while open. The editor gets the loaded kit as a plain
    // pointer, held by load for this call, or null until the load is complete.
    if (m.browser_open) draw_kit_browser(ctx, ui, m, right, layout->id);
    else
        draw_pad_editor(ctx, ui, m, right, layout->pads, note,
                        load.kind == KitLoadStatus::Kind::loaded ? load.kit.get() : nullptr);
}

}  // namespace quelvor::panel
