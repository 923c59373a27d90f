#pragma once
// Windows only: what tests of windows need from a GUI thread's message loop.
#include <windows.h>

namespace quelvor::testing {

// Pumps the thread's messages for `ms` milliseconds, as a host's GUI thread does.
inline void pump_messages_for(int ms) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    do {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

// The windows inside `top`, at any depth.
inline int child_window_count(HWND top) {
    int n = 0;
    EnumChildWindows(
        top, [](HWND, LPARAM count) -> BOOL {
            ++*reinterpret_cast<int*>(count);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&n));
    return n;
}

}  // namespace quelvor::testing
