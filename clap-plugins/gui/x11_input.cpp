#include "x11_input.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <utility>

#include "x11_key_watch.h"
#include "x11_queue.h"

namespace quelvor::gui {

namespace {

wx::Modifiers modifiers_of(unsigned state) {
    wx::Modifiers m;
    m.shift = (state & ShiftMask) != 0;
    m.ctrl = (state & ControlMask) != 0;
    m.alt = (state & Mod1Mask) != 0;
    return m;
}

// The modifiers a key is judged by for the panels: the Super key counts as
// not plain, so the desktop's and the host's Super shortcuts stay theirs.
wx::Modifiers key_modifiers(unsigned state) {
    wx::Modifiers m = modifiers_of(state);
    m.super = (state & Mod4Mask) != 0;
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

// The buttons a hand holds down. A wheel notch comes as a press and release
// of buttons 4 to 7, which is no press: it neither holds the pointer nor
// moves the focus.
constexpr unsigned k_held_buttons = Button1Mask | Button2Mask | Button3Mask;
bool is_wheel(unsigned button) { return button >= 4 && button <= 7; }

}  // namespace

namespace {

// The older keysyms of other scripts and symbols, and their characters.
struct KeysymCharacter {
    std::uint16_t keysym;
    std::uint16_t code_point;
};
constexpr KeysymCharacter k_keysym_characters[] = {
#include "keysym_code_points.inc"
};

}  // namespace

std::uint32_t keysym_code_point(unsigned long ks) {
    if ((ks >= 0x20 && ks <= 0x7e) || (ks >= 0xa0 && ks <= 0xff)) return static_cast<std::uint32_t>(ks);
    if ((ks & 0xff000000ul) == 0x01000000ul) return static_cast<std::uint32_t>(ks & 0x00fffffful);
    if (ks == XK_KP_Space) return ' ';
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return static_cast<std::uint32_t>('0' + (ks - XK_KP_0));
    for (const KeysymCharacter& k : k_keysym_characters)
        if (k.keysym == ks) return k.code_point;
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

// A focus event of the window itself that moves the keyboard: not the
// pointer's share of an ancestor's focus, nor a grab's coming or going (a
// menu's keyboard grab, or a key the editor grabbed).
bool counts_as_focus_change(const X11Window& w, const XFocusChangeEvent& f) {
    return f.window == w.window && f.detail != NotifyPointer && f.mode != NotifyGrab && f.mode != NotifyUngrab;
}

// The keysym XLookupString gives for a key's keysym at its level: Lock, where
// the level left it unused (as Xlib's lookup consumes modifiers, or every
// one), gives the upper case.
KeySym as_looked_up(Display* d, KeySym ks, unsigned consumed, unsigned state) {
    const bool consume = (XkbGetXlibControls(d) & XkbLC_ConsumeLookupMods) != 0;
    const unsigned unused = consume ? state & ~consumed : state;
    if ((unused & LockMask) == 0) return ks;
    KeySym lower = ks, upper = ks;
    XConvertCase(ks, &lower, &upper);
    return upper;
}

// The key's keysym and the text it types: what X gives any client for the
// key and state. A press is read through the input context, so the text is
// what the input method composed (a dead key then e gives "é"; a press that
// ends a sequence may carry text and no keysym); without one, the keysym's
// own character.
// A press of a key whose map has changed since it was typed (a typing tool
// maps a spare key for each character it types and back, before the press
// is read) is read with the map it was typed with, as XKB gave it the
// levels (a letter mapped alone keeps its case unless X pairs it): its
// keysym's character. Where that map is not known the press types nothing,
// never the character of a later map.
void lookup_key(X11Window& w, XKeyEvent& key, KeySym& ks, std::string& text) {
    ks = NoSymbol;
    text.clear();
    PressTyped typed;
    const bool watched = key.type == KeyPress && !key.send_event &&
                         press_typed(w.key_watch, key.time, key.keycode, key.state, typed);
    KeySym now = NoSymbol;  // the keysym Xlib reads now (it may fetch a changed map first)
    if (watched) {
        unsigned used = 0;
        XkbLookupKeySym(w.display, static_cast<KeyCode>(key.keycode), key.state, &used, &now);
        now = as_looked_up(w.display, now, used, key.state);
    }
    const bool as_now = !watched || map_unchanged_since(w.key_watch, key.keycode, typed.generation);
    const KeySym as_typed = typed.known ? as_looked_up(w.display, typed.keysym, typed.consumed, key.state) : NoSymbol;
    if (!as_now && (!typed.known || as_typed != now)) {
        // Where Xlib reads the key as it was typed, the input context composes as ever.
        if (typed.known) {
            ks = as_typed;
            text = typed_text(keysym_code_point(ks));
        }
        return;
    }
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
    } else {
        char buf[16];
        (void)XLookupString(&key, buf, sizeof buf, &ks, nullptr);
        if (key.type == KeyPress) text = typed_text(keysym_code_point(ks));
    }
    // Where the map changed meanwhile, Xlib's reading stands only as the
    // press was typed: else the press is read as typed, or not at all.
    if (!watched || map_unchanged_since(w.key_watch, key.keycode, typed.generation)) return;
    if (typed.known && (ks == as_typed || ks == NoSymbol)) return;
    ks = as_typed;
    text = typed.known ? typed_text(keysym_code_point(ks)) : std::string{};
}

// The window below the root that holds `window` (a window manager's frame,
// or the host's own top-level); 0 when the window is gone.
::Window top_level_of(Display* d, ::Window window) {
    for (;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, window, &root, &parent, &children, &count) == 0) return 0;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == None) return window;
        window = parent;
    }
}

// Whether the focus the window just lost went elsewhere in its own top-level
// for a press of the editor's: a click-to-focus window manager focuses the
// host's window on each press and lets the press through before or after.
// The press is either still held by the manager's grab (a button down over
// the window), already let through (in Xlib's queue once the pointer's
// answer is in), or read just before (at most a frame before this, with the
// pointer over the window since). A wheel turn is no press.
bool focus_moved_for_own_press(X11Window& w) {
    XErrorTrap trap(w.display);  // the window now focused may go at any time
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(w.display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return false;
    const ::Window top = top_level_of(w.display, w.window);
    if (top == 0 || top_level_of(w.display, focus) != top) return false;
    if (w.frames_since_click <= 1) return true;
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    bool pressed = XQueryPointer(w.display, w.window, &root, &child, &rx, &ry, &x, &y, &mask) != 0 &&
                   (mask & k_held_buttons) != 0 && x >= 0 && y >= 0 && x < w.width && y < w.height;
    if (!pressed)
        look_at_queue(w.display, [&](const XEvent& e) {
            pressed |= e.type == ButtonPress && e.xbutton.window == w.window && !is_wheel(e.xbutton.button);
        });
    return pressed && trap.sync() == 0;
}

void push_key(std::vector<wx::InputEvent>& out, wx::Key k, bool pressed, wx::Modifiers m, bool asked = false) {
    wx::InputEvent e;
    e.kind = wx::InputEvent::Kind::key;
    e.key = k;
    e.pressed = pressed;
    e.asked = asked;
    e.modifiers = m;
    out.push_back(std::move(e));
}

constexpr unsigned k_group_shift = 13;  // where a key event's state holds the keyboard group

// The state a key event was typed in, with the group in use: a press a grab
// took carries the grab's state, whose group may leave a locked one out. A
// key another client hands on keeps the state that client read.
unsigned typed_state(const X11Window& w, const XKeyEvent& key) {
    if (key.send_event) return key.state;
    return (key.state & ~(3u << k_group_shift)) | (w.key_group << k_group_shift);
}

// Whether a panel asked for the key pressed in `state`: what the grabs stand
// for now, or before their last change (a press read now may have been taken
// by those).
bool asked_for(const X11Window& w, const wx::WantedKeys& wanted, wx::Key k, unsigned state) {
    const wx::Modifiers km = key_modifiers(state);
    return wanted.wants(k, km) || w.grabbed_before.wants(k, km);
}

// The passive grabs that give the editor the wanted keys: each key code and
// modifier set that types a wanted key in some keyboard group (a keypad key
// is taken only in the states where it is that key, not where Num Lock makes
// it a digit). A press is judged by the group in use when it is read, so a
// key that types something else in that group is replayed to the host
// (end_grab_of_press); grabbing by the group in use alone would give the
// host the first press after a switch back, before the grabs could follow.
// Super is never taken: the desktop's and the host's Super shortcuts stay
// theirs, as key_modifiers has it.
std::vector<std::uint32_t> grabs_for(Display* d, const wx::WantedKeys& wanted) {
    std::vector<std::uint32_t> grabs;
    if (wanted.empty()) return grabs;
    int lowest = 8, highest = 255;
    XDisplayKeycodes(d, &lowest, &highest);
    for (int c = lowest; c <= highest && c < 256; ++c) {
        const auto code = static_cast<KeyCode>(c);
        // Only codes with a wanted key on some level are tried in all states.
        bool candidate = false;
        for (int g = 0; g < 4 && !candidate; ++g)
            for (int level = 0; level < 4 && !candidate; ++level) {
                const wx::Key k = map_keysym(XkbKeycodeToKeysym(d, code, g, level));
                candidate = k != wx::Key::none && wanted.wants(k, {});
            }
        if (!candidate) continue;
        for (unsigned mods = 0; mods < 256; ++mods) {
            if ((mods & Mod4Mask) != 0) continue;
            for (unsigned group = 0; group < 4; ++group) {
                unsigned used = 0;
                KeySym ks = NoSymbol;
                XkbLookupKeySym(d, code, mods | group << k_group_shift, &used, &ks);
                const wx::Key k = map_keysym(ks);
                if (k != wx::Key::none && wanted.wants(k, key_modifiers(mods))) {
                    grabs.push_back(static_cast<std::uint32_t>(c) << 16 | mods);
                    break;
                }
            }
        }
    }
    return grabs;  // ascending by construction
}

// `grabs` with each held code grabbed whatever the modifiers instead: only
// that key's repeats can come by it until it is let go.
std::vector<std::uint32_t> with_held_codes(std::vector<std::uint32_t> grabs, const std::bitset<256>& held) {
    if (held.none()) return grabs;
    std::erase_if(grabs, [&](std::uint32_t g) { return held.test(g >> 16); });
    for (unsigned code = 0; code < 256; ++code)
        if (held.test(code)) grabs.push_back(code << 16 | AnyModifier);
    std::sort(grabs.begin(), grabs.end());
    return grabs;
}

// Whether a release of a held key is the one X's key repeat sends before
// its next press: the next key event queued is that press, at the same
// time, or the key map still shows the key down.
bool release_of_repeat(X11Window& w, const XKeyEvent& key) {
    bool first = true, press_follows = false;
    look_at_queue(w.display, [&](const XEvent& e) {
        if (!first || (e.type != KeyPress && e.type != KeyRelease) ||
            (e.xkey.window != w.window && e.xkey.window != w.root))
            return;
        first = false;
        press_follows = e.type == KeyPress && e.xkey.keycode == key.keycode && e.xkey.time == key.time &&
                        e.xkey.send_event == key.send_event;
    });
    if (press_follows) return true;
    char down[32] = {};
    XQueryKeymap(w.display, down);
    const unsigned code = key.keycode & 0xffu;
    return ((static_cast<unsigned char>(down[code / 8]) >> (code % 8)) & 1u) != 0;
}

// Forgets a held key once it is let go.
void end_held(X11Window& w, unsigned code) {
    w.keys_held.reset(code);
    w.keys_typed.reset(code);
    w.keys_taken.reset(code);
    w.held_as[code] = wx::Key::none;
}

// Server times wrap after 49 days: `a` is at or before `b` within half of that.
bool at_or_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

// Whether a press the editor reads was made anew, with its key up before,
// and is not X's repeat of a key pressed for another client: the server's
// raw press of that key at the same time came first. A press another client
// hands on comes later than the raw events of its time (its key may be up
// by then): it is anew unless its time lies while its key was down, or, with
// no time (CurrentTime), unless its key is down and a press of it was read
// since it went down. A press of no key (an input method's composed
// character) is anew. Without raw key events every press counts as anew.
bool pressed_anew(X11Window& w, const XKeyEvent& key) {
    const unsigned code = key.keycode & 0xffu;
    if (w.xi_opcode < 0 || code == 0) return true;
    const bool first = !w.raw_down.test(code) || !w.read_since_raw.test(code);
    w.read_since_raw.set(code);
    const auto time = static_cast<std::uint32_t>(key.time);
    bool pressed_then = false, down_then = false;
    for (const X11Window::RawPress& r : w.raw_presses) {
        if (!r.used || r.code != code) continue;
        pressed_then |= !r.before && r.pressed == time;
        down_then |= (r.before || at_or_before(r.pressed, time)) && (r.down || at_or_before(time, r.released));
    }
    if (pressed_then) return true;
    if (!key.send_event) return false;
    return key.time == CurrentTime ? first : !down_then;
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
            // A press inside the editor leaves the field its keyboard, whatever
            // the window manager did with it: the focus is taken back.
            if (wants_keyboard && focus_moved_for_own_press(w)) {
                w.taking_focus = true;
                break;
            }
            w.focus_before = None;  // the keyboard went elsewhere: nothing to give back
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
        // A click before the pointer left may be followed by one outside.
        if (ev.xcrossing.mode == NotifyNormal) w.frames_since_click = X11Window::k_no_recent_click;
        // While a button is held the pointer is still the editor's (X grabs it on the press).
        if (ev.xcrossing.mode == NotifyNormal && (ev.xcrossing.state & k_held_buttons) == 0) {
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
        if (is_wheel(b.button)) {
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
        if (b.window == w.window) w.frames_since_click = 0;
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
    case MappingNotify:
        if (ev.xmapping.request != MappingPointer) {
            XMappingEvent m = ev.xmapping;
            XRefreshKeyboardMapping(&m);
            w.grabs_stale = true;  // the key codes of the wanted keys may have moved
        }
        break;
    case KeyPress:
    case KeyRelease: {
        // A key another client hands the window (a host that keeps the focus
        // on a window of its own and passes its keys to its plug-in's window)
        // counts as a grabbed one: a key a panel wants is that panel's, any
        // other only while a text field edits. Nothing handed goes back.
        XKeyEvent key = ev.xkey;
        key.state = typed_state(w, key);
        KeySym ks = 0;
        std::string typed;
        lookup_key(w, key, ks, typed);
        const wx::Modifiers m = modifiers_of(key.state);
        const wx::Key k = map_keysym(ks);
        const bool pressed = ev.type == KeyPress;
        const unsigned code = key.keycode & 0xffu;
        if (w.keys_held.test(code)) {
            // A key the editor took is its own until it is let go: the
            // release X's repeat sends before each repeated press does not
            // end it. The repeats of a panel's key reach the panels while one
            // still asks for the key (as it was pressed), and no one else; a
            // field's key repeats in the field while it edits.
            if (!pressed && release_of_repeat(w, key)) break;
            const wx::Key was = w.held_as[code];
            if (pressed && !w.keys_typed.test(code)) {
                if (!wants_keyboard && was != wx::Key::none && asked_for(w, wanted, was, key.state))
                    push_key(out, was, true, m, true);
                break;
            }
        }
        // Without a text field the window selects no keys: X gives it only
        // the presses its grabs took for the panels, and the host hands it
        // some. Those the panels asked for are theirs as keys; the rest is
        // dropped, never sent on. A release goes where its press went and
        // ends the key the press was.
        const bool asked = !wants_keyboard && asked_for(w, wanted, k, key.state);
        const bool editor = pressed ? wants_keyboard || asked : w.keys_held.test(code);
        if (!editor) break;
        const wx::Key ended = pressed ? k : w.held_as[code];
        if (pressed) {
            w.keys_held.set(code);
            w.keys_typed.set(code, wants_keyboard);
            w.keys_taken.set(code, !key.send_event);
            w.held_as[code] = k;
        } else {
            end_held(w, code);
        }
        if (ended != wx::Key::none) push_key(out, ended, pressed, m, pressed && asked);
        if (wants_keyboard && pressed && !m.ctrl && !m.alt && !typed.empty()) {
            wx::InputEvent e;
            e.kind = wx::InputEvent::Kind::text;
            e.text = std::move(typed);
            e.modifiers = m;
            out.push_back(std::move(e));
        }
        break;
    }
    default:
        if (ev.type == w.xkb_event && w.xkb_event >= 0) {
            const auto& x = reinterpret_cast<const XkbEvent&>(ev);
            // Another layout is in use: presses are read in it (the grabs hold every group's).
            if (x.any.xkb_type == XkbStateNotify && (x.state.changed & XkbGroupStateMask) != 0)
                w.key_group = static_cast<unsigned>(x.state.group) & 3u;
        }
        break;
    }
}

bool read_root_key(X11Window& w, XEvent& ev, std::vector<wx::InputEvent>& out) {
    if ((ev.type != KeyPress && ev.type != KeyRelease) || ev.xkey.send_event || w.root == 0 || ev.xkey.window != w.root)
        return false;
    const unsigned code = ev.xkey.keycode & 0xffu;
    if (ev.type == KeyRelease) {
        // Only a repeat's: the grab has ended by the time the key is let go,
        // so its last release goes where the focus is.
        w.repeat_released_at[code] = ev.xkey.time;
        return true;
    }
    if (w.keys_held.test(code) && w.repeat_released_at[code] == ev.xkey.time) {
        ev.xkey.window = w.window;
        return false;
    }
    if (w.keys_held.test(code)) {
        const wx::Key k = w.held_as[code];
        end_held(w, code);
        if (k != wx::Key::none) push_key(out, k, false, {});
    }
    (void)given_away(w.key_watch, ev.xkey.time);  // replayed by the watch already, or now
    end_key_grab(w, ev.xkey.time, true);
    return true;
}

bool read_raw_key(X11Window& w, XEvent& ev) {
    if (w.xi_opcode < 0 || ev.type != GenericEvent || ev.xcookie.extension != w.xi_opcode) return false;
    XGenericEventCookie* cookie = &ev.xcookie;
    if (cookie->evtype != XI_RawKeyPress && cookie->evtype != XI_RawKeyRelease) return false;
    if (XGetEventData(w.display, cookie)) {
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const unsigned code = static_cast<unsigned>(raw->detail) & 0xffu;
        const auto time = static_cast<std::uint32_t>(raw->time);
        if (cookie->evtype == XI_RawKeyPress) {
            X11Window::RawPress& r = w.raw_presses[w.raw_press_slot++ % w.raw_presses.size()];
            r = {};
            r.pressed = time;
            r.code = code;
            r.used = r.down = true;
            w.read_since_raw.reset(code);
        } else {
            // The newest time the key went down ends here.
            for (std::size_t i = 1; i <= w.raw_presses.size(); ++i) {
                X11Window::RawPress& r = w.raw_presses[(w.raw_press_slot - i) % w.raw_presses.size()];
                if (!r.used || r.code != code || !r.down) continue;
                r.down = false;
                r.released = time;
                break;
            }
        }
        w.raw_down.set(code, cookie->evtype == XI_RawKeyPress);
        XFreeEventData(w.display, cookie);
    }
    return true;
}

bool end_grab_of_press(X11Window& w, const XEvent& ev, bool wants_keyboard, const wx::WantedKeys& wanted) {
    if (ev.type != KeyPress || ev.xkey.window != w.window) return false;
    const unsigned code = ev.xkey.keycode & 0xffu;
    if (ev.xkey.send_event) {
        // A repeat the host hands on of a key whose press was not the
        // editor's is the host's: dropped.
        return !w.keys_held.test(code) && !pressed_anew(w, ev.xkey);
    }
    // The key watch gives a press away with the display held: whether it did,
    // and the end of the grab if not, come before or after that as one.
    XLockDisplay(w.display);
    bool dropped = false;
    if (given_away(w.key_watch, ev.xkey.time)) {
        // The watch ended its freeze already, as the read would have; this
        // ends one another press of the same moment may have started.
        end_key_grab(w, ev.xkey.time, !w.keys_taken.test(code));
        dropped = true;
    } else if (!w.keys_held.test(code) && !pressed_anew(w, ev.xkey)) {
        // X's repeat of a key pressed for the host (the pointer came over
        // the editor, or a panel came to want the key, while it was down):
        // it goes where X puts it without the editor, and no panel sees it.
        end_key_grab(w, ev.xkey.time, true);
        dropped = true;
    } else {
        unsigned used = 0;
        KeySym ks = NoSymbol;
        const unsigned state = typed_state(w, ev.xkey);
        XkbLookupKeySym(w.display, static_cast<KeyCode>(ev.xkey.keycode), state, &used, &ks);
        // A press no panel asked for (the grabs hold every group's keys, and lag
        // a change of the wishes) goes to the host as if the editor had not
        // grabbed it; a repeat of a key the editor holds stays the editor's.
        const bool kept = wants_keyboard || w.keys_held.test(code) || asked_for(w, wanted, map_keysym(ks), state);
        end_key_grab(w, ev.xkey.time, !kept);
    }
    XUnlockDisplay(w.display);
    return dropped;
}

void follow_keys(X11Window& w, bool wants_keyboard, const wx::WantedKeys& wanted, std::vector<wx::InputEvent>& out) {
    if (w.keys_held.any()) {
        // A release that went elsewhere (the focus moved with the key down,
        // or the grab that took the press ended at once) still ends the press
        // for the panels. The key map is a round trip, so every event sent
        // before its answer is in Xlib's queue by then: a key released within
        // the frame has its release there, and that release ends the press
        // when it is read.
        char down[32] = {};
        XQueryKeymap(w.display, down);
        std::bitset<256> up;
        for (unsigned code = 0; code < 256; ++code) {
            const bool is_down = ((static_cast<unsigned char>(down[code / 8]) >> (code % 8)) & 1u) != 0;
            if (w.keys_held.test(code) && !is_down) up.set(code);
        }
        if (up.any())
            look_at_queue(w.display, [&](const XEvent& e) {
                if (e.type == KeyRelease && e.xkey.window == w.window) up.reset(e.xkey.keycode & 0xffu);
            });
        for (unsigned code = 0; code < 256; ++code) {
            if (!up.test(code)) continue;
            const wx::Key k = w.held_as[code];
            end_held(w, code);
            if (k != wx::Key::none) push_key(out, k, false, {});
        }
    }
    // The grabs follow the panels' wishes; a text field takes every key by
    // the focus instead. A key a panel took stays grabbed until it is let
    // go. Grabs change only when these do.
    const wx::WantedKeys grab = wants_keyboard ? wx::WantedKeys{} : wanted;
    w.grabbed_before = w.grabbed;
    // A field's key stays down past the end of its edit as well: the
    // keyboard goes back to the host next, and the key's repeats with it.
    const std::bitset<256> held = wants_keyboard ? std::bitset<256>{} : w.keys_taken;
    // Raw key events before any grab or the focus can give the editor a
    // press, so each press it reads has its raw press before it (requests
    // take effect in order); none while no press can come.
    const bool presses_can_come = !grab.empty() || wants_keyboard || w.keys_held.any();
    if (presses_can_come) select_raw_keys(w, true);
    if (!(grab == w.grabbed) || w.grabs_stale || held != w.grabs_held) {
        set_key_grabs(w, with_held_codes(grabs_for(w.display, grab), held));
        w.grabbed = grab;
        w.grabs_held = held;
        w.grabs_stale = false;
    }
    set_root_holds(w, held);
    watch_held(w.key_watch, held);
    // Key events only while a field edits: a field's key still down after
    // its edit ended is held by its grab, and releases selected then would
    // take the host's own (a Space let go meanwhile). Its release may reach
    // the host, as a panel's key's may; the key map ends it for the panels.
    select_key_events(w, wants_keyboard ? KeyPressMask | KeyReleaseMask : 0);
    if (!presses_can_come) select_raw_keys(w, false);
}

void follow_focus(X11Window& w, bool wants_keyboard) {
    // The focus events keep `focused` current, so no round trip asks the server each tick.
    // The focus is asked for when a field starts to edit, and asked again only
    // until it arrives: once the user took it elsewhere, the field has ended
    // its edit, and a click into it (or a panel focusing one) starts the next.
    // (A press of the editor's that a window manager turned into a focus
    // change asks for it again: translate_x_event.) The window that held the
    // keyboard at the start gets it back at the end.
    if (wants_keyboard && !w.keyboard_wanted) {
        w.taking_focus = !w.focused;
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(w.display, &focus, &revert);
        w.focus_before = focus == w.window ? None : focus;  // PointerRoot is kept as such
    }
    // One more frame since the editor's last click.
    w.frames_since_click = std::min(w.frames_since_click + 1, X11Window::k_no_recent_click);
    if (!wants_keyboard) w.taking_focus = false;
    w.keyboard_wanted = wants_keyboard;
    if (w.taking_focus) {
        XSetInputFocus(w.display, w.window, RevertToParent, CurrentTime);
    } else if (!wants_keyboard && w.focused) {
        give_focus_back(w);
    }
}

void give_focus_back(X11Window& w) {
    XWindowId to = w.parent;
    if (w.focus_before == PointerRoot) {
        to = PointerRoot;  // the keyboard follows the pointer again
    } else if (w.focus_before != None) {
        XErrorTrap trap(w.display);  // the window may be gone
        XWindowAttributes a{};
        if (XGetWindowAttributes(w.display, w.focus_before, &a) != 0 && trap.sync() == 0 && a.map_state == IsViewable)
            to = w.focus_before;
    }
    XSetInputFocus(w.display, to, RevertToParent, CurrentTime);
}

}  // namespace quelvor::gui
