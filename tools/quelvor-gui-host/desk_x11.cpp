// quelvor-gui-host on X11: the top-level window, XTest input, the
// connection's and the plug-in's fds, and grabs through XGetImage.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <clocale>
#include <filesystem>

#include "session.h"

namespace qgui {

namespace {

// Puts an X11 window and XTest behind the Desk interface. top_window creates the window on its
// first call and hands out its id; the input methods send fake events through the server, so these
// arrive as real input would. wait serves the plug-in's fds, pump empties the event queue, and
// grab reads the window back as RGB. One display connection is shared by all of it, and top_window
// has to come before anything that works on the window.
class X11Desk final : public Desk {
public:
    explicit X11Desk(Display* d) : display_(d) {}
    ~X11Desk() override {
        // The desk owns both window and connection, and the window has to go while the connection
        // is still open.
        if (top_ != 0) XDestroyWindow(display_, top_);
        XCloseDisplay(display_);
    }

    const char* api() const override { return CLAP_WINDOW_API_X11; }

    bool top_window(std::uint32_t w, std::uint32_t h, clap_window_t& window) override {
        // The window is made once and kept: a later call only resizes it, so an editor that opens
        // again gets the same window id.
        if (top_ == 0) {
            XSetWindowAttributes a{};
            a.background_pixel = 0;
            a.event_mask = StructureNotifyMask;
            top_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &a);
            XMapWindow(display_, top_);
            // Waits until the server has handled the requests, so the id is already valid for any
            // other X connection it is given to.
            XSync(display_, False);
        } else {
            resize_top(w, h);
        }
        window.x11 = top_;
        return true;
    }

    void resize_top(std::uint32_t w, std::uint32_t h) override {
        // Needs the window from top_window; an id of 0 is a BadWindow error to the server.
        XResizeWindow(display_, top_, w, h);
        XSync(display_, False);
    }

    void wait(Session& s, int ms) override {
        // The list is rebuilt on each call because the plug-in may add or drop fds in between.
        // With no fds, poll simply sleeps for ms.
        std::vector<pollfd> fds;
        for (auto& [fd, flags] : s.host.fds) {
            short ev = 0;
            if (flags & CLAP_POSIX_FD_READ) ev |= POLLIN;
            if (flags & CLAP_POSIX_FD_WRITE) ev |= POLLOUT;
            fds.push_back({fd, ev, 0});
        }
        if (poll(fds.data(), fds.size(), ms) > 0 && s.fd != nullptr) {
            for (auto& p : fds) {
                if (p.revents == 0) continue;
                clap_posix_fd_flags_t f = 0;
                if (p.revents & POLLIN) f |= CLAP_POSIX_FD_READ;
                if (p.revents & POLLOUT) f |= CLAP_POSIX_FD_WRITE;
                // Errors and hang-ups are reported by poll without being asked for, so they are
                // passed on even for an fd registered only for reading.
                if (p.revents & (POLLERR | POLLHUP)) f |= CLAP_POSIX_FD_ERROR;
                s.fd->on_fd(s.inst.plugin, p.fd, f);
            }
        }
    }

    void pump() override {
        // Nothing here acts on the events. They are taken off because the window selects
        // StructureNotify events, which would otherwise pile up; XPending also flushes requests
        // still in the buffer.
        while (XPending(display_) > 0) {
            XEvent ev;
            XNextEvent(display_, &ev);
        }
    }

    void move(int x, int y) override {
        int rx = 0, ry = 0;
        Window child = 0;
        // XTest moves the pointer in root coordinates. With the window at (100, 50) on the root,
        // the point (10, 20) becomes (110, 70).
        XTranslateCoordinates(display_, top_, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
        // The last argument is a delay in milliseconds; CurrentTime is 0, so the move is made at
        // once.
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rx, ry, CurrentTime);
        XFlush(display_);
    }

    void button(Button b, bool down) override { press(b == Button::left ? 1 : b == Button::middle ? 2 : 3, down); }

    void wheel(int lines) override {
        // X has no wheel events in the core protocol: a notch is a press and release of button 4
        // (up) or 5 (down). So -3 gives three pairs of button 5, and 0 gives none.
        for (int i = 0; i < std::abs(lines); ++i) {
            press(lines > 0 ? 4 : 5, true);
            press(lines > 0 ? 4 : 5, false);
        }
    }

    bool key(const std::string& name) override {
        // An unknown name becomes NoSymbol, for which there is no keycode, so bad names and keys
        // missing from the layout both end in false.
        KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
        if (code == 0) return false;
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
        return true;
    }

    bool type(char c) override {
        const KeySym ks = static_cast<unsigned char>(c);  // Latin-1 keysyms are the characters themselves
        const KeyCode code = XKeysymToKeycode(display_, ks);
        if (code == 0) return false;
        // The keycode is the same for both levels of a key, so Shift is needed when the unshifted
        // symbol is a different one. For 'A' (0x41) the key's first level is 'a' (0x61), hence
        // Shift is held; for 'a' they match.
        const bool shift = XkbKeycodeToKeysym(display_, code, 0, 0) != ks;
        const KeyCode shift_code = XKeysymToKeycode(display_, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(display_, shift_code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        // Shift is released after the key, or it would stay down for whatever is typed next.
        if (shift) XTestFakeKeyEvent(display_, shift_code, False, CurrentTime);
        XFlush(display_);
        return true;
    }

    bool grab(int& width, int& height, std::vector<unsigned char>& rgb) override {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, top_, &a);
        // The window has to be mapped for this; the size comes from the server, not from the last
        // size asked for.
        XImage* img = XGetImage(display_, top_, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                AllPlanes, ZPixmap);
        if (img == nullptr) return false;
        width = a.width;
        height = a.height;
        rgb.resize(static_cast<std::size_t>(a.width) * a.height * 3);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                unsigned char* o = &rgb[(static_cast<std::size_t>(y) * a.width + x) * 3];
                // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
                // pixel 0x204060 gives the bytes 0x20, 0x40, 0x60. Rows are packed without
                // padding.
                o[0] = static_cast<unsigned char>((p & img->red_mask) >> 16);
                o[1] = static_cast<unsigned char>((p & img->green_mask) >> 8);
                o[2] = static_cast<unsigned char>(p & img->blue_mask);
            }
        XDestroyImage(img);
        return true;
    }

    int child_windows() override {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // Counts direct children only, which is where an embedded editor's window shows up. Before
        // the first top_window the answer is 0 without asking the server.
        if (top_ == 0 || !XQueryTree(display_, top_, &root, &parent, &children, &count)) return 0;
        if (children != nullptr) XFree(children);
        return static_cast<int>(count);
    }

    int thread_count() override {
        std::error_code ec;
        int n = 0;
        // Linux keeps one directory per thread here, so this counts the whole process, the
        // plug-in's threads included. An error ends the loop and turns the result into -1.
        for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++n;
        return ec ? -1 : n;
    }

private:
    void press(unsigned button, bool down) {
        XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
        // Xlib buffers requests; without the flush the press could sit there until some later
        // call.
        XFlush(display_);
    }

    Display* display_;
    Window top_ = 0;
};

std::unique_ptr<Desk> make_x11_desk(std::string& error) {
    // A null name means the display given by the DISPLAY variable.
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        error = "cannot open the X display";
        return nullptr;
    }
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) {
        // No X11Desk owns the connection yet, so this path has to close it by hand.
        XCloseDisplay(d);
        error = "the X server has no XTEST";
        return nullptr;
    }
    return std::make_unique<X11Desk>(d);
}

}  // namespace

}  // namespace qgui

int main(int argc, char** argv) {
    // The user's locale, as the desktop's hosts take it: Xlib's input method
    // composes dead keys and the compose key by the locale's table (the C
    // locale's knows Latin-1 only). The host's own numbers never go through
    // the locale.
    std::setlocale(LC_ALL, "");
    // The factory is passed instead of a finished desk, so the display is opened inside
    // run_gui_host, after the locale is set.
    return qgui::run_gui_host(argc, argv, &qgui::make_x11_desk);
}
