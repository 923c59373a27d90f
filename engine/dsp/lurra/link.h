#pragma once
// The take recorder and audition controls a running transcriber shares with
// its panel, and the process-wide registry through which the panel finds the
// link of the processor that runs now, across engine rebuilds.
//
// Who writes what:
//  - The audio thread (the processor) reads armed and the block table, writes
//    samples into blocks that exist, moves write_pos, dropped, recording,
//    finished and the take's start fields, and clears audition_request. It
//    never allocates or frees a block.
//  - The panel side (editor thread, capture thread) allocates blocks ahead of
//    the recorder and frees them only while the link is neither armed nor
//    recording and the audio thread has left the record path (`epoch`).
//  - The registry lock is taken on the main and editor threads only.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "builtin/meter_taps.h"

namespace quelvor::lurra {

inline constexpr std::size_t k_block_samples = 65536;
inline constexpr std::size_t k_block_count = 2048;
inline constexpr std::uint64_t k_take_capacity = std::uint64_t{k_block_samples} * k_block_count;
inline constexpr std::size_t k_blocks_ahead = 16;

struct LurraLink {
    std::weak_ptr<DelayBank> taps;  // the key: the taps record of the processor that made it
    std::array<std::atomic<float*>, k_block_count> blocks{};
    std::atomic<std::uint64_t> write_pos{0};
    std::atomic<std::uint64_t> dropped{0};
    // Take start fields: written by the audio thread before it sets recording,
    // read by the panel after it sees finished.
    std::atomic<std::uint64_t> start_pos{0};
    std::atomic<double> tempo{120.0};
    std::atomic<double> audition_start{0.0};
    std::atomic<std::uint32_t> rate{48000};
    std::atomic<std::uint8_t> numerator{4};
    std::atomic<std::uint8_t> denominator{4};
    std::atomic<std::uint32_t> audition_generation{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> audition_request{false};
    // Odd while the audio thread is inside the record path of a block.
    std::atomic<std::uint64_t> epoch{0};

    std::mutex capture_lock;
    bool capture_running = false;  // under capture_lock

    LurraLink() = default;
    LurraLink(const LurraLink&) = delete;
    LurraLink& operator=(const LurraLink&) = delete;
    ~LurraLink();  // frees the blocks; no processor holds it any more
};

using LinkRef = std::shared_ptr<LurraLink>;

// [main-thread] a new link keyed by `taps`, appended to the registry.
LinkRef register_lurra_link(const std::shared_ptr<DelayBank>& taps);

// [main-thread, editor-thread] the link whose taps record is `taps`; prunes
// entries whose record is gone.
LinkRef find_lurra_link(const std::shared_ptr<DelayBank>& taps);

// [editor-thread, capture-thread] allocates the blocks from the position's
// block up to 16 blocks on.
void ensure_take_blocks(LurraLink& link, std::uint64_t position);

// A collected take: mono samples and where it sat in the song.
struct LurraTake {
    std::vector<float> samples;
    std::uint32_t rate = 48000;
    std::uint64_t start_pos = 0;
    double tempo = 120.0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    double start_seconds() const noexcept { return static_cast<double>(start_pos) / rate; }
};

// [editor-thread] the panel's arm toggle. Armed: disarms (finished when
// something was recorded). Otherwise frees the old take, allocates the first
// blocks, arms and starts the capture thread when it does not run.
void lurra_toggle_arm(const LinkRef& link);

// [editor-thread] a finished take, or none. When the link is not armed the
// blocks are freed afterwards.
std::optional<LurraTake> lurra_collect(LurraLink& link);

// [editor-thread] plays the notes from `start` song seconds while the host is stopped.
void lurra_request_audition(LurraLink& link, double start);

// [capture-thread] body of "lurra-capture": keeps blocks ahead of the
// recorder every 10 ms until the link is disarmed or gone.
void lurra_capture_thread(std::weak_ptr<LurraLink> link);

// Number of blocks allocated now (tests, the panel's read-out).
std::size_t lurra_allocated_blocks(const LurraLink& link);

}  // namespace quelvor::lurra
