#include "dsp/gurnick/pack_maker.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "dsp/gurnick/kit_manifest.h"
#include "files/utf8_path.h"
#include "services/download/download.h"
#include "services/paths/paths.h"
#include "services/zip/zip_writer.h"

namespace quelvor {

Result<KitPack> make_kit_pack(const std::filesystem::path& kit_folder) {
    auto manifest = parse_kit_manifest(kit_folder);
    if (!manifest) return fail(manifest.error());
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(kit_folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    if (ec) return fail("cannot read " + path_text(kit_folder) + ": " + ec.message());
    std::sort(files.begin(), files.end());  // the same kit gives the same bytes
    std::vector<ZipWriteEntry> entries;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) return fail("cannot read " + path_text(f));
        ZipWriteEntry e;
        // "/" between the parts on every system; the bytes UTF-8 (generic_string
        // would take Windows' ANSI code page).
        const std::u8string generic = f.lexically_relative(kit_folder).generic_u8string();
        e.name = path_text(platform::path_from_utf8(std::string(generic.begin(), generic.end())));
        e.data.assign(std::istreambuf_iterator<char>(in), {});
        // FLAC is compressed already.
        e.deflate = !platform::path_to_utf8(f.extension()).ends_with("flac");
        entries.push_back(std::move(e));
    }
    KitPack pack;
    pack.archive = write_zip(entries);
    const KitManifest& m = *manifest;
    pack.info = {m.id, m.name, m.category, m.tags, m.about, m.license, m.credit, pack.archive.size(),
                 sha256_hex(pack.archive)};
    return pack;
}

std::string write_pack_index(const std::vector<PackInfo>& packs) {
    // The cache form is [base, packs]; the index is its second element.
    const std::string cache = write_pack_index_cache("", packs);
    return cache.substr(4, cache.size() - 5);
}

}  // namespace quelvor
