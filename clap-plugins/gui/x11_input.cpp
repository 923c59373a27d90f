#include "x11_input.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>

namespace quelvor::gui {

namespace {

wx::Modifiers modifiers_of(unsigned state) {
    wx::Modifiers m;
    m.shift = (state & ShiftMask) != 0;
    m.ctrl = (state & ControlMask) != 0;
    m.alt = (state & Mod1Mask) != 0;
    return m;
}

wx::Vec2 logical(int x, int y, double scale) {
    return {static_cast<float>(x / scale), static_cast<float>(y / scale)};
}

void push_moved(std::vector<wx::InputEvent>& out, wx::Vec2 pos, wx::Modifiers m) {
    wx::InputEvent e;
    e.kind = wx::InputEvent::Kind::pointer_moved;
    e.pos = pos;
    e.modifiers = m;
    out.push_back(std::move(e));
}

void push_scroll(std::vector<wx::InputEvent>& out, wx::Vec2 pos, float dx, float dy, wx::Modifiers m) {
    wx::InputEvent e;
    e.kind = wx::InputEvent::Kind::scroll;
    e.pos = pos;
    e.delta = {dx, dy};
    e.modifiers = m;
    out.push_back(std::move(e));
}

constexpr unsigned k_any_button = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

}  // namespace

std::uint32_t keysym_code_point(unsigned long ks) {
    if ((ks >= 0x20 && ks <= 0x7e) || (ks >= 0xa0 && ks <= 0xff)) return static_cast<std::uint32_t>(ks);
    if ((ks & 0xff000000ul) == 0x01000000ul) return static_cast<std::uint32_t>(ks & 0x00fffffful);
    if (ks == XK_KP_Space) return ' ';
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return static_cast<std::uint32_t>('0' + (ks - XK_KP_0));
    return 0;
}

wx::Key map_keysym(unsigned long ks) {
    switch (ks) {
    case XK_BackSpace: return wx::Key::backspace;
    case XK_Tab:
    case XK_ISO_Left_Tab: return wx::Key::tab;
    case XK_Return: return wx::Key::enter;
    case XK_KP_Enter: return wx::Key::keypad_enter;
    case XK_Escape: return wx::Key::escape;
    case XK_End:
    case XK_KP_End: return wx::Key::end;
    case XK_Home:
    case XK_KP_Home: return wx::Key::home;
    case XK_Left:
    case XK_KP_Left: return wx::Key::left;
    case XK_Up:
    case XK_KP_Up: return wx::Key::up;
    case XK_Right:
    case XK_KP_Right: return wx::Key::right;
    case XK_Down:
    case XK_KP_Down: return wx::Key::down;
    case XK_Page_Up:
    case XK_KP_Page_Up: return wx::Key::page_up;
    case XK_Page_Down:
    case XK_KP_Page_Down: return wx::Key::page_down;
    case XK_Delete:
    case XK_KP_Delete: return wx::Key::del;
    case XK_a:
    case XK_A: return wx::Key::a;
    case XK_b:
    case XK_B: return wx::Key::b;
    case XK_c:
    case XK_C: return wx::Key::c;
    case XK_v:
    case XK_V: return wx::Key::v;
    case XK_x:
    case XK_X: return wx::Key::x;
    case XK_z:
    case XK_Z: return wx::Key::z;
    default: return wx::Key::none;
    }
}

namespace {

// Where X would have put a key event had the editor's window not selected it:
// the nearest ancestor some client selects it on, up to the focus window,
// unless a window on the way stops it. 0 for nowhere.
::Window host_key_window(Display* d, ::Window from, long mask) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    for (::Window win = from;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, win, &root, &parent, &children, &count) == 0) return 0;
        if (children != nullptr) XFree(children);
        if (parent == 0) return 0;
        win = parent;
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, win, &a) == 0) return 0;
        if ((a.all_event_masks & mask) != 0) return win;
        if (win == focus || (a.do_not_propagate_mask & mask) != 0) return 0;
    }
}

// Hands a key event the editor does not act on to the host's window, laid
// out as X would have delivered it there.
void pass_key_to_host(X11Window& w, const XEvent& ev) {
    if (w.display == nullptr) return;
    Display* d = w.display;
    XErrorTrap trap(d);  // the host's windows may be going away
    const long mask = ev.type == KeyPress ? KeyPressMask : KeyReleaseMask;
    const ::Window target = host_key_window(d, ev.xkey.window, mask);
    if (target == 0) return;
    XEvent out = ev;
    ::Window child = 0;
    if (XTranslateCoordinates(d, ev.xkey.window, target, ev.xkey.x, ev.xkey.y, &out.xkey.x, &out.xkey.y, &child) == 0)
        return;
    out.xkey.window = target;
    out.xkey.subwindow = child;
    XSendEvent(d, target, False, mask, &out);
}

// A focus event of the window itself that moves the keyboard: not the
// pointer's share of an ancestor's focus, nor a grab's coming or going (a
// menu's keyboard grab, or a key the editor grabbed).
bool counts_as_focus_change(const X11Window& w, const XFocusChangeEvent& f) {
    return f.window == w.window && f.detail != NotifyPointer && f.mode != NotifyGrab && f.mode != NotifyUngrab;
}

// The key's keysym and the text it types. A press is read through the input
// context, so the text is what the input method composed (a dead key then
// e gives "é"; a press that ends a sequence may carry text and no keysym);
// without one, the keysym's own character.
void lookup_key(X11Window& w, XKeyEvent& key, KeySym& ks, std::string& text) {
    ks = NoSymbol;
    text.clear();
    if (w.ic != nullptr && key.type == KeyPress) {
        char small[64];
        std::string big;
        const char* got = small;
        Status status = XLookupNone;
        int n = Xutf8LookupString(w.ic, &key, small, sizeof small, &ks, &status);
        if (status == XBufferOverflow && n > 0) {
            big.resize(static_cast<std::size_t>(n));
            n = Xutf8LookupString(w.ic, &key, big.data(), n, &ks, &status);
            got = big.data();
        }
        if (status != XLookupKeySym && status != XLookupBoth) ks = NoSymbol;
        if ((status == XLookupChars || status == XLookupBoth) && n > 0)
            text = typed_text(std::string_view(got, static_cast<std::size_t>(n)));
        return;
    }
    char buf[16];
    (void)XLookupString(&key, buf, sizeof buf, &ks, nullptr);
    if (key.type == KeyPress) text = typed_text(keysym_code_point(ks));
}

void push_key(std::vector<wx::InputEvent>& out, wx::Key k, bool pressed, wx::Modifiers m) {
    wx::InputEvent e;
    e.kind = wx::InputEvent::Kind::key;
    e.key = k;
    e.pressed = pressed;
    e.modifiers = m;
    out.push_back(std::move(e));
}

}  // namespace

void translate_x_event(X11Window& w, const XEvent& ev, double scale, bool wants_keyboard,
                       const wx::WantedKeys& wanted, std::vector<wx::InputEvent>& out) {
    if (!(scale > 0.0)) scale = 1.0;
    switch (ev.type) {
    case ConfigureNotify:
        if (ev.xconfigure.window == w.window) {
            w.width = ev.xconfigure.width;
            w.height = ev.xconfigure.height;
        }
        break;
    case MapNotify:
        w.mapped = true;
        w.exposed = true;
        break;
    case Expose: w.exposed = true; break;
    case UnmapNotify: w.mapped = false; break;
    case FocusIn:
        if (counts_as_focus_change(w, ev.xfocus)) {
            w.focused = true;
            w.taking_focus = false;
            if (w.ic != nullptr) XSetICFocus(w.ic);
        }
        break;
    case FocusOut:
        // To a child of the window the focus is still the editor's.
        if (counts_as_focus_change(w, ev.xfocus) && ev.xfocus.detail != NotifyInferior) {
            w.focused = false;
            w.taking_focus = false;
            if (w.ic != nullptr) XUnsetICFocus(w.ic);
            // The user went to another window while a field edits: the field
            // ends its edit as on a click outside it. (When no field edits
            // the editor gave the focus away itself.)
            if (wants_keyboard) {
                wx::InputEvent e;
                e.kind = wx::InputEvent::Kind::focus;
                e.focused = false;
                out.push_back(std::move(e));
            }
        }
        break;
    case MotionNotify:
        push_moved(out, logical(ev.xmotion.x, ev.xmotion.y, scale), modifiers_of(ev.xmotion.state));
        break;
    case LeaveNotify:
        // While a button is held the pointer is still the editor's (X grabs it on the press).
        if (ev.xcrossing.mode == NotifyNormal && (ev.xcrossing.state & k_any_button) == 0) {
            wx::InputEvent e;
            e.kind = wx::InputEvent::Kind::pointer_gone;
            out.push_back(std::move(e));
        }
        break;
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& b = ev.xbutton;
        const bool pressed = ev.type == ButtonPress;
        const wx::Vec2 pos = logical(b.x, b.y, scale);
        const wx::Modifiers m = modifiers_of(b.state);
        if (b.button >= 4 && b.button <= 7) {
            // One notch is one line; a tilt to the right scrolls by -1 across.
            if (!pressed) break;
            if (b.button == 4) push_scroll(out, pos, 0.0f, 1.0f, m);
            if (b.button == 5) push_scroll(out, pos, 0.0f, -1.0f, m);
            if (b.button == 6) push_scroll(out, pos, 1.0f, 0.0f, m);
            if (b.button == 7) push_scroll(out, pos, -1.0f, 0.0f, m);
            break;
        }
        wx::Button which;
        switch (b.button) {
        case 1: which = wx::Button::primary; break;
        case 2: which = wx::Button::middle; break;
        case 3: which = wx::Button::secondary; break;
        case 8: which = wx::Button::extra1; break;
        case 9: which = wx::Button::extra2; break;
        default: return;
        }
        push_moved(out, pos, m);
        wx::InputEvent e;
        e.kind = wx::InputEvent::Kind::pointer_button;
        e.pos = pos;
        e.button = which;
        e.pressed = pressed;
        e.modifiers = m;
        out.push_back(std::move(e));
        break;
    }
    case KeyPress:
    case KeyRelease: {
        XKeyEvent key = ev.xkey;
        KeySym ks = 0;
        std::string typed;
        lookup_key(w, key, ks, typed);
        const wx::Modifiers m = modifiers_of(key.state);
        const wx::Key k = map_keysym(ks);
        const bool pressed = ev.type == KeyPress;
        const unsigned code = key.keycode & 0xffu;
        // A key is the editor's while a text field holds the keyboard or a panel
        // acts on it, and its release goes where its press went. Any other key
        // the window gets (it selects keys while it wants one) is the host's.
        const bool editor = pressed ? wants_keyboard || wanted.wants(k, m) : w.keys_held.test(code);
        if (!editor) {
            pass_key_to_host(w, ev);
            break;
        }
        w.keys_held.set(code, pressed);
        if (k != wx::Key::none) push_key(out, k, pressed, m);
        if (wants_keyboard && pressed && !m.ctrl && !m.alt && !typed.empty()) {
            wx::InputEvent e;
            e.kind = wx::InputEvent::Kind::text;
            e.text = std::move(typed);
            e.modifiers = m;
            out.push_back(std::move(e));
        }
        break;
    }
    default: break;
    }
}

void follow_keys(X11Window& w, bool wants_keyboard, const wx::WantedKeys& wanted, std::vector<wx::InputEvent>& out) {
    if (w.keys_held.any()) {
        // A release that went elsewhere (the pointer left with the key down)
        // still ends the press for the panels.
        char down[32] = {};
        XQueryKeymap(w.display, down);
        for (unsigned code = 0; code < 256; ++code) {
            const bool is_down = ((static_cast<unsigned char>(down[code / 8]) >> (code % 8)) & 1u) != 0;
            if (!w.keys_held.test(code) || is_down) continue;
            w.keys_held.reset(code);
            const wx::Key k = map_keysym(XkbKeycodeToKeysym(w.display, static_cast<KeyCode>(code), 0, 0));
            if (k != wx::Key::none) push_key(out, k, false, {});
        }
    }
    select_key_events(w, wants_keyboard || !wanted.empty() || w.keys_held.any());
}

void follow_focus(X11Window& w, bool wants_keyboard) {
    // The focus events keep `focused` current, so no round trip asks the server each tick.
    // The focus is asked for when a field starts to edit, and asked again only
    // until it arrives: once the user took it elsewhere, the field has ended
    // its edit, and a click into it (or a panel focusing one) starts the next.
    if (wants_keyboard && !w.keyboard_wanted) w.taking_focus = !w.focused;
    if (!wants_keyboard) w.taking_focus = false;
    w.keyboard_wanted = wants_keyboard;
    if (w.taking_focus) {
        XSetInputFocus(w.display, w.window, RevertToParent, CurrentTime);
    } else if (!wants_keyboard && w.focused) {
        XSetInputFocus(w.display, w.parent, RevertToParent, CurrentTime);
    }
}

}  // namespace quelvor::gui
