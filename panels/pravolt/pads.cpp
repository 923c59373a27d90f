// The eight pad loopers: their engine state, glow, waveform and playhead; a
// pad held on screen is held for the engine too; a right click erases.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "pravolt/faceplate.h"

namespace quelvor::panel {

namespace {
// Rounds half away from zero and clamps before the cast, as converting a float outside 0 to 255 to
// a byte is undefined: -3 gives 0, 254.5 gives 255, 300 gives 255.
std::uint8_t ch(float v) { return static_cast<std::uint8_t>(std::clamp(v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f), 0.0f, 255.0f)); }
}  // namespace

// The length splits state 1: while it is still 0 the pad reads "REC", after that "CLOSING". The
// beats count only for the states that leave the switch: 8 gives "2 BARS", 6 gives "6 BEATS", and
// 0 leaves the label empty.
std::string pad_label(std::uint8_t state, std::uint32_t length, std::uint32_t beats) {
    switch (state) {
        case 0: return {};
        case 1: return length == 0 ? "REC" : "CLOSING";
        case 3: return "MUTED";
        case 4: return "LAYER";
        default: break;
    }
    if (beats == 0) return {};
    if (beats == 1) return "1 BEAT";
    if (beats % 4 != 0) return fmt::format("{} BEATS", beats);
    return fmt::format("{} BAR{}", beats / 4, beats == 4 ? "" : "S");
}

// Cuts the first n frames into 40 buckets and keeps the louder channel's peak of each. The stride
// bounds the work on long loops: 48000 frames give stride 4, so a bucket of 1200 frames reads 300.
// With n at 0 the result is still 40 zeros, never an empty vector.
std::vector<float> pad_peaks(const LoopPad& pad, std::uint64_t capacity, std::uint64_t n) {
    n = std::min(n, capacity);
    std::vector<float> out(40, 0.0f);
    const std::uint64_t stride = std::max<std::uint64_t>(n / 10240, 1);
    for (std::uint64_t j = 0; j < 40; ++j) {
        const std::uint64_t from = j * n / 40, to = std::min((j + 1) * n / 40, n);
        float peak = 0.0f;
        for (std::uint64_t k = from; k < to; k += stride) {
            // The audio thread may be writing these: relaxed atomic loads, never plain reads.
            const float l = std::fabs(pad.left[k].load(std::memory_order_relaxed));
            const float r = std::fabs(pad.right[k].load(std::memory_order_relaxed));
            // The self-comparison fails only for NaN, so a NaN sample leaves the peak as it was.
            if (l == l) peak = std::max(peak, l);
            if (r == r) peak = std::max(peak, r);
        }
        out[j] = peak;
    }
    return out;
}

// Without a live link the pads are drawn as empty ones. The summary goes back to the panel for the
// sections drawn later; when several pads record or layer, the highest index ends up in
// `recording`.
PadSummary draw_pads(FaceFrame& f) {
    PadSummary sum;
    const wx::Painter& p = f.painter;
    PravoltPanelMemory& m = f.memory;
    LiveLink* link = f.link;
    if (link != nullptr)
        for (const auto& pad : link->pads) sum.any_busy |= pad.state.load(std::memory_order_relaxed) != 0;
    // The decay follows elapsed time, not the number of frames: at 60 frames a second a level
    // keeps about 0.875 of itself per frame.
    const float k = std::exp(-8.0f * f.dt);
    const float beat = f.taps != nullptr ? f.taps->readout(19) : 0.0f;
    // An empty pad glimmers with the readout: 0.12 at 0, already below 0.06 at 0.5, and 0.05 at 1.
    const float e = 0.05f + 0.07f * std::pow(1.0f - beat, 3.0f);
    const float t = static_cast<float>(f.now);
    const float p_rec = 0.7f + 0.3f * (0.5f + 0.5f * std::sin(7.0f * t));
    const float p_layer = 0.75f + 0.25f * (0.5f + 0.5f * std::sin(7.0f * t));
    const auto squares = pad_squares(f.geometry);
    const auto image = pravolt_texture(f.ui.ctx(), "pravolt-pad");
    // Read once, so that the eight pads measure their phase from the same playhead.
    const std::uint64_t playhead = link != nullptr ? link->running_position.load(std::memory_order_relaxed) : 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const Rect& sq = squares[i];
        const float s = sq.width();
        const wx::Response r = f.ui.interact(to_wx(sq).intersect(f.ui.clip_rect()), f.ui.make_id("pv_pad", static_cast<std::uint64_t>(i)),
                                             wx::Sense::click_and_drag());
        // The primary-button test keeps a right press, which is for the erase menu, from counting
        // as a hold.
        const bool screen_held = r.held && f.ui.button_down(wx::Button::primary);
        std::uint8_t state = 0;
        std::uint32_t length = 0, recorded = 0, beats = 0, revision = 0;
        std::uint64_t start = 0;
        bool engine_held = false;
        float phase = 0.0f;
        LoopPad* pad = link != nullptr ? &link->pads[i] : nullptr;
        if (pad != nullptr) {
            // Stored on every frame, 0 as well as 1: a release reaches the engine through the next
            // frame drawn.
            pad->panel_held.store(screen_held ? 1 : 0, std::memory_order_relaxed);
            // Taking the peak and clearing it in one step loses no peak raised between a read and
            // a reset.
            const float peak = pad->peak.exchange(0.0f, std::memory_order_acq_rel);
            const float decayed = m.pad_level[i] * k;
            // A NaN level gives way to the fresh peak here, so it cannot stay in the memory.
            m.pad_level[i] = decayed == decayed ? std::max(peak, decayed) : peak;
            state = pad->state.load(std::memory_order_relaxed);
            length = pad->length.load(std::memory_order_relaxed);
            start = pad->start.load(std::memory_order_relaxed);
            recorded = pad->recorded.load(std::memory_order_relaxed);
            beats = pad->beats.load(std::memory_order_relaxed);
            engine_held = pad->held.load(std::memory_order_relaxed) != 0;
            revision = pad->revision.load(std::memory_order_relaxed);
            if (length != 0) {
                // The unsigned difference is read as signed because the start may lie ahead of the
                // playhead. With playhead 100, start 300 and length 1000, d is -200, the remainder
                // is lifted to 800 and the phase is 0.8.
                const auto d = static_cast<std::int64_t>(playhead - start);
                std::int64_t rem = d % static_cast<std::int64_t>(length);
                if (rem < 0) rem += length;
                phase = static_cast<float>(rem) / static_cast<float>(length);
            }
        }
        bool erase = false;
        f.ui.context_menu(r, [&](wx::Ui& menu) {
            if (menu.menu_button("Erase this loop", {}, state != 0)) {
                erase = true;
                menu.close_menu();
            }
        });
        if (erase && pad != nullptr) pad->panel_command.store(1, std::memory_order_release);
        const bool pressed = screen_held || engine_held;
        wx::Color c = f.palette.pads[i];
        float level;
        switch (state) {
            case 0: level = pressed ? 0.7f : e; break;
            case 1: c = wx::Color::hex(0xff3d4a), level = p_rec; break;
            case 3: level = 0.14f; break;
            // Moves the pad's own colour 60 % of the way to the recording red, so a layering pad
            // still tells which one it is.
            case 4: c = wx::Color::rgb(ch(c.r + (255 - c.r) * 0.6f), ch(c.g + (61 - c.g) * 0.6f), ch(c.b + (74 - c.b) * 0.6f)), level = p_layer; break;
            // A sounding pad runs from 0.5 to 1: a meter level of 0.2 gives 0.75, and 0.4 or more
            // gives full light, as does a press.
            default: level = std::max(0.5f + 0.5f * std::min(2.5f * m.pad_level[i], 1.0f), pressed ? 1.0f : 0.0f); break;
        }
        if (state == 1 || state == 4) sum.recording = i;
        if (state == 2 || state == 4 || state > 4) ++sum.playing;
        // The glow starts above level 0.2, so muted pads (0.14) and resting empty ones (0.12 at
        // most) have none.
        paint_sound_glow(p, {sq.centre_x(), sq.centre_y()}, 0.95f * s, c, 0.9f * std::max(level - 0.2f, 0.0f));
        const float u = std::clamp(level, 0.0f, 1.0f);
        auto face_ch = [u](std::uint8_t x, float b) {
            const float dark = ch(b + (x - b) * 0.22f), light = ch(x + (255 - x) * 0.25f);
            return ch(dark + (light - dark) * u);
        };
        const wx::Color face = wx::Color::rgb(face_ch(c.r, 52), face_ch(c.g, 54), face_ch(c.b, 60));
        if (image) p.image(image->id, to_wx(pressed ? sq.inset(1.5f) : sq), 0.0f, {{0, 0}, {1, 1}}, face);
        else p.rect_filled(to_wx(sq), wx::CornerRadii::same(10.0f), face);
        const float luma = (0.299f * face.r + 0.587f * face.g + 0.114f * face.b) / 255.0f;
        const wx::Color mark = luma > 0.55f ? wx::Color::hex(0x101218)
                                            : wx::Color::rgb(ch(c.r + (255 - c.r) * 0.55f), ch(c.g + (255 - c.g) * 0.55f),
                                                             ch(c.b + (255 - c.b) * 0.55f));
        const Rect in = sq.inset(0.13f * s);
        auto& wave = m.pad_wave[i];
        if (state != 0 && pad != nullptr) {
            // A closed loop keeps its peaks until the revision changes. An open recording is
            // measured again once the count has moved by 2401 frames; the larger count comes first
            // in the subtraction because both are unsigned.
            const bool reuse = wave.revision == revision && !wave.peaks.empty() &&
                               (length != 0 || (recorded > wave.recorded ? recorded - wave.recorded : wave.recorded - recorded) < 2401);
            if (!reuse) wave = {revision, recorded, pad_peaks(*pad, link->capacity, length != 0 ? length : recorded)};
            // The floor of 0.05 avoids a division by zero and keeps near-silence from being drawn
            // at full height.
            const float pmax = std::max(0.05f, *std::max_element(wave.peaks.begin(), wave.peaks.end()));
            const float count = static_cast<float>(wave.peaks.size());
            const float cy = in.centre_y();
            for (std::size_t j = 0; j < wave.peaks.size(); ++j) {
                const float x = in.left + (static_cast<float>(j) + 0.5f) * in.width() / count;
                const float a = std::max(std::pow(wave.peaks[j] / pmax, 0.7f) * in.height() / 4.0f, 0.8f);
                std::uint8_t alpha = 114;
                if (length != 0) alpha = state == 3 ? 102 : (static_cast<float>(j) / count < phase ? 229 : 114);
                p.line_segment({x, cy - a}, {x, cy + a}, wx::Stroke{std::max(in.width() / count - 1.2f, 1.0f), at_alpha(mark, alpha)});
            }
            if (length != 0 && state != 3) {
                const float x = in.left + in.width() * phase;
                p.line_segment({x, in.top + 14.0f}, {x, in.bottom - 4.0f}, wx::Stroke{1.5f, mark});
            }
        } else if (state == 0) {
            // Dropping the peaks makes the next loop be measured afresh, even if its revision
            // equals the cached one.
            wave = {};
        }
        p.text({in.left + 2.0f, in.top + 5.0f}, wx::Align2::left_center(), std::to_string(i + 1), {11.0f, wx::Family::monospace},
               at_alpha(mark, 216));
        const std::string label = pad_label(state, length, beats);
        if (s > 70.0f && !label.empty())
            paint_caption(p, in.right - 2.0f, in.top + 5.0f, wx::Align2::right_center(), label, at_alpha(mark, 216));
    }
    return sum;
}

}  // namespace quelvor::panel
