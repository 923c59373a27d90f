/*
 * Finds the splitting model, parses it once and shares the result through g_cache. get_split_model
 * picks one source: the environment variable, then a file beside the module, then per_user_copy,
 * which downloads when its file cannot be read or has another digest. The choice is final, so a
 * failed read of the chosen file is returned as an error and the next source is not tried.
 * g_load_lock is held for a whole load and g_cache_lock just to copy or set the pointer; where
 * both are taken, g_load_lock comes first.
 */
#include "dsp/fenlowe/model_source.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "dsp/gurnick/pack_index.h"
#include "files/folder_entries.h"
#include "files/item_lock.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/known_folders.h"
#include "os/module.h"
#include "services/download/download.h"
#include "services/paths/folder_replace.h"
#include "services/paths/paths.h"
#include "services/text/utf8.h"

namespace quelvor::fenlowe {

namespace fs = std::filesystem;

namespace {

std::mutex g_cache_lock;
ModelRef g_cache;
// One first load at a time, so only one thread downloads and writes the file.
std::mutex g_load_lock;

Result<std::vector<std::uint8_t>> read_model_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return fail("cannot read the stem splitter " + platform::path_to_utf8(path) + ": " + ec.message());
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > k_model_file_limit)
        return fail("cannot read the stem splitter " + platform::path_to_utf8(path) + ": the file is larger than 1 GiB");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A file that shrank since its size was taken fails here as a short read. errno may still be 0
    // then, hence EIO. An empty file reads well and is left for parse_split_model to refuse.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return fail("cannot read the stem splitter " + platform::path_to_utf8(path) + ": " + std::system_category().message(errno ? errno : EIO));
    return bytes;
}

// Carries the caller's progress function through the download's void pointer. It points at the
// caller's object, so it must not outlive per_user_copy.
struct ProgressContext {
    const ModelProgress* sink;
};

void report_download_progress(void* context, std::uint64_t received, std::uint64_t total) {
    // Without a total there is no fraction to give, and dividing would yield no usable number.
    if (total == 0) return;
    const auto* c = static_cast<ProgressContext*>(context);
    // Callers may pass an empty function, and calling that would throw.
    if (*c->sink) (*c->sink)("downloading the stem splitter", static_cast<double>(received) / static_cast<double>(total));
}

// The parts that downloads stopped before their rename left in `dir`: the
// model file's stem, "." and random_id()'s six letters, ".part".
void remove_stopped_downloads(const fs::path& dir) {
    const std::string stem = platform::path_to_utf8(platform::path_from_utf8(k_model_file_name).stem()) + ".";
    constexpr std::string_view suffix = ".part";
    for (const fs::path& name : platform::folder_entries(dir).value_or(std::vector<fs::path>{})) {
        const std::string text = platform::path_to_utf8(name);
        // The exact length comes first, which also makes the substr below valid. For
        // "fenlowe-1.bin" it is 10 + 6 + 5 = 21 characters, as in "fenlowe-1.abc234.part".
        if (text.size() != stem.size() + 6 + suffix.size() || !text.starts_with(stem) || !text.ends_with(suffix))
            continue;
        if (!is_random_id(std::string_view(text).substr(stem.size(), 6))) continue;
        std::error_code ec;
        // symlink_status does not follow links, so a link with a matching name is left in place.
        if (fs::is_regular_file(fs::symlink_status(dir / name, ec))) fs::remove(dir / name, ec);
    }
}

Result<std::vector<std::uint8_t>> per_user_copy(const ModelProgress& progress, const ModelSourceOptions& options) {
    const fs::path dir = models_dir();
    const fs::path file = dir / std::string(k_model_file_name);
    if (auto bytes = read_model_file(file); bytes && sha256_hex(*bytes) == options.expected_digest) return bytes;
    ProgressContext ctx{&progress};
    DownloadOptions dl;
    dl.max_bytes = k_model_file_limit;
    dl.test_trusted_roots_pem = options.test_trusted_roots_pem;
    const std::string url = packs_base_url() + "models/" + std::string(k_model_file_name);
    if (url.rfind("https://", 0) != 0) return fail("could not download the stem splitter (not an https address: " + url + ")");
    auto body = http_download(url, report_download_progress, &ctx, dl);
    if (!body) return fail("could not download the stem splitter (" + body.error() + ")");
    // Compared before anything is written, so a refused download leaves the existing file as it
    // was.
    if (sha256_hex(*body) != options.expected_digest)
        return fail("the downloaded stem splitter did not match its checksum; try again");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    // A download of another process holds the lock while its part is on the
    // disk; when none does, what one stopped before its rename left goes.
    // (Busy, this one still writes its own.)
    const platform::ItemLock writing(item_lock_file(file));
    if (writing.locked()) remove_stopped_downloads(dir);
    // Written beside the final file so the rename stays within one file system, with a random name
    // so that two processes do not write the same part.
    const fs::path part =
        dir / platform::path_from_utf8(platform::path_to_utf8(platform::path_from_utf8(k_model_file_name).stem()) + "." +
                                       random_id() + ".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(body->data()), static_cast<std::streamsize>(body->size()));
        // Closing flushes the last bytes and can fail itself, so the stream is tested after it.
        out.close();
        if (!out) {
            fs::remove(part, ec);
            return fail(std::system_category().message(errno ? errno : EIO));
        }
    }
    fs::rename(part, file, ec);
    if (ec) {
        // A separate code, so that the clean-up does not overwrite the rename error reported
        // below.
        std::error_code ignored;
        fs::remove(part, ignored);
        return fail(ec.message());
    }
    return body;
}

}  // namespace

fs::path models_dir() {
    if (auto roaming = platform::roaming_app_data_dir(); roaming && is_valid_utf8(platform::path_to_utf8(*roaming)))
        return *roaming / "Quelvor" / "models";
    return fs::temp_directory_path() / "Quelvor" / "models";
}

std::optional<fs::path> module_model_path() {
    // The function's own address identifies the module this code was loaded from; in a plug-in the
    // running program would be the host.
    const auto file = platform::module_path_containing(reinterpret_cast<const void*>(&module_model_path));
    if (!file || !is_valid_utf8(platform::path_to_utf8(*file))) return std::nullopt;
    std::error_code ec;
    fs::path module = fs::absolute(*file, ec);
    if (ec) return std::nullopt;
    return model_path_beside(module);
}

std::optional<fs::path> model_path_beside(const fs::path& module) {
    std::error_code ec;
    const fs::path dir = module.parent_path();
    if (dir.empty()) return std::nullopt;
    std::vector<fs::path> candidates;
    // The parent of a root folder is the root itself, so the comparison drops the Resources
    // candidate there.
    if (dir.has_parent_path() && dir.parent_path() != dir)
        candidates.push_back(dir.parent_path() / "Resources" / std::string(k_model_file_name));
    candidates.push_back(dir / std::string(k_model_file_name));
    for (const auto& c : candidates)
        if (fs::is_regular_file(c, ec)) return c;
    return std::nullopt;
}

Result<ModelRef> get_split_model(const ModelProgress& progress, const ModelSourceOptions& options) {
    {
        std::lock_guard g(g_cache_lock);
        if (g_cache) return g_cache;
    }
    std::lock_guard load(g_load_lock);
    {
        std::lock_guard g(g_cache_lock);
        if (g_cache) return g_cache;  // another first load finished meanwhile
    }
    Result<std::vector<std::uint8_t>> bytes = fail("");
    const auto env = platform::environment_variable("QUELVOR_FENLOWE_MODEL");
    // A variable that is empty or not valid UTF-8 counts as not set, and the search goes on.
    if (env && !env->empty() && is_valid_utf8(*env)) {
        bytes = read_model_file(platform::path_from_utf8(*env));
    } else if (auto beside = module_model_path()) {
        bytes = read_model_file(*beside);
    } else {
        bytes = per_user_copy(progress, options);
    }
    if (!bytes) return fail(bytes.error());
    auto model = parse_split_model(*bytes);
    if (!model) return fail(model.error());
    auto ref = std::make_shared<const SplitModel>(std::move(*model));
    std::lock_guard g(g_cache_lock);
    // Reached after a successful parse, so a failed load leaves the cache empty and the next call
    // tries again.
    g_cache = ref;
    return ModelRef(ref);
}

void forget_split_model_for_test() {
    std::lock_guard g(g_cache_lock);
    // Drops the cache's own reference; a ModelRef already handed out stays usable.
    g_cache.reset();
}

}  // namespace quelvor::fenlowe
