#pragma once
// Making a kit pack offline: a kit folder as a zip archive (kit.json at its
// root) and the index row that publishes it with its size and digest.
// [any thread] Reads only the folder it is given.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "dsp/gurnick/pack_index.h"
#include "services/result.h"

namespace quelvor {

struct KitPack {
    std::vector<std::uint8_t> archive;
    PackInfo info;
};

Result<KitPack> make_kit_pack(const std::filesystem::path& kit_folder);
// The index document ("index.json") for these packs.
std::string write_pack_index(const std::vector<PackInfo>& packs);

}  // namespace quelvor
