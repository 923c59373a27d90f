/*
 * Parses the state text, hashes the tables in its first three slots and compares the result with
 * the hash the engine holds. Only a difference leads to the costly build, after which tables and
 * hash are handed over together.
 */
#include "dsp/vasp/tables/user_refresh.h"

#include <string>

#include "dsp/vasp/tables/user_tables.h"

namespace quelvor {

std::uint64_t user_tables_hash(const VaspState& state) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    auto mix = [&hash](std::string_view bytes) {
        for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    };
    for (std::size_t slot = 0; slot < 3 && slot < state.user.size(); ++slot) {
        const auto& table = state.user[slot];
        if (!table) continue;
        mix(table->name);
        mix(table->data);
        hash += table->frames;
    }
    return hash;
}

void refresh_user_wavetables(VaspEngine& e, std::optional<std::string_view> text) {
    VaspState state = parse_vasp_state(text ? std::optional<std::string>(std::string(*text)) : std::nullopt);
    // Pads or cuts to exactly three slots, so the loop below can index each one.
    state.user.resize(3);
    const std::uint64_t hash = user_tables_hash(state);
    if (hash == e.user_hash) return;
    std::array<WavetablePtr, 3> tables;
    // An empty slot keeps a null pointer, which clears that slot in the engine.
    for (std::size_t slot = 0; slot < 3; ++slot)
        if (state.user[slot]) tables[slot] = build_user_wavetable(*state.user[slot]);
    vasp_set_user_tables(e, std::move(tables), hash);
}

}  // namespace quelvor
