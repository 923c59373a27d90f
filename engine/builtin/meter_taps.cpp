/*
 * Allocates the meter rings, derives how many samples make one history point, and copies a ring's
 * latest values out for display. Value slot i writes to ring i, so new_meter_taps must add the
 * slots' rings before the sample rings.
 */
#include "builtin/meter_taps.h"

#include <cmath>
#include <limits>

namespace quelvor {

TapRing::TapRing(std::uint32_t cap) : samples(new std::atomic<float>[cap]), capacity(cap) {
    for (std::uint32_t i = 0; i < cap; ++i) samples[i].store(0.0f, std::memory_order_relaxed);
}

void DelayBank::newest(std::size_t r, std::span<float> out) const {
    if (r >= rings.size()) meter_index_fault();
    const TapRing& ring = *rings[r];
    std::size_t n = out.size();
    std::size_t k = n < ring.capacity ? n : ring.capacity;
    std::uint64_t w = ring.written.load(std::memory_order_relaxed);
    for (std::size_t j = 0; j < n - k; ++j) out[j] = 0.0f;
    // The unsigned subtraction may wrap, and the mask still lands in the ring: with w = 2, k = 4
    // and capacity 4 the cells are 2, 3, 0, 1, so unwritten zeros come first.
    for (std::size_t j = 0; j < k; ++j)
        out[n - k + j] = ring.samples[(w - k + j) & (ring.capacity - 1)].load(std::memory_order_relaxed);
}

std::shared_ptr<DelayBank> new_delay_bank(std::size_t count, std::size_t length) {
    // Doubling from 2 keeps the index mask valid: length 1000 gives 1024.
    std::uint32_t cap = 2;
    while (cap < length) cap <<= 1;
    auto bank = std::make_shared<DelayBank>();
    for (std::size_t i = 0; i < count; ++i) bank->rings.push_back(std::make_unique<TapRing>(cap));
    return bank;
}

MeterTaps new_meter_taps(std::size_t n, std::size_t m) {
    MeterTaps taps;
    taps.slots.resize(n);
    taps.record = std::make_shared<DelayBank>();
    for (std::size_t i = 0; i < n; ++i) taps.record->rings.push_back(std::make_unique<TapRing>(1024));
    for (std::size_t i = 0; i < m; ++i) taps.record->rings.push_back(std::make_unique<TapRing>(8192));
    return taps;
}

void MeterTaps::set_rate(float rate) {
    std::uint32_t period = 1;
    float p = rate / 120.0f;
    // NaN and results up to 1 leave the period at 1, so the division below never meets zero. A
    // rate of 44100 gives 367.5, rounded to 368.
    if (!std::isnan(p)) {
        float r = std::round(p);
        if (r >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
            period = std::numeric_limits<std::uint32_t>::max();
        else if (r > 1.0f)
            period = static_cast<std::uint32_t>(r);
    }
    for (auto& s : slots) s.period = period;
    record->sample_rate.store(rate, std::memory_order_relaxed);
    record->point_rate.store(rate / static_cast<float>(period), std::memory_order_relaxed);
}

void MeterTaps::set_latest(std::size_t i) {
    // This also puts the period back to 400, so a set_rate call must follow for another rate.
    slots[i] = TapSlot{400, 0, 0.0f, -std::numeric_limits<float>::infinity(), true};
}

}  // namespace quelvor
