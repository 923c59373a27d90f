#pragma once
// The editor's child window in the host's X11 window, with its own X
// connection and a GLX context for OpenGL 3.3.
//
// [main-thread] Everything here runs on the thread that drives the GUI
// extension (the host's main thread); the connection is used by no other
// thread but the window's key watch (x11_key_watch.h), which holds the
// display while it does.
// Xlib's own headers stay in the .cpp files: their macros (Status, Bool,
// None) would collide with names elsewhere in the tree.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "wx/types.h"

struct _XDisplay;
union _XEvent;
struct _XIM;
struct _XIC;
struct __GLXcontextRec;

namespace quelvor::gui {

struct GlPainter;
class KeyWatch;
struct DragOut;
using XWindowId = unsigned long;  // Window, Atom, Cursor, Colormap and Time are all XIDs of this width


enum class PointerShape : std::uint8_t { arrow, hand, text, move, not_allowed, resize_ew, resize_ns };

struct XAtoms {
    XWindowId xdnd_aware, xdnd_enter, xdnd_position, xdnd_status, xdnd_leave, xdnd_drop, xdnd_finished, xdnd_selection,
        xdnd_type_list, xdnd_action_copy, text_uri_list, xdnd_proxy, transfer;
};

// A drop in progress (XDND target side).
struct XdndDrop {
    XWindowId source = 0;
    int version = 0;
    bool acceptable = false;  // the source offers "text/uri-list"
    int x = 0, y = 0;         // last position, window pixels
    XWindowId time = 0;
    bool list_asked = false;  // the file list was asked for while the drag hovers
    bool dropping = false;    // the next list that arrives is the drop's
};

struct X11Window {
    _XDisplay* display = nullptr;
    XWindowId window = 0;
    XWindowId parent = 0;
    XWindowId colormap = 0;
    __GLXcontextRec* context = nullptr;
    GlPainter* painter = nullptr;
    XAtoms atoms{};
    int width = 0, height = 0;  // physical pixels, from the last configure
    bool mapped = false;
    bool focused = false;
    // The editor asks for the focus when a text field starts to want the
    // keyboard, until it arrives; again while the same edit lasts only when a
    // press of its own moved the focus within its top-level (a window manager
    // that focuses the host's window on every click).
    bool keyboard_wanted = false;  // a text field held the keyboard after the last frame
    bool taking_focus = false;
    // The window that held the keyboard when a field took it (the host's own
    // focus window, say, or PointerRoot where the keyboard followed the
    // pointer): it gets the keyboard back when the edit ends. None (the
    // parent gets it) once the keyboard has left the editor.
    XWindowId focus_before = 0;
    // A focus change that comes right after a click of the editor's is the
    // click's: a window manager that lets the press through before it
    // focuses the host's window, or a host that focuses itself once it saw
    // the click. Frames drawn since the editor read a press or release of
    // its own over its window (a wheel turn is none), while the pointer
    // stayed over it; k_no_recent_click when there was none.
    static constexpr int k_no_recent_click = 1 << 20;
    int frames_since_click = k_no_recent_click;
    // Typed text composes through an input context (the locale's input
    // method, or Xlib's own with the locale's compose table): dead keys and
    // the compose key give their characters. Both null where none opens.
    _XIM* im = nullptr;
    _XIC* ic = nullptr;
    long ic_events = 0;  // what the input context needs selected besides the keys
    // The window selects key events only while a text field holds the
    // keyboard; otherwise X hands every key to the host's windows itself.
    long key_events = 0;  // the key part of the window's event mask
    // The keys the panels act on without a text field come by passive grabs
    // of exactly those key codes and modifier sets (in every keyboard group,
    // never with Super): X gives the editor these presses while the pointer
    // is over it, and the host the rest. The grabs freeze the keyboard until
    // the editor has read the press (or the key watch gave it away), then end
    // at once (a key a panel asked for in the group in use) or replay it to
    // the host (any other), so no later key is held from the host.
    std::vector<std::uint32_t> key_grabs;  // sorted; key code << 16 | modifier set (0x8000 for any)
    wx::WantedKeys grabbed;         // the keys the grabs stand for
    wx::WantedKeys grabbed_before;  // and before their last change, for keys read since
    bool grabs_stale = false;       // the keyboard's mapping or group changed
    int xkb_event = -1;             // the XKB extension's first event code; -1 without it
    unsigned key_group = 0;         // the keyboard group (layout) in use, from XKB's state events
    std::bitset<256> keys_held;     // key codes whose press the editor took, until their release
    std::bitset<256> keys_typed;    // those of them a text field took (by the focus)
    std::array<wx::Key, 256> held_as{};  // the key each held code was pressed as, which its release ends
    // A key the editor took from the server stays its own until it is let
    // go: while no field edits, its code stays grabbed (with any modifiers)
    // as long as it is down, whatever the panels want meanwhile, so X's
    // repeats of it reach the panel that still asks for the key, or no one,
    // and never the host (a field's key too, once its edit ended).
    std::bitset<256> keys_taken;   // codes of keys_held whose press came from the server
    std::bitset<256> grabs_held;   // the held codes the grabs stand for
    // The window's grabs act only while the focus is in the editor or the
    // pointer over it; a held code is also grabbed on the root window, which
    // X consults whatever window has the focus and wherever the pointer is,
    // so the key stays the editor's after the pointer or the keyboard left.
    // That grab's events name the root window; X sends each repeat as a
    // release and a press of one time, so a press of a held code that no such
    // release comes before is a new press (the key was let go meanwhile).
    XWindowId root = 0;
    std::bitset<256> root_holds;  // the held codes grabbed on the root window, in at least one state
    std::bitset<256> root_asked;  // the held codes those grabs were asked for (another client may hold one)
    std::array<XWindowId, 256> repeat_released_at{};  // the time of each code's last release by that grab
    // A key pressed for another client stays that client's until it is let
    // go: X's repeats of it come as presses the editor's grabs take (or the
    // host hands on) once the pointer is over the editor, but they are not
    // the panels'. XInput 2's raw key events tell the server's own presses
    // and releases on every keyboard, whoever gets them, and never a repeat:
    // a press the editor reads is one made anew only when its raw press, at
    // the same time, came first. They are selected (on the root window)
    // before any grab or field could give the editor a press, and only then.
    int xi_opcode = -1;  // the extension's opcode; -1 without XInput 2.1 (every press then counts as anew)
    bool raw_keys_selected = false;
    // A key's time down, from its raw press to its raw release (server
    // times); a key down as the selection began is down from before any time.
    struct RawPress {
        std::uint32_t pressed = 0, released = 0;
        unsigned code = 0;
        bool used = false;
        bool down = false;    // no release read yet
        bool before = false;  // down as the selection began
    };
    std::array<RawPress, 64> raw_presses{};  // the latest read, the newest at raw_press_slot - 1
    std::size_t raw_press_slot = 0;
    std::bitset<256> raw_down;        // codes down by the raw events (or the key map as the selection began)
    std::bitset<256> read_since_raw;  // codes with a press read since their raw press (or down before it began)
    // Bounds the freeze a grabbed press starts while the host's main loop
    // reads nothing (null where Xlib has no threads).
    KeyWatch* key_watch = nullptr;
    // Present by copying changed rectangles of a back buffer that is never
    // swapped (GLX_MESA_copy_sub_buffer), so only those reach the server;
    // null where the driver lacks it, and frames are swapped whole.
    void (*copy_sub_buffer)(_XDisplay*, XWindowId, int, int, int, int) = nullptr;
    bool exposed = true;  // the server lost the window's pixels: present all of them next
    int kept_width = 0, kept_height = 0;  // the size the kept back buffer was made at
    PointerShape cursor_shown = PointerShape::arrow;
    XWindowId cursors[7] = {};
    XdndDrop drop;
    // A drag of files out of the window (xdnd.h), from its start until the
    // editor has seen it end; the toolkit hears of the release once the
    // user has let go, at the point the drag started from.
    DragOut* drag = nullptr;
    wx::Vec2 drag_from{};
    bool drag_release_told = false;
};

// Null with the reason in `error` when the display, the visual, the context
// or the painter cannot be made; nothing is left behind then.
X11Window* open_x11_window(unsigned long parent, int width, int height, std::string& error);
void close_x11_window(X11Window* w);

// While alive, X errors (a host that destroyed its window under ours, for
// example) are counted instead of ending the process through Xlib's default
// handler; the previous handler comes back at the end, after a sync.
class XErrorTrap {
public:
    explicit XErrorTrap(_XDisplay* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    // Errors so far, after waiting for the server to answer everything sent.
    int sync();

private:
    _XDisplay* display_;
    int (*previous_)(_XDisplay*, void*);
    int start_;
};

// Makes the window's context current for a frame and puts back whatever the
// host had current afterwards.
class GlScope {
public:
    explicit GlScope(X11Window& w);
    ~GlScope();
    GlScope(const GlScope&) = delete;
    GlScope& operator=(const GlScope&) = delete;
    bool ok() const { return ok_; }

private:
    _XDisplay* prev_display_;
    XWindowId prev_draw_, prev_read_;
    __GLXcontextRec* prev_context_;
    bool ok_ = false;
};

// Sets the key part of the window's event mask (KeyPressMask, KeyReleaseMask).
void select_key_events(X11Window& w, long mask);
// Holds passive grabs of exactly `grabs` (sorted, as X11Window::key_grabs)
// on the window, changing only those that differ. The keyboard freezes when
// one takes a press, until end_key_grab.
void set_key_grabs(X11Window& w, std::vector<std::uint32_t> grabs);
// Holds a grab of each code in `held` on the root window, whatever the
// modifiers (in the states no other client grabs there, where one does), and
// lets the others go. A code is recorded in `root_holds` only where X granted
// a grab of it; each is asked for once while it stays held.
void set_root_holds(X11Window& w, const std::bitset<256>& held);
// Selects XInput 2's raw key presses and releases on the root window, or
// no longer; a new selection forgets what the last one read, and counts the
// keys down as it begins (one round trip) as pressed before it.
void select_raw_keys(X11Window& w, bool on);
// Ends the keyboard grab a press at `time` started (if it still holds):
// keeping the press, or replaying it to the windows X would have given it to
// without the grab. Either way the keyboard moves on as without a grab.
void end_key_grab(X11Window& w, XWindowId time, bool replay);

void show_cursor(X11Window& w, PointerShape shape);
// Whether the window and all its ancestors are mapped (one round trip).
bool window_viewable(X11Window& w);

}  // namespace quelvor::gui
