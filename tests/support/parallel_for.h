#pragma once
// Runs work(i) for every i below count on up to six threads (helpers and CI
// share the machine's cores), each index exactly once; returns when all are done.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace quelvor::testing {

template <class Work>
void parallel_for(std::size_t count, Work&& work) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(run);
    for (auto& t : pool) t.join();
}

}  // namespace quelvor::testing
