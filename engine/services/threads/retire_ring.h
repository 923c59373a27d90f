#pragma once
// A small single-producer (audio thread) single-consumer (main thread) ring
// of shared references to let go of, so that the audio thread never frees
// what it drops: it pushes the reference, the main thread drains the ring.
#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace quelvor {

template <class Ref, std::size_t Slots = 16>
class RetireRing {
public:
    RetireRing() = default;
    RetireRing(const RetireRing&) = delete;
    RetireRing& operator=(const RetireRing&) = delete;
    ~RetireRing() { drain(); }

    // [audio-thread] Moves the reference in; false when full, and the caller keeps it.
    bool push(Ref& ref) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= Slots) return false;
        slots_[head % Slots] = std::move(ref);
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // [main-thread] Lets go of every reference waiting.
    void drain() {
        const std::size_t head = head_.load(std::memory_order_acquire);
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        for (; tail != head; ++tail) slots_[tail % Slots] = Ref{};
        tail_.store(tail, std::memory_order_release);
    }

private:
    std::array<Ref, Slots> slots_{};
    std::atomic<std::size_t> head_{0}, tail_{0};
};

}  // namespace quelvor
