#pragma once
// For test instruments that run inside every allocation and lock call (the
// real-time check): one word of storage per thread, zero on every new
// thread, read and written without allocating or taking a lock. (mingw's
// thread_local is emulated through winpthreads, whose first call on a new
// thread takes a lock, which such an instrument would re-enter without end.)
// [thread-safe] Each thread sees its own word.
#include <atomic>
#include <cstdint>

namespace quelvor::platform::testing {

class ThreadWord {
public:
    constexpr ThreadWord() noexcept = default;
    std::uintptr_t get() noexcept;
    void set(std::uintptr_t value) noexcept;

private:
    // The system's slot, made on first use (zero while none); the slot is
    // never given back, so a word in static storage works to the last exit.
    unsigned long slot() noexcept;
    std::atomic<unsigned long> slot_plus_one_{0};
};

namespace thread_word_detail {
// The system's side: a new slot (no return on failure: slots run out only in
// a broken test), and giving one back.
unsigned long new_slot() noexcept;
void free_slot(unsigned long slot) noexcept;
}  // namespace thread_word_detail

}  // namespace quelvor::platform::testing
