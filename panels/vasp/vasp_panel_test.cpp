/*
 * Exercises the wavetable synth's panel from small value rules up to whole drawn frames. The rule
 * tests call the panel's functions directly; the others draw through the panel switch or a single
 * control, feed mouse and key input between frames, and then check three places: the panel's
 * memory, the host's parameters and events, and the shapes or pixels of a frame. Input takes
 * effect only when a frame is drawn, so the order of input, frame and check matters throughout.
 * Each test has a settings folder of its own, because recent names, favourites and user presets
 * are files that would otherwise carry over.
 */
#include "vasp/vasp_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <iterator>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/preset_text.h"
#include "dsp/vasp/vasp_state.h"
#include "services/settings/settings.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/process.h"
#include "param/panel_jobs.h"
#include "switch/panel_switch.h"
#include "test_support/file_size_limit.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

// Every test runs with its own settings folder (recent list, favourites, user presets).
class VaspPanel : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name, so test processes running side by
    // side do not share files. Leftovers under the same name are removed first, and the variable
    // is set before a test body can build a host or a panel that reads it.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("vasp-panel-{}-{}", quelvor::platform::process_id(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", quelvor::platform::path_to_utf8(dir_));
    }
    // The variable is cleared before the folder goes, so it does not go on naming a folder that no
    // longer exists.
    void TearDown() override {
        quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", std::nullopt);
        std::filesystem::remove_all(dir_);
    }
    // This test's settings folder; tests also look in it directly for the files the panel writes.
    std::filesystem::path dir_;
};

using testing::find_text;

// Reads the name from the plug-in's own state text, not from the panel's memory, so a load can be
// checked straight after the click, before another frame has copied the name into memory. A state
// that names no preset counts as "Init".
std::string loaded_preset(testing::PanelHost& h) { return parse_vasp_state(h.inst().state_text).preset.value_or("Init"); }

TEST_F(VaspPanel, StateFingerprintReadsOnlyTheEnds) {
    std::string a(3000, 'x'), b = a;
    // With 3000 bytes, the two ends read are bytes 0-511 and 2488-2999. Byte 1500 lies in neither,
    // so the change goes unseen, while byte 10 below lies in the first end.
    b[1500] = 'y';
    EXPECT_EQ(vasp_state_fingerprint(a), vasp_state_fingerprint(b));  // same length, middle differs
    b = a;
    b[10] = 'y';
    EXPECT_NE(vasp_state_fingerprint(a), vasp_state_fingerprint(b));
    // Both ends of the longer text are still all "x", so the length alone tells these two apart.
    EXPECT_NE(vasp_state_fingerprint(a), vasp_state_fingerprint(a + "x"));
    // An absent state text must differ from an empty one.
    EXPECT_NE(vasp_state_fingerprint(std::string()), vasp_state_fingerprint(std::nullopt));
}

TEST_F(VaspPanel, FavouriteNamesAndRecentList) {
    const auto reply = json::parse(R"({"items":[{"id":"preset:vasp:Glass Keys"},{"id":"preset:vintrel:Warm"},
        {"id":7},{"id":"preset:vasp"},{"id":"preset:vasp:"}]})");
    ASSERT_TRUE(reply);
    // An id counts only with the full "preset:vasp:" prefix. The other synth, the id that is a
    // number and the id without its last colon are skipped, while a bare prefix is kept as an
    // empty name.
    EXPECT_EQ(vasp_favourite_names(*reply), (std::vector<std::string>{"Glass Keys", ""}));
    EXPECT_TRUE(vasp_favourite_names(json::Value::array()).empty());

    std::vector<std::string> recent;
    note_recent_preset(recent, "A");
    note_recent_preset(recent, "B");
    note_recent_preset(recent, "A");
    note_recent_preset(recent, "Init");
    // The second "A" moves the existing entry to the front and leaves no duplicate, so the list is
    // A, B and not A, B, A.
    EXPECT_EQ(recent, (std::vector<std::string>{"A", "B"}));
    // Thirty-one new names on top of A and B make 33. The cap of 30 drops the oldest three, B, A
    // and P0, which leaves P30 down to P1.
    for (int i = 0; i < 31; ++i) note_recent_preset(recent, fmt::format("P{}", i));
    EXPECT_EQ(recent.size(), 30u);
    EXPECT_EQ(recent.front(), "P30");
    EXPECT_EQ(recent.back(), "P1");
    EXPECT_EQ(write_recent_presets_text({"a\"b", "c"}), R"(["a\"b","c"])");
    const auto file = dir_ / "r.json";
    std::ofstream(file) << R"(["x", 3])";
    // One element that is not a string rejects the whole list; the valid "x" is not salvaged. Each
    // stream here is a temporary, closed at the end of its statement, so its text is on disk
    // before the read.
    EXPECT_FALSE(read_recent_presets(file));
    std::ofstream(file, std::ios::trunc) << R"(["x","y"])";
    EXPECT_EQ(read_recent_presets(file), (std::vector<std::string>{"x", "y"}));
}

TEST_F(VaspPanel, KitValueRules) {
    struct Q {
        const char* unit;
        double in, out;
    };
    // Frequencies keep three significant digits (12345 gives 12300, 12.34 gives 12.3). In these
    // rows dB and ratio values keep one decimal, and values without a unit keep two.
    const Q q[] = {{"Hz", 12345, 12300}, {"Hz", 1234.5, 1230}, {"Hz", 123.4, 123}, {"Hz", 12.34, 12.3},
                   {"dB", 2.37, 2.4},    {"", 0.123, 0.12},    {"ms", 150.4, 150}, {":1", 3.14, 3.1}};
    for (const Q& c : q) EXPECT_NEAR(vasp_field_quantise(c.unit, c.in), c.out, 1e-9) << c.unit << " " << c.in;
    EXPECT_EQ(vasp_number_text(0.3, VaspParamKind::continuous), "0");
    // A continuous value halfway between two whole numbers goes to the even one, so 2.5 gives +2
    // and 3.5 gives +4. The stepped kind further down turns the same 2.5 into +3.
    EXPECT_EQ(vasp_number_text(2.5, VaspParamKind::continuous), "+2");
    EXPECT_EQ(vasp_number_text(3.5, VaspParamKind::continuous), "+4");
    EXPECT_EQ(vasp_number_text(-1.0, VaspParamKind::continuous), "-1");
    EXPECT_EQ(vasp_number_text(2.5, VaspParamKind::stepped), "+3");
    EXPECT_EQ(vasp_latch_label(wx::Color::white()), wx::Color::rgb(239, 245, 255));
    EXPECT_EQ(vasp_mod_source_label(1), "AMP ENV");
    EXPECT_EQ(vasp_mod_source_label(6), "LFO 2");
    EXPECT_EQ(vasp_mod_source_label(16), "MACRO 2");
    EXPECT_EQ(vasp_mod_source_label(22), "SLIDE");
    EXPECT_EQ(vasp_mod_source_label(0), "NONE");
    EXPECT_EQ(vasp_mod_source_label(23), "NOTE_SLIDE");  // past the table: the last key
    EXPECT_EQ(vasp_mod_source_label(1000), "NOTE_SLIDE");
    // The range covers all the tables, yet only the three user slots come back, so "user" picks by
    // category and not by the range alone.
    EXPECT_EQ(vasp_tables_in_category("user", 0, 162), (std::vector<std::size_t>{160, 161, 162}));
    EXPECT_EQ(make_widget_id("swell", 1), make_widget_id("swell", 1));
    EXPECT_NE(make_widget_id("swell", 1), make_widget_id("swell", 2));
    const auto route = vasp_param_index("osc1_route");
    ASSERT_TRUE(route);
    EXPECT_EQ(vasp_dropdown_options(*route)[3], "Direct (no filter)");
}

TEST_F(VaspPanel, ModulationRangeAndLiveValue) {
    LiveModState live;
    const std::size_t cutoff = *vasp_param_index("filter1_cutoff");
    // Two routes reach the same knob: source 5, an LFO, with amount 0.25, and source 15, a macro,
    // with amount -0.1.
    live.routes = {{0, 5, cutoff, 0.25, 0}, {1, 15, cutoff, -0.1, 0}};
    live.levels[5] = 0.5f;
    live.levels[15] = 1.0f;
    const auto r = vasp_mod_range(live, cutoff);
    ASSERT_TRUE(r);
    // The LFO can take away or add 0.25, while the macro runs one way, from 0 to -0.1. The low end
    // is therefore -0.25 - 0.1 = -0.35, and the high end is 0.25 + 0 = 0.25.
    EXPECT_FLOAT_EQ(r->lo, -0.35f);  // the LFO swings both ways, the macro's negative amount lowers
    EXPECT_FLOAT_EQ(r->hi, 0.25f);
    // The live offset sums level times amount over the routes: 0.5 x 0.25 + 1.0 x -0.1 = 0.025.
    EXPECT_FLOAT_EQ(r->live, 0.025f);
    // The range has a single colour even with two sources. Here it is the LFO's, which is both the
    // first route and the one with the larger amount.
    EXPECT_EQ(r->colour, vasp_colour::lfo);
    // A parameter that no route targets has no range at all, which differs from a range of zero
    // width.
    EXPECT_FALSE(vasp_mod_range(live, cutoff + 1));
    live.live = false;
    // With the live flag off, the set value comes back unchanged although routes and levels are
    // still filled in. With it on, the offset of +0.025 raises the value.
    EXPECT_EQ(modulated_param_value(live, cutoff, 1000.0), 1000.0);
    live.live = true;
    EXPECT_GT(modulated_param_value(live, cutoff, 1000.0), 1000.0);
}

TEST_F(VaspPanel, RefilterWordsRecentAndTags) {
    VaspPanelMemory m;
    // Builds an entry with its search text filled in by hand, in lower case, because the filter
    // matches against that field. The cast to unsigned char is needed since tolower is undefined
    // for negative char values.
    auto entry = [](std::string name, std::string cat, std::string tags, bool user) {
        VaspPresetEntry e{name, "", cat, tags, "", 0, user};
        e.search = name + " " + cat + " " + tags + (user ? " user" : "");
        for (char& c : e.search) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return e;
    };
    m.entries = {entry("Deep Bass", "bass", "Warm dark", false), entry("Warm Pad", "pad", "warm wide", false),
                 entry("Mine", "user", "Warm", true)};
    // Upper case, outer spaces and doubled spaces must not matter, and every word has to match.
    // All three entries contain "warm", but only the first also contains "bass".
    m.search = "  Bass   warm ";
    refilter_vasp_presets(m);
    EXPECT_EQ(m.filtered, (std::vector<std::size_t>{0}));
    // "Warm" is searched for, so it leaves the cloud; the other tag stays.
    ASSERT_EQ(m.tag_cloud.size(), 1u);
    EXPECT_EQ(m.tag_cloud[0].first, "dark");
    m.search = "user";
    refilter_vasp_presets(m);
    EXPECT_EQ(m.filtered, (std::vector<std::size_t>{2}));
    m.search.clear();
    m.filter = {2, 0};
    m.recent = {"Mine", "Gone", "Deep Bass"};
    refilter_vasp_presets(m);
    // The recent filter follows the order of the recent list, not the order of the entries: "Mine"
    // is entry 2 and "Deep Bass" is entry 0. "Gone" matches no entry and is passed over.
    EXPECT_EQ(m.filtered, (std::vector<std::size_t>{2, 0}));
    m.filter = {4, 5};  // pad
    refilter_vasp_presets(m);
    EXPECT_EQ(m.filtered, (std::vector<std::size_t>{1}));
    // Fifteen tags of equal count: the 14 first in byte order.
    m.entries.clear();
    std::string tags;
    // The tags go in from "o" down to "a", so a cloud that came out in insertion order would fail.
    // Of the fifteen, "o" is the one cut.
    for (char c = 'o'; c >= 'a'; --c) tags += std::string(1, c) + " ";
    m.entries.push_back(entry("T", "pad", tags, false));
    m.filter = {0, 0};
    refilter_vasp_presets(m);
    ASSERT_EQ(m.tag_cloud.size(), 14u);
    EXPECT_EQ(m.tag_cloud.front().first, "a");
    EXPECT_EQ(m.tag_cloud.back().first, "n");
}

// The header's mark is the embedded picture, decoded once into "vasp-mark":
// a 30-point square in the wide form, 22 in the narrow one.
TEST_F(VaspPanel, HeaderShowsTheMarkPicture) {
    // One window size for each header form, with the side length the mark must have in it.
    for (const auto& [size, side] : {std::pair{wx::Vec2{1040, 640}, 30.0f}, std::pair{wx::Vec2{700, 400}, 22.0f}}) {
        testing::PanelHost h("vasp");
        PanelMemory memory = make_panel_memory("vasp");
        wx::Harness ui(size);
        auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
        ui.frame(draw);
        const auto out = ui.frame(draw);
        const auto tex = ui.ctx().find_texture("vasp-mark");
        ASSERT_TRUE(tex.has_value());
        // The texture keeps its full size in both forms; only the rectangle it is drawn into
        // shrinks.
        EXPECT_EQ(ui.ctx().texture_size(*tex), (wx::Vec2{512, 512}));
        const auto mark = std::find_if(out.shapes.begin(), out.shapes.end(),
                                       [&](const wx::Shape& s) { return s.kind == wx::Shape::Kind::image && s.texture == *tex; });
        ASSERT_NE(mark, out.shapes.end());
        EXPECT_EQ(mark->rect.width(), side);
        EXPECT_EQ(mark->fill, wx::Color::white());
    }
}

TEST_F(VaspPanel, HeaderStepsPresetsAndStartsInit) {
    testing::PanelHost h("vasp");
    ASSERT_TRUE(h.ok());
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui({1040, 640});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    const auto presets = vasp_factory_presets();
    ASSERT_GE(presets.size(), 2u);
    auto next = find_text(out, "\u203a");
    ASSERT_NE(next, nullptr);
    ui.click(next->rect.center(), draw);
    // Stepping works on the factory list. "Init" is not in that list, so a step forward from it
    // lands on the first preset.
    EXPECT_EQ(loaded_preset(h), presets[0].name);  // from Init: the first
    ui.click(next->rect.center(), draw);
    EXPECT_EQ(loaded_preset(h), presets[1].name);
    out = ui.frame(draw);
    auto prev = find_text(out, "\u2039");
    ASSERT_NE(prev, nullptr);
    // The sound is at the second preset here: the first click goes back to the first preset, and
    // the second wraps round to the end of the list.
    ui.click(prev->rect.center(), draw);
    ui.click(prev->rect.center(), draw);
    EXPECT_EQ(loaded_preset(h), presets.back().name);  // from the first: the last
    // The recent list follows every change and lands in its file.
    ui.frame(draw);
    ASSERT_TRUE(memory.vasp);
    EXPECT_EQ(memory.vasp->recent.front(), presets.back().name);
    // The file is read back from disk, so this checks the write itself and not only the list in
    // memory.
    const auto file = read_recent_presets(dir_ / "vasp-recent.json");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->front(), presets.back().name);
    out = ui.frame(draw);
    auto init = find_text(out, "Init");
    ASSERT_NE(init, nullptr);
    ui.click(init->rect.center(), draw);
    // The click changes the plug-in's state; this further frame lets the panel notice the new
    // state text and take over its name.
    ui.frame(draw);
    EXPECT_EQ(memory.vasp->preset_name, "Init");
    EXPECT_EQ(memory.vasp->recent.front(), presets.back().name);  // "Init" is never recorded
}

// A recent list that cannot be written whole leaves the file as it was.
TEST_F(VaspPanel, AFullDiskKeepsTheRecentFile) {
    if (!platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    const auto file = dir_ / "vasp-recent.json";
    const std::string old_text = R"(["Old One","Old Two"])";
    // The old list must be on disk before the panel's first frames, so that its two names are
    // already in memory when the next one is added.
    std::ofstream(file, std::ios::binary) << old_text;
    // Reads the raw bytes in binary mode, so the later comparison shows that the file is untouched
    // and not merely that it parses to the same names.
    auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    testing::PanelHost h("vasp");
    ASSERT_TRUE(h.ok());
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui({1040, 640});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto next = find_text(ui.frame(draw), "\u203a");
    ASSERT_NE(next, nullptr);
    const auto presets = vasp_factory_presets();
    {
        // The old text alone is 21 bytes, so no list that still holds both old names fits in 16.
        // The limit lasts as long as this object, which is why the click and the frame that saves
        // share its block.
        platform::testing::FileSizeLimit full(16);
        ui.click(next->rect.center(), draw);
        ui.frame(draw);
    }
    // The list in memory moves on even though the save failed. That is what lets the next save,
    // made once there is room, carry this name as well.
    EXPECT_EQ(memory.vasp->recent, (std::vector<std::string>{presets[0].name, "Old One", "Old Two"}));
    EXPECT_EQ(read(), old_text);
    // A failed save must not leave its temporary file in the settings folder either.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << "left behind: " << e.path();
    // With room again the whole list lands.
    ui.click(next->rect.center(), draw);
    ui.frame(draw);
    EXPECT_EQ(read_recent_presets(file), (std::vector<std::string>{presets[1].name, presets[0].name, "Old One", "Old Two"}));
}

TEST_F(VaspPanel, BrowserSelectsLoadsAndCloses) {
    testing::PanelHost h("vasp");
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui({1240, 720});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    auto tab = find_text(out, "PRESETS");
    ASSERT_NE(tab, nullptr);
    ui.click(tab->rect.center(), draw);
    out = ui.frame(draw);
    // The first frame creates the panel's memory, so this reference can be taken only after a
    // frame has been drawn.
    VaspPanelMemory& m = *memory.vasp;
    ASSERT_EQ(m.view, VaspView::presets);
    ASSERT_TRUE(m.entries_loaded);
    const auto presets = vasp_factory_presets();
    // The settings folder starts empty, so there are no user presets and the unfiltered list is
    // exactly the factory list.
    EXPECT_EQ(m.filtered.size(), presets.size());
    EXPECT_FALSE(m.selection);  // "Init" is not listed
    // The key goes down in one frame and comes up in the next, so two calls in a row count as two
    // separate presses and not as one held key.
    auto press = [&](wx::Key k) {
        ui.key(k, true);
        ui.frame(draw);
        ui.key(k, false);
        ui.frame(draw);
    };
    // Down selects the first row and queues its audition.
    press(wx::Key::down);
    ASSERT_TRUE(m.selection);
    EXPECT_EQ(*m.selection, 0u);
    // Either state is right: the audition may still be waiting for its due time or may already
    // have been sent.
    EXPECT_TRUE(m.pending_preview || m.preview_in_flight);
    press(wx::Key::down);
    EXPECT_EQ(*m.selection, 1u);
    press(wx::Key::enter);
    EXPECT_EQ(loaded_preset(h), presets[1].name);
    EXPECT_EQ(m.view, VaspView::presets);  // the browser stays open after a load
    // A category from the sidebar lists that category alone.
    out = ui.frame(draw);
    auto pad = find_text(out, "Pad");
    ASSERT_NE(pad, nullptr);
    ui.click(pad->rect.center(), draw);
    ui.frame(draw);
    ASSERT_FALSE(m.filtered.empty());
    for (std::size_t i : m.filtered) EXPECT_EQ(m.entries[i].category, "pad");
    // A double click on a row loads it.
    out = ui.frame(draw);
    const std::string first = m.entries[m.filtered[0]].name;
    auto row = find_text(out, first);
    ASSERT_NE(row, nullptr);
    const wx::Vec2 at = row->rect.center();
    // Press and release each get a frame of their own at one unmoved point, with the clock not
    // advanced by hand, so that the two clicks join into a double click.
    ui.move(at);
    ui.press();
    ui.frame(draw);
    ui.release();
    ui.frame(draw);
    ui.press();
    ui.frame(draw);
    ui.release();
    ui.frame(draw);
    EXPECT_EQ(loaded_preset(h), first);
    press(wx::Key::escape);
    EXPECT_EQ(m.view, VaspView::synth);
    // Closing the browser marks its list as not loaded, so the next opening builds it again.
    EXPECT_FALSE(m.entries_loaded);
    // PRESETS toggles: a second click on it, the selected tab, closes the browser.
    out = ui.frame(draw);
    auto tab_shape = find_text(out, "PRESETS");
    ASSERT_NE(tab_shape, nullptr);
    const wx::Vec2 tab_at = tab_shape->rect.center();
    ui.click(tab_at, draw);
    ui.frame(draw);
    ASSERT_EQ(m.view, VaspView::presets);
    ui.click(tab_at, draw);
    ui.frame(draw);
    EXPECT_EQ(m.view, VaspView::synth);
    EXPECT_FALSE(m.entries_loaded);
}

// The panel opened on its preset browser, 1240 x 720, through the panel switch.
struct BrowserRig {
    // The plug-in host the panel is drawn for; tests read the loaded preset back from it.
    testing::PanelHost h{"vasp"};
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui{{1240, 720}};
    // Captures this, so a rig must stay where it was built: a copy or a move would leave the
    // function drawing the old object.
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    // The memory is made here and not by the first frame, so the browser is already open in that
    // frame without a click on its tab.
    BrowserRig() {
        memory.vasp = new_vasp_panel_memory();
        memory.vasp->view = VaspView::presets;
    }
};

// The sidebar lists the categories in its own order, and a category's index counts in it.
TEST_F(VaspPanel, CategoriesInSidebarOrder) {
    // Written out a second time on purpose: taking it from the constant would let a changed order
    // pass. The order matters because category filters store an index into it.
    const std::vector<std::string_view> want = {"bass", "lead",  "supersaw", "pluck", "keys",    "pad",     "strings", "brass",
                                                "bell", "arp",   "fx",       "drums", "vocal",   "texture", "huge",    "funk",
                                                "house", "electro", "dubstep", "dnb", "drone", "edm", "synthwave"};
    EXPECT_EQ(std::vector<std::string_view>(VASP_PRESET_CATEGORIES.begin(), VASP_PRESET_CATEGORIES.end()), want);
    BrowserRig rig;
    rig.ui.frame(rig.draw);
    const auto out = rig.ui.frame(rig.draw);
    float last = -1.0f;
    for (std::string_view key : want) {
        std::string label(key);
        // The sidebar shows the key with its first letter in capitals, "bass" as "Bass". The
        // arithmetic relies on each key starting with a lower-case ASCII letter.
        label[0] = static_cast<char>(label[0] - 'a' + 'A');
        const auto row = find_text(out, label);
        ASSERT_NE(row, nullptr) << label;
        // Each label must sit strictly lower than the one before it, which checks the drawn order
        // and not just the array.
        EXPECT_GT(row->rect.min.y, last) << label;
        last = row->rect.min.y;
    }
    VaspPanelMemory& m = *rig.memory.vasp;
    // Kind 4 is a single category, and index 10, counted from 0 at "bass", is "fx".
    m.filter = {4, 10};
    refilter_vasp_presets(m);
    ASSERT_FALSE(m.filtered.empty());
    for (std::size_t i : m.filtered) EXPECT_EQ(m.entries[i].category, "fx");
}

// The browser's keys never reach the search field: Enter loads and the field
// keeps its focus, Escape closes and the words stay.
TEST_F(VaspPanel, BrowserKeysAreTakenFromTheSearchField) {
    BrowserRig rig;
    rig.ui.frames(3, rig.draw);  // the first frame focuses the field
    VaspPanelMemory& m = *rig.memory.vasp;
    auto press = [&](wx::Key k) {
        rig.ui.key(k, true);
        rig.ui.frame(rig.draw);
        rig.ui.key(k, false);
        rig.ui.frame(rig.draw);
    };
    rig.ui.type("bass");
    rig.ui.frames(2, rig.draw);
    ASSERT_EQ(m.search, "bass");
    ASSERT_FALSE(m.filtered.empty());
    press(wx::Key::down);
    ASSERT_TRUE(m.selection);
    press(wx::Key::enter);
    // The selection is a position in the filtered list, and the filtered list holds indexes into
    // the entries, so a name takes both steps. Using the selection directly on the entries would
    // be wrong as soon as a filter is on.
    EXPECT_EQ(loaded_preset(rig.h), m.entries[m.filtered[*m.selection]].name);
    rig.ui.type(" sub");
    rig.ui.frames(2, rig.draw);
    EXPECT_EQ(m.search, "bass sub") << "the field kept the keyboard after Enter";
    press(wx::Key::escape);
    EXPECT_NE(m.view, VaspView::presets);
    EXPECT_EQ(m.search, "bass sub") << "Escape closed the browser and left the words";
}

// Without the engine's meters the frame still shows live modulation: a macro
// moving oscillator 1's position draws the live frame in its own colour.
TEST_F(VaspPanel, LiveFrameShowsWithoutMeterTaps) {
    testing::PanelHost h("vasp");
    ASSERT_EQ(h.ctx().taps, nullptr);
    const auto dests = vasp_mod_destinations();
    const std::size_t pos = *vasp_param_index("osc1_pos");
    const auto at = std::find(dests.begin(), dests.end(), pos);
    ASSERT_NE(at, dests.end());
    // The set position is 0 and macro 1 at full level with amount 0.5 moves it to 0.5, so the live
    // frame differs clearly from the set one.
    set_vasp_param(h.ctx(), *vasp_param_index("osc1_on"), 1.0);
    set_vasp_param(h.ctx(), *vasp_param_index("osc1_pos"), 0.0);
    set_vasp_param(h.ctx(), *vasp_param_index("mod1_src"), 15.0);  // macro 1
    // The destination parameter counts from 1, so the position found in the list is raised by one.
    set_vasp_param(h.ctx(), *vasp_param_index("mod1_dst"), static_cast<double>(at - dests.begin() + 1));
    set_vasp_param(h.ctx(), *vasp_param_index("mod1_amt"), 0.5);
    set_vasp_param(h.ctx(), *vasp_param_index("macro1"), 1.0);
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui({760, 440});  // the compact view
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    const auto out = ui.frame(draw);
    int glow = 0, line = 0;
    for (const wx::Shape& s : out.shapes) {
        // The live frame is a line of 128 points drawn twice, once wide and faint as a glow and
        // once thin in the highlight colour. Exactly one of each is expected, since only
        // oscillator 1 has a route.
        if (s.kind != wx::Shape::Kind::polyline || s.points.size() != 128) continue;
        glow += s.stroke.width == 5.0f && s.stroke.color == wx::Color::premultiplied(17, 18, 20, 20);
        line += s.stroke.width == 1.4f && s.stroke.color == vasp_colour::highlight;
    }
    EXPECT_EQ(glow, 1);
    EXPECT_EQ(line, 1);
}

// The preset details' preview and the wavetable picker's preview card are
// painted once and then taken from the shape cache.
TEST_F(VaspPanel, PreviewsComeFromTheShapeCache) {
    struct Case {
        const char* slot;
        VaspView view;
        bool picker;
    };
    for (const Case& c : {Case{"pdetail", VaspView::presets, false}, Case{"pickview", VaspView::synth, true}}) {
        testing::PanelHost h("vasp");
        json::Value args = json::Value::object();
        args["track"] = "plugin";
        args["preset"] = "Reese";
        ASSERT_FALSE(run_panel_command(h.ctx(), "synth_patch", args).is_error());
        PanelMemory memory = make_panel_memory("vasp");
        memory.vasp = new_vasp_panel_memory();
        memory.vasp->view = c.view;
        memory.vasp->table_picker_open = c.picker;
        wx::Harness ui({1240, 720});
        auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
        ui.frames(2, draw);
        const ShapeCache& cache = memory.vasp->shape_cache;
        ASSERT_TRUE(cache.entries.contains(make_widget_id(c.slot, 0))) << c.slot;
        // The count covers the whole cache, so the three further frames prove that nothing else in
        // this view is painted again either, not just the named slot.
        const std::uint64_t built = cache.misses;
        ui.frames(3, draw);
        EXPECT_EQ(cache.misses, built) << c.slot;
    }
}

TEST_F(VaspPanel, BrowserStarsAndSaves) {
    BrowserRig rig;
    rig.ui.frame(rig.draw);
    VaspPanelMemory& m = *rig.memory.vasp;
    ASSERT_FALSE(m.filtered.empty());
    set_vasp_favourite(rig.h.ctx(), m, m.entries[0].name, true);
    m.filter = {1, 0};
    // No direct call to the filter is made here: drawing a frame is enough for the browser to
    // notice the changed filter and rebuild its list.
    rig.ui.frame(rig.draw);
    EXPECT_EQ(m.filtered, (std::vector<std::size_t>{0}));
    // Save the sound under a padded name: it is listed among the user presets.
    m.save_name = "  My Sound ";
    auto out = rig.ui.frame(rig.draw);
    auto save = find_text(out, "Save");
    ASSERT_NE(save, nullptr);
    rig.ui.click(save->rect.center(), rig.draw);
    rig.ui.frame(rig.draw);
    // A successful save empties the name field and switches to the user's own presets. The new one
    // is the only entry there, and its name has lost the outer spaces.
    EXPECT_TRUE(m.save_name.empty());
    EXPECT_EQ(m.filter.kind, 3);
    ASSERT_EQ(m.filtered.size(), 1u);
    EXPECT_EQ(m.entries[m.filtered[0]].name, "My Sound");
    EXPECT_TRUE(m.entries[m.filtered[0]].user);
}

// Names a user or a file gives are shown in capitals by Unicode rules: the
// category of a user preset in its row and in the detail pane, a user table's
// name in the compact oscillator title.
TEST_F(VaspPanel, NamesOfAnyScriptInCapitals) {
    // Two of these grow in capitals: the sharp s becomes two letters, and the last Greek letter,
    // with its iota below, becomes two as well. A mapping from one character to one character
    // could not produce them.
    const std::pair<const char*, const char*> categories[] = {
        {"\u00e9lectro", "\u00c9LECTRO"},
        {"stra\u00dfe", "STRASSE"},
        {"\u0434\u0443\u0431", "\u0414\u0423\u0411"},
        {"\u1f00\u03bc\u1fb3", "\u1f08\u039c\u0391\u0399"},
    };
    for (auto [category, shown] : categories) {
        UserPreset preset;
        preset.name = std::string("Mine ") + category;
        preset.type = "vasp";
        preset.category = category;
        // The preset is saved before the rig exists, because the browser reads the user presets
        // when it first loads its list.
        ASSERT_TRUE(save_user_preset(preset));
        BrowserRig rig;
        rig.ui.frame(rig.draw);
        VaspPanelMemory& m = *rig.memory.vasp;
        m.filter = {3, 0};  // the user's own
        rig.ui.frame(rig.draw);
        ASSERT_EQ(m.filtered.size(), 1u) << category;
        m.selection = 0;
        const auto out = rig.ui.frame(rig.draw);
        std::size_t drawn = 0;
        for (const wx::Shape& sh : out.shapes) drawn += sh.kind == wx::Shape::Kind::text && sh.text == shown;
        EXPECT_EQ(drawn, 2u) << category << ": in the row and in the detail pane";
        // Removing the preset keeps the next round's list at one entry, which the size check above
        // depends on.
        ASSERT_TRUE(std::filesystem::remove(user_preset_path("vasp", preset.name)));
    }
    testing::PanelHost h("vasp");
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui({760, 440});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    // Placed after the first frame, which has already read the state text; setting it earlier
    // would let that read replace it. Table 160 below is the first user slot, so oscillator 1
    // takes this name.
    memory.vasp->user_tables[0] = UserTable{"\u00c4rger\u00df", "", 1, 1, ""};
    set_param(h.ctx(), "osc1_table", 160.0);
    const auto out = ui.frame(draw);
    EXPECT_NE(find_text(out, "OSC 1  \u00b7  \u00c4RGERSS"), nullptr);
}

TEST_F(VaspPanel, CompactViewControlsAndPicker) {
    testing::PanelHost h("vasp");
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui({760, 440});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    ASSERT_NE(find_text(out, "MACROS"), nullptr);
    ASSERT_NE(find_text(out, "FILTER 1"), nullptr);
    // The filter title switches the card to filter 2.
    ui.click(find_text(out, "FILTER 1")->rect.center(), draw);
    out = ui.frame(draw);
    EXPECT_NE(find_text(out, "FILTER 2"), nullptr);
    // A drag up on the first macro knob raises macro1 inside one gesture.
    auto macro = find_text(out, "MACRO 1");
    ASSERT_NE(macro, nullptr);
    // Throws away the events queued so far, so that the first one found later is the start of this
    // drag.
    h.drain();
    // The label sits under its knob, so a point 30 above the label's top edge falls on the knob
    // itself.
    const wx::Vec2 knob{macro->rect.center().x, macro->rect.min.y - 30.0f};
    ui.drag(knob, {knob.x, knob.y - 95.0f}, 8, draw);
    ui.frames(3, draw);
    EXPECT_NEAR(h.value_of("macro1"), 0.5, 0.02);
    const auto events = h.drain();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, 'b');
    EXPECT_EQ(events.back().kind, 'e');
    // The oscillator title opens the picker; a pick writes table and on together.
    out = ui.frame(draw);
    std::optional<wx::Rect> osc;
    for (const auto& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text.starts_with("OSC 1")) osc = s.rect;
    ASSERT_TRUE(osc);
    ui.click(osc->center(), draw);
    out = ui.frame(draw);
    ASSERT_TRUE(memory.vasp->table_picker_open);
    ASSERT_NE(find_text(out, "WAVETABLE FOR OSCILLATOR 1"), nullptr);
    const std::string name = vasp_table_name(*memory.vasp, 3);
    auto entry = find_text(out, name);
    ASSERT_NE(entry, nullptr) << name;
    ui.click(entry->rect.center(), draw);
    EXPECT_EQ(h.value_of("osc1_table"), 3.0);
    // Picking a table also turns the oscillator on, so that the choice can be heard.
    EXPECT_EQ(h.value_of("osc1_on"), 1.0);
    ui.key(wx::Key::escape, true);
    ui.frame(draw);
    ui.key(wx::Key::escape, false);
    EXPECT_FALSE(memory.vasp->table_picker_open);
}

// The number field: a span-8 row (octave, -4..4) dragged up by 55 px moves +4;
// the double click writes the default as its own gesture.
TEST_F(VaspPanel, NumberFieldDragAndReset) {
    testing::PanelHost h("vasp");
    const std::size_t row = *vasp_param_index("osc1_octave");
    const wx::Rect box{{100, 100}, {150, 120}};
    wx::Harness ui({400, 300});
    auto draw = [&](wx::Ui& root) { draw_vasp_number_field(h.ctx(), root, box, 0, row); };
    ui.frame(draw);
    h.drain();
    // 55 px is half of the 110 px that cover the full span, so the octave moves by half of 8, from
    // 0 to 4, which is also the top of its range.
    ui.drag(box.center(), {box.center().x, box.center().y - 55.0f}, 6, draw);
    ui.frames(3, draw);
    EXPECT_EQ(h.value_of("osc1_octave"), 4.0);
    auto events = h.drain();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, 'b');
    EXPECT_EQ(events.back().kind, 'e');
    // Lets time pass after the drag, so that its release does not count as the first click of the
    // double click.
    ui.advance(1.0);
    ui.move(box.center());
    for (int i = 0; i < 2; ++i) {
        ui.press();
        ui.frame(draw);
        ui.release();
        ui.frame(draw);
    }
    EXPECT_EQ(h.value_of("osc1_octave"), 0.0);
    events = h.drain();
    // Exactly three events means that the first click alone writes nothing and the reset is not
    // split over two gestures.
    ASSERT_EQ(events.size(), 3u);  // begin, value, end
}

// A route dropdown shows its label and writes the picked option's value.
TEST_F(VaspPanel, DropdownPicksAnOption) {
    testing::PanelHost h("vasp");
    const std::size_t row = *vasp_param_index("osc1_route");
    set_vasp_param(h.ctx(), row, 3.0);
    const wx::Rect box{{20, 20}, {200, 40}};
    wx::Harness ui({400, 400});
    auto draw = [&](wx::Ui& root) { draw_vasp_dropdown(h.ctx(), root, box, 0, row); };
    auto out = ui.frame(draw);
    ASSERT_NE(find_text(out, "Direct (no filter)"), nullptr);
    ui.click(box.center(), draw);
    // The list must have been drawn open before a click can land on one of its rows.
    ui.frames(2, draw);
    // The list opens under the box, one row of about 17 px per option: the fifth is "Dry".
    ui.click({60.0f, box.max.y + 6.0f + 17.0f * 4.0f + 8.0f}, draw);
    EXPECT_EQ(h.value_of("osc1_route"), 4.0);
}

// A source dragged from the modulation view and released over a knob adds a
// route; released again, it adds nothing more.
TEST_F(VaspPanel, DroppingASourceOnAKnobAddsARoute) {
    testing::PanelHost h("vasp");
    PanelMemory memory = make_panel_memory("vasp");
    memory.vasp = new_vasp_panel_memory();
    memory.vasp->mod_drag = VaspModDrag{5, {0.0f, 0.0f}};  // lfo1; a zero grab point: the frame leaves the drag alone
    wx::Harness ui({760, 440});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    auto cutoff = find_text(out, "CUTOFF");
    ASSERT_NE(cutoff, nullptr);
    const wx::Vec2 knob{cutoff->rect.center().x, cutoff->rect.min.y - 30.0f};
    // The first round drops the source and ends the drag. The second makes the same movements with
    // nothing held, so it is an ordinary click on the knob.
    for (int i = 0; i < 2; ++i) {
        ui.move(knob);
        ui.frame(draw);
        ui.press();
        ui.frame(draw);
        ui.release();
        ui.frame(draw);
    }
    EXPECT_EQ(h.value_of("mod1_src"), 5.0);
    EXPECT_NEAR(h.value_of("mod1_amt"), 0.2, 1e-9);
    // Source 0 means none, so the second slot is still free and the drop was counted once.
    EXPECT_EQ(h.value_of("mod2_src"), 0.0);
}

// Drawings are built once and then reused; a moved position rebuilds only
// that oscillator's picture.
TEST_F(VaspPanel, ShapeCacheRebuildsOnlyWhatChanged) {
    testing::PanelHost h("vasp");
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui({760, 440});  // the compact view
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frames(2, draw);
    const ShapeCache& cache = memory.vasp->shape_cache;
    const std::uint64_t built = cache.misses;
    EXPECT_EQ(built, 4u);  // three wavetables and the filter picture
    ui.frames(3, draw);
    EXPECT_EQ(cache.misses, built);
    set_vasp_param(h.ctx(), *vasp_param_index("osc2_pos"), 1.0);
    ui.frames(2, draw);
    // Only oscillator 2's picture depends on this position; the other two wavetables and the
    // filter picture must come from the cache.
    EXPECT_EQ(cache.misses, built + 1);
    set_vasp_param(h.ctx(), *vasp_param_index("filter1_on"), 1.0);
    ui.frames(2, draw);
    // Both sums count from the same starting figure: 4 drawings built, 5 after the position moved,
    // 6 after the filter was turned on.
    EXPECT_EQ(cache.misses, built + 2);
    EXPECT_GT(cache.hits, 0u);
}

// With the timing variable set, one report line per 240 frames.
TEST_F(VaspPanel, DrawTimeReport) {
    quelvor::platform::set_environment_variable("QUELVOR_VASP_TIMING", std::string("1"));
    testing::PanelHost h("vasp");
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui({760, 440});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ::testing::internal::CaptureStderr();
    // One frame short of two reports (2 x 240 - 1), so exactly one line must appear. A report made
    // too often would give more.
    ui.frames(479, draw);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Cleared before the checks, so a failed one cannot leave the report switched on for later
    // tests in the same process.
    quelvor::platform::set_environment_variable("QUELVOR_VASP_TIMING", std::nullopt);
    // The capture swallowed the report, so it is printed again to keep the measured times in the
    // test output.
    std::fputs(err.c_str(), stdout);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_TRUE(err.starts_with("vasp panel: 240 frames  mean ")) << err;
}

TEST_F(VaspPanel, Goldens) {
    struct Case {
        const char* name;
        wx::Vec2 size;
        VaspView view;
        bool picker;
        // Null leaves the plug-in on its starting sound; otherwise this preset is loaded before
        // the first frame.
        const char* preset = nullptr;
    };
    const Case cases[] = {{"compact", {760, 440}, VaspView::synth, false},
                          {"short", {760, 300}, VaspView::synth, false},
                          {"browser", {1240, 720}, VaspView::presets, false},
                          {"picker", {1240, 720}, VaspView::synth, true},
                          {"details", {1240, 720}, VaspView::presets, false, "Reese"},
                          {"browser_narrow", {760, 440}, VaspView::presets, false, "Reese"},
                          {"wide_synth", {1040, 640}, VaspView::synth, false, "Reese"},
                          {"compact_preset", {760, 440}, VaspView::synth, false, "Reese"}};
    for (const Case& c : cases) {
        testing::PanelHost h("vasp");
        PanelMemory memory = make_panel_memory("vasp");
        memory.vasp = new_vasp_panel_memory();
        memory.vasp->view = c.view;
        memory.vasp->table_picker_open = c.picker;
        if (c.preset != nullptr) {
            json::Value args = json::Value::object();
            args["track"] = "plugin";
            args["preset"] = c.preset;
            ASSERT_FALSE(run_panel_command(h.ctx(), "synth_patch", args).is_error()) << c.preset;
        }
        wx::Harness ui(c.size);
        auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
        ui.frame(draw);
        auto out = ui.frame(draw);
        wx::TextureStore store;
        // Takes the context's whole set of textures, not just one frame's changes, because the
        // picture comes from the second frame and may use textures made during the first.
        store.apply(ui.ctx().all_textures());
        const std::filesystem::path golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/vasp/golden" / (std::string(c.name) + ".png");
        auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x061116)), golden);
        // A mismatch is recorded without stopping the loop, so one run reports every picture that
        // differs.
        EXPECT_TRUE(r.matches) << c.name << ": " << r.message;
    }
}

}  // namespace
}  // namespace quelvor::panel
