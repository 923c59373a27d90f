#pragma once
// A lock-free single-producer single-consumer ring of fixed capacity.
//
// One thread holds the producer end and pushes; one thread holds the consumer
// end and pops. Neither blocks, allocates nor frees: slots are made once at
// creation, an item is moved in by push and moved out by pop. The shared block
// lives until both ends are gone; items still in it are destroyed with it, so
// the last end must be dropped on a thread that may free them (the main thread
// for engines and messages).
//
// Positions count 0 .. 2N-1 and wrap, so a full ring (distance N) and an empty
// one (distance 0) differ. Head and tail sit on separate 128-byte lines.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace quelvor {

template <class T>
class SpscRing {
public:
    struct Block {
        alignas(128) std::atomic<std::uint32_t> head{0};
        alignas(128) std::atomic<std::uint32_t> tail{0};
        alignas(128) std::uint32_t capacity;
        std::unique_ptr<T[]> slots;
        explicit Block(std::uint32_t n) : capacity(n), slots(new T[n]()) {}
        std::uint32_t distance(std::uint32_t h, std::uint32_t t) const noexcept {
            return h <= t ? t - h : 2 * capacity - h + t;
        }
        std::uint32_t advance(std::uint32_t p) const noexcept { return p < 2 * capacity - 1 ? p + 1 : 0; }
        T& slot(std::uint32_t p) noexcept { return slots[p < capacity ? p : p - capacity]; }
    };

    class Producer {
    public:
        Producer() = default;
        explicit Producer(std::shared_ptr<Block> b) : block_(std::move(b)) {}
        explicit operator bool() const noexcept { return block_ != nullptr; }

        // [producer thread] Moves the item in and answers true, or leaves it
        // with the caller and answers false when the ring is full.
        bool push(T& item) noexcept {
            Block& b = *block_;
            if (b.distance(cached_head_, tail_) == b.capacity) {
                cached_head_ = b.head.load(std::memory_order_acquire);
                if (b.distance(cached_head_, tail_) == b.capacity) return false;
            }
            b.slot(tail_) = std::move(item);
            tail_ = b.advance(tail_);
            b.tail.store(tail_, std::memory_order_release);
            return true;
        }
        bool push(T&& item) noexcept { return push(item); }
        // [producer thread] Whether a push would be refused now (refreshes the cached head).
        bool full() noexcept {
            Block& b = *block_;
            cached_head_ = b.head.load(std::memory_order_acquire);
            return b.distance(cached_head_, tail_) == b.capacity;
        }
        std::uint32_t tail() const noexcept { return tail_; }

    private:
        std::shared_ptr<Block> block_;
        std::uint32_t cached_head_ = 0;
        std::uint32_t tail_ = 0;
    };

    class Consumer {
    public:
        Consumer() = default;
        explicit Consumer(std::shared_ptr<Block> b) : block_(std::move(b)) {}
        Consumer(Consumer&&) noexcept = default;
        Consumer& operator=(Consumer&& other) noexcept {
            if (this != &other) {
                publish();
                block_ = std::move(other.block_);
                head_ = other.head_;
                cached_tail_ = other.cached_tail_;
            }
            return *this;
        }
        ~Consumer() { publish(); }
        explicit operator bool() const noexcept { return block_ != nullptr; }

        // [consumer thread] Moves the oldest item into `out`; false when empty.
        bool pop(T& out) noexcept {
            Block& b = *block_;
            if (head_ == cached_tail_) {
                cached_tail_ = b.tail.load(std::memory_order_acquire);
                if (head_ == cached_tail_) return false;
            }
            out = std::move(b.slot(head_));
            head_ = b.advance(head_);
            b.head.store(head_, std::memory_order_release);
            return true;
        }
        std::uint32_t head() const noexcept { return head_; }

    private:
        void publish() noexcept {
            if (block_) block_->head.store(head_, std::memory_order_release);
        }
        std::shared_ptr<Block> block_;
        std::uint32_t head_ = 0;
        std::uint32_t cached_tail_ = 0;
    };

    static std::pair<Producer, Consumer> create(std::uint32_t capacity) {
        auto block = std::make_shared<Block>(capacity);
        return {Producer(block), Consumer(block)};
    }
};

}  // namespace quelvor
