#pragma once
// The VST3 face of a CLAP plug-in module.
//
// The wrapper lives in the same shared library as the CLAP plug-in. It finds
// `clap_entry` in its own module, asks for the plug-in factory and the VST3
// information factory, and presents every plug-in as one VST3 class that is
// both component and edit controller.
//
// Threads: the host's main thread calls the factory, initialize/terminate,
// the component's state and bus calls and the whole edit controller; its
// audio thread calls setProcessing and process. Parameter values shown to the
// controller are relaxed atomics written by whichever side saw them last.
// Main-thread work the CLAP plug-in asks for (request_callback, rescans,
// latency changes) is flagged atomically and done on the main thread: from
// the host's run loop timer when it offers one (Linux), otherwise at the next
// main-thread call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clap/clap_ext.h"
#include "class_ids.h"
#include "param_ids.h"

#include "pluginterfaces/base/funknown.h"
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

// Linux hosts hand the plug-in a run loop (Steinberg::Linux::IRunLoop) for
// timers, the editor's X connection and main-thread work. Windows hosts give
// none: there the wrapper ticks the CLAP plug-in's timers (and main-thread
// work) from a thread timer on the message loop of the host's GUI thread
// while any is registered or the editor view is attached (the editor itself
// draws on its window's own timer); other main-thread work waits for the
// host's next main-thread call. The editor view is offered where either runs.
#if SMTG_OS_LINUX
#define QUELVOR_VST3_RUN_LOOP 1
#else
#define QUELVOR_VST3_RUN_LOOP 0
#endif
#if SMTG_OS_WINDOWS
#define QUELVOR_VST3_UI_TIMER 1
#else
#define QUELVOR_VST3_UI_TIMER 0
#endif
#define QUELVOR_VST3_TIMERS (QUELVOR_VST3_RUN_LOOP || QUELVOR_VST3_UI_TIMER)
#define QUELVOR_VST3_VIEW QUELVOR_VST3_TIMERS

namespace quelvor::vst3 {

using namespace Steinberg;

// The CLAP side of the module, found once.
struct ClapSide {
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    const clap_plugin_factory_as_vst3_t* vst3_info = nullptr;
    std::string module_path;
};

// [main-thread] The module's own CLAP entry, initialised on first use; null
// pointers when the module has none.
const ClapSide& clap_side();

// Pins the wrapper's module in the process; false when the system knows no
// module at its address.
bool pin_this_module();

// [main-thread] Checks, once, when the host first asks for the factory, that
// the parameter ids shown for every class of the module are unique and below
// the hosts' range; a collision is a fault of the build and stops the process
// with a message, before a host records any id.
void check_shown_ids();
[[noreturn]] void stop_on_id_collision(const char* plugin_id, const char* param_name);

static_assert(k_midi_controllers == Vst::kCountCtrlNumber);

void utf8_to_utf16(const std::string& in, Vst::String128 out);
std::string utf16_to_utf8(const Vst::TChar* in);

// Reads a whole stream; false on a read error.
bool read_stream(IBStream* s, std::string& out);
bool write_stream(IBStream* s, const std::string& bytes);

class Plugin;

// The factory the host gets from GetPluginFactory.
class Factory final : public IPluginFactory3 {
public:
    Factory() = default;
    virtual ~Factory() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override;
    int32 PLUGIN_API countClasses() override;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult PLUGIN_API setHostContext(FUnknown* context) override;

private:
    std::atomic<uint32> refs_{1};
};

}  // namespace quelvor::vst3
