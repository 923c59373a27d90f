#pragma once
// What every fuzz target shares: a private settings and library folder, so
// that commands and savers write nothing outside it, and no network.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/utf8_path.h"

#include "os/environment.h"

namespace quelvor::fuzz {

inline void private_folders() {
    static const bool done = [] {
        std::string pattern = platform::path_to_utf8((std::filesystem::temp_directory_path() / "quelvor-fuzz-XXXXXX"));
        const char* made = ::mkdtemp(pattern.data());
        const std::string root = made != nullptr ? made : "/tmp";
        for (const char* var : {"QUELVOR_SETTINGS_DIR", "QUELVOR_KITS_DIR", "QUELVOR_INSTRUMENTS_DIR", "QUELVOR_PELKS_DIR",
                                "QUELVOR_LURRA_DIR", "QUELVOR_FENLOWE_DIR"})
            quelvor::platform::set_environment_variable(var, root + "/" + var);
        // Nothing listens on the discard port: a download fails at once.
        quelvor::platform::set_environment_variable("QUELVOR_PACKS_URL", std::string("https://127.0.0.1:9/packs"));
        quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", root + "/no-model.bin");
        quelvor::platform::set_environment_variable("HOME", root);
        quelvor::platform::set_environment_variable("XDG_CONFIG_HOME", root);
        return true;
    }();
    (void)done;
}

}  // namespace quelvor::fuzz
