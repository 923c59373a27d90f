/*
 * Turns a performance, given as a text note list or as the bytes of a MIDI file, into one list of
 * events timed in seconds, and works out how many frames a render takes. Both parsers append to
 * the caller's Performance and finish with sort_events, which orders the list and sets its end.
 * Text is read through Words and bytes through ByteReader; both remember a failed read, so a
 * parser can make several reads and test once. Events past the longest render are refused. When a
 * parser fails, `error` holds the reason and events already appended stay in the output.
 */
#include "events_in.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "text/number_text.h"

namespace qhost {

// The sort is stable, so events at the same time keep the order they were added in; a note of
// length zero still starts before it ends. The end is worked out anew from the whole list and is 0
// when that is empty.
void sort_events(Performance& p) {
    std::stable_sort(p.events.begin(), p.events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.seconds < b.seconds; });
    p.end_seconds = 0.0;
    for (const auto& e : p.events) p.end_seconds = std::max(p.end_seconds, e.seconds);
}

bool render_frames(double seconds, double rate, std::uint64_t& frames, std::string& error) {
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(seconds >= 0.0 && seconds <= k_longest_render_seconds)) {
        error = "the render would last " + quelvor::fixed_text(seconds, 6) + " seconds; renders are capped at 3600 seconds";
        return false;
    }
    // Rounds up so that a partly filled frame is still rendered: 1.00001 s at 48000 Hz is 48000.48
    // and becomes 48001 frames.
    const double total = std::ceil(seconds * rate);
    // Checked while still a double, because casting a value too large for the integer type is
    // undefined.
    if (!(total <= static_cast<double>(k_longest_render_frames))) {
        error = "the render would take " + quelvor::fixed_text(total, 6) + " frames; renders are capped at " +
                std::to_string(k_longest_render_frames) + " frames";
        return false;
    }
    frames = static_cast<std::uint64_t>(total);
    return true;
}

namespace {
// The words of one line, read as an input stream reads them (a failed read
// fails the rest) but with numbers that do not follow the global locale.
class Words {
public:
    // Keeps a view, not a copy, so the line must outlive this object.
    explicit Words(std::string_view line) : rest_(line) {}
    explicit operator bool() const { return ok_; }
    Words& operator>>(std::string& out) {
        if (auto w = next()) out = std::string(*w);
        return *this;
    }
    Words& operator>>(double& out) { return number(quelvor::read_double, out); }
    Words& operator>>(int& out) { return number(quelvor::read_integer<int>, out); }

private:
    // Cuts off the next word. Running out of words counts as a failure and, once failed, no later
    // call gives a word.
    std::optional<std::string_view> next() {
        while (!rest_.empty() && std::isspace(static_cast<unsigned char>(rest_.front()))) rest_.remove_prefix(1);
        std::size_t n = 0;
        while (n < rest_.size() && !std::isspace(static_cast<unsigned char>(rest_[n]))) ++n;
        if (!ok_ || n == 0) {
            ok_ = false;
            return std::nullopt;
        }
        std::string_view w = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return w;
    }
    template <class Read, class T>
    Words& number(Read read, T& out) {
        auto w = next();
        auto v = w ? read(*w) : std::nullopt;
        if (v) out = *v;
        else ok_ = false;
        return *this;
    }
    std::string_view rest_;
    bool ok_ = true;
};

// Two-byte messages pass a length of 2 and a zero for `d2`. The file parser passes time 0 and
// fills in the seconds once the tempo changes are known.
TimedEvent midi(double t, std::uint8_t s, std::uint8_t d1, std::uint8_t d2, std::uint8_t len = 3) {
    TimedEvent e;
    e.seconds = t;
    e.bytes[0] = s;
    e.bytes[1] = d1;
    e.bytes[2] = d2;
    e.length = len;
    return e;
}
}  // namespace

bool parse_note_list(const std::string& text, double tempo, Performance& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    // Seconds per beat: at tempo 120 this is 0.5, so beat 4 falls at 2 s.
    double spb = 60.0 / tempo;
    while (std::getline(in, line)) {
        ++line_no;
        // The carriage return counts as blank, so empty lines of a file with CRLF line ends are
        // skipped too.
        auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        Words ls(line);
        double beat = 0.0;
        std::string kind;
        if (!(ls >> beat >> kind) || beat < 0) {
            error = "note list line " + std::to_string(line_no) + ": expected '<beat> <kind> ...'";
            return false;
        }
        double t = beat * spb;
        auto bad = [&](const char* what) {
            error = "note list line " + std::to_string(line_no) + ": " + what;
            return false;
        };
        // The limit is in seconds, so it depends on the tempo: at 120 the last beat allowed is
        // 7200.
        if (!(t <= k_longest_render_seconds)) return bad("the event lies beyond the longest render (3600 seconds)");
        // The channel is optional: when the line has ended, the read fails, 1 stays and the result
        // is true. That leaves `ls` failed, so this has to be the last read of a line.
        auto channel = [&](int& ch) {
            ch = 1;
            if (ls >> ch) return ch >= 1 && ch <= 16;
            return true;
        };
        if (kind == "note") {
            int key = 0, vel = 0, ch = 1;
            double len = 0.0;
            // Velocity starts at 1 because a MIDI note-on with velocity 0 means note-off. The
            // channel comes last, after the required words have been read.
            if (!(ls >> key >> vel >> len) || key < 0 || key > 127 || vel < 1 || vel > 127 || len < 0 || !channel(ch))
                return bad("note needs <key 0-127> <velocity 1-127> <length in beats> [channel 1-16]");
            if (!(t + len * spb <= k_longest_render_seconds))
                return bad("the note ends beyond the longest render (3600 seconds)");
            // Channels 1-16 become 0-15 in the low half of the status byte, so a note-on for
            // channel 10 is 0x99.
            auto c = static_cast<std::uint8_t>(ch - 1);
            out.events.push_back(midi(t, static_cast<std::uint8_t>(0x90 | c), static_cast<std::uint8_t>(key),
                                      static_cast<std::uint8_t>(vel)));
            out.events.push_back(midi(t + len * spb, static_cast<std::uint8_t>(0x80 | c),
                                      static_cast<std::uint8_t>(key), 64));
        } else if (kind == "cc") {
            int num = 0, val = 0, ch = 1;
            if (!(ls >> num >> val) || num < 0 || num > 127 || val < 0 || val > 127 || !channel(ch))
                return bad("cc needs <controller 0-127> <value 0-127> [channel 1-16]");
            out.events.push_back(midi(t, static_cast<std::uint8_t>(0xB0 | (ch - 1)), static_cast<std::uint8_t>(num),
                                      static_cast<std::uint8_t>(val)));
        } else if (kind == "bend") {
            int val = 0, ch = 1;
            if (!(ls >> val) || val < 0 || val > 16383 || !channel(ch)) return bad("bend needs <value 0-16383> [channel]");
            // The 14-bit value is sent as two 7-bit halves, low one first: the centre, 8192,
            // becomes 0 and 64.
            out.events.push_back(midi(t, static_cast<std::uint8_t>(0xE0 | (ch - 1)), static_cast<std::uint8_t>(val & 0x7F),
                                      static_cast<std::uint8_t>(val >> 7)));
        } else if (kind == "pressure") {
            int val = 0, ch = 1;
            if (!(ls >> val) || val < 0 || val > 127 || !channel(ch)) return bad("pressure needs <value 0-127> [channel]");
            out.events.push_back(midi(t, static_cast<std::uint8_t>(0xD0 | (ch - 1)), static_cast<std::uint8_t>(val), 0, 2));
        } else if (kind == "param") {
            TimedEvent e;
            e.seconds = t;
            e.kind = TimedEvent::Kind::param;
            // The name or id is kept as written, and neither it nor the value is checked against a
            // plug-in here.
            if (!(ls >> e.param >> e.value)) return bad("param needs <name-or-id> <value>");
            out.events.push_back(e);
        } else {
            return bad("unknown kind (note, cc, bend, pressure, param)");
        }
    }
    sort_events(out);
    return true;
}

namespace {
// Reads within `end`, which may be a track's end and not the file's. A read past it gives 0 and
// clears `ok` for good. It refers to the caller's bytes and does not own them.
struct ByteReader {
    const std::vector<std::uint8_t>& b;
    std::size_t pos = 0;
    std::size_t end;
    bool ok = true;
    std::uint8_t u8() {
        if (pos >= end) { ok = false; return 0; }
        return b[pos++];
    }
    // Most significant byte first: 0x01 0xE0 gives 480. `n` may be at most 4 before bits are lost.
    std::uint32_t be(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | u8();
        return v;
    }
    // Each byte carries seven bits, and a set top bit means another follows: 0x81 0x48 is 1 * 128
    // + 72 = 200. A fourth byte that still asks for more is a failure.
    std::uint32_t vlq() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t c = u8();
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        ok = false;
        return v;
    }
};
}  // namespace

bool parse_midi_file(const std::vector<std::uint8_t>& bytes, Performance& out, std::string& error) {
    ByteReader r{bytes, 0, bytes.size()};
    if (r.be(4) != 0x4D546864u) { error = "not a MIDI file (no MThd)"; return false; }
    std::uint32_t hlen = r.be(4);
    std::uint32_t format = r.be(2);
    std::uint32_t ntracks = r.be(2);
    std::uint32_t division = r.be(2);
    if (!r.ok || hlen < 6) { error = "truncated MIDI header"; return false; }
    // A header may be longer than the six bytes read here; the rest is skipped.
    r.pos += hlen - 6;
    if (format > 1) { error = "MIDI file format 2 is not supported"; return false; }
    if (division & 0x8000) { error = "SMPTE time division is not supported"; return false; }
    // The tick conversion below divides by this.
    if (division == 0) { error = "MIDI file has zero ticks per quarter note"; return false; }
    // `order` counts through all tracks and settles ties between events on the same tick.
    struct Raw { std::uint64_t tick; int order; TimedEvent e; };
    std::vector<Raw> raw;
    std::map<std::uint64_t, std::uint32_t> tempos;  // tick -> microseconds per quarter
    int order = 0;
    for (std::uint32_t t = 0; t < ntracks; ++t) {
        if (r.be(4) != 0x4D54726Bu || !r.ok) { error = "missing MTrk chunk"; return false; }
        std::uint32_t len = r.be(4);
        std::size_t track_end = r.pos + len;
        if (track_end > bytes.size()) { error = "truncated MIDI track"; return false; }
        // A reader of its own, bounded by the track's length, keeps a damaged track from reading
        // into the next chunk.
        ByteReader tr{bytes, r.pos, track_end};
        std::uint64_t tick = 0;
        std::uint8_t running = 0;
        while (tr.ok && tr.pos < track_end) {
            // Times in the file are distances from the previous event, meta and system exclusive
            // ones included, so they are added up before the kind is known.
            tick += tr.vlq();
            std::uint8_t s = tr.u8();
            if (s == 0xFF) {
                std::uint8_t type = tr.u8();
                std::uint32_t mlen = tr.vlq();
                // The three bytes are microseconds per quarter note: 07 A1 20 is 500000. All
                // tracks share one map, and a later change on the same tick replaces the earlier
                // one.
                if (type == 0x51 && mlen == 3) tempos[tick] = tr.be(3);
                else tr.pos += mlen;
                if (type == 0x2F) break;
                continue;
            }
            if (s == 0xF0 || s == 0xF7) {
                // Since C++17 the right side is evaluated first, so the length is added to the
                // position behind the length bytes.
                tr.pos += tr.vlq();
                continue;
            }
            std::uint8_t d1;
            // A byte below 0x80 is data, so the last status applies again: after 90 3C 64, the
            // bytes 3E 64 are another note-on, for key 62.
            if (s < 0x80) {
                if (!running) { error = "MIDI running status without a status byte"; return false; }
                d1 = s;
                s = running;
            } else {
                running = s;
                d1 = tr.u8();
            }
            std::uint8_t hi = s & 0xF0;
            // Program change and channel pressure carry one data byte; reading a second would
            // swallow the next event's time.
            bool two = hi == 0xC0 || hi == 0xD0;
            std::uint8_t d2 = two ? 0 : tr.u8();
            TimedEvent e = midi(0, s, d1, d2, two ? 2 : 3);
            raw.push_back({tick, order++, e});
        }
        if (!tr.ok) { error = "truncated MIDI track"; return false; }
        // Goes by the declared length, so bytes after an end-of-track event are passed over.
        r.pos = track_end;
    }
    // Without a change at tick 0 the MIDI default of 500000 microseconds, 120 beats per minute,
    // applies up to the first one. The conversion below needs this entry to start from.
    if (tempos.empty() || tempos.begin()->first != 0) tempos.emplace(0, 500000u);
    out.first_tempo = 60e6 / tempos.begin()->second;
    std::stable_sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    // Ticks to seconds through the tempo changes, walking both lists once:
    // the events are in tick order.
    auto tempo = tempos.begin();
    double tempo_secs = 0.0;            // time of the current tempo's tick
    std::uint64_t tempo_tick = 0;
    std::uint32_t us = tempo->second;   // the change at tick 0 always exists
    // Remembers how far it has come, so ticks must not go down from one call to the next. With 480
    // ticks per quarter, 500000 microseconds and a change to 250000 at tick 960, that change lies
    // at 1 s and tick 1440 at 1.25 s.
    auto to_seconds = [&](std::uint64_t tick) {
        for (auto next = std::next(tempo); next != tempos.end() && next->first <= tick; tempo = next++) {
            tempo_secs += static_cast<double>(next->first - tempo_tick) * us / 1e6 / division;
            tempo_tick = next->first;
            us = next->second;
        }
        return tempo_secs + static_cast<double>(tick - tempo_tick) * us / 1e6 / division;
    };
    for (auto& rw : raw) {
        rw.e.seconds = to_seconds(rw.tick);
        if (!(rw.e.seconds <= k_longest_render_seconds)) {
            error = "MIDI event at " + quelvor::fixed_text(rw.e.seconds, 6) +
                    " seconds lies beyond the longest render (3600 seconds)";
            return false;
        }
        out.events.push_back(rw.e);
    }
    // Also merges these events with any the Performance held before, and sets the end.
    sort_events(out);
    return true;
}

}  // namespace qhost
