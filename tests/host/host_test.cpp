// quelvor-host against a tiny fixture plug-in: probe, render, automation,
// transport, state and the real-time check across the module boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "events_in.h"
#include "files/utf8_path.h"
#include "os/process.h"
#include "test_support/file_size_limit.h"
#include "test_support/program_run.h"
#include "wav.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

namespace qt = quelvor::platform::testing;
using Args = std::vector<std::string>;

// Runs the built quelvor-host as a child process on the fixture plug-in and judges it by its exit
// code, the JSON on its standard output and the files it writes. HostTest cases get a temporary
// directory, take paths or inputs in it from file, and hand their arguments to run. The HostInput
// cases call the note-list and MIDI parsers directly instead, and the test for overlong inputs
// does both, so parser and command are seen to agree. Many expected values, such as gain 0.5 and
// latency 7, come straight from fixture_plugin.cpp.
const std::string k_host =
    quelvor::platform::path_to_utf8(fs::path(QUELVOR_BINARY_DIR) / "bin" / qt::executable_name("quelvor-host"));
const std::string k_fixture = QUELVOR_BINARY_DIR "/plugins/host-fixture.clap";

struct HostRun {
    int code;
    std::string out;
};

// quelvor-host with `args`; its standard error is not part of the answer.
HostRun run(const Args& args) {
    Args argv{k_host};
    argv.insert(argv.end(), args.begin(), args.end());
    qt::ProgramOutput r = qt::run_captured(argv);
    // EXPECT and not ASSERT, because gtest's ASSERT needs a function that returns void.
    EXPECT_TRUE(r.started) << k_host;
    return {r.exit_code, r.out};
}

// `head` followed by `tail`.
Args operator+(Args head, const Args& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time out of
        // each other's files.
        dir = fs::temp_directory_path() / ("qhost-" + std::to_string(quelvor::platform::process_id()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns a path in dir and writes the file when there is text. An empty text creates nothing,
    // so a test that needs an empty file must make it itself, and one that checks for a missing
    // file can take its path from here.
    std::string file(const std::string& name, const std::string& text = "") {
        std::string p = quelvor::platform::path_to_utf8((dir / name));
        if (!text.empty()) std::ofstream(dir / name) << text;
        return p;
    }
    fs::path dir;
};

// Frequency of a channel by counting upward zero crossings.
double frequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
    // Measures from the first crossing to the last, so partial periods at the ends do not count: n
    // crossings bound n - 1 periods. 441 crossings spanning 48000 samples at 48 kHz give 440 x
    // 48000 / 48000 = 440 Hz. Fewer than two crossings, as in silence, give 0.
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / static_cast<double>(last - first) : 0.0;
}

TEST_F(HostTest, ProbeListsWhatThePluginReports) {
    HostRun r = run({"probe", k_fixture});
    ASSERT_EQ(r.code, 0);
    json j = json::parse(r.out);
    EXPECT_EQ(j["clap_version"], json({1, 1, 1}));
    EXPECT_EQ(j["factories"]["clap.plugin-factory"], true);
    // False because the fixture's entry_factory returns null for ids other than the plug-in
    // factory's.
    EXPECT_EQ(j["factories"]["clap.plugin-factory-info-as-vst3/0"], false);
    ASSERT_EQ(j["plugin_count"], 1);
    const json& p = j["plugins"][0];
    EXPECT_EQ(p["id"], "test.fixture");
    // Two parameters, as the fixture has when built without FIXTURE_EXTRA_ID.
    ASSERT_EQ(p["params"].size(), 2u);
    EXPECT_EQ(p["params"][0]["name"], "Gain");
    EXPECT_EQ(p["params"][0]["default"], 0.5);
    EXPECT_EQ(p["audio_ports"]["outputs"][0]["channels"], 2);
    EXPECT_EQ(p["note_ports"]["inputs"].size(), 1u);
    EXPECT_EQ(p["latency"], 7);
    EXPECT_EQ(p["extensions"]["clap.state"], true);
    EXPECT_EQ(p["extensions"]["clap.gui"], false);
    EXPECT_NE(run({"probe", "/nonexistent.clap"}).code, 0);
}

// Renders the same note as a CLAP event and then as MIDI, which take different branches in the
// fixture's apply; pitch, levels and length must come out alike.
TEST_F(HostTest, RendersNotesAtPitchWithAutomation) {
    std::string notes = file("a.notes", "# one A4 for two beats\n0 note 69 100 2\n");
    std::string wav = file("out.wav");
    for (bool midi : {false, true}) {
        // The number after @ is a beat: beat 1 at 120 bpm is 0.5 s, or frame 24000.
        HostRun r = run(Args{"render", k_fixture, "--notes", notes, "--out", wav, "--block", "100", "--tail", "0.5",
                          "--param", "gain=1.0@1"} +
                     (midi ? Args{"--midi-notes"} : Args{}));
        ASSERT_EQ(r.code, 0) << r.out;
        json j = json::parse(r.out);
        EXPECT_EQ(j["frames"], 72000);  // 2 beats at 120 + 0.5 s
        // 72000 frames in blocks of 100.
        EXPECT_EQ(j["blocks"], 720);
        qhost::Audio a;
        std::string err;
        ASSERT_TRUE(qhost::read_wav(wav, a, err)) << err;
        ASSERT_EQ(a.channels.size(), 2u);
        EXPECT_NEAR(frequency(a.channels[0], 0, 48000, 48000), 440.0, 0.5);
        float first_peak = 0, second_peak = 0, after = 0;
        // The three windows split at frame 24000, where the gain changes, and at 48000, where the
        // note ends. The fixture ignores velocity, so a peak equals the gain itself.
        for (std::size_t i = 0; i < 24000; ++i) first_peak = std::max(first_peak, std::fabs(a.channels[0][i]));
        for (std::size_t i = 24000; i < 48000; ++i) second_peak = std::max(second_peak, std::fabs(a.channels[0][i]));
        for (std::size_t i = 48000; i < 72000; ++i) after = std::max(after, std::fabs(a.channels[0][i]));
        EXPECT_NEAR(first_peak, 0.5, 1e-3);   // default gain
        EXPECT_NEAR(second_peak, 1.0, 1e-3);  // automation at beat 1
        // Exact equality holds because the fixture has no release: with no key held it writes
        // 0.0f.
        EXPECT_EQ(after, 0.0f);               // note off at beat 2
    }
}

TEST_F(HostTest, TransportPlayingFlagAndMainThreadCallbacks) {
    std::string notes = file("a.notes", "0 note 60 100 1\n");
    std::string wav = file("out.wav");
    HostRun r = run({"render", k_fixture, "--notes", notes, "--out", wav, "--stopped"});
    ASSERT_EQ(r.code, 0);
    json j = json::parse(r.out);
    // The fixture asks once, at the note-on, and the host must answer with one on_main_thread call
    // rather than one per block.
    EXPECT_EQ(j["host_calls"]["request_callback"], 1);
    EXPECT_EQ(j["main_thread_callbacks"], 1);
    qhost::Audio a;
    std::string err;
    ASSERT_TRUE(qhost::read_wav(wav, a, err));
    float right = 0;
    for (float v : a.channels[1]) right = std::max(right, std::fabs(v));
    EXPECT_EQ(right, 0.0f);  // the fixture mutes its right side when the transport stops
    // With --threaded the single request must still lead to a single callback.
    HostRun t = run({"render", k_fixture, "--notes", notes, "--out", wav, "--threaded"});
    ASSERT_EQ(t.code, 0);
    EXPECT_EQ(json::parse(t.out)["main_thread_callbacks"], 1);
}

TEST_F(HostTest, StateSavesAndLoads) {
    std::string st = file("state.bin");
    HostRun s = run({"save-state", k_fixture, "--out", st, "--param", "Gain=0.25"});
    ASSERT_EQ(s.code, 0) << s.out;
    HostRun l = run({"load-state", k_fixture, "--in", st});
    ASSERT_EQ(l.code, 0);
    json j = json::parse(l.out);
    EXPECT_EQ(j["loaded"], true);
    // The fixture stores "0.250000", and 0.25 is exact in binary, so plain equality works.
    EXPECT_EQ(j["params"]["Gain"], 0.25);
    // This request comes from state_load itself, as no note is played here.
    EXPECT_EQ(j["host_calls"]["request_callback"], 1);
    // The space makes file create the file; the next line cuts it to zero bytes, which the
    // fixture's state_load refuses.
    std::string empty = file("empty.bin", " ");
    std::ofstream(empty, std::ios::trunc).close();
    EXPECT_EQ(run({"load-state", k_fixture, "--in", empty}).code, 1);
}

TEST_F(HostTest, FailedStateSaveKeepsTheOldFile) {
    if (!quelvor::platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    std::string st = file("state.bin");
    ASSERT_EQ(run({"save-state", k_fixture, "--out", st, "--param", "Gain=0.25"}).code, 0);
    std::ifstream in(st, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The old state must be longer than the one byte the limit below lets through. Here it is
    // "0.250000", 8 bytes.
    ASSERT_GT(before.size(), 1u);
    {
        // A disk that takes one byte more.
        quelvor::platform::testing::FileSizeLimit full(1);
        // Runs inside the braces so that the limit ends with them and does not reach the checks
        // and the run that follow.
        HostRun s = run({"save-state", k_fixture, "--out", st, "--param", "Gain=0.75"});
        EXPECT_EQ(s.code, 1) << s.out;
    }
    // Reads the file afresh: a save that truncated it before failing would show up here as a
    // difference.
    std::ifstream again(st, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "temporary file left behind";
    // A device that is full answers an error too.
    if (fs::exists("/dev/full")) {
        // On Linux, writes to /dev/full fail as if no space were left. Other systems may lack the
        // device, hence the check that it exists.
        EXPECT_EQ(run({"save-state", k_fixture, "--out", "/dev/full"}).code, 1);
    }
}

// A state the plug-in refuses (the fixture refuses an empty one) is an
// error, not a default state saved.
TEST_F(HostTest, RefusedStateIsNotSavedAsADefault) {
    std::string junk = file("junk.bin");
    std::ofstream(junk, std::ios::trunc).close();
    const std::string other = file("other.bin");
    EXPECT_EQ(run({"save-state", k_fixture, "--state-in", junk, "--out", other}).code, 1);
    // file wrote nothing for this path, so a file found here could come only from the failed save.
    EXPECT_FALSE(fs::exists(other));
}

// Two renders that differ in the fixture's allocation switch. Zero in the first shows that the
// check counts nothing of the host's own; a count in the second shows that it sees into the
// plug-in's module.
TEST_F(HostTest, RealTimeCheckSeesThePluginsAllocations) {
    std::string wav = file("out.wav");
    HostRun clean = run({"render", k_fixture, "--seconds", "0.1", "--out", wav, "--rt-check"});
    ASSERT_EQ(clean.code, 0);
    json c = json::parse(clean.out);
    HostRun dirty = run({"render", k_fixture, "--seconds", "0.1", "--out", wav, "--rt-check", "--param", "alloc in process=1"});
    ASSERT_EQ(dirty.code, 0);
    json d = json::parse(dirty.out);
    // the plug-in's own parameter change reached the host as an output event
    ASSERT_GE(d["output_events"].size(), 1u);
    // The fixture pushes its gain at the moment the switch turns on.
    EXPECT_EQ(d["output_events"][0]["type"], "param_value");
    // Comes after the output event checks, which do not need the allocation counters, so sanitizer
    // builds still run those.
    if (!c["rt"]["available"].get<bool>())
        GTEST_SKIP() << "a sanitizer build: the sanitizer owns operator new and the locks";
    EXPECT_EQ(c["rt"]["allocations"], 0);
    // The fixture allocates once per block, so the exact count would depend on the block size.
    EXPECT_GT(d["rt"]["allocations"].get<int>(), 0);
    EXPECT_GT(d["rt"]["frees"].get<int>(), 0);
}

TEST_F(HostTest, LongInputsAreRefusedBeforeRendering) {
    std::string wav = file("out.wav");
    // At 120 bpm a beat lasts 0.5 s, so the first note runs for 500 million seconds. The other two
    // put 1e300, far beyond any integer type, in the length and in the start time.
    for (const char* note : {"0 note 60 100 1000000000\n", "0 note 60 100 1e300\n", "1e300 note 60 100 1\n"}) {
        qhost::Performance p;
        std::string err;
        EXPECT_FALSE(qhost::parse_note_list(note, 120, p, err)) << note;
        EXPECT_NE(err.find("longest render (3600 seconds)"), std::string::npos) << err;
        EXPECT_EQ(run({"render", k_fixture, "--notes", file("long.txt", note), "--out", wav}).code, 1) << note;
    }
    // 37 bytes: one note held for 2^28 - 1 ticks at 96 ticks per beat.
    const unsigned char midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                  'M', 'T', 'r', 'k', 0, 0, 0, 15, 0, 0x90, 60, 100,
                                  0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 64, 0, 0xFF, 0x2F, 0};
    // Guards the hand-written bytes. The track length of 15 in the header must also match the
    // bytes after it.
    static_assert(sizeof midi == 37);
    qhost::Performance p;
    std::string err;
    // 268435455 ticks at 96 per beat are about 2.8 million beats, or 1.4 million seconds at MIDI's
    // default 120 bpm, since the file sets no tempo.
    EXPECT_FALSE(qhost::parse_midi_file(std::vector<std::uint8_t>(std::begin(midi), std::end(midi)), p, err));
    EXPECT_NE(err.find("longest render (3600 seconds)"), std::string::npos) << err;
    std::string mid = file("long.mid");
    std::ofstream(mid, std::ios::binary).write(reinterpret_cast<const char*>(midi), sizeof midi);
    EXPECT_EQ(run({"render", k_fixture, "--midi", mid, "--out", wav}).code, 1);
    // Lengths asked for directly.
    for (const Args& len : {Args{"--seconds", "3601"}, Args{"--tail", "1e300"}, Args{"--tail", "nan"},
                            Args{"--seconds", "3000", "--rate", "768000"}})
        EXPECT_EQ(run(Args{"render", k_fixture} + len + Args{"--out", wav}).code, 1) << len.back();
    // There are two separate caps. 3600 s is itself still allowed, and at 48 kHz it makes
    // 172800000 frames, under the frame cap. 3000 s at 768 kHz passes the time cap but makes
    // 2304000000 frames and is refused.
    std::uint64_t frames = 0;
    EXPECT_TRUE(qhost::render_frames(3600, 48000, frames, err));
    EXPECT_EQ(frames, 172800000u);
    EXPECT_FALSE(qhost::render_frames(3000, 768000, frames, err));
    EXPECT_EQ(err, "the render would take 2304000000.000000 frames; renders are capped at 268435456 frames");
}

TEST(HostInput, NoteListFormatAndErrors) {
    qhost::Performance p;
    std::string err;
    ASSERT_TRUE(qhost::parse_note_list("0 note 60 100 1 2\n0.5 cc 1 64\n1 bend 16383\n2 param level 0.3\n", 120, p, err))
        << err;
    // Four lines give five events, because the note yields an on and an off. They come out in time
    // order, not line order.
    ASSERT_EQ(p.events.size(), 5u);
    // The list counts channels from 1 and the status byte from 0, so channel 2 becomes 0x90 + 1.
    // The cc line names no channel and gets the first one, 0xB0.
    EXPECT_EQ(p.events[0].bytes[0], 0x91);  // channel 2
    EXPECT_DOUBLE_EQ(p.events[1].seconds, 0.25);
    EXPECT_EQ(p.events[1].bytes[0], 0xB0);
    // The note-off and the bend both fall at 0.5 s, and the off comes first.
    EXPECT_EQ(p.events[2].bytes[0], 0x81);  // note off after one beat = 0.5 s
    // 16383 is 0x3FFF, which splits into two 7-bit halves of 0x7F.
    EXPECT_EQ(p.events[3].bytes[1], 0x7F);
    EXPECT_EQ(p.events[3].bytes[2], 0x7F);
    EXPECT_EQ(p.events[4].kind, qhost::TimedEvent::Kind::param);
    // One broken rule per line: key above 127, velocity 0, a time that is no number, an unknown
    // word, a bend above 16383, a channel above 16.
    for (const char* bad : {"0 note 128 100 1", "0 note 60 0 1", "x note 60 1 1", "0 wobble 1", "0 bend 16384",
                            "0 cc 1 64 17"}) {
        qhost::Performance q;
        EXPECT_FALSE(qhost::parse_note_list(bad, 120, q, err)) << bad;
        EXPECT_NE(err.find("line 1"), std::string::npos);
    }
}

TEST(HostInput, MidiFileTempoAndRunningStatus) {
    // format 0, 480 ticks per quarter; tempo 120 then 60 at tick 480; note on
    // at 0 and (running status) at 960, offs as note-on with velocity 0.
    std::vector<std::uint8_t> trk = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us
                                     0x00, 0x90, 60, 100,
                                     0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // +480: 1000000 us
                                     0x00, 60, 0,       // running status: note off
                                     0x83, 0x60, 62, 90,  // +480 ticks at 60 bpm = 1 s
                                     0x00, 0xFF, 0x2F, 0x00};
    // 0x01 0xE0 is 480 ticks per quarter. The track length is a four-byte big-endian number, and
    // with 30 bytes in trk the last byte alone can hold it; past 255 the others would be needed.
    std::vector<std::uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                   static_cast<std::uint8_t>(trk.size())};
    f.reserve(f.size() + trk.size());
    for (std::uint8_t b : trk) f.push_back(b);
    qhost::Performance p;
    std::string err;
    ASSERT_TRUE(qhost::parse_midi_file(f, p, err)) << err;
    // The second event depends on running status lasting across the tempo event that stands
    // between it and the first note-on.
    ASSERT_EQ(p.events.size(), 3u);
    EXPECT_DOUBLE_EQ(p.events[0].seconds, 0.0);
    EXPECT_DOUBLE_EQ(p.events[1].seconds, 0.5);
    // 480 ticks at 120 bpm take 0.5 s and the next 480 at 60 bpm take 1 s. Keeping the first tempo
    // throughout would give 1.0.
    EXPECT_DOUBLE_EQ(p.events[2].seconds, 1.5);
    EXPECT_EQ(p.events[2].bytes[1], 62);
    // 60000000 / 500000 microseconds per quarter. The later change to 60 must not replace it.
    EXPECT_DOUBLE_EQ(p.first_tempo, 120.0);
    // Keeps the 22 bytes of headers and 8 of the track's 30, so the track claims more than the
    // file holds.
    std::vector<std::uint8_t> cut(f.begin(), f.begin() + 30);
    qhost::Performance q;
    EXPECT_FALSE(qhost::parse_midi_file(cut, q, err));
    EXPECT_FALSE(qhost::parse_midi_file({'R', 'I', 'F', 'F'}, q, err));
}

}  // namespace

// Other audio tools must read the host's files as they are: a float WAV with
// the extension size and fact chunk, which sox checks for.
TEST_F(HostTest, FloatWavIsReadByOtherToolsWithoutWarnings) {
    const auto sox = qt::find_on_search_path("sox");
    if (!sox) GTEST_SKIP() << "sox is not installed";
    std::string wav = file("out.wav");
    // No notes are given, as silence is enough: the checks below look at the format and length sox
    // reports, not at the sound.
    ASSERT_EQ(run({"render", k_fixture, "--seconds", "0.25", "--out", wav}).code, 0);
    const qt::ProgramOutput info = qt::run_captured({quelvor::platform::path_to_utf8(*sox), "--i", wav});
    // (sox warns on standard error)
    const std::string out = info.out + info.err;
    ASSERT_EQ(info.exit_code, 0) << out;
    EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
    // These strings follow sox's own wording and spacing, so a different layout in its output
    // would fail the test with the host unchanged.
    EXPECT_NE(out.find("32-bit Floating Point PCM"), std::string::npos) << out;
    EXPECT_NE(out.find("Sample Rate    : 48000"), std::string::npos) << out;
    // 0.25 s at 48 kHz, as the fact chunk and the data chunk both say.
    EXPECT_NE(out.find("= 12000 samples"), std::string::npos) << out;
}
