#pragma once
// Turns loose, overlapping SFZ regions into the player's key zones: per key a
// list of velocity layers, each with its round robins, equal neighbouring
// keys joined into one zone.
//
// [thread-safe] Pure apart from the caller's note counters.
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/sfz/sfz_regions.h"

namespace quelvor {

// Zones in ascending key order; adds regions that sound together to the
// counter "stacked".
std::vector<Zone> build_sfz_zones(const std::vector<const ImportedRegion*>& regions, SfzNoteCounters& notes);

}  // namespace quelvor
