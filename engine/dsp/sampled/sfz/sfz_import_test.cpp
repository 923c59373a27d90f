// Importing SFZ libraries written here with generated WAV files.
#include <gtest/gtest.h>

#include "support/byte_files.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/sampled/sfz/sfz_convert.h"
#include "dsp/sampled/instrument_generator.h"
#include "dsp/sampled/sfz/sfz_import.h"
#include "files/item_lock.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/output_file.h"
#include "services/json/json.h"
#include "services/paths/folder_replace.h"
#include "services/text/unicode_case.h"
#include "test_support/file_size_limit.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

void write_file(const fs::path& path, std::string_view text) { testing::write_bytes(path, text); }

// Four bytes suit the chunk sizes and the sampler fields; the 16-bit format fields and the samples
// pass 2.
std::string le(std::uint32_t v, int bytes = 4) { return testing::little_endian(v, bytes); }

// A 16-bit mono WAV of a sine at `hz`, with a sampler chunk when `root` is set.
void write_wav(const fs::path& path, double hz, std::uint32_t rate, std::uint32_t frames,
               std::optional<std::uint32_t> root = {}, std::optional<std::pair<std::uint32_t, std::uint32_t>> loop = {}) {
    std::string data;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The cast to unsigned below keeps the two's complement bits, so -1 is written as FF FF.
        auto v = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * hz * i / rate)));
        data += le(static_cast<std::uint16_t>(v), 2);
    }
    // PCM, one channel, the rate, bytes per second, bytes per frame, bits per sample. At two bytes
    // a frame, 48000 Hz gives 96000 bytes per second.
    std::string fmt = le(1, 2) + le(1, 2) + le(rate) + le(rate * 2) + le(2, 2) + le(16, 2);
    std::string chunks = "fmt " + le(16) + fmt + "data" + le(static_cast<std::uint32_t>(data.size())) + data;
    if (root) {
        // 60 bytes are the 36 fixed bytes of a sampler chunk and one 24-byte loop record. The root
        // goes at 12, the loop count at 28, the loop's first and last frame at 44 and 48. Without
        // a loop the count stays 0 and the record is only zeros. A loop passed without a root is
        // not written at all.
        std::string smpl(60, '\0');
        std::memcpy(smpl.data() + 12, le(*root).data(), 4);
        if (loop) {
            std::memcpy(smpl.data() + 28, le(1).data(), 4);
            std::memcpy(smpl.data() + 44, le(loop->first).data(), 4);
            std::memcpy(smpl.data() + 48, le(loop->second).data(), 4);
        }
        chunks += "smpl" + le(60) + smpl;
    }
    // The RIFF size counts "WAVE" and the chunks but not its own first 8 bytes. 16-bit samples
    // keep the data chunk's length even, so no pad byte is needed before "smpl".
    write_file(path, "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks);
}

// Keys come back in the record's own order, so a test can pin the order of the fields and not only
// their presence.
std::vector<std::string> keys_of(const json::Record& o) {
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    return keys;
}

// The imports below share one library folder, so a later one may write over an earlier one. The
// order matters: the lock check near the end relies on "piano" having been imported before.
TEST(SfzImport, NamesIdsAndFailures) {
    EXPECT_EQ(title_case_name("grand_piano-soft"), "Grand Piano Soft");
    // The function doesn't strip an extension; a dot is a word break like "_" and "-". A caller
    // that wants "My Piano" from my_piano.sfz has to pass the stem.
    EXPECT_EQ(title_case_name("grand_piano-soft.sfz"), "Grand Piano Soft Sfz");
    // Only a word's first letter is raised and the rest stays as written, so "DRY" is kept. A run
    // of separators gives one space.
    EXPECT_EQ(title_case_name("upright bass__DRY"), "Upright Bass DRY");
    EXPECT_EQ(title_case_name("\u00e9clair"), "\u00c9clair");
    // One letter may become two in upper case, so the result can have more characters than the
    // input.
    EXPECT_EQ(title_case_name("\u00dfa"), "SSa");
    EXPECT_EQ(title_case_name("---...___"), "");
    EXPECT_EQ(title_case_name("a-b"), "A B");
    EXPECT_EQ(title_case_name("2nd_take"), "2nd Take");
    EXPECT_EQ(unicode_uppercase("stra\u00dfe \uFB01x \u00e9"), "STRASSE FIX \u00c9");

    TempFolder tmp;
    fs::path lib = tmp / "lib";
    write_wav(tmp / "src" / "a.wav", 440, 48000, 4800);
    auto import = [&](const std::string& file, SfzImportOptions o = {}) { return import_sfz(tmp / "src" / file, lib, o); };

    // The path given here is the folder itself, which is refused before anything is parsed.
    EXPECT_EQ(import_sfz(tmp / "src", lib, {}).error(), platform::path_to_utf8((tmp / "src")) + " is not an SFZ file");
    write_file(tmp / "src" / "frag.sfz", "<group> lokey=1\n");
    EXPECT_EQ(import("frag.sfz").error(), platform::path_to_utf8((tmp / "src" / "frag.sfz")) +
                                             " gave no playable instrument: it has no <region>s (an #include fragment?)");
    // Twelve regions name files that don't exist and a thirteenth names none, so the message has
    // to give 13 in total with the two reasons counted apart.
    std::string missing;
    for (int i = 0; i < 12; ++i) missing += "<region> sample=m" + std::to_string(i) + ".wav\n";
    write_file(tmp / "src" / "missing.sfz", missing + "<region>\n");
    EXPECT_EQ(import("missing.sfz").error(),
              platform::path_to_utf8((tmp / "src" / "missing.sfz")) + " gave no playable instrument: none of its 13 regions could be "
                                                       "used ({\"no sample\": 1, \"sample file not found\": 12})");

    write_file(tmp / "src" / "my_piano.sfz", "<region> sample=a.wav\n");
    // A name of blanks counts as no name: the title comes from the file name, and the id is then
    // made from that title.
    Result<SfzImportResult> blank = import("my_piano.sfz", {.name = "   "});
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_EQ(blank->manifest.name, "My Piano");
    EXPECT_EQ(blank->manifest.id, "my-piano");
    EXPECT_EQ(blank->folder, lib / "my-piano");
    // The shown name keeps its blanks as typed; only the id made from it drops them.
    Result<SfzImportResult> spaced = import("my_piano.sfz", {.name = " Piano "});
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->manifest.name, " Piano ");
    EXPECT_EQ(spaced->manifest.id, "piano");
    // An id that leaves nothing usable is an error, unlike a name, which falls back to
    // "instrument" below. An id chosen by the caller is not silently replaced.
    EXPECT_EQ(import("my_piano.sfz", {.id = "!!!"}).error(), "give the instrument an id");
    // A name of letters outside ASCII takes the id "instrument"; a given id is the folder's name as given.
    Result<SfzImportResult> accented = import("my_piano.sfz", {.name = "\u00e9\u00e9"});
    ASSERT_TRUE(accented) << accented.error();
    EXPECT_EQ(accented->folder, lib / "instrument");
    EXPECT_EQ(import("my_piano.sfz", {.id = "\u00e9\u00e9"}).error(), "give the instrument an id");

    {
        // The test holds the lock itself, and the import must report that at once instead of
        // waiting. The block ends before the next import so that the lock is free again, which
        // shows that the refusal leaves nothing behind that blocks a later try.
        const platform::ItemLock busy(item_lock_file(lib / "piano"));
        EXPECT_EQ(import("my_piano.sfz", {.name = "Piano"}).error(),
                  "an import into " + platform::path_to_utf8((lib / "piano")) + " is already running");
    }
    EXPECT_TRUE(import("my_piano.sfz", {.name = "Piano"}));

    // More than 100,000 regions is refused before any region is looked at.
    std::string big;
    big.reserve(100001 * 10);
    // The loop runs to 100000 inclusive, which makes 100,001 regions, one over the limit. None has
    // a sample, so if they were looked at, the error would be the "none of its regions could be
    // used" one.
    for (int i = 0; i <= 100000; ++i) big += "<region>\n";
    write_file(tmp / "src" / "big.sfz", big);
    EXPECT_EQ(import("big.sfz").error(), platform::path_to_utf8((tmp / "src" / "big.sfz")) + " is too large to import");
}

// On a full disk the import fails naming the file it could not write, and
// leaves the earlier instrument file and no temporary file behind.
TEST(SfzImport, AFullDiskKeepsTheEarlierInstrument) {
    // Where no limit can be set the write would succeed, and the test would fail for no fault of
    // the import.
    if (!platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    TempFolder tmp;
    const fs::path lib = tmp / "lib";
    write_wav(tmp / "src" / "a.wav", 440, 48000, 4800);
    write_file(tmp / "src" / "my_piano.sfz", "<region> sample=a.wav\n");
    auto import = [&](SfzImportOptions o) { return import_sfz(tmp / "src" / "my_piano.sfz", lib, o); };
    // This first import runs without a limit and makes the file that must survive.
    ASSERT_TRUE(import({.name = "Piano"}));
    const fs::path piano = lib / "piano" / "instrument.json";
    std::ifstream before_in(piano, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(before_in)), {});
    {
        // 16 bytes are too few for any instrument.json, so the write fails partway with EFBIG. The
        // limit covers only this block.
        platform::testing::FileSizeLimit full(16);
        // The credit differs from the first import, so a write that did get through would change
        // the file and show in the byte comparison below.
        EXPECT_EQ(import({.name = "Piano", .credit = "someone"}).error(),
                  "cannot write " + platform::path_to_utf8(piano) + ": " + system_error_text(EFBIG));
    }
    std::ifstream after_in(piano, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_in)), {}), before);
    for (const auto& e : fs::directory_iterator(lib / "piano"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// Each row writes a few files around the folder a/b/c and asks for the licence from there.
TEST(SfzImport, LicenceDetection) {
    TempFolder tmp;
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;  // relative to tmp/a/b/c
        const char* licence;
    };
    // The rows fix the order of the search. A licence file wins over a readme in the same folder,
    // as in the second and third rows. Parents are searched two levels up but not three. A folder
    // that has a readme of its own ends the search even if the text names no licence, so the CC0
    // one level up is not used. "read.me" and a folder called "license" don't count.
    for (const Case& c : std::vector<Case>{
             {{{"LICENSE.txt", "Creative Commons Attribution 4.0 International"}}, "CC-BY-4.0"},
             {{{"readme.md", "CC BY 3.0"}, {"COPYING", "released as CC0"}}, "CC0-1.0"},
             {{{"readme.md", "CC BY 3.0"}, {"LICENCE", "cc-by 4.0"}}, "CC-BY-4.0"},
             {{{"../../LICENSE", "CC0"}}, "CC0-1.0"},
             {{{"../../../LICENSE", "CC0"}}, ""},
             {{{"README", "nothing"}, {"../LICENSE", "CC0"}}, ""},
             {{{"read.me", "CC0"}, {"license/x", "CC0"}}, ""},
         }) {
        // One row writes to tmp/LICENSE, outside "a", so both must go before the next row starts.
        fs::remove_all(tmp / "a");
        fs::remove_all(tmp / "LICENSE");
        fs::create_directories(tmp / "a" / "b" / "c");
        // Normalising turns c/../../LICENSE into a/LICENSE before the file is written.
        for (const auto& [name, text] : c.files) write_file((tmp / "a" / "b" / "c" / name).lexically_normal(), text);
        EXPECT_EQ(detect_sfz_license(tmp / "a" / "b" / "c").license, c.licence) << c.files.front().first;
    }
}

// Two notes with two layers and two round robins make 8 regions, each with its own file. A release
// region makes the ninth.
TEST(SfzImport, LayersRoundRobinsAndFiles) {
    TempFolder tmp;
    fs::path src = tmp / "Grand";
    // The volume arrives through a #define and then through <global>, so the -3 dB checked later
    // proves both the substitution and the inheritance.
    std::string sfz = "#define $VOL -3\n<control> default_path=samples\\\n<global> volume=$VOL amp_velcurve_64=0.5\n";
    for (int note : {48, 60}) {
        for (int layer = 0; layer < 2; ++layer) {
            // Velocities split at 64 and 65, which leaves no gap and no overlap between the
            // layers.
            sfz += "<group> lovel=" + std::to_string(layer ? 65 : 1) + " hivel=" + std::to_string(layer ? 127 : 64) +
                   " seq_length=2\n";
            for (int rr = 1; rr <= 2; ++rr) {
                std::string name = "n" + std::to_string(note) + "_v" + std::to_string(layer) + "_r" + std::to_string(rr) + ".wav";
                // The tone is at the note's true pitch: note 48 is 440 x 2^(-21/12), about 130.8
                // Hz. The root goes into the sampler chunk because the regions say
                // pitch_keycenter=sample.
                write_wav(src / "samples" / name, 440.0 * std::pow(2.0, (note - 69) / 12.0), 44100, 4410,
                          static_cast<std::uint32_t>(note), std::pair{1000u, 3999u});
                // Note 48 takes keys 42 to 53 and note 60 takes 54 to 65, so the two zones meet
                // without a gap.
                sfz += "<region> sample=" + name + " lokey=" + std::to_string(note - 6) + " hikey=" +
                       std::to_string(note + 5) + " pitch_keycenter=sample seq_position=" + std::to_string(rr) + "\n";
            }
        }
    }
    // The release region reuses a file, which is why the report has 9 regions but 8 files.
    sfz += "<region> sample=n60_v0_r1.wav trigger=release lokey=0 hikey=127 pitch_keycenter=60\n";
    write_file(src / "grand.sfz", sfz);
    write_file(src / "LICENSE.txt", "CC0 1.0 Universal");

    Result<SfzImportResult> r = import_sfz(src / "grand.sfz", tmp / "lib", {.name = "Grand Piano"});
    ASSERT_TRUE(r) << r.error();
    const Manifest& m = r->manifest;
    EXPECT_EQ(m.family, "piano");
    EXPECT_EQ(m.profile, "keys");
    EXPECT_EQ(m.license, "CC0-1.0");
    // The release region spans keys 0 to 127 and yet doesn't widen the range; only the notes that
    // sound on key down do.
    EXPECT_EQ(m.range, (std::array<std::uint8_t, 2>{42, 65}));
    ASSERT_EQ(m.articulations.size(), 2u);
    EXPECT_EQ(m.articulations[0].id, "default");
    // Release regions get an articulation of their own, named after the one they follow.
    EXPECT_EQ(m.articulations[1].id, "default-release");
    ASSERT_EQ(m.articulations[0].zones.size(), 2u);
    const Zone& z = m.articulations[0].zones[1];
    EXPECT_EQ(z.root, 60);
    ASSERT_EQ(z.layers.size(), 2u);
    EXPECT_EQ(z.layers[0].vel, (std::array<std::uint8_t, 2>{1, 64}));
    ASSERT_EQ(z.layers[0].rr.size(), 2u);
    EXPECT_EQ(z.layers[0].rr[0].files.at("main"), platform::path_to_utf8((src / "samples" / "n60_v0_r1.wav")));
    // The sampler chunk's end frame, 3999, is the last one played; the manifest stores the frame
    // after it.
    EXPECT_EQ(z.layers[0].rr[0].loop_frames, (std::array<std::uint64_t, 2>{1000, 4000}));
    EXPECT_FLOAT_EQ(z.layers[0].rr[0].gain_db, -3.0f);
    EXPECT_EQ(m.about, "Sampled piano: 2 velocity layers, 2 round robins, release samples. Imported from grand.sfz "
                       "(9 regions; 1 SFZ opcodes not used, listed in sfz-import.json).");
    EXPECT_EQ(m.made.at("samples"), "in place");
    EXPECT_EQ(m.made.at("sfz"), platform::path_to_utf8((src / "grand.sfz")));
    EXPECT_EQ(m.source, platform::path_to_utf8((src / "grand.sfz")));
    EXPECT_EQ(r->report.files, 8u);
    // The opcode stands in <global> once but is counted in each of the 9 regions that inherit it.
    // The number in the name is folded to N, so the curve's points share one entry.
    EXPECT_EQ(r->report.ignored.at("amp_velcurve_N"), 9u);

    std::ifstream in(tmp / "lib" / "grand-piano" / "sfz-import.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    Result<json::Record> report = json::parse_record(text);
    ASSERT_TRUE(report) << text;
    // The order is part of the check: the fields must be written in this sequence.
    EXPECT_EQ(keys_of(*report),
              (std::vector<std::string>{"sfz", "regions", "imported_regions", "skipped", "profile", "family", "range",
                                        "articulations", "used", "ignored", "ignored_control", "skipped_headers",
                                        "notes", "missing_files", "files"}));
    EXPECT_EQ(keys_of((*report)["articulations"][1]),
              (std::vector<std::string>{"id", "name", "kind", "for", "zones", "layers", "round_robins"}));
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_TRUE(fs::exists(tmp / "lib" / "grand-piano" / "instrument.json"));

    // The reply uses the same articulation list as the report. An articulation without a keyswitch
    // leaves the key out rather than writing a null.
    json::Value reply = json::Value::object();
    articulations_to_json(reply, r->report.articulations);
    EXPECT_EQ(reply["articulations"][0]["round_robins"], 2);
    EXPECT_FALSE(reply["articulations"][0].contains("keyswitch"));
}

TEST(SfzImport, CopyConvertsOnceScalesLoopsAndKeepsOldSamplesOnFailure) {
    TempFolder tmp;
    fs::path src = tmp / "src";
    // The loop covers frames 44100 to 88199, one second exactly, so its converted bounds are easy
    // to check. The file runs past the loop's end.
    write_wav(src / "Long Tone.wav", 220, 44100, 100000, 57, std::pair{44100u, 88199u});
    write_wav(src / "b.wav", 330, 48000, 4800);
    // The first two regions want the same audio and must share one converted file. The third
    // starts at frame 1000 of the same source and needs its own. With b.wav that makes three files
    // for four regions.
    write_file(src / "k.sfz",
               "<region> sample=Long Tone.wav key=57 lovel=1 hivel=60 seq_position=1\n"
               "<region> sample=Long Tone.wav key=57 lovel=1 hivel=60 seq_position=2\n"
               "<region> sample=Long Tone.wav key=57 lovel=61 hivel=127 offset=1000\n"
               "<region> sample=b.wav key=60\n");
    Result<SfzImportResult> r = import_sfz(src / "k.sfz", tmp / "lib", {.copy = true});
    ASSERT_TRUE(r) << r.error();
    fs::path folder = tmp / "lib" / "k";
    EXPECT_EQ(r->manifest.made.at("samples"), "copied");
    const Zone& z = r->manifest.articulations[0].zones[0];
    ASSERT_EQ(z.layers.size(), 2u);
    EXPECT_EQ(z.layers[0].rr[0].files.at("main"), "samples/0000-long-tone.flac");
    EXPECT_EQ(z.layers[0].rr[1].files.at("main"), "samples/0000-long-tone.flac");
    // At 48/44.1 the start 44100 becomes 48000 and the exclusive end 88200 becomes 96000.
    EXPECT_EQ(z.layers[0].rr[0].loop_frames, (std::array<std::uint64_t, 2>{48000, 96000}));
    EXPECT_EQ(z.layers[1].rr[0].files.at("main"), "samples/0001-long-tone.flac");
    // The offset is taken off before scaling: (44100 - 1000) x 48000 / 44100 is 46911.6, rounded
    // to 46912, and the end 87200 becomes 94912.
    EXPECT_EQ(z.layers[1].rr[0].loop_frames, (std::array<std::uint64_t, 2>{46912, 94912}));
    // The skipped frames are already cut from the FLAC file, so an offset left here would skip
    // them twice.
    EXPECT_FALSE(z.layers[1].rr[0].offset);
    EXPECT_EQ(r->report.notes.back(), "copied 3 samples into the instrument folder as 48 kHz 24-bit FLAC");
    Result<DecodedAudio> flac = decode_audio_file(folder / "samples" / "0001-long-tone.flac");
    ASSERT_TRUE(flac);
    EXPECT_EQ(flac->sample_rate, 48000.0);
    // 99,000 source frames make about 107,755 at 48 kHz; the resampler may differ by a few at the
    // ends.
    EXPECT_NEAR(static_cast<double>(flac->channels[0].size()), 99000.0 * 48000 / 44100, 4);
    // New samples are gathered in this folder first, and it must be gone once they are in place.
    EXPECT_FALSE(fs::exists(folder / ".samples-new"));

    // A re-import whose sources are the folder's own samples keeps them.
    write_file(folder / "again.sfz", "<region> sample=samples/0003-x.flac key=40\n<region> sample=samples/0000-long-tone.flac key=50\n");
    // Copied before the import so that the SFZ file above finds it. The sources now sit in the
    // very folder that the import is about to replace, so they have to be read before the old set
    // goes.
    fs::copy_file(folder / "samples" / "0002-b.flac", folder / "samples" / "0003-x.flac");
    Result<SfzImportResult> again = import_sfz(folder / "again.sfz", tmp / "lib", {.id = "k", .copy = true});
    ASSERT_TRUE(again) << again.error();
    // Numbers start again from 0 in the order of use, and the old number stays as part of the
    // source's name.
    EXPECT_TRUE(fs::exists(folder / "samples" / "0000-0003-x.flac"));
    EXPECT_TRUE(fs::exists(folder / "samples" / "0001-0000-long-tone.flac"));
    // The new SFZ doesn't use this sample, so it goes with the old set.
    EXPECT_FALSE(fs::exists(folder / "samples" / "0002-b.flac"));

    // A failed conversion leaves the samples and instrument.json as they were.
    std::ifstream before_in(folder / "instrument.json");
    std::string before((std::istreambuf_iterator<char>(before_in)), {});
    write_file(src / "bad.wav", "RIFF....WAVEjunk");
    // The good region comes first, so the import already has something to convert when bad.wav
    // fails, and a result that is half done must not reach the instrument.
    write_file(src / "bad.sfz", "<region> sample=b.wav key=60\n<region> sample=bad.wav key=61\n");
    Result<SfzImportResult> bad = import_sfz(src / "bad.sfz", tmp / "lib", {.id = "k", .copy = true});
    ASSERT_FALSE(bad);
    // The message starts with the source file that failed, not with the SFZ file.
    EXPECT_TRUE(bad.error().starts_with(platform::path_to_utf8((src / "bad.wav")) + ": ")) << bad.error();
    std::ifstream after_in(folder / "instrument.json");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_in)), {}), before);
    EXPECT_TRUE(fs::exists(folder / "samples" / "0000-0003-x.flac"));
    EXPECT_FALSE(fs::exists(folder / ".samples-new"));
    // A failed import into a new folder leaves no folder behind.
    EXPECT_FALSE(import_sfz(src / "bad.sfz", tmp / "lib", {.id = "new", .copy = true}));
    EXPECT_FALSE(fs::exists(tmp / "lib" / "new"));

    // The index is padded to four digits, and a longer one is written in full, not cut.
    EXPECT_EQ(converted_sample_name(7, "/x/Piano/A4 soft.wav"), "samples/0007-a4-soft.flac");
    EXPECT_EQ(converted_sample_name(12345, "x.wav"), "samples/12345-x.flac");
    // A source name near the systems' limit: cut so that the writer's ".tmp" fits too.
    const std::string long_name = converted_sample_name(7, "/x/" + std::string(120, 'a') + " " + std::string(130, 'b') + ".wav");
    // The source's name has 251 characters, 120 + 1 + 130, and is cut to 241. With "0007-",
    // ".flac" and ".tmp" that is 5 + 241 + 5 + 4 = 255.
    EXPECT_EQ(long_name, "samples/0007-" + std::string(120, 'a') + "-" + std::string(120, 'b') + ".flac");
    EXPECT_EQ(long_name.size() - std::string_view("samples/").size() + std::string_view(".tmp").size(), 255u);
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

// Levels against the SFZ format's documented defaults: volume 0 dB and
// amplitude 100 % are no gain; written-out defaults (amp_veltrack=100, the
// ampeg envelope, pan=0) change nothing the import makes, and are reported
// as not used; ampeg_release is the player's release time, 0.001 s its
// shortest (5 ms). What differs on purpose: the player's own velocity gain
// (0.55 to 1, over layers that carry the dynamics) stands in for the
// format's square law, and without any ampeg_release the player keeps its
// 120 ms release instead of the format's 1 ms.
TEST(SfzImport, LevelsAndVelocityAgainstTheFormatsDefaults) {
    testing::TempFolder tmp;
    write_wav(tmp / "src" / "a.wav", 440, 48000, 4800, 69);
    write_wav(tmp / "src" / "b.wav", 220, 48000, 4800, 57);
    // The two regions share the velocities without overlap, so both must take on the opcodes of
    // the <global> put before them.
    const std::string regions = "<region> sample=a.wav lovel=1 hivel=63\n<region> sample=b.wav lovel=64 hivel=127\n";
    struct Case {
        const char* name;
        std::string header;  // opcodes of a <global> over both regions
        float gain_db;
        // Empty means that the manifest must not hold a release_ms at all, which differs from
        // holding a default value.
        std::optional<double> release_ms;
        std::vector<std::string> ignored;
    };
    // 50 % amplitude is -6.02 dB, so the exact -12.0 expected for "level" holds only with a
    // rounded gain. Release times are held within bounds: 0.001 s gives 5 ms and infinity gives
    // 2000 ms, while 0.4 s passes through as 400.
    const Case cases[] = {
        {"bare", "", 0.0f, std::nullopt, {}},
        {"defaults written out", "volume=0 amplitude=100 pan=0 amp_veltrack=100 ampeg_attack=0 ampeg_hold=0 "
                                 "ampeg_decay=0 ampeg_sustain=100 ampeg_release=0.001",
         0.0f, 5.0, {"amp_veltrack", "ampeg_attack", "ampeg_decay", "ampeg_hold", "ampeg_sustain", "pan"}},
        {"level", "volume=-6 amplitude=50", -12.0f, std::nullopt, {}},
        {"no velocity tracking", "amp_veltrack=0 ampeg_release=0.4", 0.0f, 400.0, {"amp_veltrack"}},
        // A release time that is not a number is no release time: the
        // instrument keeps the player's, in memory and in its file alike.
        {"release not a number", "ampeg_release=nan", 0.0f, std::nullopt, {}},
        {"release infinite", "ampeg_release=inf", 0.0f, 2000.0, {}},
    };
    for (const Case& c : cases) {
        write_file(tmp / "src" / "lv.sfz", "<global> " + c.header + "\n" + regions);
        // The case's name serves as the id, so each case gets an instrument folder of its own and
        // no result comes from the case before.
        Result<SfzImportResult> r = import_sfz(tmp / "src" / "lv.sfz", tmp / "lib", {.id = std::string(c.name)});
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        const Manifest& m = r->manifest;
        ASSERT_EQ(m.articulations.size(), 1u) << c.name;
        for (const Zone& z : m.articulations[0].zones)
            for (const Layer& l : z.layers)
                for (const Sample& smp : l.rr) EXPECT_EQ(smp.gain_db, c.gain_db) << c.name;
        if (c.release_ms) {
            EXPECT_EQ(m.play.at("release_ms"), *c.release_ms) << c.name;
        } else {
            EXPECT_FALSE(m.play.contains("release_ms")) << c.name;
        }
        // The report's keys are compared as they come, so the expected lists above are in
        // alphabetical order.
        std::vector<std::string> ignored;
        for (const auto& [k, n] : r->report.ignored) ignored.push_back(k);
        EXPECT_EQ(ignored, c.ignored) << c.name;
        // Reading the file back shows that the saved play settings equal those in memory, which a
        // value that JSON can't hold, such as NaN, would break.
        Result<Manifest> saved = load_manifest(r->folder);
        ASSERT_TRUE(saved) << c.name << ": " << saved.error();
        EXPECT_EQ(saved->play, m.play) << c.name;
    }
}

// The generated Tine Keys' SFZ imports as the native instrument plays.
TEST(SfzImport, GeneratedTineKeysMatchesTheNativeInstrument) {
    testing::TempFolder tmp;
    fs::path folder = tmp / "tine-keys";
    ASSERT_TRUE(generate_tine_keys(folder));
    Result<Manifest> native = load_manifest(folder);
    ASSERT_TRUE(native) << native.error();
    Result<SfzImportResult> r = import_sfz(folder / "tine-keys.sfz", tmp / "lib", {});
    ASSERT_TRUE(r) << r.error();
    const Manifest& m = r->manifest;
    EXPECT_EQ(m.license, "CC0-1.0");
    EXPECT_EQ(m.name, "Tine Keys");
    EXPECT_TRUE(r->report.skipped.empty());
    // Only its velocity curve, which tells other SFZ players what ours does anyway.
    ASSERT_EQ(r->report.ignored.size(), 1u) << json::write(import_report_value(r->report));
    // The count is per region and per opcode, so two curve points in each region give twice the
    // number of regions.
    EXPECT_EQ(r->report.ignored.at("amp_velcurve_N"), 2 * r->report.regions);
    ASSERT_EQ(m.articulations.size(), 3u);
    EXPECT_EQ(m.articulations[0].id, "sustain");
    EXPECT_EQ(m.articulations[0].keyswitch, 24);
    EXPECT_EQ(m.articulations[1].id, "staccato");
    EXPECT_EQ(m.articulations[1].kind, "oneshot");
    EXPECT_EQ(m.articulations[2].id, "sustain-release");
    // The release articulation must point at "sustain", since the id alone would not link the two.
    EXPECT_EQ(m.articulations[2].for_id, "sustain");
    // Articulations, zones, layers and samples are compared by index, so the import has to keep
    // the native order as well as the content.
    for (std::size_t a = 0; a < 3; ++a) {
        const Articulation& mine = m.articulations[a];
        const Articulation& theirs = native->articulations[a];
        ASSERT_EQ(mine.zones.size(), theirs.zones.size()) << theirs.id;
        for (std::size_t z = 0; z < mine.zones.size(); ++z) {
            EXPECT_EQ(mine.zones[z].root, theirs.zones[z].root) << theirs.id;
            EXPECT_EQ(mine.zones[z].keys, theirs.zones[z].keys) << theirs.id;
            ASSERT_EQ(mine.zones[z].layers.size(), theirs.zones[z].layers.size());
            for (std::size_t l = 0; l < mine.zones[z].layers.size(); ++l) {
                const Layer& ml = mine.zones[z].layers[l];
                const Layer& tl = theirs.zones[z].layers[l];
                EXPECT_EQ(ml.vel, tl.vel);
                ASSERT_EQ(ml.rr.size(), tl.rr.size());
                for (std::size_t s = 0; s < ml.rr.size(); ++s) {
                    // Small tuning corrections may differ, but by no more than 3 cents either way.
                    EXPECT_LE(std::abs(ml.rr[s].tune_cents), 3.0f);
                    // A sample without a root of its own plays from the zone's root, which was
                    // compared above.
                    EXPECT_FALSE(ml.rr[s].root);
                    EXPECT_EQ(ml.rr[s].loop_frames, tl.rr[s].loop_frames);
                    // (compared as paths: the stored name keeps "/" where Windows joins with its own separator)
                    EXPECT_EQ(platform::path_from_utf8(ml.rr[s].files.at("main")), folder / platform::path_from_utf8(tl.rr[s].files.at("direct")));
                }
            }
        }
    }
    // These come from the SFZ file's release opcodes and end up in the play settings of the whole
    // instrument.
    EXPECT_EQ(m.play.at("release_ms"), 250.0);
    EXPECT_EQ(m.play.at("release_noise"), 1.0);
}

}  // namespace
}  // namespace quelvor
