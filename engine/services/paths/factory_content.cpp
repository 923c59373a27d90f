#include "services/paths/factory_content.h"

#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/module.h"

namespace quelvor {

namespace fs = std::filesystem;

std::vector<FactoryPlace> factory_content_places_beside(const fs::path& module) {
    std::error_code ec;
    fs::path dir = module.parent_path();
    // A VST3 bundle's binary sits in NAME.vst3/Contents/<arch>: look from the bundle's folder.
    if (dir.parent_path().filename() == "Contents" && dir.parent_path().parent_path().extension() == ".vst3")
        dir = dir.parent_path().parent_path().parent_path();
    if (dir.empty() || !dir.has_parent_path()) return {};
    const fs::path up = dir.parent_path();
    // The build tree (build/plugins, build/bin): known by its cache file, so a
    // home folder's own "kits" is never taken for factory content.
    if (fs::is_regular_file(up / "CMakeCache.txt", ec)) return {{up, "the build's content"}};
    const fs::path folder = dir.filename();
    if (folder == "bin") return {{up / "share" / "pravolt", "installed with the tools"}};
    if ((folder == "clap" || folder == "vst3") && up.filename() == "lib")
        return {{up.parent_path() / "share" / "pravolt", "installed with the plug-ins"}};
    if (folder == ".clap" || folder == ".vst3") return {{up / ".local" / "share" / "pravolt", "installed with the plug-ins"}};
    return {};
}

std::optional<fs::path> factory_content_dir_beside(const fs::path& module) {
    std::error_code ec;
    for (const FactoryPlace& c : factory_content_places_beside(module))
        if (fs::is_directory(c.folder / "kits", ec) || fs::is_directory(c.folder / "instruments", ec)) return c.folder;
    return std::nullopt;
}

namespace {

// This code's own module file.
std::optional<fs::path> own_module() {
    return platform::module_path_containing(reinterpret_cast<const void*>(&own_module));
}

}  // namespace

std::optional<fs::path> factory_content_dir() {
    // Tests (and packagers) name the folder, or none with an empty value.
    if (const auto env = platform::environment_variable("QUELVOR_FACTORY_DIR")) {
        if (env->empty()) return std::nullopt;
        return platform::path_from_utf8(*env);
    }
    auto module = own_module();
    if (!module) return std::nullopt;
    return factory_content_dir_beside(*module);
}

std::vector<FactoryPlace> factory_content_places() {
    if (const auto env = platform::environment_variable("QUELVOR_FACTORY_DIR")) {
        if (env->empty()) return {};
        return {{platform::path_from_utf8(*env), "QUELVOR_FACTORY_DIR"}};
    }
    auto module = own_module();
    if (!module) return {};
    return factory_content_places_beside(*module);
}

std::optional<fs::path> factory_folder(std::string_view name) {
    auto root = factory_content_dir();
    if (!root) return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(*root / name, ec)) return std::nullopt;
    return *root / name;
}

}  // namespace quelvor
