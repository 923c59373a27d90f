/*
 * Allocates a DistUnit and hands its ownership to the caller.
 */
#include "dsp/vasp/fx/units.h"

#include "dsp/vasp/fx/dist.h"

namespace quelvor {

VaspFxUnitPtr new_dist_unit() { return std::make_unique<DistUnit>(); }

}  // namespace quelvor
