#pragma once
// Readers shared by the kit file and the sampler's state text: maps of
// names to numbers, where a name given twice keeps the later value.
// [thread-safe] Plain functions over one reader.
#include "dsp/gurnick/kit_manifest.h"
#include "services/json/json.h"

namespace quelvor {

bool read_number_map(json::Reader& r, NumberMap& out);
// name → (name → number)
bool read_nested_number_map(json::Reader& r, std::map<std::string, NumberMap>& out);

}  // namespace quelvor
