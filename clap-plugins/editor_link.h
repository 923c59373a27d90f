#pragma once
// The editor host's extensions ("clap.gui", and on Linux "clap.timer-support"
// and "clap.posix-fd-support", through which the editor's frames run on the
// host's main thread). Null while the editor host is not part of the build.
#include <string_view>

namespace quelvor::clap {

const void* editor_extension(std::string_view id) noexcept;

}  // namespace quelvor::clap
