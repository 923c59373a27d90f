// The shipped VST3 bundle: one instrument class, the product's eleven
// parameters, notes through process, state through streams and a parameter
// moved from a learned MIDI controller.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "class_ids.h"
#include "files/utf8_path.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "support/tempo_change_song.h"
#include "test_support/vst3_host.h"

namespace {

using namespace vst3host;
using namespace Steinberg;

const std::string k_bundle = bundle_binary("Pravolt");

class PravoltVst3 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bundle.load(k_bundle)) << bundle.error;
        ASSERT_TRUE(bundle.create(0, &context));
        bundle.controller->setComponentHandler(&handler);
        for (int32 i = 0; i < bundle.controller->getParameterCount(); ++i) {
            Vst::ParameterInfo info;
            if (bundle.controller->getParameterInfo(i, info) == kResultOk && !(info.flags & Vst::ParameterInfo::kIsHidden))
                ids[utf8(info.title)] = info.id;
        }
    }
    void activate() {
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
        ASSERT_EQ(bundle.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(bundle.component->setActive(true), kResultOk);
        ASSERT_EQ(bundle.processor->setProcessing(true), kResultOk);
    }
    double play(int blocks, EventList* first) {
        double peak = 0;
        EventList none;
        Block b;
        for (int i = 0; i < blocks; ++i) {
            run_block(bundle.processor, 512, b, nullptr, nullptr, i == 0 && first ? first : &none, 120.0,
                      static_cast<int64>(position));
            position += 512;
            for (float v : b.left) peak = std::max(peak, static_cast<double>(std::fabs(v)));
        }
        return peak;
    }
    HostContext context;
    ComponentHandler handler;
    Bundle bundle;
    std::map<std::string, Vst::ParamID> ids;
    std::uint64_t position = 0;
};

TEST_F(PravoltVst3, OneInstrumentClassWithTheProductsParameters) {
    ASSERT_EQ(bundle.factory->countClasses(), 1);
    void* f2 = nullptr;
    ASSERT_EQ(bundle.factory->queryInterface(IPluginFactory2::iid, &f2), kResultOk);
    PClassInfo2 info;
    ASSERT_EQ(static_cast<IPluginFactory2*>(f2)->getClassInfo2(0, &info), kResultOk);
    static_cast<IPluginFactory2*>(f2)->release();
    EXPECT_STREQ(info.name, "Pravolt");
    EXPECT_STREQ(info.subCategories, "Instrument|Synth");
    EXPECT_STREQ(info.vendor, "Quelvor");
    EXPECT_STREQ(info.version, "1.3.5");
    PFactoryInfo fi;
    ASSERT_EQ(bundle.factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Quelvor");
    ASSERT_EQ(ids.size(), 11u);
    for (const char* name : {"Tone", "Drive", "Pump", "Wide", "Echo", "Space", "Loops", "Level", "X", "Y", "Hold"})
        EXPECT_TRUE(ids.count(name)) << name;
    Vst::ParameterInfo hold;
    for (int32 i = 0; i < 11; ++i)
        if (bundle.controller->getParameterInfo(i, hold) == kResultOk && hold.id == ids["Hold"]) break;
    EXPECT_EQ(hold.stepCount, 1);
    EXPECT_NEAR(bundle.controller->getParamNormalized(ids["Level"]), 0.75, 1e-9);
    EXPECT_NEAR(bundle.controller->getParamNormalized(ids["Tone"]), 0.5, 1e-9);  // 0 on -1..1
}

// Hosts that read Contents/Resources/moduleinfo.json list the plug-in from it
// without loading the module: it must say what the factory says.
TEST_F(PravoltVst3, TheBundlesModuleInfoSaysWhatTheFactorySays) {
    namespace fs = std::filesystem;
    fs::path binary = quelvor::platform::path_from_utf8(k_bundle);
    EXPECT_EQ(binary.parent_path().parent_path().parent_path().filename(), "Pravolt.vst3");
    std::ifstream in(binary.parent_path().parent_path() / "Resources" / "moduleinfo.json");
    ASSERT_TRUE(in.good());
    nlohmann::json info = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(info.is_discarded());
    EXPECT_EQ(info.value("Name", ""), "Pravolt");
    EXPECT_EQ(info.value("Version", ""), "1.3.5");
    EXPECT_EQ(info["Factory Info"].value("Vendor", ""), "Quelvor");
    ASSERT_EQ(info["Classes"].size(), 1u);
    const auto& c = info["Classes"][0];
    PClassInfo pc;
    ASSERT_EQ(bundle.factory->getClassInfo(0, &pc), kResultOk);
    // The id as hosts print it, on every system the one Linux hosts have stored.
    EXPECT_EQ(c.value("CID", ""), quelvor::vst3::class_id_text(pc.cid));
    EXPECT_EQ(c.value("CID", ""), "074BA11F25EE5E1483AE927973450653");
    EXPECT_EQ(c.value("Category", ""), "Audio Module Class");
    EXPECT_EQ(c.value("Name", ""), "Pravolt");
    EXPECT_EQ(c["Sub Categories"], nlohmann::json::array({"Instrument", "Synth"}));
    EXPECT_EQ(c.value("Cardinality", 0), PClassInfo::kManyInstances);
}

TEST_F(PravoltVst3, PlaysNotesAndStaysUnderFullScale) {
    activate();
    EventList chord;
    for (int16 k : {48, 55, 60, 64, 67}) chord.note_on(0, k, 1.0f);
    double peak = play(40, &chord);
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(peak, 1.0);
    EventList off;
    for (int16 k : {48, 55, 60, 64, 67}) off.note_off(0, k);
    play(1, &off);
}

// A host whose tempo goes from 120 to 90 bpm at beat 41 gives its beats in
// the process context: the pump goes on ducking on them after the change.
TEST_F(PravoltVst3, PumpStaysOnTheHostsBeatsAcrossATempoChange) {
    using quelvor::testing::TempoChangeSong;
    activate();
    ParamChanges knobs;
    knobs.add(ids["Pump"], 0, 1.0);
    for (const char* knob : {"Echo", "Space", "Wide"}) knobs.add(ids[knob], 0, 0.0);
    EventList note, none;
    note.note_on(0, 60, 1.0f);
    const double start = TempoChangeSong::seconds_at(37.0);
    const auto total = std::lround((TempoChangeSong::seconds_at(49.0) - start) * 48000.0);
    std::vector<float> left;
    Block b;
    for (long frame = 0; frame < total; frame += 256) {  // the change falls on a block boundary
        const double seconds = start + static_cast<double>(frame) / 48000.0;
        const HostTime time{TempoChangeSong::tempo_at(seconds), std::llround(seconds * 48000.0),
                            TempoChangeSong::beat_at(seconds), true};
        ASSERT_EQ(run_block_at(bundle.processor, 256, b, frame == 0 ? &knobs : nullptr, nullptr,
                               frame == 0 ? &note : &none, time),
                  kResultOk);
        left.insert(left.end(), b.left.begin(), b.left.end());
    }
    for (const auto& d : quelvor::testing::ducks_near_beats(left, 48000.0, 37.0, 39, 48, 480, 960)) {
        ASSERT_TRUE(d.found) << "no duck near beat " << d.beat;
        EXPECT_GE(d.ms_after, -1.0) << "beat " << d.beat;
        EXPECT_LE(d.ms_after, 25.0) << "beat " << d.beat;
    }
}

TEST_F(PravoltVst3, StateRoundTripsAndTheLearnedControllerMovesAParameter) {
    // A state whose MIDI learn maps controller 74 to the tone knob.
    MemoryStream st;
    st.bytes = R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.pravolt","engine":"1.3.5",)"
               R"("params":{"tone":-0.5,"level":0.6},"state":null,"midi":{"tone":74}})";
    ASSERT_EQ(bundle.component->setState(&st), kResultOk);
    st.pos = 0;
    bundle.controller->setComponentState(&st);
    EXPECT_NEAR(bundle.controller->getParamNormalized(ids["Tone"]), 0.25, 1e-9);
    EXPECT_NEAR(bundle.controller->getParamNormalized(ids["Level"]), 0.6, 1e-9);
    context.fire_timers();

    MemoryStream saved;
    ASSERT_EQ(bundle.component->getState(&saved), kResultOk);
    EXPECT_NE(saved.bytes.find(R"("midi":{"tone":74})"), std::string::npos) << saved.bytes;

    activate();
    Vst::ParamID cc74 = 0;
    ASSERT_EQ(bundle.midi->getMidiControllerAssignment(0, 0, 74, cc74), kResultTrue);
    ParamChanges in, out;
    in.add(cc74, 0, 1.0);  // controller 74 at 127
    EventList none;
    Block b;
    ASSERT_EQ(run_block(bundle.processor, 512, b, &in, &out, &none), kResultOk);
    bool moved = false;
    for (auto* q : out.queues)
        if (q->id == ids["Tone"] && !q->points.empty()) moved = std::fabs(q->points.back().second - 1.0) < 1e-6;
    EXPECT_TRUE(moved);
    EXPECT_NEAR(bundle.controller->getParamNormalized(ids["Tone"]), 1.0, 1e-6);

    MemoryStream foreign;
    foreign.bytes = R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.vasp","params":{}})";
    EXPECT_NE(bundle.component->setState(&foreign), kResultOk);
}

}  // namespace

namespace {

TEST_F(PravoltVst3, ALoopKeepsPlayingWhenAStateLoadRebuildsTheEngine) {
    activate();
    // Hold pad 1 (note 36 on channel 10) for two beats while a note plays.
    EventList rec;
    rec.note_on(0, 36, 0.9f, 9);
    rec.note_on(0, 60, 0.9f, 0);
    play(1, &rec);
    play(static_cast<int>(48000 / 512), nullptr);
    EventList stop;
    stop.note_off(0, 36, 9);
    stop.note_off(0, 60, 0);
    play(1, &stop);
    play(200, nullptr);  // the loop alone, with the echo and reverb tails gone by
    double before = play(100, nullptr);
    ASSERT_GT(before, 1e-3);

    // A new scene arrives as a new state: the engine is rebuilt.
    MemoryStream st;
    st.bytes = R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.pravolt","engine":"1.3.5","params":{},)"
               R"("state":"{\"scene\":\"Dust\"}"})";
    ASSERT_EQ(bundle.component->setState(&st), kResultOk);
    context.fire_timers();
    // The old engine rings out for a few seconds; past that only the new one sounds.
    play(450, nullptr);
    double after = play(100, nullptr);
    EXPECT_GT(after, 0.5 * before);  // the loop goes on in the new engine
}

}  // namespace

namespace {

using namespace Steinberg;

// A plug frame that records the host resizes the view asks for.
class RecordingFrame final : public IPlugFrame {
public:
    int resizes = 0;
    ViewRect last;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect* r) override {
        ++resizes;
        last = *r;
        return kResultOk;
    }
};

// The CLAP editor's sizes as the view answers them: Pravolt's default and,
// for a proposal below it, its minimum.
void expect_pravolt_view_sizes(IPlugView* view) {
    EXPECT_EQ(view->canResize(), kResultTrue);
    ViewRect r;
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), 1240);
    EXPECT_EQ(r.getHeight(), 700);
    ViewRect want(0, 0, 500, 300);
    ASSERT_EQ(view->checkSizeConstraint(&want), kResultTrue);
    EXPECT_EQ(want.getWidth(), 1040);
    EXPECT_EQ(want.getHeight(), 600);
}

}  // namespace

#if SMTG_OS_WINDOWS
#include "support/win32_messages.h"  // after the tree's headers: its macros clash with their names

namespace {

using namespace Steinberg;


using quelvor::testing::child_window_count;
using quelvor::testing::pump_messages_for;

// Ticks of the editor window's own frame timer taken from this thread's queue
// (the test's host context has no timer to offer).
HWND g_ticked_window = nullptr;
int g_frame_ticks = 0;
LRESULT CALLBACK count_frame_ticks(int code, WPARAM how, LPARAM message) {
    const MSG* m = reinterpret_cast<const MSG*>(message);
    if (code == HC_ACTION && how == PM_REMOVE && m->message == WM_TIMER && m->wParam == 41169 &&
        m->hwnd == g_ticked_window)
        ++g_frame_ticks;
    return CallNextHookEx(nullptr, code, how, message);
}

// A host's top-level window to attach views to.
HWND make_top_window() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuelvorVst3TestTop";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"vst3", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                           1300, 800, nullptr, nullptr, wc.hInstance, nullptr);
}

TEST_F(PravoltVst3, TheEditorViewOpensInAnHwndAndFollowsTheClapSizes) {
    HWND top = make_top_window();
    ASSERT_NE(top, nullptr);

    EXPECT_EQ(bundle.controller->createView("other"), nullptr);
    IPlugView* view = bundle.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(bundle.controller->createView(Vst::ViewType::kEditor), nullptr);  // one editor at a time
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
    expect_pravolt_view_sizes(view);
    ViewRect r;

    RecordingFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(view->attached(top, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(child_window_count(top), 0);
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, count_frame_ticks, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(view->attached(top, kPlatformTypeHWND), kResultOk);
        EXPECT_EQ(view->attached(top, kPlatformTypeHWND), kResultFalse);  // already attached
        EXPECT_EQ(child_window_count(top), 1);
        g_ticked_window = GetWindow(top, GW_CHILD);
        g_frame_ticks = 0;
        pump_messages_for(120);
        // Ticks every 16 ms, fewer while a frame takes longer (the system merges them).
        EXPECT_GE(g_frame_ticks, 1);
        ViewRect next(0, 0, 1100, 650);
        ASSERT_EQ(view->onSize(&next), kResultOk);
        ASSERT_EQ(view->getSize(&r), kResultOk);
        EXPECT_EQ(r.getWidth(), 1100);
        HWND child = GetWindow(top, GW_CHILD);
        RECT client{};
        GetClientRect(child, &client);
        EXPECT_EQ(client.right, 1100);
        pump_messages_for(50);
        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(child_window_count(top), 0);  // removed twice, nothing left behind
        g_frame_ticks = 0;
        pump_messages_for(50);
        EXPECT_EQ(g_frame_ticks, 0);  // the timer went with the window
    }
    UnhookWindowsHookEx(hook);
    void* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &scaling), kResultOk);
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(scaling);
    ASSERT_EQ(view->attached(top, kPlatformTypeHWND), kResultOk);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    EXPECT_EQ(frame.resizes, 1);
    EXPECT_EQ(frame.last.getWidth(), 2200);  // the last size, 1100 logical, at scale 2
    pump_messages_for(50);
    scale->release();
    ASSERT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    DestroyWindow(top);
    // The plug-in still plays after its editor came and went.
    activate();
    EventList notes;
    notes.note_on(0, 60, 0.9f);
    EXPECT_GT(play(40, &notes), 1e-3);
}

// The editor draws on its window's timer, and while the view is attached the
// wrapper still serves main-thread work: a knob turned in the editor of a
// plug-in that is not processing reaches the host as one gesture.
TEST_F(PravoltVst3, EditsInTheHwndViewReachTheHostWithoutProcessing) {
    HWND top = make_top_window();
    ASSERT_NE(top, nullptr);
    IPlugView* view = bundle.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ViewRect size(0, 0, 1240, 700);  // (an earlier editor of this process may have left another size)
    ASSERT_EQ(view->onSize(&size), kResultOk);
    ASSERT_EQ(view->attached(top, kPlatformTypeHWND), kResultOk);
    const HWND child = GetWindow(top, GW_CHILD);
    ASSERT_NE(child, nullptr);
    pump_messages_for(100);
    // The Tone knob at (899, 99) of the 1240 x 700 editor, dragged up.
    SendMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(899, 99));
    pump_messages_for(40);
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(899, 99));
    pump_messages_for(40);
    for (int y = 90; y >= 40; y -= 10) {
        SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(899, y));
        pump_messages_for(20);
    }
    SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(899, 40));
    pump_messages_for(150);
    EXPECT_EQ(handler.gestures_begun, 1);
    EXPECT_EQ(handler.gestures_ended, 1);
    ASSERT_FALSE(handler.edits.empty());
    EXPECT_EQ(handler.edits.back().first, ids.at("Tone"));
    EXPECT_GT(handler.edits.back().second, handler.edits.front().second);  // dragged up, turned up
    ASSERT_EQ(view->removed(), kResultOk);
    view->release();
    DestroyWindow(top);
}

}  // namespace
#elif SMTG_OS_LINUX
// ---- the editor view, in a window of the X display (skipped without one) ------------

#include <X11/Xlib.h>  // after the tree's headers: its macros clash with their names

namespace {

TEST_F(PravoltVst3, TheEditorViewOpensInAnX11WindowAndFollowsTheClapSizes) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "no X display";
    ::Window top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1300, 800, 0, 0, 0);
    XMapWindow(display, top);
    XSync(display, False);

    EXPECT_EQ(bundle.controller->createView("other"), nullptr);
    IPlugView* view = bundle.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(bundle.controller->createView(Vst::ViewType::kEditor), nullptr);  // one editor at a time
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    expect_pravolt_view_sizes(view);
    ViewRect r;

    RecordingFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(top), kPlatformTypeHWND), kResultFalse);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(top), kPlatformTypeX11EmbedWindowID), kResultOk);
        for (int i = 0; i < 4; ++i) context.fire_timers();
        ViewRect next(0, 0, 1100, 650);
        ASSERT_EQ(view->onSize(&next), kResultOk);
        ASSERT_EQ(view->getSize(&r), kResultOk);
        EXPECT_EQ(r.getWidth(), 1100);
        for (int i = 0; i < 2; ++i) context.fire_timers();
        ASSERT_EQ(view->removed(), kResultOk);
    }
    void* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &scaling), kResultOk);
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(scaling);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(top), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    EXPECT_EQ(frame.resizes, 1);
    EXPECT_EQ(frame.last.getWidth(), 2200);  // the last size, 1100 logical, at scale 2
    context.fire_timers();
    scale->release();
    ASSERT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    XDestroyWindow(display, top);
    XCloseDisplay(display);
}

}  // namespace

namespace {

// A plug frame that is also the run loop, as hosts that hand IRunLoop only to views do.
class LoopFrame final : public IPlugFrame, public Linux::IRunLoop {
public:
    std::vector<Linux::ITimerHandler*> timers;
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> fds;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
        fds.emplace_back(h, fd);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
        std::erase_if(fds, [h](auto& f) { return f.first == h; });
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval) override {
        timers.push_back(h);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override {
        std::erase(timers, h);
        return kResultOk;
    }
};

TEST(PravoltVst3View, TheFramesRunLoopDrivesTheEditorWhenTheHostContextHasNone) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "no X display";
    ::Window top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1300, 800, 0, 0, 0);
    XMapWindow(display, top);
    XSync(display, False);
    Bundle bundle;
    ASSERT_TRUE(bundle.load(k_bundle)) << bundle.error;
    ASSERT_TRUE(bundle.create(0, nullptr));
    IPlugView* view = bundle.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    LoopFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(frame.timers.size(), 1u);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(top), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(frame.fds.size(), 1u);  // the editor's X connection, watched by the host
    for (int i = 0; i < 4; ++i) {
        for (auto* t : std::vector(frame.timers)) t->onTimer();
        for (auto& [h, fd] : std::vector(frame.fds)) h->onFDIsSet(fd);
    }
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(frame.fds.empty());
    view->setFrame(nullptr);
    EXPECT_TRUE(frame.timers.empty());
    view->release();
    bundle.destroy();
    XDestroyWindow(display, top);
    XCloseDisplay(display);
}

}  // namespace
#endif
