// The amp rig's files: .nam captures (selector 0) loaded and played a few
// samples, rig documents (1) read, written and read back unchanged, and the
// stem splitter's model files (2).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "commands/hendrove/hendrove_commands.h"
#include "dsp/fenlowe/model.h"
#include "dsp/hendrove/neural/nam.h"
#include "dsp/hendrove/rig.h"
#include "fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    using namespace quelvor::hendrove;
    fuzz::private_folders();
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            auto capture = read_nam_text(text, "fuzz.nam");
            if (!capture || !check_nam_capture(*capture)) return 0;
            auto loaded = neural::load_nam_capture(*capture);
            if (!loaded) return 0;
            float x = 0.25f;
            for (int i = 0; i < 64; ++i) x = neural::nam_process(loaded->model, i % 2 ? x : -x);
            break;
        }
        case 1: {
            auto rig = parse_rig_json(std::string(text));
            if (!rig) return 0;
            const std::string written = write_rig_json(*rig);
            auto back = parse_rig_json(written);
            if (!back || write_rig_json(*back) != written) std::abort();  // a written rig must read back
            break;
        }
        default:
            (void)fenlowe::parse_split_model(std::span(data + 1, size - 1));
            break;
    }
    return 0;
}
