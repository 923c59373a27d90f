// The audio-to-MIDI panel: the MIDI file read back byte by byte, the stored
// notes, file-name cleaning, the panel's rules, and the panel itself against
// real listening jobs and a real take recorder.
#include "lurra/lurra_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "builtin/builtin.h"
#include "dsp/lurra/lurra.h"
#include "files/utf8_path.h"
#include "param/panel_jobs.h"
#include "services/audio/output_file.h"
#include "services/audio/wav_writer.h"
#include "support/rt_check.h"
#include "support/temp_folder.h"
#include "test_support/file_size_limit.h"
#include "support/test_env.h"
#include "switch/panel_switch.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "theme/file_name.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;
using testing::has_text;
using testing::find_text;


// A reader of what the writer wrote: the header, then the track's events.
struct ReadMidi {
    // Starts at a value no test expects, so a header that was not read cannot pass for format 0.
    std::uint16_t format = 0xffff, tracks = 0, division = 0;
    std::string name;
    std::uint32_t tempo = 0;
    std::array<std::uint8_t, 4> signature{};
    // The tick is absolute: read_midi sums the delta times, so the wanted lists can give song
    // positions directly. The status byte keeps its channel bits, 0x90 for on and 0x80 for off on
    // the first channel.
    struct Event {
        std::uint32_t tick;
        std::uint8_t status, pitch, velocity;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
    // True when the end-of-track event's data finishes exactly at the last byte, so bytes trailing
    // after it leave this false.
    bool ended = false;
};
// Big-endian number of n bytes, n up to 4: 01 E0 gives 1 << 8 | 0xE0 = 480. The bounds-checked
// at() throws on a file cut short, which fails the test instead of reading past the end.
std::uint32_t be(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}
// Variable-length number: seven bits per byte, high bits first, with the top bit set while more
// bytes follow. 83 60 gives 3 << 7 | 0x60 = 480. `at` is left on the byte after the number, which
// is where read_midi goes on. Five bytes are accepted because the long-gap test needs them.
std::uint32_t vlq(const std::vector<std::uint8_t>& b, std::size_t& at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t c = b.at(at++);
        v = v << 7 | (c & 0x7f);
        if ((c & 0x80) == 0) return v;
    }
    ADD_FAILURE() << "VLQ longer than 5 bytes";
    return v;
}
// Walks the file once: 14 bytes of header chunk, 8 of track chunk header, then events from byte
// 22. The checks are EXPECTs, so a wrong field is reported and the reading goes on; a file cut
// short throws from at() in the event loop.
ReadMidi read_midi(const std::vector<std::uint8_t>& b) {
    ReadMidi m;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MThd");
    EXPECT_EQ(be(b, 4, 4), 6u);
    m.format = static_cast<std::uint16_t>(be(b, 8, 2));
    m.tracks = static_cast<std::uint16_t>(be(b, 10, 2));
    m.division = static_cast<std::uint16_t>(be(b, 12, 2));
    EXPECT_EQ(std::string(b.begin() + 14, b.begin() + 18), "MTrk");
    const std::uint32_t length = be(b, 18, 4);
    // With one track, its stated length has to cover the rest of the file after the 22 header
    // bytes.
    EXPECT_EQ(length, b.size() - 22);
    std::size_t at = 22;
    std::uint32_t tick = 0;
    while (at < b.size()) {
        // Delta times count from the previous event of whatever kind, so meta events move the tick
        // on too.
        tick += vlq(b, at);
        const std::uint8_t status = b.at(at++);
        // Meta event: a type, a length, then that many bytes. `at` stays on the first data byte
        // while the types of interest are picked out and is then moved by the length, so an
        // unknown type is stepped over correctly.
        if (status == 0xff) {
            const std::uint8_t type = b.at(at++);
            const std::uint32_t len = vlq(b, at);
            if (type == 0x03) m.name.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
            if (type == 0x51) m.tempo = be(b, at, 3);
            if (type == 0x58) std::copy_n(b.begin() + static_cast<long>(at), 4, m.signature.begin());
            if (type == 0x2f) m.ended = at + len == b.size();
            at += len;
        } else {
            // Any other status is read as a channel message with two data bytes. A status byte is
            // expected in front of each event, so a writer that left out repeated ones (running
            // status) would be misread here.
            m.events.push_back({tick, status, b.at(at), b.at(at + 1)});
            at += 2;
        }
    }
    return m;
}

TEST(LurraMidiFile, EmptyFileAndHeader) {
    lurra::LurraState t;
    const auto bytes = write_midi_file(t, "");
    // 22 header bytes, then a name event without text (4), the tempo (7), the time signature (8)
    // and the end of track (4): 22 + 23 = 45. The later size check builds on this number.
    EXPECT_EQ(bytes.size(), 45u);
    const ReadMidi m = read_midi(bytes);
    EXPECT_EQ(m.format, 0);
    EXPECT_EQ(m.tracks, 1);
    EXPECT_EQ(m.division, 480);
    EXPECT_EQ(m.tempo, 500000u);
    // The file stores the denominator as a power of two, so 2 stands for quarters. 24 clocks per
    // click and 8 thirty-seconds per quarter are the usual last two bytes.
    EXPECT_EQ(m.signature, (std::array<std::uint8_t, 4>{4, 2, 24, 8}));
    EXPECT_TRUE(m.events.empty());
    EXPECT_TRUE(m.ended);
    struct Sig {
        double bpm;
        std::uint8_t num, den;
        std::uint32_t tempo;
        std::uint8_t want_num, want_den;
    };
    // Values the format cannot carry are replaced. 1 BPM would be 60,000,000 microseconds per
    // beat, more than the three tempo bytes hold, and comes out as 500000 (120 BPM), as do NaN and
    // 0.5. 90 BPM gives 60,000,000 / 90, rounded to 666667. A numerator of 0 becomes 1; a
    // denominator of 6 is written as 8 (power 3) and 0 as 1 (power 0).
    for (const Sig& s : {Sig{1.0, 0, 8, 500000, 1, 3}, Sig{std::nan(""), 7, 6, 500000, 7, 3}, Sig{90.0, 3, 0, 666667, 3, 0},
                         Sig{0.5, 1, 1, 500000, 1, 0}}) {
        t.bpm = s.bpm;
        t.num = s.num;
        t.den = s.den;
        const ReadMidi r = read_midi(write_midi_file(t, "x"));
        EXPECT_EQ(r.tempo, s.tempo) << s.bpm;
        EXPECT_EQ(r.signature[0], s.want_num) << int(s.num);
        EXPECT_EQ(r.signature[1], s.want_den) << int(s.den);
    }
}

TEST(LurraMidiFile, NotesInTickOrder) {
    lurra::LurraState t;
    t.name = "Gesang \u00fcber";
    t.bpm = 120.0;  // 960 ticks per second
    // The note times count from here, so this second is added to each before the change to ticks:
    // the first note's 0.5 becomes 1.5 s, and 1.5 * 960 = 1440.
    t.start = 1.0;
    t.notes = {
        {0.5, 1.0, 64, 100},   // 1.5-2.0 s: 1440-1920
        {-2.0, -1.0, 60, 90},  // ends before 0 after the start: left out
        {-1.5, 0.25, 62, 0},   // starts before 0: tick 0; velocity raised to 1
        {0.0, 0.5, 64, 80},    // 1.0-1.5 s: 960-1440, its off before the next on
        {0.2, 0.2, 200, 127},  // no length: one tick; pitch limited to 127
    };
    const ReadMidi m = read_midi(write_midi_file(t, t.name));
    EXPECT_EQ(m.name, "Gesang \u00fcber");
    using E = ReadMidi::Event;
    // The off at 1440 has to come before the on of the same pitch at that tick, or it would
    // silence the note just started. Velocity 0 is raised to 1 because MIDI reads a note-on with
    // velocity 0 as a note-off.
    const std::vector<E> want = {
        {0, 0x90, 62, 1},      {960, 0x90, 64, 80},  {1152, 0x90, 127, 127}, {1153, 0x80, 127, 0},
        {1200, 0x80, 62, 0},   {1440, 0x80, 64, 0},  {1440, 0x90, 64, 100},  {1920, 0x80, 64, 0},
    };
    EXPECT_EQ(m.events, want);
    // A long gap takes five VLQ bytes.
    lurra::LurraState far;
    // 300000 s at 960 ticks per second is more than the 268,435,455 that four bytes of seven bits
    // can hold, which forces the fifth byte.
    far.notes = {{300000.0, 300000.5, 60, 100}};  // 288 000 000 ticks
    const auto bytes = write_midi_file(far, "");
    const ReadMidi r = read_midi(bytes);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].tick, 288000000u);
    // The empty file's 45 bytes, then a five-byte delta and three-byte note-on, then a two-byte
    // delta (0.5 s is 480 ticks) and three-byte note-off.
    EXPECT_EQ(bytes.size(), 45u + 5 + 3 + 2 + 3);
}

// The file is named after the cleaned transcription name; "Lurra" stands in only as the track name.
TEST(LurraMidiFile, FileAndTrackNames) {
    struct Case {
        const char* name;
        const char* file;
        const char* track;
    };
    // The track name keeps the raw text, even " . ", and falls back just for an empty one. The
    // file name is cleaned first, so " . " has nothing left and becomes "untitled". An extension
    // already in the name stays, and .mid is added after it.
    for (const Case& c : {Case{"", "untitled.mid", "Lurra"}, Case{"Take: one", "Take_ one.mid", "Take: one"},
                          Case{" . ", "untitled.mid", " . "}, Case{"piano line.wav", "piano line.wav.mid", "piano line.wav"}}) {
        lurra::LurraState t;
        t.name = c.name;
        EXPECT_EQ(lurra_midi_file_name(t), c.file) << c.name;
        EXPECT_EQ(lurra_midi_track_name(t), c.track) << c.name;
    }
}

TEST(LurraRecord, StoredNotesAndNames) {
    lurra::LurraState t;
    const PanelNote notes[] = {{1.23456, 2.00004, 0.5f, 60}, {0.0, 1.0, 0.0f, 61}, {0.0, 1.0, std::nanf(""), 62}, {0, 1, 1.2f, 63}};
    // Times are rounded to four decimals: 1.23456 becomes 1.2346 and 2.00004 becomes 2.0.
    // Velocities go from 0..1 to 1..127: 0.5 * 127 = 63.5 rounds to 64, 1.2 is held at 127, and
    // both 0 and NaN end at 1, so a stored note cannot turn into a note-off.
    set_transcription_notes(t, notes);
    ASSERT_EQ(t.notes.size(), 4u);
    EXPECT_DOUBLE_EQ(t.notes[0].start, 1.2346);
    EXPECT_DOUBLE_EQ(t.notes[0].end, 2.0);
    EXPECT_EQ(t.notes[0].velocity, 64);
    EXPECT_EQ(t.notes[1].velocity, 1);
    EXPECT_EQ(t.notes[2].velocity, 1);
    EXPECT_EQ(t.notes[3].velocity, 127);
    // Storing an empty list clears the earlier notes; the call replaces and does not append.
    set_transcription_notes(t, {});
    EXPECT_TRUE(t.notes.empty());

    EXPECT_EQ(clean_file_name("Take: 3/4 mix"), "Take_ 3_4 mix");
    EXPECT_EQ(clean_file_name("..word.."), "word");
    // The spaces inside the outer dots survive: trimming does not start over once the dots are
    // gone.
    EXPECT_EQ(clean_file_name(" . a . "), " a ");
    EXPECT_EQ(clean_file_name("...."), "untitled");
    EXPECT_EQ(clean_file_name(""), "untitled");
    EXPECT_EQ(clean_file_name("Caf\u00e9 \u5531 (2)"), "Caf\u00e9 \u5531 (2)");
    // A character beyond the 16-bit range becomes an underscore, while the accented letter and the
    // Chinese character above are kept.
    EXPECT_EQ(clean_file_name("la\U0001F3A4la"), "la_la");
    // CON and AUX are device names on Windows, with or without an extension and in either case, so
    // the underscore goes before the first dot, where it changes the reserved part.
    EXPECT_EQ(clean_file_name("CON"), "CON_");
    EXPECT_EQ(clean_file_name("aux.take"), "aux_.take");
    std::string greek;
    for (int i = 0; i < 127; ++i) greek += "\u03b1";
    // 127 letters of two bytes make 254 bytes. The cut falls at 238, which is 119 whole letters,
    // so no UTF-8 sequence is split.
    EXPECT_EQ(clean_file_name(greek), greek.substr(0, 238));
}

TEST(LurraRules, TextsFillsAndGrid) {
    EXPECT_EQ(format_ms_value("join_ms", 0.49), "off");
    // From 0.5 up the value counts as on, yet it shows as 0 ms and not 1 ms. For other keys, as
    // min_ms below, a small value is a plain 0 ms and not "off".
    EXPECT_EQ(format_ms_value("join_ms", 0.5), "0 ms");
    EXPECT_EQ(format_ms_value("min_ms", 0.3), "0 ms");
    EXPECT_EQ(format_ms_value("min_ms", 80.0), "80 ms");
    EXPECT_FLOAT_EQ(listen_progress_fill(5, 10, 0, 0), 0.5f);
    // A job that has done nothing yet still shows a sliver of 2 %, so the bar is visible from the
    // start.
    EXPECT_FLOAT_EQ(listen_progress_fill(0, 10, 0, 0), 0.02f);
    EXPECT_FLOAT_EQ(listen_progress_fill(0, 0, 0.0, 0.0), 0.02f);
    // With no total known the fill follows the time since the start instead: it grows by 0.3 of
    // its range per second and is scaled to a fifth of the bar. After 3 s that is 0.2 * 0.9; it
    // wraps after 10/3 s, so half a second later it is at 0.2 * 0.15.
    EXPECT_NEAR(listen_progress_fill(0, 0, 3.0, 0.0), 0.2f * 0.9f, 1e-6f);
    EXPECT_NEAR(listen_progress_fill(0, 0, 10.0 / 3.0 + 0.5, 0.0), 0.2f * 0.15f, 1e-5f);  // started again
    EXPECT_EQ(record_pulse_alpha(-M_PI / 8.0), 140);
    EXPECT_EQ(record_pulse_alpha(M_PI / 8.0), 255);

    EXPECT_EQ(lurra_pitch_rows({}), (std::pair{45, 75}));
    // Two close pitches do not fill the roll with a few tall rows: 60 to 64 is widened to 24
    // semitones around the middle, 62 - 12 and 62 + 12. The top row stops at 127, the highest MIDI
    // note.
    EXPECT_EQ(lurra_pitch_rows({{0, 1, 1, 60}, {0, 1, 1, 64}}), (std::pair{50, 74}));
    EXPECT_EQ(lurra_pitch_rows({{0, 1, 1, 125}, {0, 1, 1, 100}}).second, 127);
    const wx::Color c = lurra_note_colour(0.5f);
    EXPECT_NEAR(c.r, 70, 1);
    EXPECT_NEAR(c.g, 115, 1);
    EXPECT_NEAR(c.b, 241, 1);
    // The nearer end moves: 55 is 15 from the low end and 5 from the high one. At 50 both are 10
    // away and the low end is taken. A press outside the range widens it on that side.
    EXPECT_EQ(lurra_range_pick(40, 60, 55), (std::pair{40, 55}));
    EXPECT_EQ(lurra_range_pick(40, 60, 50), (std::pair{50, 60}));
    EXPECT_EQ(lurra_range_pick(40, 60, 30), (std::pair{30, 60}));
    EXPECT_EQ(lurra_range_pick(40, 60, 90), (std::pair{40, 90}));
    EXPECT_EQ(lurra_note_name(21), "A0");
    EXPECT_EQ(lurra_note_name(108), "C8");

    struct Q {
        double q, strength, start, end, want_start, want_end;
    };
    // At 120 BPM setting 3 is a grid of 0.125 s. 0.30 / 0.125 = 2.4 snaps to 0.25 and 0.33 / 0.125
    // = 2.64 to 0.375. An end at 0.31 would snap to 0.25 too and leave no length, so it is put
    // half a step after the start, at 0.3125. At 50 % the start goes half the way, to 0.275, and
    // that least length is halved as well: 0.275 + 0.03125. Grid 0 or strength 0 leaves the note
    // alone.
    for (const Q& q : {Q{3, 100, 0.30, 0.33, 0.25, 0.375}, Q{3, 100, 0.30, 0.31, 0.25, 0.3125}, Q{3, 50, 0.30, 0.31, 0.275, 0.30625},
                       Q{0, 100, 0.30, 0.31, 0.30, 0.31}, Q{3, 0, 0.30, 0.31, 0.30, 0.31}}) {
        std::vector<PanelNote> n = {{q.start, q.end, 1.0f, 60}};
        quantize_lurra_notes(n, q.q, q.strength, 0.0, 120.0);
        EXPECT_NEAR(n[0].start, q.want_start, 1e-9) << q.q << " " << q.strength;
        EXPECT_NEAR(n[0].end, q.want_end, 1e-9) << q.q << " " << q.strength;
    }

    LurraPanelState m;
    lurra::LurraState st;
    // Recording comes before the other states. 65.3 s is one minute and 5.3 s, with the seconds
    // padded to two digits.
    EXPECT_EQ(lurra_status_text(m, st, false, true, 65.3), "Recording  1:05.3");
    EXPECT_EQ(lurra_status_text(m, st, true, false, 0.0), "Armed: press play in your DAW and Lurra writes down what this track plays");
    EXPECT_EQ(lurra_status_text(m, st, false, false, 0.0), "");
    // A kind tells a transcription that came out without notes from a panel that has heard
    // nothing, which shows an empty line.
    st.kind = "file";
    EXPECT_EQ(lurra_status_text(m, st, false, false, 0.0), "No notes yet: raise the sensitivity");
    m.notes = {{0, 1, 0.5f, 60}, {1, 2, 0.5f, 67}};
    EXPECT_EQ(lurra_status_text(m, st, false, false, 0.0), "Notes  \u00b7  2 notes, C4 to G4");
}

// Runs the whole panel without a window: `h_` stands in for the host with its jobs and stored
// state, and `memory_` is what the open editor keeps between frames. Tests put something in the
// host's inbox or click, draw a frame, then look at both.
class LurraPanel : public ::testing::Test {
protected:
    // Must be declared before `env_`, whose initialiser uses this folder's path; members are built
    // in the order they are declared.
    quelvor::testing::TempFolder dir_;
    quelvor::testing::EnvVar env_{"QUELVOR_LURRA_DIR", (dir_ / "lurra").c_str()};
    PanelHost h_{"lurra"};
    PanelMemory memory_ = make_panel_memory("lurra");
    std::function<void(wx::Ui&)> draw() {
        return [this](wx::Ui& root) { draw_panel_switch(root, memory_, h_.ctx(), PanelColours{}, h_.ctx().time); };
    }
    // The panel polls the job's mailbox while it draws, so frames have to keep coming or the job
    // would stay set after its thread is done. Gives up after 1000 rounds of 5 ms sleep, about 5 s
    // plus drawing time.
    void wait_for_job(wx::Harness& ui) {
        for (int i = 0; i < 1000 && memory_.lurra && memory_.lurra->job; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ui.frame(draw());
        }
        // An ASSERT in a helper leaves just the helper; the calling test is marked failed but goes
        // on.
        ASSERT_FALSE(memory_.lurra->job) << "the job sent its message";
    }
    // Writes a 440 Hz sine at half of full scale, mono at 22050 Hz, and returns its path as UTF-8.
    // 2 s make 44100 samples, the number the peak count is checked against. The file name is
    // fixed, and the status texts in the tests rely on it.
    std::string tone_file(double seconds) {
        std::vector<float> x(static_cast<std::size_t>(seconds * 22050));
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / 22050.0f);
        const auto path = dir_ / "piano line.wav";
        EXPECT_TRUE(write_wav_file(path, {x}, 22050));
        return platform::path_to_utf8(path);
    }
};

TEST_F(LurraPanel, EmptyStateDropsAndGolden) {
    ASSERT_TRUE(h_.ok());
    wx::Harness ui({1200, 760});
    auto out = ui.frame(draw());
    EXPECT_TRUE(has_text(out, "Record the track"));
    EXPECT_TRUE(has_text(out, "Drop an audio file"));
    EXPECT_TRUE(has_text(out, "Auto"));
    EXPECT_TRUE(has_text(out, "Drag MIDI (no notes yet)"));
    // Without an engine, arming reports it.
    auto title = find_text(out, "Record the track");
    ASSERT_NE(title, nullptr);
    // The round button carries no text of its own, so it is found by its distance above the title;
    // a change of layout has to be followed here.
    ui.click({title->rect.center().x, title->rect.min.y - 60.0f}, draw());
    ASSERT_TRUE(h_.jobs.status);
    EXPECT_EQ(h_.jobs.status->text, "Lurra is not running yet: start the audio engine");

    out = ui.frame(draw());
    const auto r = testing::compare_frame_golden(ui, out, "panels/lurra/golden/empty.png", wx::Color::hex(0x0b0d12));
    EXPECT_TRUE(r.matches) << r.message;

    // An unsupported file gets an error that lists the accepted types and starts no job.
    clap::store_dropped_files(h_.jobs.inbox, {"/tmp/readme.txt"});
    ui.frame(draw());
    EXPECT_EQ(h_.jobs.status->text, "Lurra listens to audio files: wav, aiff, flac, mp3, ogg, m4a");
    EXPECT_TRUE(h_.jobs.status->error);
    EXPECT_FALSE(memory_.lurra->job);
}

// READ AS shows its hover text over the control's cells as well as over its label.
TEST_F(LurraPanel, ReadAsHoverTextOverTheControl) {
    wx::Harness ui({1200, 760});
    // Shorter than the 0.5 s the clock is moved on below, so a resting pointer is sure to pass the
    // delay.
    ui.ctx().style().tooltip_delay = 0.3;
    auto out = ui.frame(draw());
    auto label = find_text(out, "READ AS");
    auto cell = find_text(out, "Chords");
    auto title = find_text(out, "LURRA");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(title, nullptr);
    // Rests the pointer at a place and counts the draw layers, since a shown tooltip adds one. Two
    // frames come before the clock moves so that the pointer counts as resting there.
    auto layers_after_rest = [&](wx::Vec2 at) {
        ui.move(at);
        ui.frames(2, draw());
        ui.advance(0.5);
        ui.frame(draw());  // a new layer is sized in its first frame and shown in the next
        return ui.frame(draw()).draw.lists.size();
    };
    const std::size_t plain = layers_after_rest(title->rect.center());
    EXPECT_GT(layers_after_rest(label->rect.center()), plain) << "the label";
    EXPECT_GT(layers_after_rest(cell->rect.center()), plain) << "a cell of the control";
    // Back on the title, which has no hover text, the count returns to the first value, so the
    // extra layers were the tooltips and did not pile up.
    EXPECT_EQ(layers_after_rest(title->rect.center()), plain);
}

TEST_F(LurraPanel, AnAudioFileDraggedOverTheWindowCoversTheView) {
    wx::Harness ui({1200, 760});
    const char* overlay = "Let go to turn this audio into notes";
    EXPECT_FALSE(has_text(ui.frame(draw()), overlay));
    h_.jobs.inbox.drag_hover = clap::DragHover{.files = true, .paths = {"/tmp/readme.txt"}};
    EXPECT_FALSE(has_text(ui.frame(draw()), overlay));
    // No file is created under this name, so the panel has to decide from the path whether the
    // hovering file is audio.
    h_.jobs.inbox.drag_hover->paths = {"/tmp/piano line.m4a"};
    const auto out = ui.frame(draw());
    auto text = find_text(out, overlay);
    ASSERT_NE(text, nullptr);
    // The view's cover, then its frame 6 inside it, centred on the text.
    const auto frame = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) {
        return s.kind == wx::Shape::Kind::rect && s.stroke.width == 2.0f && s.stroke.color == wx::Color::hex(0x4c7dff);
    });
    ASSERT_NE(frame, out.shapes.end());
    EXPECT_NEAR(frame->rect.center().x, text->rect.center().x, 0.5f);
    EXPECT_NEAR(frame->rect.center().y, text->rect.center().y, 0.5f);
    // The shape painted just before the frame. This holds as long as nothing is drawn between the
    // two.
    const auto cover = std::prev(frame);
    EXPECT_EQ(cover->fill, wx::Color::premultiplied(0, 0, 0, 150));
    EXPECT_FLOAT_EQ(cover->rect.min.x + 6.0f, frame->rect.min.x);
    // The view's 1 pt outline comes after the cover and its text, and the bar after both.
    const auto outline = std::find_if(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) {
        return s.kind == wx::Shape::Kind::rect && s.stroke.width == 1.0f && s.stroke.color == wx::Color::hex(0x212733) &&
               s.rect == cover->rect;
    });
    ASSERT_NE(outline, out.shapes.end());
    // Finds the first shape with exactly this text. Shapes are listed in paint order, so comparing
    // these iterators tells which is painted on top.
    const auto text_at = [&](std::string_view t) {
        return std::find_if(out.shapes.begin(), out.shapes.end(),
                            [&](const wx::Shape& s) { return s.kind == wx::Shape::Kind::text && s.text == t; });
    };
    EXPECT_GT(outline, text_at(overlay)) << "the outline is stroked over the cover";
    // A missing label would give end(), which also compares as later than the outline, so the next
    // check would pass for nothing without this one.
    ASSERT_NE(text_at("Drag MIDI (no notes yet)"), out.shapes.end());
    EXPECT_GT(text_at("Drag MIDI (no notes yet)"), outline);
    const auto r = testing::compare_frame_golden(ui, out, "panels/lurra/golden/drop.png", wx::Color::hex(0x0b0d12));
    EXPECT_TRUE(r.matches) << r.message;
    EXPECT_FALSE(h_.jobs.inbox.dropped);  // hovering drops nothing
    h_.jobs.inbox.drag_hover.reset();
    EXPECT_FALSE(has_text(ui.frame(draw()), overlay));
}

TEST_F(LurraPanel, DroppedFileIsHeardAndExported) {
    const std::string wav = tone_file(2.0);
    wx::Harness ui({1200, 760});
    ui.frame(draw());
    // The text file comes first on purpose of the check: the panel has to pass over it and take
    // the audio file in the same drop.
    clap::store_dropped_files(h_.jobs.inbox, {"/tmp/readme.txt", wav});
    auto out = ui.frame(draw());
    ASSERT_TRUE(memory_.lurra->job);
    EXPECT_EQ(memory_.lurra->job->status, "Listening to piano line.wav");
    wait_for_job(ui);
    const lurra::LurraState st = lurra::parse_lurra_state_json(h_.inst().state_text);
    EXPECT_EQ(st.kind, "file");
    EXPECT_EQ(st.name, "piano line.wav");
    EXPECT_EQ(st.wav, wav);
    ASSERT_TRUE(h_.jobs.status);
    // Both outcomes are accepted, as the test does not fix what is heard in a synthetic tone. What
    // must agree is the count in the message, the stored state and the panel's own notes.
    EXPECT_TRUE(h_.jobs.status->text == "No notes found: try more sensitivity" ||
                h_.jobs.status->text == fmt::format("{} notes from piano line.wav", st.notes.size()))
        << h_.jobs.status->text;
    EXPECT_EQ(memory_.lurra->notes.size(), st.notes.size());
    ASSERT_TRUE(memory_.lurra->analysed_path);
    // One peak pair per 64 samples, rounded up so that the last partial block counts: 44100
    // samples give 690 pairs.
    EXPECT_EQ(memory_.lurra->peaks.size(), (44100u + 63) / 64);

    // Save MIDI answers with a path: the file holds the state's notes.
    const auto target = dir_ / "out.mid";
    // Answers as the file dialog would. The key has to be the one the Save button puts in its
    // request, or the panel would not take the reply as its own.
    clap::post_dialog_reply(h_.jobs.inbox, "lurra_save", platform::path_to_utf8(target));
    ui.frame(draw());
    EXPECT_EQ(h_.jobs.status->text, "Saved out.mid");
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), write_midi_file(st, st.name).size());

    // Reopening the editor reads the audio again instead of listening anew.
    memory_ = make_panel_memory("lurra");
    ui.frame(draw());
    ASSERT_TRUE(memory_.lurra->job);
    EXPECT_EQ(memory_.lurra->job->status, "Reading the audio again");
    wait_for_job(ui);
    EXPECT_EQ(memory_.lurra->analysed_path, wav);
    // The stored transcription has to survive a re-read unchanged; otherwise merely opening the
    // editor would alter the project.
    EXPECT_EQ(lurra::parse_lurra_state_json(h_.inst().state_text), st) << "a re-read writes nothing";
}

// Save MIDI replaces the chosen file only when the whole file is written;
// otherwise the status gives the system's reason and the old file stays.
class LurraPanelSave : public LurraPanel {
protected:
    // Stores 40 notes, pitches 48 to 87, which makes the MIDI file far longer than the 64 bytes
    // allowed in the full-disk test. The text and its revision are changed together, and the last
    // frame lets the panel read them before a save is asked for.
    void SetUp() override {
        lurra::LurraState st;
        st.kind = "file";
        st.name = "Riff";
        for (int i = 0; i < 40; ++i) st.notes.push_back({0.25 * i, 0.25 * i + 0.2, static_cast<std::uint8_t>(48 + i), 90});
        h_.inst().state_text = lurra::write_lurra_state_json(st);
        h_.inst().state_revision++;
        const auto b = write_midi_file(st, "Riff");
        midi_.assign(b.begin(), b.end());
        // The unnamed stream closes at the end of this statement, so the old bytes are on disk
        // before a test saves over them.
        std::ofstream(target_, std::ios::binary) << old_bytes_;
        ui_.frame(draw());
    }
    // Gives an empty string for a file that cannot be opened, so a target that has vanished fails
    // the comparison with the old bytes.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // One frame is enough: the panel takes the reply, writes the file and sets the status within
    // that draw.
    void save_to(const std::filesystem::path& p) {
        clap::post_dialog_reply(h_.jobs.inbox, "lurra_save", platform::path_to_utf8(p));
        ui_.frame(draw());
        ASSERT_TRUE(h_.jobs.status);
    }
    std::string midi_;
    const std::filesystem::path target_ = dir_ / "riff.mid";
    const std::string old_bytes_ = std::string(40, 'o');
    wx::Harness ui_{{1200, 760}};
};

TEST_F(LurraPanelSave, AFailedSaveKeepsTheFileThatWasThere) {
    save_to(dir_ / "no such folder" / "riff.mid");
    // The reason is built with the same helper the panel's text is compared to, so the check does
    // not depend on how the system words the error.
    EXPECT_EQ(h_.jobs.status->text, "Could not save: " + system_error_text(ENOENT));
    EXPECT_TRUE(h_.jobs.status->error);
    EXPECT_EQ(read(target_), old_bytes_);

    // The same fixture with a good path: the old bytes are replaced by the exact MIDI bytes, which
    // shows that the check above is not passing because saves do nothing.
    save_to(target_);
    EXPECT_EQ(h_.jobs.status->text, "Saved riff.mid");
    EXPECT_FALSE(h_.jobs.status->error);
    EXPECT_EQ(read(target_), midi_);
}

TEST_F(LurraPanelSave, AFailedSaveOnAFullDiskKeepsTheFileThatWasThere) {
    if (!platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    // If the file fitted under the limit the save would succeed and the test would prove nothing.
    ASSERT_GT(midi_.size(), 64u);
    {
        // The limit applies until the end of this block, so the checks that follow run without it.
        // Writing past it is reported as EFBIG and not as a full disk's ENOSPC, hence the text
        // expected below.
        platform::testing::FileSizeLimit full(64);  // room for part of the file only
        save_to(target_);
    }
    EXPECT_EQ(h_.jobs.status->text, "Could not save: " + system_error_text(EFBIG));
    EXPECT_TRUE(h_.jobs.status->error);
    EXPECT_EQ(read(target_), old_bytes_);
    // The target lies directly in this folder, so an unfinished temporary file beside it would be
    // found here.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << "left behind: " << e.path();
}

TEST_F(LurraPanel, RecordedTakeBecomesAJob) {
    BuiltinPtr engine = create_builtin("lurra");
    engine->prepare(48000.0f, 512);
    // The panel finds the engine's link through these taps. Without them it would answer the
    // record button with the message that Lurra is not running.
    h_.ctx().taps = engine->taps();
    wx::Harness ui({1200, 760});
    auto out = ui.frame(draw());
    auto word = find_text(out, "RECORD");
    ASSERT_NE(word, nullptr);
    const wx::Vec2 button{word->rect.center().x, word->rect.min.y - 30.0f};
    ui.click(button, draw());
    auto link = lurra::find_lurra_link(engine->taps());
    ASSERT_TRUE(link && link->armed.load());
    out = ui.frame(draw());
    EXPECT_TRUE(has_text(out, "ARMED"));

    // The host plays for 3 s; the audio side records without allocating.
    std::vector<float> l(512), r(512);
    ProcessContext pc;
    pc.playing = true;
    pc.tempo = 120.0;
    for (std::size_t i = 0; i < 512; ++i) l[i] = r[i] = 0.3f * std::sin(float(i) * 0.05f);
    // Integer division gives 281 blocks of 512, or 143872 samples, which is 2.997 s and not quite
    // 3.
    for (int b = 0; b < 3 * 48000 / 512; ++b) {
        // The blocks are fed far faster than they would play. 40 of them are about 0.43 s of
        // sound, and the pause gives the capture thread time to empty what they filled.
        if (b % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(12));  // the writer keeps ahead
        // Opened after the pause and closed with the block, so the count covers the audio call and
        // not the test's own sleeping.
        quelvor::testing::RtScope rt;
        engine->process(l, r, pc);
        EXPECT_TRUE(rt.counts().clean()) << b;
        pc.position += 512;
    }
    out = ui.frame(draw());
    EXPECT_TRUE(has_text(out, "STOP"));
    // The button has the same place while it reads STOP, so the position found at the start still
    // serves.
    ui.click(button, draw());  // disarm: the next frame hands the take to a job
    ui.frame(draw());
    ASSERT_TRUE(memory_.lurra->job);
    EXPECT_EQ(memory_.lurra->job->status, "Listening to the take");
    wait_for_job(ui);
    const lurra::LurraState st = lurra::parse_lurra_state_json(h_.inst().state_text);
    // The host's position began at 0, hence bar 1 in the name.
    EXPECT_EQ(st.name, "Take at bar 1");
    // The same integer division as the loop, so the expected length is that of the 281 blocks
    // really played.
    EXPECT_NEAR(st.len_s, 3 * 48000 / 512 * 512 / 48000.0, 0.05);
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

// A stored transcription: the roll, the bars and the notes, and the view's zoom and drag.
// The status names the file by its last component, with bytes that are not UTF-8 shown as
// U+FFFD; a path without a plain last component gives no name.
TEST(LurraJobs, StatusNamesTheFileReadably) {
    // A trailing slash or "/." is passed over to the component before it, so "/music/./." gives
    // "music". ".." and bare roots name no file, and the status then ends after "to ".
    const struct {
        std::string path, status;
    } cases[] = {{"/tmp/piano\xff line.wav", "Listening to piano\uFFFD line.wav"},
                 {"/music/take.flac/", "Listening to take.flac"},
                 {"/music/lead.wav/.", "Listening to lead.wav"},
                 {"/music/./.", "Listening to music"},
                 {"/music/..", "Listening to "},
                 {"C:\\", "Listening to "},
                 {"/", "Listening to "}};
    for (const auto& c : cases) {
        LurraPanelState m;
        // The status is set by this call itself, before the thread reports, so it can be checked
        // without a frame or a wait and whether or not the file exists.
        start_listen_job(m, c.path, 120.0, 4, 4, 0.0);
        ASSERT_TRUE(m.job) << c.path;
        EXPECT_EQ(m.job->status, c.status) << c.path;
    }
}

TEST(LurraView, StoredNotesGoldenAndWindow) {
    PanelHost h("lurra");
    PanelMemory memory = make_panel_memory("lurra");
    lurra::LurraState st;
    st.kind = "file";
    st.name = "Riff";
    st.bpm = 120.0;
    st.len_s = 8.0;
    const int line[] = {60, 62, 64, 67, 64, 62, 60, 55, 57, 60, 64, 72};
    for (int i = 0; i < 12; ++i)
        st.notes.push_back({0.5 * i, 0.5 * i + 0.4, static_cast<std::uint8_t>(line[i]), static_cast<std::uint8_t>(30 + 8 * i)});
    // A long C3 under the line: it overlaps other notes in the drawing and makes the lowest pitch
    // in the status C3. The line's last note, 72, gives the C5.
    st.notes.push_back({1.0, 3.0, 48, 100});
    h.inst().state_text = lurra::write_lurra_state_json(st);
    h.inst().state_revision++;
    wx::Harness ui({1200, 760});
    // The time is fixed at 0 so that nothing in the golden picture depends on the clock.
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    auto out = ui.frame(draw);
    EXPECT_TRUE(has_text(out, "Riff  \u00b7  13 notes, C3 to C5"));
    EXPECT_TRUE(has_text(out, "Drag MIDI to your DAW"));
    EXPECT_TRUE(has_text(out, "C4"));
    // The window opens on the stored length of the audio, 8 s, and not on the end of the last note
    // at 5.9 s.
    EXPECT_EQ(memory.lurra->view_length, 8.0);
    const auto r = testing::compare_frame_golden(ui, out, "panels/lurra/golden/notes.png", wx::Color::hex(0x0b0d12));
    EXPECT_TRUE(r.matches) << r.message;

    // Ctrl and the wheel zoom in about the pointer; a drag moves the window; both stay inside the audio.
    ui.move({600, 300});
    ui.set_modifiers({false, true, false, false});
    ui.scroll({0, 10});
    ui.frame(draw);
    // Without Ctrl the wheel scrolls, which the end of this test needs.
    ui.set_modifiers({});
    EXPECT_LT(memory.lurra->view_length, 8.0);
    EXPECT_GE(memory.lurra->view_length, 0.5);
    const double length = memory.lurra->view_length;
    const double before = memory.lurra->view_start;
    // There has to be room on the left, or the drag would stop at the start at once and the next
    // check could not tell a drag from no drag.
    ASSERT_GT(before, 0.5);
    ui.drag({200, 300}, {400, 300}, 4, draw);
    EXPECT_LT(memory.lurra->view_start, before - 0.1) << "a drag to the right shows earlier notes";
    ui.drag({200, 300}, {1150, 300}, 5, draw);
    ui.drag({200, 300}, {1150, 300}, 5, draw);
    // An exact 0 is expected because the start is held at the limit, however far the two drags go.
    // The length must not change, since dragging moves the window without zooming.
    EXPECT_EQ(memory.lurra->view_start, 0.0) << "dragged right past the start";
    EXPECT_EQ(memory.lurra->view_length, length);
    for (int i = 0; i < 20; ++i) {
        ui.scroll({0, -10});
        ui.frame(draw);
    }
    // The last window that still ends inside the audio starts at its length minus the window's.
    EXPECT_DOUBLE_EQ(memory.lurra->view_start, 8.0 - length) << "scrolled to the end";
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

// The bar against a running engine: Play seeks, the range strip and the
// strength slider write their parameters, Save asks for a file, a drag writes one.
TEST(LurraBar, TransportSettingsAndExport) {
    quelvor::testing::TempFolder dir;
    quelvor::testing::EnvVar env{"QUELVOR_LURRA_DIR", (dir / "lurra").c_str()};
    PanelHost h("lurra");
    BuiltinPtr engine = create_builtin("lurra");
    engine->prepare(48000.0f, 512);
    h.ctx().taps = engine->taps();
    PanelMemory memory = make_panel_memory("lurra");
    lurra::LurraState st;
    st.kind = "capture";
    st.name = "Take: one";
    st.start = 30.0;
    st.len_s = 4.0;
    st.notes = {{0.1, 0.5, 60, 100}, {0.6, 1.0, 64, 90}};
    h.inst().state_text = lurra::write_lurra_state_json(st);
    h.inst().state_revision++;
    set_params(h.ctx(), {{"low", 40.0}, {"high", 60.0}});
    wx::Harness ui({1200, 760});
    // Takes its time from the harness, unlike the tests with a fixed 0, so the clock moves on with
    // the frames drawn between the drags.
    auto draw = [&](wx::Ui& root) {
        h.ctx().time = root.time();
        draw_panel_switch(root, memory, h.ctx(), PanelColours{}, h.ctx().time);
    };
    auto out = ui.frame(draw);
    auto link = lurra::find_lurra_link(engine->taps());
    ASSERT_TRUE(link);

    auto play = find_text(out, "Play");
    ASSERT_NE(play, nullptr);
    ui.click(play->rect.center(), draw);
    // The engine processes no block in this test, so the request is still waiting in the link. The
    // start is a song position: the take began at 30 s, and 29.9 is just ahead of it.
    EXPECT_TRUE(link->audition_request.load());
    EXPECT_NEAR(link->audition_start.load(), 29.9, 1e-9);

    // The range strip spans A0..C8 over its width; a click on 55 moves the nearer end, high.
    auto range = find_text(out, "A0 \u2013 C8");
    EXPECT_EQ(range, nullptr) << "the strip shows the parameters";
    // The stored limits 40 and 60 as note names.
    auto value = find_text(out, "E2 \u2013 C4");
    ASSERT_NE(value, nullptr);
    const float cx = value->rect.center().x;
    auto label = find_text(out, "RANGE");
    ASSERT_NE(label, nullptr);
    // Strip edges: cell width from the label's centre to the strip's ends is symmetric; find them from the strip fill.
    float sx0 = 1e9f, sx1 = -1e9f;
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::rect && s.fill == wx::Color::hex(0x1b202b) && std::fabs(s.rect.center().x - cx) < 2.0f) {
            sx0 = s.rect.min.x;
            sx1 = s.rect.max.x;
        }
    ASSERT_LT(sx0, sx1);
    const float y = label->rect.min.y - 20.0f;
    // The inverse of the strip's mapping: 87 semitones lie between notes 21 and 108, so note 55 is
    // at 34/87 of the width, about 0.39.
    auto x_of = [&](int note) { return sx0 + (sx1 - sx0) * static_cast<float>(note - 21) / 87.0f; };
    ui.click({x_of(55), y}, draw);
    EXPECT_EQ(h.value_of("high"), 55.0);
    EXPECT_EQ(h.value_of("low"), 40.0);
    // The range is now 40 to 55, and 30 lies below it, so the low end moves.
    ui.click({x_of(30), y}, draw);
    EXPECT_EQ(h.value_of("low"), 30.0);
    EXPECT_TRUE(h.touched.empty()) << "a click closes its gesture";

    // The strength slider: a click at its left end writes 0.
    out = ui.frame(draw);
    auto strength = find_text(out, "STRENGTH");
    ASSERT_NE(strength, nullptr);
    ui.click({strength->rect.min.x + 64.0f, strength->rect.center().y}, draw);
    EXPECT_EQ(h.value_of("q_strength"), 0.0);

    // Save asks for a file named after the take.
    out = ui.frame(draw);
    auto save = find_text(out, "Save MIDI\u2026");
    ASSERT_NE(save, nullptr);
    ui.click(save->rect.center(), draw);
    ASSERT_TRUE(h.jobs.file_dialog);
    EXPECT_EQ(h.jobs.file_dialog->key, "lurra_save");
    EXPECT_EQ(h.jobs.file_dialog->suggested_name, "Take_ one.mid");

    // A drag of the handle writes the MIDI file and offers it to the drag out.
    auto handle = find_text(out, "Drag MIDI to your DAW");
    ASSERT_NE(handle, nullptr);
    // The pointer leaves the handle upwards in four steps, so the panel sees a movement with the
    // button down and not a click.
    ui.drag(handle->rect.center(), handle->rect.center() + wx::Vec2{0, -80}, 4, draw);
    ASSERT_TRUE(h.jobs.drag_out);
    ASSERT_EQ(h.jobs.drag_out->size(), 1u);
    const std::filesystem::path file = h.jobs.drag_out->front();
    EXPECT_EQ(file, dir / "lurra" / "MIDI" / "Take_ one.mid");
    ASSERT_TRUE(std::filesystem::exists(file));
    out = ui.frame(draw);
    EXPECT_TRUE(has_text(out, "DROPPED A MIDI FILE"));

    // Without a name the file is "untitled.mid", with "Lurra" as its track name.
    st.name.clear();
    h.inst().state_text = lurra::write_lurra_state_json(st);
    h.inst().state_revision++;
    // Cleared so that the dialog found below can only come from the second click.
    h.jobs.file_dialog.reset();
    ui.frames(2, draw);
    ui.click(save->rect.center(), draw);
    ASSERT_TRUE(h.jobs.file_dialog);
    EXPECT_EQ(h.jobs.file_dialog->suggested_name, "untitled.mid");
    ui.frames(60, draw);
    h.jobs.drag_out.reset();
    ui.drag(handle->rect.center(), handle->rect.center() + wx::Vec2{0, -80}, 4, draw);
    ASSERT_TRUE(h.jobs.drag_out);
    ASSERT_EQ(h.jobs.drag_out->size(), 1u);
    EXPECT_EQ(std::filesystem::path(h.jobs.drag_out->front()), dir / "lurra" / "MIDI" / "untitled.mid");
    std::ifstream in(h.jobs.drag_out->front(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes of a track name event: FF 03, the length 5, then the text. The count of 8 is given
    // so that the search covers just these bytes.
    EXPECT_NE(bytes.find(std::string("\xff\x03\x05Lurra", 8)), std::string::npos) << "the track name";

    // A drag whose file cannot be written starts no drag and says why.
    in.close();
    std::filesystem::remove_all(dir / "lurra" / "MIDI");
    // A plain file under the folder's name keeps the folder from being created, which makes the
    // write fail on every platform.
    std::ofstream(dir / "lurra" / "MIDI") << "a file where the folder goes";
    ui.frames(60, draw);
    h.jobs.drag_out.reset();
    // Removes earlier messages, so the error below has to come from this drag.
    h.jobs.status.reset();
    ui.drag(handle->rect.center(), handle->rect.center() + wx::Vec2{0, -80}, 4, draw);
    EXPECT_FALSE(h.jobs.drag_out);
    ASSERT_TRUE(h.jobs.status);
    EXPECT_TRUE(h.jobs.status->error);
    // rfind from position 0 compares the beginning of the text alone. The size check after it
    // makes sure that a reason follows the fixed words.
    EXPECT_EQ(h.jobs.status->text.rfind("Could not write the MIDI file to drag: ", 0), 0u) << h.jobs.status->text;
    EXPECT_GT(h.jobs.status->text.size(), std::string("Could not write the MIDI file to drag: ").size());
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

// Held network output: the notes follow the settings at once and reach the
// built-in's state once the pointer is let go; an unchanged result writes nothing.
TEST(LurraNotes, FollowTheSettingsAndWriteOnRelease) {
    PanelHost h("lurra");
    PanelMemory memory = make_panel_memory("lurra");
    lurra::LurraState st;
    st.kind = "file";
    st.name = "line";
    st.len_s = 2.0;
    st.notes = {{0.2, 0.4, 60, 100}};
    h.inst().state_text = lurra::write_lurra_state_json(st);
    h.inst().state_revision++;
    wx::Harness ui({1200, 760});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    auto frames = std::make_shared<lurra::LurraActivations>();
    frames->frames = 120;
    frames->note.assign(120 * 88, 0.0f);
    frames->onset.assign(120 * 88, 0.0f);
    // One row of 88 keys per frame, with the lowest key, MIDI 21, at index 0, so index 39 is 60.
    // The key sounds for frames 20 to 39 with a single onset at the first, which makes it one
    // note.
    for (int f = 20; f < 40; ++f) frames->note[static_cast<std::size_t>(f) * 88 + 39] = 0.9f;  // MIDI 60
    frames->onset[20 * 88 + 39] = 0.9f;
    // Put in by hand in place of a listening job's result, so the test needs no audio and no
    // thread.
    memory.lurra->frames = frames;
    memory.lurra->analysed_path = "held";
    ui.frame(draw);
    ASSERT_EQ(memory.lurra->notes.size(), 1u) << "the held frames give one note";
    EXPECT_EQ(memory.lurra->notes[0].pitch, 60);
    const std::string before = *h.inst().state_text;
    ui.frame(draw);
    EXPECT_EQ(*h.inst().state_text, before) << "the first reading writes nothing";

    // SHORTEST raised past the note's length while a button is held: gone at once, written on release.
    ui.move({600, 300});
    ui.press();
    ui.frame(draw);
    // Raising the shortest length drops the note from the held output without listening again. The
    // button is still down, as during a slider drag, so the stored text has to wait.
    set_params(h.ctx(), {{"min_ms", 500.0}});
    ui.frame(draw);
    EXPECT_TRUE(memory.lurra->notes.empty());
    EXPECT_EQ(*h.inst().state_text, before) << "nothing written while the button is held";
    ui.release();
    ui.frame(draw);
    ui.frame(draw);
    // Read back in full to show that the write on release kept the other fields of the
    // transcription.
    const lurra::LurraState after = lurra::parse_lurra_state_json(h.inst().state_text);
    EXPECT_TRUE(after.notes.empty());
    EXPECT_EQ(after.name, "line") << "only the notes are replaced";
}

}  // namespace
}  // namespace quelvor::panel
