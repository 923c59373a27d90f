/*
 * Checks library names and moves ownership of a loaded module's handle, leaving the unloading
 * itself to the platform's close().
 */
#include "os/module.h"

#include <cstring>

namespace quelvor::platform {

bool is_bare_file_name(const char* name) noexcept {
    if (name == nullptr || *name == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\' || *c == ':') return false;  // ':' names a drive or a stream
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

LoadedModule::~LoadedModule() { close(); }

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        // Emptied so that the other object's destructor does not unload the module now held here.
        other.handle_ = nullptr;
    }
    return *this;
}

}  // namespace quelvor::platform
