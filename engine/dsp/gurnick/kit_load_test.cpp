// The kit library, the kit layout and the process-wide kit loads.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/kit_load.h"
#include "files/utf8_path.h"
#include "os/known_folders.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, so a test can name a deep path in one call. Binary mode
// keeps the byte count equal to the text's length on Windows too, which the size tests count on.
// The stream is a temporary and closes at the end of the statement, so the text has left it before
// the function returns.
void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The text goes in unchecked, so a test can also plant a kit.json that does not parse, such as
// "{".
void write_kit(const fs::path& folder, std::string_view json) { write_file(folder / "kit.json", json); }

// One channel of a constant value; the default 4800 frames at 48000 Hz last 0.1 s, which keeps
// decoding short. The ASSERT leaves only this helper when it fails, not the test that called it.
void write_tone(const fs::path& p, float level = 0.5f, std::size_t frames = 4800) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(write_wav_file(p, AudioChannels{std::vector<float>(frames, level)}, 48000.0));
}

// A two-mic kit with one pad whose files exist.
void write_small_kit(const fs::path& folder) {
    write_tone(folder / "samples/k-close.wav");
    write_tone(folder / "samples/k-room.wav", 0.25f);
    write_kit(folder, R"({"id": "small", "name": "Small", "mics": ["close", "room"],
        "pads": [{"note": 36, "name": "Kick", "layers": [{"vel": [1, 127], "rr": [
            {"files": {"close": "samples/k-close.wav", "room": "samples/k-room.wav"}}]}]}]})");
}

// Library kits come first and user kits after them, each group by name without regard to case:
// "alpha" goes before "Beta", and "Aardvark" comes last although its name sorts first.
TEST(KitLibrary, ListingOrderAndWhatIsNoKit) {
    testing::TempFolder lib;
    write_kit(lib / "z", R"({"name": "Zeta", "category": "Acoustic"})");
    write_kit(lib / "a", R"({"name": "alpha"})");
    write_kit(lib / "b", R"({"name": "Beta"})");
    write_kit(lib / "user/aa", R"({"name": "Aardvark"})");
    // The folder "user" has a kit.json of its own here, so it is listed as a library kit, while
    // the folders inside it count as user kits.
    write_kit(lib / "user", R"({"name": "User Itself"})");
    fs::create_directories(lib / "empty");
    // Here kit.json is a folder, so the name exists but there is no file to read.
    fs::create_directories(lib / "folder-file/kit.json");
    write_kit(lib / "broken", "{");
    // "{}" alone is enough for a kit (a later test builds a load request from it), so this folder
    // is left out for its name with the leading dot, not for its content.
    write_kit(lib / ".installing-x", "{}");
    write_file(lib / "plain.txt", "x");
    const auto kits = list_kits(lib.path());
    std::vector<std::string> names;
    for (const auto& k : kits) names.push_back(k.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "User Itself", "Zeta", "Aardvark"}));
    // "alpha" gives no category and gets the default one. "Acoustic" below comes back in lower
    // case, and a kit under "user" gets the category "user".
    EXPECT_EQ(kits[0].category, "electronic");
    EXPECT_EQ(kits[3].category, "acoustic");
    EXPECT_EQ(kits[4].category, "user");
    EXPECT_TRUE(kits[4].user);
    EXPECT_FALSE(kits[2].user);
    testing::EnvVar env("QUELVOR_KITS_DIR", "/no/such/folder");
    EXPECT_EQ(kits_dir(), fs::path("/no/such/folder"));
    // A library folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(list_kits(kits_dir()).empty());
}

// The lookups go from exact to loose: the id or the name, then the slug, then a part of either.
// The two acoustic kits are crossed on purpose, the id of one being the slug of the other's name,
// so a wrong order of these steps returns the wrong kit.
TEST(KitLibrary, FindByIdNameSlugAndPath) {
    testing::TempFolder lib;
    write_kit(lib / "one", R"({"id": "acoustic-kit", "name": "Studio"})");
    write_kit(lib / "two", R"({"id": "other", "name": "Acoustic Kit"})");
    write_kit(lib / "user/mine", R"({"id": "mine", "name": "My Kit"})");
    // The name goes before another kit whose id is only its slug.
    EXPECT_EQ(find_kit(lib.path(), "acoustic kit")->id, "other");
    EXPECT_EQ(find_kit(lib.path(), "  ACOUSTIC Kit ")->id, "other");
    EXPECT_EQ(find_kit(lib.path(), "Acoustic-KIT")->id, "acoustic-kit");  // the id itself
    // The underscore and the exclamation mark match no id and no name; the slug "acoustic-kit"
    // does.
    EXPECT_EQ(find_kit(lib.path(), "Acoustic_Kit!")->id, "acoustic-kit");  // no id or name: the slug
    EXPECT_EQ(find_kit(lib.path(), "studio")->id, "acoustic-kit");
    // All three kits hold "kit" in their id or name. By name the order is Acoustic Kit, My Kit,
    // Studio, so the first one, with the id "other", is returned.
    EXPECT_EQ(find_kit(lib.path(), "kit")->id, "other");  // pass 3: the first in name order
    EXPECT_FALSE(find_kit(lib.path(), ""));
    EXPECT_FALSE(find_kit(lib.path(), "   "));
    EXPECT_FALSE(find_kit(lib.path(), "\u3000"));  // blank in Unicode
    const auto id_of = [&](std::string_view reference) {
        auto found = find_kit(lib.path(), reference);
        return found ? found->id : std::string("(none)");
    };
    // A reference whose slug is empty and that no name holds names no kit
    // (the empty slug is no part of an id).
    EXPECT_EQ(id_of("!!!"), "(none)");
    // These kits are added after the lookups above and must still be found by the ones below.
    // Their names have no Latin letters, so they are matched by the name itself.
    write_kit(lib / "three", R"({"id": "drums-ru", "name": "Ударные"})");
    write_kit(lib / "four", R"({"id": "kit-jp", "name": "ドラム キット"})");
    EXPECT_EQ(id_of("Ударные"), "drums-ru");    // pass 2 by the name
    EXPECT_EQ(id_of(" УДАРНЫЕ "), "drums-ru");  // Unicode lower-casing and trimming
    EXPECT_EQ(id_of("ドラム キット"), "kit-jp");
    EXPECT_EQ(id_of("ドラム"), "kit-jp");  // part of its name
    EXPECT_EQ(id_of("Барабаны"), "(none)");
    // A full path names the kit directly. The kit still counts as a user kit because its folder
    // lies in the library's "user" folder.
    auto by_path = find_kit(lib.path(), platform::path_to_utf8((lib / "user/mine")));
    ASSERT_TRUE(by_path);
    EXPECT_TRUE(by_path->user);
#ifdef _WIN32
    // "~" is the system's profile folder on Windows (it cannot be moved): a
    // kit in a fresh folder of the test's own under it.
    const auto profile = platform::profile_dir();
    ASSERT_TRUE(profile);
    testing::TempFolder in_profile(*profile);
    ASSERT_FALSE(in_profile.path().empty());
    write_kit(in_profile / "two", R"({"id": "other", "name": "Acoustic Kit"})");
    auto by_home = find_kit(lib.path(), "~/" + platform::path_to_utf8(in_profile.path().filename()) + "/two");
#else
    // With HOME pointing at the library, "~/two" means the folder "two" written above.
    testing::EnvVar home("HOME", lib.path());
    auto by_home = find_kit(lib.path(), "~/two");
#endif
    ASSERT_TRUE(by_home);
    EXPECT_EQ(by_home->id, "other");
    EXPECT_FALSE(by_home->user);
}

// The folder is looked for in steps: the stored path if it is there, then the kit id, then the
// last part of the stored path taken as a name.
TEST(KitLibrary, ResolveStateToFolder) {
    testing::TempFolder lib;
    write_kit(lib / "deep", R"({"id": "deep-kit", "name": "Deep Kit"})");
    testing::EnvVar env("QUELVOR_KITS_DIR", lib.path());
    KitState s;
    s.kit = platform::path_to_utf8((lib / "deep"));
    EXPECT_EQ(resolve_kit_folder(s), fs::path(*s.kit));
    // The path leads nowhere, as after a library has moved, so the id decides.
    s.kit = "/gone/elsewhere";
    s.kit_id = "deep-kit";
    EXPECT_EQ(resolve_kit_folder(s), lib / "deep");
    s.kit_id.reset();
    // Without an id only the path's last part, "Deep Kit", is left, and it matches the kit's name
    // although the folder is called "deep".
    s.kit = "/gone/Deep Kit";
    EXPECT_EQ(resolve_kit_folder(s), lib / "deep");
    EXPECT_FALSE(resolve_kit_folder(KitState{}));
}

TEST(KitLibrary, ManifestCacheFollowsTheFileTime) {
    testing::TempFolder lib;
    write_kit(lib / "k", R"({"name": "First"})");
    auto a = load_manifest_cached(lib / "k");
    // The trailing slash must lead to the same cache entry: the pointers compared below are equal
    // only if both calls return one shared manifest.
    auto b = load_manifest_cached(lib / "k/");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    write_kit(lib / "k", R"({"name": "Second"})");
    // (a time of its own, as the rewrite may fall within the first's tick)
    std::error_code ec;
    // The time moves back by a year, not forward, so the cache has to reread on any different
    // time; a check for a newer one would keep "First".
    fs::last_write_time(lib / "k/kit.json", fs::last_write_time(lib / "k/kit.json") - std::chrono::hours(24 * 365), ec);
    ASSERT_FALSE(ec) << ec.message();
    auto c = load_manifest_cached(lib / "k");
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)->name, "Second");
    fs::remove(lib / "k/kit.json");
    // A manifest still in the cache must not hide that its file is gone: the result is an error,
    // not "Second".
    auto gone = load_manifest_cached(lib / "k");
    ASSERT_FALSE(gone);
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the path after it open.
    EXPECT_EQ(gone.error().rfind("cannot read ", 0), 0u);
}

TEST(KitLibrary, SamplesSizeWalkSurvivesLinkLoops) {
    testing::TempFolder lib;
    write_file(lib / "k/samples/a.bin", std::string(100, 'x'));
    write_file(lib / "k/samples/sub/b.bin", std::string(50, 'x'));
    std::error_code ec;
    // The link inside "sub" points back at "samples", so a walk that follows it would meet the
    // same files again and count more than 100 + 50 = 150 bytes. The error_code form does not
    // throw, which lets the test be skipped where no link can be made.
    fs::create_directory_symlink(lib / "k/samples", lib / "k/samples/sub/loop", ec);
#ifdef _WIN32
    if (ec) GTEST_SKIP() << "no symbolic link made (" << ec.message() << "): Windows makes one only with a privilege, wine none";
#endif
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(kit_samples_bytes(lib / "k"), 150u);
}

// A kit folder of a long name (its full path past 260 characters) beside
// another of other samples: each is measured by its own files.
TEST(KitLibrary, SamplesSizeOfAKitWithALongName) {
    testing::TempFolder lib;
    const fs::path user = lib / "user";
    // 243 characters stay within the usual limit of 255 for one name, while "/user/", this name
    // and "/samples/sub" add up to 261 characters, so the full path passes 260 however short the
    // temp folder's own path is.
    const fs::path kit = user / std::string(243, 'k');
    write_file(kit / "samples/a.bin", std::string(100, 'x'));
    write_file(kit / "samples/sub/b.bin", std::string(50, 'x'));
    // This name is the first 242 characters of the other one, so the two folders differ only at
    // the very end of a long name. Their sizes, 7 and 150 bytes, tell which one was measured.
    write_file(user / std::string(242, 'k') / "samples/c.bin", std::string(7, 'x'));
    ASSERT_GT((kit / "samples" / "sub").native().size(), 260u);
    EXPECT_EQ(kit_samples_bytes(kit), 150u);
    EXPECT_EQ(kit_samples_bytes(user / std::string(242, 'k')), 7u);
}

// The library grows step by step, and each added kit has to win over the earlier choice. The names
// run against the ranking, from "A User Kit" to "D Starter", so taking the first by name would
// fail.
TEST(KitLibrary, NewSamplersStartWithTheDefaultKit) {
    testing::TempFolder lib;
    testing::EnvVar factory("QUELVOR_FACTORY_DIR", "");  // this library alone, not the build's own kits
    testing::EnvVar env("QUELVOR_KITS_DIR", lib.path());
    // With no kit in the library the state still names the starter kit by its id, with a null
    // path, and the next check expects that id among the install requests.
    EXPECT_EQ(initial_kit_state_text(), R"({"kit":null,"kit_id":"starter-kit","pads":{},"mics":{},"samples":[]})");
    const auto asked = kit_install_requests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "starter-kit"), asked.end());
    // First by name and acoustic as well, yet it must not be chosen once a library kit exists,
    // because it is a user kit.
    write_kit(lib / "user/u", R"({"id": "u", "name": "A User Kit", "category": "acoustic"})");
    write_kit(lib / "e", R"({"id": "e", "name": "B Electro"})");
    EXPECT_EQ(parse_kit_state(initial_kit_state_text()).kit_id, "e");  // the first that is not a user kit
    write_kit(lib / "a", R"({"id": "a", "name": "C Acoustic", "category": "Acoustic"})");
    EXPECT_EQ(parse_kit_state(initial_kit_state_text()).kit_id, "a");  // the first acoustic library kit
    write_kit(lib / "s", R"({"id": "starter-kit", "name": "D Starter"})");
    const KitState chosen = parse_kit_state(initial_kit_state_text());
    EXPECT_EQ(chosen.kit_id, "starter-kit");
    // A kit that was found is stored with its path as well as its id, unlike the state for an
    // empty library.
    EXPECT_EQ(chosen.kit, platform::path_to_utf8((lib / "s")));
}

TEST(KitLayout, AssignmentsLandAsTheModesSay) {
    KitManifest m;
    m.mics = {"close", "room"};
    PadDef snare;
    snare.note = 38;
    snare.name = "Snare";
    snare.layers = {LayerDef{{1, 50}, {RrDef{{{"close", "s1.wav"}}}}}, LayerDef{{51, 127}, {RrDef{{{"close", "s2.wav"}}}}}};
    m.pads = {snare};
    // The velocity range is given backwards, 60 to 40, and is put in order. The new layer takes 40
    // to 60 and the old ones make room: 1-50 shrinks to 1-39 and 51-127 to 61-127, so no velocity
    // is covered twice or left out.
    auto layout = build_kit_layout(m, {Assign{38, std::nullopt, "x.wav", "add_layer", std::nullopt,
                                              std::array<std::uint8_t, 2>{60, 40}, std::string("room")}});
    const auto& layers = layout.pads[0].layers;
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].vel, (std::array<std::uint8_t, 2>{1, 39}));
    EXPECT_EQ(layers[1].vel, (std::array<std::uint8_t, 2>{40, 60}));
    EXPECT_EQ(layers[1].rr[0].files.at("room"), "x.wav");
    EXPECT_TRUE(layers[1].rr[0].user_file);
    EXPECT_EQ(layers[2].vel, (std::array<std::uint8_t, 2>{61, 127}));

    // The layout is built from a copy, so m keeps its own pads through every call; only this line
    // changes it, and each case below starts from one full-range layer.
    m.pads[0].layers = {LayerDef{{1, 127}, {RrDef{{{"close", "s.wav"}}}}}};
    // Without a range the new layer takes the top of the full-range one: 1-127 becomes 1-99, and
    // 100-127 plays the new file.
    auto split = build_kit_layout(m, {Assign{38, std::nullopt, "n.wav", "add_layer"}});
    ASSERT_EQ(split.pads[0].layers.size(), 2u);
    EXPECT_EQ(split.pads[0].layers[0].vel, (std::array<std::uint8_t, 2>{1, 99}));
    EXPECT_EQ(split.pads[0].layers[1].vel, (std::array<std::uint8_t, 2>{100, 127}));

    // Notes 70 and 71 have no pad yet, so each gets a new one. It is named after the file without
    // folder and extension, or "Sample" when the file is empty. Note 38 keeps its pad and only
    // takes the given name.
    auto fresh = build_kit_layout(m, {Assign{70, std::nullopt, "one/snare_top.wav", "rr", std::nullopt, std::nullopt,
                                             std::string("nope")},
                                      Assign{71, std::nullopt, "", "replace"}, Assign{38, std::string("Top"), "t.wav"}});
    ASSERT_EQ(fresh.pads.size(), 3u);
    EXPECT_EQ(fresh.pads[1].name, "snare_top");
    EXPECT_EQ(fresh.pads[1].group, "perc");
    EXPECT_EQ(fresh.pads[1].layers[0].rr[0].files.count("close"), 1u);  // unknown mic: the first mic
    EXPECT_EQ(fresh.pads[2].name, "Sample");
    EXPECT_EQ(fresh.pads[0].name, "Top");
    EXPECT_EQ(fresh.pads[0].layers.size(), 1u);

    // The assignments apply in order. The second one's index 5 is past the single layer, so its
    // file replaces what the first one left, and one layer with one round robin remains.
    auto rr = build_kit_layout(m, {Assign{38, std::nullopt, "r.wav", "rr", 0}, Assign{38, std::nullopt, "z.wav", "layer", 5}});
    EXPECT_EQ(rr.pads[0].layers.size(), 1u);  // a layer index past the pad's layers replaces them
    EXPECT_EQ(rr.pads[0].layers[0].rr.size(), 1u);
    EXPECT_EQ(rr.pads[0].name, "Snare");
}

// The fingerprint has to change with whatever changes the decoded samples and with nothing else;
// otherwise samplers would share a wrong kit or decode the same one twice.
TEST(KitLoad, FingerprintNamesTheLoad) {
    testing::TempFolder lib;
    write_small_kit(lib / "small");
    KitState s;
    s.kit = platform::path_to_utf8((lib / "small"));
    auto a = build_kit_load_request(s, 48000.0);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->muted_mics.empty());
    const std::uint64_t f = kit_load_fingerprint(*a);
    EXPECT_NE(f, 0u);
    KitState level = s;
    // A mic's level does not alter what is decoded, so turning it keeps the load; muting the mic,
    // as below, names another one.
    level.mics["room"] = {{"level_db", -6.0}};
    EXPECT_EQ(kit_load_fingerprint(*build_kit_load_request(level, 48000.0)), f);
    KitState muted = s;
    muted.mics["room"] = {{"mute", 1.0}};
    auto m = build_kit_load_request(muted, 48000.0);
    EXPECT_EQ(m->muted_mics, std::vector<std::string>{"room"});
    EXPECT_NE(kit_load_fingerprint(*m), f);
    KitLoadRequest other_rate = *a;
    // The rate is part of the fingerprint, although same_kit_load_request leaves it out.
    other_rate.sample_rate = 44100.0;
    EXPECT_NE(kit_load_fingerprint(other_rate), f);
    fs::remove(lib / "small/kit.json");
    // The request itself is unchanged here: the fingerprint also looks at kit.json on disk, so a
    // kit whose file has changed gets a load of its own.
    EXPECT_NE(kit_load_fingerprint(*a), f);
    EXPECT_FALSE(build_kit_load_request(s, 48000.0));
}

TEST(KitLoad, EqualRequestsShareOneLoadAndMovedSlotsAreSkipped) {
    testing::TempFolder lib;
    write_small_kit(lib / "small");
    KitState s;
    s.kit = platform::path_to_utf8((lib / "small"));
    auto request = build_kit_load_request(s, 48000.0);
    auto again = request;
    auto first = std::make_shared<KitSlot>(), second = std::make_shared<KitSlot>(), moved = std::make_shared<KitSlot>();
    // The table and its counter belong to the whole process and other tests add to them, so only
    // the difference counts.
    const std::uint64_t before = kit_loads_started();
    start_kit_load(first, request, 48000.0);
    start_kit_load(second, again, 48000.0);
    auto third = request;
    start_kit_load(moved, third, 48000.0);
    // The slot is still known to the load it joined, but its wanted fingerprint no longer matches,
    // so the finished kit must pass it by.
    moved->requested.store(12345);  // it wants something else now
    EXPECT_TRUE(wait_for_kit_load(first));
    EXPECT_TRUE(wait_for_kit_load(second));
    // Three starts of equal requests make one load.
    EXPECT_EQ(kit_loads_started(), before + 1);
    ASSERT_TRUE(first->kit.load());
    // The pointers are compared, not the contents: both slots hold the very same kit.
    EXPECT_EQ(first->kit.load(), second->kit.load());
    EXPECT_FALSE(moved->kit.load());
    const LoadedKitPtr kit = first->kit.load();
    EXPECT_EQ(kit->request_key, first->requested.load());
    EXPECT_EQ(kit->name, "Small");
    EXPECT_EQ(kit_load_status(kit->request_key).kind, KitLoadStatus::Kind::loaded);

    // A muted mic is not decoded; its round robin stays.
    KitState muted = s;
    muted.mics["room"] = {{"mute", 1.0}};
    auto mreq = build_kit_load_request(muted, 48000.0);
    auto mslot = std::make_shared<KitSlot>();
    start_kit_load(mslot, mreq, 48000.0);
    ASSERT_TRUE(wait_for_kit_load(mslot));
    const LoadedKitPtr mkit = mslot->kit.load();
    ASSERT_TRUE(mkit);
    // mic_samples follows the order of the kit's mics: 0 is "close", 1 is the muted "room", whose
    // place stays empty so the indices do not shift.
    EXPECT_TRUE(mkit->pads[0].layers[0].rr[0].mic_samples[0]);
    EXPECT_FALSE(mkit->pads[0].layers[0].rr[0].mic_samples[1]);

    std::optional<KitLoadRequest> none;
    // Starting without a request resets both the wanted fingerprint and the kit, so the slot lets
    // go of its share.
    start_kit_load(first, none, 48000.0);
    EXPECT_EQ(first->requested.load(), 0u);
    EXPECT_FALSE(first->kit.load());
}

TEST(KitLoad, FailuresAndPathsOutsideTheKit) {
    testing::TempFolder lib;
    write_tone(lib / "outside.wav");
    write_tone(lib / "k/samples/in.wav");
    // Pad 36 has one file outside the kit and one inside, pad 38 names an outside file by its full
    // path, and pad 40 names a file that does not exist. dump() adds the quotes and escapes the
    // path, which matters for the backslashes on Windows.
    write_kit(lib / "k", R"({"pads": [
        {"note": 36, "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "../outside.wav"}}, {"files": {"main": "samples/in.wav"}}]}]},
        {"note": 38, "layers": [{"vel": [1, 127], "rr": [{"files": {"main": )" + nlohmann::json(platform::path_to_utf8(lib / "outside.wav")).dump() + R"(}}]}]},
        {"note": 40, "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/missing.wav"}}]}]}]})");
    KitState s;
    s.kit = platform::path_to_utf8((lib / "k"));
    s.samples = {Assign{41, std::nullopt, platform::path_to_utf8((lib / "outside.wav"))}};  // the user's own file may be anywhere
    auto request = build_kit_load_request(s, 48000.0);
    auto slot = std::make_shared<KitSlot>();
    start_kit_load(slot, request, 48000.0);
    ASSERT_TRUE(wait_for_kit_load(slot));
    const LoadedKitPtr kit = slot->kit.load();
    ASSERT_TRUE(kit);
    // One bad file does not fail the kit. Pad 36 keeps its good round robin, while 38 and 40 have
    // nothing left to play and are dropped.
    ASSERT_EQ(kit->pads.size(), 2u);  // 36 with its one inside file, 41 the assignment
    EXPECT_EQ(kit->pads[0].layers[0].rr.size(), 1u);
    EXPECT_EQ(kit->pads[1].note, 41);
    const std::string problems = [&] {
        std::string all;
        for (const auto& p : kit->errors) all += p + "\n";
        return all;
    }();
    EXPECT_NE(problems.find("../outside.wav: outside the kit folder"), std::string::npos) << problems;
    EXPECT_NE(problems.find(platform::path_to_utf8((lib / "outside.wav")) + ": outside the kit folder"), std::string::npos) << problems;
    EXPECT_NE(problems.find("missing.wav: "), std::string::npos) << problems;

    // A kit.json broken after the request was built fails the load.
    write_kit(lib / "bad", "{}");
    KitState b;
    b.kit = platform::path_to_utf8((lib / "bad"));
    auto breq = build_kit_load_request(b, 48000.0);
    ASSERT_TRUE(breq);
    write_kit(lib / "bad", "{");
    auto bslot = std::make_shared<KitSlot>();
    start_kit_load(bslot, breq, 48000.0);
    // True means only that the load is no longer running; the status below tells that it failed.
    ASSERT_TRUE(wait_for_kit_load(bslot));
    auto status = kit_load_status(bslot->requested.load());
    EXPECT_EQ(status.kind, KitLoadStatus::Kind::failed);
    EXPECT_NE(status.message.find(" is not a valid kit: "), std::string::npos);
    EXPECT_FALSE(bslot->kit.load());
}

TEST(KitLoad, IdleKitsBeyondTheTwoNewestAreEvicted) {
    testing::TempFolder lib;
    std::vector<std::uint64_t> loaded;
    for (int k = 0; k < 4; ++k) {
        const fs::path folder = lib / ("kit" + std::to_string(k));
        // The kits have the same content but different folders, so each gets its own fingerprint
        // and its own load.
        write_small_kit(folder);
        KitState s;
        s.kit = platform::path_to_utf8(folder);
        auto request = build_kit_load_request(s, 48000.0);
        auto slot = std::make_shared<KitSlot>();
        start_kit_load(slot, request, 48000.0);
        ASSERT_TRUE(wait_for_kit_load(slot));
        // The fingerprint is noted before the slot goes; it is then the only way to ask the table
        // about this kit.
        loaded.push_back(slot->requested.load());
        // The slot goes: only the table holds the kit now.
    }
    // Starting the fourth load kept the two newest of the three idle ones.
    EXPECT_EQ(kit_load_status(loaded[0]).kind, KitLoadStatus::Kind::none);
    EXPECT_EQ(kit_load_status(loaded[1]).kind, KitLoadStatus::Kind::loaded);
    EXPECT_EQ(kit_load_status(loaded[2]).kind, KitLoadStatus::Kind::loaded);
    // This kit is idle by now too, so three idle ones are in the table: the trimming happens when
    // a load starts, not when a slot goes.
    EXPECT_EQ(kit_load_status(loaded[3]).kind, KitLoadStatus::Kind::loaded);
}

#ifndef _WIN32
std::chrono::steady_clock::time_point g_fake_now{};
// Each reading moves the time on by 25 s, so a 60 s wait ends after a few readings without real
// waiting: begun at 25 s it runs to 85 s, and the reading of 100 s is past that.
std::chrono::steady_clock::time_point fake_clock() {
    g_fake_now += std::chrono::seconds(25);
    return g_fake_now;
}
#endif

// A load the slot no longer wants (the state moved on) still runs on its
// thread: the wait for every loader must not return before that one has
// ended, or a host that stops then cuts it off.
TEST(KitLoad, WaitForLoadersCoversALoadNobodyWantsAnyMore) {
#ifdef _WIN32
    GTEST_SKIP() << "the sample that holds its reader is a named pipe in the kit folder: POSIX only";
#else
    testing::TempFolder lib;
    fs::create_directories(lib / "slow/samples");
    ASSERT_EQ(::mkfifo((lib / "slow/samples/slow.wav").c_str(), 0600), 0);  // holds the decoder until opened
    write_kit(lib / "slow", R"({"pads": [{"note": 36, "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/slow.wav"}}]}]}]})");
    write_small_kit(lib / "quick");
    auto slot = std::make_shared<KitSlot>();
    auto request_for = [&](const char* kit) {
        KitState s;
        s.kit = platform::path_to_utf8(lib / kit);
        return build_kit_load_request(s, 48000.0);
    };
    // The count covers the whole process, so loaders left by other tests must end first, or the
    // exact counts below would not hold.
    ASSERT_TRUE(wait_for_kit_loaders(std::chrono::seconds(10)));  // what other tests started
    auto slow = request_for("slow");
    start_kit_load(slot, slow, 48000.0);
    auto quick = request_for("quick");
    start_kit_load(slot, quick, 48000.0);  // the slot moves on to another kit
    ASSERT_TRUE(wait_for_kit_load(slot));
    EXPECT_TRUE(slot->kit.load());
    // The quick loader hands its kit over before its thread has ended; under
    // load it can still be counted for a moment.
    for (int i = 0; i < 500 && kit_loaders_running() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kit_loaders_running(), 1);  // the slow one still decodes
    EXPECT_FALSE(wait_for_kit_loaders(std::chrono::milliseconds(100)));
    // Opening a pipe for writing blocks until a reader has it open, so this runs on its own thread
    // beside the wait. Closing it without a byte written gives the decoder its end of file.
    std::thread opener([&] {
        const int fd = ::open((lib / "slow/samples/slow.wav").c_str(), O_WRONLY);  // an empty file at last
        if (fd >= 0) ::close(fd);
    });
    EXPECT_TRUE(wait_for_kit_loaders(std::chrono::seconds(30)));
    EXPECT_EQ(kit_loaders_running(), 0);
    // The thread uses the temp folder by reference, and a std::thread destroyed while still
    // joinable ends the process, so it is joined before the scope closes.
    opener.join();
#endif
}

TEST(KitLoad, WaitGivesUpAfterSixtySecondsByItsClock) {
#ifdef _WIN32
    GTEST_SKIP() << "the sample that holds its reader is a named pipe in the kit folder: POSIX only "
                    "(Windows' pipes are not files in a folder)";
#else
    testing::TempFolder lib;
    fs::create_directories(lib / "k/samples");
    ASSERT_EQ(::mkfifo((lib / "k/samples/slow.wav").c_str(), 0600), 0);  // blocks the decoder until written
    write_kit(lib / "k", R"({"pads": [{"note": 36, "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/slow.wav"}}]}]}]})");
    KitState s;
    s.kit = platform::path_to_utf8((lib / "k"));
    auto request = build_kit_load_request(s, 48000.0);
    auto slot = std::make_shared<KitSlot>();
    start_kit_load(slot, request, 48000.0);
    // The fake clock goes in for this one wait only and is taken out before the checks, as it is
    // shared by every later wait in the process.
    set_kit_wait_clock(fake_clock);
    const bool finished = wait_for_kit_load(slot);
    set_kit_wait_clock(nullptr);
    EXPECT_FALSE(finished);
    // Giving up ends only the wait: the load goes on and can be waited for again, as below.
    EXPECT_EQ(kit_load_status(slot->requested.load()).kind, KitLoadStatus::Kind::loading);
    const int fd = ::open((lib / "k/samples/slow.wav").c_str(), O_WRONLY);  // lets the decoder see an empty file
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(wait_for_kit_load(slot));
    auto status = kit_load_status(slot->requested.load());
    // A kit whose only sample could not be decoded still counts as loaded, with the problem in its
    // errors; the failed state above came from a kit.json that did not parse.
    EXPECT_EQ(status.kind, KitLoadStatus::Kind::loaded);
    EXPECT_EQ(status.kit->errors.size(), 1u);
#endif
}

}  // namespace
}  // namespace quelvor
