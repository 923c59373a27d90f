#include "test_support/thread_word.h"

#include <windows.h>

#include <cstdlib>

namespace quelvor::platform::testing {

namespace thread_word_detail {
unsigned long new_slot() noexcept {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) std::abort();
    return static_cast<unsigned long>(index);
}
void free_slot(unsigned long slot) noexcept { TlsFree(static_cast<DWORD>(slot)); }
}  // namespace thread_word_detail

// The calls run between a failing system call and its GetLastError (an
// allocation or a lock in between), and TlsGetValue clears the error: it is
// put back.
std::uintptr_t ThreadWord::get() noexcept {
    const DWORD error = GetLastError();
    const auto value = reinterpret_cast<std::uintptr_t>(TlsGetValue(static_cast<DWORD>(slot())));
    SetLastError(error);
    return value;
}

void ThreadWord::set(std::uintptr_t value) noexcept {
    const DWORD error = GetLastError();
    (void)TlsSetValue(static_cast<DWORD>(slot()), reinterpret_cast<void*>(value));
    SetLastError(error);
}

}  // namespace quelvor::platform::testing
