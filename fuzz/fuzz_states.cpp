// The built-ins' own state texts, read, written and read back unchanged: the
// slicer (selector 0), the stem splitter (1), the transcriber (2) and the
// drum sampler's kit choice (3).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dsp/fenlowe/session.h"
#include "dsp/gurnick/kit_state.h"
#include "dsp/lurra/state.h"
#include "dsp/pelk/pelk_state.h"
#include "fuzz_env.h"
#include "services/text/utf8.h"

namespace {

// write(read(write(read(text)))) == write(read(text)), for UTF-8 text: the
// writers mend text that is not UTF-8, which may merge keys.
template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
    const auto written = write(read(text));
    if (!quelvor::is_valid_utf8(text)) return;
    const std::optional<std::string> once(written);
    const auto again = write(read(once ? std::optional<std::string_view>(*once) : std::nullopt));
    if (std::optional<std::string>(again) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    fuzz::private_folders();
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: round_trip(text, [](auto t) { return parse_pelk_state(t); }, [](const auto& s) { return pelk_state_json(s); }); break;
        case 1: round_trip(text, [](auto t) { return fenlowe::parse_stem_session(t); }, [](const auto& s) { return fenlowe::stem_session_json(s); }); break;
        case 2: round_trip(text, [](auto t) { return lurra::parse_lurra_state_json(t); }, [](const auto& s) { return lurra::write_lurra_state_json(s); }); break;
        default: round_trip(text, [](auto t) { return parse_kit_state(t); }, [](const auto& s) { return write_gurnick_state(s); }); break;
    }
    return 0;
}
