/*
 * Converts working notes to the stored transcription and back, and serialises that transcription
 * as MIDI bytes. Storing rounds, so notes read back can differ slightly from those put in. The
 * writer turns notes into on and off events at absolute ticks, sorts them, and only then writes
 * the differences between neighbours. The track is built in its own buffer first because its byte
 * length has to stand in front of it. Nothing is kept between calls.
 */
#include "lurra/transcription.h"

#include <algorithm>
#include <cmath>

#include "theme/file_name.h"

namespace quelvor::panel {

namespace {

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double round_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

std::uint32_t tick_of(double v) {
    const double r = round_away(v);
    // Written as a negated test so that NaN also lands on 0; the next line saturates, because
    // casting an out-of-range double to an integer is undefined.
    if (!(r > 0.0)) return 0;
    return r >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(r);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // MIDI files are big-endian, so the bytes are shifted out high first whatever the host's
    // order.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t groups[5];
    int n = 0;
    // Seven-bit groups are collected low first and written high first, with the top bit set on all
    // but the last. 480 becomes 0x83 0x60. The do loop makes 0 produce one byte, and five groups
    // are enough for 32 bits.
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7f);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

struct MidiEvent {
    std::uint32_t tick = 0;
    std::uint8_t order = 0;  // note-offs first at equal ticks
    std::uint8_t status = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
};

}  // namespace

void set_transcription_notes(lurra::LurraState& t, std::span<const PanelNote> notes) {
    std::vector<lurra::StateNote> stored;
    stored.reserve(notes.size());
    for (const PanelNote& n : notes) {
        const float v = n.velocity * 127.0f;
        const float r = v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
        // The lower bound is 1 because a note-on with velocity 0 means note-off in MIDI. 0.5 is
        // stored as 64 and reads back as about 0.504.
        const auto velocity = static_cast<std::uint8_t>(std::isnan(r) ? 1.0f : std::clamp(r, 1.0f, 127.0f));
        stored.push_back({round_away(n.start * 10000.0) / 10000.0, round_away(n.end * 10000.0) / 10000.0, n.pitch, velocity});
    }
    t.notes = std::move(stored);
}

std::vector<PanelNote> panel_notes_of(const lurra::LurraState& t) {
    std::vector<PanelNote> out;
    out.reserve(t.notes.size());
    for (const lurra::StateNote& n : t.notes) out.push_back({n.start, n.end, static_cast<float>(n.velocity) / 127.0f, n.pitch});
    return out;
}

std::vector<std::uint8_t> write_midi_file(const lurra::LurraState& t, std::string_view track_name) {
    // A tempo that is not finite or not above 1 falls back to 120, which keeps the divisions below
    // finite.
    const double bpm = std::isfinite(t.bpm) && t.bpm > 1.0 ? t.bpm : 120.0;
    std::vector<MidiEvent> events;
    events.reserve(t.notes.size() * 2);
    for (const lurra::StateNote& n : t.notes) {
        const double s = n.start + t.start, e = n.end + t.start;
        // Shifted by t.start, a note that ends at or before zero is dropped, and so is one with a
        // NaN end. A note that straddles zero is kept and starts at tick 0.
        if (!(e > 0.0)) continue;
        // Seconds to ticks at 480 per quarter note: 0.5 s at 120 bpm is tick 480.
        const std::uint32_t on = tick_of(std::max(s, 0.0) * bpm / 60.0 * 480.0);
        const std::uint32_t end = tick_of(e * bpm / 60.0 * 480.0);
        const std::uint32_t off = static_cast<std::uint64_t>(end) > static_cast<std::uint64_t>(on) + 1 ? end
                                  : on == 0xffffffffu                                                 ? on
                                                                                                      : on + 1;
        const auto pitch = static_cast<std::uint8_t>(std::min<int>(n.pitch, 127));
        const auto velocity = static_cast<std::uint8_t>(std::clamp<int>(n.velocity, 1, 127));
        events.push_back({on, 1, 0x90, pitch, velocity});
        events.push_back({off, 0, 0x80, pitch, 0});
    }
    // Offs come first so that a note starting where the same pitch ends is not silenced by the
    // earlier note's off.
    std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.order != b.order) return a.order < b.order;
        return a.pitch < b.pitch;
    });

    std::vector<std::uint8_t> track;
    track.insert(track.end(), {0x00, 0xff, 0x03});
    put_vlq(track, static_cast<std::uint32_t>(track_name.size()));
    track.insert(track.end(), track_name.begin(), track_name.end());
    // Microseconds per quarter note: 120 bpm gives 500000, written as 07 A1 20.
    const double us = round_away(60000000.0 / bpm);
    const std::uint32_t tempo = us <= 0.0 ? 0u : us >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(us);
    track.insert(track.end(), {0x00, 0xff, 0x51, 0x03, static_cast<std::uint8_t>(tempo >> 16),
                               static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)});
    const std::uint8_t num = t.num <= 1 ? 1 : t.num;
    const double den = t.den <= 1 ? 1.0 : static_cast<double>(t.den);
    // The format stores the denominator as a power of two, so 8 is written as 3.
    const float log_den = std::log2(static_cast<float>(den));
    const auto den_power = static_cast<std::uint8_t>(std::clamp(std::floor(log_den + 0.5f), 0.0f, 255.0f));
    track.insert(track.end(), {0x00, 0xff, 0x58, 0x04, num, den_power, 0x18, 0x08});
    std::uint32_t previous = 0;
    for (const MidiEvent& e : events) {
        // The subtraction cannot wrap because the events are sorted by tick.
        put_vlq(track, e.tick - previous);
        previous = e.tick;
        track.insert(track.end(), {e.status, e.pitch, e.velocity});
    }
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});

    // The header's last two bytes, 0x01 0xe0, are 480 ticks per quarter; they must match the 480
    // used for the ticks above.
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k'};
    put_u32(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

std::string lurra_midi_file_name(const lurra::LurraState& t) { return clean_file_name(t.name) + ".mid"; }

std::string lurra_midi_track_name(const lurra::LurraState& t) { return t.name.empty() ? "Lurra" : t.name; }

}  // namespace quelvor::panel
