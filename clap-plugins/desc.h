#pragma once
// The plug-in row table and the CLAP descriptors built from it.
// Built once per process on first use and never freed: every pointer handed
// to a host stays valid while the (pinned) module lives.
// [thread-safe] Read-only after the one-time build.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clap/clap_ext.h"
#include "params/plugin_row.h"

namespace quelvor::clap {

// The row record and the maker's identity live below the plug-in layer, where
// the panels read them too.
using quelvor::k_vendor;
using quelvor::k_version;
using quelvor::PluginKind;
using quelvor::PluginRow;
using quelvor::vendor_url;

// The 50 rows in table order (the index is the factories' row index).
std::span<const PluginRow> build_row_table();
std::span<const PluginRow> plugin_rows();
// Index of the row with exactly this id, or -1.
int find_row_index(std::string_view id);

// "com.quelvor." + id, or "com.quelvor.community." + the rest of a "kqv:" id.
std::string plugin_id(const PluginRow& row);

bool row_has_sidechain(const PluginRow& row) noexcept;

// One descriptor per row, in row order.
void build_descriptors();
const clap_plugin_descriptor_t* descriptor(std::size_t row_index);

// The catalogue description cut after its first sentence, trimmed.
std::string first_sentence(std::string_view description);

// A NUL-terminated copy that lives for the process; a text holding a zero
// byte becomes the empty text.
const char* keep_c_string(std::string text);

}  // namespace quelvor::clap
