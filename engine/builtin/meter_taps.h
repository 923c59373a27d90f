#pragma once
// Meter taps: the lock-free block a processor writes on the audio thread and
// its panel reads on the editor thread.
//
// Who writes what:
//  - The audio thread is the only writer of a DelayBank's rings and readouts
//    (feed, push, set_readout). The main thread sets the rates in prepare,
//    before the processor is handed to the audio thread.
//  - Panels read rings and readouts at any time without a lock. Every cell is a
//    relaxed 32-bit atomic and `written` a relaxed 64-bit atomic; a reader may
//    see the newest point before or after its update.
//  - The DelayBank is shared by reference count between the processor, the
//    plug-in's published taps and each panel frame that holds it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace quelvor {

struct TapRing {
    std::unique_ptr<std::atomic<float>[]> samples;
    std::uint32_t capacity = 0;  // a power of two
    std::atomic<std::uint64_t> written{0};

    explicit TapRing(std::uint32_t cap);
    // [audio-thread]
    void write(float v) noexcept {
        std::uint64_t w = written.load(std::memory_order_relaxed);
        samples[w & (capacity - 1)].store(v, std::memory_order_relaxed);
        written.store(w + 1, std::memory_order_relaxed);
    }
    // [audio-thread] a block of values; readers see the count move once, at the end.
    void write_block(std::span<const float> v) noexcept {
        const std::uint64_t w = written.load(std::memory_order_relaxed);
        std::size_t at = static_cast<std::size_t>(w & (capacity - 1));
        for (std::size_t i = 0; i < v.size();) {  // in runs up to the ring's end
            const std::size_t run = std::min<std::size_t>(v.size() - i, capacity - at);
            std::atomic<float>* out = samples.get() + at;
            for (std::size_t j = 0; j < run; ++j) out[j].store(v[i + j], std::memory_order_relaxed);
            i += run;
            at = 0;
        }
        written.store(w + v.size(), std::memory_order_relaxed);
    }
};

// A slot, ring or readout number outside the record is a defect of the
// built-in or its panel: it stops the program rather than touch other memory.
[[noreturn]] inline void meter_index_fault() noexcept { std::abort(); }

struct DelayBank {
    static constexpr std::size_t readout_count = 48;

    std::vector<std::unique_ptr<TapRing>> rings;
    std::atomic<float> readouts[readout_count] = {};
    std::atomic<float> point_rate{0.0f};
    std::atomic<float> sample_rate{48000.0f};

    // [editor-thread] reading side
    std::size_t ring_count() const noexcept { return rings.size(); }
    // The newest n values of ring r, oldest first; zeros where nothing was written.
    void newest(std::size_t r, std::span<float> out) const;
    float readout(std::size_t k) const noexcept {
        if (k >= readout_count) meter_index_fault();
        return readouts[k].load(std::memory_order_relaxed);
    }

    // [audio-thread] writing side
    void push(std::size_t r, float v) noexcept {
        if (r >= rings.size()) meter_index_fault();
        rings[r]->write(v);
    }
    void push_block(std::size_t r, std::span<const float> v) noexcept {
        if (r >= rings.size()) meter_index_fault();
        rings[r]->write_block(v);
    }
    void set_readout(std::size_t k, float v) noexcept {
        if (k >= readout_count) meter_index_fault();
        readouts[k].store(v, std::memory_order_relaxed);
    }
};

// A record without value slots: `count` rings of `length` samples, the length
// raised to the next power of two (at least 2).
std::shared_ptr<DelayBank> new_delay_bank(std::size_t count, std::size_t length);

struct TapSlot {
    std::uint32_t period = 400;  // samples per history point (400 at 48 kHz)
    std::uint32_t count = 0;
    float held = 0.0f;
    float reset = 0.0f;  // minus infinity selects the latest mode
    bool keep_max = true;
};

struct MeterTaps {
    std::vector<TapSlot> slots;
    std::shared_ptr<DelayBank> record;

    // [main-thread] from prepare
    void set_rate(float rate);
    // [main-thread] slot i shows its latest value rather than a peak
    void set_latest(std::size_t i);
    // [audio-thread] one value per sample for value slot i
    void feed(std::size_t i, float v) noexcept {
        if (i >= slots.size()) meter_index_fault();
        TapSlot& s = slots[i];
        if (s.reset == -__builtin_inff()) {
            s.held = v;
        } else if (s.keep_max) {
            if (v > s.held) s.held = v;
        } else if (v < s.held) {
            s.held = v;
        }
        if (++s.count >= s.period) {
            record->rings[i]->write(s.held);
            if (s.reset != -__builtin_inff()) s.held = s.reset;
            s.count = 0;
        }
    }
    // [audio-thread] samples slot i takes before it writes its next point (at least 1)
    std::uint32_t frames_to_point(std::size_t i) const noexcept {
        if (i >= slots.size()) meter_index_fault();
        const TapSlot& s = slots[i];
        return s.count < s.period ? s.period - s.count : 1;
    }
    // [audio-thread] for a slot that keeps its largest value: the same as
    // feeding `len` values (at most frames_to_point(i)) whose largest is v,
    // for a caller that has only that value.
    void feed_largest(std::size_t i, float v, std::uint32_t len) noexcept {
        if (i >= slots.size() || !slots[i].keep_max || slots[i].reset == -__builtin_inff()) meter_index_fault();
        TapSlot& s = slots[i];
        if (v > s.held) s.held = v;
        s.count += len;
        if (s.count >= s.period) {
            record->rings[i]->write(s.held);
            s.held = s.reset;
            s.count = 0;
        }
    }
    // [audio-thread] feed(i, v[k]) for each of the n values in turn, with the
    // same result; a peak slot takes each stretch up to its next history
    // point with one comparison per value.
    void feed_run(std::size_t i, const float* v, std::size_t n) noexcept {
        if (i >= slots.size()) meter_index_fault();
        const TapSlot& s = slots[i];
        if (s.reset == -__builtin_inff() || !s.keep_max) {
            for (std::size_t k = 0; k < n; ++k) feed(i, v[k]);
            return;
        }
        for (std::size_t k = 0; k < n;) {
            const std::size_t run = std::min<std::size_t>(frames_to_point(i), n - k);
            // The stretch's first largest value; NaNs never count, as in feed.
            float largest = -__builtin_inff();
            for (std::size_t m = 0; m < run; ++m)
                if (v[k + m] > largest) largest = v[k + m];
            feed_largest(i, largest, static_cast<std::uint32_t>(run));
            k += run;
        }
    }
    // [audio-thread] a value for ring r that has no value slot
    void push(std::size_t r, float v) noexcept { record->push(r, v); }
    // [audio-thread] the same as pushing each value in turn
    void push_block(std::size_t r, std::span<const float> v) noexcept { record->push_block(r, v); }
    // [audio-thread]
    void set_readout(std::size_t k, float v) noexcept { record->set_readout(k, v); }
};

// n value slots feeding n history rings of 1024 points, then m sample rings of 8192.
MeterTaps new_meter_taps(std::size_t n, std::size_t m);

}  // namespace quelvor
