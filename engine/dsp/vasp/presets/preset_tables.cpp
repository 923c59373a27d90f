#include "dsp/vasp/presets/preset_tables.h"

#if __has_include("dsp/vasp/tables/user_tables.h")
#include "dsp/vasp/tables/user_tables.h"
#else
namespace quelvor {
namespace {
// Until the embedded user tables are part of the build no table is found.
std::optional<UserTable> find_builtin_user_table(std::string_view) { return std::nullopt; }
}  // namespace
}  // namespace quelvor
#endif

namespace quelvor {

Status load_vasp_preset_tables(const VaspPreset& preset, VaspState& state) {
    if (preset.tables.empty()) return {};
    std::vector<std::optional<UserTable>> slots = state.user;
    slots.resize(vasp_preset_max_tables);
    for (std::size_t i = 0; i < preset.tables.size() && i < slots.size(); ++i) {
        auto table = find_builtin_user_table(preset.tables[i]);
        if (!table) return fail("preset '" + preset.name + "' is missing its table '" + preset.tables[i] + "'");
        slots[i] = std::move(*table);
    }
    state.user = std::move(slots);
    return {};
}

Result<VaspState> vasp_preset_state(const VaspPreset& preset) {
    VaspState state;
    state.preset = preset.name;
    if (auto r = load_vasp_preset_tables(preset, state); !r) return fail(r.error());
    return state;
}

}  // namespace quelvor
