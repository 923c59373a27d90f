#pragma once
// The mix reference on the master bus: measures what passes through and
// leaves it untouched, except while the panel asks to hear a reference song,
// which then cross-fades in, loudness-matched and locked to the song position.
//
// Threads: the main thread builds and prepares the processor and sets its
// state; the audio thread processes. Reference audio reaches the audio thread
// through four GuardedRef slots shared with the analysis threads; the panel
// talks to the processor only through the taps (it writes slots 40 and 41).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/mireth/meter.h"
#include "services/threads/guarded_ref.h"

namespace quelvor::mireth {

inline constexpr std::size_t k_ref_slots = 4;

// One reference song ready for listening; never changed once made.
struct ReferenceAudio {
    std::string path;
    std::vector<float> left, right;
    float sample_rate = 48000.0f;
    float loudness = -120.0f;  // integrated, LUFS
};
using ReferenceRef = std::shared_ptr<const ReferenceAudio>;

// [thread-safe] Filled by analysis threads, read by the audio thread.
struct ReferenceSlots {
    std::array<GuardedRef<ReferenceRef>, k_ref_slots> slots;
};

class MirethProcessor final : public Builtin {
public:
    MirethProcessor();

    void prepare(float sample_rate, std::uint32_t max_frames) override;
    void apply_params(const ParamMap& params) override;
    void set_state(std::optional<std::string_view> text) override;
    bool set_param(std::uint32_t index, double value) override;
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
    void reset() override;
    void poll(bool offline) override;
    std::shared_ptr<DelayBank> taps() override { return taps_; }

    // For tests and tools.
    const MirethMeters& meters() const { return meters_; }
    const std::shared_ptr<ReferenceSlots>& shared_slots() const { return slots_; }
    const std::array<std::optional<std::string>, k_ref_slots>& reference_paths() const { return paths_; }
    std::uint64_t genre() const { return genre_; }
    std::uint64_t reference() const { return reference_; }

private:
    void refresh_references() noexcept;
    void listen(std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;

    MirethMeters meters_;
    std::shared_ptr<DelayBank> taps_;
    std::shared_ptr<ReferenceSlots> slots_;
    std::array<std::optional<std::string>, k_ref_slots> paths_;
    std::array<ReferenceRef, k_ref_slots> cached_;
    std::uint64_t genre_ = 1, reference_ = 0;
    std::uint64_t state_hash_ = ~std::uint64_t{0};
    std::uint64_t stop_position_ = 0;
    float rate_ = 48000.0f;
    float last_restart_ = 0.0f;
    bool offline_ = false, was_playing_ = false;
    // Listening.
    float fade_ = 0.0f, gain_ = 1.0f;
    bool gain_set_ = false;
    std::array<float, 2> last_out_{}, offset_{};
    std::int64_t next_index_ = k_no_index;
    static constexpr std::int64_t k_no_index = INT64_MIN;
};

// The paths of the first four entries of a state text, read as the panel and
// the commands read it (refs_of_state); any fault in the text gives no paths.
std::array<std::optional<std::string>, k_ref_slots> reference_paths_of(std::optional<std::string_view> text);

BuiltinPtr new_mireth();

}  // namespace quelvor::mireth
