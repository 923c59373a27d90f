// instrument.json as the sampled player's library holds it: read, written,
// read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dsp/sampled/instrument_file.h"
#include "fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    fuzz::private_folders();
    auto m = read_manifest_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!m) return 0;
    normalize_manifest(m->articulations);
    const std::string written = write_manifest_text(*m);
    auto back = read_manifest_text(written);
    if (!back || write_manifest_text(*back) != written) std::abort();  // a written instrument must read back
    return 0;
}
