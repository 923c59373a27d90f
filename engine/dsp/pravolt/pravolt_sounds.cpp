// Loading a scene's five sounds into the engine's synths.
#include "dsp/pravolt/pravolt_engine.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/tables/user_refresh.h"
#include "dsp/vasp/tables/user_tables.h"

namespace quelvor {

std::optional<std::string> scene_sound_tables(const VaspPreset& preset) {
    if (preset.tables.empty()) return std::nullopt;
    // A table that cannot be found leaves only its own oscillator without one.
    VaspState state;
    state.preset = preset.name;
    state.user.resize(3);
    for (std::size_t j = 0; j < preset.tables.size() && j < state.user.size(); ++j)
        state.user[j] = find_builtin_user_table(preset.tables[j]);
    return write_vasp_state(state);
}

void load_scene_sounds(PravoltEngine& e, const PravoltState& state) {
    e.knobs = state.map.knobs;
    e.pads_a = state.map.pads_a;
    e.pads_b = state.map.pads_b;
    e.pads_on = state.map.pads_on;
    e.pad_channel = state.map.pad_channel;
    e.y_up = state.map.y_up;
    e.y_down = state.map.y_down;
    PravoltState first = default_pravolt_state();
    for (std::size_t i = 0; i < state.sounds.size() && i < e.sounds.size(); ++i) {
        const Sound& want = state.sounds[i];
        SoundSlot& slot = e.sounds[i];
        if (slot.preset && *slot.preset == want.preset && slot.octave == want.octave) continue;
        auto preset = find_vasp_preset(want.preset);
        if (!preset && i < first.sounds.size()) preset = find_vasp_preset(first.sounds[i].preset);
        if (preset) {
            // The oscillators get exactly the tables this preset needs, and
            // none left over from the one before.
            const std::optional<std::string> tables = scene_sound_tables(**preset);
            refresh_user_wavetables(slot.synth, tables ? std::optional<std::string_view>(*tables) : std::nullopt);
            vasp_apply_params(slot.synth, (*preset)->params);
        }
        reset_vasp_synth(slot.synth);
        slot.preset = want.preset;
        slot.octave = want.octave;
        slot.active = false;
    }
}

}  // namespace quelvor
