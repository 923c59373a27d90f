#pragma once
// A plug-in row: one built-in as hosts see it (its id, subtype code, features
// and kind), and the maker's identity shown with every row. The row table
// itself is built by the plug-in layer; panels read a row through their view.
// [thread-safe] Plain records, read-only once built.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelvor {

enum class PluginKind : std::uint8_t { instrument = 0, audio_effect = 1, note_effect = 2 };

struct PluginRow {
    std::string id;  // the built-in id
    std::string code;  // four characters, the AUv2 subtype
    std::vector<std::string> features;
    std::string vst3_subcategory;
    PluginKind kind = PluginKind::instrument;
};

inline constexpr std::string_view k_vendor = "Quelvor";
inline constexpr std::string_view k_version = "1.3.5";
std::string_view vendor_url() noexcept;

}  // namespace quelvor
