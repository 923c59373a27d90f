// SFZ instruments with their #include files: the input is a small set of
// files, the main .sfz first, then each further file after a line
// "\n@@ NAME\n" (NAME relative, "/" between folders). They are written to a
// private folder, parsed from there and interpreted into an instrument.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "dsp/sampled/sfz/sfz_articulations.h"
#include "dsp/sampled/sfz/sfz_parser.h"
#include "fuzz_env.h"

namespace {

namespace fs = std::filesystem;

// Only plain relative names inside the set's folder.
bool safe_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '/') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '/' || c == ' '))
            return false;
    return name.find("..") == std::string_view::npos;
}

void put(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    fuzz::private_folders();
    static const fs::path root = [] {
        const fs::path shm = "/dev/shm";
        const fs::path base = fs::exists(shm) ? shm : fs::temp_directory_path();
        return base / ("quelvor-fuzz-sfz-" + std::to_string(::getpid()));
    }();
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view mark = "\n@@ ";
    std::size_t at = all.find(mark);
    put(root / "main.sfz", all.substr(0, at));
    for (int files = 0; at != std::string_view::npos && files < 8; ++files) {
        const std::size_t name_start = at + mark.size();
        const std::size_t name_end = all.find('\n', name_start);
        if (name_end == std::string_view::npos) break;
        const std::size_t next = all.find(mark, name_end);
        const std::string_view name = all.substr(name_start, name_end - name_start);
        if (safe_name(name)) put(root / std::string(name), all.substr(name_end + 1, next == std::string_view::npos ? next : next - name_end - 1));
        at = next;
    }
    auto parsed = parse_sfz(root / "main.sfz");
    if (parsed) (void)interpret_sfz_regions(root / "main.sfz", *parsed, "Fuzz");
    return 0;
}
