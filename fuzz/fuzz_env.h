#pragma once
// What every fuzz target shares: a private settings and library folder, so
// that commands and savers write nothing outside it, and no network.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quelvor::fuzz {

inline void private_folders() {
    static const bool done = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelvor-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        const std::string root = made != nullptr ? made : "/tmp";
        for (const char* var : {"QUELVOR_SETTINGS_DIR", "QUELVOR_KITS_DIR", "QUELVOR_INSTRUMENTS_DIR", "QUELVOR_PELKS_DIR",
                                "QUELVOR_LURRA_DIR", "QUELVOR_FENLOWE_DIR"})
            ::setenv(var, (root + "/" + var).c_str(), 1);
        // Nothing listens on the discard port: a download fails at once.
        ::setenv("QUELVOR_PACKS_URL", "https://127.0.0.1:9/packs", 1);
        ::setenv("QUELVOR_FENLOWE_MODEL", (root + "/no-model.bin").c_str(), 1);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        return true;
    }();
    (void)done;
}

}  // namespace quelvor::fuzz
