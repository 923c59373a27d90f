#pragma once
// The host parameter list of a plug-in row and the rules every writer of a
// value follows: the plug-in layer for host events and state, the panels for
// knob drags and typed values. One ParamInfo per row of the built-in's
// parameter table, plus "sc_external" for rows with a sidechain; the plug-in
// layer builds the sets once for all rows and never frees them.
// [thread-safe] Read-only after the build; sanitize_param_value and
// midi_cc_to_value run on the audio thread and never allocate or lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quelvor {

enum class ParamKind : std::uint8_t { continuous = 0, stepped = 1, boolean = 2, enumerated = 3 };

struct ParamInfo {
    std::optional<std::size_t> descriptor;  // none only for "sc_external"
    std::string name;
    std::string module;
    std::optional<std::vector<std::string>> labels;
    std::string key;
    std::string unit;
    double min = 0.0;
    double max = 0.0;
    double default_value = 0.0;
    std::uint32_t id = 0;
    bool regenerates = false;
    ParamKind kind = ParamKind::continuous;
};

struct ParamSet {
    std::vector<ParamInfo> infos;
    std::string builtin_id;
    std::unordered_map<std::uint32_t, std::uint32_t> index_of;
    bool snap_classic = false;

    // Index of the parameter with this id, or none. [thread-safe]
    std::optional<std::uint32_t> find_id(std::uint32_t id) const noexcept;
    // Index of the first parameter with this key, or none.
    std::optional<std::uint32_t> find_key(std::string_view key) const noexcept;
};

inline constexpr std::uint32_t k_sc_external_id = 9333635;

// 32-bit FNV-1a of the key bytes with the top bit cleared.
std::uint32_t param_id(std::string_view key) noexcept;

// [audio-thread safe]
double sanitize_param_value(const ParamSet& set, std::size_t index, double value) noexcept;
double midi_cc_to_value(const ParamSet& set, std::size_t index, std::uint32_t controller_value) noexcept;

// The display text of a value (sanitised first).
std::string param_value_text(const ParamSet& set, std::size_t index, double value);
// The value of a typed text, or none.
std::optional<double> param_text_value(const ParamSet& set, std::size_t index, std::string_view text);

}  // namespace quelvor
