/*
 * Keeps the recording links between a DelayBank and the code that collects takes from it. Arming
 * empties the link, allocates its first blocks and starts a thread that keeps blocks ready ahead
 * of the write position. Disarming marks the take finished, and collecting copies it out and frees
 * the blocks. The atomics carry this state between threads; the registry and the capture thread's
 * flag have mutexes.
 */
#include "dsp/lurra/link.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "os/thread_name.h"

namespace quelvor::lurra {

namespace {

// Holds strong references, so a link lives at least until a lookup finds its taps expired.
struct Registry {
    std::mutex lock;
    std::vector<LinkRef> links;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static that may drop a link
    return *r;
}

// Waits until the audio thread is out of a record path it may have entered
// before armed was cleared. The caller has cleared armed already.
void wait_record_path_left(const LurraLink& link) {
    // Odd means the audio thread is inside the record path. Any change ends the wait: from 7, both
    // 8 and 9 show that the pass seen here is over.
    std::uint64_t e = link.epoch.load(std::memory_order_seq_cst);
    if ((e & 1) == 0) return;
    while (link.epoch.load(std::memory_order_seq_cst) == e) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void free_blocks(LurraLink& link) {
    // The exchange takes each pointer out before deleting it, so no block is freed twice.
    for (auto& b : link.blocks) delete[] b.exchange(nullptr, std::memory_order_acq_rel);
}

void clear_take(LurraLink& link) {
    // Must come first: freeing the blocks earlier could pull memory from under a write in
    // progress.
    wait_record_path_left(link);
    free_blocks(link);
    link.write_pos.store(0);
    link.dropped.store(0);
    link.finished.store(false);
    link.recording.store(false);
}

}  // namespace

LurraLink::~LurraLink() { free_blocks(*this); }

LinkRef register_lurra_link(const std::shared_ptr<DelayBank>& taps) {
    auto link = std::make_shared<LurraLink>();
    link->taps = taps;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.links.push_back(link);
    return link;
}

LinkRef find_lurra_link(const std::shared_ptr<DelayBank>& taps) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // Dead links are swept on every lookup, even one with null taps.
    std::erase_if(r.links, [](const LinkRef& l) { return l->taps.expired(); });
    // Taps that expire after the sweep would lock to null and match a null argument.
    if (!taps) return nullptr;
    for (const LinkRef& l : r.links)
        if (l->taps.lock() == taps) return l;
    return nullptr;
}

void ensure_take_blocks(LurraLink& link, std::uint64_t position) {
    std::uint64_t first = position / k_block_samples;
    // The window is k_blocks_ahead blocks starting at the current one; the min stops it at the
    // last block. A position past the end gives first > last, and nothing is allocated.
    std::uint64_t last = std::min<std::uint64_t>(first, k_block_count - k_blocks_ahead) + k_blocks_ahead - 1;
    for (std::uint64_t b = first; b <= last && b < k_block_count; ++b) {
        if (link.blocks[b].load(std::memory_order_acquire) != nullptr) continue;
        // Zeroed, so parts never written read as silence.
        float* block = new float[k_block_samples]();
        float* expected = nullptr;
        // Arming and the capture thread can both try to fill a slot; the loser deletes its own
        // block.
        if (!link.blocks[b].compare_exchange_strong(expected, block, std::memory_order_acq_rel)) delete[] block;
    }
}

void lurra_toggle_arm(const LinkRef& link) {
    if (link->armed.load()) {
        link->armed.store(false);
        link->recording.store(false);
        // An arming that recorded nothing leaves no take to collect.
        if (link->write_pos.load() > 0) link->finished.store(true);
        return;
    }
    link->armed.store(false);
    // Also discards a finished take that nobody has collected.
    clear_take(*link);
    // Done before armed is set, so recording finds memory from its first sample.
    ensure_take_blocks(*link, 0);
    link->armed.store(true);
    std::lock_guard<std::mutex> g(link->capture_lock);
    if (!link->capture_running) {
        link->capture_running = true;
        // No thread: the first blocks are there, and the next arming tries again.
        try {
            // The weak pointer lets the link die while the detached thread sleeps.
            std::thread(lurra_capture_thread, std::weak_ptr<LurraLink>(link)).detach();
        } catch (const std::system_error&) {
            link->capture_running = false;
        }
    }
}

std::optional<LurraTake> lurra_collect(LurraLink& link) {
    bool was = true;
    // The exchange gives a finished take to one caller only.
    if (!link.finished.compare_exchange_strong(was, false)) return std::nullopt;
    LurraTake take;
    std::uint64_t n = std::min(link.write_pos.load(), k_take_capacity);
    take.samples.assign(n, 0.0f);
    for (std::uint64_t b = 0; b * k_block_samples < n; ++b) {
        const float* block = link.blocks[b].load(std::memory_order_acquire);
        if (block == nullptr) continue;  // reads as silence
        std::uint64_t from = b * k_block_samples;
        // The last block may be partial: for two and a half blocks, the third copy takes half a
        // block.
        std::copy_n(block, std::min<std::uint64_t>(k_block_samples, n - from), take.samples.begin() + from);
    }
    take.rate = std::max<std::uint32_t>(link.rate.load(), 1);
    take.start_pos = link.start_pos.load();
    take.tempo = link.tempo.load();
    take.numerator = link.numerator.load();
    take.denominator = link.denominator.load();
    // If armed again, the blocks belong to the new recording and must stay.
    if (!link.armed.load()) clear_take(link);
    return take;
}

void lurra_request_audition(LurraLink& link, double start) {
    // Stored before the request flag, so whoever sees the flag finds this start. Negative or NaN
    // becomes 0.
    link.audition_start.store(std::max(0.0, start));
    link.audition_generation.fetch_add(1);
    link.audition_request.store(true);
}

void lurra_capture_thread(std::weak_ptr<LurraLink> weak) {
    (void)platform::set_current_thread_name("lurra-capture");
    for (;;) {
        // Sleeps before taking a strong reference, so the thread holds the link only during its
        // short pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        LinkRef link = weak.lock();
        if (!link) return;
        if (!link->armed.load()) {
            std::lock_guard<std::mutex> g(link->capture_lock);
            link->capture_running = false;
            return;
        }
        ensure_take_blocks(*link, link->write_pos.load());
    }
}

std::size_t lurra_allocated_blocks(const LurraLink& link) {
    std::size_t n = 0;
    // Relaxed loads suffice, as the blocks' contents aren't read; the count may be out of date at
    // once.
    for (const auto& b : link.blocks) n += b.load(std::memory_order_relaxed) != nullptr;
    return n;
}

}  // namespace quelvor::lurra
