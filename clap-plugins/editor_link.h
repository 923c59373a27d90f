#pragma once
// The editor host's extensions ("clap.gui", and on Linux "clap.timer-support"
// and "clap.posix-fd-support", through which the editor's frames run on the
// host's main thread). The editor host installs its lookup when the module's
// entry starts; without it every answer is null.
#include <string_view>

#include "params/editor_link.h"
#include "plugin.h"

namespace quelvor::clap {

using EditorExtensionLookup = const void* (*)(const PluginInstance& inst, std::string_view id);

// [thread-safe] Called once by the module's entry.
void install_editor_extensions(EditorExtensionLookup lookup) noexcept;
const void* editor_extension(const PluginInstance& inst, std::string_view id) noexcept;

// Pushing gesture ends and note-offs, and retrying the kept ones
// (params/editor_link.h).
using quelvor::push_or_defer;
using quelvor::retry_deferred_events;

// [main-thread] From on_main_thread: retries, and while events still wait
// asks the host to drain the ring and to call back again.
void service_deferred_events(PluginInstance& inst);

}  // namespace quelvor::clap
