// Loading a scene's five sounds into the engine's synths.
#include "dsp/pravolt/pravolt_engine.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/presets/preset_tables.h"
#include "dsp/vasp/tables/user_refresh.h"

namespace quelvor {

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
            std::optional<std::string> tables;
            if (!(*preset)->tables.empty())
                if (auto st = vasp_preset_state(**preset)) tables = write_vasp_state(*st);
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
