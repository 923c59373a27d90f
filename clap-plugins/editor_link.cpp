/*
 * Keeps one process-wide lookup that answers an instance's editor extension queries, and retries
 * an instance's deferred events, asking the host to flush and call back while some remain.
 */
#include "editor_link.h"

#include <atomic>

namespace quelvor::clap {

namespace {
std::atomic<EditorExtensionLookup> g_lookup{nullptr};
}

void install_editor_extensions(EditorExtensionLookup lookup) noexcept { g_lookup.store(lookup); }

const void* editor_extension(const PluginInstance& inst, std::string_view id) noexcept {
    // Loaded once, so the null test and the call use the same pointer.
    EditorExtensionLookup lookup = g_lookup.load();
    return lookup == nullptr ? nullptr : lookup(inst, id);
}

void service_deferred_events(PluginInstance& inst) {
    retry_deferred_events(inst);
    if (inst.deferred_events.empty()) return;
    if (inst.host_params != nullptr && inst.host_params->request_flush != nullptr) inst.host_params->request_flush(inst.host);
    host_request_callback(inst.host);
}

}  // namespace quelvor::clap
