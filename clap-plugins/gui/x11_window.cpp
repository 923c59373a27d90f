#include "x11_window.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "gl_painter.h"
#include "x11_key_watch.h"

namespace quelvor::gui {

namespace {

// X errors during context creation must not end the host: they are counted
// here while the probing handler is installed.
int g_x_errors = 0;
int count_error(Display*, XErrorEvent*) {
    ++g_x_errors;
    return 0;
}
using ErrorHandler = int (*)(Display*, XErrorEvent*);

// Key events are selected only while a text field holds the keyboard (select_key_events).
constexpr long k_event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                              PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);

// A whole name in GLX's space-separated extension list.
bool has_extension(std::string_view list, std::string_view name) {
    for (std::size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
}

void intern_atoms(Display* d, XAtoms& a) {
    a.xdnd_aware = XInternAtom(d, "XdndAware", False);
    a.xdnd_enter = XInternAtom(d, "XdndEnter", False);
    a.xdnd_position = XInternAtom(d, "XdndPosition", False);
    a.xdnd_status = XInternAtom(d, "XdndStatus", False);
    a.xdnd_leave = XInternAtom(d, "XdndLeave", False);
    a.xdnd_drop = XInternAtom(d, "XdndDrop", False);
    a.xdnd_finished = XInternAtom(d, "XdndFinished", False);
    a.xdnd_selection = XInternAtom(d, "XdndSelection", False);
    a.xdnd_type_list = XInternAtom(d, "XdndTypeList", False);
    a.xdnd_action_copy = XInternAtom(d, "XdndActionCopy", False);
    a.text_uri_list = XInternAtom(d, "text/uri-list", False);
    a.xdnd_proxy = XInternAtom(d, "XdndProxy", False);
    a.transfer = XInternAtom(d, "QUELVOR_XDND_DATA", False);
}

void release(X11Window* w) {
    if (w->display == nullptr) {
        delete w;
        return;
    }
    stop_key_watch(w->display, std::exchange(w->key_watch, nullptr));  // before anything of the connection goes
    {
    XErrorTrap trap(w->display);  // the host may have destroyed our parent (and so our window) already
    if (w->context != nullptr) {
        if (w->painter != nullptr && w->window != 0 && glXMakeCurrent(w->display, w->window, w->context)) {
            destroy_gl_painter(w->painter);
            glFinish();  // the GPU work of this window is done before its objects go
        }
        glXMakeCurrent(w->display, None, nullptr);
        glXDestroyContext(w->display, w->context);
    }
    for (Cursor c : w->cursors)
        if (c != 0) XFreeCursor(w->display, c);
    if (w->ic != nullptr) XDestroyIC(w->ic);
    if (w->im != nullptr) XCloseIM(w->im);
    if (w->window != 0) XDestroyWindow(w->display, w->window);
    if (w->colormap != 0) XFreeColormap(w->display, w->colormap);
    }
    XCloseDisplay(w->display);
    delete w;
}

// An input method server that goes away takes its contexts with it.
void input_method_gone(XIM, XPointer window, XPointer) {
    auto* w = reinterpret_cast<X11Window*>(window);
    w->im = nullptr;
    w->ic = nullptr;
    w->ic_events = 0;
}

// The locale's input method (XMODIFIERS names it), else Xlib's own, and an
// input context on the window that shows no preedit of its own. The locale
// modifiers are the process's (the host's Xlib shares them): they are put
// back afterwards. With none, keys are read without one.
void open_input_context(X11Window& w) {
    const char* was = XSetLocaleModifiers(nullptr);
    const std::string keep = was != nullptr ? was : "";
    XIM im = nullptr;
    if (XSetLocaleModifiers("") != nullptr) im = XOpenIM(w.display, nullptr, nullptr, nullptr);
    if (im == nullptr && XSetLocaleModifiers("@im=none") != nullptr) im = XOpenIM(w.display, nullptr, nullptr, nullptr);
    XSetLocaleModifiers(keep.c_str());
    if (im == nullptr) return;
    XIC ic = XCreateIC(im, XNInputStyle, static_cast<long>(XIMPreeditNothing | XIMStatusNothing), XNClientWindow,
                       static_cast<::Window>(w.window), XNFocusWindow, static_cast<::Window>(w.window), nullptr);
    if (ic == nullptr) {
        XCloseIM(im);
        return;
    }
    XIMCallback gone{reinterpret_cast<XPointer>(&w), input_method_gone};
    XSetIMValues(im, XNDestroyCallback, &gone, nullptr);
    unsigned long filter = 0;
    if (XGetICValues(ic, XNFilterEvents, &filter, nullptr) != nullptr) filter = KeyPressMask | KeyReleaseMask;
    w.im = im;
    w.ic = ic;
    w.ic_events = static_cast<long>(filter);
}

}  // namespace

X11Window* open_x11_window(unsigned long parent, int width, int height, std::string& error) {
    auto* w = new X11Window();
    // The key watch uses the connection from a thread of its own. Xlib 1.8
    // makes every connection thread-safe by itself; an older one does so for
    // connections opened after this call.
    const bool threads = XInitThreads() != 0;
    w->display = XOpenDisplay(nullptr);
    if (w->display == nullptr) {
        error = "cannot open the X display";
        release(w);
        return nullptr;
    }
    Display* d = w->display;
    w->parent = parent;
    const int fb_attrs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                            GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                            GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, DefaultScreen(d), fb_attrs, &count);
    if (configs == nullptr || count == 0) {
        if (configs != nullptr) XFree(configs);
        error = "no GLX frame buffer configuration with 8-bit RGB";
        release(w);
        return nullptr;
    }
    GLXFBConfig fb = configs[0];
    XFree(configs);
    XVisualInfo* vi = glXGetVisualFromFBConfig(d, fb);
    if (vi == nullptr) {
        error = "no X visual for the GLX configuration";
        release(w);
        return nullptr;
    }
    XSetWindowAttributes swa{};
    w->colormap = XCreateColormap(d, static_cast<::Window>(parent), vi->visual, AllocNone);
    swa.colormap = w->colormap;
    swa.border_pixel = 0;
    swa.background_pixmap = None;
    swa.event_mask = k_event_mask;
    auto trap = std::make_unique<XErrorTrap>(d);  // a bad parent handle must not end the host
    w->window = XCreateWindow(d, static_cast<::Window>(parent), 0, 0, static_cast<unsigned>(std::max(width, 1)),
                              static_cast<unsigned>(std::max(height, 1)), 0, vi->depth, InputOutput, vi->visual,
                              CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &swa);
    XFree(vi);
    if (trap->sync() != 0) {
        trap.reset();
        w->window = 0;
        error = "XCreateWindow failed";
        release(w);
        return nullptr;
    }
    w->width = std::max(width, 1);
    w->height = std::max(height, 1);
    w->root = RootWindow(d, DefaultScreen(d));
    {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned gw = 0, gh = 0, border = 0, depth = 0;
        if (XGetGeometry(d, w->window, &root, &x, &y, &gw, &gh, &border, &depth) != 0) w->root = root;
    }

    auto create = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    const int ctx_attrs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                             GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    if (create != nullptr) w->context = create(d, fb, nullptr, True, ctx_attrs);
    const bool failed = trap->sync() != 0;
    trap.reset();
    if (w->context == nullptr || failed) {
        if (w->context != nullptr && failed) {
            glXDestroyContext(d, w->context);
            w->context = nullptr;
        }
        error = "no OpenGL 3.3 core context";
        release(w);
        return nullptr;
    }

    {
        GlScope scope(*w);
        if (!scope.ok()) {
            error = "cannot make the OpenGL context current";
            release(w);
            return nullptr;
        }
        // Frames are paced by the host's timer, never by the display.
        if (auto swap = reinterpret_cast<SwapIntervalExt>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
            swap(d, w->window, 0);
        w->painter = create_gl_painter(error);
        const char* extensions = glXQueryExtensionsString(d, DefaultScreen(d));
        if (extensions != nullptr && has_extension(extensions, "GLX_MESA_copy_sub_buffer"))
            w->copy_sub_buffer = reinterpret_cast<void (*)(Display*, XWindowId, int, int, int, int)>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }
    if (w->painter == nullptr) {
        release(w);
        return nullptr;
    }

    intern_atoms(d, w->atoms);
    // The grabs follow the keyboard group in use: its changes come as XKB state events.
    int xkb_opcode = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
    XkbStateRec xkb_state{};
    if (XkbQueryExtension(d, &xkb_opcode, &w->xkb_event, &xkb_error, &xkb_major, &xkb_minor)) {
        XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        if (XkbGetState(d, XkbUseCoreKbd, &xkb_state) == Success) w->key_group = xkb_state.group & 3u;
    } else {
        w->xkb_event = -1;
    }
    // Raw key events reach every client that asks, grabs or not, from XInput 2.1 on.
    {
        XErrorTrap xi_trap(d);
        int opcode = 0, first_event = 0, first_error = 0, major = 2, minor = 2;
        if (XQueryExtension(d, "XInputExtension", &opcode, &first_event, &first_error) &&
            XIQueryVersion(d, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1)))
            w->xi_opcode = opcode;
    }
    // Files may be dropped here (XDND version 5).
    const long version = 5;
    XChangeProperty(d, w->window, w->atoms.xdnd_aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    const unsigned shapes[7] = {XC_left_ptr, XC_hand2, XC_xterm, XC_fleur, XC_X_cursor, XC_sb_h_double_arrow,
                                XC_sb_v_double_arrow};
    for (int i = 0; i < 7; ++i) w->cursors[i] = XCreateFontCursor(d, shapes[i]);
    XDefineCursor(d, w->window, w->cursors[0]);
    {
        XErrorTrap im_trap(d);  // an input method server that fails must not end the host
        open_input_context(*w);
    }
    XMapWindow(d, w->window);
    XFlush(d);
    if (threads) w->key_watch = start_key_watch(d, w->window, w->root);
    return w;
}

void close_x11_window(X11Window* w) {
    if (w != nullptr) release(w);
}

XErrorTrap::XErrorTrap(_XDisplay* display)
    : display_(display),
      previous_(reinterpret_cast<int (*)(_XDisplay*, void*)>(XSetErrorHandler(count_error))),
      start_(g_x_errors) {}

XErrorTrap::~XErrorTrap() {
    sync();
    XSetErrorHandler(reinterpret_cast<ErrorHandler>(previous_));
}

int XErrorTrap::sync() {
    XSync(display_, False);
    return g_x_errors - start_;
}

GlScope::GlScope(X11Window& w)
    : prev_display_(glXGetCurrentDisplay()),
      prev_draw_(glXGetCurrentDrawable()),
      prev_read_(glXGetCurrentReadDrawable()),
      prev_context_(glXGetCurrentContext()) {
    ok_ = glXMakeCurrent(w.display, w.window, w.context) == True;
}

GlScope::~GlScope() {
    if (prev_context_ != nullptr && prev_display_ != nullptr)
        glXMakeContextCurrent(prev_display_, prev_draw_, prev_read_, prev_context_);
    else if (Display* d = glXGetCurrentDisplay())
        glXMakeCurrent(d, None, nullptr);
}

void select_key_events(X11Window& w, long mask) {
    mask &= KeyPressMask | KeyReleaseMask;
    if (mask == w.key_events) return;
    w.key_events = mask;
    watch_presses_selected(w.key_watch, (mask & KeyPressMask) != 0);
    // The input context's own events go with the presses it composes from.
    XSelectInput(w.display, w.window, k_event_mask | mask | ((mask & KeyPressMask) != 0 ? w.ic_events : 0));
}

void set_key_grabs(X11Window& w, std::vector<std::uint32_t> grabs) {
    if (grabs == w.key_grabs) return;
    auto code = [](std::uint32_t g) { return static_cast<int>(g >> 16); };
    auto mods = [](std::uint32_t g) { return static_cast<unsigned>(g & 0xffffu); };
    // Releases first: letting go of a key's grab for any modifiers lets go of
    // its grabs for single sets too.
    for (std::uint32_t g : w.key_grabs)
        if (!std::binary_search(grabs.begin(), grabs.end(), g)) XUngrabKey(w.display, code(g), mods(g), w.window);
    for (std::uint32_t g : grabs)
        if (!std::binary_search(w.key_grabs.begin(), w.key_grabs.end(), g) || mods(g) == AnyModifier)
            XGrabKey(w.display, code(g), mods(g), w.window, False, GrabModeAsync, GrabModeSync);
    w.key_grabs = std::move(grabs);
}

void set_root_holds(X11Window& w, const std::bitset<256>& held) {
    if (held == w.root_asked || w.root == 0) return;
    Display* d = w.display;
    for (unsigned code = 0; code < 256; ++code)
        if (w.root_holds.test(code) && !held.test(code)) {
            XUngrabKey(d, static_cast<int>(code), AnyModifier, w.root);
            w.root_holds.reset(code);
        }
    for (unsigned code = 0; code < 256; ++code) {
        if (!held.test(code) || w.root_asked.test(code)) continue;
        const int c = static_cast<int>(code);
        XErrorTrap trap(d);
        XGrabKey(d, c, AnyModifier, w.root, False, GrabModeAsync, GrabModeSync);
        bool granted = trap.sync() == 0;
        if (!granted) {
            // Another client holds this key in some states there (a desktop
            // shortcut): X then makes none, so each state is asked for alone,
            // and those the other client holds stay its own. Each refusal
            // comes back as one BadAccess; where every state is refused
            // (another client holds the key whatever the modifiers), none is held.
            constexpr int k_states = 256;
            for (int mods = 0; mods < k_states; ++mods)
                XGrabKey(d, c, static_cast<unsigned>(mods), w.root, False, GrabModeAsync, GrabModeSync);
            const int refused = trap.sync() - 1;
            granted = refused < k_states;
        }
        w.root_holds.set(code, granted);
    }
    w.root_asked = held;
}

void select_raw_keys(X11Window& w, bool on) {
    if (w.xi_opcode < 0 || on == w.raw_keys_selected) return;
    unsigned char bits[XIMaskLen(XI_RawKeyRelease)] = {};
    if (on) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(w.display, w.root, &mask, 1);
    w.raw_keys_selected = on;
    if (on) {
        w.raw_presses.fill({});
        // Raw events of what changes from here on come before the key map's
        // answer, and are read after it.
        char down[32] = {};
        XQueryKeymap(w.display, down);
        w.raw_down.reset();
        for (unsigned code = 0; code < 256; ++code)
            if (((static_cast<unsigned char>(down[code / 8]) >> (code % 8)) & 1u) != 0) {
                w.raw_down.set(code);
                X11Window::RawPress& r = w.raw_presses[w.raw_press_slot++ % w.raw_presses.size()];
                r = {};
                r.code = code;
                r.used = r.down = r.before = true;
            }
        w.read_since_raw = w.raw_down;
    }
}

void end_key_grab(X11Window& w, XWindowId time, bool replay) {
    // Neither touches a grab that a later press started (the time is older).
    if (replay) XAllowEvents(w.display, ReplayKeyboard, time);
    else XUngrabKeyboard(w.display, time);
    XFlush(w.display);
}

void show_cursor(X11Window& w, PointerShape shape) {
    if (shape == w.cursor_shown) return;
    w.cursor_shown = shape;
    XDefineCursor(w.display, w.window, w.cursors[static_cast<int>(shape)]);
}

bool window_viewable(X11Window& w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(w.display, w.window, &a) == 0) return false;
    w.width = a.width;
    w.height = a.height;
    return a.map_state == IsViewable;
}

}  // namespace quelvor::gui
