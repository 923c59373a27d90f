// The amp rig panel through the panel switch: golden pictures of both pages,
// and clicks and drags on the stage checked against the rig the engine holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <chrono>
#include <string>
#include <thread>

#include "dsp/hendrove/amp.h"
#include "support/test_env.h"
#include "dsp/hendrove/rig.h"
#include "dsp/hendrove/stages.h"
#include "hendrove/capture_views.h"
#include "hendrove/hendrove_panel.h"
#include "hendrove/rig_art.h"
#include "hendrove/rig_view.h"
#include "hendrove/rig_widgets.h"
#include "services/settings/settings.h"
#include "switch/panel_switch.h"
#include "widgets/scroll.h"
#include "test_support/known_folders_override.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

// The default window is wide enough for the full form of both pages; tests that want the compact
// forms ask for 700 x 420.
constexpr wx::Vec2 k_size{900, 562};

// The rig commands read and write the user's rig folder: every test of this binary gets an empty one.
class FreshUserFolders : public ::testing::Environment {
public:
    void SetUp() override {
        // The directory comes first because the override is given paths inside it.
        dir_ = std::make_unique<quelvor::testing::TempDir>("hendrove-panel");
        // (on Windows the roaming known folder, which HOME and XDG_CONFIG_HOME do not move)
        folders_ = std::make_unique<quelvor::platform::testing::KnownFoldersOverride>(
            dir_->path(), dir_->path() / "config", dir_->path() / "Music");
        // A fatal failure in a global environment keeps the tests from running, so none of them
        // reads or writes the real user folders when the override did not take hold.
        ASSERT_TRUE(folders_->active());
    }
    // The reverse of the set-up: the folders are put back before the directory they pointed into
    // is removed.
    void TearDown() override {
        folders_.reset();
        dir_.reset();
    }

private:
    std::unique_ptr<quelvor::testing::TempDir> dir_;
    std::unique_ptr<quelvor::platform::testing::KnownFoldersOverride> folders_;
};
// Registered while statics are initialised, before the tests start. GoogleTest owns the object and
// deletes it; the pointer exists just so that the call has somewhere to run.
[[maybe_unused]] const auto* const k_env = ::testing::AddGlobalTestEnvironment(new FreshUserFolders);

// The box the text took last in a frame's recorded shapes (popups paint after the panel).
std::optional<wx::Rect> text_box(const wx::FrameOutput& out, std::string_view text) {
    // The comparison is on the whole string, so text that is drawn in capitals or cut with an
    // ellipsis is not found under its original spelling, and the result stays empty.
    std::optional<wx::Rect> found;
    for (const wx::Shape& sh : out.shapes)
        if (sh.kind == wx::Shape::Kind::text && sh.text == text) found = sh.rect;
    return found;
}


struct RigPanel {
    wx::Vec2 size;
    wx::Harness ui{size};
    PanelHost host{"hendrove"};
    PanelMemory memory = make_panel_memory("hendrove");
    // The host's clock is set from the harness before drawing, so the time that a test advances is
    // the time the panel sees.
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        host.ctx().time = ui.time();
        draw_panel_switch(root, memory, host.ctx(), PanelColours{}, ui.time());
    };
    // The rig is loaded before the first frame, so that frame already builds the summary from it.
    // With no name the host keeps the state it starts with.
    explicit RigPanel(std::string_view rig = {}, wx::Vec2 at = k_size) : size(at) {
        if (!rig.empty()) load(rig);
        ui.frame(draw);
    }
    // Frames, taking worker replies, until `done` or about two seconds.
    template <class Done>
    bool wait(Done done) {
        // 400 rounds with a sleep of 5 ms make the two seconds, plus the time the drawing takes.
        // Replies are received before the frame, so the condition is tested after the panel has
        // had the chance to handle them.
        for (int i = 0; i < 400; ++i) {
            receive_panel_replies(host.ctx());
            last = ui.frame(draw);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A time-out is reported by the return value alone, so a caller has to assert on it or the
        // test goes on with a condition that was not met.
        return false;
    }
    wx::FrameOutput last;
    // The assertion needs a function returning void and leaves this function only; the caller
    // carries on after a failed load.
    void load(std::string_view rig) {
        auto out = run_panel_command(host.ctx(), "hendrove_load", json::Value{{"track", "plugin"}, {"rig", std::string(rig)}});
        ASSERT_TRUE(out.is_reply()) << out.error_text();
    }
    HendrovePanelMemory& mem() { return *memory.hendrove; }
    // Parsed afresh from the engine's text, so a check sees what a command really changed and not
    // the panel's cached summary, which follows a frame later. It must not be called on text that
    // does not parse.
    hendrove::Rig rig() { return *hendrove::parse_rig_json(host.inst().state_text); }
    // Recomputes where the rig page puts its parts, so clicks can be aimed at them. The 31 is the
    // height the tabs take in draw_hendrove_panel and the 22 is left free at the bottom; if either
    // changes there, the clicks land beside their targets.
    RigViewLayout layout() {
        const HendrovePanelMemory& m = mem();
        // Uses the size given at construction, which a later set_size on the harness does not
        // change. The summary comes from the last frame, so draw one after an edit before asking
        // for the layout.
        return rig_view_layout({{0, 31}, {size.x, size.y - 22}}, m.rig_summary, cab_card_art(m.rig_summary),
                               amp_card_art(m.rig_summary), [this](std::string_view n) { return art_aspect(ui.ctx(), n); });
    }
};

// Draws one more frame and compares its pixels with the stored picture of that name.
wx::GoldenResult golden(RigPanel& panel, const std::string& name) {
    auto out = panel.ui.frame(panel.draw);
    wx::TextureStore store;
    // The context's full set of textures goes in first and the frame's own changes on top, because
    // the store is new and has seen none of the earlier frames.
    store.apply(panel.ui.ctx().all_textures());
    store.apply(out.textures);
    const wx::Image image = wx::rasterise(out.draw, store, PanelColours{}.background);
    return wx::compare_golden(image, std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/hendrove/golden" / (name + ".png"));
}

TEST(HendroveGolden, RigAndCapturePages) {
    RigPanel rig("Clean sparkle");
    auto r = golden(rig, "hendrove");
    EXPECT_TRUE(r.matches) << r.message;
    // The page is switched in memory, without a click, so no hovered tab gets into the picture.
    rig.mem().page = 1;
    // The rig list arrives from a worker: wait for it so the picture is the same every run.
    for (int i = 0; i < 400 && !rig.mem().rig_list; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        receive_panel_replies(rig.host.ctx());
        rig.ui.frame(rig.draw);
    }
    // Fatal, because a capture page without its rig list would be compared with a picture that has
    // one.
    ASSERT_TRUE(rig.mem().rig_list);
    auto c = golden(rig, "hendrove_capture");
    EXPECT_TRUE(c.matches) << c.message;
}

// A rig captured from a record: a match report with envelopes and limits, and its target section.
hendrove::Rig captured_rig() {
    // Starts from a stock rig and adds what a capture leaves behind, so the writer and the parser
    // have a complete rig to carry through the state text.
    hendrove::Rig rig = hendrove::new_amp_rig(hendrove::Instrument::guitar, "crunch");
    rig.name = "Verse tone";
    hendrove::Report r;
    r.score = 87.6;
    r.confidence = 0.62;
    r.isolation = "model";
    r.fitted_with = "";
    r.used_seconds = 11.5;
    r.source = "the second verse";
    r.learn = "auto";
    // The two scores have decimals on either side of a half: in the explanation text 71.4 reads 71
    // and 64.6 reads 65.
    r.score_parametric = 71.4;
    r.score_learned = 64.6;
    // The first two begin with the phrases that capture_explanation looks for; the rest make the
    // list longer than the view can show.
    r.limits = {"A saturated tone limits how well the stages can be told apart.",
                "Too little of the guitar alone (di) in the first bar.", "The section is short.", "A fourth note.",
                "A fifth note that will not fit."};
    // Sixty points with x running from 0 to 1, since 59 / 59 is the last. Both envelopes need this
    // length: the graph leaves report mode when one has 59.
    for (std::size_t i = 0; i < 60; ++i) {
        const float x = static_cast<float>(i) / 59.0f;
        // A hump with its top near -18 at x = 0.45 and a ripple of up to 3. The result curve below
        // peaks near -19 at 0.47 with half the ripple, so the two lines run close without covering
        // one another. At x = 0 they start at -42.3 and about -45.5.
        r.target_env.push_back(-18.0f - 30.0f * (x - 0.45f) * (x - 0.45f) * 4.0f + 3.0f * std::sin(12.0f * x));
        r.result_env.push_back(-19.0f - 30.0f * (x - 0.47f) * (x - 0.47f) * 4.0f + 1.5f * std::sin(10.0f * x));
    }
    rig.report = r;
    // A named target is what sets has_record in the summary, and with it the switch to the record
    // can be used.
    rig.target = "take-1";
    return rig;
}

// Plants a state as though the engine had changed it, moving the revision along with the text, and
// draws a frame so that the summary is rebuilt before the test looks at it.
void show_state(RigPanel& panel, const std::string& text) {
    panel.host.inst().state_text = text;
    panel.host.inst().state_revision++;
    panel.ui.frame(panel.draw);
}

TEST(HendroveGolden, CapturedRigMatchView) {
    RigPanel panel;
    show_state(panel, hendrove::write_rig_json(captured_rig()));
    // Checks that the report survived being written and parsed; without it the page would show
    // another view and the picture would fail for a less clear reason.
    ASSERT_TRUE(panel.mem().rig_summary.report);
    panel.mem().page = 1;
    // The list arrives from a worker and is part of the picture, so its arrival has to come first.
    ASSERT_TRUE(panel.wait([&] { return panel.mem().rig_list.has_value(); }));
    // Large enough for the wide form with its middle band. Only the harness learns the new size,
    // so layout() is not used after this.
    panel.ui.set_size({1100, 700}, 1.0f);
    panel.ui.frame(panel.draw);
    auto r = golden(panel, "hendrove_match");
    EXPECT_TRUE(r.matches) << r.message;
}

// The capture page's title strip writes a rig name that fits whole at medium
// weight, and one too long for its box cut with an ellipsis at regular weight.
TEST(HendroveCapturePage, TheRigNameIsMediumWhenItFitsAndRegularWhenCut) {
    RigPanel panel("Clean sparkle");
    panel.mem().page = 1;
    const wx::FrameOutput fits = panel.ui.frame(panel.draw);
    const wx::Shape* whole = nullptr;
    // The font size picks out the title strip, as the same name can stand in the rig list too. The
    // pointer stays good as long as the frame output it points into.
    for (const wx::Shape& sh : fits.shapes)
        if (sh.kind == wx::Shape::Kind::text && sh.text == "Clean sparkle" && sh.font.size == 15.5f) whole = &sh;
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->font.weight, 510);

    // Everything but the name is kept from the loaded rig, so the length of the name is the one
    // thing that differs between the two frames.
    hendrove::Rig rig = panel.rig();
    rig.name = "A very long rig name that runs on and on past the strip's whole name box";
    show_state(panel, hendrove::write_rig_json(rig));
    const wx::FrameOutput cut = panel.ui.frame(panel.draw);
    const wx::Shape* shown = nullptr;
    // Matched by its beginning, because the end of the name is what gets cut.
    for (const wx::Shape& sh : cut.shapes)
        if (sh.kind == wx::Shape::Kind::text && sh.text.starts_with("A very long") && sh.font.size == 15.5f) shown = &sh;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text.ends_with("\u2026")) << shown->text;
    EXPECT_EQ(shown->font.weight, 400);
    // The name box is at most 340 wide; the half allows for rounding in the measured text.
    EXPECT_LE(shown->rect.width(), 340.0f + 0.5f);
}

TEST(HendroveCapturePage, TheRecordTabAsksForTheTarget) {
    RigPanel panel;
    show_state(panel, hendrove::write_rig_json(captured_rig()));
    panel.mem().page = 1;
    // The target names a take that the test host does not have, so the tab can be pressed but the
    // engine has to refuse.
    const auto tab = text_box(panel.ui.frame(panel.draw), "The record");
    ASSERT_TRUE(tab);
    panel.ui.click(tab->center(), panel.draw);
    // The section's audio belongs to the project it was captured in, which this one is not: the engine says so.
    ASSERT_TRUE(panel.host.jobs.status);
    EXPECT_TRUE(panel.host.jobs.status->error);
    // A search that may match at position 0 only, which makes it a test of the beginning; the rest
    // of the message is left free.
    EXPECT_EQ(panel.host.jobs.status->text.rfind("this rig has no target section to play", 0), 0u);
    // The parameter that switches between rig and record stays at zero, so a refused request does
    // not leave the panel on a record that cannot play.
    EXPECT_DOUBLE_EQ(panel.host.value_of("ab"), 0.0);
    // A starting rig has no record: the switch is disabled and says why.
    panel.host.jobs.status.reset();
    // The status was emptied just before, so an error left by the first half cannot pass for a new
    // one at the end.
    panel.load("Classic rock");
    panel.ui.frame(panel.draw);
    const auto out = panel.ui.frame(panel.draw);
    ASSERT_TRUE(text_box(out, "nothing to compare yet"));
    panel.ui.click(text_box(out, "The record")->center(), panel.draw);
    EXPECT_FALSE(panel.host.jobs.status);  // no command was sent
}

// A capture rig is built by hand, since no .nam file is loaded here. The summary reads just the
// file name, the description and the cabinet curve, so the capture needs no weights.
TEST(HendroveGolden, NamCaptureViewAndCompactCapturePage) {
    hendrove::Rig rig = hendrove::new_amp_rig(hendrove::Instrument::bass, "grit");
    rig.name = "SVT capture";
    hendrove::Capture nam;
    nam.name = "SVT capture";
    nam.file = "/captures/svt.nam";
    nam.architecture = "Linear";
    // The receptive field is what the description turns into "32 taps".
    nam.config = json::Value{{"receptive_field", 32}};
    rig.nam = nam;
    // A curve of zeros is the flat case: nothing exceeds 0.01, so the summary says that no cabinet
    // was added.
    rig.cab_db.assign(60, 0.0f);
    RigPanel panel;
    show_state(panel, hendrove::write_rig_json(rig));
    // Fatal because both pictures below show this text or follow from it.
    ASSERT_EQ(panel.mem().rig_summary.nam_description, "Linear, 32 taps, with no cabinet added");
    EXPECT_FALSE(panel.mem().rig_summary.has_cab);
    panel.mem().page = 1;
    ASSERT_TRUE(panel.wait([&] { return panel.mem().rig_list.has_value(); }));
    auto r = golden(panel, "hendrove_nam");
    EXPECT_TRUE(r.matches) << r.message;
    // Below both limits of the capture page, 800 wide and 460 high, so the same rig is drawn again
    // in the compact form.
    panel.ui.set_size({700, 420}, 1.0f);
    panel.ui.frame(panel.draw);
    auto c = golden(panel, "hendrove_capture_narrow");
    EXPECT_TRUE(c.matches) << c.message;
}

TEST(HendroveGolden, CompactRigPage) {
    RigPanel rig("Modern high gain");
    // The rig page turns compact below 760 wide or 430 high, and this size is under both.
    rig.ui.set_size({700, 420}, 1.0f);
    rig.ui.frame(rig.draw);
    auto r = golden(rig, "hendrove_narrow");
    EXPECT_TRUE(r.matches) << r.message;
}

// Absent text, text that is not JSON, the linear voicing and a voicing without a row are the four
// ways in which the shown amp name is settled without a direct match.
TEST(HendroveSummary, FollowsTheStateText) {
    struct Case {
        std::optional<std::string> state;
        std::string amp_name;
        std::uint8_t instrument;
    };
    // A valid rig is made first and its voicing replaced afterwards, so everything else in it is
    // what a rig of that instrument has.
    hendrove::Rig linear_bass = hendrove::new_amp_rig(hendrove::Instrument::bass, "clean");
    linear_bass.voicing = "linear";
    hendrove::Rig guitar_driven = hendrove::new_amp_rig(hendrove::Instrument::guitar, "clean");
    // No guitar row has this id, so the name falls back to the third row, which is "Crunch".
    guitar_driven.voicing = "driven";
    const Case cases[] = {
        {std::nullopt, "Crunch", 0},
        {"not json", "Crunch", 0},
        {hendrove::write_rig_json(linear_bass), "EQ only", 1},
        {hendrove::write_rig_json(guitar_driven), "Crunch", 0},
    };
    for (const Case& c : cases) {
        const RigSummary s = summarise_rig_text(c.state);
        // The state text is printed with a failure, since the cases have no names of their own.
        EXPECT_EQ(s.amp_name, c.amp_name) << c.state.value_or("(none)");
        EXPECT_EQ(s.instrument, c.instrument);
        EXPECT_FALSE(s.report);
        EXPECT_FALSE(s.nam_description);
    }
    // A new memory has an empty text and no valid summary, so the first refresh must report a
    // rebuild although the absent state reads as the same empty text.
    HendrovePanelMemory m;
    EXPECT_TRUE(refresh_rig_summary(m, std::nullopt));
    EXPECT_FALSE(refresh_rig_summary(m, std::string()));  // absent and empty read alike
    // A different text makes the refresh rebuild and report it, and the name that follows comes
    // from the new rig.
    EXPECT_TRUE(refresh_rig_summary(m, hendrove::write_rig_json(linear_bass)));
    EXPECT_EQ(m.rig_summary.amp_name, "EQ only");
}

TEST(HendroveArt, CardsAndPictures) {
    // The card functions work from the summary alone, so the cases are made by changing its fields
    // and no engine is needed.
    RigSummary s = summarise_rig_text(std::nullopt);
    s.instrument = 1;
    s.voicing = "linear";
    s.amp_name = "EQ only";
    const AmpCard amp = amp_card_art(s);
    EXPECT_EQ(amp.title, "EQ only");
    // The linear voicing has no amp of its own to show, so it gets the picture used for captured
    // amps.
    EXPECT_EQ(amp.picture, "amp_cap");
    EXPECT_TRUE(amp.captured);
    // With no cabinet chosen the card follows the instrument, and a bass gets the "cab_b810"
    // picture; a chosen one replaces that below, even a small one.
    s.chain.cab.reset();
    EXPECT_EQ(cab_card_art(s).picture, "cab_b810");
    s.chain.cab = "c112";
    EXPECT_EQ(cab_card_art(s).key, "1x12_open");
    EXPECT_EQ(cab_card_art(s).picture, "cab_c112");
    s.chain.cab.reset();
    // The summary now says both NAM capture and learned amp. The NAM description has to win the
    // title, and with no cabinet chosen the card reads "Captured cabinet".
    s.nam_description = "LSTM, 1 x 24 hidden, with no cabinet added";
    s.learned_state = 0;
    EXPECT_EQ(amp_card_art(s).title, "NAM capture");
    EXPECT_EQ(cab_card_art(s).title, "Captured cabinet");

    // The count is part of the check, so a picture added to the table or taken from it has to be
    // reflected here.
    EXPECT_EQ(hendrove_art_table().size(), 31u);
    wx::Harness ui;
    const widgets::TextureRef a = hendrove_art_texture(ui.ctx(), "stage");
    ASSERT_TRUE(a);
    EXPECT_EQ(hendrove_art_texture(ui.ctx(), "stage"), a);  // decoded once, then from the cache
    EXPECT_FALSE(hendrove_art_texture(ui.ctx(), "no_such_picture"));
    // An unknown picture has an aspect of 1, so a layout never divides by zero or gets an empty
    // box from a missing name.
    EXPECT_FLOAT_EQ(art_aspect(ui.ctx(), "no_such_picture"), 1.0f);
    EXPECT_NEAR(art_aspect(ui.ctx(), "tex_alu"), 800.0f / 446.0f, 1e-4);
    // Decodes the whole table, which catches an entry whose data cannot be read before a page
    // needs it.
    for (const ArtEntry& e : hendrove_art_table()) EXPECT_TRUE(hendrove_art_texture(ui.ctx(), e.name)) << e.name;

    // A picture 1.794 times as wide as high fills a box four times as wide: the full width is used
    // and 1.794 / 4 = 0.448 of the height, centred, so v runs from 0.2758 to 0.7242.
    const wx::Rect wide = widgets::cover_uv(800.0f / 446.0f, 4.0f);
    EXPECT_NEAR(wide.min.y, 0.2758f, 1e-3);
    EXPECT_NEAR(wide.max.y, 0.7242f, 1e-3);
    // The tall box swaps the axes: 0.25 / 1.794 = 0.139 of the width is shown, from 0.4303 to
    // 0.5697.
    const wx::Rect tall = widgets::cover_uv(800.0f / 446.0f, 0.25f);
    EXPECT_NEAR(tall.min.x, 0.4303f, 1e-3);
    EXPECT_NEAR(tall.max.x, 0.5697f, 1e-3);
}

TEST(HendroveWidgets, ValueTextsAndTicks) {
    // The sign depends on the rounded value: 0.04 reads "0.0 dB" without a plus, while 3 reads
    // "+3.0 dB".
    const std::pair<double, std::string_view> dB[] = {{3, "+3.0 dB"}, {0.04, "0.0 dB"}, {-2, "-2.0 dB"}};
    for (auto [v, want] : dB) EXPECT_EQ(format_rig_value(v, "dB"), want);
    EXPECT_EQ(format_rig_value(450, "Hz"), "450.0 Hz");
    EXPECT_EQ(format_rig_value(12, "ms"), "12 ms");
    EXPECT_EQ(format_rig_value(35, "%"), "35%");
    EXPECT_EQ(format_rig_value(0.7, "s"), "0.7 s");
    EXPECT_EQ(format_rig_value(4.4, "cm"), "4 cm");
    EXPECT_EQ(format_rig_value(0.5, ""), "0.5");
    int lit = 0;
    // Adds up the lit ticks of a knob just under half way. Six means that ticks 0 to 5 are lit, so
    // a value that misses the middle by rounding still lights the middle tick.
    for (int k = 0; k <= 10; ++k) lit += skin_tick_lit(k, 0.4999f);
    EXPECT_EQ(lit, 6);
    // The end ticks stand at 150 degrees to either side of the top, a sweep of 300.
    EXPECT_FLOAT_EQ(skin_tick_angle(0), -150.0f);
    EXPECT_FLOAT_EQ(skin_tick_angle(10), 150.0f);
}

// The rig view's skin knob takes the pointer up to 6 points outside its
// picture, and its hover text has no MIDI-learn hint.
TEST(HendroveWidgets, SkinKnobSensesAGrownSquare) {
    // The knob is drawn by itself on a bare harness, so nothing else on a page can take the
    // pointer.
    PanelHost host("hendrove");
    ASSERT_TRUE(host.ok());
    const ParamDescriptor* gain = param_row(host.ctx().view, "gain");
    ASSERT_NE(gain, nullptr);
    auto draw = [&](wx::Ui& ui) {
        host.ctx().time = ui.time();
        draw_skin_param_knob(host.ctx(), ui, ui.painter(), 100, 100, 40, "gain", "Gain", true);
    };
    // Starting at the minimum means that a drag upwards can only raise the value, so "greater than
    // the minimum" is enough to tell whether the press was taken.
    set_param(host.ctx(), "gain", gain->min);
    (void)host.drain();
    struct Case {
        wx::Vec2 press;
        // The picture is 40 wide around (100, 100) and so reaches 20 out; with 6 more the square
        // runs from 74 to 126. The corner (74, 74) lies 36.8 from the centre and still counts,
        // which a round area would miss. 73 and 127 are just outside.
        bool moves;
    } cases[] = {{{100, 100}, true}, {{75, 100}, true}, {{100, 125.5f}, true}, {{74, 74}, true},
                 {{73, 100}, false}, {{100, 127}, false}};
    for (const Case& c : cases) {
        // A new harness for each press, so no captured pointer or double-click timing carries over
        // from the case before.
        wx::Harness ui;
        set_param(host.ctx(), "gain", gain->min);
        (void)host.drain();
        ui.drag(c.press, {c.press.x, c.press.y - 95.0f}, 5, draw);
        EXPECT_EQ(host.value_of("gain") > gain->min, c.moves) << c.press.x << ", " << c.press.y;
    }
    wx::Harness ui;
    // In the added margin, so the hover text is shown to follow the grown square and not the
    // picture.
    ui.move({74, 100});
    ui.frames(2, draw);
    // Lets a second pass with the pointer at rest, so a delay before the hover text has run out.
    ui.advance(1.0);
    ui.frame(draw);
    // Compared in full, so an extra line such as a MIDI hint would fail.
    EXPECT_EQ(ui.frame(draw).hover_text,
              std::string(gain->description) + "\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset");
}

TEST(HendroveLayout, CompactThresholdsAndCapturePage) {
    const RigSummary s = summarise_rig_text(std::nullopt);
    // Square pictures for everything, so the limits are tested on the view's size alone.
    auto one = [](std::string_view) { return 1.0f; };
    // One unit under a limit makes the view compact, and a view exactly on both limits, 760 by
    // 430, does not.
    EXPECT_TRUE(rig_view_layout({{0, 0}, {759, 600}}, s, cab_card_art(s), amp_card_art(s), one).compact);
    EXPECT_TRUE(rig_view_layout({{0, 0}, {900, 429}}, s, cab_card_art(s), amp_card_art(s), one).compact);
    EXPECT_FALSE(rig_view_layout({{0, 0}, {760, 430}}, s, cab_card_art(s), amp_card_art(s), one).compact);

    EXPECT_TRUE(capture_layout({0, 0, 799, 900}, {0, 31, 799, 900}).compact);
    // The body is 491 - 31 = 460 high and the panel 800 wide, exactly on both limits and so still
    // wide. In the next line the body is 459 high.
    EXPECT_FALSE(capture_layout({0, 0, 800, 491}, {0, 31, 800, 491}).compact);
    EXPECT_TRUE(capture_layout({0, 0, 1200, 490}, {0, 31, 1200, 490}).compact);
    const CaptureLayout l = capture_layout({0, 0, 1052, 700}, {0, 31, 1052, 700});  // W = 1000
    // 26% of 1000 is 260, raised to the minimum column of 330; the gap of 52 makes 382.
    EXPECT_FLOAT_EQ(l.left_right, l.x1 - 382.0f);
    EXPECT_FLOAT_EQ(l.knob_spacing, 62.0f);
    EXPECT_FLOAT_EQ(header_tab_inset(799), 14.0f);
    EXPECT_FLOAT_EQ(header_tab_inset(800), 26.0f);

    EXPECT_FLOAT_EQ(cab_height_factor("1x12_open"), 0.70f);
    EXPECT_FLOAT_EQ(cab_height_factor("own"), 0.80f);
    // With y growing downwards, a sag of 18 lowers the middle of the cable by half of that, from
    // 10 to 19, as a quadratic curve does when its control point hangs 18 below the ends.
    const auto pts = cable_points({0, 10}, {100, 10}, 18.0f);
    float lowest = 0;
    for (auto q : pts) lowest = std::max(lowest, q.y);
    EXPECT_NEAR(lowest, 19.0f, 0.05f);
    // The last point is exactly the end given, so a cable meets its socket with no gap.
    EXPECT_EQ(pts.back(), (wx::Vec2{100, 10}));
}

TEST(HendroveRigView, ClicksSelectAndFootswitchToggles) {
    RigPanel panel("Clean sparkle");
    // Guards the indexing below; the loaded rig has to bring pedals of its own.
    ASSERT_GE(panel.rig().chain.pre.size(), 2u);
    RigViewLayout l = panel.layout();
    ASSERT_EQ(l.pedals.size(), panel.rig().chain.pre.size());
    const wx::Rect first = l.pedals[0].rect;
    // 30% down the pedal is its face, which selects; 85% down is the footswitch.
    panel.ui.click({first.center().x, first.min.y + 0.3f * first.height()}, panel.draw);
    EXPECT_EQ(panel.mem().selection_kind, 2u);
    // The selection holds the unit's id and not its position, so it keeps to the same pedal when
    // the order changes.
    EXPECT_EQ(panel.mem().selected_slot, l.pedals[0].slot);

    panel.ui.click({first.center().x, first.min.y + 0.85f * first.height()}, panel.draw);
    EXPECT_FALSE(panel.rig().chain.pre[0].on);  // the footswitch bypasses it
    // Toggling the switch leaves the pedal selected, so its knobs stay in the strip.
    EXPECT_EQ(panel.mem().selection_kind, 2u);

    // The layout from before the toggle still serves, because a bypassed pedal keeps its place.
    panel.ui.click(l.cabinet.center(), panel.draw);
    EXPECT_EQ(panel.mem().selection_kind, 1u);
    panel.ui.click(l.amp.center(), panel.draw);
    EXPECT_EQ(panel.mem().selection_kind, 0u);
}

TEST(HendroveRigView, DraggingAPedalPastTheNextMovesIt) {
    RigPanel panel("Clean sparkle");
    RigViewLayout l = panel.layout();
    ASSERT_GE(l.pedals.size(), 2u);
    const std::uint32_t first = l.pedals[0].slot;
    // Taken 20 below the top edge, well away from the footswitch, so the press starts a drag and
    // does not toggle the pedal.
    const wx::Vec2 from{l.pedals[0].rect.center().x, l.pedals[0].rect.min.y + 20.0f};
    // Short of the next pedal's middle: nothing moves.
    panel.ui.drag(from, from + wx::Vec2{l.pedals[1].rect.center().x - l.pedals[0].rect.center().x - 8.0f, 0}, 6, panel.draw);
    // A further frame lets the panel show what the engine holds before the order is checked.
    panel.ui.frame(panel.draw);
    EXPECT_EQ(panel.rig().chain.pre[0].id, first);
    // The same drag ending 8 beyond the next pedal's middle instead of 8 short of it; the two
    // together pin the point where the order changes.
    panel.ui.drag(from, from + wx::Vec2{l.pedals[1].rect.center().x - l.pedals[0].rect.center().x + 8.0f, 0}, 6, panel.draw);
    panel.ui.frame(panel.draw);
    EXPECT_EQ(panel.rig().chain.pre[1].id, first);
    // The drag record is cleared on release, or the next press would go on moving the old pedal.
    EXPECT_EQ(panel.mem().slot_drag.active, 0u);
}

TEST(HendroveRigView, RemovingTheSelectedUnitShowsTheAmp) {
    RigPanel panel("Clean sparkle");
    RigViewLayout l = panel.layout();
    ASSERT_FALSE(l.rack_units.empty());
    // Rack units belong to the chain after the amp, but they are selected with the same kind as
    // pedals.
    panel.ui.click(l.rack_units[0].rect.center(), panel.draw);
    ASSERT_EQ(panel.mem().selection_kind, 2u);
    const std::size_t before = panel.rig().chain.post.size();
    // The strip's Remove chip sits at (L + 82, max y - 38).
    const wx::Vec2 remove{l.strip.min.x + 22.0f + 117.0f, l.strip.max.y - 27.0f};
    // The click removes the unit from the engine's rig at once, while the selection still names
    // the id that is gone.
    panel.ui.click(remove, panel.draw);
    EXPECT_EQ(panel.rig().chain.post.size(), before - 1);
    // In this frame the panel finds no slot with the selected id and goes back to the amp, so the
    // strip has something to show.
    panel.ui.frame(panel.draw);
    EXPECT_EQ(panel.mem().selection_kind, 0u);
}

TEST(HendroveHeader, ArrowsStepThroughTheStartingRigs) {
    const auto guitar = starting_rigs_of(0);
    // The names and their number are fixed by the starting rigs, so a change to that list shows up
    // here.
    ASSERT_EQ(guitar.size(), 6u);
    // The last argument is the direction. A rig that is not in the list, such as a saved one,
    // still steps to a starting rig either way.
    EXPECT_EQ(step_rig(guitar, "Fuzz wall", false), "Clean sparkle");
    EXPECT_EQ(step_rig(guitar, "Fuzz wall", true), "Ambient swells");
    EXPECT_EQ(step_rig(guitar, "My clean sparkle", true), "Fuzz wall");
    EXPECT_EQ(step_rig(guitar, "My clean sparkle", false), "Clean sparkle");
    const auto bass = starting_rigs_of(1);
    // From "Bass grit" both directions reach "Bass clean", so stepping wraps round at the ends.
    EXPECT_EQ(step_rig(bass, "Bass grit", false), "Bass clean");
    EXPECT_EQ(step_rig(bass, "Bass grit", true), "Bass clean");
    // An instrument number beyond guitar and bass still gets a list of six and not an empty one.
    EXPECT_EQ(starting_rigs_of(2).size(), 6u);
    // The suggestion puts "My" in front and lowers the first letter. A name that already begins in
    // lower case is taken to be the user's and stays as it is.
    EXPECT_EQ(suggested_rig_name("Clean sparkle"), "My clean sparkle");
    EXPECT_EQ(suggested_rig_name("clean sparkle"), "clean sparkle");
    EXPECT_EQ(suggested_rig_name("Bass grit"), "My bass grit");

    RigPanel panel("Fuzz wall", {1200, 1000});  // room for every rig the binary saved
    const RigViewLayout l = panel.layout();
    // The right edge of the header's name box, which starts 62 in and is 220 wide. The arrows, the
    // Save chip and the instrument tabs are placed from here.
    const float N = l.header.min.x + 28.0f + 34.0f + 220.0f;
    panel.ui.click({N + 13.0f, l.header.center().y}, panel.draw);
    EXPECT_EQ(panel.rig().name, "Clean sparkle");
    // The click changed the engine's text during its own frame; the summary catches up in this
    // one.
    panel.ui.frame(panel.draw);
    EXPECT_EQ(panel.mem().rig_summary.rig_name, "Clean sparkle");
    // The Bass tab loads the first bass rig.
    panel.ui.click({N + 108.0f + 90.0f, l.header.center().y}, panel.draw);
    EXPECT_EQ(panel.rig().name, "Bass grit");
}

TEST(HendroveHeader, SaveNamesTheRigAndTrimsIt) {
    RigPanel panel("Clean sparkle");
    const RigViewLayout l = panel.layout();
    const float N = l.header.min.x + 28.0f + 34.0f + 220.0f;
    // The chip's middle lies 60 to the right of the name box. Its first click opens the field with
    // a suggestion and does not save yet.
    panel.ui.click({N + 60.0f, l.header.center().y}, panel.draw);
    EXPECT_TRUE(panel.mem().naming);
    EXPECT_EQ(panel.mem().save_name, "My clean sparkle");
    // The suggestion is cleared in memory, so the blanks typed next are the whole name.
    panel.mem().save_name.clear();
    panel.ui.frames(2, panel.draw);
    panel.ui.type("  ");
    panel.ui.frame(panel.draw);
    // Press and release go into separate frames, as they do from a keyboard, so neither is lost to
    // the other.
    panel.ui.key(wx::Key::escape, true);
    panel.ui.frame(panel.draw);
    panel.ui.key(wx::Key::escape, false);
    panel.ui.frame(panel.draw);
    EXPECT_FALSE(panel.mem().naming);
    EXPECT_FALSE(panel.host.jobs.status);  // Escape saves nothing

    // Enter saves the name trimmed of white space of any script.
    panel.ui.click({N + 60.0f, l.header.center().y}, panel.draw);
    ASSERT_TRUE(panel.mem().naming);
    // An ideographic space, a no-break space, an em space and a mathematical space, none of which
    // a trim of ASCII blanks would remove.
    panel.mem().save_name = "\u3000\u00a0My tone\u2003\u205f";
    panel.ui.frames(3, panel.draw);
    panel.ui.click({N - 60.0f, l.header.center().y}, panel.draw);  // into the field: the Save chip keeps no focus
    panel.ui.key(wx::Key::enter, true);
    panel.ui.frame(panel.draw);
    panel.ui.key(wx::Key::enter, false);
    panel.ui.frame(panel.draw);
    EXPECT_FALSE(panel.mem().naming);
    // The message repeats the name as saved, which is how the trimming can be seen from outside.
    ASSERT_TRUE(panel.host.jobs.status);
    EXPECT_EQ(panel.host.jobs.status->text, "Saved the rig as My tone");
}

// The Save chip is the naming's own button: a click on it while naming saves
// the typed name as Enter does. Escape, a click elsewhere, a press on the chip
// let go off it, or a blank name save nothing.
TEST(HendroveHeader, TheSaveChipSavesTheTypedName) {
    RigPanel panel("Clean sparkle");
    const RigViewLayout l = panel.layout();
    const float N = l.header.min.x + 28.0f + 34.0f + 220.0f, cy = l.header.center().y;
    const wx::Vec2 chip{N + 60.0f, cy};
    // Reads the names from the user's preset folder, so the checks see what was written and do not
    // rely on a status message.
    auto saved = [] {
        std::set<std::string> names;
        for (const UserPreset& u : list_user_presets("hendrove")) names.insert(u.name);
        return names;
    };
    // Opens the field with the chip and replaces the suggestion. An assertion in here ends the
    // lambda only, so a failure shows again in the checks that follow.
    auto start_naming = [&](std::string_view typed) {
        panel.ui.click(chip, panel.draw);
        ASSERT_TRUE(panel.mem().naming);
        panel.ui.frames(2, panel.draw);
        panel.ui.type(std::string(typed));  // over the suggestion, which the field selects
        panel.ui.frame(panel.draw);
        ASSERT_EQ(panel.mem().save_name, typed);
    };
    // The folder is shared by the tests of this binary and may hold rigs from earlier ones, so
    // later checks compare with this set and do not expect an empty folder.
    const std::set<std::string> before = saved();
    ASSERT_FALSE(before.contains("Crunch for the bridge"));

    start_naming("  Crunch for the bridge ");
    panel.ui.click(chip, panel.draw);
    EXPECT_FALSE(panel.mem().naming);
    EXPECT_EQ(panel.mem().save_name, "  Crunch for the bridge ");  // no fresh suggestion over it
    ASSERT_TRUE(panel.host.jobs.status);
    EXPECT_EQ(panel.host.jobs.status->text, "Saved the rig as Crunch for the bridge");
    EXPECT_FALSE(panel.host.jobs.status->error);
    // The one new name, without the blanks typed around it. The set stays the expected one to the
    // end, so a later way out that saved something would be noticed.
    std::set<std::string> want = before;
    want.insert("Crunch for the bridge");
    EXPECT_EQ(saved(), want);

    // While not naming the chip still starts naming with a suggestion.
    panel.host.jobs.status.reset();
    // The status was emptied before this, so it can stand for "nothing was saved" through all the
    // ways of giving up that follow.
    start_naming("Not this one");
    panel.ui.click({N + 300.0f, cy}, panel.draw);  // the header's empty end
    EXPECT_FALSE(panel.mem().naming);
    panel.ui.click(chip, panel.draw);
    EXPECT_TRUE(panel.mem().naming);
    // The abandoned text does not come back. The suggestion still comes from "Clean sparkle", so
    // saving under another name did not rename the loaded rig.
    EXPECT_EQ(panel.mem().save_name, "My clean sparkle");

    panel.ui.frames(2, panel.draw);
    panel.ui.type("Not this one");
    panel.ui.key(wx::Key::escape, true);
    panel.ui.frame(panel.draw);
    panel.ui.key(wx::Key::escape, false);
    panel.ui.frame(panel.draw);
    EXPECT_FALSE(panel.mem().naming);

    start_naming("Not this one");
    // Pressed on the chip and let go 240 to its right: a click needs the release on the chip as
    // well, so this counts as leaving the field.
    panel.ui.drag(chip, {N + 300.0f, cy}, 4, panel.draw);
    EXPECT_FALSE(panel.mem().naming);
    panel.ui.click({N + 300.0f, cy}, panel.draw);

    // A no-break space between two blanks trims to nothing, and an empty name is not saved.
    start_naming(" \u00a0 ");
    panel.ui.click(chip, panel.draw);
    EXPECT_FALSE(panel.mem().naming);
    EXPECT_FALSE(panel.host.jobs.status);
    EXPECT_EQ(saved(), want);
}

TEST(HendroveStrip, UnitKnobDragSendsValuesOfOneGesture) {
    RigPanel panel("Classic rock");
    panel.ui.frame(panel.draw);
    // A rig with a pedal: add an overdrive and select it.
    rig_command(panel.host.ctx(), "plugin", json::Value{{"op", "add"}, {"kind", "overdrive"}, {"values", {{"drive", 0.0}}}});
    // The rig in the engine has the new pedal now; this frame brings it into the summary.
    panel.ui.frame(panel.draw);
    // Copied, with its id, because an added unit goes to the end of the chain and the rig it is
    // read from is a temporary.
    const hendrove::Slot added = panel.rig().chain.pre.back();
    panel.mem().selection_kind = 2;
    panel.mem().selected_slot = added.id;
    panel.ui.frame(panel.draw);
    const RigViewLayout l = panel.layout();
    // Knob 0 of the unit face: A0 + S / 2 on the strip's knob row.
    const float L = l.strip.min.x + 22.0f, W = std::clamp(0.24f * l.strip.width(), 170.0f, 260.0f);
    const float H = (l.strip.max.y - 6.0f) - (l.strip.min.y + 8.0f), K = std::clamp(H - 56.0f, 34.0f, 66.0f);
    const float A0 = L + W + 16.0f, A1 = l.strip.max.x - 20.0f;
    const auto kind = hendrove::find_stage_kind("overdrive");
    ASSERT_TRUE(kind);
    // The knobs share the room equally but stand no further apart than 2.1 times their size, so a
    // unit with few knobs keeps them together at the left.
    const float S = std::min((A1 - A0) / static_cast<float>(kind->params.size()), 2.1f * K);
    const wx::Vec2 knob{A0 + S / 2.0f, (l.strip.min.y + 8.0f + l.strip.max.y - 6.0f) / 2.0f + 2.0f};
    panel.ui.advance(1.0);
    // Far more than the knob's whole travel, so the value has to stop at the maximum.
    panel.ui.drag(knob, knob + wx::Vec2{0, -400}, 8, panel.draw);
    panel.ui.frame(panel.draw);
    const hendrove::Slot now = *hendrove::find_chain_slot(panel.rig().chain, added.id);
    // Exactly the maximum: the end of the gesture must reach the engine even if values in between
    // were held back.
    EXPECT_DOUBLE_EQ(hendrove::slot_param_value(now, kind->params[0].key), kind->params[0].max);
}


TEST(HendroveShelf, TabsListTheFamilyAndClicksEditTheRig) {
    // The shelf needs no more than a summary, so the lists are checked without a panel. The tab
    // numbers are 1 for amps, 2 for cabinets and 3 for the rack.
    RigSummary bass = summarise_rig_text(std::nullopt);
    bass.instrument = 1;
    bass.voicing = "grit";
    std::vector<std::string> titles;
    for (const ShelfItem& i : shelf_items(1, bass)) titles.push_back(i.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Deep Blue", "Iron", "Anvil"}));
    EXPECT_EQ(shelf_items(2, bass).size(), 2u);  // no captured cabinet without a report or a learned amp
    // A learned amp is reason enough to offer its own cabinet, and that item goes last, after the
    // stock ones.
    bass.learned_state = 1;
    EXPECT_EQ(shelf_items(2, bass).back().key, "own");
    const auto rack = shelf_items(3, bass);
    ASSERT_EQ(rack.size(), 3u);
    EXPECT_EQ(rack[0].title, "Echo");
    EXPECT_EQ(rack[2].title, "Graphic EQ");
    const RigSummary crunch = summarise_rig_text(std::nullopt);
    // Exactly the item that matches the crunch voicing may be marked as current; the others must
    // not be.
    for (const ShelfItem& i : shelf_items(1, crunch)) EXPECT_EQ(i.current, i.title == "Brit") << i.title;

    RigPanel panel("Classic rock");
    const RigViewLayout l = panel.layout();
    const std::size_t pedals = panel.rig().chain.pre.size();
    // The items start 34 down, below the tabs, and stand 58 apart, with 27 reaching the middle of
    // one. This is the second item in the column.
    panel.ui.click({l.shelf.min.x + 40.0f, l.shelf.min.y + 34.0f + 58.0f + 27.0f}, panel.draw);  // Fuzz
    ASSERT_EQ(panel.rig().chain.pre.size(), pedals + 1);
    EXPECT_EQ(panel.rig().chain.pre.back().kind, "fuzz");
    // The tabs share the width in quarters, so 0.375 is the middle of the second.
    panel.ui.click({l.shelf.min.x + 0.375f * l.shelf.width(), l.shelf.min.y + 13.0f}, panel.draw);  // the Amps tab
    EXPECT_EQ(panel.mem().shelf_tab, 1);
    panel.ui.click({l.shelf.min.x + 40.0f, l.shelf.min.y + 34.0f + 27.0f}, panel.draw);  // Glass
    EXPECT_EQ(panel.rig().voicing, "clean");
    EXPECT_EQ(panel.rig().chain.pre.size(), pedals + 1);  // the pedals stay
    // Picking an amp also selects it, so the strip turns to the amp's knobs.
    EXPECT_EQ(panel.mem().selection_kind, 0u);
}

TEST(HendroveCapture, ExplanationsAndGraphScale) {
    RigSummary s = summarise_rig_text(std::nullopt);
    EXPECT_EQ(capture_explanation(s, "guitar").first, "A starting rig");
    // An empty report is enough to leave the start page; the fields are then set one by one to
    // reach each explanation.
    s.report = hendrove::Report{};
    s.report->score_parametric = 71.4;
    s.report->score_learned = 64.6;
    s.learned_state = 2;
    s.report->limits = {"Too little of the bass was heard", "A saturated tone was found"};
    // The saturated tone is listed second and still decides the text, so the reasons have a rank
    // of their own and do not follow the order of the list.
    EXPECT_EQ(capture_explanation(s, "bass").second.rfind("A saturated tone (crunch or more)", 0), 0u);
    EXPECT_NE(capture_explanation(s, "bass").second.find("Quick match 71, learned amp 65."), std::string::npos);
    s.report->limits = {"Too little of the bass was heard"};
    EXPECT_EQ(capture_explanation(s, "bass").second, "Too little of the bass in the section to learn the amp from.");
    s.report->limits.clear();
    s.report->learn = "off";
    EXPECT_EQ(capture_explanation(s, "guitar").second, "A fitted amp and cabinet. Learning the amp was switched off for this capture.");
    // With a space in front the word is no longer "off", so the text falls back to the general
    // sentence: the value is compared exactly.
    s.report->learn = " off";
    EXPECT_EQ(capture_explanation(s, "guitar").second, "A fitted amp and cabinet. The amp was not learned from this section.");
    s.report->score_learned = 0;
    s.learned_state = 0;
    EXPECT_EQ(capture_explanation(s, "guitar").second,
              "Learned by comparing your DI with the record directly: the closest a match gets. ");
    // The report is still there, but a NAM capture replaces what plays, so its explanation comes
    // first.
    s.nam_description = "Linear, 32 taps, with no cabinet added";
    EXPECT_EQ(capture_explanation(s, "guitar").first, "NAM capture");

    // 0.70 is the first "high"; 0.69 is "fair" and 0.44 already "low".
    EXPECT_STREQ(confidence_word(0.70), "high");
    EXPECT_STREQ(confidence_word(0.69), "fair");
    EXPECT_STREQ(confidence_word(0.44), "low");
    hendrove::Report r;
    r.used_seconds = 12.0;
    r.isolation = "model";
    r.fitted_with = "di";
    EXPECT_EQ(capture_info_line(r), "12.0 s used  \u00b7  isolated by the separation model  \u00b7  fitted with your DI");

    RigSummary g = summarise_rig_text(std::nullopt);
    g.report = hendrove::Report{};
    // Both curves are flat at -30, so the single peak set next is what decides the scale.
    g.report->target_env.assign(60, -30.0f);
    g.report->result_env.assign(60, -30.0f);
    g.report->target_env[10] = -3.0f;  // 25 x 2^(10/6) = 79 Hz, in the guitar band
    g.report->result_env[1] = 40.0f;   // below the shown range: no effect on the scale
    const GraphScale sc = rig_graph_scale(g);
    EXPECT_TRUE(sc.report_mode);
    // A peak of -3 gives a top of 6, and the bottom lies 54 below it. Had the 40 in band 1, at
    // about 28 Hz, been counted, the top would be far higher.
    EXPECT_FLOAT_EQ(sc.top, 6.0f);
    EXPECT_FLOAT_EQ(sc.bottom, -48.0f);
    // One band short, the two curves can no longer be paired, and the graph falls back from the
    // report.
    g.report->result_env.resize(59);
    EXPECT_FALSE(rig_graph_scale(g).report_mode);
    EXPECT_EQ(band_caption(0), "MATCHED 75 HZ \u2013 9 KHZ");
    EXPECT_EQ(band_caption(1), "MATCHED 30 HZ \u2013 5 KHZ");
    const auto pts = rig_curve_points(g.cab_curve, {{0, 0}, {100, 50}}, sc);
    EXPECT_EQ(pts.size(), 54u);
}

TEST(HendroveRigList, EntriesFromTheReply) {
    // The reply holds the shapes that need care: a rig with a voicing, a NAM capture with a score,
    // an element that is not an object and a key the list does not use.
    const json::Value reply = json::Value::parse(R"({"user_rigs": [{"name": "Mine", "instrument": "bass", "voicing": "high_gain"},
        {"name": "Cap", "nam": "amp.nam", "source": "a song", "score": 87.6}, 5],
        "starting_rigs": [{"name": "Clean sparkle", "about": "clean"}], "other": 1})");
    const auto list = rig_list_of(CommandOutcome::reply(reply));
    // The stray number is counted too: it becomes an entry without a name and not a gap, so the
    // positions match the reply.
    ASSERT_EQ(list.size(), 4u);
    // Without a text of its own a user rig is described by its voicing, with the underscore shown
    // as a blank.
    EXPECT_EQ(list[0].about, "high gain voicing");
    EXPECT_TRUE(list[0].user);
    EXPECT_EQ(list[1].about, "NAM capture: amp.nam");
    EXPECT_DOUBLE_EQ(*list[1].score, 87.6);
    EXPECT_EQ(list[2].name, "");
    // The same rule with an empty voicing, which leaves just the blank and the word.
    EXPECT_EQ(list[2].about, " voicing");
    EXPECT_FALSE(list[3].user);
    EXPECT_EQ(list[3].about, "clean");
    // A failed fetch reads as an empty list, so the caller needs no separate case for it.
    EXPECT_TRUE(rig_list_of(CommandOutcome::error("no")).empty());
    EXPECT_FLOAT_EQ(rig_list_content_height({}), 124.0f);
}

// Captions in capitals by Unicode rules: a knob's caption, and the instrument
// a rig file names in the rig list.
TEST(HendroveWidgets, CaptionsOfAnyScriptInCapitals) {
    // The German sharp s becomes two letters and the Cyrillic ones lie outside ASCII, so capitals
    // made byte by byte would fail here.
    const std::pair<const char*, const char*> cases[] = {
        {"Gain", "GAIN"},
        {"Ga\u00efn stra\u00dfe", "GA\u00cfN STRASSE"},
        {"\u0433\u0440\u043e\u043c\u043a\u043e", "\u0413\u0420\u041e\u041c\u041a\u041e"},
    };
    for (auto [caption, shown] : cases) {
        wx::Harness ui;
        const auto out = ui.frame([&](wx::Ui& root) { draw_knob_caption(root.painter(), 100, 100, 40, "0.0 dB", caption, false, true); });
        EXPECT_TRUE(text_box(out, shown)) << caption;
    }
    RigPanel panel("Classic rock");
    panel.mem().page = 1;
    // The real list has to arrive first, or its reply could replace the entry planted below.
    ASSERT_TRUE(panel.wait([&] { return panel.mem().rig_list.has_value(); }));
    RigListEntry mine;
    mine.user = true;
    mine.name = "Mine";
    mine.instrument = "\u00e9lectrique";
    panel.mem().rig_list = std::vector<RigListEntry>{mine};
    panel.ui.frame(panel.draw);
    // The text comes from a rig file and can be in any script, so the instrument is looked for
    // with its accented capital.
    EXPECT_TRUE(text_box(panel.ui.frame(panel.draw), "\u00c9LECTRIQUE"));
}

TEST(HendroveCapturePage, NamPickerLoadsInTheBackgroundAndReportsErrors) {
    RigPanel panel("Bass grit");
    panel.mem().page = 1;
    const auto out = panel.ui.frame(panel.draw);
    // Found by its label, including the ellipsis, which is the single character and not three
    // dots.
    const auto chip = text_box(out, "Load .nam file\u2026");
    ASSERT_TRUE(chip);
    panel.ui.click(chip->center(), panel.draw);
    // The host records the request instead of opening a dialog, so the test can play the user's
    // answer by putting a reply in the inbox under the same key.
    ASSERT_TRUE(panel.host.jobs.file_dialog);
    EXPECT_EQ(panel.host.jobs.file_dialog->key, "hv_pick_nam");
    EXPECT_EQ(panel.host.jobs.file_dialog->extensions, std::vector<std::string>{"nam"});
    // Remembered at the click, because the load starts only when a file comes back.
    EXPECT_EQ(panel.mem().load_instrument, "bass");
    // A cancelled dialog is dropped without a word.
    panel.host.jobs.inbox.replies.insert_or_assign("hv_pick_nam", CommandOutcome::error("cancelled"));
    // The reply is an error and so starts no load; it is also taken from the inbox and cannot act
    // later.
    panel.ui.frame(panel.draw);
    EXPECT_FALSE(panel.host.jobs.status);
    panel.host.jobs.inbox.replies.insert_or_assign("hv_pick_nam", CommandOutcome::reply("/nonexistent/amp.nam"));
    // The load runs on a worker, so its error arrives some frames after the path was given.
    ASSERT_TRUE(panel.wait([&] { return panel.host.jobs.status.has_value(); }));
    EXPECT_TRUE(panel.host.jobs.status->error);
    EXPECT_EQ(panel.host.jobs.status->text.rfind("can't read /nonexistent/amp.nam", 0), 0u) << panel.host.jobs.status->text;
    // A load that fails must leave the engine's state alone.
    EXPECT_EQ(panel.rig().name, "Bass grit");  // the shown rig stays
}

TEST(HendroveCapturePage, RigListLoadsAndSaves) {
    RigPanel panel("Classic rock");
    panel.mem().page = 1;
    ASSERT_TRUE(panel.wait([&] { return panel.mem().rig_list.has_value(); }));
    ASSERT_FALSE(panel.mem().rig_list->empty());
    // A copy, since the list in memory can be replaced while the test still needs the name.
    const RigListEntry first = panel.mem().rig_list->front();
    panel.ui.frame(panel.draw);
    const auto out = panel.ui.frame(panel.draw);
    const auto row = text_box(out, first.name);
    ASSERT_TRUE(row) << first.name;
    panel.ui.click(row->center(), panel.draw);
    EXPECT_EQ(panel.rig().name, first.name);

    // A name typed with blanks around it (of any script) is saved without them, and the list is fetched again.
    panel.mem().save_name = " \u00a0Big Fuzz\u3000 ";
    // On this page the label belongs to the box under the list; the message it leads to, "Saved
    // rig", also differs from the header's "Saved the rig as".
    const auto save = text_box(panel.ui.frame(panel.draw), "Save");
    ASSERT_TRUE(save);
    panel.ui.click(save->center(), panel.draw);
    ASSERT_TRUE(panel.wait([&] { return panel.host.jobs.status.has_value(); }));
    EXPECT_EQ(panel.host.jobs.status->text, "Saved rig Big Fuzz");
    // The box is emptied after a successful save, so a second click does not save the same name
    // again.
    EXPECT_TRUE(panel.mem().save_name.empty());
    // Asks for a user entry with the trimmed name. It can only come from a new fetch, since the
    // list taken at the start was read before the save.
    ASSERT_TRUE(panel.wait([&] {
        return panel.mem().rig_list && std::any_of(panel.mem().rig_list->begin(), panel.mem().rig_list->end(),
                                                  [](const RigListEntry& e) { return e.user && e.name == "Big Fuzz"; });
    }));
}

// Names the rig in the header's name box and saves it with the header's Save chip.
void save_from_header(RigPanel& panel, const std::string& name) {
    const RigViewLayout l = panel.layout();
    // The chip is 60 beyond the name box, whose right edge is at 28 + 34 + 220.
    const wx::Vec2 chip{l.header.min.x + 28.0f + 34.0f + 220.0f + 60.0f, l.header.center().y};
    panel.ui.click(chip, panel.draw);
    ASSERT_TRUE(panel.mem().naming);
    panel.ui.frames(2, panel.draw);
    panel.ui.type(name);  // over the suggestion, which the field selects
    panel.ui.frame(panel.draw);
    ASSERT_EQ(panel.mem().save_name, name);
    panel.ui.click(chip, panel.draw);
    // The header saves during the click itself, so the field is closed and the status is there
    // without waiting for a worker.
    ASSERT_FALSE(panel.mem().naming);
    ASSERT_TRUE(panel.host.jobs.status);
    ASSERT_EQ(panel.host.jobs.status->text, "Saved the rig as " + name);
}

bool lists_user_rig(const HendrovePanelMemory& m, std::string_view name) {
    // A list that has not arrived counts as not listing the rig, so this can be polled during a
    // fetch. The user flag keeps a starting rig of the same name from passing.
    return m.rig_list && std::any_of(m.rig_list->begin(), m.rig_list->end(),
                                     [&](const RigListEntry& e) { return e.user && e.name == name; });
}

// A rig saved with the header's Save, once or again, shows under YOUR RIGS on
// "Capture from a song" in the same editor, as one saved from the box does.
TEST(HendroveCapturePage, RigsSavedFromTheHeaderAreListedUnderYourRigs) {
    RigPanel panel("Fuzz wall", {1200, 1000});  // room for every rig the binary saved
    ASSERT_TRUE(panel.wait([&] { return panel.mem().rig_list.has_value(); }));  // fetched while the rig page shows
    const std::string names[] = {"Header fuzz one", "Header fuzz two", "Header fuzz three"};
    // The names are new to the shared folder; otherwise an old entry would pass for the new save.
    for (const std::string& name : names) ASSERT_FALSE(lists_user_rig(panel.mem(), name)) << name;
    for (const std::string& name : names) {
        save_from_header(panel, name);
        // Waiting after each save shows that a second and a third one also lead to a new fetch,
        // not just the first.
        EXPECT_TRUE(panel.wait([&] { return lists_user_rig(panel.mem(), name); })) << name;
    }
    const auto tab = text_box(panel.ui.frame(panel.draw), "Capture from a song");
    ASSERT_TRUE(tab);
    panel.ui.click(tab->center(), panel.draw);
    ASSERT_EQ(panel.mem().page, 1);
    panel.ui.frame(panel.draw);
    const wx::FrameOutput out = panel.ui.frame(panel.draw);
    EXPECT_FALSE(text_box(out, "None saved yet. A captured tone saved here loads in any project."));
    const auto your_rigs = text_box(out, "YOUR RIGS"), starting = text_box(out, "STARTING RIGS");
    // Both headings are needed, because the rows are placed by comparing with them.
    ASSERT_TRUE(your_rigs && starting);
    for (const std::string& name : names) {
        const auto row = text_box(out, name);
        ASSERT_TRUE(row) << name;
        // With y growing downwards, a row between the two headings is in the user's own section.
        EXPECT_GT(row->min.y, your_rigs->max.y) << name;
        EXPECT_LT(row->max.y, starting->min.y) << name;
    }
}

// A fetch of the list that was under way when a rig was saved may have read
// the folder before the save: its answer is not taken, and the list is asked
// for again, whether the header or the box saved.
TEST(HendroveCapturePage, AFetchUnderWayWhenARigIsSavedIsAskedForAgain) {
    RigPanel panel("Blues crunch");
    ASSERT_TRUE(panel.wait([&] { return panel.mem().rig_list.has_value(); }));
    // An answer with a name that no real list has, so it can be told apart from the one fetched
    // after the save.
    const json::Value stale{{"user_rigs", json::Value::array()},
                            {"starting_rigs", json::Value::array({json::Value{{"name", "Read before the save"}}})}};
    auto is_stale = [&] {
        const auto& l = panel.mem().rig_list;
        return l && std::any_of(l->begin(), l->end(), [](const RigListEntry& e) { return e.name == "Read before the save"; });
    };
    // The two ways of saving take different paths through the panel, and either one has to mark
    // the running fetch as outdated.
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "the header's Save" : "the box's Save");
        const std::string name = header ? "Saved while reading, header" : "Saved while reading, box";
        panel.mem().rig_list.reset();
        // With the list empty and this flag set, the panel takes a fetch to be under way and
        // starts none itself, so the test decides what the first answer is.
        panel.mem().rig_list_requested = true;  // as though a fetch were running
        if (header) {
            save_from_header(panel, name);
        } else {
            // The box saves through a worker. Here the command runs directly, so the rig is really
            // in the folder, and the worker's reply is planted in the next line.
            ASSERT_TRUE(run_panel_command(panel.host.ctx(), "hendrove_save", json::Value{{"track", "plugin"}, {"name", name}}).is_reply());
            panel.host.jobs.inbox.replies.insert_or_assign("hv_save", CommandOutcome::reply(json::Value{{"saved", name}}));
            panel.ui.frame(panel.draw);
            ASSERT_TRUE(panel.host.jobs.status);
            EXPECT_EQ(panel.host.jobs.status->text, "Saved rig " + name);
        }
        EXPECT_FALSE(panel.mem().rig_list);
        // The old answer arrives now, after the save, under the key of the list fetch.
        panel.host.jobs.inbox.replies.insert_or_assign("hv_rigs", CommandOutcome::reply(stale));
        panel.ui.frame(panel.draw);
        EXPECT_FALSE(is_stale());
        EXPECT_FALSE(panel.mem().rig_list);
        // Set although an answer was just taken, which shows that the panel threw it away and sent
        // a new request in the same frame.
        EXPECT_TRUE(panel.mem().rig_list_requested);  // asked again
        EXPECT_TRUE(panel.wait([&] { return lists_user_rig(panel.mem(), name); }));
        EXPECT_FALSE(is_stale());
        // The mark must go once a fresh list is in, or good answers would be thrown away from then
        // on.
        EXPECT_FALSE(panel.mem().rig_list_outdated);
    }
}

// The strip's title wraps at 510 instead of being cut, or short of the knobs
// where they begin nearer, so it never runs over their value texts; a wrapped
// title pushes the description below it.
TEST(HendroveStrip, ALongTitleWrapsAt510) {
    const std::string long_title =
        "An amp with a name long enough to need a second line in the control strip, and still a little more";
    // A null picture name means that the case is checked by its shapes alone.
    struct Case {
        const char* what;
        wx::Vec2 size;
        std::string title;
        const char* golden;
    };
    const Case cases[] = {
        {"closely spaced knobs", k_size, long_title, "hendrove_long_title"},
        {"two lines", k_size, "A loud valve amp with a bright top", nullptr},
        {"widely spaced knobs", {1400, 700}, long_title, nullptr},
        {"compact", {700, 420}, long_title, nullptr},
    };
    // The whole description, as a strip with room for all of it shows it.
    std::string description;
    {
        RigPanel panel("Clean sparkle", {1400, 1000});
        panel.ui.frame(panel.draw);
        // Set in the cached summary and not in the engine. It lasts, because the summary is
        // rebuilt only when the state text changes.
        panel.mem().rig_summary.voicing = "linear";
        panel.mem().rig_summary.amp_name = "Short";
        const wx::FrameOutput out = panel.ui.frame(panel.draw);
        const wx::Rect strip = panel.layout().strip;
        for (const wx::Shape& sh : out.shapes) {
            // The description is the text of size 10.5 whose middle lies in the strip; the same
            // size elsewhere on the page is left out.
            if (sh.kind != wx::Shape::Kind::text || sh.font.size != 10.5f || !strip.contains(sh.rect.center())) continue;
            EXPECT_FALSE(sh.text.ends_with("\u2026")) << sh.text;
            // Wrapping swallows the blank at a line's end, so joining with one gives the text
            // back.
            description += (description.empty() ? "" : " ") + sh.text;
        }
        ASSERT_FALSE(description.empty());
    }
    // Each case in a call of its own, so a failed assertion ends only that case.
    auto check = [&](const Case& c) {
        RigPanel panel("Clean sparkle", c.size);
        panel.ui.frame(panel.draw);
        // An amp name outside the voicing rows is the amp face's title as it stands.
        panel.mem().rig_summary.voicing = "linear";
        panel.mem().rig_summary.amp_name = c.title;
        const wx::FrameOutput out = panel.ui.frame(panel.draw);
        const RigViewLayout l = panel.layout();
        // The title's size depends on the form, and together with the family it is how the title's
        // lines are told from the strip's other text.
        const float font = l.compact ? 14.0f : 17.0f;
        std::vector<const wx::Shape*> lines, others;
        const wx::Shape* about = nullptr;
        for (const wx::Shape& sh : out.shapes) {
            if (sh.kind != wx::Shape::Kind::text || !l.strip.contains(sh.rect.center())) continue;
            if (sh.font.size == font && sh.font.family == wx::Family::proportional) lines.push_back(&sh);
            else others.push_back(&sh);
            // The first text of this size is the description's top line, as the shapes are
            // recorded in the order they are drawn.
            if (sh.font.size == 10.5f && about == nullptr) about = &sh;
        }
        ASSERT_GE(lines.size(), 2u);
        std::string joined;
        for (const wx::Shape* sh : lines) {
            EXPECT_LE(sh->rect.width(), 510.0f + 0.5f) << sh->text;
            EXPECT_FALSE(sh->text.ends_with("\u2026")) << sh->text;
            EXPECT_NEAR(sh->rect.min.x, l.strip.min.x + 22.0f, 1.0f);
            EXPECT_GE(sh->rect.min.y, l.strip.min.y) << "inside the strip: " << sh->text;
            // Compared with everything else in the strip, so a title that runs into a knob or a
            // caption fails as well as one over a value.
            for (const wx::Shape* o : others) {
                EXPECT_TRUE(sh->rect.intersect(o->rect).empty()) << sh->text << " runs over " << o->text;
                // The values are the strip's monospaced text. The title must end to their left,
                // and not merely pass above or below them.
                if (o->font.family == wx::Family::monospace) {
                    EXPECT_LT(sh->rect.max.x, o->rect.min.x) << sh->text << " ends short of the value " << o->text;
                }
            }
            joined += (joined.empty() ? "" : " ") + sh->text;
        }
        // The whole title is there: nothing was cut, repeated or lost at a line break.
        EXPECT_EQ(joined, c.title);
        // Centred where one line would be; a longer block starts where two lines do.
        const float step = 1.2f * font;
        // One line is centred 26 below the strip's top. At size 17 a line step is 20.4, so with
        // two lines or more the first is centred at 15.8, and further lines grow downwards.
        const float first = l.strip.min.y + 26.0f - step * (std::min<float>(static_cast<float>(lines.size()), 2.0f) - 1.0f) / 2.0f;
        EXPECT_NEAR(lines.front()->rect.center().y, first, 3.0f);
        const float bottom = lines.back()->rect.max.y;
        // The compact strip is left out here, since the description is checked in the full form
        // only.
        if (!l.compact) {
            ASSERT_NE(about, nullptr);
            EXPECT_GE(about->rect.min.y, bottom) << "the description starts below the title";
            // The description ends at a whole line above the strip's bottom
            // edge, with "…" when the rest of it is left out.
            std::vector<const wx::Shape*> about_lines;
            for (const wx::Shape* o : others)
                if (o->font.size == 10.5f) about_lines.push_back(o);
            std::string shown;
            for (const wx::Shape* sh : about_lines) {
                EXPECT_LE(sh->rect.max.y, l.strip.max.y) << "cut by the strip's bottom: " << sh->text;
                // The mark may stand at the end of the last line and nowhere before it.
                EXPECT_TRUE(sh == about_lines.back() || !sh->text.ends_with("\u2026")) << sh->text;
                shown += (shown.empty() ? "" : " ") + sh->text;
            }
            const bool cut = shown.ends_with("\u2026");
            // Erased by its length in bytes, as the character takes three in UTF-8, so what
            // remains can be compared with the description.
            if (cut) shown.erase(shown.size() - std::string_view("\u2026").size());
            EXPECT_TRUE(description.starts_with(shown)) << shown;
            // The mark and a shortened text must go together: neither a silent cut nor a mark on a
            // complete text passes.
            EXPECT_EQ(cut, shown != description) << shown;
            if (c.golden) {
                EXPECT_TRUE(cut) << "the long title leaves no room for the whole description";
            }
        }
        if (c.golden) {
            auto g = golden(panel, c.golden);
            EXPECT_TRUE(g.matches) << g.message;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// A paragraph given a bottom paints the whole lines that end above it, the
// last of them ending with "…" when lines were left out.
TEST(HendroveStrip, ParagraphEndsAtAWholeLineAboveItsBottom) {
    const std::string text =
        "Captured from a record. Its gain and tone knobs shape it like any amp's; pick an amp from the shelf to play "
        "a stock one, the pedals and rack stay.";
    // A line step of 14.91 and a top that is not zero, so a bottom mistaken for a height would
    // give the wrong number of lines.
    const float size = 10.5f, step = 1.42f * size, top = 50.0f;
    struct Case {
        const char* what;
        float width, bottom;
    };
    // The bottoms sit on and around whole lines. The narrow case forces the last line to give up
    // characters to make room for the mark.
    const Case cases[] = {
        {"no bottom", 170.0f, std::numeric_limits<float>::infinity()},
        {"two lines and a half", 170.0f, top + 2.5f * step},
        {"exactly three lines", 170.0f, top + 3.0f * step},
        {"less than a line", 170.0f, top + 0.9f * step},
        {"a last line too full for the mark", 96.0f, top + 2.0f * step},
        {"room for all", 260.0f, top + 20.0f * step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wx::Harness ui{{800, 400}};
        std::size_t wrapped = 0;
        float height = -1.0f;
        const wx::FrameOutput out = ui.frame([&](wx::Ui& root) {
            const wx::FontId font{size, wx::Family::proportional};
            // The number of lines without a limit, from the same wrapping, is the measure for
            // whether something was left out.
            wrapped = wrap_text(root.painter(), text, font, c.width).size();
            height = paint_paragraph(root.painter(), {10.0f, top}, text, size, wx::Color::white(), c.width, c.bottom);
        });
        std::vector<const wx::Shape*> lines;
        for (const wx::Shape& sh : out.shapes)
            if (sh.kind == wx::Shape::Kind::text) lines.push_back(&sh);
        // Whole steps between top and bottom: 2.5 gives 2 and 0.9 gives 0. The small addition
        // keeps exactly three steps from falling to 2 by rounding, and an infinite bottom is
        // handled apart because it cannot be converted to an integer.
        const std::size_t fit = std::isfinite(c.bottom) ? static_cast<std::size_t>((c.bottom - top) / step + 1e-4f) : wrapped;
        EXPECT_EQ(lines.size(), std::min(fit, wrapped));
        // The height returned is that of the lines painted, not of the whole text, so the caller
        // can place what comes next.
        EXPECT_NEAR(height, step * static_cast<float>(lines.size()), 0.01f);
        std::string shown;
        for (const wx::Shape* sh : lines) {
            EXPECT_LE(sh->rect.max.y, c.bottom) << sh->text;
            EXPECT_LE(sh->rect.width(), c.width + 0.5f) << sh->text;
            shown += (shown.empty() ? "" : " ") + sh->text;
        }
        const bool dropped = lines.size() < wrapped;
        // With less than one line of room nothing is painted, and there is no last line to look at
        // below.
        if (lines.empty()) continue;
        EXPECT_EQ(lines.back()->text.ends_with("\u2026"), dropped) << lines.back()->text;
        if (dropped) shown.erase(shown.size() - std::string_view("\u2026").size());
        // What is left after taking off the mark has to be the beginning of the text, so the mark
        // replaces characters and does not garble them.
        EXPECT_TRUE(text.starts_with(shown)) << shown;
        if (!dropped) {
            EXPECT_EQ(shown, text);
        }
    }
}

TEST(HendroveStrip, TitleLinesFitTheirWidth) {
    struct Case {
        const char* what;
        std::string title;
        std::size_t min_lines;
    };
    // Besides the plain cases there are two words wider than the line, which have to be broken
    // inside; the last one is made of letters that take two bytes each.
    const Case cases[] = {
        {"short", "Crunch", 1},
        {"words", "one two three four five six seven eight nine ten eleven twelve", 3},
        {"one long word", std::string(60, 'W'), 3},
        {"long word of two-byte letters", "\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9", 2},
    };
    for (const Case& c : cases) {
        wx::Harness ui{{800, 400}};
        float bottom = 0.0f;
        const wx::FrameOutput out = ui.frame([&](wx::Ui& root) {
            // The title is given a middle of 100 and a width of 120, and returns where its last
            // line ends.
            bottom = paint_rig_title(root.painter(), 10.0f, 100.0f, c.title, wx::FontId{17.0f, wx::Family::proportional},
                                     wx::Color::white(), 120.0f);
        });
        std::string joined;
        std::size_t n = 0;
        float last_y = -1.0f;
        for (const wx::Shape& sh : out.shapes) {
            if (sh.kind != wx::Shape::Kind::text) continue;
            ++n;
            EXPECT_LE(sh.rect.width(), 120.0f + 0.5f) << c.what << ": " << sh.text;
            // Each line lies below the one before, so the lines are recorded from top to bottom
            // and can be joined in that order.
            EXPECT_GT(sh.rect.center().y, last_y) << c.what;
            last_y = sh.rect.center().y;
            joined += sh.text;
        }
        EXPECT_GE(n, c.min_lines) << c.what;
        std::string without_spaces = c.title;
        // Blanks are taken out on both sides, since a break may swallow one in one case and there
        // is none to swallow inside a long word.
        std::erase(without_spaces, ' ');
        std::erase(joined, ' ');
        EXPECT_EQ(joined, without_spaces) << c.what << ": every character is shown once";
        // Up to two lines centred on 100; more start where two lines do.
        const float step = 1.2f * 17.0f;
        // With a step of 20.4, one line runs from 89.8 to 110.2 and two from 79.6 to 120.4. Three
        // start at 79.6 as well and end at 140.8.
        const float top = 100.0f - step * static_cast<float>(std::min<std::size_t>(n, 2)) / 2.0f;
        EXPECT_NEAR(bottom, top + step * static_cast<float>(n), 0.01f) << c.what;
    }
}

TEST(HendroveStrip, MicrophoneAndDistance) {
    RigPanel panel("Classic rock");
    RigViewLayout l = panel.layout();
    panel.ui.click(l.cabinet.center(), panel.draw);
    ASSERT_EQ(panel.mem().selection_kind, 1u);
    // The strip's inner top and bottom. As in the knob test, these numbers follow the strip's
    // drawing code and have to change with it.
    const float T = l.strip.min.y + 8.0f, B = l.strip.max.y - 6.0f, H = B - T;
    const float L = l.strip.min.x + 22.0f, C = L + std::clamp(0.24f * l.strip.width(), 170.0f, 260.0f);
    // The radius of the speaker picture, which grows with the strip's height between 26 and 64.
    const float R = std::clamp(H / 2.0f - 6.0f, 26.0f, 64.0f);
    const wx::Vec2 centre{C + 26.0f + R, (T + B) / 2.0f};
    // The microphone's travel is 95% of the radius, so a click at half of that to the right sets
    // 0.5.
    panel.ui.click({centre.x + 0.5f * 0.95f * R, centre.y}, panel.draw);
    EXPECT_NEAR(panel.rig().chain.mic_pos, 0.5, 0.01);
    panel.ui.click({centre.x - 0.5f * R, centre.y}, panel.draw);  // left of the centre is the cap's centre
    EXPECT_NEAR(panel.rig().chain.mic_pos, 0.0, 1e-9);

    const auto ribbon = text_box(panel.ui.frame(panel.draw), "Ribbon");
    ASSERT_TRUE(ribbon);
    panel.ui.click(ribbon->center(), panel.draw);
    EXPECT_EQ(panel.rig().chain.mic, "ribbon");

    // Read before the drag, because the expected distance is relative to where this rig starts.
    const double before = panel.rig().chain.mic_dist;
    const float K = std::clamp(H - 56.0f, 34.0f, 66.0f);
    // The distance knob shrinks with the height left under the strip's heading, but not below 30.
    const float D = std::max(std::min(0.8f * K, B - (l.strip.min.y + 42.0f) - 44.0f), 30.0f);
    const float X0 = centre.x + R + 30.0f;
    const wx::Vec2 knob{X0 + D / 2.0f + 10.0f, (B + l.strip.min.y + 42.0f) / 2.0f + 4.0f};
    panel.ui.drag(knob, knob + wx::Vec2{0, -90}, 6, panel.draw);
    panel.ui.frame(panel.draw);
    // Dragging up by 90 adds 14.5, and the distance stops at 30 if the start was too near that
    // end.
    EXPECT_NEAR(panel.rig().chain.mic_dist, std::min(before + 14.5, 30.0), 0.2);
}

TEST(HendroveRigView, AddMenuAndSlotMenu) {
    // Menu items are the toolkit's own rows (not recorded shapes): the first sits just under the popup's top margin.
    RigPanel panel("Classic rock");
    RigViewLayout l = panel.layout();
    // The button is absent when the pedal chain is full, so it has to be there before its position
    // is used.
    ASSERT_TRUE(l.add_pedal);
    const std::size_t pedals = panel.rig().chain.pre.size();
    panel.ui.click(l.add_pedal->center(), panel.draw);
    panel.ui.frame(panel.draw);
    // The popup opens 2 below the button, and 12 further down is inside its first row.
    panel.ui.click({l.add_pedal->min.x + 20.0f, l.add_pedal->max.y + 2.0f + 12.0f}, panel.draw);
    ASSERT_EQ(panel.rig().chain.pre.size(), pedals + 1);
    EXPECT_EQ(panel.rig().chain.pre.back().kind, "overdrive");  // the first pedal kind
    panel.ui.frame(panel.draw);

    // Taken again because the new pedal has changed the places on the board.
    l = panel.layout();
    const UnitRect added = l.pedals.back();
    const wx::Vec2 at{added.rect.center().x, added.rect.min.y + 20.0f};
    panel.ui.click(at, panel.draw, wx::Button::secondary);
    panel.ui.frame(panel.draw);
    panel.ui.click(at + wx::Vec2{20.0f, 12.0f}, panel.draw);  // "Bypass"
    // Looked up by id in the chain, so the check does not depend on where the new pedal stands.
    EXPECT_FALSE(hendrove::find_chain_slot(panel.rig().chain, added.slot)->on);
    panel.ui.frame(panel.draw);
    panel.ui.click(at, panel.draw, wx::Button::secondary);
    panel.ui.frame(panel.draw);
    // The same place in the menu now has the opposite action, since the first row follows the
    // unit's state.
    panel.ui.click(at + wx::Vec2{20.0f, 12.0f}, panel.draw);  // now "Turn on"
    EXPECT_TRUE(hendrove::find_chain_slot(panel.rig().chain, added.slot)->on);
}

TEST(HendroveLayout, FullChainsAndCrowdedBoards) {
    RigSummary s = summarise_rig_text(std::nullopt);
    const wx::Rect view{{0, 31}, {900, 540}};
    // Fixed aspects by the beginning of the picture's name, so the numbers below do not depend on
    // the real pictures.
    auto aspect = [](std::string_view n) { return n.starts_with("pedal") ? 0.52f : n.starts_with("rack") ? 8.0f : 1.5f; };
    const RigViewLayout empty = rig_view_layout(view, s, cab_card_art(s), amp_card_art(s), aspect);
    ASSERT_TRUE(empty.add_pedal && empty.add_rack);
    EXPECT_FLOAT_EQ(empty.add_pedal->min.x, empty.stage.min.x + 36.0f);  // IN cabled straight to the amp
    // Eight units in each chain, with ids that do not overlap, is the full state in which neither
    // add button is offered.
    for (std::uint32_t i = 1; i <= 8; ++i) {
        s.chain.pre.push_back(hendrove::Slot{i, "fuzz", true, {}});
        s.chain.post.push_back(hendrove::Slot{100 + i, "echo", true, {}});
    }
    const RigViewLayout full = rig_view_layout(view, s, cab_card_art(s), amp_card_art(s), aspect);
    EXPECT_FALSE(full.add_pedal);
    EXPECT_FALSE(full.add_rack);
    ASSERT_EQ(full.pedals.size(), 8u);
    // The board shrinks in 4 px steps while it overflows the room left of the amp and is taller than 54.
    const float room = full.stack_centre - full.amp_width / 2.0f - 18.0f - (full.stage.min.x + 36.0f);
    // Each pedal takes 0.52 of its height plus a gap of 12; at the smallest height of 54 eight of
    // them need about 321.
    const float needed = 8.0f * (0.52f * full.pedal_height + 12.0f);
    EXPECT_TRUE(needed <= room || full.pedal_height <= 54.0f);
    // One step of 4 higher would not have fitted, so the board has not shrunk further than it
    // needed to.
    EXPECT_GT(8.0f * (0.52f * (full.pedal_height + 4.0f) + 12.0f), room);
    for (std::size_t i = 1; i < full.pedals.size(); ++i)
        EXPECT_FLOAT_EQ(full.pedals[i].rect.min.x, full.pedals[i - 1].rect.max.x + 12.0f);
    // The amp keeps a visible height even when the view is crowded.
    EXPECT_GE(full.amp.height(), 20.0f);
    // The amp overlaps the cabinet's top edge by 2, so no gap shows between them.
    EXPECT_FLOAT_EQ(full.amp.max.y, full.cabinet.min.y + 2.0f);
}

TEST(HendroveShelf, WheelScrollsOnlyAListTallerThanItsRect) {
    wx::Harness ui({400, 400});
    // The offset belongs to the caller and is changed in place, so it carries over from frame to
    // frame as it does in the panel's memory.
    float offset = 0.0f;
    const wx::Rect list{{0, 0}, {200, 100}};
    // Makes a draw function for a given content height. The height is captured by value because
    // the inner function is used after the outer one has returned.
    auto draw = [&](float content) { return [&, content](wx::Ui& root) { widgets::apply_wheel_scroll(root, list, content, offset); }; };
    ui.move({50, 50});
    ui.frame(draw(400));
    ui.scroll({0, -2});
    ui.frame(draw(400));
    // A negative wheel step moves down the list, so two lines raise the offset by two line
    // heights.
    EXPECT_FLOAT_EQ(offset, 2.0f * widgets::wheel_points_per_line);
    ui.scroll({0, -100});
    ui.frame(draw(400));
    EXPECT_FLOAT_EQ(offset, 300.0f);  // clamped to content - height
    ui.move({300, 300});
    ui.scroll({0, 5});
    ui.frame(draw(400));
    EXPECT_FLOAT_EQ(offset, 300.0f);  // the pointer is elsewhere
    // With a content of 80 in a height of 100 the limit is zero, and the old offset of 300 is
    // pulled back even without a wheel step.
    ui.frame(draw(80));
    EXPECT_FLOAT_EQ(offset, 0.0f);  // a short list cannot scroll
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

// A rig with nothing captured shows the start page: the instrument's starting
// rigs as chips; a click loads the whole name, the current one sends nothing.
TEST(HendroveStartPage, StartingRigChipsLoadTheRig) {
    RigPanel rig("Clean bass");
    rig.mem().page = 1;
    // A made-up list with one entry for each rule: a user rig, two starting rigs of this
    // instrument and one of another.
    rig.mem().rig_list = std::vector<RigListEntry>{{"Mine bass", "bass", {}, "", "", "", "my own", true},
                                                   {"Clean bass", "bass", {}, "", "", "", "clean", false},
                                                   {"Driven bass", "bass", {}, "", "", "", "driven", false},
                                                   {"Crunch guitar", "guitar", {}, "", "", "", "crunch", false}};
    const auto bass = starting_rigs_for(rig.mem().rig_list, "bass");
    // The filter drops the user's own rig and the guitar one, and keeps the order of the list.
    ASSERT_EQ(bass.size(), 2u);
    EXPECT_EQ(bass[0].name, "Clean bass");
    // Marked as fetched together with the planted list, so the panel has no cause to ask for the
    // real one.
    rig.mem().rig_list_requested = true;
    rig.ui.set_size({1400, 1100}, 1.0f);  // a view tall enough for the chips
    rig.ui.frame(rig.draw);
    rig.last = rig.ui.frame(rig.draw);
    EXPECT_TRUE(std::any_of(rig.last.shapes.begin(), rig.last.shapes.end(),
                            [](const wx::Shape& s) { return s.text.starts_with("Play your bass through"); }));
    // Looked for under the shortened label a chip would carry, as the full name may well be shown
    // in the rig list.
    EXPECT_FALSE(text_box(rig.last, "Mine").has_value());       // user rigs are not chips
    EXPECT_FALSE(text_box(rig.last, "Crunch").has_value());     // nor another instrument's
    const auto current = text_box(rig.last, "Clean");           // " bass" is dropped from the label
    const auto other = text_box(rig.last, "Driven");
    ASSERT_TRUE(current && other);
    // The current rig's chip leaves the rig as it is.
    rig.ui.click(current->center(), rig.draw);
    EXPECT_EQ(rig.rig().name, "Clean bass");
    // The label says "Driven" and the command must still carry the full name, or the engine would
    // not find the rig.
    rig.ui.click(other->center(), rig.draw);
    EXPECT_EQ(rig.rig().name, "Driven bass");
}

}  // namespace
}  // namespace quelvor::panel
namespace quelvor::panel {
namespace {

TEST(HendroveRigView, ASecondClickOnAMenuButtonClosesItsMenu) {
    // The name box's browser and the add-pedal menu: one click opens (a click on the first entry
    // then acts), a second click closes (the same click then lands on the stage and does nothing).
    for (const bool add_menu : {false, true}) {
        // One click is the control case: it proves that the entry's position is right, so doing
        // nothing after two clicks really means that the menu was closed.
        for (int clicks = 1; clicks <= 2; ++clicks) {
            SCOPED_TRACE(::testing::Message() << (add_menu ? "add pedal" : "name box") << ", clicks " << clicks);
            // A new panel for each round, so neither an open menu nor an added pedal carries over.
            RigPanel panel("Classic rock");
            const RigViewLayout l = panel.layout();
            ASSERT_TRUE(l.add_pedal);
            // The name box runs 220 from 62 in, so 110 further is its middle.
            const wx::Vec2 button = add_menu ? l.add_pedal->center() : wx::Vec2{l.header.min.x + 62.0f + 110.0f, l.header.center().y};
            const wx::Vec2 first_entry = add_menu ? wx::Vec2{l.add_pedal->min.x + 20.0f, l.add_pedal->max.y + 14.0f}
                                                  : wx::Vec2{button.x - 80.0f, l.header.max.y + 20.0f};
            const std::size_t pedals = panel.rig().chain.pre.size();
            for (int c = 0; c < clicks; ++c) {
                panel.ui.click(button, panel.draw);
                // Time for the popup to open or close before the next click.
                panel.ui.frames(2, panel.draw);
            }
            panel.ui.click(first_entry, panel.draw);
            panel.ui.frame(panel.draw);
            // The first entry of the add menu is a pedal, and that of the browser is "Clean
            // sparkle"; the panel starts on another rig, so a load can be seen by the name.
            const bool acted = add_menu ? panel.rig().chain.pre.size() == pedals + 1 : panel.rig().name == "Clean sparkle";
            EXPECT_EQ(acted, clicks == 1);
        }
    }
}

}  // namespace
}  // namespace quelvor::panel
