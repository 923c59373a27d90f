#pragma once
// Playing one analog synth sound for a listener or a check: a held note
// through a fresh processor, offline, with the transport running from the
// song's start so that sequence and arpeggio sounds play their patterns.
// [main-thread] Allocates; never for the audio thread.
#include "dsp/vasp/presets/preset_audition.h"
#include "dsp/vintrel/patch.h"

namespace quelvor {

AudioChannels render_vintrel_patch(const VintrelPatch& patch, const VaspAudition& audition);

}  // namespace quelvor
