#include "xdnd.h"

#include "x11_key_watch.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>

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

namespace {

// The deepest window under the root point that accepts drops (its XdndProxy
// when it names one), with the XDND version it speaks; our own window is
// skipped, since its handlers do not run during the drag.
::Window find_drop_target(X11Window& w, int rx, int ry, int& version) {
    Display* d = w.display;
    ::Window root = DefaultRootWindow(d), cur = root, found = 0;
    for (int depth = 0; depth < 32; ++depth) {
        int x = 0, y = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(d, root, cur, rx, ry, &x, &y, &child) || child == 0) break;
        cur = child;
        if (cur == w.window) continue;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, cur, w.atoms.xdnd_aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && count == 1 && format == 32) {
            found = cur;
            version = static_cast<int>(*reinterpret_cast<const long*>(data));
        }
        if (data != nullptr) XFree(data);
    }
    if (found == 0) return 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window proxy = 0;
    if (XGetWindowProperty(d, found, w.atoms.xdnd_proxy, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count == 1)
        proxy = static_cast<::Window>(*reinterpret_cast<const long*>(data));
    if (data != nullptr) XFree(data);
    return proxy != 0 ? proxy : found;
}

void answer_selection(X11Window& w, const XSelectionRequestEvent& req, const std::string& body) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = req.display;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    const Atom property = req.property != None ? req.property : req.target;
    if (req.selection == w.atoms.xdnd_selection && req.target == w.atoms.text_uri_list) {
        XChangeProperty(w.display, req.requestor, property, w.atoms.text_uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
        reply.xselection.property = property;
    }
    XSendEvent(w.display, req.requestor, False, NoEventMask, &reply);
}

// Waits up to `ms` for the next event on the editor's connection.
bool next_event(X11Window& w, XEvent& ev, int ms) {
    watch_read(w.key_watch);  // this loop reads the connection while it lasts
    if (XPending(w.display) == 0) {
        pollfd p{ConnectionNumber(w.display), POLLIN, 0};
        const int ready = poll(&p, 1, ms);
        watch_read(w.key_watch);
        if (ready <= 0 || XPending(w.display) == 0) return false;
    }
    XNextEvent(w.display, &ev);
    return true;
}

}  // namespace

std::string uri_list_of_existing(const std::vector<std::string>& paths) {
    std::string body;
    for (const auto& p : paths) {
        struct stat st{};
        if (p.empty() || p.front() != '/' || stat(p.c_str(), &st) != 0) continue;  // links are followed
        body += file_uri(p) + "\r\n";
    }
    return body;
}

bool drag_files_out(X11Window& w, const std::vector<std::string>& paths) {
    const std::string body = uri_list_of_existing(paths);
    if (body.empty()) return false;
    Display* d = w.display;
    const Time start = CurrentTime;
    XSetSelectionOwner(d, w.atoms.xdnd_selection, w.window, start);
    if (XGetSelectionOwner(d, w.atoms.xdnd_selection) != w.window) return false;
    XGrabPointer(d, w.window, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
                 w.cursors[static_cast<int>(PointerShape::move)], CurrentTime);
    XGrabKeyboard(d, w.window, False, GrabModeAsync, GrabModeAsync, CurrentTime);

    ::Window target = 0;
    int version = 0;
    bool accepted = false, dropped = false, finished = false;
    Time last_time = CurrentTime;
    const auto leave = [&] {
        if (target != 0) send_client(w, target, w.atoms.xdnd_leave, static_cast<long>(w.window), 0, 0, 0, 0);
        target = 0;
        accepted = false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        XEvent ev;
        if (!next_event(w, ev, 100)) continue;
        switch (ev.type) {
        case MotionNotify: {
            last_time = ev.xmotion.time;
            int v = 0;
            const ::Window t = find_drop_target(w, ev.xmotion.x_root, ev.xmotion.y_root, v);
            if (t != target) {
                leave();
                target = t;
                version = std::min(v, 5);
                if (target != 0)
                    send_client(w, target, w.atoms.xdnd_enter, static_cast<long>(w.window),
                                static_cast<long>(static_cast<unsigned long>(version) << 24),
                                static_cast<long>(w.atoms.text_uri_list), 0, 0);
            }
            if (target != 0)
                send_client(w, target, w.atoms.xdnd_position, static_cast<long>(w.window), 0,
                            (static_cast<long>(ev.xmotion.x_root) << 16) | (ev.xmotion.y_root & 0xffff),
                            static_cast<long>(ev.xmotion.time), static_cast<long>(w.atoms.xdnd_action_copy));
            break;
        }
        case ClientMessage:
            if (ev.xclient.message_type == w.atoms.xdnd_status &&
                static_cast<::Window>(ev.xclient.data.l[0]) == target)
                accepted = (ev.xclient.data.l[1] & 1) != 0;
            break;
        case SelectionRequest: answer_selection(w, ev.xselectionrequest, body); break;
        case KeyPress:
            if (XLookupKeysym(&ev.xkey, 0) == XK_Escape) {
                leave();
                done = true;
                // Escape stays the editor's until it is let go: its repeats
                // reach no one once the keyboard is the host's again.
                const unsigned code = ev.xkey.keycode & 0xffu;
                w.keys_held.set(code);
                w.keys_taken.set(code);
                w.held_as[code] = wx::Key::none;
            }
            break;
        case ButtonRelease:
            if (ev.xbutton.button != 1) break;
            last_time = ev.xbutton.time;
            if (target != 0 && accepted) {
                send_client(w, target, w.atoms.xdnd_drop, static_cast<long>(w.window), 0,
                            static_cast<long>(last_time), 0, 0);
                dropped = true;
            } else {
                leave();
            }
            done = true;
            break;
        default: break;
        }
    }
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    // The target reads the files from the selection; serve it until it is done.
    const auto wait_end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (dropped && !finished && std::chrono::steady_clock::now() < wait_end) {
        XEvent ev;
        if (!next_event(w, ev, 50)) continue;
        if (ev.type == SelectionRequest) answer_selection(w, ev.xselectionrequest, body);
        if (ev.type == ClientMessage && ev.xclient.message_type == w.atoms.xdnd_finished) finished = true;
    }
    XFlush(d);
    return dropped && finished;
}

}  // namespace quelvor::gui
