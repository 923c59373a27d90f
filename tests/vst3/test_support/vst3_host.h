#pragma once
// A small VST3 host for tests: loads a bundle (Linux or Windows), creates its
// first class, and provides the host-side objects process needs (streams,
// parameter changes, event lists, a component handler, a run loop on Linux).
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace vst3host {

using namespace Steinberg;

// Reference counting for the host objects, which live on the test's stack.
#define VST3HOST_REFS                                              \
    uint32 PLUGIN_API addRef() override { return ++refs; }        \
    uint32 PLUGIN_API release() override { return --refs; }       \
    std::atomic<uint32> refs{1};

class MemoryStream final : public IBStream {
public:
    std::string bytes;
    std::size_t pos = 0;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    VST3HOST_REFS
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override;
    tresult PLUGIN_API write(void* buffer, int32 n, int32* wrote) override;
    tresult PLUGIN_API seek(int64 p, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* p) override;
};

class ValueQueue final : public Vst::IParamValueQueue {
public:
    Vst::ParamID id = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    VST3HOST_REFS
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 i, int32& offset, Vst::ParamValue& v) override;
    tresult PLUGIN_API addPoint(int32 offset, Vst::ParamValue v, int32& index) override;
};

class ParamChanges final : public Vst::IParameterChanges {
public:
    std::vector<ValueQueue*> queues;  // owned
    ~ParamChanges();
    void clear();
    void add(Vst::ParamID id, int32 offset, double value);
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    VST3HOST_REFS
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 i) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID& id, int32& index) override;
};

class EventList final : public Vst::IEventList {
public:
    std::vector<Vst::Event> events;
    void note_on(int32 offset, int16 key, float velocity, int16 channel = 0);
    void note_off(int32 offset, int16 key, int16 channel = 0);
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    VST3HOST_REFS
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 i, Vst::Event& e) override;
    tresult PLUGIN_API addEvent(Vst::Event& e) override;
};

class ComponentHandler final : public Vst::IComponentHandler, public Vst::IComponentHandler2 {
public:
    int restarts = 0;
    int32 last_restart_flags = 0;
    int dirty = 0;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    VST3HOST_REFS
    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> edits;  // performEdit calls, in order
    int gestures_begun = 0, gestures_ended = 0;
    tresult PLUGIN_API beginEdit(Vst::ParamID) override { ++gestures_begun; return kResultOk; }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue v) override {
        edits.emplace_back(id, v);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { ++gestures_ended; return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override;
    tresult PLUGIN_API setDirty(TBool) override { ++dirty; return kResultOk; }
    tresult PLUGIN_API requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult PLUGIN_API startGroupEdit() override { return kResultOk; }
    tresult PLUGIN_API finishGroupEdit() override { return kResultOk; }
};

#if SMTG_OS_LINUX
// The host context: offers a run loop whose timers the test fires by hand.
class HostContext final : public Linux::IRunLoop {
public:
    std::vector<Linux::ITimerHandler*> timers;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    VST3HOST_REFS
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kResultOk; }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultOk; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override;
    void fire_timers();
};
#else
// The host context of a Windows host: nothing but itself (no run loop).
class HostContext final : public FUnknown {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    VST3HOST_REFS
    void fire_timers() {}
};
#endif

// The binary of the bundle <name>.vst3 in the build's plugins folder, in
// this system's layout.
std::string bundle_binary(const std::string& name);

// A loaded bundle with one created instance.
struct Bundle {
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IMidiMapping* midi = nullptr;
    std::string error;

    bool load(const std::string& so_path);
    bool create(int32 class_index, FUnknown* context);
    void destroy();
    ~Bundle();
};

// Runs one block of `frames` through the processor with stereo output and
// an optional stereo input (num_inputs 1) and sidechain (num_inputs 2);
// returns the output channels.
struct Block {
    std::vector<float> left, right, in_left, in_right, side_left, side_right;
};
tresult run_block(Vst::IAudioProcessor* p, int32 frames, Block& b, ParamChanges* in_params, ParamChanges* out_params,
                  EventList* events, double tempo = 120.0, int64 position = 0, bool playing = true,
                  int32 num_inputs = 0);

// The host's timeline at a block's start as its process context gives it:
// the tempo, the song position in samples and in beats (quarter notes).
struct HostTime {
    double tempo = 120.0;
    int64 samples = 0;
    double beats = 0.0;
    bool playing = true;
};
tresult run_block_at(Vst::IAudioProcessor* p, int32 frames, Block& b, ParamChanges* in_params,
                     ParamChanges* out_params, EventList* events, const HostTime& time, int32 num_inputs = 0);

std::string utf8(const Vst::TChar* s);

}  // namespace vst3host
