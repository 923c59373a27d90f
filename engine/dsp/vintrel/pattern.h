#pragma once
// The sequencer pattern's three faces: the one-line text ("0 12 7~ r 5! 3/"),
// a list of steps, and the 80 step parameters plus "seq_length".
// [thread-safe] Plain functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/vintrel/processor.h"
#include "services/result.h"

namespace quelvor {

using SeqStep = VintrelSeqStep;

// 1 to 16 steps from a pattern text, or the first error.
Result<std::vector<SeqStep>> parse_vintrel_pattern(std::string_view text);

// Writes all 16 steps and the length; steps after `steps` are note 0, on, plain.
void write_vintrel_pattern(ParamMap& params, const std::vector<SeqStep>& steps);

// The steps a parameter map holds (defaults where keys are absent or no map).
std::vector<SeqStep> vintrel_pattern_from_params(const ParamMap* params);

// The text form of steps: "7!~ r -5 12/".
std::string vintrel_pattern_text(const std::vector<SeqStep>& steps);

}  // namespace quelvor
