#pragma once
// A shared_ptr or weak_ptr that several threads load and replace. A short
// flag guards each reference-count step, so a load neither locks a mutex nor
// allocates. (The library's atomic smart pointers release their internal lock
// after a load without ordering the load's read before the next store.)
// [thread-safe] A load may spin briefly while another thread replaces the value.
#include <atomic>
#include <memory>
#include <utility>

namespace quelvor {

template <class Ref>
class GuardedRef {
public:
    GuardedRef() = default;
    GuardedRef(const GuardedRef&) = delete;
    GuardedRef& operator=(const GuardedRef&) = delete;

    // [thread-safe] A copy of the current value.
    Ref load() const {
        hold();
        Ref copy = ref_;
        busy_.clear(std::memory_order_release);
        return copy;
    }
    // [thread-safe] For weak references: the object while it lives.
    auto lock() const {
        hold();
        auto strong = ref_.lock();
        busy_.clear(std::memory_order_release);
        return strong;
    }
    // [thread-safe] Replaces the value and hands back the old one, which the
    // caller lets go outside the flag.
    Ref exchange(Ref next) {
        hold();
        ref_.swap(next);
        busy_.clear(std::memory_order_release);
        return next;
    }
    void store(Ref next) { (void)exchange(std::move(next)); }

private:
    void hold() const {
        while (busy_.test_and_set(std::memory_order_acquire))
            while (busy_.test(std::memory_order_relaxed)) {
            }
    }
    mutable std::atomic_flag busy_;
    Ref ref_;
};

}  // namespace quelvor
