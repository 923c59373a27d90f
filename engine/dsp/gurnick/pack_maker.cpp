#include "dsp/gurnick/pack_maker.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "dsp/gurnick/kit_manifest.h"
#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "services/download/download.h"
#include "services/paths/paths.h"
#include "services/zip/zip_writer.h"

namespace quelvor {

namespace {

// The files below `folder`, links to folders not entered. Listed by the
// platform: a kit of a long id lies past the 260 characters std::filesystem's
// listing reaches under mingw.
Status add_files_below(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files) {
    int error = 0;
    const auto entries = platform::folder_entries(folder, &error);
    if (!entries) return fail("cannot read " + path_text(folder) + ": " + std::generic_category().message(error));
    for (const auto& name : *entries) {
        const std::filesystem::path entry = folder / name;
        std::error_code ec;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, ec))) {
            if (auto added = add_files_below(entry, files); !added) return added;
        } else if (std::filesystem::is_regular_file(entry, ec)) {
            files.push_back(entry);
        }
    }
    return {};
}

}  // namespace

Result<KitPack> make_kit_pack(const std::filesystem::path& kit_folder) {
    auto manifest = parse_kit_manifest(kit_folder);
    if (!manifest) return fail(manifest.error());
    std::vector<std::filesystem::path> files;
    if (auto listed = add_files_below(kit_folder, files); !listed) return fail(listed.error());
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
