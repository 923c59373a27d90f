/*
 * Checks the sampled player's panel at three depths: pure helpers called directly, single steps
 * such as glows and replies run on a bare state, and whole frames drawn through a rig with a real
 * host and clicked like a user would. In the whole-frame tests, background answers reach the panel
 * only through receive_panel_replies at the start of a drawn frame, so waiting means sleeping
 * briefly and drawing again until a state flag clears. The instrument folders come from
 * process-wide environment variables, so the library fixture has to exist before the host.
 * Pictures are compared with stored golden images only after lists, artwork and fonts have
 * arrived.
 */
#include "sampled/sampled_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge.h"
#include "dsp/sampled/instrument_load.h"
#include "dsp/sampled/sampled_fixture.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/process.h"
#include "services/audio/wav_writer.h"
#include "support/test_env.h"
#include "switch/panel_switch.h"
#include "test_support/frame_text.h"
#include "test_support/fresh_user.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;
namespace fs = std::filesystem;

// An empty instrument library of the test's own.
struct EmptyLibrary {
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Fixtures made one after another in one process share the path, which works because the
    // destructor empties it and the constructor creates it again.
    fs::path dir = fs::temp_directory_path() / ("ulvan-panel-" + std::to_string(quelvor::platform::process_id()));
    EmptyLibrary() {
        fs::create_directories(dir);
        // Both variables belong to the whole process and stay set after the destructor. A later
        // fixture in the same process simply writes them again.
        quelvor::platform::set_environment_variable("QUELVOR_INSTRUMENTS_DIR", quelvor::platform::path_to_utf8(dir));
        quelvor::platform::set_environment_variable("QUELVOR_FACTORY_DIR", std::string());  // nor the instruments the build made
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the process.
    ~EmptyLibrary() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Builds a loaded guitar by hand, without samples or the load table, for tests that need only its
// description. Each call returns a fresh object, so a test may change its copy freely; one that
// wants an unfretted instrument must clear both the manifest's fretted part and the strings table.
std::shared_ptr<LoadedInstrument> guitar() {
    auto inst = std::make_shared<LoadedInstrument>();
    Manifest& m = inst->document;
    m.name = "Nylon Guitar";
    m.family = "Guitar";
    m.profile = "fretted";
    m.range = {40, 83};
    m.about = "A classical guitar recorded close.";
    Fretted f;
    // Strings run from the lowest to the highest, so index 0 is the low E at note 40 and index 5
    // the high e at 64. The first pair fixes the element type that the bare braces after it take.
    for (auto [name, open] : {std::pair{"E", 40}, {"A", 45}, {"D", 50}, {"G", 55}, {"B", 59}, {"e", 64}})
        f.strings.push_back({name, static_cast<std::uint8_t>(open)});
    f.frets = 19;
    m.fretted = f;
    auto art = [](std::string id, std::string label, ArticulationKind kind, std::optional<std::uint8_t> ks = std::nullopt) {
        LoadedArticulation a;
        a.id = std::move(id);
        a.label = std::move(label);
        a.kind = kind;
        a.keyswitch = ks;
        return a;
    };
    // The order matters: main and keyswitch below refer to articulations by their index here.
    // Release and noise sit last, so resize(2) in the knob test cuts exactly those two.
    inst->articulations = {art("sustain", "Sustain", ArticulationKind::sustain),
                           art("harm", "Harmonics", ArticulationKind::sustain, 24),
                           art("rel", "Release", ArticulationKind::release),
                           art("fret", "Fret noise", ArticulationKind::noise)};
    inst->main = {0, 1};
    // Minus one marks a key that switches nothing, and other values are articulation indices. Key
    // 24 therefore selects index 1, Harmonics, and lies below the playable range of 40 to 83.
    inst->keyswitch.fill(-1);
    inst->keyswitch[24] = 1;
    inst->strings.count = 6;
    for (std::size_t i = 0; i < 6; ++i) inst->strings.open[i] = f.strings[i].open;
    inst->strings.frets = 19;
    inst->output_count = 2;
    inst->load_key = 77;
    return inst;
}

using testing::find_text;

// A family name must match as a whole with only letter case ignored: a doubled space, a leading
// space or a plural ends up at the generic set.
TEST(UlvanArt, FamiliesSourcesAndAudioFiles) {
    EXPECT_EQ(builtin_art_for_family("Grand Piano").name, "piano");
    EXPECT_EQ(builtin_art_for_family("GRAND PIANO").name, "piano");
    for (const char* f : {"grand  piano", " piano", "pianos", ""}) EXPECT_EQ(builtin_art_for_family(f).name, "generic") << f;
    EXPECT_EQ(builtin_art_for_family("Electric Bass").name, "bass");
    EXPECT_EQ(builtin_art_for_family("organ").name, "keys");
    EXPECT_EQ(artwork_source(std::nullopt, "guitar").key, "builtin:guitar-thumb");
    // A thumb path that is present but empty counts as no thumb, so the key is the same kind of
    // built-in one as for an absent path.
    EXPECT_EQ(artwork_source(std::string(), "bass").key, "builtin:bass-thumb");
    EXPECT_EQ(artwork_source(std::string("/x/t.png"), "bass").key, "/x/t.png");

    // Either slash separates path parts, and a trailing separator or a lone dot is dropped before
    // the extension is looked at. That is why "take.wav\" still counts, while ".wav" is a name
    // without an extension and "music/.." names no file.
    for (const char* yes : {"Take.WAV", "take.Flac", "C:/music/a.m4a", "C:\\music\\take.wav\\", "a/b.aif/./"})
        EXPECT_TRUE(is_audio_file(yes)) << yes;
    for (const char* no : {"take.wav.txt", "take", ".wav", "take.", "C:\\", "music/..", "C:", ""})
        EXPECT_FALSE(is_audio_file(no)) << no;
}

TEST(UlvanArt, PicturesScaleDownToTheirLimitOnly) {
    // A limit of 1600 leaves the 1280 wide picture untouched. With 192 the height follows the
    // width: 426 * 192 / 1280 = 63.9, rounded to 64.
    auto hero = load_art_pixels({std::string_view("sampled/guitar-hero.jpg")}, 1600);
    ASSERT_TRUE(hero) << hero.error();
    EXPECT_EQ(hero->width, 1280);
    EXPECT_EQ(hero->height, 426);
    auto small = load_art_pixels({std::string_view("sampled/guitar-hero.jpg")}, 192);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 192);
    EXPECT_EQ(small->height, 64);
    // A wide PNG with transparency: scaled to 1600 x 533, transparent areas kept.
    wx::Image big;
    big.width = 3000;
    big.height = 1000;
    big.rgba.assign(3000u * 1000u * 4u, 0);
    // Each step is one pixel of four bytes, and (i / 4) % 3000 is its column. Columns below 1500
    // become opaque red, and the right half keeps alpha 0.
    for (std::size_t i = 0; i < big.rgba.size(); i += 4)
        if ((i / 4) % 3000 < 1500) big.rgba[i] = 200, big.rgba[i + 3] = 255;
    const fs::path png = fs::temp_directory_path() / "ulvan-wide.png";
    ASSERT_TRUE(wx::write_png(png, big));
    auto scaled = load_art_pixels({png}, 1600);
    ASSERT_TRUE(scaled) << scaled.error();
    EXPECT_EQ(scaled->width, 1600);
    EXPECT_EQ(scaled->height, 533);
    // The index is (row * width + column) * 4 + 3, the alpha byte. Column 1500 of 1600 comes from
    // about source column 2812, in the clear half, and column 10 from about 19, in the opaque
    // half. Both lie far from the edge at 1500, where scaling may blend the two.
    EXPECT_EQ(scaled->rgba[(100u * 1600u + 1500u) * 4u + 3u], 0) << "the transparent half stays transparent";
    EXPECT_EQ(scaled->rgba[(100u * 1600u + 10u) * 4u + 3u], 255);
    fs::remove(png);
    EXPECT_FALSE(load_art_pixels({fs::path("/nonexistent/thumb.png")}, 192));

    // A slot is made once per key and filled by its thread; the texture arrives on the UI thread.
    wx::Harness ui;
    ArtworkMap map;
    auto draw = [&](wx::Ui& root) {
        (void)artwork_texture(root.ctx(), map, "builtin:bass-thumb", artwork_source(std::nullopt, "bass").source, 192);
    };
    // Two frames ask for the same key, and the map must still hold one slot; a second slot would
    // mean the picture is loaded again while the first load runs.
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(map.size(), 1u);
    // At 5 ms a round this waits at least ten seconds before giving up. The check on the texture
    // afterwards is what fails on a timeout, not the loop.
    for (int i = 0; i < 2000 && artwork_pending(map); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::optional<ArtView> got;
    ui.frame([&](wx::Ui& root) {
        got = artwork_texture(root.ctx(), map, "builtin:bass-thumb", artwork_source(std::nullopt, "bass").source, 192);
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size.x, 160.0f);
}

TEST(UlvanView, DataOfAFrettedInstrument) {
    UlvanPanelState st;
    const auto inst = guitar();
    build_ulvan_view(st, *inst);
    // Only the two articulations listed in main get a label. The number in the pair is the index
    // into the instrument's articulations, and a keyswitch adds its note name: 24 is C1 because 60
    // is C4.
    ASSERT_EQ(st.articulation_labels.size(), 2u);
    EXPECT_EQ(st.articulation_labels[1], (std::pair<std::size_t, std::string>{1, "Harmonics  C1"}));
    EXPECT_EQ(st.string_names.size(), 6u);
    // The choices count from the highest string down, the reverse of the manifest's order, with
    // "Auto" in front.
    EXPECT_EQ(st.string_choices, (std::vector<std::string>{"Auto", "1 e", "2 B", "3 G", "4 D", "5 A", "6 E"}));
    EXPECT_EQ(st.keyswitch_keys, (std::vector<std::pair<std::uint8_t, std::int64_t>>{{24, 1}}));
    // The keyboard spans whole octaves, from a C up to a B, and takes in the keyswitches. The
    // lowest key needed is the keyswitch at 24, already a C, and 83 is already a B. Below, 40 goes
    // down to 36 and 64 up to 71, while 120 would reach 131 and is cut to 127.
    EXPECT_EQ(st.keyboard_low, 24);
    EXPECT_EQ(st.keyboard_high, 83);
    // Nineteen frets give twenty labels, since the open string has its own label "0". That one
    // stays even when the instrument has no frets, as the last case shows.
    EXPECT_EQ(st.fret_labels.size(), 20u);
    EXPECT_EQ(st.subtitle, "GUITAR  \u00b7  FRETTED  \u00b7  6 STRINGS  \u00b7  19 FRETS  \u00b7  E2\u2013B5");
    ASSERT_TRUE(st.header_art);
    EXPECT_EQ(st.header_art->art_key, "builtin:guitar-hero");
    EXPECT_FALSE(st.header_art->hero_file);

    // Range 40-64 without keyswitches: 36-71; a high of 120 stops at 127.
    auto keys = guitar();
    keys->keyswitch.fill(-1);
    keys->document.range = {40, 64};
    build_ulvan_view(st, *keys);
    EXPECT_EQ(st.keyboard_low, 36);
    EXPECT_EQ(st.keyboard_high, 71);
    keys->document.range = {40, 120};
    build_ulvan_view(st, *keys);
    EXPECT_EQ(st.keyboard_high, 127);
    // Not fretted and without family.
    auto piano = guitar();
    piano->strings = {};
    piano->document.fretted.reset();
    piano->document.family.clear();
    piano->document.profile = "generic";
    // The state still holds the guitar's data here, so the checks also show that a rebuild
    // replaces the lists instead of adding to them.
    build_ulvan_view(st, *piano);
    EXPECT_EQ(st.string_choices, (std::vector<std::string>{"Auto"}));
    EXPECT_EQ(st.fret_labels, (std::vector<std::string>{"0"}));
    EXPECT_EQ(st.subtitle.rfind("GENERIC  \u00b7  ", 0), 0u);
}

TEST(UlvanView, AccentAndShade) {
    const wx::Color readable = wx::Color::hex(0xff6a13);
    EXPECT_EQ(ulvan_readable_accent(readable), readable);
    // Lightening has to raise the channels together: a grey start must come out as a grey, only
    // brighter than the middle of the scale.
    const wx::Color dark = ulvan_readable_accent(wx::Color::hex(0x101010));
    EXPECT_GT(dark.r, 0x80);
    EXPECT_EQ(dark.r, dark.g);
    // Darkest palette entry (ties keep the first), darkened and pulled toward #151619.
    EXPECT_EQ(ulvan_shade({"#ffffff", "#000000", "#000000"}, "#123456"), wx::Color::rgb(15, 15, 18));
    EXPECT_EQ(ulvan_shade({}, "#ffffff"), wx::Color::rgb(65, 65, 67));
}

TEST(UlvanReplies, ListAndImportTexts) {
    const auto list = read_ulvan_list(*json::parse(
        R"({"installed":[{"name":"Nylon","path":"/l/nylon","family":"guitar"},7,{"name":"P","path":"/l/p","thumb":"/l/p/t.png"}]})"));
    // The bare 7 still yields an entry, with an empty name and the generic thumb, so a malformed
    // item neither fails the reply nor shifts those after it. An "installed" that is not an array
    // gives an empty list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].thumb_key, "builtin:guitar-thumb");
    EXPECT_EQ(list[1].name, "");
    EXPECT_EQ(list[1].thumb_key, "builtin:generic-thumb");
    EXPECT_EQ(list[2].thumb_file, "/l/p/t.png");
    EXPECT_TRUE(read_ulvan_list(*json::parse(R"({"installed":{}})")).empty());

    auto done = read_ulvan_import(*json::parse(
        R"({"imported":[{"name":"Upright","path":"/l/up","report":{"ignored":{"a":4,"b":1,"c":9}}},{"name":"Two","path":"/l/2"}]})"));
    // The figure counts the distinct ignored opcodes, three keys, and not their uses, which would
    // add up to 14. When several instruments were imported, the status and the path to load come
    // from the first.
    EXPECT_EQ(done.status, "Imported Upright (3 opcodes not used; sfz-import.json in its folder lists them)");
    EXPECT_EQ(done.load_path, "/l/up");
    done = read_ulvan_import(*json::parse(R"({"imported":[]})"));
    // With nothing imported the text falls back to "SFZ" as the name, and without a load path the
    // panel has nothing to load.
    EXPECT_EQ(done.status, "Imported SFZ (0 opcodes not used; sfz-import.json in its folder lists them)");
    EXPECT_FALSE(done.load_path);
}

TEST(UlvanFrame, NamedInstrumentAndGlows) {
    UlvanPanelState st;
    CommandContext cmd = make_command_context("sampled", {}, std::nullopt);
    follow_ulvan_instrument(st, cmd, 48000);
    EXPECT_EQ(st.load_key, 0u);
    EXPECT_EQ(st.load_status, "No instrument");
    cmd.state = R"({"instrument":"/nonexistent/folder"})";
    follow_ulvan_instrument(st, cmd, 48000);
    EXPECT_EQ(st.load_key, 0u) << "a folder that cannot be found names nothing";

    // Converting NaN or an out-of-range float to an integer is undefined in C++, so these two
    // inputs need handling of their own: NaN gives 0, and 1e20 stops at the largest 32-bit value.
    EXPECT_EQ(meter_int(std::nanf("")), 0);
    EXPECT_EQ(meter_int(1e20f), 2147483647);
    UlvanMeter m;
    // The meter carries the fret plus one, so 4 is read as fret 3.
    m.fret[2] = 4.0f;  // fret 3
    m.level[2] = 0.01f;
    m.activity[60] = 0.5f;
    EXPECT_TRUE(update_ulvan_glows(st, m));
    EXPECT_EQ(st.string_fret[2], 3);
    EXPECT_FLOAT_EQ(st.string_glow[2], 0.25f);
    EXPECT_FLOAT_EQ(st.note_glow[60], 1.0f);
    UlvanMeter silent;
    update_ulvan_glows(st, silent);
    EXPECT_EQ(st.string_fret[2], 3) << "a silent string keeps its last fret";
    // A glow rises at once and falls by a fifth per call: 0.25 becomes 0.2 and 1.0 becomes 0.8.
    // Since the decay counts calls, the panel must keep drawing while the function returns true.
    EXPECT_FLOAT_EQ(st.string_glow[2], 0.2f);
    EXPECT_FLOAT_EQ(st.note_glow[60], 0.8f);
    // This loop ends only if the fading glows finally count as still. If they did not, the test
    // would hang here, and the panel would ask for frames for ever.
    int frames = 0;
    while (update_ulvan_glows(st, silent)) ++frames;
    EXPECT_GT(frames, 5);
}

TEST(UlvanLayout, BodyFretsAndKnobs) {
    // The large layout needs both 780 points of width and 470 of height; one point less in either
    // gives the compact one.
    EXPECT_TRUE(ulvan_layout({0, 0, 780, 470}).large);
    EXPECT_FALSE(ulvan_layout({0, 0, 779, 470}).large);
    EXPECT_FALSE(ulvan_layout({0, 0, 780, 469}).large);
    EXPECT_FLOAT_EQ(ulvan_layout({0, 0, 1280, 778}).header, 150.0f);
    EXPECT_FLOAT_EQ(ulvan_fret_x(0, 20, 100, 500), 100.0f);
    EXPECT_FLOAT_EQ(ulvan_fret_x(20, 20, 100, 500), 500.0f);
    EXPECT_GT(ulvan_fret_x(12, 20, 100, 500), 300.0f) << "the twelfth fret lies past the middle";
    // The rectangles are given as two corners. The tall one leaves room for controls below the
    // board, ending at its bottom edge: 768 - 98 = 670. The second is only 390 high, so the
    // controls take a 360 wide column on the right and the board stops 12 points before it, at
    // 638.
    const UlvanBody tall = ulvan_body_layout({{10, 10}, {1270, 768}}, 200);
    EXPECT_FLOAT_EQ(tall.hb, 36.0f);
    EXPECT_FLOAT_EQ(tall.controls.min.y, 768 - (30 + 36 + 32));
    const UlvanBody side = ulvan_body_layout({{10, 10}, {1010, 400}}, 100);
    EXPECT_FLOAT_EQ(side.controls.width(), 360.0f);
    EXPECT_FLOAT_EQ(side.board.max.x, 1010 - 360 - 12);

    const auto inst = guitar();
    // The knobs depend on what the instrument has. The guitar shows nine; without strings, release
    // and noise articulations and a second output, four of them go. Narrow controls keep the same
    // nine entries and only shorten labels.
    EXPECT_EQ(ulvan_knob_entries(*inst, 800).size(), 9u);
    const auto narrow = ulvan_knob_entries(*inst, 500);
    EXPECT_EQ(narrow[6].second, "Fret nz");
    EXPECT_EQ(narrow[8].second, "Blend");
    auto piano = guitar();
    piano->strings = {};
    piano->articulations.resize(2);
    piano->output_count = 1;
    EXPECT_EQ(ulvan_knob_entries(*piano, 800).size(), 5u);
}

// Member order matters. The library comes first so that the folders are set before the host is
// made, and it is destroyed last, after the host. The draw function holds a pointer to its rig, so
// a rig must not be copied or moved.
struct UlvanRig {
    EmptyLibrary library;
    PanelHost host{"sampled"};
    PanelMemory memory = make_panel_memory("sampled");
    wx::Harness ui{{1280, 800}};
    bool hold_replies = false;  // background replies wait (a test looks at a job while it runs)
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        host.ctx().time = ui.time();
        if (!hold_replies) receive_panel_replies(host.ctx());
        draw_panel_switch(root, memory, host.ctx(), PanelColours{}, ui.time());
    };
    // Needs a drawn frame first, as memory.ulvan is checked for null only after one.
    UlvanPanelState& state() { return *memory.ulvan; }
    // The title's serif face was asked for and has not come in yet.
    bool serif_pending() { return state().font_requested && !ui.ctx().has_family(wx::Family::serif); }
    // Frames until the background list reply came in.
    void settle() {
        // Each round must draw, because replies and finished fonts are taken in only by a frame.
        // For the same reason this cannot finish a list request while hold_replies is set. It
        // returns quietly after the last round, so callers assert what they waited for.
        for (int i = 0; i < 2000 && (state().list_requested || artwork_pending(state().artwork) || serif_pending()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ui.frame(draw);
        }
    }
    wx::GoldenResult golden(std::string_view name) {
        ui.frame(draw);  // asks for every picture it shows
        settle();
        ui.frame(draw);
        const auto out = ui.frame(draw);
        wx::TextureStore store;
        // The store starts empty, so it gets the context's whole set of textures; those of the
        // last frame alone could lack pictures uploaded earlier.
        store.apply(ui.ctx().all_textures());
        return wx::compare_golden(wx::rasterise(out.draw, store, PanelColours{}.background),
                                  fs::path(QUELVOR_SOURCE_DIR) / "panels/sampled/golden" / (std::string(name) + ".png"));
    }
};

// A user who set nothing plays the instruments the build made at once.
TEST(UlvanPanel, WithNoSettingsTheBuiltInInstrumentsAreListedAndTheFirstIsLoaded) {
    // The fresh user must come before the host, whose starting state already names an instrument
    // before the panel has drawn. The rig is not used here because its library fixture hides the
    // built-in instruments.
    quelvor::testing::FreshUser user;
    PanelHost host{"sampled"};
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.inst().state_text);
    EXPECT_NE(host.inst().state_text->find("tine-keys"), std::string::npos) << *host.inst().state_text;
    PanelMemory memory = make_panel_memory("sampled");
    wx::Harness ui{{1280, 800}};
    auto draw = [&](wx::Ui& root) {
        host.ctx().time = ui.time();
        receive_panel_replies(host.ctx());
        draw_panel_switch(root, memory, host.ctx(), PanelColours{}, ui.time());
    };
    ui.frame(draw);
    ASSERT_NE(memory.ulvan, nullptr);
    for (int i = 0; i < 2000 && memory.ulvan->list_requested; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ui.frame(draw);
    }
    ASSERT_TRUE(memory.ulvan->instruments);
    std::vector<std::string> names;
    for (const UlvanListEntry& e : *memory.ulvan->instruments) names.push_back(e.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Tine Keys"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Wire Bass"), names.end());
    const auto out = ui.frame(draw);
    EXPECT_EQ(find_text(out, "No instruments installed yet"), nullptr);
}

TEST(UlvanPanel, EmptyLibraryOffersTheImportAndRunsIt) {
    UlvanRig r;
    ASSERT_TRUE(r.host.ok());
    r.ui.frame(r.draw);
    ASSERT_NE(r.memory.ulvan, nullptr);
    EXPECT_TRUE(r.state().list_requested);
    r.settle();
    ASSERT_TRUE(r.state().instruments);
    EXPECT_TRUE(r.state().instruments->empty());
    auto out = r.ui.frame(r.draw);
    auto button = find_text(out, "Import SFZ\u2026");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(find_text(out, "No instruments installed yet"), nullptr);
    EXPECT_EQ(find_text(out, "No instruments installed yet")->font.weight, 600);  // semibold, as the button
    EXPECT_EQ(button->font.weight, 600);
    r.ui.click(button->rect.center(), r.draw);
    ASSERT_TRUE(r.host.jobs.file_dialog);
    EXPECT_EQ(r.host.jobs.file_dialog->key, "sm_sfz");
    EXPECT_EQ(r.host.jobs.file_dialog->extensions, (std::vector<std::string>{"sfz"}));

    // A cancelled dialog starts nothing; a pick starts the import.
    clap::post_dialog_reply(r.host.jobs.inbox, "sm_sfz", std::nullopt);
    r.ui.frame(r.draw);
    EXPECT_FALSE(r.state().import_running);
    // The import's answer is held back until the running state has been seen:
    // a missing file can fail before the next frame.
    r.hold_replies = true;
    clap::post_dialog_reply(r.host.jobs.inbox, "sm_sfz", std::string("/nonexistent/piano.sfz"));
    r.ui.frame(r.draw);
    EXPECT_TRUE(r.state().import_running);
    EXPECT_EQ(r.host.jobs.status->text, "Importing SFZ\u2026");
    out = r.ui.frame(r.draw);
    ASSERT_NE(find_text(out, "Importing\u2026"), nullptr);
    // The earlier click's request is still stored here. Clearing it means that a dialog found
    // after the next click can only come from that click.
    r.host.jobs.file_dialog.reset();
    r.ui.click(find_text(out, "Importing\u2026")->rect.center(), r.draw);
    EXPECT_FALSE(r.host.jobs.file_dialog) << "no second dialog while an import runs";
    r.hold_replies = false;
    for (int i = 0; i < 2000 && r.state().import_running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r.ui.frame(r.draw);
    }
    EXPECT_FALSE(r.state().import_running);
    ASSERT_TRUE(r.host.jobs.status);
    EXPECT_TRUE(r.host.jobs.status->error) << r.host.jobs.status->text;
}

// A loaded instrument put into the panel as the load table would hand it over.
void hold_instrument(UlvanRig& r, std::shared_ptr<LoadedInstrument> inst) {
    // The first frame creates the state and asks for the list. Settling before the fields are set
    // keeps that request's answer from overwriting the list placed here.
    r.ui.frame(r.draw);
    r.settle();
    UlvanPanelState& st = r.state();
    st.load_key = inst->load_key;
    st.loaded = inst;
    // The view data holds indices into the loaded instrument, so both are set between the same two
    // frames; a frame drawn with only one of them changed would mix two instruments.
    build_ulvan_view(st, *inst);
    st.instruments = std::vector<UlvanListEntry>{{"Nylon Guitar", "/l/nylon", "guitar", "builtin:guitar-thumb", std::nullopt}};
}

TEST(UlvanPanel, FretClicksAuditionAndGoldens) {
    UlvanRig r;
    hold_instrument(r, guitar());
    r.settle();
    auto out = r.ui.frame(r.draw);
    ASSERT_NE(find_text(out, "Nylon Guitar"), nullptr);
    ASSERT_NE(find_text(out, "ARTICULATION"), nullptr);
    // A click on the open zone of the top string plays the open high E.
    std::optional<wx::Rect> e_name;
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text == "E4") e_name = s.rect;
    ASSERT_TRUE(e_name);
    r.host.jobs.held_notes.clear();
    // The label shows the open string's note, and 20 points to its right lies in the zone before
    // the first fret, so the note is the open 64 and not 65.
    r.ui.click({e_name->max.x + 20.0f, e_name->center().y}, r.draw);
    ASSERT_EQ(r.host.jobs.held_notes.size(), 1u);
    EXPECT_EQ(r.host.jobs.held_notes[0].note, 64);

    r.ui.advance(1.0);
    // The note is ended and the pointer taken away before the picture, so that neither a held note
    // nor a hover highlight shows up in the golden image.
    release_held_notes(r.host.ctx(), 1e9, true);
    r.ui.leave();
    auto cmp = r.golden("ulvan");
    EXPECT_TRUE(cmp.matches) << cmp.message;
}

TEST(UlvanPanel, ArticulationCellsAndKeyswitchKeysRunTheCommand) {
    UlvanRig r;
    hold_instrument(r, guitar());
    auto out = r.ui.frame(r.draw);
    auto harm = find_text(out, "Harmonics  C1");
    ASSERT_NE(harm, nullptr);
    auto sustain = find_text(out, "Sustain");
    ASSERT_NE(sustain, nullptr);
    // Sustain is the default articulation, so with a state that names none it is the selected
    // cell.
    r.ui.click(sustain->rect.center(), r.draw);
    EXPECT_FALSE(r.host.jobs.status) << "the selected cell does nothing";
    // The host's state names no instrument here, so the command answers with its error.
    r.ui.click(harm->rect.center(), r.draw);
    ASSERT_TRUE(r.host.jobs.status);
    EXPECT_EQ(r.host.jobs.status->text, "this Ulvan has no instrument loaded");
    // The key click below must produce the very same text, so the old status is removed to prove
    // that a new command ran.
    r.host.jobs.status.reset();
    // The C1 key is a keyswitch: the same command; C4 is in range: an audition.
    auto c1 = find_text(out, "C1");
    auto c4 = find_text(out, "C4");
    ASSERT_TRUE(c1 && c4);
    // The names are printed at the lower end of the keys; ten points above one is still on the
    // same white key.
    r.ui.click({c1->rect.center().x, c1->rect.min.y - 10.0f}, r.draw);
    ASSERT_TRUE(r.host.jobs.status);
    EXPECT_EQ(r.host.jobs.status->text, "this Ulvan has no instrument loaded");
    r.host.jobs.held_notes.clear();
    r.ui.click({c4->rect.center().x, c4->rect.min.y - 10.0f}, r.draw);
    ASSERT_EQ(r.host.jobs.held_notes.size(), 1u);
    EXPECT_EQ(r.host.jobs.held_notes[0].note, 60);
    // The next white key plays its own note, at the keyboard's velocity.
    auto c5 = find_text(out, "C5");
    ASSERT_TRUE(c5);
    ParamEvent e;
    // Empties the queue of the events left by the C4 click, so that the single note-on counted
    // below belongs to the next key.
    while (r.host.inst().param_event_rx.pop(e)) {
    }
    r.host.jobs.held_notes.clear();
    // From C4 to C5 are seven white keys, so a seventh of the distance is one key to the right:
    // D4, note 62.
    r.ui.click({c4->rect.center().x + (c5->rect.center().x - c4->rect.center().x) / 7.0f, c4->rect.min.y - 10.0f}, r.draw);
    ASSERT_EQ(r.host.jobs.held_notes.size(), 1u);
    EXPECT_EQ(r.host.jobs.held_notes[0].note, 62);
    std::vector<ParamEvent> on;
    while (r.host.inst().param_event_rx.pop(e))
        if (e.kind == ParamEvent::note_on) on.push_back(e);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].note, 62);
    EXPECT_EQ(on[0].velocity, 96);
    // A played keyswitch moves the highlight and shows KEYSWITCHED.
    auto taps = new_delay_bank(1, 128);
    // Without taps the meter reports articulation -1 and the state text decides. Readout 2 now
    // reports one that differs from the default.
    taps->set_readout(2, 1.0f);
    r.host.ctx().taps = taps;
    out = r.ui.frame(r.draw);
    EXPECT_NE(find_text(out, "KEYSWITCHED"), nullptr);
    release_held_notes(r.host.ctx(), 1e9, true);
}

TEST(UlvanPanel, GoldenOfAKeyboardInstrumentInTheCompactLayout) {
    UlvanRig r;
    // A width of 760 is under the 780 the large layout needs, so this picture covers the compact
    // header and the keyboard together.
    r.ui.set_size({760, 520}, 1.0f);
    auto piano = guitar();
    piano->document.name = "Felt Upright";
    piano->document.family = "Upright Piano";
    piano->document.profile = "generic";
    piano->document.fretted.reset();
    piano->document.range = {21, 108};
    piano->document.about =
        "A felted upright recorded close with the lid open, three velocity layers and the pedal's release noises.";
    piano->strings = {};
    piano->output_count = 1;
    hold_instrument(r, piano);
    r.state().instruments->front().name = "Felt Upright";
    auto cmp = r.golden("keyboard");
    EXPECT_TRUE(cmp.matches) << cmp.message;
}

// A real library: the picker lists the instrument, a pick loads it by command,
// and the panel follows the load table from waiting to ready.
TEST(UlvanPanel, PickingAnInstalledInstrumentLoadsIt) {
    UlvanRig r;
    const fs::path folder = r.library.dir / "small";
    fs::create_directories(folder);
    // The manifest is written before the first frame because that frame sends the list request;
    // written later, the instrument could be missing from the answer.
    ASSERT_TRUE(write_manifest(quelvor::testing::small_keys(folder, {60}), folder));
    r.ui.frame(r.draw);
    r.settle();
    ASSERT_TRUE(r.state().instruments);
    ASSERT_EQ(r.state().instruments->size(), 1u);
    auto out = r.ui.frame(r.draw);
    auto box = find_text(out, "Choose an instrument");
    ASSERT_NE(box, nullptr);
    r.ui.click(box->rect.center(), r.draw);
    out = r.ui.frame(r.draw);
    auto row = find_text(out, "Small Keys");
    ASSERT_NE(row, nullptr) << "the list shows the instrument";
    r.ui.click(row->rect.center(), r.draw);
    // The click's own frame runs the command that writes the state text. The panel compares that
    // text on the next frame, which is why load_key is checked only after another one.
    ASSERT_TRUE(r.host.inst().state_text);
    EXPECT_NE(r.host.inst().state_text->find("small"), std::string::npos) << *r.host.inst().state_text;
    out = r.ui.frame(r.draw);
    EXPECT_NE(r.state().load_key, 0u);
    EXPECT_EQ(r.state().load_status, "Waiting") << "no player has started the load yet";
    // While the load is waiting the panel must keep asking for frames, since it learns of the end
    // only by reading the load table when it draws.
    EXPECT_TRUE(out.repaint);

    // A player at the same rate loads it; the panel takes the ready instrument.
    auto shared = std::make_shared<SampledShared>();
    start_instrument_load(shared, folder, r.host.inst().sample_rate, true);
    for (int i = 0; i < 2000 && !r.state().loaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r.ui.frame(r.draw);
    }
    ASSERT_TRUE(r.state().loaded);
    EXPECT_TRUE(r.state().load_status.empty());
    out = r.ui.frame(r.draw);
    EXPECT_NE(find_text(out, "Small Keys"), nullptr);
    EXPECT_NE(find_text(out, "sustain"), nullptr) << "the articulation row";
}

// A list request that was in flight when an import or a load ended may have
// read the library before it: its answer is not taken, and the list is asked
// for again.
TEST(UlvanPanel, AListRequestInFlightWhenAnImportOrALoadEndsIsAskedForAgain) {
    UlvanRig r;
    ASSERT_TRUE(r.host.ok());
    const fs::path folder = r.library.dir / "small";
    fs::create_directories(folder);
    ASSERT_TRUE(write_manifest(quelvor::testing::small_keys(folder, {60}), folder));
    quelvor::testing::TempDir source{"ulvan-sfz"};
    ASSERT_TRUE(write_wav_file(source.path() / "c4.wav", AudioChannels{std::vector<float>(4800, 0.25f)}, 48000.0));
    {
        // The inner block closes the stream, so the text is on disk before the import reads it.
        std::ofstream sfz(source.path() / "late-upright.sfz", std::ios::binary);
        sfz << "<region> sample=c4.wav lokey=48 hikey=72 pitch_keycenter=60\n";
    }
    r.ui.frame(r.draw);
    r.settle();
    // An answer naming an instrument that is not in the library, so its name in the list would
    // prove that the old reply was believed.
    const json::Value stale{{"installed", json::Value::array({json::Value{{"name", "Read before"}, {"path", "/gone"}}})}};
    auto names = [&] {
        std::vector<std::string> out;
        if (r.state().instruments)
            for (const UlvanListEntry& e : *r.state().instruments) out.push_back(e.name);
        return out;
    };
    auto lists = [&](std::string_view name) {
        const std::vector<std::string> n = names();
        return std::find(n.begin(), n.end(), name) != n.end();
    };
    ASSERT_EQ(names(), std::vector<std::string>{"Small Keys"});
    std::string imported;  // the name the import gave
    // The pick runs first, while the library holds one instrument, and the import then adds the
    // second; the sizes expected at the end, 1 and then 2, rely on this order.
    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "an import" : "a pick from the list");
        // No request is really running, so only the reply placed by hand below can answer it. With
        // the flag set, the end of the import or load must mark the answer as outdated instead of
        // sending a second request.
        r.state().list_requested = true;  // as though a list request were running
        if (import) {
            clap::post_dialog_reply(r.host.jobs.inbox, "sm_sfz", platform::path_to_utf8(source.path() / "late-upright.sfz"));
            r.ui.frame(r.draw);
            ASSERT_TRUE(r.state().import_running);
            for (int i = 0; i < 2000 && r.state().import_running; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                r.ui.frame(r.draw);
            }
            ASSERT_FALSE(r.state().import_running);
            ASSERT_TRUE(r.host.jobs.status);
            const std::string& status = r.host.jobs.status->text;
            ASSERT_FALSE(r.host.jobs.status->error) << status;
            ASSERT_TRUE(status.starts_with("Imported ") && status.find(" (") != std::string::npos) << status;
            // "Imported " is nine characters long, and the name reaches up to the first " (". It
            // is copied because the status it comes from may change with the next frame.
            imported = status.substr(9, status.find(" (") - 9);
        } else {
            auto out = r.ui.frame(r.draw);
            const auto box = find_text(out, "Choose an instrument");
            ASSERT_NE(box, nullptr);
            r.ui.click(box->rect.center(), r.draw);
            const auto row = find_text(r.ui.frame(r.draw), "Small Keys");
            ASSERT_NE(row, nullptr);
            r.ui.click(row->rect.center(), r.draw);
            ASSERT_TRUE(r.host.inst().state_text);
            ASSERT_NE(r.host.inst().state_text->find("small"), std::string::npos);
        }
        // The old list is dropped at once, even though the new one cannot be requested until the
        // running request has answered.
        EXPECT_FALSE(r.state().instruments);
        r.host.jobs.inbox.replies.insert_or_assign("sm_list", CommandOutcome::reply(stale));
        // One frame does both: it discards the stale answer and sends the new request, so the flag
        // is true again although the reply was consumed.
        r.ui.frame(r.draw);
        EXPECT_FALSE(lists("Read before"));
        EXPECT_FALSE(r.state().instruments);
        EXPECT_TRUE(r.state().list_requested);  // asked again
        for (int i = 0; i < 2000 && r.state().list_requested; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r.ui.frame(r.draw);
        }
        EXPECT_FALSE(lists("Read before"));
        EXPECT_TRUE(lists("Small Keys"));
        if (import) {
            EXPECT_TRUE(lists(imported)) << imported;
        }
        EXPECT_EQ(names().size(), import ? 2u : 1u);
        EXPECT_FALSE(r.state().list_outdated);
    }
}

// The picker's list: rows 2 points apart, the import row at weight 510.
TEST(UlvanPanel, PickerListSpacingAndImportRow) {
    UlvanRig r;
    r.ui.frame(r.draw);
    r.settle();
    r.state().instruments = std::vector<UlvanListEntry>{{"First Keys", "/nowhere/a", "keys", "a", std::nullopt},
                                                       {"Second Keys", "/nowhere/b", "électrique", "b", std::nullopt},
                                                       {"Third Keys", "/nowhere/c", "", "c", std::nullopt}};
    auto out = r.ui.frame(r.draw);
    auto box = find_text(out, "Choose an instrument");
    ASSERT_NE(box, nullptr);
    r.ui.click(box->rect.center(), r.draw);
    out = r.ui.frames(2, r.draw);
    const auto a = find_text(out, "First Keys"), b = find_text(out, "Second Keys"), c = find_text(out, "Third Keys");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // The distance between row centres is the row height of 42 plus the gap of 2.
    EXPECT_FLOAT_EQ(b->rect.center().y - a->rect.center().y, 42.0f + 2.0f);
    EXPECT_FLOAT_EQ(c->rect.center().y - b->rect.center().y, 42.0f + 2.0f);
    EXPECT_NE(find_text(out, "\u00c9LECTRIQUE"), nullptr) << "the family in capitals, accents too";
    auto import = find_text(out, "Import SFZ\u2026");
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->font.weight, 510);
    EXPECT_FLOAT_EQ(import->font.size, 12.5f);
    r.ui.key(wx::Key::escape, true);
    r.ui.frame(r.draw);
    r.ui.key(wx::Key::escape, false);
}

// The picker box toggles its list: a second click closes it instead of opening it again.
TEST(UlvanPanel, ASecondClickOnThePickerClosesItsList) {
    // A fresh rig for each count means the list starts closed, so an odd number of clicks leaves
    // it open and an even number closed.
    for (int clicks = 1; clicks <= 3; ++clicks) {
        SCOPED_TRACE(::testing::Message() << "clicks " << clicks);
        UlvanRig r;
        r.ui.frame(r.draw);
        r.settle();
        r.state().instruments = std::vector<UlvanListEntry>{{"First Keys", "/nowhere/a", "keys", "a", std::nullopt}};
        auto out = r.ui.frame(r.draw);
        auto box = find_text(out, "Choose an instrument");
        ASSERT_NE(box, nullptr);
        const wx::Vec2 at = box->rect.center();
        for (int c = 0; c < clicks; ++c) {
            r.ui.click(at, r.draw);
            r.ui.frames(2, r.draw);
        }
        out = r.ui.frame(r.draw);
        EXPECT_EQ(find_text(out, "First Keys") != nullptr, clicks % 2 == 1);
    }
}

// While nothing is loaded the header's small label is the load status in capitals, letters
// outside ASCII included, in both layouts.
TEST(UlvanHeader, TheLoadStatusLabelIsInCapitals) {
    PanelHost host("sampled");
    for (const Rect rect : {Rect{0, 0, 700, 400}, Rect{0, 0, 1280, 800}}) {
        UlvanPanelState st;
        // A key without a loaded instrument is what a failed or unfinished load looks like. Only
        // the header is drawn, so nothing follows the state text and overwrites the status set
        // here.
        st.load_key = 5;
        st.load_status = "Could not load: caf\u00e9/instrument.json";
        const UlvanLayout l = ulvan_layout(rect);
        wx::Harness ui({rect.width(), rect.height()});
        std::optional<std::string> choice;
        const auto out = ui.frame([&](wx::Ui& root) { draw_ulvan_header(host.ctx(), root, rect, l, st, choice); });
        EXPECT_NE(find_text(out, "COULD NOT LOAD: CAF\u00c9/INSTRUMENT.JSON"), nullptr) << (l.large ? "large" : "compact");
    }
}

// The title's font as the frame drew it (a copy: the frame's shapes go with the next frame).
std::optional<wx::FontId> title_font(const wx::FrameOutput& out, std::string_view title) {
    // The same name can also appear in smaller type, so the size limit of 15 picks out the title.
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text == title && s.font.size > 15.0f) return s.font;
    return std::nullopt;
}

TEST(UlvanPanel, TheTitlesSerifFaceLoadsOnAThreadOnceAndTheTitleTakesIt) {
    UlvanRig r;
    const auto first = title_font(r.ui.frame(r.draw), "No instrument loaded");
    // The first frame asks for the face and draws with the fallback meanwhile.
    ASSERT_TRUE(first);
    EXPECT_TRUE(r.state().font_requested);
    EXPECT_EQ(r.state().title_font, wx::Family::serif);
    // A finished font joins the context only at a frame, so the first one has to show the
    // fallback: proportional, weight 600, at 0.9 of the size, 30.6 points. Later the serif face
    // uses weight 560 at the full 34.
    EXPECT_EQ(r.ui.ctx().family_size(wx::Family::serif), 0u) << "the frame did not wait for the font";
    EXPECT_EQ(first->family, wx::Family::proportional);
    EXPECT_EQ(first->weight, 600);
    EXPECT_FLOAT_EQ(first->size, 0.9f * 34.0f);  // the large layout's title
    for (int i = 0; i < 2000 && !r.ui.ctx().has_family(wx::Family::serif); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r.ui.frame(r.draw);
    }
    ASSERT_TRUE(r.ui.ctx().has_family(wx::Family::serif)) << "fonts-dejavu-core gives the serif face";
    EXPECT_TRUE(r.ui.ctx().shared_fonts()->holds(k_serif_font));
    hold_instrument(r, guitar());
    const auto serif = title_font(r.ui.frame(r.draw), "Nylon Guitar");
    ASSERT_TRUE(serif);
    EXPECT_EQ(serif->family, wx::Family::serif);
    EXPECT_EQ(serif->weight, 560);
    EXPECT_FLOAT_EQ(serif->size, 34.0f);
    // Once per context: a second run (and further frames) add nothing; another context gets its own.
    load_serif_font(wx::Family::serif, r.ui.ctx().shared_fonts());
    r.ui.frames(3, r.draw);
    EXPECT_EQ(r.ui.ctx().family_size(wx::Family::serif), 1u);
    wx::Harness other;
    load_serif_font(wx::Family::serif, other.ctx().shared_fonts());
    load_serif_font(wx::Family::serif, other.ctx().shared_fonts());
    // The new context needs a frame before its family size counts the font handed to its shared
    // fonts.
    const wx::FrameOutput out = other.frame([](wx::Ui&) {});
    EXPECT_EQ(other.ctx().family_size(wx::Family::serif), 1u);
    EXPECT_TRUE(out.repaint) << "the loader asks for the frame that shows its font";
}

TEST(UlvanPanel, GoldenOfTheEmptyLibrary) {
    UlvanRig r;
    r.ui.frame(r.draw);
    auto cmp = r.golden("empty");
    EXPECT_TRUE(cmp.matches) << cmp.message;
}

}  // namespace
}  // namespace quelvor::panel
