// The zip reader of downloaded kit packs, and the path check every entry
// name goes through before it is written: no crash, no entry over its
// limit, no "\" left in a name, no accepted path that climbs or is rooted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dsp/gurnick/pack_install.h"
#include "services/zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = quelvor::read_zip(std::span<const std::uint8_t>(data, size));
    if (!entries) return 0;
    std::uint64_t total = 0;
    for (const auto& e : *entries) {
        total += e.data.size();
        if (e.data.size() > quelvor::k_zip_entry_limit || e.name.find('\\') != std::string::npos) std::abort();
        if (auto p = quelvor::safe_relative_path(e.name)) {
            if (p->is_absolute() || p->has_root_path()) std::abort();
            for (const auto& part : *p)
                if (part == "..") std::abort();
        }
    }
    if (total > quelvor::k_zip_total_limit || total > std::uint64_t{size} * quelvor::k_zip_ratio_limit) std::abort();
    return 0;
}
