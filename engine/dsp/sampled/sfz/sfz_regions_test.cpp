// Reading SFZ regions into imported regions, skips and opcode counts.
#include <gtest/gtest.h>

#include "support/byte_files.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/sampled/sfz/sfz_regions.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Four-byte fields in the order RIFF files use, lowest byte first.
std::string le32(std::uint32_t v) { return testing::little_endian(v); }

// A RIFF WAVE header with a sampler chunk only; enough for the chunk reader.
std::string smpl_wav(std::uint32_t unity, std::optional<std::pair<std::uint32_t, std::uint32_t>> loop) {
    // The 60 bytes are the 36-byte fixed part of a sampler chunk followed by one 24-byte loop
    // record. Unity note sits at 12, loop count at 28, and the loop's start and end at 44 and 48.
    // Without a loop the count stays 0, so the zeroed record is not meant to be read.
    std::string body(60, '\0');
    std::memcpy(body.data() + 12, le32(unity).data(), 4);
    if (loop) {
        std::memcpy(body.data() + 28, le32(1).data(), 4);
        std::memcpy(body.data() + 44, le32(loop->first).data(), 4);
        std::memcpy(body.data() + 48, le32(loop->second).data(), 4);
    }
    // The RIFF size is left at 0 and there is no format or data chunk. The tests that expect note
    // 57 or frames 1000 to 2000 therefore also show that the chunk is found without them.
    return "RIFF" + le32(0) + "WAVE" + "smpl" + le32(60) + body;
}

// Gives each test its own folder of small sample files, plus helpers that take SFZ text through
// parsing and interpretation. a.wav has no sampler chunk, so regions using it show the plain
// defaults: centre 60 and no loop. run() overwrites i.sfz and builds a fresh state, so one fixture
// can serve many cases without counts carrying over.
struct Fixture {
    TempFolder tmp;
    Fixture() {
        write("a.wav", "not a wav");
        write("s57.wav", smpl_wav(57, std::nullopt));
        // Sampler chunks name the last frame that is played, so 1999 here is expected as an
        // exclusive end of 2000 in the imported region.
        write("loop.wav", smpl_wav(60, std::pair{1000u, 1999u}));
        write("lp.wav", smpl_wav(60, std::pair{10u, 49u}));
        write("Kit/Samples/Piano/C4.wav", "x");
    }
    void write(const std::string& name, const std::string& bytes) {
        // An output stream does not create folders, and Kit/Samples/Piano must exist before C4.wav
        // can be written.
        fs::create_directories((tmp / name).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the parser opens it.
        std::ofstream(tmp / name, std::ios::binary) << bytes;
    }
    // Parses `text` as the whole .sfz and interprets it.
    std::pair<std::vector<ImportedRegion>, SfzInterpretState> run(const std::string& text) {
        write("i.sfz", text);
        Result<ParsedSfz> parsed = parse_sfz(tmp / "i.sfz");
        EXPECT_TRUE(parsed);
        // The state has to be started before the regions are read, because the controller defaults
        // from set_ccN decide which locc/hicc regions are skipped.
        SfzInterpretState state = start_sfz_interpretation(tmp / "i.sfz", *parsed);
        std::vector<ImportedRegion> regions = interpret_sfz_region_list(*parsed, state);
        return {std::move(regions), std::move(state)};
    }
    ImportedRegion one(const std::string& text) {
        auto [regions, state] = run(text);
        EXPECT_EQ(regions.size(), 1u) << text;
        // EXPECT_EQ does not stop the test, so a default region stands in when nothing was
        // imported and the caller's checks can still run.
        return regions.empty() ? ImportedRegion{} : regions[0];
    }
    std::string skip_reason(const std::string& text) {
        auto [regions, state] = run(text);
        EXPECT_TRUE(regions.empty()) << text;
        return state.report.skipped.size() == 1 ? state.report.skipped.begin()->first : "?";
    }
};

TEST(SfzRegions, SkipReasonsAndControllers) {
    Fixture f;
    struct Case {
        const char* sfz;
        const char* reason;  // "" when imported
    };
    // Controller limits are compared with the default value: with set_cc64=127, hicc64=100
    // excludes the region and locc64=127 keeps it. Key limits are compared before they are
    // clamped. Clamping first would turn lokey=128 into the valid range 127 to 127, and hikey=-1
    // into 0 to 0.
    for (const Case& c : std::vector<Case>{
             {"<region> lokey=1", "no sample"},
             {"<region> sample= ", "no sample"},
             {"<region> sample=*sine", "built-in generator sample (*sine, *noise ...)"},
             {"<region> sample=a.wav locc1=1", "needs a controller away from its default (locc/hicc)"},
             {"<region> sample=a.wav hicc1=0 locc1=0", ""},
             {"<control> set_cc64=127 <region> sample=a.wav hicc64=100",
              "needs a controller away from its default (locc/hicc)"},
             {"<control> set_cc64=127 <region> sample=a.wav locc64=127", ""},
             {"<region> sample=a.wav locc=5 locc-3=5 locc200=5", ""},
             {"<region> sample=b.wav", "sample file not found"},
             {"<region> sample=a.wav lokey=80 hikey=70", "empty key range"},
             {"<region> sample=a.wav lokey=128", "empty key range"},
             {"<region> sample=a.wav hikey=-1", "empty key range"},
             {"<region> sample=a.wav lovel=100 hivel=50", "empty velocity range"},
             {"<region> sample=Samples\\Piano\\C4.wav <control> default_path=Kit/ <region> "
              "sample=Samples\\Piano\\C4.wav",
              "sample file not found"},  // the first region has no default path yet
         }) {
        auto [regions, state] = f.run(c.sfz);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(regions.size(), 1u) << c.sfz;
            EXPECT_TRUE(state.report.skipped.empty()) << c.sfz;
        } else {
            // Must be an ASSERT: the next line dereferences begin(), which is undefined on an
            // empty map. The size counts different reasons, not skipped regions.
            ASSERT_EQ(state.report.skipped.size(), 1u) << c.sfz;
            EXPECT_EQ(state.report.skipped.begin()->first, c.reason) << c.sfz;
        }
    }
    auto [regions, state] = f.run("<region> lokey=1 <region> sample=*sine lokey=2 foo=1 <region> sample=a.wav "
                                  "locc1=0 locc64=0 locc=5 locc-3=5");
    // The region without a sample adds nothing to the counts, while the *sine region is counted
    // although it is skipped. That gives two samples, one lokey and one foo. Numbered opcodes
    // share a key, so locc1 and locc64 make loccN 2.
    EXPECT_EQ(state.report.used.at("sample"), 2u);
    EXPECT_EQ(state.report.used.at("lokey"), 1u);
    EXPECT_EQ(state.report.used.at("loccN"), 2u);
    EXPECT_EQ(state.report.ignored.at("locc"), 1u);
    EXPECT_FALSE(state.report.ignored.contains("locc-N"));  // the parser never makes a name with "-"
    EXPECT_EQ(state.report.ignored.at("foo"), 1u);

    auto [r2, control] = f.run("<control> set_cc7=100 foo=1 bar2=3 bar5=4 set_cc200=5 note_offset=0");
    // Numbered names fold here too: bar2 and bar5 become a single barN, and the list is sorted.
    // set_cc200 lies outside the 128 controller slots and is not listed either.
    EXPECT_EQ(control.report.ignored_control, (std::vector<std::string>{"barN", "foo"}));
    EXPECT_EQ(control.cc_defaults[7], 100.0);
}

TEST(SfzRegions, KeysVelocitiesAndPitch) {
    Fixture f;
    struct Case {
        const char* sfz;
        std::uint8_t lo, hi;
        double centre;
    };
    // octave_offset moves note names that were read, so c4 becomes 60 + 12 = 72, but not the
    // fallback centre: an unreadable pitch_keycenter still gives 60. key sets both limits and the
    // centre, and an explicit pitch_keycenter overrides its centre. The word sample takes the
    // unity note from the file, or 60 when it has none.
    for (const Case& c : std::vector<Case>{
             {"<region> sample=a.wav lokey=c4 hikey=c5", 60, 72, 60},
             {"<control> octave_offset=1 <region> sample=a.wav lokey=c4 hikey=c5", 72, 84, 72},
             {"<control> octave_offset=1 <region> sample=a.wav pitch_keycenter=xyz", 0, 127, 60},
             {"<region> sample=s57.wav pitch_keycenter=SAMPLE", 0, 127, 57},
             {"<region> sample=a.wav pitch_keycenter=sample", 0, 127, 60},
             {"<region> sample=a.wav pitch_keycenter=CB4 lokey=CB4", 0, 127, 59},
             {"<region> sample=a.wav key=62", 62, 62, 62},
             {"<region> sample=a.wav key=62 pitch_keycenter=60", 62, 62, 60},
             {"<region> sample=a.wav key=x lokey=10 hikey=20", 10, 20, 60},
             {"<region> sample=a.wav lokey=-5 hikey=3", 0, 3, 60},
             {"<region> sample=a.wav hikey=200", 0, 127, 60},
         }) {
        ImportedRegion r = f.one(c.sfz);
        EXPECT_EQ(r.keys[0], c.lo) << c.sfz;
        EXPECT_EQ(r.keys[1], c.hi) << c.sfz;
        EXPECT_EQ(r.pitch_centre, c.centre) << c.sfz;
    }
    // Velocity 0 is raised to 1, the lowest value a region may hold.
    EXPECT_EQ(f.one("<region> sample=a.wav lovel=0 hivel=0").vel, (std::array<std::uint8_t, 2>{1, 1}));
    EXPECT_EQ(f.one("<region> sample=a.wav lovel=64.9").vel, (std::array<std::uint8_t, 2>{64, 127}));
    // c1 is note 24, and note_offset=2 moves the keyswitch to 26.
    EXPECT_EQ(f.one("<control> note_offset=2 <region> sample=a.wav sw_last=c1").keyswitch, 26);
    EXPECT_EQ(f.one("<region> sample=a.wav sw_last=-4").keyswitch, 0);
    // One semitone down is -100 cents, and tune adds 20, giving -80.
    EXPECT_EQ(f.one("<region> sample=a.wav transpose=-1 tune=20 pitch_keytrack=0").tuning, -80.0);
    auto [r, s] = f.run("<region> sample=a.wav sw_default=d1 <region> sample=a.wav sw_default=300");
    // The later sw_default replaces the earlier d1, and 300 is clamped to 127.
    EXPECT_EQ(s.default_keyswitch, 127);
}

TEST(SfzRegions, TriggerRoundRobinVolumeLoopAndLabel) {
    Fixture f;
    auto [t, ts] = f.run("<region> sample=a.wav trigger=First \n<region> sample=a.wav trigger=release_key "
                         "<region> sample=a.wav trigger=attack <region> sample=a.wav trigger=foo "
                         "<region> sample=a.wav trigger=legato");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].trigger, SfzTrigger::attack);
    // Trigger words are matched without regard to case. First has no counterpart in SfzTrigger, so
    // it plays as attack and leaves a note under its lower-case form.
    EXPECT_EQ(ts.report.ignored.at("trigger=first (played as attack)"), 1u);
    EXPECT_EQ(t[1].trigger, SfzTrigger::release);
    EXPECT_EQ(t[2].trigger, SfzTrigger::attack);
    EXPECT_EQ(t[3].trigger, SfzTrigger::attack);
    EXPECT_EQ(t[4].trigger, SfzTrigger::legato);

    EXPECT_EQ(f.one("<region> sample=a.wav seq_position=2.7").rr_position, 2);
    EXPECT_EQ(f.one("<region> sample=a.wav lorand=0.25").rand_start, 250);
    // Thousandths round half away from zero: 0.0025 is 2.5 and becomes 3, and -0.0005 is -0.5 and
    // becomes -1.
    EXPECT_EQ(f.one("<region> sample=a.wav lorand=0.0025").rand_start, 3);
    EXPECT_EQ(f.one("<region> sample=a.wav lorand=-0.0005").rand_start, -1);
    // A position that does not read is absent; one that reads as not a number is 0.
    const std::pair<const char*, std::int32_t> positions[] = {
        {"", 1}, {" seq_position=x", 1}, {" seq_position=2x", 1}, {" seq_position=", 1},
        {" seq_position=nan", 0}, {" seq_position=3", 3}, {" seq_position=1e12", 2147483647}, {" seq_position=-2", -2}};
    // The whole value has to read as a number, so 2x gives the default 1 and not 2. A value past
    // the 32-bit range, such as 1e12, stops at the limit instead of wrapping.
    for (const auto& [opcode, position] : positions)
        EXPECT_EQ(f.one(std::string("<region> sample=a.wav") + opcode).rr_position, position) << opcode;

    // Half amplitude is 20 * log10(0.5) = -6.0206 dB, added to the volume of -6.
    EXPECT_NEAR(f.one("<region> sample=a.wav volume=-6 amplitude=50").volume_db, -12.0206, 1e-4);
    // Zero amplitude would be minus infinity in decibels, so it is given a finite floor.
    EXPECT_FLOAT_EQ(f.one("<region> sample=a.wav amplitude=0").volume_db, -80.0f);
    EXPECT_FLOAT_EQ(f.one("<group> group_volume=3 <region> sample=a.wav volume=2").volume_db, 5.0f);
    // An amplitude that does not read is absent: the volumes stay.
    EXPECT_FLOAT_EQ(f.one("<region> sample=a.wav volume=-6 amplitude=half").volume_db, -6.0f);
    EXPECT_FLOAT_EQ(f.one("<group> group_amplitude=50% <region> sample=a.wav volume=-3").volume_db, -3.0f);
    // The number words read, but no level or pitch is infinite or not a number.
    EXPECT_FLOAT_EQ(f.one("<region> sample=a.wav volume=inf").volume_db, 48.0f);
    EXPECT_FLOAT_EQ(f.one("<region> sample=a.wav volume=-inf").volume_db, -144.0f);
    EXPECT_FLOAT_EQ(f.one("<region> sample=a.wav volume=nan").volume_db, 0.0f);
    EXPECT_FLOAT_EQ(f.one("<region> sample=a.wav amplitude=nan").volume_db, 0.0f);
    // One unreadable part spoils the sum: transpose=2 alone would give 200 cents, but with
    // tune=nan the tuning falls back to 0.
    EXPECT_EQ(f.one("<region> sample=a.wav tune=nan transpose=2").tuning, 0.0);
    EXPECT_EQ(f.one("<region> sample=a.wav pitch_keytrack=-inf").key_tracking, 100.0);

    using Loop = std::optional<std::array<std::uint64_t, 2>>;
    // loop_end names the last frame played, while the stored end is exclusive, hence 199 becomes
    // 200.
    EXPECT_EQ(f.one("<region> sample=a.wav loop_mode=loop_continuous loop_start=100 loop_end=199").loop,
              (Loop{{100, 200}}));
    auto [l, ls] = f.run("<region> sample=lp.wav loop_mode=loop_continuous loop_start=200 loop_end=100");
    // The reversed opcodes leave the region without a loop, even though lp.wav carries a valid one
    // of its own.
    EXPECT_FALSE(l.at(0).loop);
    EXPECT_EQ(ls.report.ignored.at("loop_mode without loop points"), 1u);
    // With no loop_mode given, a loop stored in the sample file is enough to make the region loop.
    EXPECT_EQ(f.one("<region> sample=loop.wav").loop, (Loop{{1000, 2000}}));
    // The two opcodes are compared as written, and only then cut to whole frames.
    const struct {
        const char* points;
        Loop loop;
    } given[] = {
        {"loop_start=10.2 loop_end=10.7", Loop{{10, 11}}},
        {"loop_start=-5 loop_end=-3", Loop{{0, 1}}},
        {"loop_start=10.7 loop_end=10.2", std::nullopt},
        {"loop_start=10 loop_end=10", std::nullopt},
        {"loop_start=1e30 loop_end=2e30", std::nullopt},
    };
    // 10.2 is below 10.7, so the pair is accepted; both are cut to 10 and the end gains one,
    // giving 10 to 11. Equal points are refused. Negative points that are in order land on frame
    // 0, and points too large for a frame number give no loop.
    for (const auto& c : given) {
        auto [r, st] = f.run(std::string("<region> sample=a.wav loop_mode=loop_continuous ") + c.points);
        EXPECT_EQ(r.at(0).loop, c.loop) << c.points;
        EXPECT_EQ(st.report.ignored.count("loop_mode without loop points"), c.loop ? 0u : 1u) << c.points;
    }
    // A single opcode replaces just its own end of the file's loop, the other end staying at 2000.
    EXPECT_EQ(f.one("<region> sample=loop.wav loop_start=1500").loop, (Loop{{1500, 2000}}));
    EXPECT_FALSE(f.one("<region> sample=loop.wav loop_mode=no_loop").loop);
    ImportedRegion shot = f.one("<region> sample=loop.wav loop_mode=one_shot");
    EXPECT_TRUE(shot.one_shot);
    EXPECT_FALSE(shot.loop);

    ImportedRegion ends = f.one("<region> sample=a.wav offset=0 end=0");
    // Zero for either opcode is stored as absent, not as a frame position.
    EXPECT_FALSE(ends.offset || ends.end);
    // Like loop_end, end names the last frame played and is stored one higher.
    EXPECT_EQ(f.one("<region> sample=a.wav end=44099 offset=10").end, 44100u);
    EXPECT_EQ(f.one("<region> sample=a.wav offset=10").offset, 10u);
    EXPECT_FALSE(f.one("<region> sample=a.wav end=-1").end);
    EXPECT_EQ(f.one("<region> sample=a.wav ampeg_release=0.5").release_s, 0.5f);
    EXPECT_FALSE(f.one("<region> sample=a.wav ampeg_release=nan").release_s);

    // A blank sw_label does not hide the group's label, whereas the next check shows that a
    // global_label is not used as one.
    EXPECT_EQ(f.one("<group> group_label=Legato <region> sample=a.wav sw_label= ").label, "Legato");
    EXPECT_EQ(f.one("<global> global_label=G <region> sample=a.wav").label, "");
}

TEST(SfzRegions, MissingFilesAreListedOnceInByteOrder) {
    Fixture f;
    std::string text = "<region> sample=missing.wav\n<region> sample=missing.wav\n";
    for (int i = 0; i < 25; ++i) text += "<region> sample=m" + std::to_string(100 + i) + ".wav\n";
    auto [regions, state] = f.run(text);
    EXPECT_EQ(state.report.skipped.at("sample file not found"), 27u);
    // There are 26 different missing names, but the list is cut to 20 while the skip count covers
    // all 27 regions. '1' sorts before 'i', so m100.wav comes first and missing.wav falls past the
    // cut.
    ASSERT_EQ(state.report.missing_files.size(), 20u);
    EXPECT_EQ(state.report.missing_files.front(), "m100.wav");
    EXPECT_EQ(state.report.missing_files.back(), "m119.wav");
    EXPECT_EQ(state.report.regions, 27u);
    EXPECT_EQ(state.report.imported_regions, 0u);

    auto [found, fs2] = f.run("<control> default_path=Kit/ <region> sample=Samples\\Piano\\C4.wav");
    ASSERT_EQ(found.size(), 1u);
    // default_path is put in front of the sample name as plain text, and backslashes are taken as
    // folder separators.
    EXPECT_EQ(found[0].sample, f.tmp / "Kit/Samples/Piano/C4.wav");
}

}  // namespace
}  // namespace quelvor
