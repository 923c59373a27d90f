#include "dsp/vasp/fx/units.h"
#include "dsp/vasp/fx_unit.h"

namespace quelvor {

VaspFxUnitPtr new_vasp_fx_unit(VaspFxKind kind) {
    switch (kind) {
        case VaspFxKind::dist: return new_dist_unit();
        case VaspFxKind::filter: return new_filter_unit();
        case VaspFxKind::chorus: return new_chorus_unit(2);
        case VaspFxKind::phaser: return new_phaser_unit();
        case VaspFxKind::flanger: return new_chorus_unit(1);
        case VaspFxKind::eq: return new_eq_unit();
        case VaspFxKind::comp: return new_comp_unit();
        case VaspFxKind::delay: return new_delay_unit();
        case VaspFxKind::reverb: return new_reverb_unit();
        case VaspFxKind::shimmer: return new_shimmer_unit();
        case VaspFxKind::dimension: return new_dimension_unit();
        case VaspFxKind::shifter: return new_shifter_unit();
        case VaspFxKind::resonator: return new_resonator_unit();
        case VaspFxKind::gate: return new_gate_unit();
        case VaspFxKind::tape: return new_tape_unit();
        case VaspFxKind::wah: return new_wah_unit();
        case VaspFxKind::pump: return new_pump_unit();
    }
    return nullptr;
}

}  // namespace quelvor
