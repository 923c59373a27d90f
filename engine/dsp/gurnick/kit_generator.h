#pragma once
// The project's own starter kit: twelve drum pads synthesised here
// (deterministically, so every build writes the same kit), with velocity
// layers, round robins, a close and a room mic and two produced mixes,
// written as a kit folder (kit.json, 48 kHz 24-bit FLAC, LICENSE.txt).
//
// [any thread] Writes only below the folder it is given.
#include <filesystem>
#include <string_view>

#include "services/result.h"

namespace quelvor {

inline constexpr std::string_view k_starter_kit_id = "starter-kit";

Status generate_starter_kit(const std::filesystem::path& folder, std::string_view id = k_starter_kit_id);

}  // namespace quelvor
