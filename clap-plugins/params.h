#pragma once
// Building the host parameter list of every plug-in row (the records and the
// value rules are in params/param_set.h), and the "clap.params" extension.
// ParamSets are built once for all rows and never freed.
// [thread-safe] Read-only after the build.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.h"
#include "clap/clap_ext.h"
#include "params/param_set.h"
#include "params/plugin_row.h"

namespace quelvor::clap {

// The records and the value rules live below the plug-in layer, where the
// panels use them too.
using quelvor::k_sc_external_id;
using quelvor::midi_cc_to_value;
using quelvor::param_id;
using quelvor::param_text_value;
using quelvor::param_value_text;
using quelvor::ParamInfo;
using quelvor::ParamKind;
using quelvor::ParamSet;
using quelvor::sanitize_param_value;

std::string param_display_name(std::string_view key);
std::string param_module(std::string_view key, std::size_t param_count);
// Labels numbered 0..max in the description, or none.
std::optional<std::vector<std::string>> labels_from_description(std::string_view description, double min, double max);

// The set of one row from its built-in's table (stops the process on a
// broken table: min above max, two equal ids).
ParamSet build_param_set(const PluginRow& row, std::span<const ParamDescriptor> table);

// [main-thread] one-time build for every row; first run by create_plugin.
void build_param_sets();
const ParamSet& param_set(std::size_t row_index);

// The "clap.params" extension record.
const clap_plugin_params_t* params_extension() noexcept;

}  // namespace quelvor::clap
