#pragma once
// What the panels and the table choice list show of a built-in table: its
// name (the identity presets pick it by), category, about text and frames.
#include <cstddef>
#include <string_view>

namespace quelvor {

inline constexpr std::size_t builtin_table_count = 160;

struct BuiltinTableInfo {
    std::string_view name;
    std::string_view category;
    std::string_view about;
    std::size_t frames = 1;
};

// Built-in table min(index, 159): generator rows 0-51, recipe rows 52-159.
// [thread-safe] the texts live for the whole process.
BuiltinTableInfo builtin_table_info(std::size_t index);

}  // namespace quelvor
