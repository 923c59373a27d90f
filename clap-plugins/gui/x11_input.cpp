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

bool is_panel_shortcut_key(wx::Key k) {
    switch (k) {
    case wx::Key::b:          // the mix reference's A/B
    case wx::Key::del:        // the EQ's selected band
    case wx::Key::backspace:
    case wx::Key::escape:     // the pickers, the preset browser, pop-ups
    case wx::Key::up:         // the preset browser's list
    case wx::Key::down:
    case wx::Key::page_up:
    case wx::Key::page_down:
    case wx::Key::enter:
    case wx::Key::keypad_enter: return true;
    default: return false;
    }
}

void translate_x_event(X11Window& w, const XEvent& ev, double scale, bool wants_keyboard,
                       std::vector<wx::InputEvent>& out) {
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
        if (ev.xfocus.window == w.window && ev.xfocus.detail != NotifyPointer) w.focused = true;
        break;
    case FocusOut:
        if (ev.xfocus.window == w.window && ev.xfocus.detail != NotifyPointer) w.focused = false;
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
        char buf[16];
        KeySym ks = 0;
        (void)XLookupString(&key, buf, sizeof buf, &ks, nullptr);
        const wx::Modifiers m = modifiers_of(key.state);
        const wx::Key k = map_keysym(ks);
        // Without a text field the window holds no focus, yet X still sends it the keys
        // pressed while the pointer is over it (the host's focus window is an ancestor):
        // those reach the panels only as the keys they read without a text field, never as text.
        if (!wants_keyboard && !is_panel_shortcut_key(k)) break;
        if (k != wx::Key::none) {
            wx::InputEvent e;
            e.kind = wx::InputEvent::Kind::key;
            e.key = k;
            e.pressed = ev.type == KeyPress;
            e.modifiers = m;
            out.push_back(std::move(e));
        }
        if (wants_keyboard && ev.type == KeyPress && !m.ctrl && !m.alt) {
            std::string text = typed_text(keysym_code_point(ks));
            if (!text.empty()) {
                wx::InputEvent e;
                e.kind = wx::InputEvent::Kind::text;
                e.text = std::move(text);
                e.modifiers = m;
                out.push_back(std::move(e));
            }
        }
        break;
    }
    default: break;
    }
}

void follow_focus(X11Window& w, bool wants_keyboard) {
    // The focus events keep `focused` current, so no round trip asks the server each tick.
    if (wants_keyboard && !w.focused) {
        XSetInputFocus(w.display, w.window, RevertToParent, CurrentTime);  // asked again until FocusIn arrives
    } else if (!wants_keyboard && w.focused) {
        XSetInputFocus(w.display, w.parent, RevertToParent, CurrentTime);
    }
}

}  // namespace quelvor::gui
