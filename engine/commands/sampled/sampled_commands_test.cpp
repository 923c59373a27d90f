// The sampled player's commands against a library written here.
#include <gtest/gtest.h>

#include "support/byte_files.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "commands/sampled/recording_commands.h"
#include "commands/sampled/sampled_commands.h"
#include "dsp/sampled/recording/recording_fixture.h"
#include "dsp/sampled/player.h"
#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/paths/paths.h"
#include "services/paths/test_support/inside_save.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::TempDir;

// The tests hand it paths in folders they have not created themselves, such as "src/guitar", so
// they count on write_bytes to make the parents.
void write_file(const fs::path& path, std::string_view text) { testing::write_bytes(path, text); }

// The default of four bytes fits the RIFF size and rate fields; the 16-bit fields and the samples
// pass 2.
std::string le(std::uint32_t v, int bytes = 4) { return testing::little_endian(v, bytes); }

// Writes a mono 16-bit PCM file of 4800 samples at 48000 Hz, a tenth of a second of sine at hz.
// The header is put together by hand, so its sizes have to agree with the data. The peak of 8000
// stays well inside the 16-bit range of 32767.
void write_wav(const fs::path& path, double hz) {
    std::string data;
    // The sample goes through int16 first because converting a negative double straight to an
    // unsigned type is undefined. The step to uint16 then keeps the bit pattern, so -1 becomes
    // 0xFFFF and fills exactly the two bytes asked for.
    for (int i = 0; i < 4800; ++i) data += le(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hz * i / 48000))), 2);
    // In order: format 1 (PCM), one channel, the sample rate, the byte rate (48000 * 2 = 96000),
    // two bytes a frame and 16 bits a sample. That makes 16 bytes, the size written ahead of it in
    // the "fmt " chunk.
    std::string fmt = le(1, 2) + le(1, 2) + le(48000) + le(96000) + le(2, 2) + le(16, 2);
    std::string chunks = "fmt " + le(16) + fmt + "data" + le(static_cast<std::uint32_t>(data.size())) + data;
    // The RIFF size counts what follows it: 4 bytes of "WAVE" plus the chunks. With 4800 samples
    // the data is 9600 bytes, the chunks 8 + 16 + 8 + 9600 = 9632, and the size field 9636.
    write_file(path, "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks);
}

// Builds a manifest in memory from pairs of id and kind. The id doubles as the name, so a test
// that needs the two to differ overwrites the name afterwards. The manifest's own name, "Test", is
// what the error texts below begin with.
Manifest manifest_with(std::vector<std::pair<std::string, std::string>> arts) {
    Manifest m;
    m.name = "Test";
    for (auto& [id, kind] : arts) {
        Articulation a;
        a.id = id;
        a.name = id;
        a.kind = kind;
        m.articulations.push_back(a);
    }
    return m;
}

// The library's listing (sampled_instruments): id → name.
std::map<std::string, std::string> listed_instruments() {
    // The context is made afresh, so a listing does not depend on what a test has loaded in its
    // own context.
    CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
    CommandOutcome listed = sampled_list_command("sampled_instruments", json::Value::object(), ctx);
    // An ASSERT cannot stand here, since it returns without a value from a function that has one
    // to give. A failed listing is therefore recorded, and the guard below leaves the map empty.
    EXPECT_TRUE(listed.is_reply()) << listed.error_text();
    // Two entries under one id would collapse into the later one here. Where that has to show, the
    // tests use instruments_by_id, which keeps the names in a vector.
    std::map<std::string, std::string> names;
    if (listed.is_reply())
        for (const auto& e : listed.value()["installed"]) names[e["id"].get<std::string>()] = e["name"].get<std::string>();
    return names;
}

// Checks the two helpers that need no library on disk: how a request picks an articulation, and
// how a manifest's play values become parameters.
TEST(SampledCommands, ArticulationChoiceAndPlayParams) {
    // "Legato" is a part of both sus_legato and legato_fast and equals neither, so the choice is
    // refused instead of going to the first. The error lists the playable articulations, which
    // leaves out "rel", of the kind "release".
    Manifest two = manifest_with({{"sus_legato", "sustain"}, {"legato_fast", "sustain"}, {"rel", "release"}});
    Result<const Articulation*> both = select_articulation(two, "Legato");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), "Test has no articulation 'Legato'. Articulations: sus_legato, legato_fast");
    // An exact id does not help an articulation of a kind that cannot be played.
    EXPECT_FALSE(select_articulation(two, "rel"));
    // Case and the separator do not count: "Legato Fast" equals the id "legato_fast" and so wins
    // over the partial match that was ambiguous above.
    EXPECT_EQ((*select_articulation(two, "Legato Fast"))->id, "legato_fast");
    Manifest one = manifest_with({{"sustain", "sustain"}});
    // A partial match works in this direction too: here the request holds the articulation's name,
    // not the name the request.
    EXPECT_EQ((*select_articulation(one, "sustain long"))->id, "sustain");
    // A request without a letter or digit is refused even where there is a single articulation it
    // could have meant.
    EXPECT_EQ(select_articulation(one, "--").error(), "Test has no articulation '--'. Articulations: sustain");
    // The pointer leads into the temporary manifest, which lives until the end of this full
    // expression, so the id has to be compared in the same statement.
    EXPECT_EQ((*select_articulation(manifest_with({{"a", "sustain"}, {"***", "oneshot"}}), "zzz"))->id, "***");
    // A name finds its own articulation before one that shares its letters.
    Manifest marked = manifest_with({{"legato", "sustain"}, {"legato-24", "sustain"}});
    // The names now differ from each other just in their marks, and the first one's id is
    // "legato". Matching on letters and digits alone would therefore send "legato?" to the wrong
    // articulation; the name as written has to be tried first.
    marked.articulations[0].name = "Legato!";
    marked.articulations[1].name = "legato?";
    EXPECT_EQ((*select_articulation(marked, "legato?"))->id, "legato-24");
    EXPECT_EQ((*select_articulation(marked, "LEGATO!"))->id, "legato");
    // Without a mark the request equals neither name as written, but it is the id of the first,
    // which decides it.
    EXPECT_EQ((*select_articulation(marked, "Legato"))->id, "legato");

    Manifest m;
    // One value above its row's limit, one in range and one key that is no parameter. 5000 is
    // clamped to 2000, 0 is kept, "bogus" is dropped, and "tone", which the manifest does not
    // mention, comes from the defaults. The result has twelve entries however few the manifest
    // gives.
    m.play = {{"release_ms", 5000.0}, {"legato", 0.0}, {"bogus", 3.0}};
    ParamMap p = play_params(m);
    EXPECT_EQ(p.size(), 12u);
    EXPECT_EQ(p.at("release_ms"), 2000.0);
    EXPECT_EQ(p.at("legato"), 0.0);
    EXPECT_EQ(p.at("tone"), 0.0);
    EXPECT_FALSE(p.contains("bogus"));
}

// Runs one library through the commands in the order a user would: import a folder, list it, load
// an instrument and choose an articulation. The steps share ctx, so their order counts: the
// articulation error needs a context with nothing loaded, and the later checks read the state and
// parameters that the load left there.
TEST(SampledCommands, ImportListLoadAndArticulation) {
    TempDir tmp;
    EnvVar lib("QUELVOR_INSTRUMENTS_DIR", (tmp.path() / "lib"));
    fs::path src = tmp.path() / "src";
    // The pitches agree with the keys the SFZ gives the samples: 82.4 Hz is E2, key 40, and 110 Hz
    // is A2, key 45.
    write_wav(src / "guitar" / "e2.wav", 82.4);
    write_wav(src / "guitar" / "a2.wav", 110);
    write_wav(src / "guitar" / "ks.wav", 110);
    // Two keyswitched groups and a release group without sw_last, which the report counts as four
    // articulations. Keys 24 and 26 are the C1 and D1 of the report's note, and the regions' span
    // from 40 to 80 is its range from E2 to G#5. The first region's ampeg_release of 0.3 seconds
    // comes back after the load as a release_ms of 300.
    write_file(src / "guitar" / "nylon_guitar.sfz",
               "<control> set_cc64=0\n<group> sw_last=24 sw_label=Sustain\n"
               "<region> sample=e2.wav lokey=40 hikey=44 pitch_keycenter=40 ampeg_release=0.3\n"
               "<region> sample=a2.wav lokey=45 hikey=80 pitch_keycenter=45\n"
               "<group> sw_last=26 sw_label=Staccato loop_mode=one_shot\n"
               "<region> sample=ks.wav lokey=40 hikey=80 pitch_keycenter=45\n"
               "<group> trigger=release\n<region> sample=ks.wav lokey=40 hikey=80\n");
    // Three folders below src and with its ending in capitals, this file is still found. Its
    // sample path climbs the same three folders back to src.
    write_file(src / "a" / "b" / "c" / "deep.SFZ", "<region> sample=../../../guitar/e2.wav\n");
    // One folder deeper than the search goes. Its sample does not exist, so had the file been
    // tried it would stand under "failed"; the reply's two imports and one failure show that it
    // was passed over.
    write_file(src / "a" / "b" / "c" / "d" / "deeper.sfz", "<region> sample=x.wav\n");
    // A name that is nothing but the ending does not count as an SFZ file; it turns up neither as
    // imported nor as failed.
    write_file(src / "a" / ".sfz", "<region> sample=x.wav\n");
    // Found and tried, but without a region it yields no instrument, which makes it the one entry
    // under "failed".
    write_file(src / "bad.sfz", "<group>\n");

    CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
    EXPECT_EQ(sfz_import_command("sampled_import_sfz", json::Value::object(), ctx).error_text(), "missing 'path'");
    // An empty path gets the same answer as an absent one.
    EXPECT_EQ(sfz_import_command("sampled_import_sfz", {{"path", ""}}, ctx).error_text(), "missing 'path'");
    // A command name that is not its own is reported as not handled, which differs from an error,
    // even though the arguments would do.
    EXPECT_TRUE(sfz_import_command("sampled_other", {{"path", "x"}}, ctx).is_not_handled());
    EXPECT_EQ(sfz_import_command("sampled_import_sfz", {{"path", platform::path_to_utf8((tmp.path() / "empty"))}}, ctx).error_text(),
              platform::path_to_utf8((tmp.path() / "empty")) + " is not an SFZ file");

    // For a folder the given id is a prefix and not the whole id: "lib" and deep.SFZ make
    // "lib-deep". The bad file does not spoil the import, since the others succeed.
    CommandOutcome out = sfz_import_command("sampled_import_sfz", {{"path", platform::path_to_utf8(src)}, {"id", "lib"}}, ctx);
    ASSERT_TRUE(out.is_reply()) << out.error_text();
    const json::Value& reply = out.value();
    ASSERT_EQ(reply["imported"].size(), 2u) << reply.dump(1);
    EXPECT_EQ(reply["imported"][0]["id"], "lib-deep");
    EXPECT_EQ(reply["imported"][1]["id"], "lib-nylon-guitar");
    EXPECT_EQ(reply["imported"][1]["name"], "Nylon Guitar");
    ASSERT_EQ(reply["failed"].size(), 1u);
    EXPECT_EQ(reply["failed"][0]["sfz"], platform::path_to_utf8((src / "bad.sfz")));
    const json::Value& guitar = reply["imported"][1];
    EXPECT_EQ(guitar["profile"], "fretted");
    EXPECT_EQ(guitar["report"]["articulations"].size(), 4u);
    EXPECT_EQ(guitar["report"]["notes"][0], "2 keyswitches (C1, D1); regions without sw_last play in every articulation");
    EXPECT_EQ(guitar["range"], json::Value::array({"E2", "G#5"}));
    // The message is built just when the check fails, that is when "problems" is there to be read.
    EXPECT_FALSE(guitar.contains("problems")) << guitar["problems"].dump();

    // The words of a query may come in another order and case and with extra spaces; the
    // instrument has to match both, which leaves lib-deep out.
    CommandOutcome list = sampled_list_command("sampled_instruments", {{"query", "  GUITAR  nylon "}}, ctx);
    ASSERT_TRUE(list.is_reply());
    ASSERT_EQ(list.value()["installed"].size(), 1u);
    EXPECT_EQ(list.value()["installed"][0]["id"], "lib-nylon-guitar");
    EXPECT_EQ(sampled_list_command("sampled_instruments", {{"family", "Guitar"}}, ctx).value()["installed"].size(), 1u);
    // A family has to agree as a whole: one that merely contains "guitar" finds nothing, and
    // finding nothing is an empty list, not an error.
    EXPECT_EQ(sampled_list_command("sampled_instruments", {{"family", "electric guitar"}}, ctx).value()["installed"].size(), 0u);

    // The command belongs to the "sampled" player. In a context of another one it is not handled,
    // though the request would find an instrument.
    CommandContext other = make_command_context("drums", {}, std::nullopt);
    EXPECT_TRUE(sampled_command("sampled_load", {{"instrument", "nylon"}}, other).is_not_handled());

    // Has to come before the first successful load on ctx, as the error depends on its state being
    // empty.
    EXPECT_EQ(sampled_command("sampled_articulation", {{"articulation", "x"}}, ctx).error_text(),
              "this Ulvan has no instrument loaded");
    EXPECT_EQ(sampled_command("sampled_load", {{"instrument", "harp"}}, ctx).error_text(),
              "no instrument 'harp' in " + platform::path_to_utf8((tmp.path() / "lib")));
    // An articulation that is not a string is ignored, not refused: the reply compared below has
    // no articulation key, and the stored state names none.
    CommandOutcome load = sampled_command("sampled_load", {{"instrument", "nylon guitar"}, {"articulation", 3}}, ctx);
    ASSERT_TRUE(load.is_reply()) << load.error_text();
    EXPECT_EQ(load.value(), (json::Value{{"id", "lib-nylon-guitar"}, {"loaded", "Nylon Guitar"}}));
    // These come from the play values the import wrote into the manifest; the load puts them into
    // the context's parameters.
    EXPECT_EQ(ctx.params.at("legato"), 0.0);
    EXPECT_EQ(ctx.params.at("release_ms"), 300.0);
    EXPECT_EQ(ctx.params.at("release_noise"), 1.0);
    EXPECT_EQ(parse_sampled_asset(ctx.state).articulation, std::nullopt);

    // "stacc" is a partial match. The reply and the state hold the full id "staccato", and the
    // instrument's id in the state is unchanged.
    CommandOutcome art = sampled_command("sampled_articulation", {{"articulation", "stacc"}}, ctx);
    ASSERT_TRUE(art.is_reply()) << art.error_text();
    EXPECT_EQ(art.value()["articulation"], "staccato");
    EXPECT_EQ(parse_sampled_asset(ctx.state).articulation, "staccato");
    EXPECT_EQ(parse_sampled_asset(ctx.state).id, "lib-nylon-guitar");

    // A value the user has set shows whether a load resets the parameters. With keep_params true,
    // 0.5 survives; the number 1 does not count as true, so the next load brings tone back to 0.
    ctx.params["tone"] = 0.5;
    ASSERT_TRUE(sampled_command("sampled_load", {{"instrument", "lib-deep"}, {"keep_params", true}}, ctx).is_reply());
    EXPECT_EQ(ctx.params.at("tone"), 0.5);
    ASSERT_TRUE(sampled_command("sampled_load", {{"instrument", "lib-deep"}, {"keep_params", 1}}, ctx).is_reply());
    EXPECT_EQ(ctx.params.at("tone"), 0.0);

    // Every file failing: the errors joined.
    CommandOutcome bad = sfz_import_command("sampled_import_sfz", {{"path", platform::path_to_utf8((src / "bad.sfz"))}}, ctx);
    // In the folder import above this same file was one entry under "failed" in a reply. On its
    // own nothing succeeds, so the outcome as a whole is an error.
    ASSERT_TRUE(bad.is_error());
    EXPECT_EQ(bad.error_text(), platform::path_to_utf8((src / "bad.sfz")) +
                                    " gave no playable instrument: it has no <region>s (an #include fragment?)");
}


// An SFZ import and an instrument from a recording, one after another by
// name: names of any script make an instrument, and a name whose id another
// instrument has keeps that one (the same name again replaces its own).
// Windows device names and names near the systems' 255-byte limit make an
// instrument on both systems; an id given as such a name too.
TEST(SampledCommands, NewInstrumentUnderAnotherInstrumentsIdKeepsThatOne) {
    // 255 characters: the id is cut so that "." + id + ".rebuild" fits.
    const std::string long_b = std::string(127, 'a') + " " + std::string(127, 'b');
    const std::string long_c = std::string(127, 'a') + " " + std::string(126, 'b') + "c";  // long_b's first 246 bytes
    // The cut worked out: 127 + 1 + 118 = 246 bytes, and with the dot and the 8 bytes of
    // ".rebuild" that is 255. An id with a number is cut further to make room for it: long_c's has
    // 127 + 1 + 116 + 2 = 246.
    const std::string long_id = std::string(127, 'a') + "-" + std::string(118, 'b');
    // The rows are saved in turn into one library, so an id depends on the rows above it: "drums."
    // gets drums-3 because two others hold drums and drums-2. By_name refers to the long names'
    // rows as 14 and 15, so a row put in before them shifts those indexes.
    const struct {
        std::string name;
        std::string id;
        // Rows that leave it out get nullopt, and then no "id" argument is sent at all.
        std::optional<std::string> given_id;
    } saves[] = {
        {"Βιολί", "instrument"},  // no ASCII letter or digit
        {"Κρουστά Жук 1", "1"},
        {"Ήχος 1", "1-2"},
        {" ήχος 1 ", "1-2"},  // the same name again
        {"Ρυθμός 1", "1-3"},
        {"Drums!", "drums"},
        {"drums?", "drums-2"},
        {"drums.", "drums-3"},
        {"Cello", "cello"},  // a Latin name keeps its slug
        {"CON", "con-1"},
        {"aux", "aux-1"},
        {"nul", "nul-1"},
        {"com1", "com1-1"},
        {"LPT1", "lpt1-1"},
        {long_b, long_id},
        {long_c, std::string(127, 'a') + "-" + std::string(116, 'b') + "-2"},
        {"Given", "prn-1", "PRN"},  // a given id names its folder, as a device no more
        {"Given long", "x" + std::string(127, 'a') + "-" + std::string(117, 'b'), "x" + long_b + "b"},
    };
    using Save = std::function<CommandOutcome(const fs::path& src, const std::string& name, const std::optional<std::string>& id)>;
    // Takes the arguments by value and hands the copy back, so the call can be written inside
    // another call's argument list.
    const auto with_id = [](json::Value args, const std::optional<std::string>& id) {
        if (id) args["id"] = *id;
        return args;
    };
    // Both ways take the same arguments and answer {"instrument": summary}, so the checks below
    // need not know which one ran.
    const struct {
        const char* what;
        Save save;
    } ways[] = {
        {"sfz import",
         [&](const fs::path& src, const std::string& name, const std::optional<std::string>& id) {
             write_wav(src / "a.wav", 220);
             write_file(src / "one.sfz", "<region> sample=a.wav\n");
             CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
             CommandOutcome out = sfz_import_command(
                 "sampled_import_sfz", with_id({{"path", platform::path_to_utf8(src / "one.sfz")}, {"name", name}}, id), ctx);
             // the summary where the recording's reply has it
             return out.is_reply() ? CommandOutcome::reply({{"instrument", out.value()["imported"][0]}}) : out;
         }},
        {"recording",
         [&](const fs::path& src, const std::string& name, const std::optional<std::string>& id) {
             // One tone between two stretches of silence makes the recording, the least these
             // tests need to get an instrument from it.
             testing::TakeWriter w;
             w.silence(0.3);
             w.sine(57, 1.5, 0.3f);
             w.silence(0.4);
             EXPECT_TRUE(write_flac(src / "take.flac", {w.samples}, w.rate));
             return run_recording_command(
                 "sampled_from_recording", with_id({{"path", platform::path_to_utf8(src / "take.flac")}, {"name", name}}, id));
         }},
    };
    // Each loads back by its name, never by another instrument that only
    // shares its letters and digits.
    const struct {
        // What a user might type: a name in another case, or an id such as "PRN-1". "drums" is an
        // id as it stands and goes to that instrument, though the names of three share its
        // letters. "given" finds its equal and not "Given long".
        std::string reference;
        std::string id;
    } by_name[] = {
        {"Βιολί", "instrument"}, {"Κρουστά Жук 1", "1"}, {"Ήχος 1", "1-2"},    {"Ρυθμός 1", "1-3"},
        {"drums?", "drums-2"},   {"DRUMS!", "drums"},    {"drums", "drums"},    {"Drums.", "drums-3"},
        {"cello", "cello"},      {"Con", "con-1"},       {"AUX", "aux-1"},      {"nul", "nul-1"},
        {"COM1", "com1-1"},      {"lpt1", "lpt1-1"},     {long_b, saves[14].id}, {long_c, saves[15].id},
        {"given", "prn-1"},      {"PRN-1", "prn-1"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        TempDir tmp;
        const fs::path library = tmp.path() / "lib";
        EnvVar lib("QUELVOR_INSTRUMENTS_DIR", library);
        EnvVar factory("QUELVOR_FACTORY_DIR", "");  // this library alone
        // Holds the last name saved under an id. One id of the 18 rows comes twice, 1-2, so 17
        // entries remain, and the number of folders has to agree with that.
        std::map<std::string, std::string> kept;  // id → name
        for (const auto& save : saves) {
            SCOPED_TRACE(save.name);
            CommandOutcome out = way.save(tmp.path() / "src", save.name, save.given_id);
            ASSERT_TRUE(out.is_reply()) << out.error_text();
            EXPECT_EQ(out.value()["instrument"]["id"], save.id);
            kept[save.id] = save.name;
        }
        // Counts the instruments' folders alone: names beginning with a dot are those a save works
        // in. That none of these is left over is checked separately at the end.
        std::size_t folders = 0;
        for (const auto& e : fs::directory_iterator(library))
            folders += !platform::path_to_utf8(e.path().filename()).starts_with(".");
        EXPECT_EQ(folders, kept.size());
        for (const auto& [id, name] : kept) {
            // Read straight from the folder of that id, so folder name, stored id and stored name
            // are shown to agree without going through the lookup.
            Result<Manifest> m = load_manifest(library / id);
            ASSERT_TRUE(m) << id << ": " << m.error();
            EXPECT_EQ(m->id, id);
            EXPECT_EQ(m->name, name);
        }
        // Compared as a string_view, since == on two char pointers would compare addresses.
        const bool recorded = std::string_view(way.what) == "recording";
        for (const auto& want : by_name) {
            SCOPED_TRACE(want.reference);
            CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
            CommandOutcome load = sampled_command("sampled_load", {{"instrument", want.reference}}, ctx);
            ASSERT_TRUE(load.is_reply()) << load.error_text();
            // The whole reply is compared, so an additional key would show as well.
            EXPECT_EQ(load.value(), (json::Value{{"id", want.id}, {"loaded", kept.at(want.id)}}));
            if (!recorded) continue;
            // The recording commands find their instrument the same way.
            CommandOutcome report =
                run_recording_command("sampled_recording_report", {{"instrument", want.reference}});
            ASSERT_TRUE(report.is_reply()) << report.error_text();
            EXPECT_EQ(report.value()["report"]["id"], want.id);
        }
        if (recorded) {
            // A take added to the longest rebuilds beside it under a longer name still.
            CommandOutcome added = run_recording_command(
                "sampled_recording_add",
                {{"instrument", long_c}, {"path", platform::path_to_utf8(tmp.path() / "src" / "take.flac")}});
            ASSERT_TRUE(added.is_reply()) << added.error_text();
            EXPECT_EQ(added.value()["instrument"]["id"], saves[15].id);
        }
        EXPECT_EQ(listed_instruments(), kept);
        for (const auto& e : fs::directory_iterator(library))
            EXPECT_FALSE(platform::path_to_utf8(e.path().filename()).starts_with(".")) << e.path();

        // With drums-2 gone, "drums." again replaces its own in drums-3.
        fs::remove_all(library / "drums-2");
        // The free drums-2 must not tempt it. "Drums." is the same name as the "drums." in drums-3
        // apart from case; taking the lower number would leave two instruments of one name.
        CommandOutcome again = way.save(tmp.path() / "src", "Drums.", std::nullopt);
        ASSERT_TRUE(again.is_reply()) << again.error_text();
        EXPECT_EQ(again.value()["instrument"]["id"], "drums-3");
        EXPECT_FALSE(fs::exists(library / "drums-2"));
    }
}

// The ways a new instrument is made by name: an SFZ import and an instrument
// from a recording. Each answers the new instrument's summary.
CommandOutcome make_by_name(bool recorded, const fs::path& src, const std::string& name,
                            const std::optional<std::string>& id = std::nullopt) {
    json::Value args = {{"name", name}};
    if (id) args["id"] = *id;
    // The two branches write their source files under src with fixed names. Saves that run inside
    // one another therefore need folders of their own, which is why callers pass "inner" and
    // "outer".
    if (!recorded) {
        write_wav(src / "a.wav", 220);
        write_file(src / "one.sfz", "<region> sample=a.wav\n");
        args["path"] = platform::path_to_utf8(src / "one.sfz");
        CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
        CommandOutcome out = sfz_import_command("sampled_import_sfz", args, ctx);
        // Reshapes the import's list into the form the recording command replies with; an error is
        // passed on as it is.
        return out.is_reply() ? CommandOutcome::reply({{"instrument", out.value()["imported"][0]}}) : out;
    }
    testing::TakeWriter w;
    w.silence(0.3);
    w.sine(57, 1.5, 0.3f);
    w.silence(0.4);
    EXPECT_TRUE(write_flac(src / "take.flac", {w.samples}, w.rate));
    args["path"] = platform::path_to_utf8(src / "take.flac");
    return run_recording_command("sampled_from_recording", args);
}

// Every instrument the listing gives: id → the names listed under it.
std::map<std::string, std::vector<std::string>> instruments_by_id() {
    CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
    CommandOutcome listed = sampled_list_command("sampled_instruments", json::Value::object(), ctx);
    EXPECT_TRUE(listed.is_reply()) << listed.error_text();
    // The names are kept in a vector so that two instruments under one id both show, instead of
    // one hiding the other.
    std::map<std::string, std::vector<std::string>> out;
    if (listed.is_reply())
        for (const auto& e : listed.value()["installed"])
            out[e["id"].get<std::string>()].push_back(e["name"].get<std::string>());
    return out;
}

// Two new instruments of names of one slug made at once, by either way in
// either order: the one made while the other holds "drums" (still building
// beside it) takes the next id, as it would after the other; one that chose
// "drums" just before the other came in moves on as well. Each is listed and
// loads under its own name. The same name twice at once is refused.
TEST(SampledCommands, NewInstrumentsAtOnceOfNamesOfOneSlugTakeIdsOfTheirOwn) {
    // The inner save runs while the outer one stands at held_at. At "held" the outer already owns
    // drums, so the inner gets drums-2. At "chosen" it has picked drums but does not own it yet:
    // the inner takes it, and the outer has to move on to drums-2.
    const struct {
        ClaimStep held_at;
        std::string outer, inner, outer_id, inner_id;
    } cases[] = {
        {ClaimStep::held, "Drums!", "drums?", "drums", "drums-2"},
        {ClaimStep::chosen, "drums?", "Drums!", "drums-2", "drums"},
    };
    // Two ways for the outer save, two for the inner and two steps make eight runs, each in a
    // library of its own.
    for (const bool outer_recorded : {false, true})
        for (const bool inner_recorded : {false, true})
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(outer_recorded ? "recording " : "import ") + c.outer + " held, " +
                             (inner_recorded ? "recording " : "import ") + c.inner + " made");
                TempDir tmp;
                EnvVar lib("QUELVOR_INSTRUMENTS_DIR", tmp.path() / "lib");
                EnvVar factory("QUELVOR_FACTORY_DIR", "");
                std::optional<CommandOutcome> inner;
                // Calling the lambda at once bounds the life of "inside": it is gone before the
                // listing and the loads below, but stays until the outer save has returned.
                CommandOutcome outer = [&] {
                    testing::InsideSave inside(c.held_at, [&] {
                        inner = make_by_name(inner_recorded, tmp.path() / "inner", c.inner);
                    });
                    return make_by_name(outer_recorded, tmp.path() / "outer", c.outer);
                }();
                // Empty if the outer save did not reach the step, in which case the two would not
                // have overlapped and the rest would prove nothing.
                ASSERT_TRUE(inner.has_value());
                ASSERT_TRUE(inner->is_reply()) << inner->error_text();
                ASSERT_TRUE(outer.is_reply()) << outer.error_text();
                EXPECT_EQ(outer.value()["instrument"]["id"], c.outer_id);
                EXPECT_EQ(inner->value()["instrument"]["id"], c.inner_id);
                EXPECT_EQ(instruments_by_id(), (std::map<std::string, std::vector<std::string>>{
                                                   {c.outer_id, {c.outer}}, {c.inner_id, {c.inner}}}));
                for (const auto& [name, id] : {std::pair{c.outer, c.outer_id}, std::pair{c.inner, c.inner_id}}) {
                    CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
                    CommandOutcome load = sampled_command("sampled_load", {{"instrument", name}}, ctx);
                    ASSERT_TRUE(load.is_reply()) << load.error_text();
                    EXPECT_EQ(load.value(), (json::Value{{"id", id}, {"loaded", name}}));
                }
            }
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recording" : "import");
        TempDir tmp;
        const fs::path library = tmp.path() / "lib";
        EnvVar lib("QUELVOR_INSTRUMENTS_DIR", library);
        EnvVar factory("QUELVOR_FACTORY_DIR", "");
        std::optional<CommandOutcome> again;
        {
            // " DRUMS! " differs from "Drums!" in case and outer spaces alone, so it counts as the
            // same name. It is not moved on to drums-2 the way "drums?" is, but refused for as
            // long as the other save holds the id.
            testing::InsideSave inside(ClaimStep::held, [&] { again = make_by_name(recorded, tmp.path() / "inner", " DRUMS! "); });
            ASSERT_TRUE(make_by_name(recorded, tmp.path() / "outer", "Drums!").is_reply());
        }
        ASSERT_TRUE(again.has_value());
        // The two ways word the refusal differently: the recording names the instrument, the
        // import the folder it would have written to.
        EXPECT_EQ(again->error_text(), recorded ? "another save of the instrument 'DRUMS!' is under way"
                                                : "an import into " + platform::path_to_utf8(library / "drums") +
                                                      " is already running");
        // The outer save is unharmed by the refused one, and no second instrument came of it.
        EXPECT_EQ(instruments_by_id(), (std::map<std::string, std::vector<std::string>>{{"drums", {"Drums!"}}}));
    }
}

// An instrument folder as an earlier build or another source left it: a
// recorded one, so that a recording may replace it too.
void write_instrument(const fs::path& folder, const std::string& id, const std::string& name) {
    // An id and a name are all the manifest gets, enough for the listing and for a load by either.
    write_file(folder / "instrument.json", json::write(json::Value{{"id", id}, {"name", name}}));
    write_file(folder / "recording.json", "{}");
}

// An item lying in a folder before a save: the name it holds, and whether
// the save is to replace it.
struct Held {
    // The folder name also serves as the id written into the manifest.
    std::string folder, name;
    // True when the folder must be gone after the save. False means that it still exists, but not
    // that its contents are the old ones: where it is the new instrument's id, the new one now
    // lies in it.
    bool replaced = false;
};

// Instruments an earlier build made for a name under an id the rules no
// longer give it (a device id on Linux, an id past the length a new one now
// gets, the factory's id, copies in the series): the name made again keeps
// one instrument, the new one, and the name and its id load it.
TEST(SampledCommands, NewInstrumentOfANameAgainReplacesItsOwnUnderAnEarlierId) {
    const std::string long_name(250, 'x');
    // In the third row "Con!" finds con held by "CON", another name that stays, and its own copy
    // in con-2; the new one goes to con-1 and con-2 disappears. In the fifth, "drums?" has two
    // copies, drums-2 and drums-3: the new one takes the lower, and the other is removed. The 250
    // letters of the long name are cut to the 246 a new id may have.
    const struct {
        std::string name;
        std::vector<Held> before;
        std::string id;
        bool linux_only;  // Windows opens "con" as a device
    } cases[] = {
        {"CON", {{"con", "CON", true}}, "con-1", true},
        {"con", {{"con", "CON", true}, {"con-1", "Con", false}}, "con-1", true},
        {"Con!", {{"con", "CON", false}, {"con-2", "Con!", true}}, "con-1", true},
        {long_name, {{long_name, long_name, true}}, std::string(246, 'x'), false},
        {"drums?", {{"drums", "Drums!", false}, {"drums-2", "drums?", false}, {"drums-3", "DRUMS?", true}}, "drums-2", false},
        {"Tine Keys", {{"tine-keys", "Tine Keys", true}}, "tine-keys-2", false},
        {"Mine", {{"my-old-copy", "Mine", false}}, "mine", false},  // put there by hand: it stays
    };
    for (const bool recorded : {false, true})
        for (const auto& c : cases) {
            if (c.linux_only && testing::on_windows) continue;
            SCOPED_TRACE((recorded ? "recording " : "sfz import ") + c.name + " over " + c.before.front().folder);
            TempDir tmp;
            const fs::path library = tmp.path() / "lib";
            EnvVar lib("QUELVOR_INSTRUMENTS_DIR", library);
            EnvVar factory("QUELVOR_FACTORY_DIR", tmp.path() / "factory");
            write_instrument(tmp.path() / "factory/instruments/tine-keys", "tine-keys", "Tine Keys");
            // Starts with the factory's instrument, which has to stay listed in every case, also
            // in the one where the library held a copy under the same id.
            std::map<std::string, std::vector<std::string>> want = {{"tine-keys", {"Tine Keys"}}};
            for (const Held& h : c.before) {
                write_instrument(library / platform::path_from_utf8(h.folder), h.folder, h.name);
                // An item under the new id is left out, as the entry set after the loop takes its
                // place.
                if (!h.replaced && h.folder != c.id) want[h.folder] = {h.name};
            }
            want[c.id] = {c.name};
            CommandOutcome made = make_by_name(recorded, tmp.path() / "src", c.name);
            ASSERT_TRUE(made.is_reply()) << made.error_text();
            EXPECT_EQ(made.value()["instrument"]["id"], c.id);
            EXPECT_EQ(instruments_by_id(), want);
            for (const Held& h : c.before)
                EXPECT_EQ(fs::exists(library / platform::path_from_utf8(h.folder)), !h.replaced) << h.folder;
            // nothing set aside or built is left behind
            for (const fs::path& entry : platform::folder_entries(library).value_or(std::vector<fs::path>{}))
                EXPECT_FALSE(platform::path_to_utf8(entry).starts_with('.')) << platform::path_to_utf8(entry);
            // Both have to lead to the new instrument; a copy left over under the same name could
            // otherwise answer for it.
            for (const std::string& reference : {c.name, c.id}) {
                CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
                CommandOutcome load = sampled_command("sampled_load", {{"instrument", reference}}, ctx);
                ASSERT_TRUE(load.is_reply()) << load.error_text();
                EXPECT_EQ(load.value(), (json::Value{{"id", c.id}, {"loaded", c.name}}));
            }
        }
}

// A new instrument never takes the id of another the library lists (one in a
// grouping folder, the factory's): each is listed, and loads, by its own id,
// and the factory's stays in the listing.
TEST(SampledCommands, NewInstrumentNeverTakesAnIdAnotherListedInstrumentHolds) {
    // The ids follow from what is set up below. "Violin" cannot have violin, which an instrument
    // inside Strings holds, though no folder of that name lies directly in the library. "Cello"
    // cannot have cello because "Cello" is held and case does not count. "Violin!" is another name
    // than "VIOLIN", so it gets a number of its own.
    const struct {
        std::string name;
        std::string id;
    } saves[] = {
        {"Violin", "violin-2"},   {"VIOLIN", "violin-2"},  // the same name again
        {"Tine Keys", "tine-keys-2"}, {"Cello", "cello-2"}, {"Violin!", "violin-3"},
    };
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recording" : "sfz import");
        TempDir tmp;
        const fs::path library = tmp.path() / "lib";
        EnvVar lib("QUELVOR_INSTRUMENTS_DIR", library);
        EnvVar factory("QUELVOR_FACTORY_DIR", tmp.path() / "factory");
        write_instrument(tmp.path() / "factory/instruments/tine-keys", "tine-keys", "Tine Keys");
        write_instrument(library / "Strings/Violin", "violin", "Violin");
        write_instrument(library / "Strings/Cello", "Cello", "Solo Cello");
        std::map<std::string, std::vector<std::string>> want = {
            {"tine-keys", {"Tine Keys"}}, {"violin", {"Violin"}}, {"Cello", {"Solo Cello"}}};
        for (const auto& save : saves) {
            SCOPED_TRACE(save.name);
            CommandOutcome made = make_by_name(recorded, tmp.path() / "src", save.name);
            ASSERT_TRUE(made.is_reply()) << made.error_text();
            EXPECT_EQ(made.value()["instrument"]["id"], save.id);
            // The second save of the name lands on the same key, so "VIOLIN" is what the listing
            // must show for violin-2.
            want[save.id] = {save.name};
        }
        // Nor does an id given as such take one another instrument has; its
        // own folder it still names.
        const struct {
            // Unlike an id made from a name, a given one is not moved on to the next number when
            // another instrument has it: it is refused. The error names it in its reduced form, so
            // "Tine Keys" appears as tine-keys.
            std::string id;
            std::string error;  // empty: made
        } given[] = {
            {"violin", "an instrument with the id violin already exists; choose another name"},
            {"Tine Keys", "an instrument with the id tine-keys already exists; choose another name"},
            {"CELLO", "an instrument with the id cello already exists; choose another name"},
            {"violin-2", ""},
        };
        for (const auto& g : given) {
            SCOPED_TRACE(g.id);
            CommandOutcome made = make_by_name(recorded, tmp.path() / "src", "Given", g.id);
            // A refused import leaves want as it was, so the listing compared below also shows
            // that nothing was written or replaced.
            if (!g.error.empty()) {
                EXPECT_EQ(made.error_text(), g.error);
                continue;
            }
            ASSERT_TRUE(made.is_reply()) << made.error_text();
            // The last row is the one that gets here: it replaces the instrument in violin-2,
            // whose name becomes "Given".
            want[ascii_slug(g.id)] = {"Given"};
        }
        EXPECT_EQ(instruments_by_id(), want);
        // The ids have to be told apart exactly: "violin" must load the one in Strings, not
        // violin-2 or violin-3, which begin the same way.
        for (const auto& [id, names] : want) {
            SCOPED_TRACE(id);
            CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
            CommandOutcome load = sampled_command("sampled_load", {{"instrument", id}}, ctx);
            ASSERT_TRUE(load.is_reply()) << load.error_text();
            EXPECT_EQ(load.value(), (json::Value{{"id", id}, {"loaded", names.front()}}));
        }
    }
}

// A folder import whose files would share a name names them by their paths
// below the folder, so each keeps an instrument of its own, and the same
// folder imported again replaces its own.
TEST(SampledCommands, FolderImportOfFilesOfOneName) {
    TempDir tmp;
    const fs::path library = tmp.path() / "lib";
    EnvVar lib("QUELVOR_INSTRUMENTS_DIR", library);
    EnvVar factory("QUELVOR_FACTORY_DIR", "");
    const fs::path src = tmp.path() / "src";
    write_wav(src / "a.wav", 220);
    // Three files are called main and two c, so they need their paths to tell them apart, while
    // solo does not. "a_b/c" and "a/b/c" still come to one name, "A B C", because the underscore
    // and the slash both turn into a space.
    for (const char* file : {"Organ/main.sfz", "Piano/main.sfz", "main.sfz", "solo.sfz", "a_b/c.sfz", "a/b/c.sfz"}) {
        std::string up;
        // One step up for each folder in the path: "a/b/c.sfz" has two slashes and gets
        // "../../a.wav", "main.sfz" has none and gets "a.wav".
        for (const char* c = file; *c; ++c) up += *c == '/' ? "../" : "";
        write_file(src / file, "<region> sample=" + up + "a.wav\n");
    }
    // The second import repeats the first with an id and a name given. For a folder these go in
    // front of what the paths yield: "lib" before the ids and "Set" before the names.
    const struct {
        json::Value args;
        std::vector<std::pair<std::string, std::string>> want;  // id, name in file order
    } imports[] = {
        {{},
         {{"organ-main", "Organ Main"}, {"piano-main", "Piano Main"}, {"a-b-c", "A B C"},
          {"a-b-c-2", "A B C 2"},  // the same name from two paths: numbered
          {"main", "Main"}, {"solo", "Solo"}}},
        {{{"id", "lib"}, {"name", "Set"}},
         {{"lib-organ-main", "Set Organ Main"}, {"lib-piano-main", "Set Piano Main"}, {"lib-a-b-c", "Set A B C"},
          {"lib-a-b-c-2", "Set A B C 2"}, {"lib-main", "Set Main"}, {"lib-solo", "Set Solo"}}},
    };
    std::map<std::string, std::string> kept;
    for (const auto& import : imports) {
        // The first row's empty braces make a null value, not an object, so an empty object stands
        // in before the path is set.
        json::Value args = import.args.is_object() ? import.args : json::Value::object();
        args["path"] = platform::path_to_utf8(src);
        SCOPED_TRACE(args.dump());
        // The second round has to give the same ids, including the numbered a-b-c-2; had it added
        // instruments beside the first ones, the final listing would hold more than kept.
        for (int round = 0; round < 2; ++round) {
            CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
            CommandOutcome out = sfz_import_command("sampled_import_sfz", args, ctx);
            ASSERT_TRUE(out.is_reply()) << out.error_text();
            ASSERT_EQ(out.value()["imported"].size(), import.want.size()) << out.value().dump(1);
            EXPECT_EQ(out.value()["failed"].size(), 0u);
            for (std::size_t i = 0; i < import.want.size(); ++i) {
                EXPECT_EQ(out.value()["imported"][i]["id"], import.want[i].first);
                EXPECT_EQ(out.value()["imported"][i]["name"], import.want[i].second);
            }
        }
        for (const auto& [id, name] : import.want) kept[id] = name;
    }
    // What the replies named is what the library holds, and each name loads its own.
    EXPECT_EQ(listed_instruments(), kept);
    CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
    for (const auto& [id, name] : kept) {
        // Many of these names are part of another, "Main" of "Set Main" and "A B C" of "A B C 2",
        // so this works only if an equal name goes before a partial one.
        CommandOutcome load = sampled_command("sampled_load", {{"instrument", name}}, ctx);
        ASSERT_TRUE(load.is_reply()) << name << ": " << load.error_text();
        EXPECT_EQ(load.value()["id"], id);
    }
}

// A folder import names each instrument by its file: those ids too keep
// another instrument's folder, and the same folder imported again replaces
// its own. A given id names its folder whatever it holds.
TEST(SampledCommands, FolderImportUnderAnotherInstrumentsIdKeepsThatOne) {
    TempDir tmp;
    const fs::path library = tmp.path() / "lib";
    EnvVar lib("QUELVOR_INSTRUMENTS_DIR", library);
    const fs::path src = tmp.path() / "src";
    write_wav(src / "a.wav", 220);
    for (const char* file : {"Βιολί 1.sfz", "Βιολί.sfz", "Τσέλο 1.sfz"})
        write_file(src / platform::path_from_utf8(file), "<region> sample=a.wav\n");
    CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
    // In file order, where the space of the first name sorts before the dot of the second. Digits
    // are the sole ASCII left in the first and third names, so both ask for 1 and the later gets
    // 1-2; the second has nothing left and falls back to "instrument".
    const std::vector<std::pair<std::string, std::string>> want = {
        {"1", "Βιολί 1"}, {"instrument", "Βιολί"}, {"1-2", "Τσέλο 1"}};
    for (int round = 0; round < 2; ++round) {
        CommandOutcome out = sfz_import_command("sampled_import_sfz", {{"path", platform::path_to_utf8(src)}}, ctx);
        ASSERT_TRUE(out.is_reply()) << out.error_text();
        ASSERT_EQ(out.value()["imported"].size(), want.size()) << out.value().dump(1);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(out.value()["imported"][i]["id"], want[i].first);
            EXPECT_EQ(load_manifest(library / want[i].first)->name, want[i].second);
        }
    }
    // Hidden entries are counted too, so a working folder left behind would make the number too
    // high.
    std::size_t folders = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(library)) ++folders;
    EXPECT_EQ(folders, want.size());

    // The folder 1 belongs to another instrument, yet here the given id replaces it: it lies
    // directly in the library, unlike one in a grouping folder or the factory's, whose id is
    // refused.
    CommandOutcome given = sfz_import_command(
        "sampled_import_sfz",
        {{"path", platform::path_to_utf8(src / platform::path_from_utf8("Τσέλο 1.sfz"))}, {"id", "1"}, {"name", "Other"}},
        ctx);
    ASSERT_TRUE(given.is_reply()) << given.error_text();
    EXPECT_EQ(given.value()["imported"][0]["id"], "1");
    EXPECT_EQ(load_manifest(library / "1")->name, "Other");
}

// Folders whose full paths pass 260 characters (where std::filesystem's
// listing stops under mingw): a folder import finds the SFZ file there, its
// sample and its licence, and an instrument in a grouping folder of a long
// name is listed and loads.
TEST(SampledCommands, FoldersPastTheOldPathLimitAreListed) {
    // Repeats a piece of text rather than a char, because the letters passed to it take two bytes
    // each in UTF-8.
    const auto times = [](std::string_view text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    // Single names stay within 255 bytes, as 120 letters of two bytes are 240; it is the whole
    // path that gets long. In the first row "src", the 250 letters, "Strings" and "Violin.sfz"
    // come to 273 characters with their separators, before the temporary folder is added. The last
    // two rows make one side short, so a failure shows which side it comes from.
    struct Case { std::vector<std::string> source; std::string group; } cases[] = {
        {{std::string(250, 's')}, std::string(250, 'g')},
        {{"\u00C4 " + std::string(150, 'n'), std::string(240, 'd')}, "\u00C4 " + std::string(200, 'g')},
        {{times("\u039E", 100), times("\u0416", 100)}, times("\u03A8", 120)},
        {{"short"}, std::string(250, 'g')},
        {{std::string(250, 's')}, "short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group.size());
        TempDir tmp;
        fs::path folder = tmp.path() / "src";
        for (const std::string& part : c.source) folder /= platform::path_from_utf8(part);
        write_wav(folder / "Strings" / "a3.wav", 220);
        // The sample is written in another case than the file on disk. Where file names are
        // case-sensitive, opening the path as given would fail, so the import has to find it in
        // the folder's listing.
        write_file(folder / "Strings" / "Violin.sfz", "<region> sample=A3.WAV\n");
        write_file(folder / "Strings" / "LICENSE.txt", "CC0 1.0 Universal\n");
        const fs::path library = tmp.path() / "lib";
        const fs::path group = library / platform::path_from_utf8(c.group);
        {
            // For the import the long-named folder is itself the library, so the instrument lands
            // directly in it. Afterwards the library is the folder above, which turns the same
            // folder into a grouping folder to be searched.
            EnvVar lib("QUELVOR_INSTRUMENTS_DIR", group);
            CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
            const CommandOutcome out =
                sfz_import_command("sampled_import_sfz", {{"path", platform::path_to_utf8(tmp.path() / "src")}}, ctx);
            ASSERT_TRUE(out.is_reply()) << out.error_text();
            ASSERT_EQ(out.value()["imported"].size(), 1u) << out.value().dump(1);
            EXPECT_EQ(out.value()["imported"][0]["id"], "violin");
            EXPECT_EQ(out.value()["imported"][0]["license"], "CC0-1.0");
            EXPECT_EQ(out.value()["imported"][0]["samples"], 1);
            EXPECT_FALSE(out.value()["imported"][0].contains("problems")) << out.value()["imported"][0]["problems"].dump();
        }
        EnvVar lib("QUELVOR_INSTRUMENTS_DIR", library);
        const auto listed = listed_instruments();
        // Looks for the one entry instead of comparing the whole map, since the factory folder is
        // not set here.
        EXPECT_TRUE(listed.contains("violin") && listed.at("violin") == "Violin") << listed.size();
        CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
        const CommandOutcome load = sampled_command("sampled_load", {{"instrument", "violin"}}, ctx);
        ASSERT_TRUE(load.is_reply()) << load.error_text();
        EXPECT_EQ(load.value(), (json::Value{{"id", "violin"}, {"loaded", "Violin"}}));
    }
}

// Files and folders named by paths of another script: each way in finds
// them, and what it makes loads.
TEST(SampledCommands, PathsOfAnotherScript) {
    // A path built from a plain char string is read in the system's code page on Windows, so these
    // UTF-8 names have to go through path_from_utf8.
    const auto named = [](const fs::path& p, const char* name) { return p / platform::path_from_utf8(name); };
    // Writes a recording and returns its path as UTF-8, so that the call can stand right inside a
    // command's arguments.
    const auto take = [](const fs::path& path) {
        testing::TakeWriter w;
        w.silence(0.3);
        w.sine(57, 1.5, 0.3f);
        w.silence(0.4);
        EXPECT_TRUE(write_flac(path, {w.samples}, w.rate));
        return platform::path_to_utf8(path);
    };
    using Way = std::function<CommandOutcome(const fs::path& dir)>;
    // Each way gets a folder named in another script, puts its source files there and returns the
    // outcome of the command under test.
    const struct {
        const char* what;
        const char* folder;
        Way run;
    } ways[] = {
        {"sfz file", "Ξύλινα πνευστά",
         [&](const fs::path& dir) {
             write_wav(named(dir, "Νότα.wav"), 220);
             write_file(named(dir, "Φλάουτο 1.sfz"), "<region> sample=Νότα.wav\n");
             CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
             return sfz_import_command("sampled_import_sfz",
                                       {{"path", platform::path_to_utf8(named(dir, "Φλάουτο 1.sfz"))}}, ctx);
         }},
        {"sfz folder", "Струнные",
         [&](const fs::path& dir) {
             write_wav(named(dir, "нота.wav"), 220);
             write_file(named(dir, "Виолончель.sfz"), "<region> sample=нота.wav\n");
             CommandContext ctx = make_command_context("sampled", {}, std::nullopt);
             return sfz_import_command("sampled_import_sfz", {{"path", platform::path_to_utf8(dir)}}, ctx);
         }},
        {"from a recording", "Записи",
         [&](const fs::path& dir) {
             return run_recording_command("sampled_from_recording",
                                          {{"path", take(named(dir, "Виолончель.flac"))}, {"name", "Cello"}});
         }},
        {"a take added", "Λήψεις",
         [&](const fs::path& dir) {
             // The first take lies outside the folder under a plain name, so the path in the other
             // script matters to the added take alone. If the instrument cannot be made, that
             // error is returned as the way's outcome.
             CommandOutcome made = run_recording_command(
                 "sampled_from_recording", {{"path", take(dir.parent_path() / "first.flac")}, {"name", "Cello"}});
             if (!made.is_reply()) return made;
             return run_recording_command("sampled_recording_add",
                                          {{"instrument", "Cello"}, {"path", take(named(dir, "Δεύτερη.flac"))}});
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        TempDir tmp;
        const fs::path library = tmp.path() / "lib";
        EnvVar lib("QUELVOR_INSTRUMENTS_DIR", library);
        CommandOutcome out = way.run(named(tmp.path(), way.folder));
        EXPECT_TRUE(out.is_reply()) << out.error_text();
        // Goes on to the next way, so that a failure in one does not hide how the others fare.
        if (!out.is_reply()) continue;
        std::size_t made = 0;
        for (const auto& e : fs::directory_iterator(library)) {
            if (platform::path_to_utf8(e.path().filename()).starts_with(".")) continue;
            ++made;
            Result<Manifest> m = load_manifest(e.path());
            ASSERT_TRUE(m) << m.error();
            // Beyond loading, the manifest is checked against its folder, and the list of
            // complaints has to be empty.
            EXPECT_EQ(check_manifest(*m, e.path()), std::vector<std::string>{});
        }
        // For the added take this also shows that the rebuilt instrument took the place of the
        // first one and did not end up beside it.
        EXPECT_EQ(made, 1u);
    }
}

}  // namespace
}  // namespace quelvor
