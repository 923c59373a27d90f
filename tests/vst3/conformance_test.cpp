// What VST3 hosts and their validators rely on, through our own host:
// controller edits reach the saved state with nothing processed (in any order
// with the editor opened and closed), parameter ids below the hosts' own range
// on every row, MIDI controllers through the mapping, buses, every sample rate
// the SDK's validator uses and unusual process calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "class_ids.h"
#include "param_ids.h"
#include "params/param_set.h"
#include "test_support/vst3_host.h"

#if SMTG_OS_LINUX
#include <X11/Xlib.h>  // after the tree's headers: its macros clash with their names
#endif

namespace {

using namespace vst3host;
using namespace Steinberg;

// Drives the built bundles the way a host does and checks what comes back through the controller,
// the saved state and the audio output. Most tests open an Instance, edit or process it, and then
// load its saved bytes into a second, fresh Instance, because only that shows that a value reached
// the state and not just the controller it was set on. Processing needs activate() first, and
// deactivate() ends it. Other tests render audio and compare whole renders with each other, or go
// through the classes of the bundle that holds every row.
const std::string k_pravolt = bundle_binary("Pravolt");
const std::string k_all_rows = bundle_binary("Quelvor-all");

// What the tests need from a parameter's info. The default is normalized, from 0 to 1; a step
// count of 0 means continuous, and n steps mean n + 1 values.
struct Shown {
    Vst::ParamID id;
    int32 steps;
    double def;
    std::string title;
};

// One plug-in instance with the host objects it keeps (the context outlives the bundle).
struct Instance {
    HostContext context;
    // Also declared ahead of the bundle: members are destroyed in reverse order, so the handler
    // given to the controller is still there while the bundle goes away.
    ComponentHandler handler;
    Bundle bundle;
    std::vector<Shown> params;  // the visible ones

    // To be called once per Instance, since the parameters are appended. A fatal failure in here
    // only leaves this function; the calling test goes on.
    void open(const std::string& path, int32 class_index = 0) {
        ASSERT_TRUE(bundle.load(path)) << bundle.error;
        ASSERT_TRUE(bundle.create(class_index, &context));
        bundle.controller->setComponentHandler(&handler);
        for (int32 i = 0; i < bundle.controller->getParameterCount(); ++i) {
            Vst::ParameterInfo info;
            ASSERT_EQ(bundle.controller->getParameterInfo(i, info), kResultOk);
            // Leaving hidden parameters out keeps positions in the list tied to the visible
            // controls; tests that pick a parameter by index rely on that.
            if (!(info.flags & Vst::ParameterInfo::kIsHidden))
                params.push_back({info.id, info.stepCount, info.defaultNormalizedValue, utf8(info.title)});
        }
    }
    // The order is the one VST3 prescribes: the setup is given while the component is inactive,
    // then it is activated, then processing starts.
    void activate(double rate = 48000.0, int32 block = 512) {
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, block, rate};
        ASSERT_EQ(bundle.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(bundle.component->setActive(true), kResultOk);
        ASSERT_EQ(bundle.processor->setProcessing(true), kResultOk);
    }
    // Undoes activate() in reverse. An Instance can be activated again afterwards, also at another
    // rate.
    void deactivate() {
        bundle.processor->setProcessing(false);
        bundle.component->setActive(false);
    }
    std::string save() {
        MemoryStream st;
        EXPECT_EQ(bundle.component->getState(&st), kResultOk);
        return st.bytes;
    }
    // Does what a host does with a project: the component gets the bytes first, then the
    // controller gets the same bytes to bring its values in line.
    void load(const std::string& bytes) {
        MemoryStream st;
        st.bytes = bytes;
        ASSERT_EQ(bundle.component->setState(&st), kResultOk);
        // The component's read has moved the position, so without the rewind the controller would
        // start reading at the end.
        st.pos = 0;
        bundle.controller->setComponentState(&st);
    }
    // Reads from the controller, in normalized form, so it shows what a host would display.
    double value(Vst::ParamID id) { return bundle.controller->getParamNormalized(id); }
};

// A value other than the default, for the parameter at `i`.
double edited_value(const Shown& p, std::size_t i) {
    // Moves one step on and wraps at the top: a switch with one step and default 1 gives 2 % 2 =
    // 0, and with default 0 it gives 1.
    if (p.steps > 0) {
        auto at = static_cast<int32>(std::lround(p.def * p.steps));
        return static_cast<double>((at + 1) % (p.steps + 1)) / p.steps;
    }
    // Spreads the values by position, so that two mixed-up parameters do not go unnoticed. Index 6
    // gives 0.52; with a default of 0.5 that is too close, and 0.82 is used.
    double v = 0.1 + 0.07 * static_cast<double>(i);
    return std::fabs(v - p.def) < 0.05 ? v + 0.3 : v;
}

#if SMTG_OS_LINUX
// The editor view in a window of the X display.
struct Editor {
    Display* display = nullptr;
    ::Window top = 0;
    IPlugView* view = nullptr;
    bool open(Instance& in) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return false;
        top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1300, 800, 0, 0, 0);
        XMapWindow(display, top);
        // Requests are buffered on the client side. Waiting for the server makes sure the window
        // exists before its id is handed to the view, which may use a connection of its own.
        XSync(display, False);
        view = in.bundle.controller->createView(Vst::ViewType::kEditor);
        if (view == nullptr) return false;
        // An early return leaves what was opened so far in the members, and close() or the
        // destructor clears it up.
        if (view->attached(reinterpret_cast<void*>(top), kPlatformTypeX11EmbedWindowID) != kResultOk) return false;
        // On Linux a VST3 view gets its timers from the host. No event loop runs in the test, so
        // they are fired by hand to let the editor do some of its periodic work.
        for (int i = 0; i < 3; ++i) in.context.fire_timers();
        return true;
    }
    // Goes from the inside out: the view leaves the window and is released before the window and
    // its connection go. The pointers are cleared, so a second call does nothing; the test and the
    // destructor both rely on that.
    void close() {
        if (view != nullptr) {
            view->removed();
            view->release();
            view = nullptr;
        }
        if (display != nullptr) {
            XDestroyWindow(display, top);
            XCloseDisplay(display);
            display = nullptr;
        }
    }
    ~Editor() { close(); }
};

// Asked before any order runs, so that a machine without a display skips the editor orders and
// does not fail them.
bool have_display() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    XCloseDisplay(d);
    return true;
}
#else
// No editor view on this system yet: the orders that open one are skipped.
struct Editor {
    // Has the same members as the X11 version, so the test body compiles unchanged on both.
    bool open(Instance&) { return false; }
    void close() {}
};
bool have_display() { return false; }
#endif

enum class Step { edit, open_editor, close_editor, activate, process, save };

// A sequence of host actions and the label shown when it fails.
struct Order {
    const char* name;
    std::vector<Step> steps;
};

// Each order has an edit and a save somewhere after it. A new one needs the same, because the test
// loads the bytes of the last save and expects the edited values in them.
const Order k_orders[] = {
    {"edit, save", {Step::edit, Step::save}},
    {"editor opened, edit, editor closed, save", {Step::open_editor, Step::edit, Step::close_editor, Step::save}},
    {"edit, editor opened, save, editor closed", {Step::edit, Step::open_editor, Step::save, Step::close_editor}},
    {"editor open over edit and save", {Step::open_editor, Step::edit, Step::save, Step::close_editor}},
    {"active, nothing processed: edit, save", {Step::activate, Step::edit, Step::save}},
    {"active with the editor: open, edit, close, save",
     {Step::activate, Step::open_editor, Step::edit, Step::close_editor, Step::save}},
    {"processed once, then stopped: edit, save", {Step::activate, Step::process, Step::edit, Step::save}},
    {"active: edit, process, save", {Step::activate, Step::edit, Step::process, Step::save}},
    {"edit, save, then activate and process", {Step::edit, Step::save, Step::activate, Step::process}},
};

// Carries neither notes nor parameter changes, so a value that holds after it did not come in with
// the block.
void play_block(Instance& in, int32 frames = 512) {
    EventList none;
    Block b;
    ASSERT_EQ(run_block(in.bundle.processor, frames, b, nullptr, nullptr, &none), kResultOk);
}

// Works out the expected values again from each parameter's position and default, so it fits any
// Instance of the same plug-in, whichever one was edited.
void expect_edited(Instance& in, const char* when) {
    SCOPED_TRACE(when);
    for (std::size_t i = 0; i < in.params.size(); ++i)
        EXPECT_NEAR(in.value(in.params[i].id), edited_value(in.params[i], i), 1e-6) << in.params[i].title;
}

// Plays each order on a new instance, then follows the saved bytes through two more: one checked
// before and after its first block, and one loaded from what that one saves.
TEST(Vst3Conformance, ControllerEditsReachTheStateWithNothingProcessedInAnyOrder) {
    const bool display = have_display();
    for (const Order& order : k_orders) {
        SCOPED_TRACE(order.name);
        bool needs_editor = false;
        // Orders that open the editor are left out without a display; the others still run.
        for (Step s : order.steps) needs_editor |= s == Step::open_editor;
        if (needs_editor && !display) continue;

        auto in = std::make_unique<Instance>();
        in->open(k_pravolt);
        ASSERT_EQ(in->params.size(), 11u);
        // Declared after the instance and so destroyed before it: the view is released while the
        // bundle it came from is still loaded.
        Editor editor;
        std::string saved;
        for (Step s : order.steps) {
            switch (s) {
            case Step::edit:
                // Only the controller is told. No block lists the edit among its parameter
                // changes, so the plug-in itself has to bring it to the side that writes the
                // state.
                for (std::size_t i = 0; i < in->params.size(); ++i)
                    ASSERT_EQ(in->bundle.controller->setParamNormalized(in->params[i].id, edited_value(in->params[i], i)),
                              kResultOk);
                break;
            case Step::open_editor: ASSERT_TRUE(editor.open(*in)); break;
            case Step::close_editor: editor.close(); break;
            case Step::activate: in->activate(); break;
            case Step::process: play_block(*in); break;
            case Step::save: saved = in->save(); break;
            }
        }
        // The controller, a later block and a later save all agree.
        expect_edited(*in, "the edited instance");
        editor.close();

        // The saved state, loaded into a fresh instance with nothing processed.
        auto fresh = std::make_unique<Instance>();
        fresh->open(k_pravolt);
        fresh->load(saved);
        expect_edited(*fresh, "loaded, nothing processed");
        // And once it processes, the edits stay: nothing stale overrides them.
        fresh->activate();
        play_block(*fresh);
        expect_edited(*fresh, "loaded, then processed");
        // Saved after a block has run, so a value the processing side still held from before the
        // load would turn up in this state.
        auto third = std::make_unique<Instance>();
        third->open(k_pravolt);
        third->load(fresh->save());
        expect_edited(*third, "saved again after processing");
        fresh->deactivate();
    }
}

// Makes an edit that no block has picked up, loads a state over it, and checks that the edit does
// not come back with the next block or the next save.
TEST(Vst3Conformance, ALoadedStateReplacesEditsNotYetProcessed) {
    Instance in;
    in.open(k_pravolt);
    in.activate();  // active, nothing processed: the edit waits for a block
    const Vst::ParamID tone = in.params[0].id;
    ASSERT_EQ(in.params[0].title, "Tone");
    ASSERT_EQ(in.bundle.controller->setParamNormalized(tone, 0.9), kResultOk);
    EXPECT_NEAR(in.value(tone), 0.9, 1e-9);
    in.load(R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.pravolt","engine":"1.3.5",)"
            R"("params":{"tone":-0.5},"state":null})");
    // The state holds plain values and Tone runs from -1 to 1, so -0.5 becomes (-0.5 + 1) / 2 =
    // 0.25.
    EXPECT_NEAR(in.value(tone), 0.25, 1e-9);
    play_block(in);
    // This is where a pending 0.9 would reappear if the load had not dropped it.
    EXPECT_NEAR(in.value(tone), 0.25, 1e-9);
    Instance fresh;
    fresh.open(k_pravolt);
    fresh.load(in.save());
    EXPECT_NEAR(fresh.value(tone), 0.25, 1e-9);
    in.deactivate();
}

TEST(Vst3Conformance, AnEditWhileActiveReachesTheStateOnceTheHostStopsProcessing) {
    // Edits made while active and then deactivated before any block: the
    // plug-in gets them at deactivation.
    Instance in;
    in.open(k_pravolt);
    in.activate();
    const Vst::ParamID level = in.params[7].id;
    // Guards the fixed index above: if the parameters are reordered, the test stops here and does
    // not edit another one.
    ASSERT_EQ(in.params[7].title, "Level");
    ASSERT_EQ(in.bundle.controller->setParamNormalized(level, 0.2), kResultOk);
    in.deactivate();
    Instance fresh;
    fresh.open(k_pravolt);
    fresh.load(in.save());
    EXPECT_NEAR(fresh.value(level), 0.2, 1e-9);
}

TEST(Vst3Conformance, AStateSavedByEarlierBuildsStillLoads) {
    // The state names parameters by key, never by host id: this is the text
    // earlier builds wrote, with a learned controller.
    const std::string old =
        R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.pravolt","engine":"1.3.5",)"
        R"("params":{"drive":0.3,"echo":0.2,"hold":1,"level":0.6,"loops":0.4,"pump":0.7,"space":0.1,)"
        R"("tone":-0.5,"wide":0.9,"x":0.25,"y":-0.75},"state":null,"midi":{"tone":74}})";
    // The plain values from the text above, under the titles the controller shows, because the
    // host side never sees the lower-case keys.
    const std::map<std::string, double> plain = {{"Drive", 0.3}, {"Echo", 0.2},  {"Hold", 1},    {"Level", 0.6},
                                                 {"Loops", 0.4}, {"Pump", 0.7},  {"Space", 0.1}, {"Tone", -0.5},
                                                 {"Wide", 0.9},  {"X", 0.25},    {"Y", -0.75}};
    Instance in;
    in.open(k_pravolt);
    in.load(old);
    // Equal counts together with the title lookup below mean that every value in the text is
    // checked.
    ASSERT_EQ(in.params.size(), plain.size());
    for (const Shown& p : in.params) {
        SCOPED_TRACE(p.title);
        ASSERT_TRUE(plain.count(p.title));
        // The controller does the conversion, so the test needs no copy of the parameters' ranges.
        double want = in.bundle.controller->plainParamToNormalized(p.id, plain.at(p.title));
        EXPECT_NEAR(in.value(p.id), want, 1e-9);
    }
    // Controller numbers that were learned are part of the state and must survive a load followed
    // by a save.
    EXPECT_NE(in.save().find(R"("midi":{"tone":74})"), std::string::npos);
}

// 32-bit FNV-1a, the plug-in's own parameter id rule before the top bit is cleared.
std::uint32_t fnv1a(const std::string& key) {
    // The product wraps at 32 bits, which the rule relies on and which is well defined for
    // unsigned numbers. Bytes are taken as unsigned, so characters above 127 are not
    // sign-extended.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    return h;
}

// Recorded automation refers to parameters by number. The numbers are worked out again here from
// the keys, so renaming a key or changing the hash fails the test.
TEST(Vst3Conformance, PravoltKeepsItsParameterIdsSoRecordedAutomationStillPlays) {
    Instance in;
    in.open(k_pravolt);
    // In the order the controller lists the visible parameters; a reordering fails as well.
    const char* keys[] = {"tone", "drive", "pump", "wide", "echo", "space", "loops", "level", "x", "y", "hold"};
    ASSERT_EQ(in.params.size(), std::size(keys));
    for (std::size_t i = 0; i < in.params.size(); ++i)
        EXPECT_EQ(in.params[i].id, fnv1a(keys[i]) & 0x7FFFFFFFu) << keys[i];
}

TEST(Vst3Conformance, EveryRowShowsUniqueIdsBelowTheHostsRangeAndMapsItsControllers) {
    // Only asked for the number and names of the classes; each row is then opened in an Instance
    // of its own.
    Bundle probe;
    ASSERT_TRUE(probe.load(k_all_rows)) << probe.error;
    const int32 classes = probe.factory->countClasses();
    ASSERT_EQ(classes, 50);
    for (int32 c = 0; c < classes; ++c) {
        PClassInfo ci;
        ASSERT_EQ(probe.factory->getClassInfo(c, &ci), kResultOk);
        SCOPED_TRACE(ci.name);
        Instance in;
        in.open(k_all_rows, c);
        // Counts hidden parameters too, unlike the Instance's own list, because their ids share
        // the same number space.
        const int32 n = in.bundle.controller->getParameterCount();
        ASSERT_GT(n, 0);
        std::set<Vst::ParamID> ids;
        for (int32 i = 0; i < n; ++i) {
            Vst::ParameterInfo info;
            ASSERT_EQ(in.bundle.controller->getParameterInfo(i, info), kResultOk);
            // VST3 keeps ids from 0x80000000 upwards for the host.
            EXPECT_LT(info.id, 0x80000000u) << utf8(info.title);
            EXPECT_TRUE(ids.insert(info.id).second) << "repeated id " << info.id << " " << utf8(info.title);
            if (!(info.flags & Vst::ParameterInfo::kIsHidden)) {
                // the id leads back to the same parameter
                Vst::String128 text;
                EXPECT_EQ(in.bundle.controller->getParamStringByValue(info.id, info.defaultNormalizedValue, text), kResultOk);
                EXPECT_NEAR(in.value(info.id), info.defaultNormalizedValue, 1e-9) << utf8(info.title);
            }
        }
        // Rows that take notes map controller 1 and pitch bend onto hidden parameters of their own.
        if (in.bundle.component->getBusCount(Vst::kEvent, Vst::kInput) > 0) {
            // Pitch bend is not a numbered MIDI controller; VST3 gives it a number beyond the 0 to
            // 127 of the real ones, so it is asked for in the same way.
            for (Vst::CtrlNumber cc : {Vst::CtrlNumber(1), Vst::CtrlNumber(Vst::kPitchBend)}) {
                Vst::ParamID mapped = 0;
                ASSERT_EQ(in.bundle.midi->getMidiControllerAssignment(0, 0, cc, mapped), kResultTrue);
                EXPECT_TRUE(ids.count(mapped));
                EXPECT_TRUE(quelvor::vst3::is_midi_param(mapped));
            }
        }
    }
}

// Feeds made-up id lists to the mapping. 0x80000005 loses its top bit and becomes 5, so next to an
// existing 5 the entry at index 1 is reported.
TEST(Vst3Conformance, ShownIdsClearTheTopBitAndReportCollisions) {
    using quelvor::vst3::map_param_ids;
    using quelvor::vst3::ShownIds;
    const std::uint32_t midi = quelvor::vst3::k_midi_param_base;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> clap;
        std::vector<std::uint32_t> shown;
        std::size_t collision;
    };
    // The collision is the index of the clashing entry, or npos for none. The list of shown ids is
    // filled in either way, as the pair {5, 5} shows.
    const Case cases[] = {
        {"ids below the limit stay", {1, 2, 0x7FFFFFFEu}, {1, 2, 0x7FFFFFFEu}, ShownIds::npos},
        {"the top bit is cleared", {0x80000005u, 0xFFFFFFFFu}, {5, 0x7FFFFFFFu}, ShownIds::npos},
        {"a cleared id meeting another", {5, 0x80000005u}, {5, 5}, 1},
        {"an id inside the MIDI block", {7, midi + 3}, {7, midi + 3}, 1},
        {"a top-bit id landing in the MIDI block", {0x80000000u | midi}, {midi}, 0},
        {"the id just past the MIDI block", {quelvor::vst3::k_midi_param_end}, {quelvor::vst3::k_midi_param_end},
         ShownIds::npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownIds got = map_param_ids(c.clap);
        EXPECT_EQ(got.ids, c.shown);
        EXPECT_EQ(got.collision, c.collision);
    }
}

// ---- MIDI controllers through the mapping -------------------------------------------

double difference(const std::vector<float>& a, const std::vector<float>& b) {
    // The mean absolute difference per sample. The first list must not be empty, and the second
    // must be at least as long.
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d += std::fabs(static_cast<double>(a[i]) - b[i]);
    return d / static_cast<double>(a.size());
}

// Renders a held chord for a second; `cc` (controller number, or -1) is sent
// at full scale through its mapped parameter before the chord.
std::vector<float> chord_with(int cc) {
    Instance in;
    in.open(k_pravolt);
    in.activate();
    ParamChanges changes;
    // With -1 the change list stays empty, which gives the plain render the others are compared
    // with.
    if (cc >= 0) {
        Vst::ParamID mapped = 0;
        EXPECT_EQ(in.bundle.midi->getMidiControllerAssignment(0, 0, static_cast<Vst::CtrlNumber>(cc), mapped),
                  kResultTrue);
        changes.add(mapped, 0, 1.0);
    }
    EventList chord;
    for (int16 k : {48, 55, 60, 64}) chord.note_on(0, k, 0.9f);
    std::vector<float> out;
    Block b;
    EventList none;
    // 94 blocks of 512 are 48128 frames, just over a second at 48 kHz.
    for (int i = 0; i < 94; ++i) {
        // Notes and controller go in with the first block only. No note-off follows, so the chord
        // stays held to the end.
        run_block(in.bundle.processor, 512, b, i == 0 ? &changes : nullptr, nullptr, i == 0 ? &chord : &none, 120.0,
                  static_cast<int64>(i) * 512);
        out.insert(out.end(), b.left.begin(), b.left.end());
    }
    in.deactivate();
    return out;
}

TEST(Vst3Conformance, ModWheelAndPitchBendReachThePluginThroughTheirMappedParameters) {
    // Pravolt's stick follows pitch bend sideways and controller 1 upwards.
    std::vector<float> plain = chord_with(-1), again = chord_with(-1);
    // The mean loudness of the plain render sets the scale for the limits below: at a level of 0.1
    // a working controller must change the sound by more than 0.005 on average, while a repeat
    // must stay under 0.0001.
    double level = 0;
    for (float v : plain) level += std::fabs(v);
    level /= static_cast<double>(plain.size());
    // With a silent render the limits would shrink to nothing and the comparisons would say
    // little.
    ASSERT_GT(level, 1e-3);
    ASSERT_LT(difference(plain, again), 1e-3 * level);  // the same input renders the same
    EXPECT_GT(difference(plain, chord_with(1)), 0.05 * level);
    EXPECT_GT(difference(plain, chord_with(Vst::kPitchBend)), 0.05 * level);
    EXPECT_LT(difference(plain, chord_with(2)), 1e-3 * level);  // an unused controller changes nothing
}

// ---- buses, sample rates and unusual process calls ----------------------------------

TEST(Vst3Conformance, BusArrangementsOfferedAndRefused) {
    // No activate() here: bus arrangements are settled while the component is inactive.
    Instance in;
    in.open(k_pravolt);
    Vst::IComponent* c = in.bundle.component;
    Vst::IAudioProcessor* p = in.bundle.processor;
    ASSERT_EQ(c->getBusCount(Vst::kAudio, Vst::kInput), 0);
    ASSERT_EQ(c->getBusCount(Vst::kAudio, Vst::kOutput), 1);
    Vst::SpeakerArrangement arr = 0;
    ASSERT_EQ(p->getBusArrangement(Vst::kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, Vst::SpeakerArr::kStereo);
    EXPECT_NE(p->getBusArrangement(Vst::kOutput, 1, arr), kResultOk);
    EXPECT_NE(p->getBusArrangement(Vst::kInput, 0, arr), kResultOk);
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo, mono = Vst::SpeakerArr::kMono,
                            five = Vst::SpeakerArr::k50;
    // No input buses go with a null pointer and a count of 0, the form a host uses for an
    // instrument.
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &stereo, 1), kResultOk);
    EXPECT_NE(p->setBusArrangements(nullptr, 0, &mono, 1), kResultOk);
    EXPECT_NE(p->setBusArrangements(nullptr, 0, &five, 1), kResultOk);
    EXPECT_NE(p->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);  // no audio input
    // Read again after the refusals, to see that none of them was half applied.
    ASSERT_EQ(p->getBusArrangement(Vst::kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, Vst::SpeakerArr::kStereo);  // a refused arrangement changes nothing
    EXPECT_EQ(c->activateBus(Vst::kAudio, Vst::kOutput, 0, false), kResultOk);
    EXPECT_EQ(c->activateBus(Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
    Vst::BusInfo bus;
    // There is one output bus, so index 1 is already out of range and must be refused.
    EXPECT_NE(c->getBusInfo(Vst::kAudio, Vst::kOutput, 1, bus), kResultOk);
    ASSERT_EQ(c->getBusInfo(Vst::kEvent, Vst::kInput, 0, bus), kResultOk);
    // One for each MIDI channel.
    EXPECT_EQ(bus.channelCount, 16);
}

// Uses one instance for all rates, so it also covers stopping and setting up again with another
// rate.
TEST(Vst3Conformance, PlaysAtEverySampleRateTheSdkValidatorTries) {
    Instance in;
    in.open(k_pravolt);
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 1234.5678, 12345.678,
                        123456.78, 1234567.8}) {
        SCOPED_TRACE(rate);
        in.activate(rate, 512);
        EventList chord;
        for (int16 k : {48, 60, 67}) chord.note_on(0, k, 1.0f);
        EventList none;
        Block b;
        double peak = 0;
        bool finite = true;
        // Eight blocks are 4096 frames: about 85 ms at 48 kHz but only some 3 ms at the highest
        // rate. That may be too short for a sound to build up, so no minimum level is asked for.
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(run_block(in.bundle.processor, 512, b, nullptr, nullptr, i == 0 ? &chord : &none), kResultOk);
            for (float v : b.left) {
                // Needs a flag of its own: std::max keeps the old peak when the new value is a
                // NaN, so the peak alone would hide it.
                finite &= std::isfinite(v);
                peak = std::max(peak, static_cast<double>(std::fabs(v)));
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_LE(peak, 1.0);
        in.deactivate();
    }
}

// Hosts may call process with no frames just to deliver parameter changes, so the change has to
// arrive even when there is nothing to render into.
TEST(Vst3Conformance, ZeroFramesAndMissingBuffersStillCarryParameterChanges) {
    Instance in;
    in.open(k_pravolt);
    in.activate();
    const Vst::ParamID level = in.params[7].id;
    // Fills in the process data by hand, so each case can leave out one part of it. The buffers
    // hold 512 frames, which is the most a case may ask for.
    auto call = [&](int32 frames, int32 outputs, bool with_channels, double value) {
        float l[512] = {}, r[512] = {};
        float* chans[2] = {l, r};
        Vst::AudioBusBuffers out{};
        out.numChannels = 2;
        out.channelBuffers32 = with_channels ? chans : nullptr;
        ParamChanges changes;
        changes.add(level, 0, value);
        Vst::ProcessData d{};
        d.processMode = Vst::kRealtime;
        d.symbolicSampleSize = Vst::kSample32;
        d.numSamples = frames;
        d.numOutputs = outputs;
        d.outputs = outputs > 0 ? &out : nullptr;
        d.inputParameterChanges = &changes;
        return in.bundle.processor->process(d);
    };
    struct Case {
        const char* name;
        int32 frames, outputs;
        bool channels;
    };
    const Case cases[] = {{"zero frames with buffers", 0, 1, true},
                          {"zero frames, no buffers", 0, 0, false},
                          {"frames without output buses", 512, 0, false},
                          {"frames with a bus but no channel pointers", 512, 1, false}};
    // Raised before each case, giving 0.3, 0.5, 0.7 and 0.9, so a call that drops its change
    // leaves the previous value behind and fails.
    double value = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        value += 0.2;
        ASSERT_EQ(call(c.frames, c.outputs, c.channels, value), kResultOk);
        // The controller was never told directly, so this value can only have come from the
        // process call.
        EXPECT_NEAR(in.value(level), value, 1e-6);
        Instance fresh;
        fresh.open(k_pravolt);
        fresh.load(in.save());
        EXPECT_NEAR(fresh.value(level), value, 1e-6);
    }
    in.deactivate();
}

TEST(Vst3Conformance, SixtyFourBitProcessingIsRefusedCleanly) {
    Instance in;
    in.open(k_pravolt);
    Vst::IAudioProcessor* p = in.bundle.processor;
    EXPECT_EQ(p->canProcessSampleSize(Vst::kSample32), kResultTrue);
    EXPECT_EQ(p->canProcessSampleSize(Vst::kSample64), kResultFalse);
    Vst::ProcessSetup wide{Vst::kRealtime, Vst::kSample64, 512, 48000.0};
    // The refused setup is followed by a normal 32-bit activation, so a refusal must leave the
    // component usable.
    EXPECT_NE(p->setupProcessing(wide), kResultOk);
    in.activate();
    // A host that sends 64-bit buffers anyway gets silence, not floats written over its doubles.
    std::vector<double> l(256, 0.5), r(256, 0.5);
    double* chans[2] = {l.data(), r.data()};
    Vst::AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers64 = chans;
    EventList chord;
    // Without a note, silence would prove nothing.
    chord.note_on(0, 60, 1.0f);
    Vst::ProcessData d{};
    d.processMode = Vst::kRealtime;
    d.symbolicSampleSize = Vst::kSample64;
    d.numSamples = 256;
    d.numOutputs = 1;
    d.outputs = &out;
    d.inputEvents = &chord;
    // The call reports failure, yet the output must be cleared all the same.
    EXPECT_NE(p->process(d), kResultOk);
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.0) << i;
        ASSERT_EQ(r[i], 0.0) << i;
    }
    play_block(in);  // 32-bit processing goes on
    in.deactivate();
}

// ---- audio from the host ------------------------------------------------------------

// The class of a row of the every-row module.
int32 class_of(Bundle& all, const char* clap_id) {
    // Turns the text id into class bytes and compares those, so it depends neither on display
    // names nor on the order of rows. The result is -1 when no row matches.
    TUID want;
    quelvor::vst3::class_id_for(clap_id, want);
    for (int32 c = 0; c < all.factory->countClasses(); ++c) {
        PClassInfo ci;
        if (all.factory->getClassInfo(c, &ci) == kResultOk && std::memcmp(ci.cid, want, sizeof(TUID)) == 0) return c;
    }
    return -1;
}

// A faulty plug-in before ours sends 10 ms of NaN or infinities on the main
// input or the sidechain: through the VST3 wrapper the effect gives what it
// gives for 10 ms of silence, bit for bit.
TEST(Vst3Conformance, NotANumberFromTheHostPlaysAsSilenceOnTheInputAndTheSidechain) {
    // Used only to find the class indexes; the renders open the bundle again for themselves.
    Bundle all;
    ASSERT_TRUE(all.load(k_all_rows)) << all.error;
    struct Case {
        const char* clap_id;
        bool sidechain;
    };
    // The compressor keyed by the sidechain bus.
    const Case cases[] = {{"com.quelvor.reverb", false}, {"com.quelvor.compressor", false},
                          {"com.quelvor.compressor", true}};
    // Renders about a second of two sine tones, one on the main input and one on the sidechain,
    // with the given value in place of the signal during the burst.
    auto render = [](int32 c, bool sidechain, float value) {
        // A new instance for each render, so nothing carries over and two renders can differ only
        // through the burst.
        Instance in;
        in.open(k_all_rows, c);
        in.activate(48000.0, 512);
        EventList none;
        Block b;
        std::vector<float> out;
        for (int32 at = 0; at < 48000; at += 512) {
            for (std::vector<float>* v : {&b.in_left, &b.in_right, &b.side_left, &b.side_right}) v->resize(512);
            for (int32 k = 0; k < 512; ++k) {
                const double t = (at + k) / 48000.0;
                // 480 frames are 10 ms at 48 kHz. Frame 19200 is 37.5 blocks in, so the burst
                // starts in the middle of one block and ends inside the next, with good samples on
                // both sides.
                const bool burst = at + k >= 19200 && at + k < 19680;
                const auto main = static_cast<float>(0.4 * std::sin(2 * 3.14159265358979 * 220 * t));
                const auto side = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 140 * t));
                // Only the input under test gets the burst; the other plays its tone throughout.
                b.in_left[static_cast<std::size_t>(k)] = !sidechain && burst ? value : main;
                b.in_right[static_cast<std::size_t>(k)] = !sidechain && burst ? value : 0.5f * main;
                b.side_left[static_cast<std::size_t>(k)] = sidechain && burst ? value : side;
                b.side_right[static_cast<std::size_t>(k)] = sidechain && burst ? value : side;
            }
            ParamChanges keyed;
            // Sent with the first block in all cases, so the baseline and the faulty renders share
            // the same setting.
            if (at == 0) keyed.add(quelvor::k_sc_external_id, 0, 1.0);
            EXPECT_EQ(run_block(in.bundle.processor, 512, b, &keyed, nullptr, &none, 120.0, at, true, 2), kResultOk);
            // Left and right are appended block by block, so the comparison below covers both
            // channels.
            out.insert(out.end(), b.left.begin(), b.left.end());
            out.insert(out.end(), b.right.begin(), b.right.end());
        }
        in.deactivate();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clap_id) + (c.sidechain ? " sidechain" : " main input"));
        const int32 index = class_of(all, c.clap_id);
        ASSERT_GE(index, 0);
        // The baseline has zeros in the burst, and the faulty input must sound like this and not
        // like an unbroken tone.
        const std::vector<float> zeros = render(index, c.sidechain, 0.0f);
        double peak = 0;
        for (float v : zeros) peak = std::max(peak, static_cast<double>(std::fabs(v)));
        // Two silent renders would match trivially, so the effect must be heard to give something.
        EXPECT_GT(peak, 0.01);
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(bad);
            const std::vector<float> got = render(index, c.sidechain, bad);
            ASSERT_EQ(got.size(), zeros.size());
            // Bytes are compared, not values: a NaN is not even equal to itself, and the smallest
            // lasting trace in the effect's state would show.
            EXPECT_EQ(std::memcmp(got.data(), zeros.data(), got.size() * sizeof(float)), 0);
        }
    }
}

}  // namespace
