#pragma once
// The amp rig's six commands: knob edits, the A/B switch, chain edits, the rig
// lists, saving a user rig and loading a rig by name or from a capture file.
// Each works on the context it is given; the chain commits it only on a reply.
//
// [thread-safe] Any command thread; no shared state but the user-preset
// folder, whose writes are renames.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "dsp/hendrove/rig.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor::hendrove {

// 254 for a name that is not one of the six.
CommandOutcome run_hendrove_command(std::string_view name, const json::Value& args, CommandContext& ctx);

// A number, or a text ("3", "+2", "-1.5 dB"); a leading sign makes it
// relative to `current`. Values that are not finite are refused.
Result<double> parse_param_value(const json::Value& value, double current, std::string_view name);

enum class InstrumentFilter : std::uint8_t { guitar, bass, any };
InstrumentFilter parse_instrument(std::string_view text);

// Edits in key order, each clamped into its catalogue row.
Result<void> apply_hendrove_param_edits(ParamMap& params, const std::map<std::string, double>& edits);

// The context's rig, or the default crunch guitar rig.
Rig context_rig(const CommandContext& ctx);
std::string saved_rig_about(const Rig& rig);

// hendrove_rig: the seven chain ops, editing `rig` in place.
CommandOutcome edit_rig_chain(const json::Value& args, Rig& rig);
std::uint32_t next_slot_id(const Chain& chain);
Result<void> set_slot_values(const json::Value& args, Slot& slot);

// ---- loading

struct PresetSlot {
    std::string_view kind;
    std::span<const std::pair<std::string_view, double>> values;
};

struct RigPreset {
    std::string_view name;
    std::string_view about;
    std::string_view voicing;
    std::span<const std::pair<std::string_view, double>> params;
    std::span<const PresetSlot> pre;
    std::span<const PresetSlot> post;
    std::string_view cab;
    std::string_view mic;
    double mic_pos = 0.3;
    double mic_dist = 4.0;
    bool bass = false;
};

std::span<const RigPreset> rig_presets() noexcept;
Rig rig_from_preset(const RigPreset& preset);
Slot preset_slot(std::uint32_t& counter, std::string_view kind, std::span<const std::pair<std::string_view, double>> values);
std::vector<Rig> make_starting_rigs();
std::string no_rig_message(std::string_view requested, std::span<const Rig> starting, std::span<const std::string> user_rigs);

struct LoadedRig {
    Rig rig;
    std::map<std::string, double> params;
};

Result<LoadedRig> load_hendrove_rig(const json::Value& args, const CommandContext& ctx);
// The two capture loads: a .nam file (path as given, "~/" expanded), and the
// cabinet switch on the capture the context's rig plays.
Result<LoadedRig> load_capture_file(const std::string& path_text, const json::Value& args, std::optional<bool> cab);
Result<LoadedRig> switch_capture_cab(const CommandContext& ctx, bool cab);
// Whether the capture's network can be built and played; the loader's refusal
// text otherwise.
Result<void> check_nam_capture(const Capture& capture);
// A rig whose capture or learned amp is too large to run is refused with its
// unusable-size text; the build alone would drop the network silently.
Result<void> check_model_size(const Rig& rig);

// A .nam file's capture record, checked for shape only (the network is
// checked by the capture loader).
Result<Capture> read_nam_file(const std::string& path);
// The same from the file's text; `path` only names the capture.
Result<Capture> read_nam_text(std::string_view text, const std::string& path);
// Files above this many bytes are refused unread.
inline constexpr std::uint64_t k_max_nam_bytes = 64ull * 1024 * 1024;

}  // namespace quelvor::hendrove
