#pragma once
// quelvor-gui-host's system-neutral part: the host's loop (timers, callbacks,
// parameter flushes), the editor's opening and closing, the step script and
// the JSON log. The window system's part (the top-level window, synthetic
// input, grabbing) is a `Desk`: desk_x11.cpp (XTest) or desk_win32.cpp
// (SendInput).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "verbs.h"

namespace qgui {

using qhost::ojson;
using clock_type = std::chrono::steady_clock;

struct Session;

enum class Button : std::uint8_t { left, middle, right };

class Desk {
public:
    virtual ~Desk() = default;
    // The window API the editor is asked for ("x11", "win32").
    virtual const char* api() const = 0;
    // Makes (or resizes) the top-level window and fills the editor's parent in `window`.
    virtual bool top_window(std::uint32_t width, std::uint32_t height, clap_window_t& window) = 0;
    virtual void resize_top(std::uint32_t width, std::uint32_t height) = 0;
    // Waits up to `ms` for the system's input (X: the registered fds too).
    virtual void wait(Session& s, int ms) = 0;
    // Handles what the system queued (X events, window messages).
    virtual void pump() = 0;
    // Synthetic input; coordinates in the editor's physical pixels.
    virtual void move(int x, int y) = 0;
    virtual void button(Button b, bool down) = 0;
    virtual void wheel(int lines) = 0;
    // A named key (an X keysym name, or on Windows the same names for the keys it knows).
    virtual bool key(const std::string& name) = 0;
    // One printable ASCII character, with Shift when it needs it.
    virtual bool type(char c) = 0;
    // The top-level window as RGB rows, top down.
    virtual bool grab(int& width, int& height, std::vector<unsigned char>& rgb) = 0;
    // Windows inside the top-level one (the editor's child and its own).
    virtual int child_windows() = 0;
    // Threads of this process, or -1 when the system does not say.
    virtual int thread_count() = 0;
};

struct Session {
    qhost::Module module;
    qhost::Host host;
    qhost::Instance inst;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_posix_fd_support_t* fd = nullptr;
    std::unique_ptr<Desk> desk;
    double scale = 1.0;
    std::vector<std::pair<clap_id, clock_type::time_point>> timer_due;
    ojson log = ojson::array();
    std::vector<qhost::Instance::Param> params;
    bool gui_open = false;
};

// Runs the host's loop for `ms` milliseconds.
void run_for(Session& s, int ms);

// The whole program once the desk is made: `make_desk` is called after the
// plug-in is loaded; it returns null with the reason in `error`.
int run_gui_host(int argc, char** argv, std::unique_ptr<Desk> (*make_desk)(std::string& error));

}  // namespace qgui
