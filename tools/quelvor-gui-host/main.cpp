// quelvor-gui-host: opens a CLAP plug-in's editor in an X window (a virtual
// display under Xvfb in CI), drives it with XTest input from a small script,
// grabs the window to PNG and writes a JSON log of what the plug-in did:
// parameter gestures and values, host calls, GUI answers and saved state.
//
//   quelvor-gui-host <plugin.clap> [--id ID] [--script FILE | --do "STEP; STEP"]
//                    [--scale S] [--size WxH]
//
// Steps (coordinates in the editor's physical pixels):
//   wait MS | move X Y | down [BUTTON] | up [BUTTON] | click X Y [BUTTON]
//   dblclick X Y | drag X1 Y1 X2 Y2 [STEPS] | scroll X Y LINES | key KEYSYM
//   type TEXT (the rest of the step, ASCII)
//   grab FILE.png | state FILE | hide | show | resize W H | reopen | frames N
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "verbs.h"

namespace {

using qhost::ojson;
using clock_type = std::chrono::steady_clock;

// State of one run, shared by everything below. main loads the plug-in, connects to the display
// and calls open_gui, which embeds the editor in the top window. run_steps then turns each script
// step into fake input or a direct GUI call, mostly followed by run_for, the host's loop: it
// serves fds, timers and callbacks and collects parameter events. What happens is appended to the
// log, which main prints as JSON at the end.
struct Session {
    // Members are destroyed in reverse order, so the instance goes first, then the host, and the
    // module last.
    qhost::Module module;
    qhost::Host host;
    qhost::Instance inst;
    const clap_plugin_gui_t* gui = nullptr;
    // Stays null when the plug-in lacks the extension; run_for then polls the fds but reports
    // nothing.
    const clap_plugin_posix_fd_support_t* fd = nullptr;
    Display* display = nullptr;
    // 0 until the first open_gui; afterwards kept across close and reopen, and destroyed by main.
    Window top = 0;
    double scale = 1.0;
    // When each host timer is next due, by timer id. sync_timers keeps it in step with
    // host.timers.
    std::vector<std::pair<clap_id, clock_type::time_point>> timer_due;
    ojson log = ojson::array();
    // Read once after loading, to put names instead of ids into the log.
    std::vector<qhost::Instance::Param> params;
    // True between a successful open_gui and close_gui; a hidden editor still counts as open.
    bool gui_open = false;
};

std::string param_name(const Session& s, clap_id id) {
    for (const auto& p : s.params)
        if (p.id == id) return p.name;
    // An id that is not in the list is logged as its number, so id 7 becomes "7".
    return std::to_string(id);
}

// ---- draining the plug-in's parameter events ------------------------------------
uint32_t no_events(const clap_input_events_t*) { return 0; }
// The list's size is 0, so there is no valid index to ask for.
const clap_event_header_t* no_event(const clap_input_events_t*, uint32_t) { return nullptr; }

// Called by the plug-in during flush_params, which puts the session into ctx. It returns true for
// unlogged events too, since false would tell the plug-in that the event was not taken.
bool log_event(const clap_output_events_t* list, const clap_event_header_t* e) {
    auto* s = static_cast<Session*>(list->ctx);
    // Type numbers mean something only within their space, so an event from another space must not
    // be matched against the core types.
    if (e->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
        // The cast works because each CLAP event struct starts with its header.
        auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
        s->log.push_back({{"event", e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "gesture_begin" : "gesture_end"},
                          {"param", param_name(*s, g->param_id)}});
    } else if (e->type == CLAP_EVENT_PARAM_VALUE) {
        auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        s->log.push_back({{"event", "value"}, {"param", param_name(*s, v->param_id)}, {"value", v->value}});
    } else if (e->type == CLAP_EVENT_NOTE_ON || e->type == CLAP_EVENT_NOTE_OFF) {
        auto* n = reinterpret_cast<const clap_event_note_t*>(e);
        s->log.push_back({{"event", e->type == CLAP_EVENT_NOTE_ON ? "note_on" : "note_off"}, {"key", n->key}});
    }
    return true;
}

void flush_params(Session& s) {
    // Both the extension and its function are optional here; without them no parameter events get
    // logged.
    if (s.inst.params == nullptr || s.inst.params->flush == nullptr) return;
    clap_input_events_t in{&s, no_events, no_event};
    clap_output_events_t out{&s, log_event};
    // The input list is empty: the call is made only so that the plug-in hands over changes made
    // in the editor. log_event runs inside it.
    s.inst.params->flush(s.inst.plugin, &in, &out);
}

// ---- the host's loop: timers, fds, callbacks ------------------------------------
void sync_timers(Session& s) {
    // New timers start now; removed ones are forgotten.
    std::vector<std::pair<clap_id, clock_type::time_point>> next;
    for (auto& [id, period] : s.host.timers) {
        auto it = std::find_if(s.timer_due.begin(), s.timer_due.end(), [&](auto& t) { return t.first == id; });
        // A known timer keeps its due time; otherwise the repeated calls from run_for would push
        // it back for ever. A new one is first due a full period from now: with a period of 16 ms,
        // 16 ms later.
        next.emplace_back(id, it != s.timer_due.end() ? it->second : clock_type::now() + std::chrono::milliseconds(period));
    }
    s.timer_due = std::move(next);
}

// Runs the host's loop for about ms milliseconds. The body is executed at least once, so even 0
// gives one pass over fds, timers, callback and parameters.
void run_for(Session& s, int ms) {
    const auto end = clock_type::now() + std::chrono::milliseconds(ms);
    do {
        sync_timers(s);
        auto now = clock_type::now();
        auto wake = end;
        // Sleeps no longer than to the first due timer or the end, whichever comes sooner.
        for (auto& t : s.timer_due) wake = std::min(wake, t.second);
        std::vector<pollfd> fds;
        for (auto& [fd, flags] : s.host.fds) {
            short ev = 0;
            if (flags & CLAP_POSIX_FD_READ) ev |= POLLIN;
            if (flags & CLAP_POSIX_FD_WRITE) ev |= POLLOUT;
            fds.push_back({fd, ev, 0});
        }
        int timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count());
        // A timer already overdue gives a negative value, which poll would take as no time limit.
        if (timeout < 0) timeout = 0;
        // With no fds registered, poll still serves as the sleep until the next timer.
        if (poll(fds.data(), fds.size(), timeout) > 0 && s.fd != nullptr) {
            for (auto& p : fds) {
                if (p.revents == 0) continue;
                clap_posix_fd_flags_t f = 0;
                if (p.revents & POLLIN) f |= CLAP_POSIX_FD_READ;
                if (p.revents & POLLOUT) f |= CLAP_POSIX_FD_WRITE;
                if (p.revents & (POLLERR | POLLHUP)) f |= CLAP_POSIX_FD_ERROR;
                s.fd->on_fd(s.inst.plugin, p.fd, f);
            }
        }
        // poll may have slept, so the time read before it is too old to judge the timers by.
        now = clock_type::now();
        // The fd handlers may have added or removed timers, so the list is matched again before
        // any fire.
        sync_timers(s);
        // Walks a copy, as the due times in the original are changed inside the loop.
        for (auto& t : std::vector(s.timer_due)) {
            if (t.second > now) continue;
            for (auto& [id, period] : s.host.timers)
                if (id == t.first) {
                    // The next time counts from now, not from the missed one, so a late timer
                    // fires once and does not catch up. With a period of 16, due at 100 and served
                    // at 130, it is next due at 146.
                    for (auto& d : s.timer_due)
                        if (d.first == id) d.second = now + std::chrono::milliseconds(period);
                    if (s.inst.timer != nullptr) s.inst.timer->on_timer(s.inst.plugin, id);
                }
        }
        // The flag is cleared before the call, so a request made from within on_main_thread is
        // kept for the next pass.
        if (s.host.callback_requested.exchange(false)) s.inst.plugin->on_main_thread(s.inst.plugin);
        // Comes after the fds, timers and callback, so changes they caused are logged in the same
        // pass.
        flush_params(s);
        // The events themselves are not used; reading them keeps the queue from growing, and
        // XPending sends off buffered requests.
        while (XPending(s.display) > 0) {
            XEvent ev;
            XNextEvent(s.display, &ev);
        }
    } while (clock_type::now() < end);
}

// ---- the editor -------------------------------------------------------------------
bool open_gui(Session& s, std::uint32_t want_w, std::uint32_t want_h) {
    if (!s.gui->create(s.inst.plugin, CLAP_WINDOW_API_X11, false)) return false;
    // The scale goes in before any size is set or asked for, as sizes are in physical pixels.
    s.gui->set_scale(s.inst.plugin, s.scale);
    // Sizes of 0, as in a reopen or a run without --size, leave the choice to the plug-in.
    if (want_w > 0 && want_h > 0) {
        std::uint32_t w = want_w, h = want_h;
        // Lets the plug-in change the wish to a size it can take, so set_size gets the adjusted
        // numbers.
        s.gui->adjust_size(s.inst.plugin, &w, &h);
        s.gui->set_size(s.inst.plugin, w, h);
    }
    std::uint32_t w = 0, h = 0;
    // Asks again instead of trusting the wish: the window and the log take the size the editor
    // really has.
    s.gui->get_size(s.inst.plugin, &w, &h);
    if (s.top == 0) {
        XSetWindowAttributes a{};
        a.background_pixel = 0;
        a.event_mask = StructureNotifyMask;
        s.top = XCreateWindow(s.display, DefaultRootWindow(s.display), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixel | CWEventMask, &a);
        XMapWindow(s.display, s.top);
        // The server must have created the window before the plug-in gets its id, since the
        // plug-in may use a connection of its own.
        XSync(s.display, False);
    } else {
        // On a reopen the old window is still there and only has to fit the new editor.
        XResizeWindow(s.display, s.top, w, h);
        XSync(s.display, False);
    }
    clap_window_t win{};
    win.api = CLAP_WINDOW_API_X11;
    win.x11 = s.top;
    if (!s.gui->set_parent(s.inst.plugin, &win)) {
        // Undoes create. gui_open is still false here, so close_gui would not do it later.
        s.gui->destroy(s.inst.plugin);
        return false;
    }
    s.gui->show(s.inst.plugin);
    s.gui_open = true;
    s.log.push_back({{"event", "open"}, {"width", w}, {"height", h}});
    return true;
}

void close_gui(Session& s) {
    // Makes a second call harmless: after a failed reopen, main calls this again on an editor
    // already closed.
    if (!s.gui_open) return;
    // Only the editor goes; the top window stays for the next open_gui.
    s.gui->destroy(s.inst.plugin);
    s.gui_open = false;
    s.log.push_back({{"event", "closed"}});
}

// Editor pixel to root pixel.
void root_point(Session& s, int x, int y, int& rx, int& ry) {
    Window child = 0;
    // The top window's coordinates serve as the editor's. With the window at (100, 50) on the
    // root, (10, 20) becomes (110, 70).
    XTranslateCoordinates(s.display, s.top, DefaultRootWindow(s.display), x, y, &rx, &ry, &child);
}

void fake_move(Session& s, int x, int y) {
    int rx = 0, ry = 0;
    root_point(s, x, y, rx, ry);
    // The last argument is a delay in milliseconds, and CurrentTime is 0: the pointer moves at
    // once.
    XTestFakeMotionEvent(s.display, DefaultScreen(s.display), rx, ry, CurrentTime);
    XFlush(s.display);
}

// Buttons 1 to 3 are left, middle and right; scroll uses 4 and 5 for the wheel. A press stays down
// until the matching call with false.
void fake_button(Session& s, unsigned button, bool down) {
    XTestFakeButtonEvent(s.display, button, down ? True : False, CurrentTime);
    XFlush(s.display);
}

// Writes 8-bit RGB without alpha. rgb must hold w * h * 3 bytes, rows from the top and without
// padding.
bool write_png(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to setjmp, so a failure in any later png call lands in
    // this branch, which frees the structs and closes the file.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last buffered bytes may be written only by fclose, so its failure means the file is
    // incomplete.
    return std::fclose(f) == 0;
}

// Fills the report before the PNG is written; the caller logs it only when this returns true.
bool grab(Session& s, const std::string& path, ojson& report) {
    XWindowAttributes a{};
    XGetWindowAttributes(s.display, s.top, &a);
    XImage* img = XGetImage(s.display, s.top, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(a.width) * a.height * 3);
    std::size_t distinct = 0;
    // The top left pixel is the reference for a blank check: a window of one colour ends with
    // distinct at 0.
    unsigned long first = XGetPixel(img, 0, 0);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            if (p != first) ++distinct;
            unsigned char* o = &rgb[(static_cast<std::size_t>(y) * a.width + x) * 3];
            // Expects red in bits 16 to 23, green in 8 to 15, blue in 0 to 7, so 0x204060 is
            // stored as 0x20, 0x40, 0x60.
            o[0] = static_cast<unsigned char>((p & img->red_mask) >> 16);
            o[1] = static_cast<unsigned char>((p & img->green_mask) >> 8);
            o[2] = static_cast<unsigned char>(p & img->blue_mask);
        }
    report = {{"event", "grab"}, {"file", path}, {"width", a.width}, {"height", a.height},
              {"first_pixel", {rgb[0], rgb[1], rgb[2]}}, {"pixels_unlike_first", distinct}};
    XDestroyImage(img);
    return write_png(path, a.width, a.height, rgb);
}

std::vector<std::string> split_steps(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        // Script files and --do share this: "a; b" and two lines give the same two steps. The text
        // of a type step therefore cannot contain a semicolon.
        if (c == ';' || c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last step needs no separator. After a trailing one this adds an empty step, which
    // run_steps skips.
    out.push_back(cur);
    return out;
}

// Reads the next word of the step. If it is absent or not recognised, the left button is taken.
unsigned button_of(std::istringstream& in) {
    std::string b;
    in >> b;
    if (b == "right" || b == "3") return 3;
    if (b == "middle" || b == "2") return 2;
    return 1;
}

// Carries out the steps in order and stops at the first that fails, returning what fail_out gives.
// What was logged up to then is kept.
int run_steps(Session& s, const std::vector<std::string>& steps) {
    for (const auto& line : steps) {
        std::istringstream in(line);
        std::string verb;
        // Blank steps and those starting with # are passed over.
        if (!(in >> verb) || verb.starts_with("#")) continue;
        if (verb == "wait") {
            int ms = 0;
            in >> ms;
            run_for(s, ms);
        } else if (verb == "frames") {
            int n = 1;
            in >> n;
            // Counts a frame as 16 ms and adds 4 ms of slack: 3 frames run for 52 ms.
            run_for(s, n * 16 + 4);
        } else if (verb == "move") {
            int x = 0, y = 0;
            in >> x >> y;
            fake_move(s, x, y);
            run_for(s, 40);
        } else if (verb == "down" || verb == "up") {
            fake_button(s, button_of(in), verb == "down");
            // Input only has an effect while the loop runs, so the plug-in gets time to answer
            // before the next step.
            run_for(s, 40);
        } else if (verb == "click" || verb == "dblclick") {
            int x = 0, y = 0;
            in >> x >> y;
            // Only click reads a button; a double click is made with the left one.
            const unsigned button = verb == "click" ? button_of(in) : 1;
            fake_move(s, x, y);
            run_for(s, 40);
            // A double click is two full press and release pairs, with the presses about 80 ms
            // apart.
            for (int n = 0; n < (verb == "click" ? 1 : 2); ++n) {
                fake_button(s, button, true);
                run_for(s, 40);
                fake_button(s, button, false);
                run_for(s, 40);
            }
        } else if (verb == "type") {
            std::string text;
            // Skips the blanks after the verb, then takes the rest of the step, inner spaces
            // included.
            std::getline(in >> std::ws, text);
            for (unsigned char c : text) {
                // Only printable ASCII from space to tilde passes. The check is made per
                // character, so those before a bad one have been typed already.
                if (c < 0x20 || c > 0x7e) return qhost::fail_out("type takes ASCII text");
                const KeySym ks = c;  // Latin-1 keysyms are the characters themselves
                const KeyCode code = XKeysymToKeycode(s.display, ks);
                if (code == 0) return qhost::fail_out(std::string("no key types ") + static_cast<char>(c));
                // Both levels of a key share a keycode, so Shift is held if the unshifted symbol
                // differs: 'A' (0x41) sits on the key whose first level is 'a' (0x61).
                const bool shift = XkbKeycodeToKeysym(s.display, code, 0, 0) != ks;
                const KeyCode shift_code = XKeysymToKeycode(s.display, XK_Shift_L);
                if (shift) XTestFakeKeyEvent(s.display, shift_code, True, CurrentTime);
                XTestFakeKeyEvent(s.display, code, True, CurrentTime);
                XTestFakeKeyEvent(s.display, code, False, CurrentTime);
                if (shift) XTestFakeKeyEvent(s.display, shift_code, False, CurrentTime);
                XFlush(s.display);
                run_for(s, 20);
            }
        } else if (verb == "drag") {
            // The count stays at 8 when the step ends after the four coordinates.
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0, n = 8;
            in >> x1 >> y1 >> x2 >> y2 >> n;
            // n is a divisor below. A count of 0, or a word that is no number and so reads as 0,
            // becomes a single move.
            if (n < 1) n = 1;
            fake_move(s, x1, y1);
            run_for(s, 40);
            fake_button(s, 1, true);
            run_for(s, 40);
            for (int i = 1; i <= n; ++i) {
                // Multiplies before dividing, so the last move lands exactly on the end point.
                // From 10 to 50 in 8 moves, x goes 15, 20 and so on up to 50.
                fake_move(s, x1 + (x2 - x1) * i / n, y1 + (y2 - y1) * i / n);
                run_for(s, 20);
            }
            fake_button(s, 1, false);
            run_for(s, 60);
        } else if (verb == "scroll") {
            int x = 0, y = 0, lines = 1;
            in >> x >> y >> lines;
            fake_move(s, x, y);
            // One press and release per line, button 4 for positive counts and 5 for negative; all
            // of them are sent before the loop runs again.
            for (int i = 0; i < std::abs(lines); ++i) {
                fake_button(s, lines > 0 ? 4 : 5, true);
                fake_button(s, lines > 0 ? 4 : 5, false);
            }
            run_for(s, 40);
        } else if (verb == "key") {
            std::string name;
            in >> name;
            // An unknown name gives NoSymbol and so keycode 0, the same as a key the layout lacks.
            // No modifier is added for a key that is found.
            KeyCode code = XKeysymToKeycode(s.display, XStringToKeysym(name.c_str()));
            if (code == 0) return qhost::fail_out("unknown key " + name);
            XTestFakeKeyEvent(s.display, code, True, CurrentTime);
            XTestFakeKeyEvent(s.display, code, False, CurrentTime);
            XFlush(s.display);
            run_for(s, 40);
        } else if (verb == "grab") {
            std::string path;
            in >> path;
            ojson report;
            // The loop is not run first, so the picture shows what has been drawn by the end of
            // the previous step.
            if (!grab(s, path, report)) return qhost::fail_out("cannot grab the window to " + path);
            s.log.push_back(report);
        } else if (verb == "state") {
            std::string path, bytes, error;
            in >> path;
            if (!s.inst.save_state(bytes)) return qhost::fail_out("the plug-in did not save its state");
            if (!qhost::write_file(path, bytes, error)) return qhost::fail_out(error);
            s.log.push_back({{"event", "state"}, {"file", path}});
        } else if (verb == "hide" || verb == "show") {
            // Only visibility changes: the editor is still created, and gui_open stays true so
            // that close_gui destroys it.
            bool ok = verb == "hide" ? s.gui->hide(s.inst.plugin) : s.gui->show(s.inst.plugin);
            s.log.push_back({{"event", verb}, {"ok", ok}});
            run_for(s, 40);
        } else if (verb == "resize") {
            std::uint32_t w = 0, h = 0;
            in >> w >> h;
            s.gui->adjust_size(s.inst.plugin, &w, &h);
            bool ok = s.gui->set_size(s.inst.plugin, w, h);
            std::uint32_t gw = 0, gh = 0;
            // The window follows the size the editor reports, so the two agree even if set_size
            // was refused.
            s.gui->get_size(s.inst.plugin, &gw, &gh);
            XResizeWindow(s.display, s.top, gw, gh);
            s.log.push_back({{"event", "resize"}, {"ok", ok}, {"width", gw}, {"height", gh}});
            run_for(s, 60);
        } else if (verb == "reopen") {
            close_gui(s);
            // Gives the plug-in a few passes of the loop with no editor before it has to create
            // one again.
            run_for(s, 20);
            // No size is asked for, so the editor comes back in the size the plug-in picks.
            if (!open_gui(s, 0, 0)) return qhost::fail_out("the editor did not open again");
            run_for(s, 40);
        } else {
            return qhost::fail_out("unknown step: " + line);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    qhost::Args args(a);
    std::string path;
    if (!args.positional(0, path))
        return qhost::usage("quelvor-gui-host <plugin.clap> [--id ID] [--script FILE | --do STEPS] [--scale S] [--size WxH]");
    Session s;
    s.scale = args.number("--scale", 1.0);
    std::string error;
    if (!qhost::open_instance(path, args.value("--id", ""), s.module, s.host, s.inst, error)) return qhost::fail_out(error);
    s.params = s.inst.param_list();
    s.gui = static_cast<const clap_plugin_gui_t*>(s.inst.plugin->get_extension(s.inst.plugin, CLAP_EXT_GUI));
    s.fd = static_cast<const clap_plugin_posix_fd_support_t*>(
        s.inst.plugin->get_extension(s.inst.plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    // The GUI extension is required, unlike the fd one above, which may be null.
    if (s.gui == nullptr) return qhost::fail_out("the plug-in offers no GUI");
    s.display = XOpenDisplay(nullptr);
    if (s.display == nullptr) return qhost::fail_out("cannot open the X display");
    int ev = 0, err = 0, major = 0, minor = 0;
    // All pointer and key input goes through XTest, so there is no point in going on without it.
    if (!XTestQueryExtension(s.display, &ev, &err, &major, &minor)) return qhost::fail_out("the X server has no XTEST");

    std::uint32_t want_w = 0, want_h = 0;
    std::string size = args.value("--size", "");
    // Both numbers must be read: "800x600" gives 800 and 600, while "800" alone is refused.
    if (!size.empty() && std::sscanf(size.c_str(), "%ux%u", &want_w, &want_h) != 2)
        return qhost::fail_out("--size wants WxH");
    ojson answers;
    const char* api = nullptr;
    bool floating = true;
    // An empty string in the report means that the plug-in stated no preference or named no API.
    answers["preferred_api"] = s.gui->get_preferred_api(s.inst.plugin, &api, &floating) && api != nullptr ? api : "";
    answers["x11_embedded"] = s.gui->is_api_supported(s.inst.plugin, CLAP_WINDOW_API_X11, false);
    answers["can_resize"] = s.gui->can_resize(s.inst.plugin);
    if (!open_gui(s, want_w, want_h)) return qhost::fail_out("the editor did not open");
    // Lets the editor start up and draw before the first step acts on it.
    run_for(s, 80);

    std::string script;
    // A script file takes precedence; --do is read only when no file is named.
    if (std::string file = args.value("--script", ""); !file.empty()) {
        if (!qhost::read_file(file, script)) return qhost::fail_out("cannot read " + file);
    } else {
        script = args.value("--do", "");
    }
    int rc = run_steps(s, split_steps(script));
    // Reached after a failed step too, so the report is still printed and rc carries the failure
    // out.
    close_gui(s);
    // Collects what the plug-in still sends after its editor is gone, before the leftovers are
    // counted.
    run_for(s, 20);
    // The editor was destroyed above, so its parent window can go now, and the connection after
    // it.
    if (s.top != 0) XDestroyWindow(s.display, s.top);
    XCloseDisplay(s.display);
    // Timers and fds are counted after the editor has closed but with the plug-in still loaded, so
    // numbers above 0 are registrations it has kept.
    ojson report = {{"gui", answers}, {"log", s.log}, {"host_calls", s.host.calls_json()},
                    {"timers_left", s.host.timers.size()}, {"fds_left", s.host.fds.size()}};
    std::cout << report.dump(2) << "\n";
    return rc;
}
