#pragma once
// Constructors of the rack's units, one per kind. [main-thread] they allocate;
// the units size their rings in prepare.
#include "dsp/vasp/fx_unit.h"
#include "services/math/vector_isa.h"

namespace quelvor {

VaspFxUnitPtr new_dist_unit();
VaspFxUnitPtr new_filter_unit();
VaspFxUnitPtr new_chorus_unit(std::uint32_t voices);  // 2 taps: chorus, 1: flanger
VaspFxUnitPtr new_phaser_unit();
VaspFxUnitPtr new_eq_unit();
VaspFxUnitPtr new_comp_unit();
VaspFxUnitPtr new_delay_unit();
VaspFxUnitPtr new_reverb_unit();
VaspFxUnitPtr new_shimmer_unit();
// The same with their loops built for the given vector width (the ones above
// take the widest this processor runs); tests compare the builds.
VaspFxUnitPtr new_chorus_unit(std::uint32_t voices, VectorIsa isa);
VaspFxUnitPtr new_reverb_unit(VectorIsa isa);
VaspFxUnitPtr new_shimmer_unit(VectorIsa isa);
VaspFxUnitPtr new_dimension_unit();
VaspFxUnitPtr new_shifter_unit();
VaspFxUnitPtr new_resonator_unit();
VaspFxUnitPtr new_gate_unit();
VaspFxUnitPtr new_tape_unit();
VaspFxUnitPtr new_wah_unit();
VaspFxUnitPtr new_pump_unit();
VaspFxUnitPtr new_squash_unit();  // the "ott" built-in's unit

// The reverb unit's ring of a tuning (in samples at 44.1 kHz) and spread:
// max(1, trunc((tuning + spread) * rate / 44100)), exactly.
std::size_t reverb_ring_length(int tuning, int spread, float rate) noexcept;

}  // namespace quelvor
