/*
 * Draws the editor for one pad: a header with its commands, the waveform with a draggable start
 * marker, a strip of velocity layers and hits, and the pad's controls. The pad's values are read
 * into one PadParams per frame and handed to the parts. Edits do not change that copy; they leave
 * as commands, and new values appear when the panel memory is read again. The picked hit also
 * lives in that memory: the strip writes it, and the editor checks it against the pad before using
 * it.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "fmt/format.h"
#include "files/utf8_path.h"
#include "gurnick/gurnick_paint.h"
#include "gurnick/gurnick_panel.h"
#include "gurnick/gurnick_texts.h"
#include "param/panel_jobs.h"
#include "widgets/choice.h"
#include "widgets/paint.h"

namespace quelvor::panel {

// Works out how much of the sample the waveform view covers. Attack, hold and decay are played
// time, which ratio converts to sample time: tuned up 12 semitones, ratio is 2 and each played
// second uses two sample seconds. For a 2 s sample of 100 peak pairs at ratio 1, with no start or
// attack, 0.1 s hold and 0.2 s decay, span is 0.33 s, columns is 17 and shown is 0.34 s.
SampleViewTiming sample_view_timing(const PadParams& v, double length, std::size_t pairs) {
    SampleViewTiming t;
    t.ratio = std::pow(2.0, (v[pp_tune_st] + v[pp_cents] / 100.0) / 12.0);
    t.attack = v[pp_attack_ms] / 1000.0;
    t.hold = v[pp_hold_ms] / 1000.0;
    t.start = v[pp_start_ms] / 1000.0;
    // A setting of 9999.5 ms or more counts as endless. The infinity carries into span, where the
    // minimum with length turns it into the whole sample.
    t.decay = v[pp_decay_ms] >= 9999.5 ? std::numeric_limits<double>::infinity() : v[pp_decay_ms] / 1000.0;
    t.span = std::min(length, t.start + t.ratio * (t.attack + t.hold + 1.15 * t.decay));
    const double n = static_cast<double>(pairs);
    const double fraction = length > 0.0 ? std::clamp(t.span / length, 0.05, 1.0) : 1.0;
    // With one pair or none the lower bound drops to the pair count, so columns stays within the
    // peaks. Rounding up keeps the end of span inside the view.
    t.columns = static_cast<std::size_t>(std::clamp(std::ceil(n * fraction), double(std::min<std::size_t>(pairs, 2)),
                                                    double(std::max<std::size_t>(pairs, 2))));
    t.shown = pairs > 0 ? length * double(t.columns) / n : length;
    t.start_fraction = t.shown > 0.0 ? std::clamp(t.start / t.shown, 0.0, 1.0) : 0.0;
    return t;
}

// Picks the smallest listed step that fits at most nine times into the shown time, so the labels
// stay apart. For 0.34 s, 0.025 would fit 13.6 times and 0.05 fits 6.8 times, so 0.05 is returned.
// Above 18 s the step stays at 5 s and the count passes nine once 45 s is exceeded.
double time_ruler_step(double shown) {
    for (double step : {0.01, 0.025, 0.05, 0.1})
        if (shown / step <= 9.0) return step;
    if (4.0 * shown <= 9.0) return 0.25;
    if (2.0 * shown <= 9.0) return 0.5;
    if (shown <= 9.0) return 1.0;
    if (shown / 2.0 <= 9.0) return 2.0;
    return 5.0;
}

namespace {

using kit_colour::amber;

const std::vector<std::string> k_audio_extensions = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"};

std::string sounding_text(double q) {
    if (q >= 1.0) return fmt::format("{:.2f} s", q);
    if (q >= 0.1) return fmt::format("{:.0f} ms", q * 1000.0);
    return fmt::format("{:.1f} ms", q * 1000.0);
}

void draw_sample_view(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, wx::Rect V, const PadDef& pad,
                      const PadParams& v, const LoadedKit* kit, PickedHit hit) {
    const wx::Painter p = ui.painter();
    p.rect_filled(V, wx::CornerRadii::same(4), kit_colour::well);
    const wx::Rect I{{V.min.x + 10.0f, V.min.y + 16.0f}, {V.max.x - 10.0f, V.max.y - 16.0f}};
    const float mid = (I.min.y + I.max.y) * 0.5f;
    p.line_segment({I.min.x, mid}, {I.max.x, mid}, {1.0f, wx::Color::hex(0x25282d)});
    // The picked hit was checked against the pad definition, not the loaded kit, so its layer and
    // hit are checked again here. A miss leaves sample null and ends in the placeholder text.
    const LoadedRoundRobin* sample = nullptr;
    if (kit) {
        const std::uint16_t index = kit->note_to_pad[pad.note & 127];
        if (index != k_no_pad && index < kit->pads.size()) {
            const LoadedPad& lp = kit->pads[index];
            if (hit.layer < lp.layers.size() && hit.hit < lp.layers[hit.layer].rr.size())
                sample = &lp.layers[hit.layer].rr[hit.hit];
        }
    }
    auto outline = [&] {
        p.rect_stroke(V, wx::CornerRadii::same(4), {1.0f, kit_colour::well_outline});
        p.rect_stroke(V.expand(1.0f), wx::CornerRadii::same(5), {1.0f, kit_colour::ring});
    };
    if (!sample) {
        p.text(V.center(), wx::Align2::center_center(), m.load_fingerprint ? "Loading samples\u2026" : "No sample",
               kit_prop(12.0f), kit_colour::muted);
        outline();
        return;
    }
    const std::size_t N = sample->peaks.size();
    const SampleViewTiming t = sample_view_timing(v, sample->duration_s, N);
    std::span<const std::pair<float, float>> shown(sample->peaks);
    const std::size_t k = std::min(t.columns, N);
    // With reverse on, the window is cut from the end of the peaks: for 17 of 100 pairs, those are
    // pairs 83 to 99 instead of 0 to 16.
    shown = v[pp_reverse] > 0.5 ? shown.last(k) : shown.first(k);
    // The floor limits the gain to 10000 and avoids a division by zero for a silent sample.
    const float gain = 1.0f / std::max(sample->peak, 0.0001f);
    // This dim band shows the sample without the envelope, and the amber one painted over it has
    // the envelope applied. Both use the same gain, so the dim part left visible is what the
    // envelope takes away.
    paint_waveform_band(p, I, shown, gain, unit_gain, nullptr, wx::Color::premultiplied(0x26, 0x1c, 0x0b, 0x28));
    const PadEnvelopeShape env{float(t.start_fraction), float(t.shown * 1000.0), float(t.ratio), float(t.attack * 1000.0),
                               float(t.hold * 1000.0), float(t.decay * 1000.0)};
    paint_waveform_band(p, I, shown, gain, pad_envelope_gain_fn, &env, wx::Color::premultiplied(0xc2, 0x91, 0x36, 0xcc));
    std::vector<wx::Vec2> line;
    line.reserve(241);
    for (int i = 0; i <= 240; ++i) {
        const float u = float(i) / 240.0f;
        // A gain of 1 lies at the top edge and 0 at 47 percent of the height, just above the
        // centre line.
        line.push_back({I.min.x + u * I.width(), I.min.y + (1.0f - pad_envelope_gain(env, u)) * 0.47f * I.height()});
    }
    p.polyline(line, {1.6f, amber});
    // The start marker and its drag.
    const float mx = I.min.x + float(t.start_fraction) * I.width();
    const wx::Id id = ui.make_id("gq_start", int(pad.note));
    const wx::Response r = ui.interact({{mx - 7.0f, V.min.y}, {mx + 7.0f, V.max.y}}, id, wx::Sense::drag_only());
    // The travel is added to the value held at the press, so it does not build up from frame to
    // frame. With 0.34 s shown across 500 pixels, moving 50 pixels right adds 34 ms.
    const DragStep step = run_control_drag(ui, r, id, v[pp_start_ms], [&](const ControlDrag& d) {
        const double dx = r.pointer.x - r.press_origin.x;
        return std::clamp(d.start_value + dx / std::max(I.width(), 1.0f) * t.shown * 1000.0, 0.0, 500.0);
    });
    if (r.hovered || step.active) ui.set_cursor(wx::CursorIcon::resize_ew);
    if (step.send)
        send_pad_set(ctx, pad.note, {{"start_ms", std::isfinite(*step.send) ? json::Value(*step.send) : json::Value(nullptr)}},
                     step.gesture);
    // The dragged value, also while it waits to be read back after the release.
    const float sx = t.shown > 0.0 ? I.min.x + float(std::clamp(step.shown / 1000.0 / t.shown, 0.0, 1.0)) * I.width() : mx;
    p.line_segment({sx, V.min.y + 4.0f}, {sx, V.max.y - 4.0f}, {1.5f, amber});
    const wx::Vec2 flag[] = {{sx, V.min.y + 4.0f}, {sx + 7.0f, V.min.y + 4.0f}, {sx, V.min.y + 15.0f}};
    p.convex_polygon(flag, amber);
    // The time ruler.
    const double stepsize = time_ruler_step(t.shown);
    for (int i = 1; stepsize * i < t.shown && i < 1000; ++i) {
        const double u = stepsize * i;
        const float x = I.min.x + float(u / t.shown) * I.width();
        p.line_segment({x, V.max.y - 6.0f}, {x, V.max.y - 2.0f}, {1.0f, kit_colour::muted});
        p.text({x + 3.0f, V.max.y - 9.0f}, wx::Align2::left_center(),
               stepsize < 1.0 ? fmt::format("{:.0f} ms", u * 1000.0) : fmt::format("{:.0f} s", u), kit_mono(8.5f),
               kit_colour::muted);
    }
    // Captions.
    const std::size_t layers = pad.layers.size();
    const std::size_t hits = hit.layer < layers ? pad.layers[hit.layer].rr.size() : 0;
    paint_kit_caption(p, {V.min.x + 22.0f, V.min.y + 10.0f}, wx::Align2::left_center(),
                      fmt::format("LAYER {} OF {}  \u00b7  HIT {} OF {}", hit.layer + 1, layers, hit.hit + 1, hits),
                      kit_colour::secondary);
    std::string file;
    if (hit.layer < layers && hit.hit < hits) {
        const auto& files = pad.layers[hit.layer].rr[hit.hit].files;
        if (!files.empty()) file = platform::path_to_utf8(platform::path_from_utf8(files.begin()->second).filename());
    }
    // Dividing by ratio turns sample time into heard time: at ratio 2, a span of 0.66 s from a
    // start of 0 reads 330 ms. A start beyond the span is held at zero.
    p.text({I.max.x, V.min.y + 10.0f}, wx::Align2::right_center(),
           fmt::format("{}  \u00b7  sounds {}", file, sounding_text(std::max(t.span - t.start, 0.0) / t.ratio)), kit_mono(9.0f),
           kit_colour::muted);
    outline();
}

// Draws one cell per hit, placed across by its layer's velocity range and down by its number, and
// handles the clicks. The selected hit counts from 0, while the hit parameter counts from 1 and
// uses 0 for cycling, hence the conversions by one below.
void draw_hit_strip(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, wx::Rect S, const PadDef& pad,
                    const PadParams& v, PickedHit selected) {
    const wx::Painter p = ui.painter();
    p.rect(S, wx::CornerRadii::same(3), kit_colour::card, {1.0f, kit_colour::card_outline});
    std::size_t most = 0;
    for (const LayerDef& l : pad.layers) most = std::max(most, l.rr.size());
    paint_section_title(p, S.min.x + 10.0f, S.min.y + 12.5f,
                        fmt::format("VELOCITY LAYERS  \u00b7  {} \u00d7 {} HITS", pad.layers.size(), most));
    // Without the test, a value that is not a number would compare unequal to zero and switch
    // one-hit mode on.
    const double hit_value = std::isnan(v[pp_hit]) ? 0.0 : std::round(v[pp_hit]);
    const bool one_hit = hit_value != 0.0;
    const float L = S.min.x, R = S.max.x;
    if (most >= 2) {
        static const std::string k_modes[] = {"Cycle hits", "One hit"};
        const wx::Rect box{{R - 178.0f, S.min.y + 3.0f}, {R - 8.0f, S.min.y + 21.0f}};
        if (auto pick = widgets::draw_segmented_choice(ui, box, ui.make_id("gq_hitmode", int(pad.note)), k_modes,
                                                       one_hit ? 1 : 0, amber)) {
            if (*pick == 1) {
                send_pad_set(ctx, pad.note, {{"hit", double(std::min<std::size_t>(selected.hit + 1, most))}});
                audition_pad(ctx, m, pad.note, 110.0);
            } else {
                send_pad_set(ctx, pad.note, {{"hit", 0.0}});
            }
        }
        area_hover_text(ui, box, ui.make_id("gq_hitmode_tip", int(pad.note)), "Cycle hits: the pad plays its round robins in turn, like a drummer. One hit: it always plays "
                           "the hit you pick below (programmed beats, EDM, trap and hip-hop repeat one sample). Click a hit "
                           "to hear it.");
        paint_kit_caption(p, {R - 186.0f, S.min.y + 12.0f}, wx::Align2::right_center(),
                          one_hit ? "CLICK A HIT TO PICK IT" : "CLICK A HIT TO HEAR IT", kit_colour::muted);
    }
    const float x0 = L + 8.0f, W = R - L - 16.0f;
    auto x_of = [&](double vel) { return x0 + float((vel - 1.0) / 126.0) * W; };
    for (int vel : {1, 32, 64, 96, 127}) {
        const wx::Align2 a = vel == 1 ? wx::Align2::left_center() : vel == 127 ? wx::Align2::right_center()
                                                                              : wx::Align2::center_center();
        p.text({x_of(vel), S.max.y - 10.0f}, a, std::to_string(vel), kit_mono(8.0f), kit_colour::muted);
    }
    const std::size_t layers = pad.layers.size();
    for (std::size_t k = 0; k < layers; ++k) {
        const LayerDef& layer = pad.layers[k];
        const std::size_t mh = std::max<std::size_t>(layer.rr.size(), 1);
        // Hits share 28 pixels of height with 2-pixel gaps, so 4 hits get (28 - 6) / 4 = 5.5
        // pixels each. The minimum of one in mh keeps an empty layer from dividing by zero.
        const float rh = (28.0f - 2.0f * float(mh - 1)) / float(mh);
        const int lo = layer.vel[0], hi = layer.vel[1];
        // Half a velocity step on each side makes neighbours meet: layers 1 to 63 and 64 to 127
        // both reach 63.5, and the one-pixel insets leave a 2-pixel gap. The max and min keep the
        // outer cells inside the strip.
        const float left = std::max(x_of(lo - 0.5), x0) + 1.0f, right = std::min(x_of(hi + 0.5), R - 8.0f) - 1.0f;
        // Layers may differ in hit count, so the number is held to this layer's last hit: hit 4
        // marks index 1 in a layer of two.
        const std::size_t picked = std::size_t(std::clamp(hit_value - 1.0, 0.0, double(mh - 1)));
        for (std::size_t j = 0; j < layer.rr.size(); ++j) {
            const float y = S.min.y + 26.0f + float(j) * (rh + 2.0f);
            const wx::Rect cell{{left, y}, {right, y + rh}};
            const wx::Response r = ui.interact(cell, ui.make_id("gq_hit", int(pad.note), int(k), int(j)), wx::Sense::click_only());
            const bool is_selected = selected.layer == k && selected.hit == j;
            const bool is_picked = one_hit && j == picked;
            // Higher layers are brighter: with four of them b runs 0.305, 0.43, 0.555, 0.68.
            const float b = float(k + 1) * 0.5f / float(layers) + 0.18f;
            auto ch = [](float v8) { return std::uint8_t(std::clamp(std::round(v8), 0.0f, 255.0f)); };
            wx::Color fill;
            if (is_selected) fill = wx::Color::hex(0xbb8e3a);
            else if (r.hovered) {
                const float w = 0.6f * b;
                fill = wx::Color::rgb(ch(209 * w + 33), ch(145 * w + 36), ch(27 * w + 41));
            } else {
                const float f = one_hit && !is_picked ? 0.35f : 1.0f;
                const float c = f * b * 0.5f;
                fill = wx::Color::rgb(ch(219 * c + 23), ch(156 * c + 25), ch(39 * c + 29));
            }
            p.rect_filled(cell, wx::CornerRadii::same(2), fill);
            if (is_selected) p.rect_stroke(cell, wx::CornerRadii::same(2), {1.0f, wx::Color::hex(0xf2f3f5)});
            else if (is_picked) p.rect_stroke(cell, wx::CornerRadii::same(2), {1.0f, amber});
            if (j == 0 && cell.width() > 54.0f && rh >= 11.0f)
                p.text({cell.min.x + 5.0f, cell.center().y}, wx::Align2::left_center(), fmt::format("{}\u2013{}", lo, hi),
                       kit_mono(8.5f), is_selected ? kit_colour::dark_text : kit_colour::secondary);
            ui.hover_text(r, fmt::format("Layer {} (velocity {}\u2013{}), hit {} of {}: click to {} it", k + 1, lo, hi, j + 1,
                                         mh, one_hit ? "pick and hear" : "hear and show"));
            if (r.clicked) {
                // selected is a copy taken before this click, so the highlight and the waveform
                // move on the next frame.
                m.selected_hit = PickedHit{std::uint32_t(k), std::uint32_t(j)};
                if (one_hit) send_pad_set(ctx, pad.note, {{"hit", double(j + 1)}});
                audition_pad(ctx, m, pad.note, double(std::min(hi, 127)), std::uint32_t(j + 1));
            }
        }
    }
}

}  // namespace

// Draws nothing when no pad has the note. With duplicates the last one wins, as the search runs to
// the end.
void draw_pad_editor(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, wx::Rect rect, std::span<const PadDef> pads,
                     std::uint8_t note, const LoadedKit* kit) {
    const PadDef* pad = nullptr;
    for (const PadDef& d : pads)
        if (d.note == note) pad = &d;
    if (!pad) return;
    const float L = rect.min.x, T = rect.min.y, R = rect.max.x, B = rect.max.y;
    const PadParams v = pad_effective_values(m, note);
    const wx::Painter p = ui.painter();
    const std::size_t n = pad->layers.size();
    // The default is the first hit of the last layer. A remembered hit that this pad does not have
    // is passed over but stays stored.
    PickedHit hit{n > 0 ? std::uint32_t(n - 1) : 0u, 0u};
    if (m.selected_hit && m.selected_hit->layer < n && m.selected_hit->hit < pad->layers[m.selected_hit->layer].rr.size())
        hit = *m.selected_hit;

    // Header.
    const wx::Rect name = p.text({L + 2.0f, T + 13.0f}, wx::Align2::left_center(), pad->name, kit_prop(14.0f), kit_colour::bright);
    const wx::Rect note_box = p.text({name.max.x + 10.0f, T + 14.0f}, wx::Align2::left_center(),
                                     fmt::format("{} \u00b7 {}", note_name(note), int(note)), kit_mono(10.0f), kit_colour::muted);
    const long choke = shown_choke_group(v[pp_choke], kit_choke_group(pad->choke));
    std::string group = pad->group;
    if (choke >= 1) group += fmt::format("  \u00b7  CHOKE {}", choke);
    paint_kit_caption(p, {note_box.max.x + 12.0f, T + 13.0f}, wx::Align2::left_center(), group, amber);
    RowCursor cursor{R, T};
    if (draw_row_button(cursor, ui, "Play", "play")) audition_pad(ctx, m, note, 110.0);
    if (draw_row_button(cursor, ui, "Replace sample\u2026", "replace")) {
        // The file is picked through a job, so the target pad is kept in the memory for it. Both
        // pickers share this field and differ in their job names.
        m.pick_target_pad = note;
        pick_file(ctx.jobs, "gq_pick_replace", fmt::format("A sample for {}", pad->name), "Audio", k_audio_extensions);
    }
    if (draw_row_button(cursor, ui, "Add round robin\u2026", "addrr")) {
        m.pick_target_pad = note;
        pick_file(ctx.jobs, "gq_pick_rr", fmt::format("Another hit for {}", pad->name), "Audio", k_audio_extensions);
    }
    const bool assigned = std::any_of(m.kit_state.samples.begin(), m.kit_state.samples.end(),
                                      [note](const Assign& a) { return a.note == note; });
    // Testing assigned first keeps the button from being drawn at all for a pad without an
    // assigned sample.
    if (assigned && draw_row_button(cursor, ui, "Kit sample", "revert")) {
        m.selected_hit.reset();
        run_panel_command(ctx, "gurnick_sample_assign", {{"track", "plugin"}, {"pad", note}, {"remove", true}});
    }
    if (draw_row_button(cursor, ui, "Reset pad", "reset"))
        run_panel_command(ctx, "gurnick_pad_set", {{"track", "plugin"}, {"pad", note}, {"reset", true}});

    // The waveform takes 26 percent of the height, within 140 to 240 pixels: a 700-pixel panel
    // gives 182. The strip below is a fixed 72 pixels and the controls get the rest.
    const float hv = std::clamp(0.26f * (B - T), 140.0f, 240.0f);
    const wx::Rect V{{L, T + 32.0f}, {R, T + 32.0f + hv}};
    draw_sample_view(ctx, ui, m, V, *pad, v, kit, hit);
    const wx::Rect S{{L, V.max.y + 8.0f}, {R, V.max.y + 80.0f}};
    draw_hit_strip(ctx, ui, m, S, *pad, v, hit);
    draw_pad_controls(ctx, ui, m, {{L, S.max.y + 8.0f}, {R, B}}, note, v, pad);
}

}  // namespace quelvor::panel
