#include "x11_key_watch.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xlibint.h>  // the conversion hook of the server's events (last: its min and max are macros)
#undef min
#undef max


namespace quelvor::gui {

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::uint64_t k_marked = std::uint64_t{1} << 32;  // beside a server time's 32 bits

// Server times wrap after 49 days: `a` is at or before `b` within half of that.
bool at_or_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

// What the watch knows of a key event as Xlib reads it from the server.
struct Arrived {
    std::uint64_t seq = 0;     // presses counted so far, this one included
    std::uint32_t time = 0;    // server time
    unsigned code = 0;
    bool on_root = false;      // by a held key's grab on the root window
    bool repeat = false;       // a release of the same code at the same time came just before (X's repeat)
    std::int64_t at_ms = 0;    // when it was read
};

// A press and how many times its key's map had changed when it was read.
struct PressMap {
    std::uint32_t time = 0;
    unsigned code = 0;
    std::uint32_t generation = 0;
    bool asked = false;  // the main loop asked how it was typed
};

// One group of a key as XKB maps it (what every client's Xlib reads): the
// modifiers its type looks at, the level each of their combinations picks
// and the modifiers that combination leaves unused, and each level's keysym.
struct GroupLevels {
    struct Entry {
        unsigned char mods = 0, level = 0, preserve = 0;
    };
    bool usable = false;  // the type fits the copy
    unsigned char mask = 0;
    unsigned char entries = 0;
    std::array<Entry, 32> map{};
    unsigned char levels = 0;
    std::array<std::uint32_t, 8> keysyms{};
};

// A key's map as fetched right after a change of it, and how many changes
// of it had been read when the answer came: the map in force from that
// change to the next.
struct MapSnapshot {
    unsigned code = 0;
    std::uint32_t generation = 0;  // 0: none
    unsigned char groups = 0;
    unsigned char group_info = 0;  // what a group past the key's own gives
    std::array<GroupLevels, XkbNumKbdGroups> group{};
};

// The key `code` of `kb` as a snapshot.
void copy_key(const XkbDescRec& kb, unsigned code, MapSnapshot& s) {
    s.groups = 0;
    if (code < kb.min_key_code || code > kb.max_key_code || kb.map == nullptr) return;
    s.groups = static_cast<unsigned char>(std::min(XkbKeyNumGroups(&kb, code), XkbNumKbdGroups));
    s.group_info = XkbKeyGroupInfo(&kb, code);
    const int width = XkbKeyGroupsWidth(&kb, code);
    const KeySym* syms = XkbKeySymsPtr(&kb, code);
    for (int g = 0; g < s.groups; ++g) {
        GroupLevels& out = s.group[static_cast<std::size_t>(g)];
        out = {};
        const int type_index = kb.map->key_sym_map[code].kt_index[g];
        if (type_index >= kb.map->num_types) continue;
        const XkbKeyTypeRec& type = kb.map->types[type_index];
        if (type.map_count > out.map.size() || type.num_levels > out.keysyms.size() || type.num_levels > width) continue;
        out.usable = true;
        out.mask = type.mods.mask;
        for (int i = 0; i < type.map_count; ++i) {
            if (!type.map[i].active) continue;
            out.map[out.entries++] = {type.map[i].mods.mask, type.map[i].level,
                                      static_cast<unsigned char>(type.preserve != nullptr ? type.preserve[i].mask : 0)};
        }
        out.levels = type.num_levels;
        for (int l = 0; l < type.num_levels; ++l)
            out.keysyms[static_cast<std::size_t>(l)] = static_cast<std::uint32_t>(syms[g * width + l]);
    }
}

// The keysym a snapshot gives in `state`, as Xlib's XKB lookup picks it (the
// group from the state, wrapped as the key says; the level by its type), and
// the modifiers that picked it. False where the copy cannot tell.
bool translate(const MapSnapshot& s, unsigned state, unsigned long& keysym, unsigned& consumed) {
    keysym = NoSymbol;
    consumed = 0;
    if (s.groups == 0) return true;  // no symbol at all
    unsigned group = XkbGroupForCoreState(state);
    if (group >= s.groups) {
        switch (XkbOutOfRangeGroupAction(s.group_info)) {
        case XkbClampIntoRange: group = s.groups - 1u; break;
        case XkbRedirectIntoRange:
            group = XkbOutOfRangeGroupNumber(s.group_info);
            if (group >= s.groups) group = 0;
            break;
        default: group %= s.groups; break;
        }
    }
    const GroupLevels& g = s.group[group];
    if (!g.usable) return false;
    unsigned level = 0, preserve = 0;
    for (unsigned i = 0; i < g.entries; ++i)
        if ((state & g.mask) == g.map[i].mods) {
            level = g.map[i].level;
            preserve = g.map[i].preserve;
            break;
        }
    if (level >= g.levels) return false;
    keysym = g.keysyms[level];
    consumed = g.mask & ~preserve;
    return true;
}

constexpr int k_map_look_ms = 2;

}  // namespace

class KeyWatch {
public:
    KeyWatch(Display* d, ::Window w, ::Window root, int wake_read, int wake_write)
        : display_(d), window_(w), root_(root), wake_read_(wake_read), wake_write_(wake_write), read_at_(now_ms()) {}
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
    // The queue empty: every press counted so far was read. (Xlib's own
    // lock: no event is being read meanwhile.)
    void read() {
        LockDisplay(display_);
        if (XQLength(display_) == 0) {
            std::lock_guard lock(state_mutex_);
            read_upto_ = newest_.seq;
        }
        UnlockDisplay(display_);
        read_at_.store(now_ms());
    }
    void presses_selected(bool s) {
        if (presses_selected_.exchange(s) == s) return;
        const char one = 1;  // a field edits: the thread reads from now on
        (void)!write(wake_write_, &one, 1);
    }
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
    // A key event Xlib just read from the server (on whichever thread reads).
    void arrived(const XKeyEvent& k) {
        if (k.send_event || (k.window != window_ && k.window != root_)) return;
        const unsigned code = k.keycode & 0xffu;
        const auto time = static_cast<std::uint32_t>(k.time);
        std::lock_guard lock(state_mutex_);
        if (k.type == KeyRelease) {
            released_[code] = time;
            released_known_.set(code);
            return;
        }
        presses_[press_slot_++ % presses_.size()] = {time, code, generation_[code], false};
        newest_ = {newest_.seq + 1, time, code, k.window == root_, released_known_.test(code) && released_[code] == time,
                   now_ms()};
        released_known_.reset(code);
    }

    // A change of the keyboard map Xlib just read (on whichever thread
    // reads): the thread fetches the new map at once, before a typing tool
    // maps the key back, so a press read later is looked up as it was typed.
    void mapped(unsigned first, unsigned count, unsigned long serial) {
        {
            std::lock_guard lock(state_mutex_);
            for (unsigned c = first; c < first + count && c < 256; ++c) {
                ++generation_[c];
                changes_[c][generation_[c] % changes_[c].size()] = serial;
                to_fetch_.set(c);
            }
        }
        const char one = 1;
        (void)!write(wake_write_, &one, 1);
    }
    // The oldest press of `code` at `time` not asked for yet: presses of one
    // key within a millisecond are read in the order they came.
    bool press_typed(std::uint32_t time, unsigned code, unsigned state, PressTyped& out) {
        std::lock_guard lock(state_mutex_);
        PressMap* found = nullptr;
        for (std::size_t i = 0; i < presses_.size(); ++i) {
            PressMap& m = presses_[(press_slot_ - 1 - i) % presses_.size()];
            if (m.code == code && m.time == time && !m.asked) found = &m;
        }
        if (found == nullptr) return false;
        found->asked = true;
        out = {};
        out.generation = found->generation;
        for (const MapSnapshot& s : snapshots_)
            if (s.code == code && s.generation == found->generation && found->generation != 0) {
                out.known = translate(s, state, out.keysym, out.consumed);
                break;
            }
        return true;
    }
    bool unchanged_since(unsigned code, std::uint32_t generation) {
        std::lock_guard lock(state_mutex_);
        return code < 256 && generation_[code] == generation;
    }
    Display* display() const { return display_; }

private:
    // With the display held: Xlib reads whatever came, also while its queue
    // holds events (XEventsQueued would not). Xlib's own lock as its calls take it.
    void read_queue() {
        LockDisplay(display_);
        (void)_XEventsQueued(display_, QueuedAfterReading);
        UnlockDisplay(display_);
    }
    // With the display held: the maps of the keys whose map changed, as
    // XKB has them (a core change is given its levels by the server).
    void fetch_maps() {
        for (int round = 0; round < 4; ++round) {
            {
                std::lock_guard lock(state_mutex_);
                if (to_fetch_.none()) return;
            }
            const unsigned long asked = NextRequest(display_);
            XkbDescPtr kb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
            // The changes the server made before it answered came before the
            // answer (their events name an earlier request): read them, and
            // count those in the answer.
            read_queue();
            std::lock_guard lock(state_mutex_);
            for (unsigned c = 0; c < 256; ++c) {
                if (!to_fetch_.test(c)) continue;
                std::uint32_t g = generation_[c];
                std::size_t back = 0;
                while (g > 0 && back < changes_[c].size() && changes_[c][g % changes_[c].size()] >= asked) {
                    --g;
                    ++back;
                }
                if (back == 0) to_fetch_.reset(c);  // no change since the answer
                if (back == changes_[c].size() || g == 0 || kb == nullptr) continue;  // too many changes meanwhile to tell
                bool had = false;
                for (const MapSnapshot& s : snapshots_) had = had || (s.code == c && s.generation == g);
                if (had) continue;
                MapSnapshot& s = snapshots_[snapshot_slot_++ % snapshots_.size()];
                s.code = c;
                s.generation = g;
                copy_key(*kb, c, s);
            }
            if (kb != nullptr) XkbFreeKeyboard(kb, 0, True);
            if (kb == nullptr) {
                to_fetch_.reset();  // no XKB: no press is read by a map of the past
                return;
            }
        }
    }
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
    bool readable() const {
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    // Waits for a wake, or for the connection when `server` is set, at most
    // `ms`; true when the connection has something to read.
    bool wait(bool server, int ms) {
        pollfd p[2] = {{wake_read_, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
        if (poll(p, server ? 2 : 1, std::max(ms, 0)) <= 0) return false;
        if ((p[0].revents & POLLIN) != 0) {
            char buf[16];
            while (::read(wake_read_, buf, sizeof buf) > 0) {
            }
        }
        return server && (p[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    }
    void run() {
        std::bitset<256> seen_up;  // held keys this thread saw let go since the main loop last told
        unsigned long told = held_told_.load();
        bool quiet = false;             // the main loop has read nothing for the bound
        std::uint64_t acted_on = 0;     // the press whose freeze this thread ended
        std::int64_t server_woke_at = 0;  // when the connection last woke a field's look
        while (!stopping_) {
            const std::int64_t read_at = read_at_.load();
            const std::int64_t now = now_ms();
            if (now < read_at + k_freeze_bound_ms) {  // the main loop reads: look again when it would have been quiet
                quiet = false;
                if (!presses_selected_.load()) {
                    wait(false, static_cast<int>(read_at + k_freeze_bound_ms - now));
                    continue;
                }
                // A field edits: Xlib reads what comes as it comes, so a
                // change of the keyboard map is fetched before a typing tool
                // maps the key back. The thread sleeps while nothing comes;
                // where the connection stays readable (with what another
                // thread reads), it is looked at every few milliseconds.
                XLockDisplay(display_);
                read_queue();
                fetch_maps();
                XUnlockDisplay(display_);
                const std::int64_t until = read_at + k_freeze_bound_ms;
                const std::int64_t after = now_ms();
                if (after < server_woke_at + k_map_look_ms && readable()) {
                    wait(false, static_cast<int>(server_woke_at + k_map_look_ms - after));
                    continue;
                }
                if (wait(true, static_cast<int>(until - after))) server_woke_at = now_ms();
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
            // Xlib reads what the server sent (a flush reads also while its
            // queue holds events); `arrived` sees each key event as it comes,
            // so nothing queued is looked through again.
            std::uint64_t before = 0;
            {
                std::lock_guard lock(state_mutex_);
                before = newest_.seq;
            }
            XFlush(display_);
            fetch_maps();
            Arrived p;
            std::uint64_t read_upto = 0;
            {
                std::lock_guard lock(state_mutex_);
                // Only the newest press from the server can still hold the keyboard:
                // each froze it until its grab ended. One read on the first look
                // came after the main loop's last read, and waits since then.
                if (entering && newest_.seq != before) newest_.at_ms = std::min(newest_.at_ms, read_at);
                p = newest_;
                read_upto = read_upto_;
            }
            if (p.seq > read_upto && p.seq != acted_on) {
                if (now >= p.at_ms + k_freeze_bound_ms) {
                    acted_on = p.seq;
                    // A repeat of a held key is kept and reaches no one; any
                    // other press goes where X puts it without the editor.
                    const bool repeat = held.test(p.code) && (!p.on_root || p.repeat);
                    if (presses_selected_.load()) {
                        XUngrabKeyboard(display_, p.time);  // the field's by the focus anyway
                    } else {
                        if (repeat) XUngrabKeyboard(display_, p.time);
                        else XAllowEvents(display_, ReplayKeyboard, p.time);
                        mark(p.time);
                    }
                    XFlush(display_);
                } else {
                    next_look_ms = static_cast<int>(p.at_ms + k_freeze_bound_ms - now);
                }
            }
            XUnlockDisplay(display_);
            wait(true, next_look_ms);
        }
    }

    Display* display_;
    ::Window window_, root_;
    int wake_read_, wake_write_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> read_at_;
    std::atomic<bool> presses_selected_{false};
    std::array<std::atomic<std::uint64_t>, 4> held_{};
    std::atomic<unsigned long> held_told_{0};
    std::atomic<std::uint64_t> given_{0};
    // What Xlib's reading tells (never held across a call of Xlib's):
    std::mutex state_mutex_;
    Arrived newest_;                 // the newest press read from the server
    std::uint64_t read_upto_ = 0;    // the main loop has read the presses up to this one
    std::array<std::uint32_t, 256> released_{};
    std::bitset<256> released_known_;  // a release is the last key event of the code read
    std::array<std::uint32_t, 256> generation_{};  // changes of each key's map read so far
    std::array<std::array<unsigned long, 16>, 256> changes_{};  // the request each latest change came after, by generation
    std::bitset<256> to_fetch_;
    std::array<MapSnapshot, 256> snapshots_{};  // the latest fetched
    std::size_t snapshot_slot_ = 0;
    std::array<PressMap, 128> presses_{};  // the latest presses read
    std::size_t press_slot_ = 0;

public:
    using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
    WireToEvent was_press = nullptr, was_release = nullptr, was_mapping = nullptr;
};

namespace {

// Xlib's conversion of the server's key events for each watched display: the
// watch learns of each key event as it is read (on whichever thread reads,
// with the display held), then it goes on as before.
std::mutex g_watches_mutex;
std::vector<KeyWatch*> g_watches;
std::vector<Display*> g_watched;

KeyWatch* watch_of(Display* d) {
    std::lock_guard lock(g_watches_mutex);
    for (std::size_t i = 0; i < g_watched.size(); ++i)
        if (g_watched[i] == d) return g_watches[i];
    return nullptr;
}

Bool key_from_wire(Display* d, XEvent* re, xEvent* event) {
    KeyWatch* watch = watch_of(d);
    if (watch == nullptr) return False;
    const bool press = (event->u.u.type & 0x7f) == KeyPress;
    const KeyWatch::WireToEvent was = press ? watch->was_press : watch->was_release;
    const Bool kept = was(d, re, event);
    if (kept) watch->arrived(re->xkey);
    return kept;
}

Bool mapping_from_wire(Display* d, XEvent* re, xEvent* event) {
    KeyWatch* watch = watch_of(d);
    if (watch == nullptr) return False;
    const Bool kept = watch->was_mapping(d, re, event);
    if (kept && re->xmapping.request == MappingKeyboard)
        watch->mapped(static_cast<unsigned>(re->xmapping.first_keycode), static_cast<unsigned>(re->xmapping.count),
                      re->xmapping.serial);
    return kept;
}

void hook_key_events(Display* d, KeyWatch* watch) {
    {
        std::lock_guard lock(g_watches_mutex);
        g_watched.push_back(d);
        g_watches.push_back(watch);
    }
    watch->was_press = XESetWireToEvent(d, KeyPress, key_from_wire);
    watch->was_release = XESetWireToEvent(d, KeyRelease, key_from_wire);
    watch->was_mapping = XESetWireToEvent(d, MappingNotify, mapping_from_wire);
}

void unhook_key_events(Display* d, KeyWatch* watch) {
    XESetWireToEvent(d, KeyPress, watch->was_press);
    XESetWireToEvent(d, KeyRelease, watch->was_release);
    XESetWireToEvent(d, MappingNotify, watch->was_mapping);
    std::lock_guard lock(g_watches_mutex);
    for (std::size_t i = 0; i < g_watched.size(); ++i)
        if (g_watched[i] == d) {
            g_watched.erase(g_watched.begin() + static_cast<std::ptrdiff_t>(i));
            g_watches.erase(g_watches.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

}  // namespace

KeyWatch* start_key_watch(_XDisplay* display, unsigned long window, unsigned long root) {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto* watch = new KeyWatch(display, window, root, fds[0], fds[1]);
    hook_key_events(display, watch);
    // Xlib asks for the changes of the keyboard map only once it has read
    // the map: before, a typing tool's first characters would go unseen.
    int lo = 0, hi = 0;
    XDisplayKeycodes(display, &lo, &hi);
    (void)XkbKeycodeToKeysym(display, static_cast<KeyCode>(lo), 0, 0);
    try {
        watch->start();
    } catch (...) {
        unhook_key_events(display, watch);
        delete watch;
        return nullptr;
    }
    return watch;
}

void stop_key_watch(_XDisplay* display, KeyWatch* watch) {
    if (watch == nullptr) return;
    watch->stop();
    unhook_key_events(display, watch);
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

namespace quelvor::gui {

bool press_typed(KeyWatch* watch, unsigned long time, unsigned code, unsigned state, PressTyped& typed) {
    return watch != nullptr && watch->press_typed(static_cast<std::uint32_t>(time), code & 0xffu, state, typed);
}

bool map_unchanged_since(KeyWatch* watch, unsigned code, std::uint32_t generation) {
    return watch == nullptr || watch->unchanged_since(code & 0xffu, generation);
}

}  // namespace quelvor::gui
