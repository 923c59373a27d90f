#pragma once
// A process-wide table of background loads, keyed by a 64-bit load key: each
// key is loading (with the weak references of those waiting and a progress
// cell), ready (a shared immutable result and the clock of its last use) or
// failed (a message). Kit loads and instrument loads each keep one.
//
// Who touches what: everything but `started` only under `mutex`; `done` is
// notified after every finished load. The table never holds the lock while a
// file is read or decoded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quelvor {

template <class Waiter, class Ptr>
struct LoadTable {
    struct Loading {
        std::vector<std::weak_ptr<Waiter>> waiters;
        std::string name;
        std::shared_ptr<std::atomic<float>> progress;
    };
    struct Ready {
        Ptr value;
        std::uint64_t stamp = 0;
    };
    struct Failed {
        std::string message;
    };
    using Entry = std::variant<Loading, Ready, Failed>;

    struct Status {
        enum class Kind { absent, loading, ready, failed } kind = Kind::absent;
        float progress = 0.0f;
        Ptr value;
        std::string message;
    };

    std::mutex mutex;
    std::condition_variable done;
    std::unordered_map<std::uint64_t, Entry> entries;
    std::uint64_t clock = 0;  // advanced by every start and every finished load
    std::atomic<std::uint64_t> started{0};

    // The caller holds the lock.
    std::optional<Entry> take(std::uint64_t key) {
        auto it = entries.find(key);
        if (it == entries.end()) return std::nullopt;
        Entry e = std::move(it->second);
        entries.erase(it);
        return e;
    }
    // The caller holds the lock and lets go of the returned entry.
    std::optional<Entry> put(std::uint64_t key, Entry e) {
        auto old = take(key);
        entries.emplace(key, std::move(e));
        return old;
    }
    // Keeps the two most recently used idle entries (ready and held by the
    // table alone; failed ones count as oldest). The caller holds the lock.
    void evict_idle() {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> idle;  // (stamp, key)
        for (const auto& [k, e] : entries) {
            if (std::holds_alternative<Failed>(e)) idle.emplace_back(0, k);
            else if (const auto* r = std::get_if<Ready>(&e); r != nullptr && r->value.use_count() == 1)
                idle.emplace_back(r->stamp, k);
        }
        if (idle.size() <= 2) return;
        std::stable_sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 2; i < idle.size(); ++i) (void)take(idle[i].second);
    }
    // [thread-safe] A copy of the key's state.
    Status status(std::uint64_t key) {
        std::lock_guard lock(mutex);
        Status s;
        auto it = entries.find(key);
        if (it == entries.end()) return s;
        if (const auto* l = std::get_if<Loading>(&it->second)) {
            s.kind = Status::Kind::loading;
            s.progress = l->progress ? l->progress->load(std::memory_order_relaxed) : 0.0f;
        } else if (const auto* r = std::get_if<Ready>(&it->second)) {
            s.kind = Status::Kind::ready;
            s.value = r->value;
        } else {
            s.kind = Status::Kind::failed;
            s.message = std::get<Failed>(it->second).message;
        }
        return s;
    }
    using Now = std::chrono::steady_clock::time_point (*)();
    // [main-thread] Sleeps while the key is loading, until `limit` has passed
    // by `now`; false when the time ran out. Short slices, so that a replaced
    // clock is looked at again.
    bool wait_while_loading(std::uint64_t key, std::chrono::steady_clock::duration limit, Now now) {
        const auto deadline = now() + limit;
        std::unique_lock lock(mutex);
        for (;;) {
            auto it = entries.find(key);
            if (it == entries.end() || !std::holds_alternative<Loading>(it->second)) return true;
            const auto t = now();
            if (t >= deadline) return false;
            done.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - t, std::chrono::milliseconds(50)));
        }
    }
};

}  // namespace quelvor
