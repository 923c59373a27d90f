#include "os/module.h"

#include <dlfcn.h>

namespace quelvor::platform {

bool pin_module_containing(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
    // RTLD_NODELETE on the module already loaded: later dlclose calls leave it.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

std::optional<std::filesystem::path> module_path_containing(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') return std::nullopt;
    return std::filesystem::path(info.dli_fname);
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
