/*
 * Holds one process-wide choice of plug-in row and answers the host's factory calls according to
 * it. While no row is chosen, a host index counts through the whole row table; once one is chosen,
 * index 0 means that row and no other index is valid. The plug-in, VST3 and AUv2 factories share
 * this mapping, so the same index means the same plug-in in each. The choice should be made before
 * a host starts counting, because counts and indices change meaning with it.
 */
#include "lib.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "desc.h"
#include "os/module.h"
#include "plugin.h"
#include "text.h"

namespace quelvor::clap {

namespace {

// -1 while unset; written once.
std::atomic<int> g_selected{-1};
// Taken only to make the first selection; readers use the atomic alone and never wait.
std::mutex g_select_lock;

std::uint32_t row_count_visible() {
    if (selected_row()) return 1;
    return static_cast<std::uint32_t>(plugin_rows().size());
}

// The row an index of the factories means, or none.
std::optional<std::size_t> row_for_index(std::uint32_t index) {
    // With row 5 selected, index 0 gives 5 and index 1 gives none. The result is a row number, not
    // the host's index, so callers can use it on full-table lists.
    if (auto sel = selected_row()) return index == 0 ? sel : std::nullopt;
    if (index < plugin_rows().size()) return index;
    return std::nullopt;
}

// ---- plug-in factory ----------------------------------------------------------
std::uint32_t factory_count(const clap_plugin_factory_t*) { return row_count_visible(); }

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    auto row = row_for_index(index);
    return row ? descriptor(*row) : nullptr;
}

// Finds the row by comparing ids over the full table, since a host creates by id and not by index.
// The returned pointer points into the instance, so it is valid only while that instance lives.
const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (host == nullptr || id == nullptr) return nullptr;
    std::string_view want(id);
    if (!is_valid_utf8(want)) return nullptr;
    auto rows = plugin_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (plugin_id(rows[i]) != want) continue;
        // A known id is still refused when another row is selected, which keeps creation in step
        // with the one descriptor that is listed.
        if (auto sel = selected_row(); sel && *sel != i) return nullptr;
        PluginInstance* inst = create_instance(i, host);
        return inst ? &inst->plugin : nullptr;
    }
    return nullptr;
}

const clap_plugin_factory_t k_plugin_factory = {factory_count, factory_descriptor, factory_create};

// ---- VST3 information ------------------------------------------------------------
std::vector<clap_plugin_info_as_vst3_t>& vst3_infos() {
    // Allocated once and never deleted, so pointers already given to a host stay good even while
    // statics are being destroyed at exit. It has one entry per row, in table order, whatever the
    // selection.
    static std::vector<clap_plugin_info_as_vst3_t>* infos = [] {
        auto* list = new std::vector<clap_plugin_info_as_vst3_t>();
        const char* vendor = keep_c_string(std::string(k_vendor));
        for (const PluginRow& row : plugin_rows())
            list->push_back({vendor, nullptr, keep_c_string(row.vst3_subcategory)});
        return list;
    }();
    return *infos;
}

const clap_plugin_info_as_vst3_t* get_vst3_info(const clap_plugin_factory_as_vst3_t*, std::uint32_t index) {
    auto row = row_for_index(index);
    // Indexed by the mapped row: with row 5 selected, index 0 must read entry 5, not entry 0.
    return row ? &vst3_infos()[*row] : nullptr;
}

const clap_plugin_factory_as_vst3_t& vst3_factory() {
    // Built on the first lookup; the language lets just one thread do it while others wait.
    static const clap_plugin_factory_as_vst3_t f = {"Quelvor", keep_c_string(std::string(vendor_url())), nullptr,
                                                    get_vst3_info};
    return f;
}

// ---- AUv2 information --------------------------------------------------------------
bool get_auv2_info(const clap_plugin_factory_as_auv2_t*, std::uint32_t index, clap_plugin_info_as_auv2_t* info) {
    if (info == nullptr) return false;
    auto row_index = row_for_index(index);
    if (!row_index) return false;
    const PluginRow& row = plugin_rows()[*row_index];
    // Instrument is the starting value and stays for any kind not matched below. An effect becomes
    // "aufx", or "aumf" (an effect that also takes MIDI) for the one id named here, and a note
    // effect becomes "aumi".
    const char* type = "aumu";
    if (row.kind == PluginKind::audio_effect) type = row.id == "orvando" ? "aumf" : "aufx";
    if (row.kind == PluginKind::note_effect) type = "aumi";
    std::memcpy(info->au_type, type, 4);
    info->au_type[4] = '\0';
    // Copies exactly four bytes without looking for an end, so a row's code must have at least
    // four characters. The terminator is written separately.
    std::memcpy(info->au_subt, row.code.data(), 4);
    info->au_subt[4] = '\0';
    return true;
}

const clap_plugin_factory_as_auv2_t k_auv2_factory = {"Kqvr", "Quelvor", get_auv2_info};

}  // namespace

bool select_plugin_row(const char* row_id) {
    if (row_id == nullptr) return false;
    std::string_view id(row_id);
    if (!is_valid_utf8(id)) return false;
    int index = find_row_index(id);
    if (index < 0) return false;
    int selected = g_selected.load(std::memory_order_acquire);
    // Once a row is set, later calls skip the lock and only compare.
    if (selected < 0) {
        std::lock_guard<std::mutex> guard(g_select_lock);
        // Read again under the lock, because another thread may have selected between the first
        // read and here. If rows 2 and 5 race, the first to get the lock stores its index; the
        // other sees it and answers false. Relaxed is enough, as the mutex already orders the two.
        selected = g_selected.load(std::memory_order_relaxed);
        if (selected < 0) {
            g_selected.store(index, std::memory_order_release);
            selected = index;
        }
    }
    return selected == index;
}

std::optional<std::size_t> selected_row() {
    int s = g_selected.load(std::memory_order_acquire);
    if (s < 0) return std::nullopt;
    return static_cast<std::size_t>(s);
}

bool pin_module() {
    // Runs on every call, unlike the pinning below, which happens once.
    build_descriptors();
    // Keep this module loaded for good: hosts hold pointers into it.
    static const bool pinned = [] {
        (void)platform::pin_module_containing(reinterpret_cast<const void*>(&pin_module));
        return true;
    }();
    return pinned;
}

const void* lookup_factory(const char* factory_id) {
    if (factory_id == nullptr) return nullptr;
    // Wrapped in a view so that the ids are compared by their text; comparing the raw pointers
    // would fail for a host with its own copy of the string.
    std::string_view id(factory_id);
    if (id == CLAP_PLUGIN_FACTORY_ID) return &k_plugin_factory;
    if (id == CLAP_PLUGIN_FACTORY_INFO_VST3) return &vst3_factory();
    if (id == CLAP_PLUGIN_FACTORY_INFO_AUV2) return &k_auv2_factory;
    return nullptr;
}

}  // namespace quelvor::clap
