#include "os/ui_timer.h"

#include <windows.h>

#include <mutex>
#include <unordered_map>
#include <utility>

namespace quelvor::platform {

namespace {

// A thread timer's procedure learns only the timer's id: the id finds the
// callback. Ids are unique in the process, so one table serves every thread.
struct Entry {
    UiTimer::Callback callback;
    void* context;
};
std::mutex g_lock;
std::unordered_map<UINT_PTR, Entry>& table() {
    static std::unordered_map<UINT_PTR, Entry> t;
    return t;
}

void CALLBACK on_tick(HWND, UINT, UINT_PTR id, DWORD) {
    Entry e{};
    {
        std::lock_guard lock(g_lock);
        auto it = table().find(id);
        if (it == table().end()) return;
        e = it->second;
    }
    e.callback(e.context);  // outside the lock: the callback may stop or start timers
}

}  // namespace

bool UiTimer::start(std::uint32_t period_ms, Callback callback, void* context) {
    stop();
    if (callback == nullptr) return false;
    const UINT_PTR id = SetTimer(nullptr, 0, period_ms == 0 ? 1 : period_ms, on_tick);
    if (id == 0) return false;
    std::lock_guard lock(g_lock);
    table()[id] = {callback, context};
    id_ = id;
    return true;
}

void UiTimer::stop() {
    if (id_ == 0) return;
    const UINT_PTR id = std::exchange(id_, 0);
    KillTimer(nullptr, id);
    std::lock_guard lock(g_lock);
    table().erase(id);
}

}  // namespace quelvor::platform
