#pragma once
// The editor host's face to the host: "clap.gui" (API "x11" on Linux, "win32" on Windows, embedded
// windows only), "clap.timer-support" and "clap.posix-fd-support".
#include <cstdint>
#include <string_view>

#include "clap/clap_ext.h"

namespace quelvor::gui {

struct Editor;

// [thread-safe] Makes the plug-in layer answer the editor's extensions for
// built-ins that have a panel; called by the module's entry.
void install_editor_host() noexcept;
const clap_plugin_gui_t* gui_extension() noexcept;

// [main-thread] The host's proposal (physical pixels) replaced by the nearest
// allowed size; without an editor the raw values are clamped as if logical.
void adjust_editor_size(std::string_view id, const Editor* ed, std::uint32_t& width, std::uint32_t& height);
// [main-thread] Clamps and stores the logical size, records it as the
// built-in's last size and resizes the window when there is one.
void set_editor_size(Editor& ed, std::uint32_t width, std::uint32_t height);

}  // namespace quelvor::gui
