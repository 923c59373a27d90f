// The slicer's panel: its texts and layout rules, the overview and glow, a
// real background cut of a recording, auditions by key map, reverses, drops
// and the controls, through the panel switch.
#include "pelk/pelk_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "files/utf8_path.h"
#include "param/panel_jobs.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"
#include "support/test_env.h"
#include "switch/panel_switch.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;
using testing::has_text;
using testing::find_text;


// Cut k runs from 0.25 k to 0.25 k + 0.2 s, so cut 2 covers 0.5 to 0.7 s. No pitch, reverse,
// tuning or name is set, and no source either: tests that need a recording must fill in the source
// themselves, and the re-cut test relies on its absence.
PelkState cuts(int count, std::string from = "take") {
    PelkState st;
    st.from = std::move(from);
    st.how = "notes";
    for (int k = 0; k < count; ++k) st.slices.push_back({0.25 * k, 0.25 * k + 0.2, std::nullopt, 0, 0, false, ""});
    return st;
}

TEST(PelkRules, TextsAndGrid) {
    // The octave is the note divided by 12, less one: 36 / 12 - 1 = 2 with remainder 0 is C2, and
    // 61 gives octave 4 with remainder 1, C#4.
    EXPECT_EQ(pelk_note_name(36), "C2");
    EXPECT_EQ(pelk_note_name(61), "C#4");
    // Pitches round to the nearest note and a half goes up. A NaN pitch must give 0, since
    // converting NaN straight to an integer is undefined.
    EXPECT_EQ(pelk_sung_note(61.5f), 62);
    EXPECT_EQ(pelk_sung_note(60.4f), 60);
    EXPECT_EQ(pelk_sung_note(std::nanf("")), 0);
    EXPECT_EQ(pelk_file_name("/home/me/Vocal take.wav"), "Vocal take.wav");
    EXPECT_EQ(pelk_file_name("C:\\Users\\me\\lead.flac"), "lead.flac");
    // A drive root, a path ending in dot-dot and a bare network share name no file, so the result
    // is empty. Both kinds of slash separate components.
    EXPECT_EQ(pelk_file_name("C:\\"), "");
    EXPECT_EQ(pelk_file_name("/a/b/.."), "");
    EXPECT_EQ(pelk_file_name("\\\\server\\share\\takes\\lead.wav"), "lead.wav");
    EXPECT_EQ(pelk_file_name("\\\\server\\share"), "");  // the share itself has no last component
    EXPECT_EQ(pelk_file_name("\\\\?\\UNC\\server\\share"), "");
    EXPECT_EQ(pelk_file_name("\\\\?\\UNC\\server\\share\\v.wav"), "v.wav");
    EXPECT_EQ(pelk_file_name("\\\\?\\C:\\v.wav"), "v.wav");

    PelkState st = cuts(5);
    EXPECT_EQ(pelk_summary_text(PelkState{}, 0, 0, 60), "Open or drop a recording to cut it into a playable instrument");
    // The cut index counts from 0, so 2 reads as cut 3. Five pads from note 36 end at 40, which is
    // E2, and the root 60.2 rounds to 60, C4.
    EXPECT_EQ(pelk_summary_text(st, 0, 2, 60.2), "5 cuts of take. Pads C2\u2013E2 pick a cut, keys from C4 play cut 3");
    EXPECT_EQ(pelk_summary_text(st, 1, 2, 60), "5 cuts of take, one per key from C2");
    // The sung pitch is rounded before it is named: 64.6 becomes 65, which is F4.
    st.slices[2].pitch = 64.6f;
    EXPECT_EQ(pelk_summary_text(st, 2, 2, 60), "Cut 3 of take (sung F4) across the whole keyboard");

    // Without a sung pitch, a reverse or a tuning, those parts are left out of the text instead of
    // showing as zero or blank.
    Slice quarter{0.0, 0.25, std::nullopt, 0, 0, false, ""};
    EXPECT_EQ(pelk_cut_hover_text(quarter, 0), "Cut 1 \u00b7 250 ms \u00b7 click to hear");
    Slice full{1.0, 1.5, 61.0f, 0, -1.5f, true, "la"};
    EXPECT_EQ(pelk_cut_hover_text(full, 3), "Cut 4 \u00b7 500 ms \u00b7 sung C#4 \u00b7 reversed \u00b7 -1.5 st \u00b7 click to hear");
    // A raised tuning carries an explicit plus sign and a whole number drops its decimals, while
    // -1.5 above keeps its one decimal.
    full.tune = 2.0f;
    EXPECT_EQ(pelk_cut_hover_text(full, 3), "Cut 4 \u00b7 500 ms \u00b7 sung C#4 \u00b7 reversed \u00b7 +2 st \u00b7 click to hear");

    // Each row is a number of cuts with the columns and rows wanted. Up to 16 cuts stay in one row
    // of at least 8 columns. Beyond that there are two rows of at least 12: 17 cuts get 12 by 2,
    // not 9 by 2, and 30 get 15 by 2.
    const std::pair<std::size_t, std::pair<std::uint32_t, std::uint32_t>> grids[] = {
        {1, {8, 1}}, {5, {8, 1}}, {16, {16, 1}}, {17, {12, 2}}, {30, {15, 2}}, {40, {20, 2}}};
    for (const auto& [n, want] : grids) EXPECT_EQ(pelk_pad_grid(n), want) << n;

    EXPECT_EQ(pelk_how_index("grid"), 2u);
    EXPECT_EQ(pelk_how_index("transients"), 1u);
    EXPECT_EQ(pelk_how_index(""), 0u);
    // Entry 3 of the method list is the grid again with a finer step of 0.25, so the list has more
    // entries than there are methods. The 8 existing cuts are raised to 16 slices, while 24 in the
    // next case pass through unchanged.
    EXPECT_EQ(pelk_recut_args(3, 8), (json::Value{{"how", "grid"}, {"grid", 0.25}, {"slices", 16}}));
    EXPECT_EQ(pelk_recut_args(1, 24), (json::Value{{"how", "transients"}, {"grid", 0.5}, {"slices", 24}}));
}

TEST(PelkRules, GlowAndOverview) {
    auto taps = new_delay_bank(0, 2);
    // One level more than the 40 cuts that can glow, to check the upper bound. Readout 8 + k feeds
    // cut k, so 8 reaches level 0 and 47 reaches level 39.
    std::vector<float> levels(41, 0.0f);
    taps->set_readout(8, 0.2f);
    taps->set_readout(47, 0.5f);
    update_pelk_levels(levels, taps.get(), 1.0f / 60.0f);
    // A peak is tripled and held to 1: 0.2 gives 0.6, and 0.5 would give 1.5 but stops at 1.
    EXPECT_FLOAT_EQ(levels[0], 0.6f);
    EXPECT_EQ(taps->readout(8), 0.0f) << "each peak is taken once";
    EXPECT_FLOAT_EQ(levels[39], 1.0f);
    EXPECT_EQ(levels[40], 0.0f) << "cuts from 40 on never glow";
    // With no new peaks the glow falls by 2.5 a second. Two steps of 0.1 s take 0.25 each, so 0.6
    // goes down to 0.1.
    for (int i = 0; i < 2; ++i) update_pelk_levels(levels, taps.get(), 0.1f);
    EXPECT_NEAR(levels[0], 0.1f, 1e-6f);
    update_pelk_levels(levels, taps.get(), 0.5f);  // the step counts as 0.1 s at most
    // The fall stops at 0: 0.1 less 0.25 would be negative. The level that began at 1 has by now
    // lost three steps of 0.25.
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_NEAR(levels[39], 1.0f - 0.75f, 1e-6f);

    // A stereo recording: a positive burst on the left, a negative one on the right, in the second half.
    AudioChannels ch(2, std::vector<float>(4800, 0.0f));
    // The halves differ so that a column of the overview can be traced to its frames, and the
    // signs differ so that averaging the channels can be told from taking the louder one.
    for (std::size_t i = 2400; i < 4800; ++i) {
        ch[0][i] = 0.8f;
        ch[1][i] = -0.4f;
    }
    const PackedSamples packed = pack_pcm(ch, 48000.0f);
    const PelkOverview o = build_pelk_overview(packed, "x.wav");
    // 4800 frames over 1200 columns is 4 frames a column. Column 0 lies in the silent half, and
    // column 900 covers frames 3600 to 3603, inside the burst.
    ASSERT_EQ(o.peaks.size(), 1200u);
    // 4800 frames at 48000 a second last 0.1 s.
    EXPECT_DOUBLE_EQ(o.duration_s, 0.1);
    EXPECT_EQ(o.peaks[0], (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_NEAR(o.peaks[900].second, 0.2f, 1e-3f);  // (0.8 - 0.4) / 2
    EXPECT_EQ(o.peaks[900].first, 0.0f) << "the minimum starts at 0";
}

// The whole path, lower-cased, must end with "." and an audio extension.
TEST(PelkRules, DroppedPathsItTakes) {
    // Only the end of the path counts, so a name that is nothing but an extension passes, as do a
    // second dot and a folder or file name in Cyrillic.
    for (const char* yes : {"/x/y.WAV", "/x/take.Flac", "/x/archive.tar.wav", "/x/.wav", "C:\\Music\\Lied.M4A",
                            "/x/\u0413\u041e\u041b\u041e\u0421.AIFF", "/x/a.aif", "rel.ogg", "/x/b.mp3"})
        EXPECT_TRUE(pelk_takes_dropped_path(yes)) << yes;
    // These fail at the very end of the path: a closing slash or dot, a missing dot before the
    // extension, or an extension that is not on the list. In the last one the middle letter is the
    // Cyrillic U+0430, which looks like a Latin a but does not match it.
    for (const char* no : {"/x/takes.wav/", "/x/b.aif/.", "/x/take.wav.txt", "/x/takewav", "/x/wav", "wav", "", "/x/a.mp4",
                           "/x/a.wa v", "/x/a.w\u0430v"})
        EXPECT_FALSE(pelk_takes_dropped_path(no)) << no;
}

// A slicer with a real recording, cut in the background.
class PelkPanel : public ::testing::Test {
protected:
    // The order of these members matters. Members are built from top to bottom and destroyed in
    // reverse, so the folder exists before the variable that points into it, the variable is set
    // before the host is built, and both outlive the host and the panel memory.
    quelvor::testing::TempFolder dir_;
    quelvor::testing::EnvVar env_{"QUELVOR_PELKS_DIR", (dir_ / "pelks").c_str()};
    PanelHost h_{"pelk"};
    PanelMemory memory_ = make_panel_memory("pelk");

    // The callback draws one frame through the panel switch. The memory belongs to the fixture, so
    // what one frame stores is there for the next, and the context is asked for again on every
    // frame.
    std::function<void(wx::Ui&)> draw() {
        return [this](wx::Ui& root) { draw_panel_switch(root, memory_, h_.ctx(), PanelColours{}, h_.ctx().time); };
    }
    // Writes a mono recording at 48 kHz with a noise burst every 12000 samples, that is every 0.25
    // s, and 0.1 s of silence after the last slot. Six bursts make 72000 + 4800 samples, or 1.6 s.
    std::string clicks_file(int count) {
        std::vector<float> x(static_cast<std::size_t>(12000 * count + 4800), 0.0f);
        // A fixed seed gives the same samples on every run, which the golden picture needs.
        std::uint32_t s = 3;
        for (int c = 0; c < count; ++c)
            for (std::size_t i = 0; i < 6000; ++i) {
                // Three xorshift steps make the next pseudo-random number. The state must not be
                // 0, because xorshift would then stay at 0.
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                // The remainder gives noise from -1 to 1. It decays with a time constant of 700
                // samples, about 15 ms, so it has all but died out at sample 6000 and a silent
                // 6000 samples follow before the next attack.
                x[static_cast<std::size_t>(c) * 12000 + i] =
                    0.8f * std::exp(-static_cast<float>(i) / 700.0f) * (static_cast<float>(s % 2001) / 1000.0f - 1.0f);
            }
        const auto path = dir_ / "drum take.wav";
        // EXPECT is used because an ASSERT returns without a value and so cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(write_wav_file(path, AudioChannels{std::move(x)}, 48000.0));
        return platform::path_to_utf8(path);
    }
    // Frames until the background cut's reply has been taken.
    void wait_for_cut(wx::Harness& ui) {
        // The cut runs on another thread but its reply is taken on this one, so every round must
        // both receive replies and draw a frame. 400 rounds of at least 10 ms give the worker 4 s
        // or more before the test fails.
        for (int i = 0; i < 400 && memory_.pelk && memory_.pelk->cutting_label; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            receive_panel_replies(h_.ctx());
            ui.frame(draw());
        }
        ASSERT_FALSE(memory_.pelk->cutting_label) << "the cut's reply arrived";
    }
};

// A drop is followed from the empty panel through a refusal to a finished cut. The frame after a
// store takes the drop, the background cut fills in the state, and a later frame draws pads and
// waveform from it.
TEST_F(PelkPanel, DroppedFileIsCutInTheBackground) {
    ASSERT_TRUE(h_.ok());
    wx::Harness ui({1280, 800});
    auto out = ui.frame(draw());
    EXPECT_TRUE(has_text(out, "Open or drop a recording to cut it into a playable instrument"));
    EXPECT_TRUE(has_text(out, "Open audio file\u2026"));
    EXPECT_TRUE(has_text(out, "Drop a vocal (or any audio file) here, or open one above"));

    // A path that ends in a separator names no audio file, whatever its last component.
    clap::store_dropped_files(h_.jobs.inbox, {"/tmp/notes.txt", "/tmp/takes.wav/"});
    ui.frame(draw());
    EXPECT_FALSE(memory_.pelk->cutting_label);
    ASSERT_TRUE(h_.jobs.status);
    EXPECT_EQ(h_.jobs.status->text, "Pelk cuts audio files (wav, aiff, flac, mp3, ogg)");
    EXPECT_TRUE(h_.jobs.status->error);
    // A refused drop is taken out of the inbox as well; if it stayed, the next frame would find it
    // again.
    EXPECT_FALSE(h_.jobs.inbox.dropped);

    // The text file comes first to show that the list is searched for a file that can be cut, not
    // judged by its first entry.
    clap::store_dropped_files(h_.jobs.inbox, {"/tmp/notes.txt", clicks_file(6)});
    out = ui.frame(draw());
    ASSERT_TRUE(memory_.pelk->cutting_label);
    EXPECT_EQ(*memory_.pelk->cutting_label, "drum take.wav");
    // The frame above takes the drop and sets the label; the progress text is looked for in the
    // frame after it.
    out = ui.frame(draw());
    EXPECT_TRUE(has_text(out, "Cutting\u2026"));
    wait_for_cut(ui);
    ASSERT_TRUE(h_.jobs.status);
    EXPECT_FALSE(h_.jobs.status->error) << h_.jobs.status->text;
    EXPECT_TRUE(h_.jobs.status->text.starts_with("Cut drum take into ")) << h_.jobs.status->text;
    const PelkState st = parse_pelk_state(h_.inst().state_text);
    // The exact number of cuts is left to the detector. Six clear bursts must give at least four.
    ASSERT_GE(st.slices.size(), 4u);
    out = ui.frame(draw());
    EXPECT_TRUE(has_text(out, "Pelk another file\u2026"));
    ASSERT_TRUE(memory_.pelk->overview);
    EXPECT_NEAR(memory_.pelk->overview->duration_s, (12000.0 * 6 + 4800) / 48000.0, 1e-3);
    EXPECT_TRUE(has_text(out, "1")) << "the first pad";
}

// Files of any kind dragged over the window frame the empty waveform box.
TEST_F(PelkPanel, FilesDraggedOverTheWindowFrameTheEmptyBox) {
    wx::Harness ui({1280, 800});
    // Counts the highlight frames by their outline, a stroke 1.5 wide in the accent orange, since
    // the frame has no text to search for.
    auto marks = [](const wx::FrameOutput& out) {
        return std::count_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) {
            return s.kind == wx::Shape::Kind::rect && s.stroke.width == 1.5f && s.stroke.color == wx::Color::hex(0xff7a3d);
        });
    };
    EXPECT_EQ(marks(ui.frame(draw())), 0);
    // The flag alone must be enough to show the frame, before any path of the drag is known.
    h_.jobs.inbox.drag_hover = clap::DragHover{.files = true};  // its list not yet read
    const auto out = ui.frame(draw());
    ASSERT_EQ(marks(out), 1);
    auto hint = find_text(out, "Drop a vocal (or any audio file) here, or open one above");
    ASSERT_NE(hint, nullptr);
    const auto mark = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.stroke.width == 1.5f; });
    // The hint's centre lies inside the marked rectangle, which ties the highlight to the waveform
    // box and not to some other part of the panel.
    EXPECT_TRUE(mark->rect.contains(hint->rect.center()));
    h_.jobs.inbox.drag_hover->files = false;  // a drag of something else
    EXPECT_EQ(marks(ui.frame(draw())), 0);
    h_.jobs.inbox.drag_hover.reset();
    EXPECT_EQ(marks(ui.frame(draw())), 0);
}

TEST_F(PelkPanel, PadsAuditionByKeyMapAndReverse) {
    PelkState st = cuts(8);
    // Cut 6 on screen is index 5. A pitch of 61.5 rounds to note 62, which differs from its pad
    // note 36 + 5 = 41, so the two ways of choosing a note can be told apart.
    st.slices[5].pitch = 61.5f;
    h_.inst().state_text = pelk_state_json(st);
    h_.inst().state_revision++;
    wx::Harness ui({1280, 800});
    auto out = ui.frame(draw());
    auto six = find_text(out, "6");
    ASSERT_NE(six, nullptr);
    // The point lies 10 to the right of the number's left edge and 10 below its bottom, so the
    // click lands on the pad's body.
    const wx::Vec2 pad = {six->rect.min.x + 10.0f, six->rect.max.y + 10.0f};
    struct Case {
        double keymap;
        double slice_after;
        std::uint8_t note;
    };
    // In map 1 the key itself names the cut, so pad 6 plays 41 and the slice parameter stays at 0.
    // In map 0 it also plays 41 but selects slice 5. In map 2 it selects slice 5 and plays the
    // sung note, 62.
    for (const Case& c : {Case{1, 0, 41}, Case{0, 5, 41}, Case{2, 5, 62}}) {
        // The slice goes back to 0 before each case, so a selection left by the case before cannot
        // pass for a new one. The held notes are cleared for the same reason.
        set_params(h_.ctx(), {{"keymap", c.keymap}, {"slice", 0.0}});
        h_.jobs.held_notes.clear();
        ui.click(pad, draw());
        EXPECT_EQ(h_.value_of("slice"), c.slice_after) << c.keymap;
        ASSERT_EQ(h_.jobs.held_notes.size(), 1u) << c.keymap << (h_.jobs.status ? h_.jobs.status->text : std::string("-"));
        EXPECT_EQ(h_.jobs.held_notes[0].note, c.note) << c.keymap;
    }
    // In the keys map a cut without a sung note plays the rounded root.
    auto seven = find_text(out, "7");
    ASSERT_NE(seven, nullptr);
    // Cut 7 has no sung pitch, so the root decides: 60.6 must sound as 61. The check below makes
    // sure the parameter kept its fraction, otherwise the rounding would not be tested.
    set_params(h_.ctx(), {{"keymap", 2.0}, {"root", 60.6}});
    ASSERT_NEAR(h_.value_of("root"), 60.6, 1e-6);
    h_.jobs.held_notes.clear();
    ui.click({seven->rect.min.x + 10.0f, seven->rect.max.y + 10.0f}, draw());
    ASSERT_EQ(h_.jobs.held_notes.size(), 1u);
    EXPECT_EQ(h_.jobs.held_notes[0].note, 61);
    // Right-click reverses the cut.
    ui.click(pad, draw(), wx::Button::secondary);
    // The state is read after one more frame, and the REV mark is looked for in a fresh frame
    // drawn from the changed state.
    ui.frame(draw());
    EXPECT_TRUE(parse_pelk_state(h_.inst().state_text).slices[5].rev);
    out = ui.frame(draw());
    EXPECT_TRUE(has_text(out, "REV"));
}

// A cut's name is drawn whole on the waveform and on its pad, however narrow they are.
TEST_F(PelkPanel, CutNamesAreDrawnWhole) {
    PelkState st = cuts(8);
    // The waveform needs a real recording behind the cuts; without an overview just the pad could
    // show the name.
    st.source = clicks_file(8);
    const std::string name = "the long chorus phrase, second half";
    st.slices[1].name = name;
    h_.inst().state_text = pelk_state_json(st);
    h_.inst().state_revision++;
    wx::Harness ui({1280, 800});
    ui.frame(draw());
    // The names are counted in the second frame, once the overview is in place.
    const auto out = ui.frame(draw());
    ASSERT_TRUE(memory_.pelk->overview);
    // The whole text must be equal, so a label shortened to fit its cut would not be counted.
    const auto count = std::count_if(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == name; });
    EXPECT_EQ(count, 2) << "the waveform's label and the pad's second line";
}

TEST_F(PelkPanel, ControlsFollowTheWidth) {
    h_.inst().state_text = pelk_state_json(cuts(8));
    h_.inst().state_revision++;
    // The two widths stand on either side of the switch: 780 already gets the long labels and 779
    // still gets the short ones.
    for (const auto& [width, wide] : {std::pair{779.0f, false}, std::pair{780.0f, true}}) {
        wx::Harness ui({width, 700});
        const auto out = ui.frame(draw());
        EXPECT_EQ(has_text(out, "One-shot"), wide);
        EXPECT_EQ(has_text(out, "1-shot"), !wide);
        EXPECT_EQ(has_text(out, "Stutter off"), wide);
        EXPECT_EQ(has_text(out, "No stutter"), !wide);
        EXPECT_EQ(has_text(out, "Cut by notes"), wide);
        EXPECT_EQ(has_text(out, "IN TUNE"), wide);
        // The text search compares whole labels: the wide layout shows IN TUNE and must not be
        // reported as having TUNE.
        EXPECT_EQ(has_text(out, "TUNE"), !wide);
        EXPECT_EQ(has_text(out, "KEYS FROM"), wide);
    }
    // A key-map cell writes the parameter.
    wx::Harness ui({1280, 800});
    const auto out = ui.frame(draw());
    auto keys = find_text(out, "Keys");
    ASSERT_NE(keys, nullptr);
    ui.click(keys->rect.center(), draw());
    EXPECT_EQ(h_.value_of("keymap"), 2.0);
}

TEST_F(PelkPanel, Golden) {
    const std::string wav = clicks_file(8);
    json::Value args{{"source", wav}, {"how", "transients"}};
    wx::Harness ui({1280, 800});
    ui.frame(draw());
    // The command makes the cut before it returns its reply, so this test has no waiting loop.
    ASSERT_TRUE(run_panel_command(h_.ctx(), "pelk", args).is_reply());
    set_params(h_.ctx(), {{"filter", 1.0}, {"slice", 2.0}});
    // One frame is drawn and dropped after the parameters change, and the next one is compared
    // with the stored picture.
    ui.frame(draw());
    const auto out = ui.frame(draw());
    const auto r = testing::compare_frame_golden(ui, out, "panels/pelk/golden/pelk.png", wx::Color::hex(0x0b0d10));
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

TEST(PelkOpen, ButtonAsksForAFileAndThePickIsCut) {
    quelvor::testing::TempFolder dir;
    quelvor::testing::EnvVar env{"QUELVOR_PELKS_DIR", (dir / "pelks").c_str()};
    PanelHost h("pelk");
    PanelMemory memory = make_panel_memory("pelk");
    wx::Harness ui({1280, 800});
    // The time is held at 0, so nothing drawn here depends on the clock.
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    auto open = find_text(out, "Open audio file\u2026");
    ASSERT_NE(open, nullptr);
    ui.click(open->rect.center(), draw);
    // The click leaves a request in the jobs. The test plays the part of the dialog by posting a
    // reply under the same key, which is how the panel recognises its own pick.
    ASSERT_TRUE(h.jobs.file_dialog);
    EXPECT_EQ(h.jobs.file_dialog->key, "pelk_pick");
    EXPECT_EQ(h.jobs.file_dialog->extensions, (std::vector<std::string>{"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"}));
    // The picked path starts a cut of it by the state's method (notes when none).
    clap::post_dialog_reply(h.jobs.inbox, "pelk_pick", platform::path_to_utf8((dir / "missing.wav")));
    out = ui.frame(draw);
    // The file was never written, yet the cut starts and shows its label: a missing file comes to
    // light on the worker, and its error returns like any other reply.
    ASSERT_TRUE(memory.pelk->cutting_label);
    EXPECT_EQ(*memory.pelk->cutting_label, "missing.wav");
    out = ui.frame(draw);
    EXPECT_TRUE(has_text(out, "Cutting missing.wav\u2026"));
    for (int i = 0; i < 400 && memory.pelk->cutting_label; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        receive_panel_replies(h.ctx());
        ui.frame(draw);
    }
    ASSERT_FALSE(memory.pelk->cutting_label);
    ASSERT_TRUE(h.jobs.status);
    EXPECT_TRUE(h.jobs.status->error) << "the decoder's text for a missing file";
    // The failed cut has put nothing into the state.
    EXPECT_TRUE(parse_pelk_state(h.inst().state_text).slices.empty());
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

// Picking a cutting method cuts the state's recording again in the background;
// without a recording the slicer's error reaches the status line and the cuts stay.
TEST(PelkRecut, MethodPickRunsTheCutAgain) {
    PanelHost h("pelk");
    PanelMemory memory = make_panel_memory("pelk");
    // These cuts carry no recording, which is what makes the re-cut fail in the way this test
    // wants.
    h.inst().state_text = pelk_state_json(cuts(8));
    h.inst().state_revision++;
    wx::Harness ui({1280, 800});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    auto how_shape = find_text(out, "Cut by notes");
    ASSERT_NE(how_shape, nullptr);
    const auto how_rect = how_shape->rect;  // the shape goes with the next frames
    ui.click(how_rect.center(), draw);
    // The click opens the method list, and two frames let it appear and settle before its position
    // is measured.
    out = ui.frames(2, draw);
    ASSERT_GT(out.draw.lists.size(), 1u);
    // The list is the draw list painted last, on top of the panel. Its top edge is the smallest y
    // among its vertices, so the search starts from a value larger than any position.
    float list_top = 1e9f;
    for (const wx::Vertex& v : out.draw.lists.back().vertices) list_top = std::min(list_top, v.pos.y);
    // Rows are 17 high and the first is aimed at 14 below the top, so the fourth, index 3, is hit
    // at 14 + 51 = 65. The x lies 4 inside the button's left edge.
    ui.click({how_rect.min.x + 4.0f, list_top + 14.0f + 17.0f * 3.0f}, draw);  // "Cut on 1/16 grid"
    ASSERT_TRUE(memory.pelk->cutting_label);
    EXPECT_EQ(*memory.pelk->cutting_label, "re-cut");
    for (int i = 0; i < 400 && memory.pelk->cutting_label; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        receive_panel_replies(h.ctx());
        ui.frame(draw);
    }
    ASSERT_FALSE(memory.pelk->cutting_label);
    ASSERT_TRUE(h.jobs.status);
    EXPECT_EQ(h.jobs.status->text, "this Pelk has no recording yet: open or drop an audio file");
    EXPECT_TRUE(h.jobs.status->error);
    // All eight cuts are still there, because the failed re-cut leaves the state as it was.
    EXPECT_EQ(parse_pelk_state(h.inst().state_text).slices.size(), 8u);
}

}  // namespace
}  // namespace quelvor::panel
