// The exported CLAP entry of a deliverable. QUELVOR_ENTRY_ROW names the row
// the module serves; the empty text serves every row.
#include <string_view>

#include "clap/clap_ext.h"
#include "dsp/gurnick/kit_load.h"
#include "lib.h"
#if QUELVOR_HAS_EDITOR
#include "gui/mod.h"
#endif

#ifndef QUELVOR_ENTRY_ROW
#error "QUELVOR_ENTRY_ROW must name the row this module serves"
#endif

namespace {

constexpr std::string_view k_row = QUELVOR_ENTRY_ROW;

bool row_ready() { return k_row.empty() || quelvor::clap::select_plugin_row(QUELVOR_ENTRY_ROW); }

bool entry_init(const char*) {
    if (!row_ready()) return false;
#if QUELVOR_HAS_EDITOR
    quelvor::gui::install_editor_host();
#endif
    return quelvor::clap::pin_module();
}

// The host is done with the module: a kit load still running (a real-time
// render over before its kit came, or a load the state replaced) must not be
// cut off by the process's end.
void entry_deinit() { (void)quelvor::wait_for_kit_loaders(std::chrono::seconds(10)); }

const void* entry_get_factory(const char* factory_id) {
    if (!row_ready()) return nullptr;
    return quelvor::clap::lookup_factory(factory_id);
}

}  // namespace

extern "C" {
#ifdef _WIN32
extern const clap_plugin_entry_t clap_entry;  // exported by entry/exports.def
#else
__attribute__((visibility("default"))) extern const clap_plugin_entry_t clap_entry;
#endif
const clap_plugin_entry_t clap_entry = {QUELVOR_CLAP_VERSION_INIT, entry_init, entry_deinit, entry_get_factory};
}
