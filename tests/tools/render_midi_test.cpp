// quelvor-engine render for note effects: the note list goes in as MIDI and
// the emitted events come out as JSON lines with --midi-out.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/run_tool.h"

#include "files/utf8_path.h"
#include "os/process.h"

namespace {

namespace fs = std::filesystem;
using quelvor::testing::run_tool;

// Runs note lists through the bexlow note effect in quelvor-engine and compares the MIDI events it
// emits, each held as a frame and three bytes. The fixture's render() writes the list, runs the
// tool and reads its JSON lines back in file order, so the tests check order as well as content.
// Frames follow from 120 bpm at 48 kHz: beat b falls on frame b × 24000. Statuses are those of the
// first MIDI channel: 144 note on, 128 note off, 176 controller.
struct Ev {
    std::uint64_t frame;
    int status, d1, d2;
    bool operator==(const Ev&) const = default;
};
// GoogleTest finds this through the namespace of Ev and prints readable events when a comparison
// fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Ev& e) {
    return o << "{" << e.frame << "," << e.status << "," << e.d1 << "," << e.d2 << "}";
}

class RenderMidi : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("render-midi-" + std::to_string(quelvor::platform::process_id()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // The extra arguments follow the fixed ones. A failed run is recorded but doesn't stop the
    // test, because ASSERT macros need a void function; the result may then be empty, so tests
    // that index it check its size first.
    std::vector<Ev> render(const std::string& notes, std::vector<std::string> extra) {
        std::string list = quelvor::platform::path_to_utf8((dir / "n.txt")), out = quelvor::platform::path_to_utf8((dir / "out.jsonl"));
        std::ofstream(list) << notes;
        std::vector<std::string> args = {"render", "bexlow", "--notes", list, "--midi-out", out};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = run_tool("quelvor-engine", args);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        std::vector<Ev> evs;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line);
            evs.push_back({j["frame"], j["bytes"][0], j["bytes"][1], j["bytes"][2]});
        }
        return evs;
    }
};

TEST_F(RenderMidi, RockTriadInEWithItsBass) {
    auto evs = render("0 note 48 100 1\n", {"--seconds", "1", "--state", "{\"set\":\"rock\"}", "--params",
                                            "{\"key\":4,\"scale\":0}"});
    // E major, low and full: E2 under G#3 B3 E4, released after one beat
    EXPECT_EQ(evs, (std::vector<Ev>{{0, 144, 40, 100}, {0, 144, 56, 100}, {0, 144, 59, 100}, {0, 144, 64, 100},
                                    {24000, 128, 40, 0}, {24000, 128, 56, 0}, {24000, 128, 59, 0}, {24000, 128, 64, 0}}));
}

// A strum of 10 ms puts 480 frames between voices: 56 at 0, 59 at 480, 64 at 960. The bass, 40,
// isn't a strum step of its own and shares frame 0 with the lowest voice.
TEST_F(RenderMidi, StrumAndPassThrough) {
    auto evs = render("0 note 48 100 1\n0 note 30 90 1\n0 cc 1 64\n",
                      {"--seconds", "0.5", "--state", "{\"set\":\"rock\"}", "--params",
                       "{\"key\":4,\"scale\":0,\"strum_ms\":10,\"outside\":1}"});
    std::vector<Ev> ons;
    // Keeping just the note-ons leaves the order of the starts to check, undisturbed by the
    // controller or by releases.
    for (const Ev& e : evs)
        if (e.status == 144) ons.push_back(e);
    ASSERT_EQ(ons.size(), 5u);
    EXPECT_EQ(ons[0], (Ev{0, 144, 40, 100})) << "bass and lowest voice together";
    EXPECT_EQ(ons[1], (Ev{0, 144, 56, 100}));
    EXPECT_EQ(ons[2], (Ev{0, 144, 30, 90})) << "a key outside the map passes through";
    EXPECT_EQ(ons[3], (Ev{480, 144, 59, 100}));
    EXPECT_EQ(ons[4], (Ev{960, 144, 64, 100}));
    EXPECT_NE(std::find(evs.begin(), evs.end(), Ev{0, 176, 1, 64}), evs.end()) << "controllers pass";
}

// The chord comes at beat 1.1, frame 26400, between grid points. While the song plays, the first
// step waits for beat 1.25, frame 30000; with --stopped it starts at once.
TEST_F(RenderMidi, ArpeggioOnTheSongGridAndStopped) {
    const std::string notes = "1.1 note 48 100 2\n";
    auto playing = render(notes, {"--seconds", "2", "--params", "{\"arp\":1}"});
    auto stopped = render(notes, {"--seconds", "2", "--params", "{\"arp\":1}", "--stopped"});
    ASSERT_FALSE(playing.empty());
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(playing[0].frame, 30000u) << "first step on beat 1.25";
    EXPECT_EQ(stopped[0].frame, 26400u) << "stopped: from the chord's time";
    EXPECT_EQ(stopped[1].frame, 26400u + 3600u);
}

TEST_F(RenderMidi, AllNotesOffEndsTheChord) {
    // The key is held for four beats, past the end of the one-second render, so note-offs at frame
    // 24000 can come only from controller 123.
    auto evs = render("0 note 48 100 4\n1 cc 123 0\n", {"--seconds", "1"});
    ASSERT_GE(evs.size(), 3u);
    EXPECT_EQ(evs.back(), (Ev{24000, 176, 123, 0}));
    std::size_t offs = 0;
    for (const Ev& e : evs) offs += e.status == 128 && e.frame == 24000;
    // With n note-ons, n note-offs and the controller there are 2n + 1 events, and integer
    // division gives n: four voices make 9 events and 4 note-offs. The controller comes last,
    // after the releases it caused.
    EXPECT_EQ(offs, evs.size() / 2);
}

}  // namespace

namespace {

TEST_F(RenderMidi, MapsModesAndHumanize) {
    // pads: note 43 plays colour 1, 52 lies outside and is ignored with outside 0
    auto pads = render("0 note 43 100 1\n0 note 52 100 1\n", {"--seconds", "1", "--params", "{\"layout\":1,\"outside\":0}"});
    ASSERT_FALSE(pads.empty());
    // Without the check for an empty list above, this loop would pass on a render that emitted
    // nothing.
    for (const Ev& e : pads) EXPECT_NE(e.d1, 52);
    // scale lock in C major: C# snaps down to C, F# down to F
    auto lock = render("0 note 61 100 1\n1 note 66 100 1\n", {"--seconds", "1.5", "--params", "{\"mode\":1,\"key\":0,\"scale\":0}"});
    // At frame 24000 the old note ends before the new one starts; the comparison fixes that order
    // too.
    EXPECT_EQ(lock, (std::vector<Ev>{{0, 144, 60, 100}, {24000, 128, 60, 0}, {24000, 144, 65, 100}, {48000, 128, 65, 0}}));
    // humanize draws from a fixed seed: two renders agree note for note
    const std::vector<std::string> human = {"--seconds", "1", "--params", "{\"humanize_ms\":20,\"humanize_vel\":1}"};
    // Each render is a process of its own, so the agreement can't come from state kept between
    // calls.
    auto h1 = render("0 note 48 100 1\n", human), h2 = render("0 note 48 100 1\n", human);
    EXPECT_EQ(h1, h2);
    // latch: the chord outlives its key until the next chord
    auto latch = render("0 note 48 100 1\n2 note 50 100 1\n", {"--seconds", "2", "--params", "{\"latch\":1}"});
    // Stays 0 if no note-off comes, which fails the check below. The key's own release would give
    // 24000.
    std::uint64_t first_off = 0;
    for (const Ev& e : latch)
        if (e.status == 128) {
            first_off = e.frame;
            break;
        }
    EXPECT_EQ(first_off, 48000u) << "ends when the next chord starts, not at its own release";
}

}  // namespace
