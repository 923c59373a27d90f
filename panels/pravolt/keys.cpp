// The 25 on-screen keys (MIDI notes 48 to 72): they play notes into the
// engine through the live link's key slots and light with the notes the
// engine holds, from the screen or from the controller.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "pravolt/faceplate.h"

namespace quelvor::panel {

namespace {
// The position in this table is the key's place from the left, so the order must stay ascending.
constexpr int k_whites[15] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72};

bool held(const LiveLink& link, int n) {
    // Each word holds 64 notes: note 72 is bit 8 of word 1. Relaxed order is enough because the
    // bit only decides how a key is painted.
    return (link.held_keys[static_cast<std::size_t>(n / 64)].load(std::memory_order_relaxed) >> (n % 64)) & 1u;
}

bool lit(const LiveLink* link, int n) {
    if (link == nullptr) return false;
    if (held(*link, n)) return true;
    // Notes without a key of their own light the lowest octave instead. A held 84 lights key 48
    // but not 60, as keys above 59 show only their own note.
    if (n > 59) return false;
    for (int m = n % 12; m < 128; m += 12)
        if ((m < 48 || m >= 73) && held(*link, m)) return true;
    return false;
}

// Sends a note through the key slots; a note-off that finds them full waits for the next frames.
void send(PravoltPanelMemory& m, LiveLink* link, int note, bool on) {
    if (link == nullptr) return;
    // A slot value of 0 means free, so note-ons take 1 to 128 and note-offs 129 to 256: note 60 is
    // sent as 61 and released as 189.
    const auto value = static_cast<std::uint32_t>(on ? note + 1 : note + 129);
    // A lost note-on only stays silent, but a lost note-off would leave the note sounding, so just
    // the latter is kept. It is stored as note + 1 to let 0 mean that nothing waits.
    if (!offer_key_slot(*link, value) && !on) m.pending_note_off = static_cast<std::uint8_t>(note + 1);
}
}  // namespace

// The value must not be 0, which marks a free slot.
bool offer_key_slot(LiveLink& link, std::uint32_t value) {
    for (auto& slot : link.key_slots) {
        // Reset for each slot, since a failed exchange overwrites it with the value found there.
        std::uint32_t expected = 0;
        if (slot.compare_exchange_strong(expected, value, std::memory_order_acq_rel)) return true;
    }
    return false;
}

KeyLayout key_layout(const FaceGeometry& g) {
    KeyLayout k;
    const float L = g.face.left + 2.5f, R = g.face.right - 2.5f, T = g.keys_top, B = g.face.bottom - 2.5f;
    // The side margin is 3.5% of the width within 14 to 60 points: 800 points give 28.
    const float m = std::clamp(0.035f * (R - L), 14.0f, 60.0f);
    k.area = {L + m, T + 3.0f, R - m, B - 9.0f};
    const float W = k.area.width() / 15.0f, H = k.area.height();
    for (int i = 0; i < 15; ++i) {
        const float x = k.area.left + static_cast<float>(i) * W;
        // Two points narrower than the pitch, which leaves the gap between neighbours.
        k.whites.push_back({{x, k.area.top, x + W - 2.0f, k.area.bottom}, k_whites[i]});
        const int pc = k_whites[i] % 12;
        // E (4) and B (11) have no sharp above them, and the top C is left out because 73 is
        // beyond the range. That gives 10 black keys beside the 15 white ones.
        if (pc != 4 && pc != 11 && k_whites[i] <= 71) {
            // The black key straddles the gap: with W = 50 it runs from x + 34.5 to x + 62.5,
            // around the gap at x + 48 to x + 50.
            const float bx = x + W - 2.0f - 0.27f * W;
            k.blacks.push_back({{bx, k.area.top, bx + 0.56f * W, k.area.top + 0.61f * H}, k_whites[i] + 1});
        }
    }
    return k;
}

std::optional<int> key_at(const KeyLayout& k, wx::Vec2 p) {
    // Black keys are tested first because they overlap the upper part of the white ones.
    for (const auto& b : k.blacks)
        if (p.x >= b.rect.left && p.x <= b.rect.right && p.y >= b.rect.top && p.y <= b.rect.bottom) return b.note;
    if (p.y < k.area.top || p.y > k.area.bottom) return std::nullopt;
    // The extra point on each side closes the 2-point gap, so a slide between white keys does not
    // release the note midway.
    for (const auto& w : k.whites)
        if (p.x >= w.rect.left - 1.0f && p.x <= w.rect.right + 1.0f) return w.note;
    return std::nullopt;
}

void draw_keys(FaceFrame& f) {
    const wx::Painter& p = f.painter;
    const FacePalette& c = f.palette;
    PravoltPanelMemory& m = f.memory;
    const FaceGeometry& g = f.geometry;
    const float L = g.face.left + 2.5f, R = g.face.right - 2.5f, T = g.keys_top, B = g.face.bottom - 2.5f;
    const KeyLayout k = key_layout(g);
    p.rect_filled(to_wx(Rect{L, T, R, B}), wx::CornerRadii{0, 0, 14, 14}, wx::Color::hex(0x09090b));

    // A waiting note-off is retried before this frame's input, so it gets a free slot ahead of a
    // new press. The sum rebuilds the value send used: 61 becomes 189.
    if (m.pending_note_off != 0 && f.link != nullptr && offer_key_slot(*f.link, m.pending_note_off - 1u + 129u))
        m.pending_note_off = 0;
    const wx::Response r = f.ui.interact(to_wx(k.area), f.ui.make_id("pv_keys"), wx::Sense::click_and_drag());
    std::optional<int> hit;
    if (r.held && f.ui.button_down(wx::Button::primary))
        if (auto ptr = f.ui.pointer()) hit = key_at(k, *ptr);
    if (hit) {
        // Resting on the same key sends nothing. Sliding to another releases the old note before
        // starting the new one, and leaving the keys or letting go takes the branch below.
        if (!(m.key_sounding && m.sounding_note == *hit)) {
            if (m.key_sounding) send(m, f.link, m.sounding_note, false);
            send(m, f.link, *hit, true);
            m.key_sounding = true;
            m.sounding_note = static_cast<std::uint8_t>(*hit);
        }
    } else if (m.key_sounding) {
        send(m, f.link, m.sounding_note, false);
        m.key_sounding = false;
    }

    const float W = k.area.width() / 15.0f;
    for (const auto& w : k.whites) {
        // The light follows the engine's held notes, not the pointer, so controller notes show as
        // well.
        const bool on = lit(f.link, w.note);
        // A lit key reaches 3 points lower and so looks pushed down.
        const float b = on ? k.area.bottom + 3.0f : k.area.bottom;
        const Rect body{w.rect.left, w.rect.top, w.rect.right, b};
        const wx::Color colour = on ? towards(c.keys, f.blended, 0.78f) : c.keys;
        p.rect_filled(to_wx(body), wx::CornerRadii{1, 1, 5, 5}, colour);
        paint_vertical_gradient(p, {body.left, body.top, body.right, body.top + 0.16f * body.height()},
                                at_alpha(wx::Color::black(), 107), wx::Color::transparent());
        paint_vertical_gradient(p, {body.left, b - 9.0f, body.right, b - 4.0f}, wx::Color::transparent(),
                                at_alpha(wx::Color::black(), 40));
        p.line_segment({body.left + 0.5f, body.top}, {body.left + 0.5f, b - 4.0f}, wx::Stroke{1.0f, at_alpha(wx::Color::white(), 89)});
        if (on) paint_sound_glow(p, {body.centre_x(), b - 0.2f * body.height()}, 1.4f * W, f.blended, 0.7f);
        if (w.note % 12 == 0) {
            // Measured on the colour actually painted, so the label keeps its contrast when the
            // key is tinted.
            const float luma = (0.299f * colour.r + 0.587f * colour.g + 0.114f * colour.b) / 255.0f;
            // Octave numbers are offset by 2: 48 reads C2, 60 reads C3 and 72 reads C4.
            p.text({body.centre_x(), b - 13.0f}, wx::Align2::center_center(), fmt::format("C{}", w.note / 12 - 2),
                   {9.0f, wx::Family::monospace}, at_alpha(luma <= 0.5f ? wx::Color::white() : wx::Color::black(), 102));
        }
    }
    // A separate pass after all white keys, because the black ones must cover their edges and
    // glows.
    for (const auto& bk : k.blacks) {
        const bool on = lit(f.link, bk.note);
        const Rect& q = bk.rect;
        p.rect_filled(to_wx(Rect{q.left + 1.5f, q.top + 2.0f, q.right + 1.5f, q.bottom + 2.0f}), wx::CornerRadii{0, 0, 3, 3},
                      at_alpha(wx::Color::black(), 114));
        p.rect_filled(to_wx(q), wx::CornerRadii{0, 0, 3, 3}, towards(wx::Color::black(), c.sharps, 0.65f));
        // The face normally stops 7 points above the key's end and shows a front lip; when lit,
        // only 3 points of lip remain.
        const float face_bottom = on ? q.bottom - 3.0f : q.bottom - 7.0f;
        const Rect face{q.left + 2.5f, q.top, q.right - 2.5f, face_bottom};
        p.rect_filled(to_wx(face), wx::CornerRadii{0, 0, 2, 2}, on ? towards(c.sharps, f.blended, 0.7f) : c.sharps);
        paint_vertical_gradient(p, {face.left, face_bottom - 0.3f * face.height(), face.right, face_bottom},
                                wx::Color::transparent(), at_alpha(wx::Color::white(), 25));
    }
    const float margin = k.area.left - L;
    // The end blocks are opaque and painted after the keys, which hides the glow the outermost
    // keys throw past the key area.
    p.rect_filled(to_wx(Rect{L, T, L + margin - 2.0f, B}), wx::CornerRadii::same(3.0f), wx::Color::hex(0x121215));
    p.rect_filled(to_wx(Rect{k.area.right + 2.0f, T, k.area.right + margin, B}), wx::CornerRadii::same(3.0f), wx::Color::hex(0x121215));
    paint_vertical_gradient(p, {L, T, R, T + 8.0f}, at_alpha(wx::Color::black(), 140), wx::Color::transparent());
    p.line_segment({L, T}, {R, T}, wx::Stroke{2.0f, at_alpha(c.accent, 114)});
}

}  // namespace quelvor::panel
