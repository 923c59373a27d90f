#pragma once
// A repeating timer on the calling thread's message loop, for code that is
// given no timer by its host (a VST3 plug-in on Windows, whose hosts offer no
// run loop). On Windows it is a thread timer (SetTimer without a window):
// ticks arrive while the thread dispatches its messages, as every GUI
// thread does. POSIX systems have no such loop: there `start` fails.
//
// [main-thread] Started, stopped and ticked on the thread that started it.
#include <cstdint>

namespace quelvor::platform {

class UiTimer {
public:
    using Callback = void (*)(void* context);

    UiTimer() = default;
    ~UiTimer() { stop(); }
    UiTimer(const UiTimer&) = delete;
    UiTimer& operator=(const UiTimer&) = delete;

    // Calls `callback(context)` every `period_ms` milliseconds until stopped;
    // a running timer is stopped first. False when the system has no timer.
    bool start(std::uint32_t period_ms, Callback callback, void* context);
    void stop();
    bool running() const { return id_ != 0; }

private:
    std::uintptr_t id_ = 0;
};

}  // namespace quelvor::platform
