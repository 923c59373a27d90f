#pragma once
// The CLAP editor presented as a VST3 view of platform type
// "X11EmbedWindowID" on Linux and "HWND" on Windows. Sizes, resizing and the
// content scale are the CLAP GUI extension's answers. On Linux frames and
// the X connection run on the host's Steinberg::Linux::IRunLoop (from the
// plug frame, or from the host context the component was initialised with);
// on Windows frames run on the editor window's own timer, and the wrapper's
// thread timer (plugin.h) serves main-thread work while the view is attached.
//
// [main-thread] Every call; the view holds a reference on its Plugin.
#include <atomic>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "wrapper.h"

namespace quelvor::vst3 {

class EditorView final : public IPlugView,
                         public IPlugViewContentScaleSupport
#if QUELVOR_VST3_RUN_LOOP
    ,
                         public Linux::ITimerHandler
#endif
{
public:
    // `gui` is the wrapped plug-in's GUI extension; the CLAP editor is made here.
    EditorView(Plugin* owner, const clap_plugin_t* plugin, const clap_plugin_gui_t* gui);
    virtual ~EditorView();

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override;
    tresult PLUGIN_API attached(void* parent, FIDString type) override;
    tresult PLUGIN_API removed() override;
    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect* size) override;
    tresult PLUGIN_API onSize(ViewRect* size) override;
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override;
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override;

    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

#if QUELVOR_VST3_RUN_LOOP
    // ITimerHandler: the frame's run loop drives the plug-in's timers when
    // the component got none from its host context.
    void PLUGIN_API onTimer() override;
#endif

    // The component is terminating: the editor closes and the view goes inert.
    void owner_gone();

private:
    bool ensure_editor();
#if QUELVOR_VST3_RUN_LOOP
    void set_run_loop(Linux::IRunLoop* loop);
#endif

    std::atomic<uint32> refs_{1};
    Plugin* owner_;
    const clap_plugin_t* plugin_;
    const clap_plugin_gui_t* gui_;
    IPlugFrame* frame_ = nullptr;
#if QUELVOR_VST3_RUN_LOOP
    Linux::IRunLoop* loop_ = nullptr;  // the frame's, while this view drives the timers
#endif
    bool created_ = false;
    bool attached_ = false;
    double scale_ = 1.0;
};

}  // namespace quelvor::vst3
