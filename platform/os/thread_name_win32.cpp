/*
 * Names threads through two kernel32 functions, each looked up on first use and kept in a
 * function-local static, and starts detached threads with CreateThread. Where a function is
 * absent, naming returns false and reading returns an empty string.
 */
#include "os/thread_name.h"

#include <windows.h>

#include <system_error>

#include "os/wide_text.h"

namespace quelvor::platform {

namespace {

// Looked up at run time: Windows before 10 (1607) has neither call.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Null when kernel32 does not export the name, so callers test the result before calling it.
template <class F>
F kernel_function(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

bool set_current_thread_name(std::string_view name) {
    static const auto set = kernel_function<SetDescription>("SetThreadDescription");
    if (set == nullptr) return false;
    // Windows keeps the whole name; only an embedded NUL ends it.
    const std::size_t cut = name.find('\0');
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    return SUCCEEDED(set(GetCurrentThread(), wide_from_utf8(name).c_str()));
}

std::string current_thread_name() {
    static const auto get = kernel_function<GetDescription>("GetThreadDescription");
    if (get == nullptr) return {};
    PWSTR text = nullptr;
    std::string out;
    if (SUCCEEDED(get(GetCurrentThread(), &text)) && text != nullptr) out = utf8_from_wide(text);
    // GetThreadDescription allocates the text and leaves its release to the caller, through
    // LocalFree.
    if (text != nullptr) LocalFree(text);
    return out;
}

bool start_detached_thread(std::size_t stack_bytes, void (*body)(void*), void* context, std::string* error) {
    struct Start {
        void (*body)(void*);
        void* context;
    };
    auto* start = new Start{body, context};
    // With STACK_SIZE_PARAM_IS_A_RESERVATION, stack_bytes sets the address space reserved for the
    // stack, not the memory committed at the start.
    HANDLE thread = CreateThread(
        nullptr, stack_bytes,
        [](void* p) -> DWORD {
            Start s = *static_cast<Start*>(p);
            // Once started, the thread owns the block and frees it before body runs, so a body
            // that never returns does not hold it.
            delete static_cast<Start*>(p);
            s.body(s.context);
            return 0;
        },
        start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        // The error is read before delete, which could change the thread's last-error value.
        if (error != nullptr) *error = std::system_category().message(static_cast<int>(GetLastError()));
        delete start;
        return false;
    }
    CloseHandle(thread);  // detached: the thread runs on by itself
    return true;
}

}  // namespace quelvor::platform
