// The drum sampler's files: kit.json (selector 0), its state text (1) and the
// kit pack index (2). What the reader takes, the writer writes so that the
// reader takes it again, unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dsp/gurnick/kit_manifest.h"
#include "dsp/gurnick/kit_state.h"
#include "dsp/gurnick/pack_index.h"
#include "fuzz_env.h"
#include "services/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    fuzz::private_folders();
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            const std::filesystem::path folder = "/kits/Fuzz Kit";
            auto kit = parse_kit_manifest_text(text, folder);
            if (!kit) return 0;
            const std::string written = write_kit_manifest(*kit);
            auto back = parse_kit_manifest_text(written, folder);
            if (!back || write_kit_manifest(*back) != written) std::abort();  // a saved kit must load again as saved
            break;
        }
        case 1: {
            const auto written = write_gurnick_state(parse_kit_state(text));
            // The writer mends text that is not UTF-8, which may merge keys;
            // what our own writers produce must come back unchanged.
            if (is_valid_utf8(text) && write_gurnick_state(parse_kit_state(written)) != written) std::abort();
            break;
        }
        default: {
            if (auto packs = parse_pack_index(text)) (void)write_pack_index_cache("https://127.0.0.1:9/packs", *packs);
            break;
        }
    }
    return 0;
}
