// Preset files from the settings folder and the wavetable synth's state text
// with its embedded user tables: read, written again, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dsp/vasp/vasp_state.h"
#include "fuzz_env.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    fuzz::private_folders();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Preset files reach the reader only as UTF-8 (read_utf8_file refuses the rest).
    if (!is_valid_utf8(text)) return 0;
    if (auto preset = parse_user_preset(text)) {
        const std::string again = write_user_preset(*preset);
        auto back = parse_user_preset(again);
        if (!back || write_user_preset(*back) != again) std::abort();  // a preset we write must read back as written
    }
    VaspState state = parse_vasp_state(std::string(text));
    (void)write_vasp_state(state);
    return 0;
}
