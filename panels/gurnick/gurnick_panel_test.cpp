// The drum-kit panel: its value texts, scales and graph maths as tables, and
// the panel itself through the panel switch over a small kit written here.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/kit_load.h"
#include "dsp/gurnick/pack_install.h"
#include "files/utf8_path.h"
#include "gurnick/gurnick_paint.h"
#include "gurnick/gurnick_panel.h"
#include "gurnick/gurnick_texts.h"
#include "services/audio/wav_writer.h"
#include "support/test_env.h"
#include "switch/panel_switch.h"
#include "test_support/frame_text.h"
#include "test_support/fresh_user.h"
#include "test_support/kit_shelf.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

namespace fs = std::filesystem;
using testing::find_text;
using testing::PackShelf;

TEST(GurnickTexts, KitAndPadValueTexts) {
    EXPECT_EQ(format_gain_db(0.04), "0.0 dB");
    EXPECT_EQ(format_gain_db(-0.04), "0.0 dB");
    EXPECT_EQ(format_gain_db(3.0), "+3.0 dB");
    EXPECT_EQ(format_gain_db(-12.3), "-12.3 dB");
    EXPECT_EQ(format_amount_percent(0.004), "off");
    EXPECT_EQ(format_amount_percent(0.005), "0 %");
    EXPECT_EQ(format_amount_percent(0.37), "37 %");
    EXPECT_EQ(format_velocity_spread(0.5), "\u00b112");
    EXPECT_EQ(format_velocity_spread(0.004), "off");
    EXPECT_EQ(format_layer_xfade(0.49), "hard");
    EXPECT_EQ(format_layer_xfade(8.0), "8 vel");
    EXPECT_EQ(format_loosen_ms(0.04), "off");
    EXPECT_EQ(format_loosen_ms(4.56), "4.6 ms");
    EXPECT_EQ(format_seconds(0.8), "0.80 s");
    EXPECT_EQ(format_count(32.0), "32");
    struct Case {
        std::size_t row;
        double v;
        const char* text;
    };
    const Case cases[] = {
        {pp_pan, -0.5, "L50"},          {pp_pan, 0.004, "C"},          {pp_pan, 1.0, "R100"},
        {pp_decay_ms, 10000, "full"},   {pp_decay_ms, 2500, "2.50 s"}, {pp_decay_ms, 250, "250 ms"},
        {pp_decay_ms, 45.3, "45.3 ms"}, {pp_lowpass_hz, 20000, "off"}, {pp_lowpass_hz, 1500, "1.50 kHz"},
        {pp_highpass_hz, 20, "off"},    {pp_tune_st, 12, "+12 st"},    {pp_tune_st, 0.5, "+0.5 st"},
        {pp_tune_st, 0.03, "0 st"},     {pp_cents, 0, "+0 ct"},        {pp_comp_ratio, 1, "off"},
        {pp_comp_ratio, 4, "4.0:1"},    {pp_eq_mid1_q, 0.7, "Q 0.7"},  {pp_choke, -1, "kit"},
        {pp_choke, 0, "none"},          {pp_choke, 3, "3"},            {pp_sat_type, 2, "tube"},
        {pp_reverse, 1, "100 %"},       {pp_vel_sens, 0.75, "75 %"},   {pp_level_db, -0.06, "-0.1 dB"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_pad_param_value(c.row, c.v), c.text) << c.row << " " << c.v;
    EXPECT_EQ(note_name(60), "C4");
    EXPECT_EQ(note_name(0), "C-1");
    EXPECT_EQ(note_name(36), "C2");
}

TEST(GurnickTexts, PadScalesAreInversesOnEveryRow) {
    const auto rows = pad_param_table();
    EXPECT_NEAR(pad_param_from_normalized(rows[pp_decay_ms], 0.5), std::sqrt(10.0 * 10000.0), 1e-9);
    EXPECT_NEAR(pad_param_from_normalized(rows[pp_attack_ms], 0.5), 50.0, 1e-9);
    EXPECT_NEAR(pad_param_from_normalized(rows[pp_comp_ratio], 0.5), 10.5, 1e-9);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (double t : {0.0, 0.25, 0.5, 0.9, 1.0})
            EXPECT_NEAR(pad_param_to_normalized(rows[r], pad_param_from_normalized(rows[r], t)), t, 1e-9) << rows[r].key;
    // Drags: tune in whole semitones (tenths with Shift), cents and choke whole; 190 px cross a linear row.
    EXPECT_EQ(pad_drag_value(pp_tune_st, 0.0, -3.0f, false), 1.0);
    EXPECT_NEAR(pad_drag_value(pp_tune_st, 0.0, -3.0f, true), 0.1, 1e-12);
    EXPECT_EQ(pad_drag_value(pp_cents, 0.0, -1.3f, true), 0.0);
    EXPECT_EQ(pad_drag_value(pp_choke, -1.0, -190.0f, false), 16.0);
    EXPECT_EQ(pad_drag_value(pp_level_db, -48.0, -190.0f, false), 12.0);
    EXPECT_DOUBLE_EQ(pad_arc_origin(pp_decay_ms), 1.0);
    EXPECT_DOUBLE_EQ(pad_arc_origin(pp_pan), 0.5);
    EXPECT_DOUBLE_EQ(pad_arc_origin(pp_comp_threshold_db), 0.0);
}

TEST(GurnickGraphs, EnvelopeCurveAndBand) {
    PadEnvelopeShape e{0.0f, 1000.0f, 1.0f, 0.0f, 0.0f, 100.0f};  // the view is 1 s wide
    EXPECT_FLOAT_EQ(pad_envelope_gain(e, 0.0f), 1.0f);
    EXPECT_NEAR(pad_envelope_gain(e, 0.1f), 0.001f, 1e-5f);
    EXPECT_NEAR(pad_envelope_gain(e, 0.05f), 0.0316f, 1e-4f);
    e.decay_ms = std::numeric_limits<float>::infinity();
    EXPECT_FLOAT_EQ(pad_envelope_gain(e, 0.7f), 1.0f);
    e.start = 0.2f;
    EXPECT_FLOAT_EQ(pad_envelope_gain(e, 0.1f), 0.0f);
    EXPECT_EQ(waveform_band_columns(1.0f), 2u);
    EXPECT_EQ(waveform_band_columns(5000.0f), 1600u);
    EXPECT_EQ(waveform_band_columns(-3.0f), 2u);

    std::vector<wx::Vec2> pts;
    EqCurve flat{&pts, {{0, 0}, {200, 100}}, 10, 2.0, 198.0, 16.0, 24000.0, 48000.0f, {}, 18.0f};
    for (std::size_t i = 0; i <= 10; ++i) EXPECT_EQ(eq_curve_point(i, flat), i + 1);
    for (const wx::Vec2& p : pts) EXPECT_FLOAT_EQ(p.y, 50.0f);
    BiquadSection boost;
    boost.set(design_biquad(BiquadKind::Peak, 48000.0f, 1000.0f, 1.0f, 30.0f));
    pts.clear();
    const EqCurve loud{&pts, {{0, 0}, {200, 100}}, 10, 2.0, 198.0, 16.0, 24000.0, 48000.0f, {&boost, 1}, 18.0f};
    float top = 1e9f;
    for (std::size_t i = 0; i <= 10; ++i) eq_curve_point(i, loud);
    for (const wx::Vec2& p : pts) top = std::min(top, p.y);
    EXPECT_FLOAT_EQ(top, 6.0f);  // clamped at +18 dB, 6 px under the top edge
}

TEST(GurnickGraphs, SampleViewTimingRulerAndChoke) {
    PadParams v;
    v[pp_decay_ms] = 100.0;
    SampleViewTiming t = sample_view_timing(v, 1.0, 500);
    EXPECT_NEAR(t.span, 0.115, 1e-12);
    EXPECT_EQ(t.columns, 58u);
    v[pp_decay_ms] = 10.0;  // below 5 % of the sample: 5 % of its pairs
    EXPECT_EQ(sample_view_timing(v, 1.0, 500).columns, 25u);
    v = PadParams{};
    t = sample_view_timing(v, 2.0, 300);
    EXPECT_EQ(t.columns, 300u);
    EXPECT_DOUBLE_EQ(t.shown, 2.0);
    v[pp_tune_st] = 12.0;
    v[pp_decay_ms] = 100.0;
    EXPECT_NEAR(sample_view_timing(v, 1.0, 500).span, 0.23, 1e-12);
    v[pp_start_ms] = 500.0;
    EXPECT_DOUBLE_EQ(sample_view_timing(v, 0.2, 100).start_fraction, 1.0);
    EXPECT_DOUBLE_EQ(time_ruler_step(0.3), 0.05);
    EXPECT_DOUBLE_EQ(time_ruler_step(4.0), 0.5);
    EXPECT_DOUBLE_EQ(time_ruler_step(12.0), 2.0);
    EXPECT_DOUBLE_EQ(time_ruler_step(100.0), 5.0);
    EXPECT_EQ(choke_choice_index(-1), 0u);
    EXPECT_EQ(choke_choice_index(0), 1u);
    EXPECT_EQ(choke_choice_index(3), 4u);
    EXPECT_EQ(choke_choice_index(12), 9u);
    EXPECT_EQ(choke_choice_index(std::nan("")), 1u);
    EXPECT_DOUBLE_EQ(pad_click_velocity(100, 200, 100.0f), 127.0);
    EXPECT_DOUBLE_EQ(pad_click_velocity(100, 200, 200.0f), 40.0);
    EXPECT_DOUBLE_EQ(pad_click_velocity(100, 200, 150.0f), 84.0);
    EXPECT_DOUBLE_EQ(pad_click_velocity(100, 200, std::nullopt), 110.0);
    EXPECT_FLOAT_EQ(output_meter_fill(1e-7f), 0.0f);
    EXPECT_FLOAT_EQ(output_meter_fill(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(output_meter_fill(2.0f), 1.0f);
}

TEST(GurnickGraphs, ChokeGroupTheKitGivesAPad) {
    // A kit's 0 is group 100, as the engine plays it; null or no "choke" is none.
    struct Case {
        std::optional<std::int64_t> kit;
        double setting;
        const char* option;
        long shown;
    };
    const Case cases[] = {
        {0, -1.0, "Kit (100)", 100},  {std::nullopt, -1.0, "Kit (none)", 0}, {2, -1.0, "Kit (2)", 2},
        {0, 0.0, "Kit (100)", 0},     {std::nullopt, 3.0, "Kit (none)", 3},  {0, std::nan(""), "Kit (100)", 0},
        {100, -1.0, "Kit (100)", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(kit_choke_option(kit_choke_group(c.kit)), c.option);
        EXPECT_EQ(shown_choke_group(c.setting, kit_choke_group(c.kit)), c.shown);
    }
}

TEST(GurnickBrowser, FilterSizesCreditsAndStepping) {
    const json::Value kick = json::parse(R"({"id": "a", "name": "Kick Room", "category": "LoFi", "tags": ["Drum"],
        "about": "dusty", "pads": 1, "disk_mb": 84.6, "user": true})").value();
    const json::Value hyphen = json::parse(R"({"id": "b", "name": "Kick", "category": "lo-fi", "about": "drum"})").value();
    const auto terms = kit_search_terms("kick  DRUM");
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1], "drum");
    EXPECT_TRUE(kit_entry_kept(kick, 0, terms));
    EXPECT_TRUE(kit_entry_kept(kick, 4, terms));    // "Lo-fi" keeps lofi in any case
    EXPECT_FALSE(kit_entry_kept(hyphen, 4, {}));    // but not the hyphenated spelling
    EXPECT_TRUE(kit_entry_kept(hyphen, 0, terms));
    EXPECT_FALSE(kit_entry_kept(kick, 0, kit_search_terms("snare")));
    EXPECT_TRUE(kit_entry_kept(kick, 6, kit_search_terms("   ")));
    EXPECT_FALSE(kit_entry_kept(hyphen, 6, {}));    // "Yours" needs "user" true
    EXPECT_EQ(kit_size_text(kick, false), "1 pad  \u00b7  85 MB");
    EXPECT_EQ(kit_size_text(hyphen, true), "0 MB");
    EXPECT_EQ(kit_credits_line(hyphen), "Made for Quelvor");
    EXPECT_EQ(kit_credits_line(json::parse(R"({"license": "CC0"})").value()), "Licence CC0  \u00b7  made for Quelvor");
    EXPECT_EQ(kit_credits_line(json::parse(R"({"credit": "us"})").value()), "us");
    EXPECT_EQ(kit_credits_line(json::parse(R"({"credit": "us", "license": "CC0"})").value()), "us  \u00b7  Licence CC0");
    const json::Value list = json::parse(R"([{"id": "x"}, {"id": "y"}, {"id": "z"}])").value();
    EXPECT_EQ(kit_step_pick(list, "z", 1), 0u);
    EXPECT_EQ(kit_step_pick(list, "x", -1), 2u);
    EXPECT_EQ(kit_step_pick(list, "y", 1), 2u);
    EXPECT_EQ(kit_step_pick(list, "gone", -1), 0u);
    EXPECT_FALSE(kit_step_pick(json::Value::array(), "x", 1));
}

// Search words split at any Unicode white space and fold case by Unicode rules, as the kits' texts do.
TEST(GurnickBrowser, SearchFoldsUnicodeSpaceAndCase) {
    const json::Value kit = json::parse(R"({"id": "e", "name": "ÉCHO BrÜder", "category": "Hybrid",
        "tags": ["ΔΡΟΜΟΣ"], "about": "warm room"})").value();
    struct Case {
        const char* search;
        std::vector<std::string> terms;
        bool kept;
    };
    const Case cases[] = {
        {"écho brüder", {"écho", "brüder"}, true},       // em space between
        {"　WARM  ROOM ", {"warm", "room"}, true},            // ideographic, no-break, paragraph
        {"ÉCHO hybrid", {"écho", "hybrid"}, true},                // the category, medium space
        {"δρομος", {"δρομος"}, true},  // a tag, final sigma
        {" 　", {}, true},
        {"echo", {"echo"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kit_search_terms(c.search), c.terms) << c.search;
        EXPECT_EQ(kit_entry_kept(kit, 0, kit_search_terms(c.search)), c.kept) << c.search;
    }
    EXPECT_TRUE(kit_entry_kept(kit, 5, kit_search_terms("écho")));
}

// ---- The panel over a kit ------------------------------------------------------------

void write_text(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A hit of 0.4 s: a decaying tone (pitched) or decaying noise, from a fixed seed.
AudioChannels hit(double hz, double decay_s, bool noise) {
    std::vector<float> x(19200);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / 48000.0;
        seed = seed * 1664525u + 1013904223u;
        const double n = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
        const double body = noise ? n : std::sin(2.0 * M_PI * hz * t * (1.0 + 2.0 * std::exp(-t * 40.0)));
        x[i] = float(0.8 * body * std::exp(-t / decay_s));
    }
    return {x};
}

struct KitLibrary {
    quelvor::testing::TempDir root{"quelvor-kitpanel"};
    fs::path lib = root.path() / "kits";
    quelvor::testing::EnvVar kits{"QUELVOR_KITS_DIR", lib.c_str()};
    quelvor::testing::TempSettings settings;

    KitLibrary() {
        const fs::path s = lib / "studio";
        EXPECT_TRUE(write_wav_file(s / "samples/kick.wav", hit(55, 0.12, false), 48000.0));
        EXPECT_TRUE(write_wav_file(s / "samples/kick_soft.wav", hit(55, 0.08, false), 48000.0));
        EXPECT_TRUE(write_wav_file(s / "samples/snare1.wav", hit(0, 0.09, true), 48000.0));
        EXPECT_TRUE(write_wav_file(s / "samples/snare2.wav", hit(0, 0.07, true), 48000.0));
        EXPECT_TRUE(write_wav_file(s / "samples/hat.wav", hit(0, 0.03, true), 48000.0));
        EXPECT_TRUE(write_wav_file(s / "samples/room.wav", hit(0, 0.2, true), 48000.0));
        write_text(s / "kit.json", R"({"id": "studio", "name": "Studio Kit", "category": "acoustic", "tags": ["warm"],
          "about": "A wooden room, close and room mics.", "license": "CC0-1.0", "credit": "us", "mics": ["close", "room"],
          "pads": [
            {"note": 36, "name": "Kick", "group": "kick", "settings": {"tune_st": -1},
             "layers": [{"vel": [1, 80], "rr": [{"files": {"close": "samples/kick_soft.wav", "room": "samples/room.wav"}}]},
                        {"vel": [81, 127], "rr": [{"files": {"close": "samples/kick.wav", "room": "samples/room.wav"}}]}]},
            {"note": 38, "name": "Snare", "group": "snare",
             "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "samples/snare1.wav"}}, {"files": {"close": "samples/snare2.wav"}}]}]},
            {"note": 42, "name": "Closed Hat", "group": "hat", "choke": 1,
             "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "samples/hat.wav"}}]}]},
            {"note": 46, "name": "Open Hat", "group": "hat", "choke": 1,
             "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "samples/room.wav"}}]}]}],
          "mixes": [{"name": "Dry", "about": "as recorded"},
                    {"name": "Wet", "about": "glued and roomy", "bus": {"glue": 0.3, "room": 0.2}}]})");
        write_text(lib / "other/kit.json", R"({"id": "other", "name": "Other Kit", "category": "electronic",
          "pads": [{"note": 36, "name": "Boom", "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "b.wav"}}]}]}]})");
    }
    std::string studio() const { return platform::path_to_utf8((lib / "studio")); }
};

// Whether a background panel command of this process still runs.
bool panel_workers_running() {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "quelvor-panel") return true;
    }
    return false;
}

struct Panel {
    // The kit list requests run on worker threads over the test's library: let them end before it goes.
    ~Panel() {
        for (int i = 0; i < 500 && panel_workers_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    testing::PanelHost h{"gurnick"};
    PanelMemory memory = make_panel_memory("gurnick");
    wx::Harness ui{{1280, 800}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        h.ctx().time = ui.time();
        draw_panel_switch(root, memory, h.ctx(), PanelColours{}, ui.time());
    };

    void load(const std::string& folder) {
        run_panel_command(h.ctx(), "gurnick_kit_load", {{"track", "plugin"}, {"kit", folder}});
        // The samples decode on the loader thread; wait for them as the engine would.
        KitState state = parse_kit_state(h.inst().state_text);
        auto request = build_kit_load_request(state, 48000.0);
        ASSERT_TRUE(request);
        auto slot = std::make_shared<KitSlot>();
        start_kit_load(slot, request, 48000.0);
        ASSERT_TRUE(wait_for_kit_load(slot));
    }
    KitState state() { return parse_kit_state(h.inst().state_text); }
};

// A panel over the test library with its studio kit loaded.
class GurnickPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(p.h.ok());
        p.load(lib.studio());
    }
    KitLibrary lib;
    Panel p;
};

// A user who set nothing starts on the starter kit the build made, with
// nothing to download.
TEST(GurnickFactoryKit, WithNoSettingsANewSamplerShowsTheStarterKit) {
    quelvor::testing::FreshUser user;
    Panel p;
    ASSERT_TRUE(p.h.ok());
    ASSERT_TRUE(p.state().kit_id);
    EXPECT_EQ(*p.state().kit_id, "starter-kit");
    ASSERT_TRUE(p.state().kit);
    EXPECT_TRUE(fs::is_regular_file(fs::path(*p.state().kit) / "kit.json"));
    wx::FrameOutput out;
    for (int i = 0; i < 200; ++i) {
        out = p.ui.frame(p.draw);
        if (find_text(out, "Starter Kit") != nullptr) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(find_text(out, "Starter Kit"), nullptr);
    EXPECT_EQ(find_text(out, "Couldn't download the starter kit. Check your connection."), nullptr);
    EXPECT_TRUE(quelvor::kit_install_requests().empty());
}

TEST_F(GurnickPanel, GoldenAtTheDefaultSize) {
    p.ui.frame(p.draw);
    auto out = p.ui.frame(p.draw);
    wx::TextureStore store;
    store.apply(p.ui.ctx().all_textures());
    store.apply(out.textures);
    const wx::Image image = wx::rasterise(out.draw, store, PanelColours{}.background);
    const auto r = wx::compare_golden(image, fs::path(QUELVOR_SOURCE_DIR) / "panels/gurnick/golden/gurnick.png");
    EXPECT_TRUE(r.matches) << r.message;
}

TEST_F(GurnickPanel, PadsPlaySelectAndTakeEdits) {
    auto out = p.ui.frame(p.draw);
    ASSERT_NE(find_text(out, "Studio Kit"), nullptr);
    ASSERT_NE(find_text(out, "KIT BUS"), nullptr);
    ASSERT_NE(find_text(out, "MIC MIXER  \u00b7  2 MICS ON EVERY PAD"), nullptr);
    EXPECT_EQ(*p.memory.gurnick->selected_pad, 36);

    // A click on the snare's cell near its top plays it hard and selects it.
    auto snare = find_text(out, "Snare");
    ASSERT_NE(snare, nullptr);
    p.ui.click({snare->rect.min.x + 4.0f, snare->rect.center().y}, p.draw);
    EXPECT_EQ(*p.memory.gurnick->selected_pad, 38);
    ASSERT_FALSE(p.h.jobs.held_notes.empty());
    EXPECT_EQ(p.h.jobs.held_notes.back().note, 38);
    p.ui.frame(p.draw);  // the flash shows from the next frame
    EXPECT_GT(p.memory.gurnick->pad_glow[38], 0.5f);

    // The editor's TUNE knob, dragged 190 px up from 0 st, goes to the top of the range.
    out = p.ui.frame(p.draw);
    auto tune = find_text(out, "TUNE");
    ASSERT_NE(tune, nullptr);
    const wx::Vec2 knob{tune->rect.center().x, tune->rect.center().y - 16.0f};
    p.ui.drag(knob, {knob.x, knob.y - 190.0f}, 12, p.draw);
    p.ui.frames(2, p.draw);
    EXPECT_EQ(p.state().pads[38]["tune_st"], 24.0);

    // The Mute toggle of the pad editor mutes the snare; a second click unmutes it.
    out = p.ui.frame(p.draw);
    auto mute = find_text(out, "Mute");
    ASSERT_NE(mute, nullptr);
    p.ui.click(mute->rect.center(), p.draw);
    EXPECT_EQ(p.state().pads[38]["mute"], 1.0);
    p.ui.frames(2, p.draw);
    p.ui.click(mute->rect.center(), p.draw);
    EXPECT_FALSE(p.state().pads[38].contains("mute"));  // back at the kit's value: no override kept
}

// The note-ons the panel queued for the engine since the last call.
std::vector<ParamEvent> queued_note_ons(clap::PluginInstance& inst) {
    std::vector<ParamEvent> out;
    ParamEvent e;
    while (inst.param_event_rx && inst.param_event_rx.pop(e))
        if (e.kind == ParamEvent::note_on) out.push_back(e);
    return out;
}

// A click plays a pad harder the higher it lands; no key plays the clicked pad
// again, wherever the pointer rests.
TEST_F(GurnickPanel, PadsPlayAtTheirClickHeightAndNoKeyPlaysThemAgain) {
    auto out = p.ui.frame(p.draw);
    auto snare = find_text(out, "Snare");
    ASSERT_NE(snare, nullptr);
    auto label = find_text(out, "D2 38");
    ASSERT_NE(label, nullptr);
    // The name is centred 12.5 below the cell's top, the note label 13 above its bottom.
    const float top = snare->rect.center().y - 12.5f, bottom = label->rect.center().y + 13.0f;
    (void)queued_note_ons(p.h.inst());
    p.ui.click({label->rect.min.x + 2.0f, label->rect.center().y}, p.draw);
    ASSERT_EQ(*p.memory.gurnick->selected_pad, 38);
    auto clicked = queued_note_ons(p.h.inst());
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_NEAR(clicked[0].velocity, 40.0 + 87.0 * 13.0 / (bottom - top), 1.0);
    // The cell above the snare is empty: the pointer rests on nothing there.
    p.ui.move({snare->rect.min.x + 4.0f, snare->rect.min.y - 40.0f});
    p.ui.frame(p.draw);
    (void)queued_note_ons(p.h.inst());
    for (wx::Key k : {wx::Key::enter, wx::Key::keypad_enter, wx::Key::space}) {
        p.ui.key(k, true);
        p.ui.frame(p.draw);
        p.ui.key(k, false);
        p.ui.frame(p.draw);
    }
    EXPECT_TRUE(queued_note_ons(p.h.inst()).empty());
    EXPECT_EQ(*p.memory.gurnick->selected_pad, 38);
}

TEST_F(GurnickPanel, KitKnobsWriteHostParametersInOneGesture) {
    auto out = p.ui.frame(p.draw);
    auto glue = find_text(out, "GLUE");
    ASSERT_NE(glue, nullptr);
    p.h.drain();
    const wx::Vec2 knob{glue->rect.center().x, glue->rect.center().y - 16.0f};
    p.ui.drag(knob, {knob.x, knob.y - 95.0f}, 10, p.draw);
    p.ui.frames(2, p.draw);
    EXPECT_NEAR(p.h.value_of("glue"), 0.5, 1e-9);
    const auto events = p.h.drain();
    const std::uint32_t id = p.h.id_of("glue");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (testing::HostEvent{'b', id, 0.0}));
    EXPECT_EQ(events.back(), (testing::HostEvent{'e', id, 0.0}));
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const testing::HostEvent& e) { return e.kind == 'b'; }), 1);

    // Under the "Wet" mix (glue +0.3) the knob shows the heard value and stores the difference.
    run_panel_command(p.h.ctx(), "gurnick_mix", {{"track", "plugin"}, {"mix", "Wet"}});
    set_param(p.h.ctx(), "glue", 0.0);
    out = p.ui.frames(2, p.draw);
    ASSERT_NE(find_text(out, "30 %"), nullptr);
    ASSERT_NE(find_text(out, "glued and roomy"), nullptr);
}

TEST_F(GurnickPanel, NextKitAndTheBrowser) {
    p.ui.frame(p.draw);
    GurnickPanelMemory& m = *p.memory.gurnick;
    m.kit_list_pending = false;
    m.kit_list = json::parse(R"({"installed": [
        {"id": "studio", "name": "Studio Kit", "category": "acoustic", "path": )" + json::write(json::Value(lib.studio())) + R"(},
        {"id": "other", "name": "Other Kit", "category": "electronic", "pads": 1, "disk_mb": 2.0,
         "path": )" + json::write(json::Value(platform::path_to_utf8((lib.lib / "other")))) + R"(}],
        "downloadable": [], "installing": []})").value();
    auto out = p.ui.frame(p.draw);
    auto next = find_text(out, "\u203a");
    ASSERT_NE(next, nullptr);
    p.ui.click(next->rect.center(), p.draw);
    EXPECT_EQ(p.state().kit_id, "other");
    out = p.ui.frames(2, p.draw);
    ASSERT_NE(find_text(out, "Other Kit"), nullptr);

    // The kit name opens the browser; the search keeps only matching rows, and a double-click loads.
    m.kit_list_pending = false;
    auto name = find_text(out, "Other Kit");
    p.ui.click(name->rect.center(), p.draw);
    EXPECT_TRUE(m.browser_open);
    m.kit_list_pending = false;
    out = p.ui.frames(2, p.draw);
    ASSERT_NE(find_text(out, "KITS"), nullptr);
    EXPECT_NE(find_text(out, "LOADED"), nullptr);
    auto action = find_text(out, "Reload kit");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->font.weight, 600);
    EXPECT_EQ(action->font.size, 11.5f);
    m.kit_search = "acoustic";
    out = p.ui.frames(1, p.draw);
    auto row = find_text(out, "Studio Kit", 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(find_text(out, "Other Kit", 1), nullptr);  // only the header names it now
    p.ui.click(row->rect.center(), p.draw);
    p.ui.click(row->rect.center(), p.draw);
    EXPECT_EQ(p.state().kit_id, "studio");
    EXPECT_FALSE(m.browser_open);
}

// A kit's category, from its kit.json or the library listing, is shown in
// capitals by Unicode rules; a new kit's name of blanks alone saves nothing.
TEST_F(GurnickPanel, NamesOfAnyScript) {
    const fs::path accents = lib.lib / "accents";
    ASSERT_TRUE(write_wav_file(accents / "samples/boom.wav", hit(60, 0.1, false), 48000.0));
    write_text(accents / "kit.json", R"({"id": "accents", "name": "Accent Kit", "category": "\u00e9lectro stra\u00dfe",
      "pads": [{"note": 36, "name": "Boom", "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/boom.wav"}}]}]}]})");
    p.load(platform::path_to_utf8(accents));
    auto out = p.ui.frames(2, p.draw);
    EXPECT_NE(find_text(out, "\u00c9LECTRO STRASSE"), nullptr) << "the frame's caption";

    GurnickPanelMemory& m = *p.memory.gurnick;
    m.browser_open = true;
    m.kit_list_pending = false;
    m.kit_list = json::parse(R"({"installed": [
        {"id": "accents", "name": "Accent Kit", "category": "\u0434\u0443\u0431", "path": )" +
                             json::write(json::Value(platform::path_to_utf8(accents))) + R"(}],
        "downloadable": [], "installing": []})").value();
    out = p.ui.frames(2, p.draw);
    EXPECT_NE(find_text(out, "\u0414\u0423\u0411"), nullptr) << "the browser row's category";

    m.new_kit_name = "\u00a0\u3000";
    out = p.ui.frame(p.draw);
    auto save = find_text(out, "Save kit");
    ASSERT_NE(save, nullptr);
    p.ui.click(save->rect.center(), p.draw);
    p.ui.frame(p.draw);
    EXPECT_EQ(m.new_kit_name, "\u00a0\u3000") << "a name of blanks is no name: the button stays off";
}

// Letters of any script typed into the kit search draw as themselves, not as
// the stand-in: a golden of the search field.
TEST_F(GurnickPanel, TheKitSearchDrawsWhatIsTypedInAnyScript) {
    GurnickPanelMemory& m = *p.memory.gurnick;
    m.browser_open = true;
    m.kit_list_pending = false;
    auto out = p.ui.frames(2, p.draw);
    const auto hint = find_text(out, "Search kits, tags\u2026");
    ASSERT_NE(hint, nullptr);
    // The field's box starts 24 before its hint, is 22 high and reaches the browser's right edge.
    const wx::Rect field{{hint->rect.min.x - 24.0f, hint->rect.center().y - 11.0f},
                         {hint->rect.min.x + 332.0f, hint->rect.center().y + 11.0f}};
    p.ui.click({hint->rect.min.x + 30.0f, hint->rect.center().y}, p.draw);
    p.ui.type("\u0416\u0443\u043a \u03bb\u03cc\u03b3\u03bf\u03c2");
    p.ui.frame(p.draw);
    EXPECT_EQ(m.kit_search, "\u0416\u0443\u043a \u03bb\u03cc\u03b3\u03bf\u03c2");
    // Clicked away, so no caret blinks in the picture.
    p.ui.click({field.max.x + 200.0f, field.max.y + 300.0f}, p.draw);
    wx::TextureStore store;
    store.apply(p.ui.ctx().all_textures());
    out = p.ui.frame(p.draw);
    store.apply(out.textures);
    const wx::Image whole = wx::rasterise(out.draw, store, PanelColours{}.background);
    wx::Image image{int(field.width()) + 4, int(field.height()) + 4, {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const wx::Color c = whole.at(int(field.min.x) - 2 + x, int(field.min.y) - 2 + y);
            image.rgba.insert(image.rgba.end(), {c.r, c.g, c.b, c.a});
        }
    const auto r = wx::compare_golden(image, fs::path(QUELVOR_SOURCE_DIR) / "panels/gurnick/golden/gurnick_search_scripts.png");
    EXPECT_TRUE(r.matches) << r.message;
}

// A text button's label: medium when primary, semibold otherwise; larger from 34 high.
TEST(GurnickPaint, TextButtonLabelsTakeTheirWeight) {
    wx::Harness ui({400, 200});
    const auto out = ui.frame([](wx::Ui& root) {
        draw_text_button(root, {{10, 10}, {110, 38}}, "a", "Primary", true, true);
        draw_text_button(root, {{10, 50}, {110, 84}}, "b", "Other", false, true);
    });
    auto primary = testing::find_text(out, "Primary");
    auto other = testing::find_text(out, "Other");
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(primary->font.weight, 510);
    EXPECT_EQ(primary->font.size, 11.5f);
    EXPECT_EQ(other->font.weight, 600);
    EXPECT_EQ(other->font.size, 12.5f);
}

// The pad editor's header buttons: 20 high from the row's top + 2, as wide as the label at 11 plus 18, 6 apart.
TEST(GurnickPaint, PadHeaderButtonsAreTwentyHigh) {
    wx::Harness ui({400, 200});
    const auto out = ui.frame([](wx::Ui& root) {
        RowCursor cursor{300.0f, 50.0f};
        draw_row_button(cursor, root, "Play", "play");
        draw_row_button(cursor, root, "Reset pad", "reset");
    });
    std::vector<wx::Rect> buttons;
    for (const testing::FoundShape& s : testing::shapes_of_kind(out, wx::Shape::Kind::rect))
        if (s->fill.a > 0) buttons.push_back(s->rect);
    ASSERT_EQ(buttons.size(), 2u);
    for (const wx::Rect& r : buttons) {
        EXPECT_FLOAT_EQ(r.min.y, 52.0f);
        EXPECT_FLOAT_EQ(r.max.y, 72.0f);
    }
    EXPECT_FLOAT_EQ(buttons[0].max.x, 300.0f);
    EXPECT_FLOAT_EQ(buttons[1].max.x, buttons[0].min.x - 6.0f);
}

TEST_F(GurnickPanel, MissingKitShowsItsCardAndNarrowLayoutKeepsFourKnobs) {
    // The state names a kit the library does not have.
    p.h.inst().state_text = R"({"kit":null,"kit_id":"gone-kit","pads":{},"mics":{},"samples":[]})";
    p.memory.gurnick->kit_state_text = std::string("stale");
    GurnickPanelMemory& m = *p.memory.gurnick;
    CommandContext command = make_command_context("gurnick", default_param_map("gurnick"), p.h.inst().state_text);
    std::array<float, 2> meter{};
    auto out = p.ui.frame([&](wx::Ui& root) { draw_gurnick_panel(p.h.ctx(), root, {{0, 0}, {1280, 778}}, command, meter, m); });
    bool card = false;
    for (const wx::Shape& s : out.shapes) card = card || s.text.find("Gone Kit") != std::string::npos;
    EXPECT_TRUE(card);

    command.state = R"({"kit":)" + json::write(json::Value(lib.studio())) + R"(,"kit_id":"studio","pads":{},"mics":{},"samples":[]})";
    out = p.ui.frame([&](wx::Ui& root) { draw_gurnick_panel(p.h.ctx(), root, {{0, 0}, {700, 560}}, command, meter, m); });
    for (const char* label : {"TUNE", "DECAY", "LEVEL", "DRIVE", "EXPAND FOR THE FULL KIT"})
        EXPECT_NE(find_text(out, label), nullptr) << label;
    EXPECT_EQ(find_text(out, "KIT BUS"), nullptr);
}


TEST_F(GurnickPanel, PadEditorHitsStartMarkerAndReplies) {
    GurnickPanelMemory& m = *p.memory.gurnick;
    m.selected_pad = 38;  // the snare: one layer of two hits
    auto out = p.ui.frames(2, p.draw);
    ASSERT_NE(find_text(out, "VELOCITY LAYERS  \u00b7  1 \u00d7 2 HITS"), nullptr);
    ASSERT_NE(find_text(out, "CLICK A HIT TO HEAR IT"), nullptr);

    // "One hit" picks the first hit and plays the pad.
    auto one = find_text(out, "One hit");
    ASSERT_NE(one, nullptr);
    p.h.jobs.held_notes.clear();
    p.ui.click(one->rect.center(), p.draw);
    EXPECT_EQ(p.state().pads[38]["hit"], 1.0);
    EXPECT_EQ(p.h.jobs.held_notes.size(), 1u);
    // A click on the second hit picks it: the label of the layer sits on the first hit, the second is 15 px under it.
    out = p.ui.frames(2, p.draw);
    auto label = find_text(out, "1\u2013127");
    ASSERT_NE(label, nullptr);
    p.ui.click({label->rect.center().x + 200.0f, label->rect.center().y + 15.0f}, p.draw);
    EXPECT_EQ(p.state().pads[38]["hit"], 2.0);
    ASSERT_TRUE(m.selected_hit);
    EXPECT_EQ(m.selected_hit->hit, 1u);

    // The start marker dragged far to the right stops at 500 ms.
    out = p.ui.frames(2, p.draw);
    auto caption = find_text(out, "LAYER 1 OF 1  \u00b7  HIT 2 OF 2");
    ASSERT_NE(caption, nullptr);
    const wx::Vec2 marker{caption->rect.min.x - 12.0f + 0.5f, caption->rect.center().y + 40.0f};
    p.ui.drag(marker, {marker.x + 5000.0f, marker.y}, 8, p.draw);
    p.ui.frames(2, p.draw);
    EXPECT_EQ(p.state().pads[38]["start_ms"], 500.0);

    // "Reset pad" clears the note's settings.
    out = p.ui.frame(p.draw);
    p.ui.click(find_text(out, "Reset pad")->rect.center(), p.draw);
    EXPECT_FALSE(p.state().pads.contains(38));

    // Replies: a saved kit sets the status and drops the list; a pick assigns the file to the target pad.
    m.kit_list = json::Value::object();
    m.kit_list_pending = true;  // keeps the frame from asking again in this test
    p.h.jobs.inbox.replies.emplace("gq_save", CommandOutcome::reply({{"saved", "Mine"}}));
    p.ui.frame(p.draw);
    ASSERT_TRUE(p.h.jobs.status);
    EXPECT_EQ(p.h.jobs.status->text, "Saved kit Mine");
    EXPECT_FALSE(p.h.jobs.status->error);
    EXPECT_FALSE(m.kit_list);
    m.pick_target_pad = 42;
    p.h.jobs.inbox.replies.emplace("gq_pick_rr", CommandOutcome::reply(platform::path_to_utf8((lib.lib / "studio/samples/kick.wav"))));
    p.ui.frame(p.draw);
    const KitState s = p.state();
    ASSERT_EQ(s.samples.size(), 1u);
    EXPECT_EQ(s.samples[0].note, 42);
    EXPECT_EQ(s.samples[0].mode, "rr");
    p.h.jobs.inbox.replies.emplace("gq_kits", CommandOutcome::error("no library"));
    const double asked = m.kit_list_requested_at;
    p.ui.advance(0.1);
    p.ui.frame(p.draw);
    EXPECT_TRUE(p.h.jobs.status->error);
    EXPECT_EQ(p.h.jobs.status->text, "no library");
    EXPECT_GT(m.kit_list_requested_at, asked);  // the failed request no longer blocks the next one
}

TEST_F(GurnickPanel, MixedRawAndMics) {
    auto out = p.ui.frame(p.draw);
    p.ui.click(find_text(out, "Raw")->rect.center(), p.draw);
    EXPECT_TRUE(p.state().raw);
    out = p.ui.frames(2, p.draw);
    EXPECT_NE(find_text(out, "KIT BUS  \u00b7  BYPASSED IN RAW (LEVEL STAYS)"), nullptr);
    EXPECT_NE(find_text(out, "RAW  \u00b7  pad processing bypassed: the sample as recorded"), nullptr);
    // A click on the cell already chosen sends the choice again.
    const std::uint64_t revision = p.h.inst().state_revision;
    p.ui.click(find_text(out, "Raw")->rect.center(), p.draw);
    EXPECT_TRUE(p.state().raw);
    EXPECT_EQ(p.h.inst().state_revision, revision);  // same state text: nothing new to store
    EXPECT_FALSE(p.h.jobs.status && p.h.jobs.status->error);
    p.ui.click(find_text(out, "Mixed")->rect.center(), p.draw);
    EXPECT_FALSE(p.state().raw);

    // The room mic's mute chip mutes it; its level knob drags 95 px down to -36 dB (half of 72 dB).
    out = p.ui.frames(2, p.draw);
    auto chip = find_text(out, "M", 1);
    ASSERT_NE(chip, nullptr);
    p.ui.click(chip->rect.center(), p.draw);
    EXPECT_EQ(p.state().mics["room"]["mute"], 1.0);
    out = p.ui.frames(2, p.draw);
    auto level = find_text(out, "LEVEL", 1);  // the kit bus's, then the close mic's
    ASSERT_NE(level, nullptr);
    const wx::Vec2 knob{level->rect.center().x, level->rect.center().y - 20.0f};
    p.ui.drag(knob, {knob.x, knob.y + 95.0f}, 10, p.draw);
    p.ui.frames(2, p.draw);
    EXPECT_NEAR(p.state().mics["close"]["level_db"], -36.0, 1e-9);
}

TEST_F(GurnickPanel, MetersFollowTheTaps) {
    auto taps = new_delay_bank(2, 8192);
    std::vector<float> hits(128, 0.0f), reduction(128, 0.0f);
    hits[38] = 0.5f;
    reduction[36] = 6.0f;
    taps->push_block(0, hits);
    taps->push_block(1, reduction);
    taps->readouts[1].store(0.5f);
    taps->readouts[2].store(0.02f);
    taps->readouts[3].store(7.0f);
    p.h.ctx().taps = taps;
    auto out = p.ui.frame(p.draw);
    GurnickPanelMemory& m = *p.memory.gurnick;
    EXPECT_FLOAT_EQ(m.pad_glow[38], 0.8f);
    EXPECT_FLOAT_EQ(m.pad_reduction[36], 6.0f);
    EXPECT_FLOAT_EQ(p.memory.gurnick_meter[0], 0.5f);
    EXPECT_FLOAT_EQ(taps->readout(1), 0.0f);  // taken, so no peak is counted twice
    EXPECT_TRUE(out.repaint);
    EXPECT_NE(find_text(out, "7 VOICES"), nullptr);
    taps->push_block(0, std::vector<float>(128, 0.0f));
    p.ui.frame(p.draw);
    EXPECT_FLOAT_EQ(p.memory.gurnick_meter[0], 0.44f);  // decays by 0.88 a frame
    EXPECT_NEAR(m.pad_glow[38], 0.8f * 0.86f, 1e-6f);
}

TEST_F(GurnickPanel, AFileDroppedOnAPadReplacesItsSample) {
    auto out = p.ui.frame(p.draw);
    auto hat = find_text(out, "Open Hat");
    ASSERT_NE(hat, nullptr);
    const std::string file = platform::path_to_utf8((lib.lib / "studio" / "samples" / "kick.wav"));
    // Into the gap between two pads: taken, and nothing sent.
    p.ui.move({hat->rect.min.x - 11.0f, hat->rect.center().y});
    p.h.jobs.inbox.dropped = clap::DroppedFiles{{file}, 0.0};
    p.ui.frame(p.draw);
    EXPECT_FALSE(p.h.jobs.inbox.dropped);
    EXPECT_TRUE(p.state().samples.empty());
    // On the pad: the first file only.
    p.ui.move(hat->rect.center());
    p.h.jobs.inbox.dropped = clap::DroppedFiles{{file, "/elsewhere/second.wav"}, 0.0};
    p.ui.frame(p.draw);
    const KitState s = p.state();
    ASSERT_EQ(s.samples.size(), 1u);
    EXPECT_EQ(s.samples[0].note, 46);
    EXPECT_EQ(s.samples[0].file, file);
    EXPECT_EQ(*p.memory.gurnick->selected_pad, 46);
    out = p.ui.frames(2, p.draw);
    EXPECT_NE(find_text(out, "YOUR SAMPLE"), nullptr);
    EXPECT_NE(find_text(out, "Kit sample"), nullptr);  // the editor offers the kit's own sample back
}

TEST_F(GurnickPanel, AFileDraggedOverAPadMarksItBeforeTheDrop) {
    auto out = p.ui.frame(p.draw);
    auto hat = find_text(out, "Open Hat");
    ASSERT_NE(hat, nullptr);
    p.ui.move(hat->rect.center());
    EXPECT_EQ(find_text(p.ui.frame(p.draw), "DROP TO REPLACE"), nullptr);
    p.h.jobs.inbox.drag_hover = clap::DragHover{.files = true, .paths = {"/elsewhere/kick.wav"}};
    out = p.ui.frame(p.draw);
    auto mark = find_text(out, "DROP TO REPLACE");
    ASSERT_NE(mark, nullptr);
    EXPECT_NEAR(mark->rect.center().x, hat->rect.center().x, 40.0f);  // on the pad under the pointer
    EXPECT_TRUE(p.state().samples.empty());  // hovering assigns nothing
    p.h.jobs.inbox.drag_hover.reset();
    EXPECT_EQ(find_text(p.ui.frame(p.draw), "DROP TO REPLACE"), nullptr);
}

TEST_F(GurnickPanel, DownloadRowsShowProgressAndRetryAFailedInstall) {
    GurnickPanelMemory& m = *p.memory.gurnick;
    p.ui.frame(p.draw);
    m.browser_open = true;
    m.browser_tab = 1;
    m.online_list_requested = true;
    m.kit_list_pending = true;  // no list requests in this test
    auto list_with = [](std::string_view install) {
        return json::parse(std::string(R"({"installed": [], "downloadable": [
            {"id": "pk-test", "name": "Pack K", "category": "hybrid", "download_mb": 84.6}], "installing": [)") +
                           std::string(install) + "]}")
            .value();
    };
    m.kit_list = list_with(R"({"id": "pk-test", "bytes": 5000000, "total": 10000000, "state": "downloading", "error": null})");
    auto out = p.ui.frame(p.draw);
    EXPECT_TRUE(out.repaint);  // the bar moves while the install runs
    auto row = find_text(out, "Pack K");
    ASSERT_NE(row, nullptr);
    EXPECT_NE(find_text(out, "85 MB"), nullptr);
    const bool bar = std::any_of(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) {
        return s.kind == wx::Shape::Kind::rect && s.fill == kit_colour::amber && std::abs(s.rect.width() - 55.0f) < 0.01f;
    });
    EXPECT_TRUE(bar);
    p.ui.click(row->rect.center(), p.draw);
    p.ui.click(row->rect.center(), p.draw);
    out = p.ui.frame(p.draw);
    auto busy = find_text(out, "Downloading\u2026");
    ASSERT_NE(busy, nullptr);
    p.ui.click(busy->rect.center(), p.draw);
    EXPECT_FALSE(pack_install_row("pk-test"));  // neither the double-click nor the disabled button started it

    m.kit_list = list_with(R"({"id": "pk-test", "bytes": 0, "total": 0, "state": "failed", "error": "offline"})");
    out = p.ui.frames(2, p.draw);
    EXPECT_NE(find_text(out, "Download failed: offline"), nullptr);
    auto retry = find_text(out, "Retry download");
    ASSERT_NE(retry, nullptr);
    p.ui.click(retry->rect.center(), p.draw);
    EXPECT_TRUE(pack_install_row("pk-test"));
    EXPECT_TRUE(wait_for_pack_installs(std::chrono::seconds(10)));
}


// Frames, with the background replies taken in between, until `done` holds or 10 s pass.
bool frames_until(Panel& p, const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        receive_panel_replies(p.h.ctx());
        p.ui.frame(p.draw);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool lists_kit(const GurnickPanelMemory& m, std::string_view key, std::string_view value) {
    if (!m.kit_list || !m.kit_list->is_object()) return false;
    auto it = m.kit_list->find("installed");
    return it != m.kit_list->end() && it->is_array() &&
           std::any_of(it->begin(), it->end(), [&](const json::Value& e) {
               auto v = e.find(std::string(key));
               return v != e.end() && v->is_string() && v->get<std::string>() == value;
           });
}

// A kit that lands, from the kit card's Retry or from an install the panel did
// not start (the first run's starter kit, a sampler's missing kit), is listed
// without the browser being opened, and the header's arrows step onto it.
TEST_F(GurnickPanel, AKitThatLandsIsListedAndTheArrowsStepOntoIt) {
    PackShelf shelf{"retry-kit", "landed-kit"};
    GurnickPanelMemory& m = *p.memory.gurnick;
    struct Case {
        const char* id;
        bool retry;
    };
    for (const Case c : {Case{"retry-kit", true}, Case{"landed-kit", false}}) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(frames_until(p, [&] { return m.kit_list && !m.kit_list_pending; }));
        ASSERT_FALSE(lists_kit(m, "id", c.id));
        ASSERT_FALSE(m.browser_open);
        if (c.retry) {
            // Its archive is not up yet: the install fails and the kit card offers Retry.
            run_panel_command(p.h.ctx(), "gurnick_pack_install", {{"id", c.id}, {"wait", false}});
            ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
            ASSERT_EQ(pack_install_row(c.id)->state, "failed");
            p.h.inst().state_text = std::string(R"({"kit":null,"kit_id":")") + c.id + R"(","pads":{},"mics":{},"samples":[]})";
            p.h.inst().state_revision += 1;
            p.ui.advance(0.3);
            const auto out = p.ui.frames(2, p.draw);
            const auto retry = find_text(out, "Retry");
            ASSERT_NE(retry, nullptr);
            shelf.put(c.id);
            p.ui.click(retry->rect.center(), p.draw);
        } else {
            shelf.put(c.id);
            auto_install_missing_kit(c.id);
        }
        ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
        ASSERT_EQ(pack_install_row(c.id)->state, "done") << pack_install_row(c.id)->error.value_or("");
        EXPECT_TRUE(frames_until(p, [&] { return lists_kit(m, "id", c.id); }));
        EXPECT_FALSE(m.browser_open);
        // Next, once for every listed kit, comes to it.
        const std::size_t n = m.kit_list ? m.kit_list->find("installed")->size() : 0;
        bool stepped_onto = false;
        for (std::size_t i = 0; i < n && !stepped_onto; ++i) {
            const auto next = find_text(p.ui.frame(p.draw), "\u203a");
            ASSERT_NE(next, nullptr);
            p.ui.click(next->rect.center(), p.draw);
            stepped_onto = p.state().kit_id == c.id;
        }
        EXPECT_TRUE(stepped_onto);
    }
}

// A fetch of the list that was under way when a kit was saved or landed may
// have read the library before it: its answer is not taken, and the list is
// asked for again.
TEST_F(GurnickPanel, AFetchUnderWayWhenAKitIsSavedOrLandsIsAskedForAgain) {
    PackShelf shelf{"late-kit"};
    GurnickPanelMemory& m = *p.memory.gurnick;
    ASSERT_TRUE(frames_until(p, [&] { return m.kit_list && !m.kit_list_pending; }));
    const json::Value stale = json::parse(R"({"installed": [{"id": "read-before", "name": "Read before"}],
        "downloadable": [], "installing": []})").value();
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string key, value;  // of the new list entry
    };
    const Case cases[] = {
        {"the browser's Save kit",
         [&] {
             m.browser_open = true;
             m.new_kit_name = "Saved while reading";
             const auto save = find_text(p.ui.frame(p.draw), "Save kit");
             ASSERT_NE(save, nullptr);
             p.ui.click(save->rect.center(), p.draw);
             ASSERT_TRUE(frames_until(p, [&] { return p.h.jobs.status && p.h.jobs.status->text == "Saved kit Saved while reading"; }))
                 << (p.h.jobs.status ? p.h.jobs.status->text : "");
         },
         "name", "Saved while reading"},
        {"an install",
         [&] {
             shelf.put("late-kit");
             auto_install_missing_kit("late-kit");
             ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
             ASSERT_EQ(pack_install_row("late-kit")->state, "done");
             p.ui.frame(p.draw);
         },
         "id", "late-kit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m.kit_list);
        m.kit_list_pending = true;  // as though a fetch were running
        c.change();
        EXPECT_FALSE(m.kit_list);
        p.h.jobs.inbox.replies.insert_or_assign("gq_kits", CommandOutcome::reply(stale));
        p.ui.frame(p.draw);
        EXPECT_FALSE(lists_kit(m, "id", "read-before"));
        EXPECT_FALSE(m.kit_list);
        EXPECT_TRUE(m.kit_list_pending);  // asked again
        EXPECT_TRUE(frames_until(p, [&] { return lists_kit(m, c.key, c.value); }));
        EXPECT_FALSE(lists_kit(m, "id", "read-before"));
        EXPECT_FALSE(m.kit_list_outdated);
    }
}

}  // namespace
}  // namespace quelvor::panel
