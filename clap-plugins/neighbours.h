#pragma once
// What the plug-in layer asks of other subsystems (the synths' label lists,
// the built-ins' state pre-fill, the chord built-in's update messages, the
// wavetable store, the kit library's change counter). Each function gives
// the neutral answer until the subsystem that owns it is part of the build;
// this file is the one place to connect them.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"

namespace quelvor::clap::neighbours {

// [thread-safe] Labels of an enumerated row of the wavetable synth / analog synth.
std::optional<std::vector<std::string>> vasp_param_choices(std::size_t row);
std::optional<std::vector<std::string>> vintrel_param_choices(std::size_t row);

// [main-thread] Builds the synths' process-wide lookup tables ahead of audio use.
void warm_lookup_tables(std::string_view builtin_id);

// [main-thread] The state text `init` pre-fills for the row, or none.
std::optional<std::string> initial_state_text(std::string_view builtin_id);
// [main-thread] A loaded state text as this build writes it, where an older build wrote
// it otherwise and the built-in would save it back unchanged; none to keep it.
std::optional<std::string> tidy_loaded_state_text(std::string_view builtin_id, std::string_view text);

// [main-thread] The chord built-in's update message, or none for every other built-in.
std::unique_ptr<Message> build_update(std::string_view builtin_id, const ParamMap& params,
                                      const std::optional<std::string>& state_text);

// [main-thread] A reference to built-in wavetable `index` (0..159), or none.
std::shared_ptr<const void> builtin_wavetable(std::size_t index);

// [main-thread] The wavetable synth's table handover: the built-in tables
// (built here when needed) for the three oscillator table values, each below
// 160, as a message for the engine's apply_message; none for other built-ins.
std::unique_ptr<Message> build_table_handover(std::string_view builtin_id, const std::array<double, 3>& values);

// [thread-safe] The kit library's change counter, or null when there is none.
const std::atomic<std::uint64_t>* kit_library_revision() noexcept;

}  // namespace quelvor::clap::neighbours
