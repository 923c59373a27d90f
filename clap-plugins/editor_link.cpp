#include "editor_link.h"

namespace quelvor::clap {

const void* editor_extension(std::string_view) noexcept { return nullptr; }

}  // namespace quelvor::clap
