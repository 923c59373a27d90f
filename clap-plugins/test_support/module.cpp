/*
 * Loads a plug-in library from a UTF-8 path and looks up its `clap_entry` symbol, through which
 * the plug-in factory is fetched.
 */
#include "module.h"

#include "files/utf8_path.h"

namespace quelvor::clap::testing {

LoadedModule::LoadedModule(const std::string& path) : module(platform::LoadedModule::load(platform::path_from_utf8(path))) {
    if (module.loaded()) entry = static_cast<const clap_plugin_entry_t*>(module.symbol("clap_entry"));
}

LoadedModule::~LoadedModule() = default;

// Needs a successful load first, since entry is dereferenced here.
const clap_plugin_factory_t* LoadedModule::factory() const {
    return static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

}  // namespace quelvor::clap::testing
