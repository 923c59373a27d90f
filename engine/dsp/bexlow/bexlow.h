#pragma once
// The chord-progression built-in's stored state and the set-up steps that
// connect the engine's prepare and set_state to its processor record.
// The chord engine itself (configuration, notes, commands) lives elsewhere;
// this holds only the record fields those steps touch.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/meter_taps.h"

namespace quelvor {

namespace bexlow {

// The stored chord state.
struct State {
    std::vector<std::optional<std::string>> custom;  // one per chord slot
    std::optional<std::string> set;                  // chord-set id
    std::optional<std::string> tonic;                // key name
};

}  // namespace bexlow

inline constexpr std::string_view bexlow_default_set = "deep-house";

// The processor's entry in the list the chord commands search.
struct AuditionLink {
    std::atomic<std::uint32_t> sample_rate{48000};
};

struct BexlowProcessor {
    bexlow::State state;
    float sample_rate = 48000.0f;
    MeterTaps taps = new_meter_taps(0, 0);
    std::shared_ptr<AuditionLink> audition = std::make_shared<AuditionLink>();
};

// [thread-safe] No text, or text that is not a state, gives the empty state.
bexlow::State parse_bexlow_state_json(std::optional<std::string_view> text);

// [main-thread] rates below 1000 Hz count as 1000 Hz.
void bexlow_prepare(BexlowProcessor& p, float rate) noexcept;
// [main-thread] the set defaults to "deep-house"; takes effect at the next apply.
void bexlow_set_state(BexlowProcessor& p, std::optional<std::string_view> text);

}  // namespace quelvor
