#pragma once
// Loads a built plug-in module the way a host does and keeps it loaded.
#include <string>

#include "clap/clap_ext.h"
#include "os/module.h"

namespace quelvor::clap::testing {

struct LoadedModule {
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    platform::LoadedModule module;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory() const;
};

inline const std::string k_pravolt_module = QUELVOR_BINARY_DIR "/plugins/Pravolt.clap";
inline const std::string k_all_module = QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap";

}  // namespace quelvor::clap::testing
