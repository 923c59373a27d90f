#include "os/module.h"

namespace quelvor::platform {

LoadedModule::~LoadedModule() { close(); }

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

}  // namespace quelvor::platform
