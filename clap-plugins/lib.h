#pragma once
// What the entry module calls: row selection, module pinning and the
// factories. Every function here may be called from any thread.
#include <optional>
#include <string_view>

#include "clap/clap_ext.h"

namespace quelvor::clap {

// The first successful call selects the row; answers whether `row_id` names
// the selected row. Null or invalid UTF-8 gives false.
bool select_plugin_row(const char* row_id);
// The selected row's index, or none in all-rows mode.
std::optional<std::size_t> selected_row();
// Builds the descriptors and keeps the module loaded for the process lifetime.
bool pin_module();
// The factory record for an id, or null.
const void* lookup_factory(const char* factory_id);

}  // namespace quelvor::clap
