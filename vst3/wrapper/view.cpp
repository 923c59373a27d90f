/*
 * Turns VST3 view calls into calls on a CLAP plug-in's GUI extension. The editor exists
 * independently of the host window: ensure_editor() makes it on demand, attached() parents it, and
 * removed() destroys it and makes a fresh one. created_ and attached_ track those two stages, and
 * a null plugin_ means the owner has gone, after which ensure_editor() fails and the calls that
 * depend on it report failure. Where run loops are used, setFrame() also picks up the frame's loop
 * to tick the owner's timers.
 */
#include "view.h"

#include <cstring>

#include "plugin.h"

namespace quelvor::vst3 {

namespace {
bool iid_is(const TUID a, const FUID& b) { return FUnknownPrivate::iidEqual(a, b); }
// The one platform type of this system, and the CLAP window API it is.
#if SMTG_OS_WINDOWS
const FIDString k_platform_type = kPlatformTypeHWND;
constexpr const char* k_clap_api = CLAP_WINDOW_API_WIN32;
#else
const FIDString k_platform_type = kPlatformTypeX11EmbedWindowID;
constexpr const char* k_clap_api = CLAP_WINDOW_API_X11;
#endif
// Compares the text, since the host passes its own string pointer; a null type counts as not
// native.
bool is_native(FIDString type) { return type != nullptr && std::strcmp(type, k_platform_type) == 0; }
}  // namespace

// A failed creation is not reported here; later calls go through ensure_editor() and try again.
EditorView::EditorView(Plugin* owner, const clap_plugin_t* plugin, const clap_plugin_gui_t* gui)
    : owner_(owner), plugin_(plugin), gui_(gui) {
    owner_->addRef();
    ensure_editor();
}

// The owner's reference goes last, because both owner_gone() and view_closed() still call into it.
EditorView::~EditorView() {
    owner_gone();
    if (frame_ != nullptr) frame_->release();
    owner_->view_closed(this);
    owner_->release();
}

// Can run twice, first on termination and again from the destructor: the cleared flags, loop and
// plugin_ turn the second pass into a no-op. The editor must be destroyed before plugin_ is
// cleared.
void EditorView::owner_gone() {
    if (created_ && plugin_ != nullptr) gui_->destroy(plugin_);
    created_ = false;
#if QUELVOR_VST3_UI_TIMER
    if (attached_) owner_->set_view_attached(false);
#endif
    attached_ = false;
#if QUELVOR_VST3_RUN_LOOP
    set_run_loop(nullptr);
#endif
    plugin_ = nullptr;
}

uint32 PLUGIN_API EditorView::release() {
    // The count is kept in a local because refs_ no longer exists after the delete.
    uint32 r = --refs_;
    if (r == 0) delete this;
    return r;
}

tresult PLUGIN_API EditorView::queryInterface(const TUID iid, void** obj) {
    void* p = nullptr;
    if (iid_is(iid, FUnknown::iid) || iid_is(iid, IPlugView::iid))
        p = static_cast<IPlugView*>(this);
    else if (iid_is(iid, IPlugViewContentScaleSupport::iid))
        p = static_cast<IPlugViewContentScaleSupport*>(this);
#if QUELVOR_VST3_RUN_LOOP
    else if (iid_is(iid, Linux::ITimerHandler::iid))
        p = static_cast<Linux::ITimerHandler*>(this);
#endif
    if (p == nullptr) {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    *obj = p;
    return kResultOk;
}

bool EditorView::ensure_editor() {
    if (created_) return true;
    if (plugin_ == nullptr) return false;
    created_ = gui_->create(plugin_, k_clap_api, false);
    // A new editor knows nothing of an earlier scale, so one set before removed() is applied again
    // here.
    if (created_ && scale_ != 1.0) gui_->set_scale(plugin_, scale_);
    return created_;
}

#if QUELVOR_VST3_RUN_LOOP
// Takes its own reference on the new loop. The old one is unregistered and withdrawn from the
// owner before its release, so neither keeps using a loop that may be gone.
void EditorView::set_run_loop(Linux::IRunLoop* loop) {
    if (loop_ == loop) return;
    if (loop_ != nullptr) {
        loop_->unregisterTimer(static_cast<Linux::ITimerHandler*>(this));
        owner_->set_view_run_loop(nullptr);
        loop_->release();
    }
    loop_ = loop;
    if (loop_ != nullptr) {
        loop_->addRef();
        loop_->registerTimer(static_cast<Linux::ITimerHandler*>(this), 16);
        owner_->set_view_run_loop(loop_);
    }
}

#endif

tresult PLUGIN_API EditorView::isPlatformTypeSupported(FIDString type) {
    return is_native(type) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API EditorView::attached(void* parent, FIDString type) {
    // A second attach is refused until removed() has cleared attached_.
    if (!is_native(type) || parent == nullptr || attached_) return kResultFalse;
    if (!ensure_editor()) return kResultFalse;
    clap_window_t w{};
    w.api = k_clap_api;
#if SMTG_OS_WINDOWS
    w.win32 = parent;
#else
    w.x11 = reinterpret_cast<clap_xwnd>(parent);
#endif
    // On failure attached_ stays false and the editor is kept, so the host can try again.
    if (!gui_->set_parent(plugin_, &w)) return kResultFalse;
    gui_->show(plugin_);
    attached_ = true;
#if QUELVOR_VST3_UI_TIMER
    owner_->set_view_attached(true);
#endif
    return kResultOk;
}

tresult PLUGIN_API EditorView::removed() {
    if (!attached_ || plugin_ == nullptr) return kResultFalse;
    attached_ = false;
#if QUELVOR_VST3_UI_TIMER
    owner_->set_view_attached(false);
#endif
    // CLAP has no way to take a window back: the editor closes and a new one
    // (at the last size) waits for the next attach.
    gui_->destroy(plugin_);
    created_ = false;
    ensure_editor();
    return kResultOk;
}

tresult PLUGIN_API EditorView::getSize(ViewRect* size) {
    if (size == nullptr || !ensure_editor()) return kInvalidArgument;
    uint32_t w = 0, h = 0;
    if (!gui_->get_size(plugin_, &w, &h)) return kResultFalse;
    size->left = 0;
    size->top = 0;
    // CLAP sizes are unsigned: a width of 3000000000 would turn negative as int32, so it is capped
    // at 2147483647.
    size->right = static_cast<int32>(std::min<uint32_t>(w, INT32_MAX));
    size->bottom = static_cast<int32>(std::min<uint32_t>(h, INT32_MAX));
    return kResultOk;
}

tresult PLUGIN_API EditorView::onSize(ViewRect* size) {
    if (size == nullptr || !ensure_editor()) return kInvalidArgument;
    // Only the extent matters: left 10 and right 810 give a width of 800.
    const int32 w = size->right - size->left, h = size->bottom - size->top;
    if (w < 0 || h < 0) return kInvalidArgument;
    return gui_->set_size(plugin_, static_cast<uint32_t>(w), static_cast<uint32_t>(h)) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API EditorView::setFrame(IPlugFrame* frame) {
    if (frame_ != nullptr) frame_->release();
    frame_ = frame;
    if (frame_ != nullptr) frame_->addRef();
#if QUELVOR_VST3_RUN_LOOP
    Linux::IRunLoop* loop = nullptr;
    if (frame_ != nullptr) {
        void* rl = nullptr;
        // A successful query hands over a reference, which is dropped at the end of this block.
        if (frame_->queryInterface(Linux::IRunLoop::iid, &rl) == kResultOk && rl != nullptr)
            loop = static_cast<Linux::IRunLoop*>(rl);
    }
    // The component's own run loop (from the host context) already ticks the timers.
    set_run_loop(owner_->has_context_run_loop() ? nullptr : loop);
    if (loop != nullptr) loop->release();  // set_run_loop holds its own reference
#endif
    return kResultOk;
}

tresult PLUGIN_API EditorView::canResize() {
    return ensure_editor() && gui_->can_resize(plugin_) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API EditorView::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr || !ensure_editor()) return kInvalidArgument;
    // The top left corner stays put and the plug-in's answer moves the other two edges. With left
    // 10 and right 810 it is offered 800; if it answers 640, right becomes 650. Negative extents
    // are offered as 0.
    const int32 w0 = rect->right - rect->left, h0 = rect->bottom - rect->top;
    uint32_t w = static_cast<uint32_t>(std::max<int32>(w0, 0)), h = static_cast<uint32_t>(std::max<int32>(h0, 0));
    if (!gui_->adjust_size(plugin_, &w, &h)) return kResultFalse;
    rect->right = rect->left + static_cast<int32>(std::min<uint32_t>(w, INT32_MAX));
    rect->bottom = rect->top + static_cast<int32>(std::min<uint32_t>(h, INT32_MAX));
    return kResultTrue;
}

tresult PLUGIN_API EditorView::setContentScaleFactor(ScaleFactor factor) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // factors.
    if (!(factor > 0.0f) || !ensure_editor()) return kResultFalse;
    if (!gui_->set_scale(plugin_, factor)) return kResultFalse;
    // Stored only once the plug-in has accepted it, so a recreated editor never gets a refused
    // scale.
    scale_ = factor;
    // The physical size changed with the scale: ask the host for it.
    ViewRect r;
    if (attached_ && frame_ != nullptr && getSize(&r) == kResultOk) frame_->resizeView(this, &r);
    return kResultOk;
}

#if QUELVOR_VST3_RUN_LOOP
void PLUGIN_API EditorView::onTimer() {
    // A tick arriving after owner_gone() is ignored.
    if (plugin_ != nullptr) owner_->onTimer();
}
#endif

}  // namespace quelvor::vst3
