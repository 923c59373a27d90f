/*
 * Looks up modules already in the process and loads new ones through the Win32 loader. Lookups by
 * address go through module_at, whose extra flag decides whether the module is pinned or its
 * reference count left alone; the path lookup then passes the handle to module_file. Handles
 * travel as void* and become HMODULE again for system calls.
 */
#include "os/module.h"

#include <windows.h>

#include "os/wide_text.h"

namespace quelvor::platform {

namespace {

// With no extra flag the system would add a reference, which nothing here would release.
HMODULE module_at(const void* address, DWORD extra_flags) {
    // A null name would mean the program's own module.
    if (address == nullptr) return nullptr;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extra_flags, static_cast<LPCWSTR>(address),
                            &module))
        return nullptr;
    return module;
}

std::optional<std::filesystem::path> module_file(HMODULE module) {
    std::wstring name(MAX_PATH, L'\0');
    // A returned length equal to the buffer's size means the path was cut short, so the buffer
    // doubles from 260 to 520, 1040 and so on; a failure at 33280, the first size past the limit,
    // ends the search.
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return std::nullopt;
        if (n < name.size()) {
            name.resize(n);
            return std::filesystem::path(name);
        }
        if (name.size() >= 32768) return std::nullopt;
        name.resize(name.size() * 2);
    }
}

}  // namespace

bool pin_module_containing(const void* address) {
    // From-address and pin (5): the module is never unloaded while the
    // process lives, whatever FreeLibrary calls the host makes.
    return module_at(address, GET_MODULE_HANDLE_EX_FLAG_PIN) != nullptr;
}

std::optional<std::filesystem::path> module_path_containing(const void* address) {
    HMODULE module = module_at(address, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (module == nullptr) return std::nullopt;
    return module_file(module);
}

void* module_handle_containing(const void* address) {
    return reinterpret_cast<void*>(module_at(address, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT));
}

void* module_symbol_containing(const void* address, const char* name) {
    // This handle carries no reference, so the module has to stay loaded by other means during the
    // lookup.
    HMODULE module = module_at(address, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

LoadedModule LoadedModule::load(const std::filesystem::path& path, std::string* error) {
    LoadedModule m;
    // A module given by path finds the DLLs beside it first, as on load by
    // a host.
    const DWORD flags = path.is_absolute() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    m.handle_ = reinterpret_cast<void*>(LoadLibraryExW(path.c_str(), nullptr, flags));
    if (m.handle_ == nullptr && error != nullptr) *error = win32_error_text(GetLastError());
    return m;
}

void* LoadedModule::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void LoadedModule::close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    // Cleared so that a second close, or the destructor after it, does not release the module
    // again.
    handle_ = nullptr;
}

void* load_system_library(const char* file_name, std::string* error) {
    // An absolute path would be loaded from where it points, whatever the search flag below says,
    // so names are checked first.
    if (!is_bare_file_name(file_name)) {
        if (error != nullptr) *error = "not a file name";
        return nullptr;
    }
    const std::wstring name = wide_from_utf8(file_name);
    HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && error != nullptr) *error = win32_error_text(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* system_library_symbol(void* library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool module_is_loaded(const std::filesystem::path& path) {
    HMODULE module = nullptr;
    // No reference is taken, so a true answer leaves nothing to free.
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) && module != nullptr;
}

}  // namespace quelvor::platform
