#include "dsp/vasp/fx_unit.h"

namespace quelvor {

// Each unit kind registers here as it joins the build.
VaspFxUnitPtr new_vasp_fx_unit(VaspFxKind kind) {
    switch (kind) {
        default: return nullptr;
    }
}

}  // namespace quelvor
