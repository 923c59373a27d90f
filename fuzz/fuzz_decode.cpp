// Audio files of any kind the decoder is offered (kits, instruments, takes),
// decoded under a small cap so that a file declaring hours stays cheap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>


#include "fuzz_env.h"
#include "files/utf8_path.h"
#include "os/process.h"
#include "services/audio/decode_audio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    fuzz::private_folders();
    static const std::string path =
        platform::path_to_utf8((std::filesystem::temp_directory_path() / ("quelvor-fuzz-decode-" + std::to_string(quelvor::platform::process_id()))));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto decoded = decode_audio_file(path, std::uint64_t{1} << 20);
    if (decoded && decoded->channels.size() > 2) std::abort();
    return 0;
}
