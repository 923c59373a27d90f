#include "test_support/thread_word.h"

#include <windows.h>

#include <cstdlib>

namespace quelvor::platform::testing {

unsigned long ThreadWord::slot() noexcept {
    unsigned long have = slot_plus_one_.load(std::memory_order_acquire);
    if (have != 0) return have - 1;
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) std::abort();  // slots run out only in a broken test
    unsigned long expected = 0;
    const unsigned long mine = static_cast<unsigned long>(index) + 1;
    if (slot_plus_one_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return mine - 1;
    TlsFree(index);  // another thread made one first
    return expected - 1;
}

// The calls run between a failing system call and its GetLastError (an
// allocation or a lock in between), and TlsGetValue clears the error: it is
// put back.
std::uintptr_t ThreadWord::get() noexcept {
    const DWORD error = GetLastError();
    const auto value = reinterpret_cast<std::uintptr_t>(TlsGetValue(slot()));
    SetLastError(error);
    return value;
}

void ThreadWord::set(std::uintptr_t value) noexcept {
    const DWORD error = GetLastError();
    (void)TlsSetValue(slot(), reinterpret_cast<void*>(value));
    SetLastError(error);
}

}  // namespace quelvor::platform::testing
