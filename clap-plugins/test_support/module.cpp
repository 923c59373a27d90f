#include "module.h"

#include <dlfcn.h>

namespace quelvor::clap::testing {

LoadedModule::LoadedModule(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
}

LoadedModule::~LoadedModule() {
    if (handle != nullptr) dlclose(handle);
}

const clap_plugin_factory_t* LoadedModule::factory() const {
    return static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

}  // namespace quelvor::clap::testing
