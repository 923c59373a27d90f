#pragma once
// Downloadable kit packs: where they are published (`packs_base_url`), the
// index record, and the index itself, fetched from the packs endpoint or
// served from a cache kept in memory and in the kits folder
// (".packs-index.json": [base URL, [packs...]]).
//
// [thread-safe] The memory cache's mutex is held only to compare or replace
// its slot, never during a download or file access; every caller gets its
// own copy of the list.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/result.h"

namespace quelvor {

struct PackInfo {
    std::string id;
    std::string name;
    std::string category;
    std::vector<std::string> tags;
    std::string about;
    std::string license;
    std::string credit;
    std::uint64_t bytes = 0;  // archive size, 0 when not published
    std::string sha256;       // hexadecimal, empty when not published
    bool operator==(const PackInfo&) const = default;
};

// Network options the tests replace (a CA of their own); never read from the
// environment.
struct PackNetOptions {
    std::string test_trusted_roots_pem;
};

// QUELVOR_PACKS_URL when set and valid UTF-8, else the build's endpoint;
// always ending in "/".
std::string packs_base_url();

// The index document: an array of packs. Errors name the fault and its place.
Result<std::vector<PackInfo>> parse_pack_index(std::string_view text);
// The cache file's compact text.
std::string write_pack_index_cache(std::string_view base_url, const std::vector<PackInfo>& packs);

// refresh: fetch BASE/index.json and replace both caches; otherwise answer
// from the caches only (an empty list when they hold nothing for this base).
Result<std::vector<PackInfo>> load_pack_index(const std::filesystem::path& kits, std::string_view base_url,
                                              bool refresh, const PackNetOptions& net = {});

}  // namespace quelvor
