/*
 * Reads whole files as checked UTF-8 and replaces them through the platform's writer, turning each
 * failure into a message. The two replacing functions do the same write and differ in the text of
 * their error alone.
 */
#include "services/settings/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "files/file_status.h"
#include "files/safe_write.h"
#include "services/audio/output_file.h"
#include "services/paths/paths.h"
#include "services/text/unicode_text.h"

namespace quelvor {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    std::FILE* f = platform::open_stdio_file(path, "rb");
    if (!f) return fail("could not read " + path_text(path) + ": " + std::strerror(errno));
    std::string out;
    char buf[16384];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // A count of 0 ends the loop both at the end of the file and on an error; this tells them
    // apart.
    bool bad = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    int err = errno;
    std::fclose(f);
    if (bad) return fail("could not read " + path_text(path) + ": " + std::strerror(err));
    // Checked on the whole text, since a character may be split between two chunks of 16384 bytes.
    if (!is_valid_utf8(out)) return fail("could not read " + path_text(path) + ": stream did not contain valid UTF-8");
    return out;
}

Status replace_file(const std::filesystem::path& target, std::string_view bytes) {
    if (auto failed = platform::replace_file_contents(target, bytes))
        return fail("could not write " + path_text(failed->path) + ": " + std::strerror(failed->error));
    return {};
}

Status replace_file_system_text(const std::filesystem::path& target, std::string_view bytes) {
    if (auto failed = platform::replace_file_contents(target, bytes)) return fail(system_error_text(failed->error));
    return {};
}

}  // namespace quelvor
