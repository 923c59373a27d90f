#pragma once
// The process-wide cache of built-in tables 0-159.
//
// A slot keeps only a weak reference: a table lives while an engine, the
// plug-in layer or any caller holds it, and is built again (identically) when
// asked for after its last owner let go.
//   I. A hit (somebody still holds the table) takes no lock and allocates
//      nothing, so the audio thread's apply-parameters may ask for a table the
//      main thread fetched beforehand.
//  II. A miss builds the table under the cache's one lock, in the calling
//      thread; a second request for it waits and finds the finished table.
#include <cstddef>

#include "dsp/vasp/wavetable.h"

namespace quelvor {

// Built-in table min(index, 159), shared or newly built. [thread-safe]
WavetablePtr cached_builtin_wavetable(std::size_t index);

}  // namespace quelvor
