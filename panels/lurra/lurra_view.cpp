// The audio-to-MIDI panel's note view: a piano roll on the song's bars with
// the audio's waveform below, the live take while recording, the playhead,
// zoom, scroll and drag of the time window, and a ruler that plays from a point.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/lurra/lurra.h"
#include "lurra/lurra_parts.h"

namespace quelvor::panel {

using wx::Color;

namespace {

// True for the five raised keys of an octave. The second modulo keeps the class in 0..11 for a
// negative pitch as well: -1 % 12 is -1, and adding 12 before the second modulo gives 11.
bool black_key(int pitch) {
    const int pc = ((pitch % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

}  // namespace

// Settles the time window first, because the x mapping, bars, waveforms, notes, playhead and ruler
// are all placed from it. Zoom, scroll and the live peaks persist in m between frames; drawing
// order is back to front, so notes cover the grid and the playhead covers the notes.
void draw_lurra_view(PanelContext& ctx, wx::Ui& ui, const wx::Rect& v, LurraPanelState& m, const LurraFrame& f) {
    const wx::Painter p = ui.painter().with_clip(v);
    const float wave_h = std::clamp(0.14f * v.height(), 26.0f, 48.0f);
    // The margins make room for the other parts: 40 px on the left for the keys, 22 px on top for
    // the ruler and bar numbers, and the waveform band underneath.
    const wx::Rect roll{{v.min.x + 40.0f, v.min.y + 22.0f}, {v.max.x - 8.0f, v.max.y - 6.0f - wave_h - 4.0f}};
    const wx::Rect band{{roll.min.x, roll.max.y + 4.0f}, {roll.max.x, v.max.y - 6.0f}};
    // At least one pixel, since the width is a divisor below and also gives the number of waveform
    // columns.
    const float rw = std::max(roll.width(), 1.0f);
    // Includes the link test, so the live branches below can dereference f.link without asking
    // again. While live, the view senses hover alone and the window cannot be dragged.
    const bool live = (f.armed || f.recording) && f.link;
    const wx::Response vr = ui.interact(v, ui.make_id("lurra_view"), live ? wx::Sense::hover() : wx::Sense::click_and_drag());

    // The time window.
    double offset = f.state.start, tempo = f.state.bpm;
    int num = f.state.num, den = f.state.den;
    double total = f.state.len_s;
    if (live) {
        const double r = std::max<std::uint32_t>(f.link->rate.load(), 1);
        const double recorded = static_cast<double>(f.link->write_pos.load()) / r;
        // Sample position to seconds. offset is the song time at which view time 0 lies, so song
        // times have it subtracted before they reach x_of.
        offset = static_cast<double>(f.link->start_pos.load()) / r;
        tempo = f.link->tempo.load();
        num = f.link->numerator.load();
        den = f.link->denominator.load();
        m.view_start = 0.0;
        // The window grows with the take and leaves free space on the right: up to 8 s recorded it
        // stays 9.2 s long, at 20 s it is 23 s. This overwrites the stored zoom.
        m.view_length = std::max(recorded, 8.0) * 1.15;
        total = m.view_length;
    } else {
        // The scrollable length is the longer of the state's length and the analysed audio, whose
        // sample count is divided by its 22050 per second.
        if (m.analysed_path && m.analysed_audio) total = std::max(total, static_cast<double>(m.analysed_audio->size()) / 22050.0);
        total = std::max(total, 1.0);
        // A length of zero means "fit everything". The negated test catches NaN too.
        if (!(m.view_length > 0.0)) {
            m.view_start = 0.0;
            m.view_length = total;
        }
        const wx::Response& r = vr;
        const double L = m.view_length;
        const wx::Vec2 scroll = ui.scroll_delta();
        if (r.hovered && ui.modifiers().ctrl && scroll.y != 0.0f) {
            const double z = std::pow(1.15, static_cast<double>(scroll.y));
            const double length = std::min(total, std::max(0.5, L / z));
            const auto at = ui.pointer();
            const double anchor = at ? (at->x - roll.min.x) / rw : 0.5;
            // Keeps the time under the pointer still. With start 10, L 8 and anchor 0.25 the
            // pointer is at 12 s; zooming to length 4 gives start 11, and 11 + 0.25 * 4 is 12
            // again.
            m.view_start = m.view_start + L * anchor - length * anchor;
            m.view_length = length;
        } else if (r.hovered && (scroll.x != 0.0f || scroll.y != 0.0f)) {
            const float amount = std::fabs(scroll.x) > std::fabs(scroll.y) ? scroll.x : scroll.y;
            // The stronger axis wins, and one scroll unit moves the window by the time that 20
            // pixels cover.
            m.view_start -= static_cast<double>(amount) * 20.0 / rw * L;
        } else if (r.dragged) {
            m.view_start -= static_cast<double>(r.drag_delta.x) / rw * L;
        }
        // Runs after zoom, scroll and drag, so none of them leaves the window outside the
        // material. The inner max keeps the upper bound from falling below 0, which std::clamp
        // does not allow.
        m.view_start = std::clamp(m.view_start, 0.0, std::max(total - m.view_length, 0.0));
    }
    const double start = m.view_start, L = std::max(m.view_length, 1e-6);
    // View seconds to a pixel, without clipping: callers test the range themselves.
    auto x_of = [&](double t) { return roll.min.x + static_cast<float>((t - start) / L) * rw; };

    // Pitch rows and the key strip.
    const auto [bottom, top] = lurra_pitch_rows(m.notes);
    // Both end pitches have a row, hence the + 1: 48 to 72 makes 25 rows.
    const float h = roll.height() / static_cast<float>(top - bottom + 1);
    auto row_top = [&](int pitch) { return roll.max.y - static_cast<float>(pitch - bottom + 1) * h; };
    for (int pitch = bottom; pitch <= top; ++pitch) {
        const float y0 = row_top(pitch), y1 = y0 + h;
        if (black_key(pitch)) p.rect_filled({{roll.min.x, y0}, {roll.max.x, y1}}, {}, Color::premultiplied(0, 0, 0, 56));
        if (pitch % 12 == 0) p.line_segment({roll.min.x, y1}, {roll.max.x, y1}, wx::Stroke{1.0f, k_lurra_line});
        p.rect_filled({{v.min.x + 4.0f, y0 + 0.5f}, {roll.min.x - 3.0f, y1 - 0.5f}}, wx::CornerRadii::same(1.0f),
                      black_key(pitch) ? Color::hex(0x1a1e27) : Color::hex(0x2c323e));
        if (h >= 7.0f && pitch % 12 == 0)
            p.text({roll.min.x - 6.0f, (y0 + y1) / 2.0f}, {wx::HAlign::right, wx::VAlign::center}, lurra_note_name(pitch),
                   wx::FontId{std::min(std::max(0.8f * h, 7.0f), 9.5f)}, k_lurra_text);
    }
    p.line_segment({roll.min.x, roll.min.y}, {roll.max.x, roll.min.y}, wx::Stroke{1.0f, k_lurra_line});
    p.line_segment({roll.min.x, roll.max.y + 2.0f}, {roll.max.x, roll.max.y + 2.0f}, wx::Stroke{1.0f, k_lurra_line});

    // Bars.
    const double beat = 60.0 / std::max(tempo, 1.0) * 4.0 / (den < 2 ? 1.0 : static_cast<double>(den));
    const double bar = (num < 2 ? 1.0 : static_cast<double>(num)) * beat;
    const double P = rw * bar / L;
    // The mask thins the numbered bars as they get narrower than 40, 18 and 8 pixels, to every
    // 2nd, 4th and 8th. At 10 pixels the mask is 3, so bars 1, 5 and 9 are numbered.
    const long mask = P > 40 ? 0 : P > 18 ? 1 : P > 8 ? 3 : 7;
    const auto first = static_cast<long>(std::floor((offset + start) / bar)), last = static_cast<long>(std::ceil((offset + start + L) / bar));
    // Bars are counted from the song's start, so none lies before 0. The cap bounds the loop when
    // bars are tiny against the window.
    for (long b = std::max(first, 0L); b <= last && b - first < 100000; ++b) {
        const float x = x_of(static_cast<double>(b) * bar - offset);
        if (x < roll.min.x || x > roll.max.x) continue;
        if ((b & mask) == 0) {
            p.line_segment({x, roll.min.y}, {x, roll.max.y}, wx::Stroke{1.0f, k_lurra_line});
            p.text({x + 4.0f, v.min.y + 11.0f}, wx::Align2::left_center(), std::to_string(b + 1), wx::FontId{9.5f}, k_lurra_dim);
        } else {
            p.line_segment({x, roll.min.y}, {x, roll.max.y}, wx::Stroke{1.0f, Color::premultiplied(15, 17, 23, 114)});
        }
        if (P > 120)
            for (int k = 1; k < std::max(num, 1); ++k) {
                const float bx = x_of(static_cast<double>(b) * bar + k * beat - offset);
                p.line_segment({bx, roll.min.y}, {bx, roll.max.y}, wx::Stroke{1.0f, Color::premultiplied(10, 12, 15, 76)});
            }
    }

    // Waveforms.
    p.rect_filled(band, wx::CornerRadii::same(3.0f), Color::premultiplied(0, 0, 0, 63));
    const auto columns = static_cast<std::size_t>(rw);
    if (live) {
        // Reset each frame, so columns past the recorded end draw flat on the middle line.
        m.live_peaks.assign(columns, {0.0f, 0.0f});
        const double r = std::max<std::uint32_t>(f.link->rate.load(), 1);
        const double S = std::max(r * L, 1.0);
        // Recorded samples, limited to the window. Sample 0 belongs to column 0 because the live
        // window starts at 0.
        const std::uint64_t A = std::min<std::uint64_t>(f.link->write_pos.load(), static_cast<std::uint64_t>(S));
        const double step = std::max(S / static_cast<double>(columns), 1.0);
        for (std::size_t i = 0; i < columns; ++i) {
            const auto a = static_cast<std::uint64_t>(std::floor(static_cast<double>(i) * step));
            const std::uint64_t b = std::min(static_cast<std::uint64_t>(std::floor(static_cast<double>(i + 1) * step)), A);
            if (a >= b) continue;
            // Reads a subset of long columns to bound the work per frame: 6400 samples give a
            // stride of 100 and 64 reads, while under 128 samples each one is read.
            const std::uint64_t count = b - a, k = std::max<std::uint64_t>(count / 64 + (count < 64 ? 1 : 0), 1);
            float lo = 0.0f, hi = 0.0f;
            for (std::uint64_t s = a; s < b; s += k) {
                // The acquire load keeps the sample reads behind the pointer read. A block that is
                // still null is skipped and adds nothing to the column's range.
                const float* block = f.link->blocks[s / lurra::k_block_samples].load(std::memory_order_acquire);
                if (block == nullptr) continue;
                const float x = block[s % lurra::k_block_samples];
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            m.live_peaks[i] = {lo, hi};
        }
        const float mid = roll.center().y, amp = 0.42f * roll.height();
        for (std::size_t i = 0; i < columns; ++i) {
            const float x = roll.min.x + static_cast<float>(i) + 0.5f;
            p.line_segment({x, mid - std::min(m.live_peaks[i].second, 1.0f) * amp}, {x, mid - std::max(m.live_peaks[i].first, -1.0f) * amp},
                           wx::Stroke{1.0f, Color::premultiplied(132, 41, 41, 140)});
        }
        const double recorded = static_cast<double>(f.link->write_pos.load()) / r;
        const float hx = x_of(recorded);
        p.line_segment({hx, roll.min.y}, {hx, v.max.y - 6.0f}, wx::Stroke{1.5f, k_lurra_red});
    } else if (m.analysed_path && !m.peaks.empty() && m.analysed_audio) {
        // Scales to the loudest peak of the whole audio, not of the window, so the height stays
        // steady while scrolling. The floor avoids dividing by zero on silence.
        float biggest = 0.001f;
        for (const auto& [lo, hi] : m.peaks) biggest = std::max({biggest, std::fabs(lo), std::fabs(hi)});
        const float factor = band.height() * 0.46f / biggest, centre = band.center().y;
        const double seconds = std::max(static_cast<double>(m.analysed_audio->size()) / 22050.0, 0.000001);
        const double rate = static_cast<double>(m.peaks.size()) / seconds;
        for (std::size_t i = 0; i < columns; ++i) {
            const auto a = static_cast<std::size_t>(std::floor((static_cast<double>(i) / static_cast<double>(columns) * L + start) * rate));
            if (a >= m.peaks.size()) break;
            // Takes at least one peak, so when zoomed in far enough neighbouring columns repeat
            // the same peak instead of leaving gaps.
            const std::size_t b = std::min(
                std::max(a + 1, static_cast<std::size_t>(std::floor((static_cast<double>(i + 1) / static_cast<double>(columns) * L + start) * rate))),
                m.peaks.size());
            float lo = 0.0f, hi = 0.0f;
            for (std::size_t q = a; q < b; ++q) {
                lo = std::min(lo, m.peaks[q].first);
                hi = std::max(hi, m.peaks[q].second);
            }
            const float x = roll.min.x + static_cast<float>(i) + 0.5f;
            p.line_segment({x, centre - hi * factor}, {x, centre - lo * factor}, wx::Stroke{1.0f, Color::hex(0x5a6780)});
        }
    }

    // Notes.
    const auto pointer = ui.pointer();
    const PanelNote* hovered = nullptr;
    for (const PanelNote& n : m.notes) {
        if (n.pitch < bottom || n.pitch > top || n.end < start || n.start > start + L) continue;
        // Very short notes still get 2 pixels, enough to see and to point at.
        const float x1 = x_of(n.start), x2 = std::max(x_of(n.end), x1 + 2.0f), y0 = row_top(n.pitch);
        const wx::Rect r{{x1, y0 + 0.5f}, {x2, y0 + h - 0.5f}};
        p.rect(r, wx::CornerRadii::same(h > 6.0f ? 2.0f : 1.0f), lurra_note_colour(n.velocity),
               h > 6.0f ? wx::Stroke{1.0f, Color::premultiplied(45, 45, 45, 45)} : wx::Stroke{});
        // The hit area is a pixel larger on each side. Where notes overlap, the last one drawn
        // wins.
        if (pointer && pointer->x >= r.min.x - 1 && pointer->x <= r.max.x + 1 && pointer->y >= r.min.y - 1 && pointer->y <= r.max.y + 1)
            hovered = &n;
    }

    // Playhead.
    if (!live && f.taps) {
        const float preview = f.taps->readout(lurra::r_audition_seconds);
        std::optional<double> at;
        // An audition position of zero or more takes precedence over the song's playing position;
        // with neither, no playhead is drawn.
        if (preview >= 0.0f) at = preview;
        else if (f.taps->readout(lurra::r_playing) > 0.5f) at = f.taps->readout(lurra::r_song_seconds);
        if (at) {
            const float x = x_of(*at - offset);
            if (x >= roll.min.x && x <= roll.max.x) p.line_segment({x, v.min.y + 2.0f}, {x, v.max.y - 6.0f}, wx::Stroke{1.5f, k_lurra_bright});
        }
    }
    if (hovered) {
        const wx::Response& r = vr;
        // Rounds to the nearest step and stays in 1..127: 0.5 becomes 64, and 0 shows as 1.
        const int vel = static_cast<int>(std::clamp(std::floor(hovered->velocity * 127.0f + 0.5f), 1.0f, 127.0f));
        ui.hover_text(r, fmt::format("{}  \u00b7  velocity {}  \u00b7  {:.0f} ms", lurra_note_name(hovered->pitch), vel,
                                     (hovered->end - hovered->start) * 1000.0));
    }

    // The ruler plays the notes from a point.
    const wx::Rect ruler{{roll.min.x, v.min.y}, {roll.max.x, roll.min.y}};
    const wx::Response rr = ui.interact(ruler, ui.make_id("lurra_ruler"), wx::Sense::click_only());
    if (rr.hovered) ui.set_cursor(wx::CursorIcon::pointing_hand);
    if (rr.clicked && !live && f.link && pointer) {
        // The inverse of x_of. With start 4 and L 8, a click a quarter of the way along is 6 s; an
        // offset of 10 then requests song time 16 s.
        const double t = start + (pointer->x - roll.min.x) / rw * L;
        lurra::lurra_request_audition(*f.link, offset + std::max(t, 0.0));
    }
    (void)ctx;
}

}  // namespace quelvor::panel
