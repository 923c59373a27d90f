#include "os/module.h"

#include <dlfcn.h>
#include <link.h>

#include <system_error>

namespace quelvor::platform {

namespace {

// The working folder when this module was loaded. The loader names a module
// that was loaded by a relative path ("./Pravolt.clap", a relative CLAP_PATH)
// by that path, relative to this folder, and a host may change folders later.
const std::filesystem::path& folder_at_load() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::current_path(ec);
        return ec ? std::filesystem::path() : p;
    }();
    return folder;
}
// Taken while the loader runs this module's initialisers, before any code of
// the host could change folders.
[[maybe_unused]] const bool g_folder_taken = !folder_at_load().empty();

bool in_this_module(const Dl_info& info) {
    Dl_info self{};
    return dladdr(reinterpret_cast<const void*>(&folder_at_load), &self) != 0 && self.dli_fbase == info.dli_fbase;
}

}  // namespace

bool pin_module_containing(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
    // RTLD_NODELETE on the module already loaded: later dlclose calls leave it.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

std::optional<std::filesystem::path> module_path_containing(const void* address) {
    namespace fs = std::filesystem;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || info.dli_fname == nullptr ||
        *info.dli_fname == '\0')
        return std::nullopt;
    std::error_code ec;
    if (map != nullptr && map->l_name != nullptr && *map->l_name == '\0') {
        // The program itself, which the loader names by its argv[0] (a bare
        // name found on the search path, or relative).
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec && exe.is_absolute()) return exe;
    }
    fs::path file(info.dli_fname);
    if (file.is_absolute()) return file;
    // Another module without this code: the folder it was loaded from is not
    // known here; the current one is the best guess.
    fs::path base = in_this_module(info) ? folder_at_load() : fs::current_path(ec);
    if (base.empty()) return file;
    return (base / file).lexically_normal();
}

void* module_handle_containing(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

void* module_symbol_containing(const void* address, const char* name) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (self == nullptr) return nullptr;
    void* sym = dlsym(self, name);
    dlclose(self);  // drops only the reference taken here
    return sym;
}

LoadedModule LoadedModule::load(const std::filesystem::path& path, std::string* error) {
    LoadedModule m;
    m.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle_ == nullptr && error != nullptr) {
        const char* text = dlerror();
        *error = text != nullptr ? text : "cannot load module";
    }
    return m;
}

void* LoadedModule::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

void LoadedModule::close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

void* load_system_library(const char* file_name, std::string* error) {
    if (!is_bare_file_name(file_name)) {
        if (error != nullptr) *error = "not a file name";
        return nullptr;
    }
    // A bare name: the loader's own search (its cache and system folders).
    void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        const char* text = dlerror();
        *error = text != nullptr ? text : "cannot load library";
    }
    return library;
}

void* system_library_symbol(void* library, const char* name) {
    return library != nullptr ? dlsym(library, name) : nullptr;
}

bool module_is_loaded(const std::filesystem::path& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    dlclose(h);
    return true;
}

}  // namespace quelvor::platform
