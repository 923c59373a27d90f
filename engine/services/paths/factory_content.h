#pragma once
// The read-only content the build makes (the starter kit, the built-in
// instruments), searched after the user's library folders: "kits" and
// "instruments" in the build tree beside the plug-in or tool, or where
// `cmake --install` puts them (share/pravolt under the prefix, or
// ~/.local/share/pravolt for a user install).
// [thread-safe] Looks at the disk on every call.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quelvor {

// A folder the content is looked for in, and what it is.
struct FactoryPlace {
    std::filesystem::path folder;
    std::string_view what;
    friend bool operator==(const FactoryPlace&, const FactoryPlace&) = default;
};

// The folders tried for a module file: the build tree when the module sits
// in one, else the one an install of the module's kind puts the content in
// (the tools in <prefix>/bin, the plug-ins in <prefix>/lib/clap or
// <prefix>/lib/vst3, or in ~/.clap or ~/.vst3 with ~/.local); none for a
// module elsewhere.
std::vector<FactoryPlace> factory_content_places_beside(const std::filesystem::path& module);
// The first of them holding "kits" or "instruments", or none.
std::optional<std::filesystem::path> factory_content_dir_beside(const std::filesystem::path& module);
// The same for the module this code runs in; $QUELVOR_FACTORY_DIR when set
// (an empty value: no factory content).
std::optional<std::filesystem::path> factory_content_dir();
// The folders factory_content_dir tries, so that a tool can say where it looked.
std::vector<FactoryPlace> factory_content_places();
// Its folder `name` ("kits", "instruments") when that exists.
std::optional<std::filesystem::path> factory_folder(std::string_view name);

}  // namespace quelvor
