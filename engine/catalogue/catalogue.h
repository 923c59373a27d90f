#pragma once
// The built-in catalogue: every built-in's row, help text and parameter table.
// Built once from the embedded data on first use, read-only afterwards and
// never freed, so references stay valid for the process lifetime.
// [thread-safe] After the first call nothing allocates or locks.
#include <cstddef>
#include <span>
#include <string_view>

#include "builtin/builtin.h"

namespace quelvor {

struct ParamDescriptor {
    std::string_view key;
    std::string_view unit;
    std::string_view description;
    double min = 0.0;
    double max = 0.0;
    double default_value = 0.0;
};

struct BuiltinDescriptor {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    std::span<const ParamDescriptor> params;
    bool instrument = false;
};

// The row of a built-in id, or null. The former id "quenrick", in any letter
// case, finds the analog synth's row.
const BuiltinDescriptor* find_builtin(std::string_view id) noexcept;

// Every parameter of the built-in with its default, ordered by key; empty for
// an id without a row.
ParamMap default_param_map(std::string_view id);

// The 45 table rows in table order, and the 8 rows kept outside the table.
std::span<const BuiltinDescriptor> catalogue_table();
std::span<const BuiltinDescriptor> catalogue_extra();

// Index of `key` in the row's parameter list, or -1.
int param_index(const BuiltinDescriptor& row, std::string_view key) noexcept;

}  // namespace quelvor
