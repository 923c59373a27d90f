/*
 * Checks that each built-in id gets the right panel kind and panel, and that the footer, the keys
 * a panel asks for and a few panel helpers keep their rules. Most tests follow one path: a
 * PanelHost for an id, the PanelMemory made for the same id, one or more headless frames through
 * draw_panel_switch, then a look at the drawn texts and the state left in the host. drawn_panel
 * turns a frame's texts back into a panel name. The memory has to outlive the frames of a test,
 * since a panel's state is carried from one frame to the next in it.
 */
#include "switch/panel_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "desc.h"
#include "fx/dispatch.h"
#include "fx/eq_panel.h"
#include "param/labels.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "vasp/vasp_panel.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;
using testing::has_text;

// Which panel drew: each has a text no other panel draws.
std::string drawn_panel(const wx::FrameOutput& out, std::string_view name) {
    // The checks run from top to bottom and the first match wins, so a caption added here must not
    // also appear in a panel that is tested further down.
    if (has_text(out, "GAIN STAGES")) return "amp";
    if (has_text(out, "PRAVOLT")) return "pravolt";
    if (has_text(out, "V I N T R E L")) return "vintrel";
    if (has_text(out, "ON THE BEAT \u00b7 NO LATENCY")) return "halftime";
    if (has_text(out, "TONAL BALANCE")) return "mireth";
    if (has_text(out, "FREEZE VOWEL")) return "vocoder";
    if (has_text(out, "PELK")) return "pelk";
    if (has_text(out, "LURRA")) return "lurra";
    if (has_text(out, "SPIN BACK \u25b6")) return "orvando";
    if (has_text(out, "FENLOWE")) return "fenlowe";
    if (has_text(out, "Break a song into a kit: open in Quelvor")) return "gurnick";
    // The dynamics, synth and stereo panels, each by a caption of its own.
    static constexpr std::pair<const char*, const char*> own[] = {
        {"TRANSFER", "compressor"}, {"INPUT \u00b7 GATED OUTPUT", "gate"}, {"ENVELOPE", "synth"},
        {"DELAY TIME", "chorus"},   {"VECTORSCOPE", "imager"},            {"SPECTRUM", "deesser"},
        {"LOOK-AHEAD", "limiter"},  {"ONE HIT", "transient"},
        {"KIT", "drums"},
        {"REPEATS", "delay"},       {"PRE-DELAY SYNC", "reverb"},         {"Through zero", "flanger"},
        {"STEREO PHASE", "tremolo"}, {"NEVER ABOVE", "clipper"},          {"DRIVE IN", "fet"},
        {"HOW HARD", "opto"},       {"HOW MUCH", "buscomp"},
        {"HARD TUNE", "tune"}, {"A SINE THROUGH IT", "saturator"}, {"LOW FREQUENCY", "tubeeq"},
        {"PHONE SPEAKERS PLAY FROM HERE \u2192", "bassenh"}, {"MAGNETIC", "retro"},
        {"ANALYZER", "eq"},         {"LEVEL \u00b7 RIDE", "rider"},
        {"PITCH \u00b7 SUNG \u2192 OUT", "voice"}, {"SPECTRUM \u00b7 WHAT IS CUT", "resonance"},
        {"Capture from a song", "hendrove"}, {"NOW PLAYING", "bexlow"}, {"ULVAN", "sampled"}};
    for (auto [text, panel] : own)
        if (has_text(out, text)) return panel;
    // These three panels have no single caption that tells them apart, so several texts must be
    // present together.
    if (has_text(out, "SYNTH") && has_text(out, "PRESETS") && has_text(out, "Init")) return "vasp";
    if (has_text(out, "SWEEP") && has_text(out, "TEMPO SYNC")) return "phaser";
    if (has_text(out, "LOW") && has_text(out, "MID") && has_text(out, "HIGH") && has_text(out, "THRESH")) return "multiband";
    // The generic panel is known by the built-in's name in capitals. This comes after the captions
    // because a panel of its own may show its name that way too, as "PELK" does.
    if (has_text(out, upper_ascii(name))) return "generic";
    // No test expects this name, so a frame without a known text fails and prints "nothing" as
    // what was drawn.
    return "nothing";
}

// Draws with the default colours. `now` reaches the switch as its own argument and does not set
// the context's time, so tests that depend on both set the time themselves.
wx::FrameOutput one_frame(wx::Harness& ui, PanelHost& h, PanelMemory& memory, double now = 0.0) {
    return ui.frame([&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, now); });
}

// Walks every plug-in row, so a new built-in fails here until the row count and, if it has a panel
// of its own, the tables below are brought up to date.
TEST(PanelSwitch, EveryRowOfTheAllRowsBuildGetsItsPanel) {
    wx::Harness ui({1040, 640});
    const auto rows = clap::plugin_rows();
    // An exact count: a row that drops out of the build would otherwise just shorten the loop and
    // go unnoticed.
    ASSERT_EQ(rows.size(), 50u);
    for (const auto& row : rows) {
        const std::string& id = row.id;
        PanelHost h(id);
        ASSERT_TRUE(h.ok()) << id;
        PanelMemory memory = make_panel_memory(id);
        // Two ids differ from the name of their kind: "vocoder" is talvey and "sampled" is ulvan.
        // An id not named in this chain is expected to be an effect.
        PanelKind want = id == "vocoder" ? PanelKind::talvey
                         : id == "gurnick" ? PanelKind::gurnick
                         : id == "hendrove" ? PanelKind::hendrove
                         : id == "pelk" ? PanelKind::pelk
                         : id == "vasp" ? PanelKind::vasp
                         : id == "vintrel" ? PanelKind::vintrel
                         : id == "bexlow" ? PanelKind::bexlow
                         : id == "sampled" ? PanelKind::ulvan
                         : id == "fenlowe" ? PanelKind::fenlowe
                         : id == "lurra" ? PanelKind::lurra
                         : id == "mireth" ? PanelKind::mireth
                         : id == "orvando" ? PanelKind::orvando
                         : id == "pravolt" ? PanelKind::pravolt
                                           : PanelKind::effects;
        EXPECT_EQ(memory.kind, want) << id;
        // The effect table and the kind must agree in both directions: an effect id has the
        // effects kind, and an id with a kind of its own is not in the effect set.
        EXPECT_EQ(is_effect_panel_id(id), want == PanelKind::effects) << id;
        const BuiltinDescriptor* desc = find_builtin(id);
        ASSERT_NE(desc, nullptr) << id;
        const auto out = one_frame(ui, h, memory);
        // Built-ins with a panel of their own, one a line.
        constexpr std::string_view own_panels[] = {
            "amp",
            "halftime",
            "pravolt",
            "vintrel",
            "compressor",
            "gate",
            "synth",
            "chorus",
            "imager",
            "deesser",
            "limiter",
            "multiband",
            "transient",
            "drums",
            "tune",
            "saturator",
            "tubeeq",
            "bassenh",
            "retro",
            "mireth",
            "vocoder",
            "pelk",
            "lurra",
            "bexlow",
            "sampled",
            "eq",
            "rider",
            "voice",
            "resonance",
            "orvando",
            "fenlowe",
            "hendrove",
            "gurnick",
            "vasp",
            "delay",
            "reverb",
            "phaser",
            "flanger",
            "tremolo",
            "opto",
            "fet",
            "buscomp",
            "clipper",
        };
        // drawn_panel answers with the built-in id for a panel of its own, so the id itself is the
        // expected text. An id missing from the list must draw the generic panel.
        const bool own = std::find(std::begin(own_panels), std::end(own_panels), id) != std::end(own_panels);
        const std::string expected = own ? id : "generic";
        EXPECT_EQ(drawn_panel(out, desc->name), expected) << id;
        // The snapshot was lent and returned.
        ASSERT_TRUE(h.jobs.snapshot.context.has_value()) << id;
        // The snapshot must be back in the host's jobs after the frame and carry the id just
        // drawn, not one left by another row.
        EXPECT_EQ(h.jobs.snapshot.context->builtin, id);
    }
}

// The prefix with its colon makes an id a community one; "kqv" alone does not. Unknown ids fall
// back to kind 0 without an error.
TEST(PanelSwitch, KindsOfOtherIds) {
    EXPECT_EQ(panel_kind_of("kqv:someone/thing"), PanelKind::community);
    EXPECT_EQ(panel_kind_of("kqv"), PanelKind::talvey);
    EXPECT_EQ(panel_kind_of("no-such-builtin"), PanelKind::talvey);
    EXPECT_EQ(panel_kind_of("Amp"), PanelKind::talvey);  // byte for byte
    std::size_t effects = 0;
    for (const auto& r : effect_panel_table()) effects += is_effect_panel_id(r.id);
    // With the thirteen ids that have a kind of their own, these 37 make up the 50 rows counted
    // above.
    EXPECT_EQ(effects, 37u);
    // Being in the effect set and having a draw function are separate: a null function here means
    // the id keeps the effects kind and draws the generic panel.
    EXPECT_EQ(effect_panel_of("ott"), nullptr);  // in the set, generic
    EXPECT_NE(effect_panel_of("amp"), nullptr);
    EXPECT_NE(effect_panel_of("halftime"), nullptr);
    EXPECT_FALSE(is_effect_panel_id("halftimes"));
}

// The layout is made together with the memory, before any frame, and stays null for an id of
// another kind.
TEST(PanelSwitch, CommunityIdsGetTheirLayout) {
    PanelMemory memory = make_panel_memory("kqv:someone/thing");
    EXPECT_EQ(memory.kind, PanelKind::community);
    ASSERT_NE(memory.community, nullptr);
    EXPECT_EQ(make_panel_memory("distortion").community, nullptr);
}

// A status set at 10.0 shows for six seconds with the end left out: it is there at 15.9 and gone
// at 16.0.
TEST(PanelSwitch, FooterStatusLine) {
    wx::Harness ui({600, 400});
    PanelHost h("distortion");
    PanelMemory memory = make_panel_memory("distortion");
    h.jobs.status = PanelStatus{"Kit not found", true, 10.0};
    auto shown = one_frame(ui, h, memory, 15.9);
    EXPECT_TRUE(has_text(shown, "Kit not found"));
    // While the line shows, the frame must ask for another one; without it an idle editor would
    // keep the old text on screen after its time ran out.
    EXPECT_TRUE(shown.repaint);
    EXPECT_FALSE(has_text(one_frame(ui, h, memory, 16.0), "Kit not found"));
    auto it = std::find_if(shown.shapes.begin(), shown.shapes.end(), [](const wx::Shape& s) { return s.text == "Kit not found"; });
    EXPECT_EQ(it->fill, k_status_error);
}

// Whichever panel's file button asked, a dialog that could not be shown puts
// why on the footer's status line in the error colour; a cancelled one
// leaves the footer as it was.
TEST(PanelSwitch, AFileButtonsFailedDialogSaysWhyInTheFooterAndACancelDoesNot) {
    const struct {
        const char* row;
        const char* button;
        const char* key;
    } cases[] = {{"pelk", "Open audio file\u2026", "pelk_pick"},
                 {"lurra", "Open audio\u2026", "lurra_open"},
                 {"fenlowe", "Open audio file\u2026", "fnw_open"}};
    const std::string why = "choosing a file needs zenity or kdialog (neither is installed)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        wx::Harness ui({1040, 640});
        PanelHost h(c.row);
        ASSERT_TRUE(h.ok());
        PanelMemory memory = make_panel_memory(c.row);
        // Replies are taken in before the panel draws, so a reply posted between two frames is
        // acted on in the very next one. The context and the switch get the same clock, which the
        // status line's time depends on.
        auto draw = [&](wx::Ui& root) {
            h.ctx().time = ui.time();
            receive_panel_replies(h.ctx());
            draw_panel_switch(root, memory, h.ctx(), PanelColours{}, ui.time());
        };
        const wx::FrameOutput first = ui.frames(3, draw);
        const auto button = testing::find_text(first, c.button);
        ASSERT_TRUE(button) << "no " << c.button;
        // The cancelled round goes first on purpose: it checks that no status exists, which could
        // not hold once the failing round has set one in the same host.
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(fails ? "the dialog cannot be shown" : "the dialog is cancelled");
            ui.click(button->rect.center(), draw);
            ASSERT_TRUE(h.jobs.file_dialog);
            ASSERT_EQ(h.jobs.file_dialog->key, c.key);
            // Taking the request out leaves the slot empty, so in the second round the check for a
            // dialog can pass only if the second click asked for a new one.
            const std::string key = std::exchange(h.jobs.file_dialog, std::nullopt)->key;
            // A failure carries its reason in the answer, while a cancel is a reply with no path.
            // Both arrive under the key the panel asked with.
            if (fails) clap::post_dialog_answer(h.jobs.inbox, key, fail(why));
            else clap::post_dialog_reply(h.jobs.inbox, key, std::nullopt);
            const wx::FrameOutput out = ui.frame(draw);
            EXPECT_FALSE(h.jobs.inbox.replies.contains(key)) << "the panel took its reply";
            const auto shown = testing::find_text(out, why);
            if (!fails) {
                EXPECT_FALSE(h.jobs.status) << h.jobs.status->text;
                EXPECT_FALSE(shown);
                continue;
            }
            ASSERT_TRUE(h.jobs.status);
            EXPECT_EQ(h.jobs.status->text, why);
            EXPECT_TRUE(h.jobs.status->error);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->fill, k_status_error);
            // The window is 640 high and the footer 22, so the text must start below 618.
            EXPECT_GT(shown->rect.min.y, 640.0f - 22.0f) << "in the footer";
        }
    }
}

// An area as high as the footer, or lower, leaves a panel of height 0 and not a negative one: 22 -
// 22 and 10 - 22 both end at 0.
TEST(PanelSwitch, AreaOfOnlyTheFooter) {
    EXPECT_EQ(panel_rect_of({0, 0, 300, 22}).height(), 0.0f);
    EXPECT_EQ(panel_rect_of({0, 0, 300, 10}).height(), 0.0f);
    wx::Harness ui({300, 22});
    PanelHost h("distortion");
    PanelMemory memory = make_panel_memory("distortion");
    auto out = one_frame(ui, h, memory);
    EXPECT_FALSE(out.shapes.empty());  // the footer is still drawn
}

// The tighter side decides: 959 / 960 is 0.99896. For 100 x 78 the ratios are 0.104 and 0.144,
// both under the floor, so 0.2 is used, and a large area stays at 1.
TEST(PanelSwitch, ProductPanelScale) {
    EXPECT_EQ(product_panel_scale(960, 540), 1.0f);
    EXPECT_NEAR(product_panel_scale(959, 540), 0.99896f, 1e-5f);
    EXPECT_EQ(product_panel_scale(100, 78), 0.2f);
    EXPECT_EQ(product_panel_scale(2000, 2000), 1.0f);
}

// The same tempo and sample rate give back the same record; a change of either one gives a new
// record. A caller can thus compare records to see whether the song changed.
TEST(PanelSwitch, SongRecordFollowsTempo) {
    SongCache cache;
    auto a = cached_song(cache, 120.0, 48000.0);
    EXPECT_EQ(cached_song(cache, 120.0, 48000.0), a);
    auto b = cached_song(cache, 121.0, 48000.0);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->tempo, 121.0);
    EXPECT_EQ(b->key, "C");
    EXPECT_NE(cached_song(cache, 121.0, 44100.0), b);
}

TEST(PanelSwitch, EqDeleteKeyTimes) {
    PanelHost h("eq");
    EffectPanelMemory memory;
    set_param(h.ctx(), "b3_on", 1.0);
    set_param(h.ctx(), "solo_band", 3.0);
    h.ctx().time = 10.0;
    memory.eq.last_graph_time = 9.7;
    // Bands count from 0 in the memory and from 1 in the parameter names, so band 2 is "b3_on" and
    // solo value 3.
    memory.eq.selected_band = 2;
    on_eq_delete_key(h.ctx(), memory, "eq");
    EXPECT_EQ(h.value_of("b3_on"), 1.0);  // 0.3 s ago: nothing
    on_eq_delete_key(h.ctx(), memory, "tubeeq");
    EXPECT_EQ(h.value_of("b3_on"), 1.0);
    memory.eq.last_graph_time = 9.75;
    on_eq_delete_key(h.ctx(), memory, "eq");
    EXPECT_EQ(h.value_of("b3_on"), 0.0);
    // Deleting a band that is soloed also clears the solo; otherwise the solo would still point at
    // a band that is off.
    EXPECT_EQ(h.value_of("solo_band"), 0.0);
    EffectPanelMemory fresh;
    fresh.eq.selected_band = 0;
    set_param(h.ctx(), "b1_on", 1.0);
    h.ctx().time = 0.0;
    on_eq_delete_key(h.ctx(), fresh, "eq");  // -1.0 never allows it
    EXPECT_EQ(h.value_of("b1_on"), 1.0);
}

// A press the window took while the rule held deletes the selected band though
// the rule has run out by the frame that reads it; it needs a selected band
// of the EQ.
TEST(PanelSwitch, EqDeleteKeyAskedForActsAfterTheRuleRanOut) {
    PanelHost h("eq");
    EffectPanelMemory memory;
    set_param(h.ctx(), "b3_on", 1.0);
    h.ctx().time = 10.0;
    // One second ago is well past the 0.25 s rule, so only the last argument, the press already
    // asked for, can make a deletion happen.
    memory.eq.last_graph_time = 9.0;
    on_eq_delete_key(h.ctx(), memory, "tubeeq", true);
    EXPECT_EQ(h.value_of("b3_on"), 1.0);
    on_eq_delete_key(h.ctx(), memory, "eq", true);
    EXPECT_EQ(h.value_of("b3_on"), 1.0) << "no band selected";
    memory.eq.selected_band = 2;
    on_eq_delete_key(h.ctx(), memory, "eq", false);
    EXPECT_EQ(h.value_of("b3_on"), 1.0) << "1 s ago, not asked for";
    on_eq_delete_key(h.ctx(), memory, "eq", true);
    EXPECT_EQ(h.value_of("b3_on"), 0.0);
}

// No panel at rest asks for a key: over any editor the host keeps every key.
TEST(PanelSwitch, NoPanelAtRestAsksForAKey) {
    wx::Harness ui({1040, 640});
    for (const auto& row : clap::plugin_rows()) {
        PanelHost h(row.id);
        ASSERT_TRUE(h.ok()) << row.id;
        PanelMemory memory = make_panel_memory(row.id);
        // The pointer rests in the middle of the panel, so the test also covers that hovering
        // alone asks for no key.
        ui.move({520.0f, 300.0f});
        one_frame(ui, h, memory);
        // The keys are read from the second frame with the same memory, after the first one has
        // drawn the panel under the moved pointer.
        const wx::WantedKeys asked = one_frame(ui, h, memory).wanted_keys;
        EXPECT_TRUE(asked.empty()) << row.id << " any " << asked.any << " plain " << asked.plain;
    }
}

// A panel asks for exactly the keys it acts on in that frame: the EQ for Delete
// and Backspace while one would delete the selected band, the wavetable synth's
// preset browser for its keys (without Ctrl) while open, its wavetable picker
// for Escape while open.
TEST(PanelSwitch, APanelAsksForTheKeysItActsOnInThatFrame) {
    using wx::Key;
    // Key number n becomes bit n, the form in which WantedKeys holds its two sets, so whole sets
    // can be compared with one equality.
    auto bits = [](std::initializer_list<Key> keys) {
        std::uint64_t b = 0;
        for (Key k : keys) b |= std::uint64_t{1} << static_cast<unsigned>(k);
        return b;
    };
    const struct {
        const char* what;
        const char* id;
        std::function<void(PanelHost&, PanelMemory&, wx::Harness&)> setup;
        std::uint64_t any, plain;
    } cases[] = {
        {"eq, a band selected, the pointer on the graph", "eq",
         [](PanelHost& h, PanelMemory& m, wx::Harness& ui) {
             set_param(h.ctx(), "b1_on", 1.0);
             m.effects->eq.selected_band = 0;
             ui.move({450.0f, 200.0f});
         },
         bits({Key::del, Key::backspace}), 0},
        {"eq, a band selected, the graph left a second ago", "eq",
         [](PanelHost& h, PanelMemory& m, wx::Harness& ui) {
             set_param(h.ctx(), "b1_on", 1.0);
             m.effects->eq.selected_band = 0;
             ui.move({5.0f, 5.0f});
             // Moves the clock past the 0.25 s in which the key still works after the pointer has
             // left the graph. The band stays selected, so time alone takes the request away.
             ui.advance(1.0);
         },
         0, 0},
        {"eq, no band selected, the pointer on the graph", "eq",
         [](PanelHost&, PanelMemory&, wx::Harness& ui) { ui.move({450.0f, 200.0f}); }, 0, 0},
        {"wavetable synth, the preset browser open", "vasp",
         [](PanelHost&, PanelMemory& m, wx::Harness&) { m.vasp->view = VaspView::presets; }, 0,
         bits({Key::up, Key::down, Key::page_up, Key::page_down, Key::enter, Key::keypad_enter, Key::escape})},
        {"wavetable synth, the wavetable picker open", "vasp",
         [](PanelHost&, PanelMemory& m, wx::Harness&) { m.vasp->table_picker_open = true; }, 0, bits({Key::escape})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wx::Harness ui({900, 562});
        PanelHost h(c.id);
        PanelMemory memory = make_panel_memory(c.id);
        auto draw = [&](wx::Ui& root) {
            // The EQ's rule compares the context's time with the time of the last graph hover, so
            // the context has to follow the harness clock.
            h.ctx().time = root.time();
            draw_panel_switch(root, memory, h.ctx(), PanelColours{}, root.time());
        };
        // A frame before the setup lets the panel start at rest, so the setup changes a running
        // panel as a user would.
        ui.frame(draw);
        c.setup(h, memory, ui);
        // One frame takes in the new pointer place or the opened view, and the next is the one
        // judged. The comparison is exact, so an extra key fails as much as a missing one.
        ui.frame(draw);
        const wx::WantedKeys asked = ui.frame(draw).wanted_keys;
        EXPECT_EQ(asked.any, c.any);
        EXPECT_EQ(asked.plain, c.plain);
    }
}

}  // namespace
}  // namespace quelvor::panel
