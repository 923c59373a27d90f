#include "xdnd.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace quelvor::gui {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void send_client(X11Window& w, ::Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = w.display;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(w.display, to, False, NoEventMask, &e);
}

bool offers_uri_list(X11Window& w, const XClientMessageEvent& enter) {
    const Atom want = w.atoms.text_uri_list;
    if ((enter.data.l[1] & 1) == 0) {
        for (int i = 2; i < 5; ++i)
            if (static_cast<Atom>(enter.data.l[i]) == want) return true;
        return false;
    }
    // More than three types: the list is a property of the source window.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(w.display, static_cast<::Window>(enter.data.l[0]), w.atoms.xdnd_type_list, 0, 1024, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == want;
    }
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view body) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || !line.starts_with("file:")) continue;
        line.remove_prefix(5);
        if (line.starts_with("//")) {
            line.remove_prefix(2);
            const std::size_t slash = line.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string_view host = line.substr(0, slash);
            if (!host.empty() && host != "localhost") continue;  // another machine's file
            line.remove_prefix(slash);
        }
        if (line.empty() || line.front() != '/') continue;
        std::string path;
        bool bad = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '%') {
                const int hi = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
                const int lo = i + 2 < line.size() ? hex_digit(line[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    bad = true;
                    break;
                }
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                path += line[i];
            }
        }
        if (bad || path.find('\0') != std::string::npos) continue;
        out.push_back(std::move(path));
    }
    return out;
}

std::string file_uri(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string s = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            s += static_cast<char>(c);
        } else {
            s += '%';
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s;
}

bool handle_xdnd_event(X11Window& w, const XEvent& ev, EditorState& st, double scale) {
    XdndDrop& d = w.drop;
    if (ev.type == SelectionNotify) {
        if (ev.xselection.property != w.atoms.transfer || ev.xselection.requestor != w.window) return false;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string body;
        if (XGetWindowProperty(w.display, w.window, w.atoms.transfer, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && format == 8)
            body.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr) XFree(data);
        if (!d.dropping) {
            // The list asked for while the drag hovers: the panels mark where it would land.
            if (d.source != 0 && st.jobs.inbox.drag_hover) st.jobs.inbox.drag_hover->paths = paths_from_uri_list(body);
            return true;
        }
        std::vector<std::string> paths = paths_from_uri_list(body);
        const bool accepted = !paths.empty();
        // The panel under the drop point sees the pointer there.
        wx::InputEvent moved;
        moved.kind = wx::InputEvent::Kind::pointer_moved;
        moved.pos = {static_cast<float>(d.x / scale), static_cast<float>(d.y / scale)};
        st.input.push_back(std::move(moved));
        clap::store_dropped_files(st.jobs.inbox, std::move(paths));
        if (d.source != 0)
            send_client(w, d.source, w.atoms.xdnd_finished, static_cast<long>(w.window), accepted ? 1 : 0,
                        accepted ? static_cast<long>(w.atoms.xdnd_action_copy) : 0, 0, 0);
        d = {};
        return true;
    }
    if (ev.type != ClientMessage || ev.xclient.window != w.window) return false;
    const XClientMessageEvent& m = ev.xclient;
    const ::Window source = static_cast<::Window>(m.data.l[0]);
    if (m.message_type == w.atoms.xdnd_enter) {
        d = {};
        d.source = source;
        d.version = static_cast<int>((static_cast<unsigned long>(m.data.l[1]) >> 24) & 0xff);
        d.acceptable = offers_uri_list(w, m);
        st.jobs.inbox.drag_hover = DragHover{.files = d.acceptable};
        return true;
    }
    if (m.message_type == w.atoms.xdnd_position) {
        if (source != d.source) return true;
        // Root coordinates of the pointer, to our window's.
        const int rx = static_cast<int>((static_cast<unsigned long>(m.data.l[2]) >> 16) & 0xffff);
        const int ry = static_cast<int>(static_cast<unsigned long>(m.data.l[2]) & 0xffff);
        ::Window child = 0;
        const int was_x = d.x, was_y = d.y;
        XTranslateCoordinates(w.display, DefaultRootWindow(w.display), w.window, rx, ry, &d.x, &d.y, &child);
        d.time = static_cast<Time>(m.data.l[3]);
        // The source holds the pointer grab, so no motion of ours tells the
        // panels where the drag is: each new position is queued as one.
        auto& hover = st.jobs.inbox.drag_hover;
        if (!hover) hover = DragHover{.files = d.acceptable};
        const wx::Vec2 at = {static_cast<float>(d.x / scale), static_cast<float>(d.y / scale)};
        if (!d.list_asked || d.x != was_x || d.y != was_y) {
            wx::InputEvent moved;
            moved.kind = wx::InputEvent::Kind::pointer_moved;
            moved.pos = at;
            st.input.push_back(std::move(moved));
        }
        hover->x = at.x;
        hover->y = at.y;
        // Read the offered list now, not only at the drop, as other X11 toolkits do.
        if (d.acceptable && !d.list_asked) {
            XConvertSelection(w.display, w.atoms.xdnd_selection, w.atoms.text_uri_list, w.atoms.transfer, w.window,
                              d.version >= 1 ? d.time : CurrentTime);
            d.list_asked = true;
        }
        send_client(w, source, w.atoms.xdnd_status, static_cast<long>(w.window), d.acceptable ? 1 : 0, 0, 0,
                    d.acceptable ? static_cast<long>(w.atoms.xdnd_action_copy) : 0);
        return true;
    }
    if (m.message_type == w.atoms.xdnd_leave) {
        if (source != d.source) return true;
        d = {};
        st.jobs.inbox.drag_hover.reset();
        wx::InputEvent gone;
        gone.kind = wx::InputEvent::Kind::pointer_gone;
        st.input.push_back(std::move(gone));
        return true;
    }
    if (m.message_type == w.atoms.xdnd_drop) {
        if (source != d.source) return true;
        st.jobs.inbox.drag_hover.reset();
        if (!d.acceptable) {
            send_client(w, source, w.atoms.xdnd_finished, static_cast<long>(w.window), 0, 0, 0, 0);
            d = {};
            return true;
        }
        const Time t = d.version >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
        d.dropping = true;
        XConvertSelection(w.display, w.atoms.xdnd_selection, w.atoms.text_uri_list, w.atoms.transfer, w.window, t);
        return true;
    }
    return false;
}

std::string uri_list_of_existing(const std::vector<std::string>& paths) {
    std::string body;
    for (const auto& p : paths) {
        struct stat st{};
        if (p.empty() || p.front() != '/' || stat(p.c_str(), &st) != 0) continue;  // links are followed
        body += file_uri(p) + "\r\n";
    }
    return body;
}

// The drag runs on a connection of its own, through XCB: its errors (a
// target that went away mid-drag) come back as values on that connection
// instead of through Xlib's one handler for the whole process, which the
// host's toolkit owns (and may abort in) while the editor's thread is not
// inside a frame.
struct DragOut {
    std::string display_name;
    std::string body;                 // the "text/uri-list" offered
    std::uint32_t editor_window = 0;  // no drop target, and watched for being destroyed
    std::uint32_t cursor = 0;         // shown while held where the drag's own cursors cannot be made
    std::uint8_t escape = 0;          // Escape's key code
    int wake[2] = {-1, -1};           // a byte on it ends the drag
    std::atomic<bool> let_go{false}, over{false};
    std::thread thread;
};

namespace {

constexpr auto k_longest_drag = std::chrono::minutes(2);
// A target let go over before it ever answered (a host busy since the drag
// reached it) has this long to say whether it takes the files; silent that
// long, it is taken as refusing. As long as the protocol's own source waits.
constexpr auto k_status_wait = std::chrono::seconds(10);
// A target that took the drop is served until it says it is done or its
// window goes, however long it is busy before it reads the list; no target
// is served longer than this after the drop.
constexpr auto k_longest_serve = std::chrono::minutes(1);
constexpr std::uint32_t k_grab_events = XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
// Escape that ended the drag stays held by the drag until let go, so its
// repeats reach no one; no longer than this.
constexpr auto k_escape_hold = std::chrono::seconds(10);

enum : std::size_t {
    a_aware, a_proxy, a_enter, a_position, a_status, a_leave, a_drop, a_finished, a_selection, a_copy, a_uri_list,
    a_targets, a_count
};
constexpr const char* k_atom_names[a_count] = {
    "XdndAware", "XdndProxy", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
    "XdndDrop", "XdndFinished", "XdndSelection", "XdndActionCopy", "text/uri-list", "TARGETS"};

template <class T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

class DragSession {
public:
    DragSession(DragOut& o, xcb_connection_t* c, xcb_screen_t* screen) : o_(o), c_(c), screen_(screen), root_(screen->root) {}

    bool start();
    void run();
    void finish();

private:
    enum class Phase { dragging, releasing, dropped, escape_held, done };

    void send(xcb_window_t to, xcb_window_t about, std::size_t type, std::uint32_t l1, std::uint32_t l2,
              std::uint32_t l3, std::uint32_t l4);
    xcb_window_t find_target(int rx, int ry, xcb_window_t& send_to, int& version);
    void moved(int rx, int ry, xcb_timestamp_t t);
    void send_position();
    void leave();
    void released(xcb_timestamp_t t);
    void decide_drop();
    void answer(const xcb_selection_request_event_t& req);
    void let_go();
    void status(const xcb_client_message_event_t& m);
    bool inside_same_answer() const {
        return at_x_ >= same_x_ && at_x_ < same_x_ + same_w_ && at_y_ >= same_y_ && at_y_ < same_y_ + same_h_;
    }
    void show_answer();
    void handle(const xcb_generic_event_t* ev);
    bool aware(xcb_window_t w, int& version);
    bool watch(xcb_window_t w);

    DragOut& o_;
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_window_t root_;
    DragCursors cursors_;
    xcb_cursor_t shown_ = XCB_CURSOR_NONE;
    xcb_window_t window_ = 0;
    xcb_atom_t atoms_[a_count] = {};
    Phase phase_ = Phase::dragging;
    std::chrono::steady_clock::time_point deadline_{};
    xcb_window_t target_ = 0, send_to_ = 0;
    int version_ = 0;
    bool accepted_ = false;        // the target's last answer
    bool answered_ = false;        // the target has answered at all
    bool status_pending_ = false;  // a position was sent and not answered yet
    bool position_waiting_ = false;  // a newer one to send once it is
    int at_x_ = 0, at_y_ = 0;
    // Where the target said its answer stays the same (root coordinates):
    // no positions are sent while the pointer moves inside it.
    int same_x_ = 0, same_y_ = 0, same_w_ = 0, same_h_ = 0;
    xcb_timestamp_t at_time_ = XCB_CURRENT_TIME, release_time_ = XCB_CURRENT_TIME;
    bool escape_released_ = false;
};

void DragSession::send(xcb_window_t to, xcb_window_t about, std::size_t type, std::uint32_t l1, std::uint32_t l2,
                       std::uint32_t l3, std::uint32_t l4) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = about;
    e.type = atoms_[type];
    e.data.data32[0] = window_;
    e.data.data32[1] = l1;
    e.data.data32[2] = l2;
    e.data.data32[3] = l3;
    e.data.data32[4] = l4;
    xcb_send_event(c_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
}

// Told when `w` is destroyed; false when it is gone already. Selecting its
// events is itself the check, so it cannot go unseen between the two.
bool DragSession::watch(xcb_window_t w) {
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* e =
        xcb_request_check(c_, xcb_change_window_attributes_checked(c_, w, XCB_CW_EVENT_MASK, &structure));
    const bool there = e == nullptr;
    std::free(e);
    return there;
}

bool DragSession::aware(xcb_window_t w, int& version) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atoms_[a_aware], XCB_ATOM_ANY, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.p) < 4) return false;
    version = static_cast<int>(*static_cast<const std::uint32_t*>(xcb_get_property_value(r.p)));
    return true;
}

// The deepest window under the root point that takes drops, with the
// window its messages go to (its XdndProxy when it names one) and the XDND
// version both speak. None over the editor itself: it is the source.
// Override-redirect windows (tooltips, menus, another drag's icon) are
// looked through, as the desktop's own drags do: a busy host leaves its
// tooltip under the pointer, and toolkits mark those as taking drops too.
xcb_window_t DragSession::find_target(int rx, int ry, xcb_window_t& send_to, int& version) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return 0;
    const xcb_window_t* tops = xcb_query_tree_children(tree.p);
    const int count = xcb_query_tree_children_length(tree.p);
    std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<std::size_t>(count));
    std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {  // asked all at once: one round trip
        attributes[static_cast<std::size_t>(i)] = xcb_get_window_attributes(c_, tops[i]);
        geometries[static_cast<std::size_t>(i)] = xcb_get_geometry(c_, tops[i]);
    }
    std::vector<bool> holds(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, attributes[static_cast<std::size_t>(i)], nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, geometries[static_cast<std::size_t>(i)], nullptr));
        holds[static_cast<std::size_t>(i)] =
            a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
            a->override_redirect == 0 && rx >= g->x && ry >= g->y && rx < g->x + g->width + 2 * g->border_width &&
            ry < g->y + g->height + 2 * g->border_width;
    }
    int top = count - 1;  // the top of the stack first
    while (top >= 0 && !holds[static_cast<std::size_t>(top)]) --top;
    xcb_window_t found = 0;
    int found_version = 0;
    if (top >= 0) {
        xcb_window_t cur = tops[top];
        for (int depth = 0; depth < 32 && cur != XCB_WINDOW_NONE; ++depth) {
            if (cur == o_.editor_window) return 0;
            int v = 0;
            if (aware(cur, v)) {
                found = cur;
                found_version = v;
            }
            Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
                c_,
                xcb_translate_coordinates(c_, root_, cur, static_cast<std::int16_t>(rx), static_cast<std::int16_t>(ry)),
                nullptr));
            cur = r && r->same_screen ? r->child : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
        }
    }
    if (found == 0) return 0;
    send_to = found;
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, found, atoms_[a_proxy], XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (p && p->format == 32 && xcb_get_property_value_length(p.p) >= 4) {
        const xcb_window_t proxy = *static_cast<const xcb_window_t*>(xcb_get_property_value(p.p));
        if (proxy != XCB_WINDOW_NONE) send_to = proxy;
    }
    version = std::min(found_version, 5);
    return found;
}

void DragSession::leave() {
    if (target_ != 0) send(send_to_, target_, a_leave, 0, 0, 0, 0);
    target_ = send_to_ = 0;
    accepted_ = answered_ = status_pending_ = position_waiting_ = false;
    same_w_ = same_h_ = 0;
    show_answer();
}

// The held pointer shows what the target under it last said, as the
// desktop's own drags do.
void DragSession::show_answer() {
    if (phase_ != Phase::dragging || o_.let_go) return;  // the grab is gone
    xcb_cursor_t want = target_ != 0 && accepted_ ? cursors_.copy : cursors_.refused;
    if (want == XCB_CURSOR_NONE) want = o_.cursor;
    if (want == shown_) return;
    shown_ = want;
    xcb_change_active_pointer_grab(c_, want, XCB_CURRENT_TIME, k_grab_events);
}

void DragSession::status(const xcb_client_message_event_t& m) {
    accepted_ = (m.data.data32[1] & 1) != 0;
    answered_ = true;
    status_pending_ = false;
    // Unless bit 1 asks for them, no positions while the pointer stays in
    // the rectangle the target gives: its answer is the same there.
    const bool wants_all = (m.data.data32[1] & 2) != 0;
    same_x_ = static_cast<std::int16_t>(m.data.data32[2] >> 16);
    same_y_ = static_cast<std::int16_t>(m.data.data32[2] & 0xffff);
    same_w_ = wants_all ? 0 : static_cast<int>(m.data.data32[3] >> 16);
    same_h_ = wants_all ? 0 : static_cast<int>(m.data.data32[3] & 0xffff);
    show_answer();
}

void DragSession::send_position() {
    send(send_to_, target_, a_position, 0,
         (static_cast<std::uint32_t>(at_x_ & 0xffff) << 16) | static_cast<std::uint32_t>(at_y_ & 0xffff), at_time_,
         atoms_[a_copy]);
    status_pending_ = true;
    position_waiting_ = false;
}

void DragSession::moved(int rx, int ry, xcb_timestamp_t t) {
    at_x_ = rx;
    at_y_ = ry;
    at_time_ = t;
    xcb_window_t to = 0;
    int v = 0;
    const xcb_window_t found = find_target(rx, ry, to, v);
    if (found != target_) {
        leave();
        if (found != 0) {
            target_ = found;
            send_to_ = to;
            version_ = v;
            send(send_to_, target_, a_enter, static_cast<std::uint32_t>(version_) << 24, atoms_[a_uri_list], 0, 0);
        }
    }
    if (target_ == 0) return;
    if (status_pending_) position_waiting_ = true;  // sent once the last one is answered
    else if (!inside_same_answer()) send_position();
}

void DragSession::let_go() {
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    if (phase_ != Phase::escape_held) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    o_.let_go = true;
}

// Dropped where the target's last answer took the files, even with a later
// position not answered yet: a busy target reads the drop after it.
void DragSession::decide_drop() {
    if (target_ != 0 && accepted_ && watch(target_)) {  // a target whose window went reads nothing
        send(send_to_, target_, a_drop, 0, release_time_, 0, 0);
        phase_ = Phase::dropped;
        deadline_ = std::chrono::steady_clock::now() + k_longest_serve;
    } else {
        leave();
        phase_ = Phase::done;
    }
}

void DragSession::released(xcb_timestamp_t t) {
    release_time_ = t;
    let_go();
    if (target_ != 0 && !answered_) {
        // The target has not said yet whether it takes the files.
        phase_ = Phase::releasing;
        deadline_ = std::chrono::steady_clock::now() + k_status_wait;
        return;
    }
    decide_drop();
}

void DragSession::answer(const xcb_selection_request_event_t& req) {
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = req.time;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.property = XCB_ATOM_NONE;
    const xcb_atom_t property = req.property != XCB_ATOM_NONE ? req.property : req.target;
    // One request carries the whole list (the limit is in 4-byte units).
    const std::size_t room = static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4 - 64;
    if (req.selection == atoms_[a_selection] && req.target == atoms_[a_uri_list] && o_.body.size() <= room) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, property, atoms_[a_uri_list], 8,
                            static_cast<std::uint32_t>(o_.body.size()), o_.body.data());
        reply.property = property;
    } else if (req.selection == atoms_[a_selection] && req.target == atoms_[a_targets]) {
        const xcb_atom_t offered[] = {atoms_[a_targets], atoms_[a_uri_list]};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 2, offered);
        reply.property = property;
    }
    xcb_send_event(c_, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
    xcb_flush(c_);
}

void DragSession::handle(const xcb_generic_event_t* ev) {
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == 0) return;  // an error: a window that went away; the next move looks again
    if (type == XCB_SELECTION_REQUEST) {
        answer(*reinterpret_cast<const xcb_selection_request_event_t*>(ev));
        return;
    }
    if (type == XCB_DESTROY_NOTIFY) {
        const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window;
        if (gone == o_.editor_window && (phase_ == Phase::dragging || phase_ == Phase::releasing)) {
            // The host took the editor's window away: the drag goes with it.
            leave();
            phase_ = Phase::done;
        } else if (gone == target_ && phase_ == Phase::dropped) {
            phase_ = Phase::done;  // the target went before it finished: no one is left to serve
        }
        return;
    }
    if (type == XCB_SELECTION_CLEAR) {
        // Another program's drag took the selection: ours has nothing left to offer.
        if (phase_ == Phase::dragging || phase_ == Phase::releasing) leave();
        if (phase_ != Phase::escape_held) phase_ = Phase::done;
        return;
    }
    switch (phase_) {
    case Phase::dragging:
        if (type == XCB_MOTION_NOTIFY) {
            const auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
            moved(m->root_x, m->root_y, m->time);
        } else if (type == XCB_BUTTON_RELEASE) {
            const auto* b = reinterpret_cast<const xcb_button_release_event_t*>(ev);
            if (b->detail == 1) released(b->time);  // a drop as soon as the left button is up
        } else if (type == XCB_KEY_PRESS) {
            if (reinterpret_cast<const xcb_key_press_event_t*>(ev)->detail == o_.escape) {
                leave();
                phase_ = Phase::escape_held;
                deadline_ = std::chrono::steady_clock::now() + k_escape_hold;
                let_go();
            }
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if (m->type == atoms_[a_status] && target_ != 0 &&
                (m->data.data32[0] == target_ || m->data.data32[0] == send_to_)) {
                status(*m);
                if (position_waiting_ && !inside_same_answer()) send_position();
                position_waiting_ = false;
            }
        }
        break;
    case Phase::releasing:
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if (m->type == atoms_[a_status] && (m->data.data32[0] == target_ || m->data.data32[0] == send_to_)) {
                status(*m);
                decide_drop();
            }
        }
        break;
    case Phase::dropped:
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if (m->type == atoms_[a_finished] && (m->data.data32[0] == target_ || m->data.data32[0] == send_to_)) {
                phase_ = Phase::done;
            }
        }
        break;
    case Phase::escape_held:
        if (type == XCB_KEY_RELEASE && reinterpret_cast<const xcb_key_release_event_t*>(ev)->detail == o_.escape)
            escape_released_ = true;  // a repeat's release, unless its press of the same time comes next
        else if (type == XCB_KEY_PRESS && reinterpret_cast<const xcb_key_press_event_t*>(ev)->detail == o_.escape)
            escape_released_ = false;
        break;
    case Phase::done: break;
    }
}

bool DragSession::start() {
    xcb_intern_atom_cookie_t cookies[a_count];
    for (std::size_t i = 0; i < a_count; ++i) {
        cookies[i] = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(k_atom_names[i])), k_atom_names[i]);
    }
    for (std::size_t i = 0; i < a_count; ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, cookies[i], nullptr));
        if (!r) return false;
        atoms_[i] = r->atom;
    }
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, 0, window_, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    xcb_set_selection_owner(c_, window_, atoms_[a_selection], XCB_CURRENT_TIME);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[a_selection]), nullptr));
    if (!owner || owner->owner != window_) return false;
    if (!watch(o_.editor_window)) return false;  // the host destroyed it already
    // The editor let its own grab of the press go just before; it may
    // still be on its way to the server. Over the editor, the source, no
    // drop is taken.
    cursors_ = load_drag_cursors(c_, screen_);
    shown_ = cursors_.refused != XCB_CURSOR_NONE ? cursors_.refused : o_.cursor;
    bool grabbed = false;
    for (int attempt = 0; attempt < 20 && !grabbed; ++attempt) {
        Reply<xcb_grab_pointer_reply_t> g(xcb_grab_pointer_reply(
            c_,
            xcb_grab_pointer(c_, 0, root_, k_grab_events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE,
                             shown_, XCB_CURRENT_TIME),
            nullptr));
        grabbed = g && g->status == XCB_GRAB_STATUS_SUCCESS;
        if (!grabbed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!grabbed) return false;
    Reply<xcb_grab_keyboard_reply_t> k(xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    (void)k;  // without the keyboard the drag still runs; only Escape cannot end it
    // Let go already, before the grab took: nothing to drop.
    Reply<xcb_query_pointer_reply_t> q(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    if (!q || (q->mask & XCB_KEY_BUT_MASK_BUTTON_1) == 0) return false;
    deadline_ = std::chrono::steady_clock::now() + k_longest_drag;
    moved(q->root_x, q->root_y, XCB_CURRENT_TIME);
    xcb_flush(c_);
    return true;
}

void DragSession::run() {
    const int xfd = xcb_get_file_descriptor(c_);
    while (phase_ != Phase::done) {
        if (xcb_connection_has_error(c_)) return;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
            handle(ev);
            std::free(ev);
        }
        if (phase_ == Phase::done) break;  // the thread ends with the drag, not at the next wake
        if (phase_ == Phase::escape_held && escape_released_) {
            // Its repeats come as a release and a press of one time: a
            // release with no press after it is the key let go.
            xcb_flush(c_);
            pollfd p{xfd, POLLIN, 0};
            xcb_generic_event_t* next = poll(&p, 1, 20) > 0 ? xcb_poll_for_event(c_) : nullptr;
            if (next == nullptr) break;
            handle(next);
            std::free(next);
            continue;
        }
        xcb_flush(c_);
        const auto now = std::chrono::steady_clock::now();
        // A target silent at the release is taken as refusing; one served the longest gets no more.
        if (now >= deadline_) {
            if (phase_ == Phase::dragging || phase_ == Phase::releasing) leave();
            return;
        }
        pollfd fds[2] = {{xfd, POLLIN, 0}, {o_.wake[0], POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
        poll(fds, 2, static_cast<int>(std::clamp<long long>(left, 1, 1000)));
        if (fds[1].revents != 0) {  // ended from the editor
            if (phase_ == Phase::dragging || phase_ == Phase::releasing) leave();
            return;
        }
    }
}

void DragSession::finish() {
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    if (window_ != 0) xcb_destroy_window(c_, window_);
    for (const xcb_cursor_t cursor : {cursors_.copy, cursors_.refused})
        if (cursor != XCB_CURSOR_NONE) xcb_free_cursor(c_, cursor);
    // A round trip: the server drops what it has not read yet of a
    // connection that closes, the target's last message among it.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    o_.let_go = true;
}

void run_drag_out(DragOut& o) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(o.display_name.c_str(), &screen);
    if (c != nullptr && xcb_connection_has_error(c) == 0) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
        if (it.rem > 0) {
            DragSession s(o, c, it.data);
            if (s.start()) s.run();
            s.finish();
        }
    }
    // Closing the connection also ends whatever grab or selection it still holds.
    if (c != nullptr) xcb_disconnect(c);
    o.let_go = true;
    o.over = true;
}

// The first of the names the theme has; the last names are the core font's.
xcb_cursor_t first_cursor(xcb_cursor_context_t* ctx, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const xcb_cursor_t c = xcb_cursor_load_cursor(ctx, name); c != XCB_CURSOR_NONE) return c;
    return XCB_CURSOR_NONE;
}

}  // namespace

DragCursors load_drag_cursors(xcb_connection_t* c, xcb_screen_t* screen) {
    xcb_cursor_context_t* ctx = nullptr;
    if (xcb_cursor_context_new(c, screen, &ctx) < 0) return {};
    DragCursors out;
    out.copy = first_cursor(ctx, {"dnd-copy", "copy", "plus"});
    out.refused = first_cursor(ctx, {"dnd-no-drop", "no-drop", "not-allowed", "circle"});
    xcb_cursor_context_free(ctx);
    return out;
}

DragOut* start_drag_out(X11Window& w, const std::vector<std::string>& paths) {
    std::string body = uri_list_of_existing(paths);
    if (body.empty()) return nullptr;
    auto o = std::make_unique<DragOut>();
    if (pipe2(o->wake, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    o->display_name = DisplayString(w.display);
    o->body = std::move(body);
    o->editor_window = static_cast<std::uint32_t>(w.window);
    o->cursor = static_cast<std::uint32_t>(w.cursors[static_cast<int>(PointerShape::move)]);
    o->escape = static_cast<std::uint8_t>(XKeysymToKeycode(w.display, XK_Escape));
    // The press's own grab is the editor connection's; the drag's takes over.
    XUngrabPointer(w.display, CurrentTime);
    XFlush(w.display);
    DragOut* raw = o.get();
    try {
        o->thread = std::thread([raw] { run_drag_out(*raw); });
    } catch (const std::system_error&) {
        close(o->wake[0]);
        close(o->wake[1]);
        return nullptr;
    }
    return o.release();
}

bool drag_out_let_go(const DragOut& drag) { return drag.let_go; }
bool drag_out_over(const DragOut& drag) { return drag.over; }

void end_drag_out(DragOut* drag) {
    if (drag == nullptr) return;
    const char stop = 1;
    (void)!write(drag->wake[1], &stop, 1);
    if (drag->thread.joinable()) drag->thread.join();
    close(drag->wake[0]);
    close(drag->wake[1]);
    delete drag;
}

}  // namespace quelvor::gui
