/*
 * Writes whole text files byte for byte, the embedded licence among them, and returns failures as
 * a Status.
 */
#include "services/paths/content_files.h"

#include <fstream>

#include "files/utf8_path.h"
#include "services/embedded.h"

namespace quelvor {

Status write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open leaves the stream failed and the write without effect, so this test reports it
    // too.
    if (!out) return fail("cannot write " + platform::path_to_utf8(path));
    return {};
}

Status write_cc0_license(const std::filesystem::path& folder) {
    auto license = embedded_file("gurnick/CC0-1.0.txt");
    if (!license) return fail("the CC0 legal text is not embedded");
    return write_text_file(folder / "LICENSE.txt", *license);
}

}  // namespace quelvor
