#pragma once
// The kit file ("kit.json"): identity and credits, the mic list, a level
// trim, pads (one per MIDI note, each with velocity layers, each layer with
// round robins, each round robin with one sample file per mic), per-pad
// settings, the kit's own mic balance and its produced mixes.
//
// Plain values owned by their parent; a parsed manifest is owned by its
// caller (the library cache shares it read-only).
// [thread-safe] The reader, the tidying step and the writer share no state.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/result.h"

namespace quelvor {

// Name → number, in byte order of the names.
using NumberMap = std::map<std::string, double, std::less<>>;

struct RrDef {
    std::map<std::string, std::string> files;  // mic name → sample path as written, ordered by bytes
    float gain_db = 0.0f;
    // Set by the layout for the user's own assignments, which may name any
    // file; kit.json entries must stay inside the kit folder. Never written.
    bool user_file = false;
};

struct LayerDef {
    std::array<std::uint8_t, 2> vel{};  // low, high
    std::vector<RrDef> rr;
};

struct PadDef {
    std::uint8_t note = 0;
    std::string name;
    std::string group;
    std::optional<std::int64_t> choke;
    std::vector<LayerDef> layers;
    NumberMap settings;  // pad parameter name (or alias) → value
};

struct MixDef {
    std::string name;
    std::string about;
    std::map<std::string, NumberMap> pads;  // "all", "group:NAME" or a pad reference → settings
    std::map<std::string, NumberMap> mics;  // mic name → level_db / pan / mute
    NumberMap bus;                          // kit parameter key → value
};

struct KitManifest {
    std::uint32_t format = 1;
    std::string id;
    std::string name;
    std::string category;
    std::vector<std::string> tags;
    std::string about;
    std::string license;
    std::string credit;
    std::string source;
    std::vector<std::string> mics;  // 1 to 8 after reading
    float level_db = 0.0f;
    std::vector<PadDef> pads;  // ascending notes after reading
    std::map<std::string, NumberMap> mix;  // the kit's own mic balance
    std::vector<MixDef> mixes;  // the first is the default mix
    // Chosen from the kit list, the kit plays its raw samples, the kit bus
    // bypassed (a kit saved so). Written only when set.
    bool raw = false;
};

// The choke group a kit gives a pad: 0 for none (null or no "choke"); a
// kit's 0 is group 100, so the pads a kit gives 0 cut one another.
constexpr std::int64_t kit_choke_group(const std::optional<std::int64_t>& choke) noexcept {
    return !choke ? 0 : *choke == 0 ? 100 : *choke;
}

inline constexpr std::size_t k_max_kit_mics = 8;
// A kit.json larger than this is refused before it is read.
inline constexpr std::uintmax_t k_max_kit_file_bytes = 16u * 1024u * 1024u;

// ["main"]: the mic list of a kit file that names none.
std::vector<std::string> default_mics();

// Reads FOLDER/kit.json, fills the derived values and tidies the result.
// Errors: "cannot read PATH: REASON" or "PATH is not a valid kit: MESSAGE".
Result<KitManifest> parse_kit_manifest(const std::filesystem::path& folder);
// The same reader over a text already in memory (the folder names the kit).
Result<KitManifest> parse_kit_manifest_text(std::string_view text, const std::filesystem::path& folder);

// Drops pads above note 127, keeps the first pad of each note in note order,
// clamps and orders velocity bounds, drops layers without round robins,
// orders layers by low bound and names unnamed pads "Pad N". Idempotent.
void normalize_kit_manifest(KitManifest& manifest);

// The file's written form: two-space indented, keys in declaration order,
// "level_db" left out when 0, "choke" null when the pad has none, "raw"
// only when set; with leave_out_empty also empty pad "settings", "mix" and
// "mixes".
std::string write_kit_manifest(const KitManifest& manifest, bool leave_out_empty = false);

}  // namespace quelvor
