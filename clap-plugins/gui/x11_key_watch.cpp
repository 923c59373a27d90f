#include "x11_key_watch.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "x11_queue.h"

namespace quelvor::gui {

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::uint64_t k_marked = std::uint64_t{1} << 32;  // beside a server time's 32 bits

// Server times wrap after 49 days: `a` is at or before `b` within half of that.
bool at_or_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

}  // namespace

class KeyWatch {
public:
    KeyWatch(Display* d, ::Window w, int wake_read, int wake_write)
        : display_(d), window_(w), wake_read_(wake_read), wake_write_(wake_write), read_at_(now_ms()) {}
    ~KeyWatch() {
        close(wake_read_);
        close(wake_write_);
    }
    void start() { thread_ = std::thread([this] { run(); }); }
    void stop() {
        stopping_ = true;
        const char one = 1;
        (void)!write(wake_write_, &one, 1);
        if (thread_.joinable()) thread_.join();
    }
    void read() { read_at_.store(now_ms()); }
    void presses_selected(bool s) { presses_selected_.store(s); }
    void held(const std::bitset<256>& h) {
        for (unsigned i = 0; i < 4; ++i) {
            std::uint64_t word = 0;
            for (unsigned b = 0; b < 64; ++b)
                if (h.test(i * 64 + b)) word |= std::uint64_t{1} << b;
            held_[i].store(word);
        }
        held_told_.fetch_add(1);
    }
    bool given_away(std::uint32_t time) {
        std::uint64_t g = given_.load();
        if ((g & k_marked) == 0) return false;
        if (at_or_before(time, static_cast<std::uint32_t>(g))) return true;
        // Every press given away came before this one, and has been read.
        given_.compare_exchange_strong(g, 0);
        return false;
    }

private:
    std::bitset<256> held_now() const {
        std::bitset<256> h;
        for (unsigned i = 0; i < 4; ++i) {
            const std::uint64_t word = held_[i].load();
            for (unsigned b = 0; b < 64; ++b)
                if ((word >> b) & 1u) h.set(i * 64 + b);
        }
        return h;
    }
    void mark(std::uint32_t time) {
        std::uint64_t g = given_.load();
        while (((g & k_marked) == 0 || !at_or_before(time, static_cast<std::uint32_t>(g))) &&
               !given_.compare_exchange_weak(g, k_marked | time)) {
        }
    }
    // Waits for a wake, or for the connection when `server` is set, at most `ms`.
    void wait(bool server, int ms) {
        pollfd p[2] = {{wake_read_, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
        if (poll(p, server ? 2 : 1, ms) > 0 && (p[0].revents & POLLIN) != 0) {
            char buf[16];
            while (::read(wake_read_, buf, sizeof buf) > 0) {
            }
        }
    }
    void run() {
        std::bitset<256> seen_up;  // held keys this thread saw let go since the main loop last told
        unsigned long told = held_told_.load();
        bool quiet = false;              // the main loop has read nothing for the bound
        std::size_t presses_seen = 0;    // presses from the server queued when last looked
        std::int64_t newest_since = 0;   // since when the newest of them waits
        bool acted = false;              // its freeze was ended
        while (!stopping_) {
            const std::int64_t read_at = read_at_.load();
            const std::int64_t now = now_ms();
            if (now < read_at + k_freeze_bound_ms) {  // the main loop reads: look again when it would have been quiet
                quiet = false;
                wait(false, static_cast<int>(read_at + k_freeze_bound_ms - now));
                continue;
            }
            const bool entering = !quiet;
            quiet = true;
            if (entering || held_told_.load() != told) {
                told = held_told_.load();
                seen_up.reset();
            }
            std::bitset<256> held = held_now() & ~seen_up;
            int next_look_ms = held.any() ? 10 : 100;
            XLockDisplay(display_);
            if (held.any()) {
                // A held key let go while the main loop reads nothing: a later press of it is a new one.
                char down[32] = {};
                XQueryKeymap(display_, down);
                for (unsigned code = 0; code < 256; ++code)
                    if (held.test(code) && ((static_cast<unsigned char>(down[code / 8]) >> (code % 8)) & 1u) == 0)
                        seen_up.set(code);
                held &= ~seen_up;
            }
            (void)XEventsQueued(display_, QueuedAfterReading);
            // Only the newest press from the server can still hold the keyboard:
            // each froze it until its grab ended.
            std::size_t presses = 0;
            Time time = 0;
            unsigned code = 0;
            look_at_queue(display_, [&](const XEvent& e) {
                if (e.type != KeyPress || e.xkey.send_event || e.xkey.window != window_) return;
                ++presses;
                time = e.xkey.time;
                code = e.xkey.keycode & 0xffu;
            });
            if (entering || presses != presses_seen) {
                // A press found on the first look arrived after the main loop's
                // last read; a later one arrived since the last look.
                presses_seen = presses;
                newest_since = entering ? read_at : now;
                acted = false;
            }
            if (presses > 0 && !acted) {
                if (now >= newest_since + k_freeze_bound_ms) {
                    acted = true;
                    if (presses_selected_.load()) {
                        XUngrabKeyboard(display_, time);  // the field's by the focus anyway
                    } else {
                        if (held.test(code)) XUngrabKeyboard(display_, time);
                        else XAllowEvents(display_, ReplayKeyboard, time);
                        mark(static_cast<std::uint32_t>(time));
                    }
                    XFlush(display_);
                } else {
                    next_look_ms = static_cast<int>(newest_since + k_freeze_bound_ms - now);
                }
            }
            XUnlockDisplay(display_);
            wait(true, next_look_ms);
        }
    }

    Display* display_;
    ::Window window_;
    int wake_read_, wake_write_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> read_at_;
    std::atomic<bool> presses_selected_{false};
    std::array<std::atomic<std::uint64_t>, 4> held_{};
    std::atomic<unsigned long> held_told_{0};
    std::atomic<std::uint64_t> given_{0};
};

KeyWatch* start_key_watch(_XDisplay* display, unsigned long window) {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto* watch = new KeyWatch(display, window, fds[0], fds[1]);
    try {
        watch->start();
    } catch (...) {
        delete watch;
        return nullptr;
    }
    return watch;
}

void stop_key_watch(KeyWatch* watch) {
    if (watch == nullptr) return;
    watch->stop();
    delete watch;
}

void watch_read(KeyWatch* watch) {
    if (watch != nullptr) watch->read();
}

void watch_presses_selected(KeyWatch* watch, bool selected) {
    if (watch != nullptr) watch->presses_selected(selected);
}

void watch_held(KeyWatch* watch, const std::bitset<256>& held) {
    if (watch != nullptr) watch->held(held);
}

bool given_away(KeyWatch* watch, unsigned long time) {
    return watch != nullptr && watch->given_away(static_cast<std::uint32_t>(time));
}

}  // namespace quelvor::gui
