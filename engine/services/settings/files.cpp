#include "services/settings/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "services/paths/paths.h"
#include "services/text/unicode_text.h"

namespace quelvor {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail("could not read " + path_text(path) + ": " + std::strerror(errno));
    std::string out;
    char buf[16384];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool bad = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (bad) return fail("could not read " + path_text(path) + ": " + std::strerror(err));
    if (!is_valid_utf8(out)) return fail("could not read " + path_text(path) + ": stream did not contain valid UTF-8");
    return out;
}

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary,
                    std::string_view bytes) {
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return fail("could not write " + path_text(temporary) + ": " + std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = errno;
    if (std::fflush(f) != 0 && ok) { ok = false; err = errno; }
    if (std::fclose(f) != 0 && ok) { ok = false; err = errno; }
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail("could not write " + path_text(temporary) + ": " + std::strerror(err));
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) return fail("could not write " + path_text(target) + ": " + ec.message());
    return {};
}

Status replace_file(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    return replace_file(target, tmp, bytes);
}

}  // namespace quelvor
