// The VST3 wrapper layer around the host tests' fixture plug-in: class info,
// parameters, notes and automation through process, the plug-in's own
// parameter changes, state, MIDI controller mapping and main-thread callbacks.
#include <gtest/gtest.h>

#include <cmath>

#include "param_ids.h"
#include "test_support/vst3_host.h"

namespace {

using namespace vst3host;
using namespace Steinberg;

// Built before main runs. bundle_binary uses only string literals and its argument, so the
// initialisation order between source files does not matter.
const std::string k_fixture = bundle_binary("Fixture");
// Parameter ids as the fixture plug-in exposes them, which are not indices: gain has id 1 but sits
// at index 0.
constexpr Vst::ParamID k_gain = 1, k_alloc = 2;

// Gives each test a freshly created instance with a recording component handler. The instance is
// left inactive, so tests that process audio call activate first. If an assertion in SetUp fails,
// GoogleTest skips the test body.
class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bundle.load(k_fixture)) << bundle.error;
        ASSERT_TRUE(bundle.create(0, &context));
        bundle.controller->setComponentHandler(&handler);
    }
    // Follows the VST3 order: set up while inactive, then activate, then start processing. The
    // 48000 matches the rate run_block reports, and 512 is the largest block a test may then run.
    // A failed assertion ends only this helper, not the calling test.
    void activate() {
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
        ASSERT_EQ(bundle.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(bundle.component->setActive(true), kResultOk);
        ASSERT_EQ(bundle.processor->setProcessing(true), kResultOk);
    }
    // Members are destroyed in reverse order, so the bundle goes first. Its terminate can still
    // reach the context, where its timer is registered, and the handler.
    HostContext context;
    ComponentHandler handler;
    Bundle bundle;
};

// Largest absolute sample; an empty vector gives 0.
double peak(const std::vector<float>& x) {
    double p = 0;
    for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
    return p;
}

TEST_F(WrapperTest, ClassInfoFromTheClapDescriptor) {
    EXPECT_EQ(bundle.factory->countClasses(), 1);
    void* f2 = nullptr;
    ASSERT_EQ(bundle.factory->queryInterface(IPluginFactory2::iid, &f2), kResultOk);
    PClassInfo2 info;
    ASSERT_EQ(static_cast<IPluginFactory2*>(f2)->getClassInfo2(0, &info), kResultOk);
    // The query added a reference, which is returned at once. The name, category and version were
    // copied into info, so the checks below don't need the interface.
    static_cast<IPluginFactory2*>(f2)->release();
    EXPECT_STREQ(info.category, kVstAudioEffectClass);
    EXPECT_STREQ(info.name, "Fixture");
    EXPECT_STREQ(info.subCategories, "Instrument|Synth");  // from the CLAP "instrument" feature
    EXPECT_STREQ(info.version, "1.0");
    PClassInfo again;
    ASSERT_EQ(bundle.factory->getClassInfo(0, &again), kResultOk);
    // The class id must be the same from both calls, because hosts store it to find the plug-in
    // again.
    EXPECT_EQ(std::memcmp(info.cid, again.cid, sizeof(TUID)), 0);
    EXPECT_NE(bundle.factory->getClassInfo(1, &again), kResultOk);
    TUID wrong = {};
    void* obj = nullptr;
    // An unknown class id has to fail and also leave the output pointer null.
    EXPECT_NE(bundle.factory->createInstance(wrong, Vst::IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(WrapperTest, ParametersBusesAndLatency) {
    // The plug-in's own two parameters come first, followed by one for each MIDI controller on
    // each of 16 channels.
    EXPECT_EQ(bundle.controller->getParameterCount(), 2 + 16 * Vst::kCountCtrlNumber);
    Vst::ParameterInfo p;
    ASSERT_EQ(bundle.controller->getParameterInfo(0, p), kResultOk);
    EXPECT_EQ(p.id, k_gain);
    EXPECT_EQ(utf8(p.title), "Gain");
    EXPECT_DOUBLE_EQ(p.defaultNormalizedValue, 0.5);
    EXPECT_TRUE(p.flags & Vst::ParameterInfo::kCanAutomate);
    // Channel 0's controllers start right after the two own parameters, so this index is its pitch
    // bend.
    ASSERT_EQ(bundle.controller->getParameterInfo(2 + Vst::kPitchBend, p), kResultOk);
    EXPECT_TRUE(p.flags & Vst::ParameterInfo::kIsHidden);
    EXPECT_EQ(bundle.component->getBusCount(Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ(bundle.component->getBusCount(Vst::kAudio, Vst::kInput), 0);
    EXPECT_EQ(bundle.component->getBusCount(Vst::kEvent, Vst::kInput), 1);
    Vst::BusInfo bus;
    ASSERT_EQ(bundle.component->getBusInfo(Vst::kAudio, Vst::kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bundle.processor->getLatencySamples(), 7u);
    // Only 32-bit samples are supported, which is why run_block fills channelBuffers32.
    EXPECT_EQ(bundle.processor->canProcessSampleSize(Vst::kSample64), kResultFalse);
    Vst::String128 text;
    ASSERT_EQ(bundle.controller->getParamStringByValue(k_gain, 0.25, text), kResultOk);
    EXPECT_EQ(utf8(text), "0.250");
    Vst::ParamID mapped = 0;
    ASSERT_EQ(bundle.midi->getMidiControllerAssignment(0, 3, Vst::kPitchBend, mapped), kResultTrue);
    EXPECT_EQ(mapped, quelvor::vst3::midi_param_id(3, Vst::kPitchBend));
    EXPECT_LT(mapped, 0x80000000u);  // ids from there on are the host's
    // There is one event input bus, so bus 1 has no mapping.
    EXPECT_EQ(bundle.midi->getMidiControllerAssignment(1, 0, 1, mapped), kResultFalse);
}

TEST_F(WrapperTest, NotesAndAutomationPlayThroughProcess) {
    activate();
    EventList ev;
    ev.note_on(0, 69, 0.8f);
    Block b;
    // Null parameter changes are passed on purpose: a block without automation must still process.
    ASSERT_EQ(run_block(bundle.processor, 512, b, nullptr, nullptr, &ev), kResultOk);
    EXPECT_NEAR(peak(b.left), 0.5, 0.02);  // the fixture's default gain
    ParamChanges in;
    // A point at offset 0 applies to the whole block. The note from the block before is still
    // held, since no note-off was sent, so the louder peak comes from the gain alone.
    in.add(k_gain, 0, 1.0);
    EventList none;
    ASSERT_EQ(run_block(bundle.processor, 512, b, &in, nullptr, &none), kResultOk);
    EXPECT_NEAR(peak(b.left), 1.0, 0.02);
    EXPECT_DOUBLE_EQ(bundle.controller->getParamNormalized(k_gain), 1.0);
    // 440 Hz: about 4.7 cycles in 512 samples at 48 kHz
    int crossings = 0;
    // Counts upward zero crossings, one per cycle: 440 * 512 / 48000 is about 4.7, which gives 4
    // or 5 depending on the phase the block starts at.
    for (std::size_t i = 1; i < b.left.size(); ++i) crossings += b.left[i - 1] <= 0 && b.left[i] > 0;
    EXPECT_GE(crossings, 4);
    EXPECT_LE(crossings, 5);
    EventList off;
    off.note_off(0, 69);
    ASSERT_EQ(run_block(bundle.processor, 512, b, nullptr, nullptr, &off), kResultOk);
    // Exactly zero, so the note has to stop at offset 0 with no release tail.
    EXPECT_EQ(peak(b.left), 0.0);
    // transport: the fixture mutes its right channel when the host is stopped
    EventList on2;
    on2.note_on(0, 60, 1.0f);
    // The gain is still 1.0 from the automation above. Key 60 is about 262 Hz, so 256 samples hold
    // some 1.4 cycles, enough to reach the peak.
    ASSERT_EQ(run_block(bundle.processor, 256, b, nullptr, nullptr, &on2, 120.0, 0, false), kResultOk);
    EXPECT_GT(peak(b.left), 0.5);
    EXPECT_EQ(peak(b.right), 0.0);
}

// A host's NaN or infinity never reaches the plug-in: a parameter point
// reads as the default (the fixture plays its gain as given), and a note-on
// without a velocity ends the key instead of sounding.
TEST_F(WrapperTest, HostValuesThatAreNotNumbersReadAsTheDefaultAndNotesAsReleased) {
    activate();
    EventList none;
    Block b;
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        // Each round first raises the gain to 1.0. Otherwise the 0.5 checked below could be left
        // over from the default or the previous round.
        ParamChanges full;
        full.add(k_gain, 0, 1.0);
        EventList on;
        on.note_on(0, 69, 0.8f);
        ASSERT_EQ(run_block(bundle.processor, 512, b, &full, nullptr, &on), kResultOk);
        EXPECT_NEAR(peak(b.left), 1.0, 0.02);
        ParamChanges in;
        in.add(k_gain, 0, bad);
        ASSERT_EQ(run_block(bundle.processor, 512, b, &in, nullptr, &none), kResultOk);
        EXPECT_NEAR(peak(b.left), 0.5, 0.02);  // the default gain
        EXPECT_DOUBLE_EQ(bundle.controller->getParamNormalized(k_gain), 0.5);
        // Ends the note so that the next round starts from silence.
        EventList off;
        off.note_off(0, 69);
        ASSERT_EQ(run_block(bundle.processor, 512, b, nullptr, nullptr, &off), kResultOk);
        // From the controller side too.
        EXPECT_EQ(bundle.controller->setParamNormalized(k_gain, bad), kResultOk);
        EXPECT_DOUBLE_EQ(bundle.controller->getParamNormalized(k_gain), 0.5);
        // Normalized and plain values are both 0.5 at the default, so the two conversions expect
        // the same result.
        EXPECT_DOUBLE_EQ(bundle.controller->normalizedParamToPlain(k_gain, bad), 0.5);
        EXPECT_DOUBLE_EQ(bundle.controller->plainParamToNormalized(k_gain, bad), 0.5);
        // The MIDI controllers' hidden parameters read as their own rest.
        for (const auto& [cc, rest] : {std::pair{7, 0.0}, std::pair{int{Vst::kPitchBend}, 0.5}}) {
            // Uses channel 2. Controller 7 rests at 0, while pitch bend rests at its centre, 0.5,
            // so one shared fallback value would fail one of the two.
            const Vst::ParamID id = quelvor::vst3::midi_param_id(2, static_cast<std::uint32_t>(cc));
            EXPECT_DOUBLE_EQ(bundle.controller->normalizedParamToPlain(id, bad), rest) << cc;
            EXPECT_DOUBLE_EQ(bundle.controller->plainParamToNormalized(id, bad), rest) << cc;
            Vst::String128 shown;
            ASSERT_EQ(bundle.controller->getParamStringByValue(id, bad, shown), kResultOk);
            EXPECT_EQ(utf8(shown), rest == 0.0 ? "0.000" : "0.500") << cc;
        }
    }
    // A text the plug-in reads as no number (the fixture reads "nan" so) is the default too.
    for (const char* text : {"nan", "inf", "-inf"}) {
        // Zero-filled, so the text copied in below is already terminated.
        Vst::String128 typed{};
        for (std::size_t i = 0; text[i] != 0; ++i) typed[i] = static_cast<Vst::TChar>(text[i]);
        // Lies outside the normalized range, so a call that succeeds without writing its result is
        // caught.
        Vst::ParamValue norm = -1.0;
        ASSERT_EQ(bundle.controller->getParamValueByString(k_gain, typed, norm), kResultOk) << text;
        EXPECT_DOUBLE_EQ(norm, 0.5) << text;
    }
    // Sounds key 60 first; without a held note, the silence checked at the end would prove
    // nothing.
    EventList held;
    held.note_on(0, 60, 1.0f);
    ASSERT_EQ(run_block(bundle.processor, 512, b, nullptr, nullptr, &held), kResultOk);
    EXPECT_GT(peak(b.left), 0.4);
    EventList nan_velocity;
    nan_velocity.note_on(0, 60, std::nanf(""));
    ASSERT_EQ(run_block(bundle.processor, 512, b, nullptr, nullptr, &nan_velocity), kResultOk);
    // Judges the block after the one carrying the event, so only the state the note-on leaves
    // behind counts.
    ASSERT_EQ(run_block(bundle.processor, 512, b, nullptr, nullptr, &none), kResultOk);
    EXPECT_EQ(peak(b.left), 0.0);
}

TEST_F(WrapperTest, PluginsOwnChangesReachTheHost) {
    activate();
    ParamChanges in, out;
    // Offset 10 instead of 0 shows that the position inside the block survives the way back to the
    // host.
    in.add(k_alloc, 10, 1.0);  // the fixture answers with a change of its gain
    EventList none;
    Block b;
    ASSERT_EQ(run_block(bundle.processor, 128, b, &in, &out, &none), kResultOk);
    // Only the gain may come back. The host's own change of k_alloc must not be echoed as a second
    // queue.
    ASSERT_EQ(out.queues.size(), 1u);
    EXPECT_EQ(out.queues[0]->id, k_gain);
    ASSERT_EQ(out.queues[0]->points.size(), 1u);
    EXPECT_EQ(out.queues[0]->points[0].first, 10);
    EXPECT_DOUBLE_EQ(out.queues[0]->points[0].second, 0.5);
}

TEST_F(WrapperTest, StateRoundTripsThroughStreams) {
    activate();
    ParamChanges in;
    // 0.3 differs from the default 0.5, so the second instance can only show it if the state was
    // really restored.
    in.add(k_gain, 0, 0.3);
    EventList none;
    Block b;
    ASSERT_EQ(run_block(bundle.processor, 64, b, &in, nullptr, &none), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(bundle.component->getState(&saved), kResultOk);
    EXPECT_FALSE(saved.bytes.empty());

    HostContext ctx2;  // outlives the bundle, which unregisters its timer from it
    Bundle other;
    ASSERT_TRUE(other.load(k_fixture));
    ASSERT_TRUE(other.create(0, &ctx2));
    // getState left the position at the end of the stream, so it is rewound before reading, and
    // again before the controller reads the same bytes.
    saved.pos = 0;
    ASSERT_EQ(other.component->setState(&saved), kResultOk);
    saved.pos = 0;
    // A VST3 host gives the component's state to the controller as well, so that both show the
    // same values.
    ASSERT_EQ(other.controller->setComponentState(&saved), kResultOk);
    EXPECT_NEAR(other.controller->getParamNormalized(k_gain), 0.3, 1e-6);
    MemoryStream empty;
    // A stream without any data must be reported as a failure, not accepted as a state.
    EXPECT_NE(other.component->setState(&empty), kResultOk);
}

TEST_F(WrapperTest, EditsFromThePluginsOwnEditorReachTheHostWithNothingProcessed) {
    // Inactive, then active with no block processed: the plug-in asks for a
    // flush and the wrapper runs it from the run loop, handing the edit and
    // its gesture to the component handler.
    for (double gain : {0.8, 0.3}) {
        SCOPED_TRACE(gain);
        // The first round runs on the inactive plug-in, the second on an active one that has
        // processed no block.
        if (gain == 0.3) activate();
        // The handler collects across rounds, so it is emptied to let the counts below stand for
        // one edit.
        handler.edits.clear();
        handler.gestures_begun = handler.gestures_ended = 0;
        MemoryStream st;
        // A state starting with "edit" makes the fixture change its gain as its editor would.
        // to_string writes six decimals, such as "edit 0.800000", hence the 1e-6 tolerance below.
        st.bytes = "edit " + std::to_string(gain);
        ASSERT_EQ(bundle.component->setState(&st), kResultOk);
#if SMTG_OS_LINUX
        context.fire_timers();
#else
        // The returned count is not needed; the call itself gives the wrapper its chance to run
        // the flush.
        bundle.controller->getParameterCount();  // Windows hosts have no run loop: their next main-thread call
#endif
        ASSERT_EQ(handler.edits.size(), 1u);
        EXPECT_EQ(handler.edits[0].first, k_gain);
        EXPECT_NEAR(handler.edits[0].second, gain, 1e-6);
        // Exactly one begin and one end, so the host can record the edit as a single gesture.
        EXPECT_EQ(handler.gestures_begun, 1);
        EXPECT_EQ(handler.gestures_ended, 1);
        EXPECT_NEAR(bundle.controller->getParamNormalized(k_gain), gain, 1e-6);
        MemoryStream saved;
        ASSERT_EQ(bundle.component->getState(&saved), kResultOk);
        // atof reads the number at the start of the saved text, showing that the edit also reached
        // the plug-in's state.
        EXPECT_NEAR(std::atof(saved.bytes.c_str()), gain, 1e-6);
    }
}

#if SMTG_OS_LINUX
TEST_F(WrapperTest, MainThreadCallbacksRunFromTheRunLoop) {
    // Registered during create, before activation, because callbacks can be due while the plug-in
    // is inactive.
    ASSERT_EQ(context.timers.size(), 1u);  // the wrapper registered its timer
    activate();
    EventList ev;
    ev.note_on(0, 60, 1.0f);  // the fixture asks for a main-thread callback on every note
    Block b;
    ASSERT_EQ(run_block(bundle.processor, 64, b, nullptr, nullptr, &ev), kResultOk);
    MemoryStream st;
    st.bytes = "0.75";
    ASSERT_EQ(bundle.component->setState(&st), kResultOk);
    context.fire_timers();
    EXPECT_NEAR(bundle.controller->getParamNormalized(k_gain), 0.75, 1e-9);
    bundle.component->setActive(false);
    // Destroyed by hand so the timer list can be checked while the context still exists. The
    // fixture's destructor then finds the pointers already cleared.
    bundle.destroy();
    EXPECT_TRUE(context.timers.empty());  // terminate unregisters it
}
#endif

// ---- parameter ids with the top bit set -------------------------------------------

const std::string k_top_bit = bundle_binary("FixtureTopBit");
// A plug-in with two parameter ids that become equal once the top bit is cleared.
const std::string k_collision =
    bundle_binary("FixtureCollision");

// VST3 keeps ids from 0x80000000 up for the host, so the wrapper clears that bit: 0x80000005 is
// shown as 5. The test then uses only the shown id for text, edits and automation, and reads the
// saved state to see that the right parameter moved.
TEST(WrapperIds, AClapIdWithTheTopBitIsShownWithItClearedAndWorksThroughThatId) {
    HostContext context;
    Bundle bundle;
    ASSERT_TRUE(bundle.load(k_top_bit)) << bundle.error;
    ASSERT_TRUE(bundle.create(0, &context));
    Vst::IEditController* c = bundle.controller;
    // This fixture has three parameters of its own, so index 2 is the last before the MIDI
    // controllers.
    ASSERT_EQ(c->getParameterCount(), 3 + 16 * Vst::kCountCtrlNumber);
    Vst::ParameterInfo p;
    ASSERT_EQ(c->getParameterInfo(2, p), kResultOk);
    EXPECT_EQ(utf8(p.title), "Shade");
    constexpr Vst::ParamID k_shade = 5;  // CLAP id 0x80000005
    EXPECT_EQ(p.id, k_shade);
    Vst::String128 text;
    ASSERT_EQ(c->getParamStringByValue(k_shade, 0.25, text), kResultOk);
    EXPECT_EQ(utf8(text), "0.250");
    EXPECT_NE(c->getParamStringByValue(0x80000005u, 0.25, text), kResultOk);  // the CLAP id is not shown

    // An edit through the controller with nothing processed, then automation through process.
    ASSERT_EQ(c->setParamNormalized(k_shade, 0.4), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(bundle.component->getState(&saved), kResultOk);
    // The state lists the values in order as text. Only the second changed, so the edit to id 5
    // did not land on another parameter.
    EXPECT_EQ(saved.bytes, "0.500000 0.400000");
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
    ASSERT_EQ(bundle.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(bundle.component->setActive(true), kResultOk);
    ParamChanges in;
    in.add(k_shade, 0, 0.7);
    EventList none;
    Block b;
    ASSERT_EQ(run_block(bundle.processor, 64, b, &in, nullptr, &none), kResultOk);
    EXPECT_NEAR(c->getParamNormalized(k_shade), 0.7, 1e-9);
    MemoryStream after;
    ASSERT_EQ(bundle.component->getState(&after), kResultOk);
    // Automation through process reaches the same parameter and replaces the 0.4 from the
    // controller.
    EXPECT_EQ(after.bytes, "0.500000 0.700000");
    bundle.component->setActive(false);
    bundle.destroy();
}

// The collision has to end the process already at load, before any instance is created, so create
// is not called.
TEST(WrapperIdsDeathTest, ShownIdsThatCollideStopTheModuleWhenTheHostLoadsIt) {
    // This style runs the test binary again for the child process, so the module is loaded from a
    // clean start rather than in a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is a pattern searched for in the child's error output, so the message must name
    // both the plug-in and the parameter.
    EXPECT_DEATH(
        {
            Bundle bundle;
            bundle.load(k_collision);
        },
        "test.fixture: VST3 parameter id collision on 'Shade'");
}

}  // namespace
