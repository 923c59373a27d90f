// The CLAP plug-in record of an instance and its small extensions.
#include "plugin.h"

#include <cstdio>

#include <climits>
#include <cstring>

#include "audio_side.h"
#include "editor_link.h"
#include "neighbours.h"
#include "text.h"

namespace quelvor::clap {

// An instance may be created with a null host, and a host may leave a function pointer null. This
// request and the two below then do nothing.
void host_request_callback(const clap_host_t* host) noexcept {
    if (host != nullptr && host->request_callback != nullptr) host->request_callback(host);
}
void host_request_process(const clap_host_t* host) noexcept {
    if (host != nullptr && host->request_process != nullptr) host->request_process(host);
}
void host_request_restart(const clap_host_t* host) noexcept {
    if (host != nullptr && host->request_restart != nullptr) host->request_restart(host);
}

// Lines go to stderr until plugin_init has fetched the host's log extension, and also afterwards
// if the host offers none.
void host_log_line(const PluginInstance& inst, clap_log_severity severity, const std::string& line) noexcept {
    if (inst.host_log != nullptr && inst.host_log->log != nullptr)
        inst.host_log->log(inst.host, severity, line.c_str());
    else
        std::fprintf(stderr, "quelvor: %s\n", line.c_str());
}

// Works because create_instance_for stores the instance's own address in plugin_data. A null
// record gives null, which the callbacks below turn into a neutral answer such as 0 or false.
PluginInstance* instance_of(const clap_plugin_t* plugin) noexcept {
    if (plugin == nullptr) return nullptr;
    return static_cast<PluginInstance*>(plugin->plugin_data);
}

namespace {

constexpr std::uint32_t k_param_is_enum = 1u << 16;  // CLAP 1.2 enumerated flag

bool is_note_effect(const PluginInstance& inst) { return inst.row->kind == PluginKind::note_effect; }

// ---- audio ports --------------------------------------------------------------
std::uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
    const PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr) return 0;
    // Only an audio effect has audio inputs: one, or two when its row has a sidechain. On the
    // output side, every row except a note effect has one port.
    if (is_input) {
        if (inst->row->kind != PluginKind::audio_effect) return 0;
        return 1 + (row_has_sidechain(*inst->row) ? 1 : 0);
    }
    return is_note_effect(*inst) ? 0 : 1;
}

bool audio_ports_get(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    const PluginInstance* inst = instance_of(plugin);
    // The bound comes from the count for the same direction, so index 1 gets through only as the
    // second input of an effect with a sidechain.
    if (inst == nullptr || info == nullptr || index >= audio_ports_count(plugin, is_input)) return false;
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    if (is_input && index == 1) {
        copy_c_text(info->name, sizeof info->name, inst->row->id == "vocoder" ? "Carrier" : "Sidechain");
        info->flags = 0;
        // The second input is not a main port and may not share its buffer with the output.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    }
    copy_c_text(info->name, sizeof info->name, is_input ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    // Pair 0 names the port with id 0 on the other side, so an effect's main input and output may
    // use one buffer. An instrument has no audio input to pair with.
    info->in_place_pair = inst->row->kind == PluginKind::audio_effect ? 0 : CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t k_audio_ports = {audio_ports_count, audio_ports_get};

// ---- note ports -----------------------------------------------------------------
std::uint32_t note_ports_count(const clap_plugin_t* plugin, bool is_input) {
    const PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr) return 0;
    // The condition groups as (is_input || note effect): every row takes notes in, but only a note
    // effect sends them out.
    return is_input || is_note_effect(*inst) ? 1 : 0;
}

bool note_ports_get(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_note_port_info_t* info) {
    const PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr || info == nullptr || index != 0) return false;
    if (!is_input && !is_note_effect(*inst)) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    if (!is_input) {
        // The output offers plain MIDI alone, while the input below also accepts CLAP notes and
        // prefers them.
        info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copy_c_text(info->name, sizeof info->name, "Chords");
        return true;
    }
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    // This changes only the label: an audio effect's input is shown as "MIDI", except on the
    // vocoder, which is labelled like an instrument.
    const bool notes = inst->row->kind != PluginKind::audio_effect || inst->row->id == "vocoder";
    copy_c_text(info->name, sizeof info->name, notes ? "Notes" : "MIDI");
    return true;
}

const clap_plugin_note_ports_t k_note_ports = {note_ports_count, note_ports_get};

// ---- latency, tail, render ----------------------------------------------------------
std::uint32_t latency_get(const clap_plugin_t* plugin) {
    const PluginInstance* inst = instance_of(plugin);
    return inst == nullptr ? 0 : inst->shared->latency.load(std::memory_order_acquire);
}
const clap_plugin_latency_t k_latency = {latency_get};

std::uint32_t tail_get(const clap_plugin_t* plugin) {
    const PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr) return 0;
    // CLAP reads a tail of INT32_MAX or more as endless, so the host does not stop processing just
    // because the input has gone silent. A note effect makes no sound and reports 0.
    return is_note_effect(*inst) ? 0 : static_cast<std::uint32_t>(INT32_MAX);
}
const clap_plugin_tail_t k_tail = {tail_get};

// False tells the host that nothing here is bound to real time, so it may render offline.
bool render_hard_realtime(const clap_plugin_t*) { return false; }
bool render_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) {
    PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr) return false;
    const bool offline = mode == CLAP_RENDER_OFFLINE;
    // Setting the mode it already has succeeds without pushing an engine again. On a real change
    // the flag is stored first, since push_engine_now works from the instance.
    if (offline == inst->offline) return true;
    inst->offline = offline;
    return push_engine_now(*inst);
}
const clap_plugin_render_t k_render = {render_hard_realtime, render_set};

// ---- parameters extension ---------------------------------------------------------------
std::uint32_t params_count(const clap_plugin_t* plugin) {
    const PluginInstance* inst = instance_of(plugin);
    return inst == nullptr ? 0 : static_cast<std::uint32_t>(inst->params->infos.size());
}

bool params_get_info(const clap_plugin_t* plugin, std::uint32_t index, clap_param_info_t* info) {
    const PluginInstance* inst = instance_of(plugin);
    // Indices follow the order of the parameter set, so the external sidechain switch, where there
    // is one, comes last.
    if (inst == nullptr || info == nullptr || index >= inst->params->infos.size()) return false;
    const ParamInfo& p = inst->params->infos[index];
    std::memset(info, 0, sizeof *info);
    info->id = p.id;
    // Every kind can be automated. All but the continuous kind are also marked stepped, and
    // enumerated ones carry the enum flag on top of that.
    switch (p.kind) {
    case ParamKind::continuous: info->flags = CLAP_PARAM_IS_AUTOMATABLE; break;
    case ParamKind::stepped:
    case ParamKind::boolean: info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED; break;
    case ParamKind::enumerated:
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | k_param_is_enum;
        break;
    }
    // No cookie is offered; the callbacks below find a parameter by its id through find_id.
    info->cookie = nullptr;
    copy_c_text(info->name, sizeof info->name, p.name);
    copy_c_text(info->module, sizeof info->module, p.module);
    info->min_value = p.min;
    info->max_value = p.max;
    info->default_value = p.default_value;
    return true;
}

bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* out) {
    const PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr || out == nullptr) return false;
    auto index = inst->params->find_id(id);
    // An unknown id fails and leaves the output untouched.
    if (!index) return false;
    *out = inst->shared->value(*index);
    return true;
}

bool params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* buffer, std::uint32_t capacity) {
    const PluginInstance* inst = instance_of(plugin);
    // A capacity of 0 is refused because it leaves no room even for the terminating zero.
    if (inst == nullptr || buffer == nullptr || capacity == 0) return false;
    auto index = inst->params->find_id(id);
    if (!index) return false;
    copy_c_text(buffer, capacity, param_value_text(*inst->params, *index, value));
    return true;
}

bool params_text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text, double* out) {
    const PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr || text == nullptr || out == nullptr) return false;
    auto index = inst->params->find_id(id);
    if (!index) return false;
    auto v = param_text_value(*inst->params, *index, text);
    // Text that cannot be parsed leaves the caller's value as it was.
    if (!v) return false;
    *out = *v;
    return true;
}

void params_flush_cb(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    if (PluginInstance* inst = instance_of(plugin)) params_flush(*inst, in, out);
}

const clap_plugin_params_t k_params = {params_count,         params_get_info,      params_get_value,
                                       params_value_to_text, params_text_to_value, params_flush_cb};

// ---- the plug-in callbacks -------------------------------------------------------------------
bool plugin_init(const clap_plugin_t* plugin) {
    PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr) return false;
    // The catalogue itself was built with the parameter sets; the synths'
    // own lookup tables are built here, before the first audio block.
    neighbours::warm_lookup_tables(inst->row->id);
    // CLAP forbids asking the host for extensions before init, so this happens here and not in
    // create_instance_for. A host returns null for an extension it lacks, which is why later users
    // test these pointers.
    const clap_host_t* host = inst->host;
    if (host != nullptr && host->get_extension != nullptr) {
        inst->host_latency = static_cast<const clap_host_latency_t*>(host->get_extension(host, CLAP_EXT_LATENCY));
        inst->host_params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
        inst->host_state = static_cast<const clap_host_state_t*>(host->get_extension(host, CLAP_EXT_STATE));
        inst->host_log = static_cast<const clap_host_log_t*>(host->get_extension(host, CLAP_EXT_LOG));
    }
    // A trial call with the current parameter values and no state text finds out whether this
    // built-in makes update messages. Only the yes or no is kept; the message itself is dropped.
    inst->generates_updates = neighbours::build_update(inst->row->id, engine_param_map(*inst), std::nullopt) != nullptr;
    // Rows without a pre-filled text keep the state text they were created with.
    if (auto text = neighbours::initial_state_text(inst->row->id)) inst->state_text = std::move(text);
    return true;
}

void plugin_destroy(const clap_plugin_t* plugin) {
    PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr) return;
    // The editor must close before the instance is deleted, because its panels reach back into the
    // instance through the view operations.
    if (inst->editor.editor != nullptr && inst->editor.close != nullptr) inst->editor.close(inst->editor.editor);
    inst->editor = {};
    // The CLAP record is a member of the instance, so the plugin pointer is dangling after this
    // and must not be used again.
    delete inst;
}

// The host's minimum and maximum block sizes are ignored; activate receives only the sample rate.
bool plugin_activate(const clap_plugin_t* plugin, double rate, std::uint32_t, std::uint32_t) {
    PluginInstance* inst = instance_of(plugin);
    return inst != nullptr && activate(*inst, rate);
}

void plugin_deactivate(const clap_plugin_t* plugin) {
    if (PluginInstance* inst = instance_of(plugin)) deactivate(*inst);
}

bool plugin_start_processing(const clap_plugin_t*) { return true; }
void plugin_stop_processing(const clap_plugin_t*) {}

void plugin_reset(const clap_plugin_t* plugin) {
    if (PluginInstance* inst = instance_of(plugin)) reset(*inst);
}

clap_process_status plugin_process(const clap_plugin_t* plugin, const clap_process_t* proc) {
    PluginInstance* inst = instance_of(plugin);
    // With no instance there is nothing to render, and the host gets the error status.
    if (inst == nullptr) return CLAP_PROCESS_ERROR;
    return process(*inst, proc);
}

const void* plugin_get_extension(const clap_plugin_t* plugin, const char* id) {
    const PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr || id == nullptr) return nullptr;
    std::string_view ext(id);
    if (ext == CLAP_EXT_TAIL) return &k_tail;
    if (ext == CLAP_EXT_STATE) return state_extension();
    if (ext == CLAP_EXT_PARAMS) return &k_params;
    if (ext == CLAP_EXT_RENDER) return &k_render;
    if (ext == CLAP_EXT_LATENCY) return &k_latency;
    if (ext == CLAP_EXT_NOTE_PORTS) return &k_note_ports;
    // A note effect offers no audio port extension at all, in line with the port counts, which are
    // 0 for it in both directions.
    if (ext == CLAP_EXT_AUDIO_PORTS) return is_note_effect(*inst) ? nullptr : &k_audio_ports;
    // Any id not matched above is left to the editor, which receives the instance as well as the
    // id.
    return editor_extension(*inst, ext);
}

void plugin_on_main_thread(const clap_plugin_t* plugin) {
    if (PluginInstance* inst = instance_of(plugin)) on_main_thread(*inst);
}

// What the editor's panels ask of the instance behind their view; every view
// with these ops is a PluginInstance.
void view_request_process(ParamView& view) { host_request_process(static_cast<PluginInstance&>(view).host); }

void view_mark_state_dirty(ParamView& view) {
    const auto& inst = static_cast<PluginInstance&>(view);
    // Without the host's state extension the change goes unreported, but nothing fails.
    if (inst.host_state != nullptr && inst.host_state->mark_dirty != nullptr) inst.host_state->mark_dirty(inst.host);
}

void view_state_replaced(ParamView& view) {
    auto& inst = static_cast<PluginInstance&>(view);
    // The pending mark is set before the rebuild call, which receives the instance and can see it.
    // The host is told in between that its saved state is out of date.
    inst.rebuild_pending = true;
    view_mark_state_dirty(inst);
    rebuild_engine_throttled(inst, false);
}

// Each instance points its ops at this table, so a panel that holds only a ParamView can reach the
// functions above.
constexpr ParamViewOps k_view_ops{view_request_process, view_mark_state_dirty, view_state_replaced};

}  // namespace

const clap_plugin_params_t* params_extension() noexcept { return &k_params; }

PluginInstance* create_instance(std::size_t row_index, const clap_host_t* host) {
    build_param_sets();
    auto rows = plugin_rows();
    // One index selects the row, the set and the descriptor. Checking it here returns null for a
    // bad index before param_set could throw.
    if (row_index >= rows.size()) return nullptr;
    return create_instance_for(rows[row_index], param_set(row_index), row_index, host, descriptor(row_index));
}

PluginInstance* create_instance_for(const PluginRow& row, const ParamSet& set, std::size_t row_index,
                                    const clap_host_t* host, const clap_plugin_descriptor_t* desc) {
    auto* inst = new PluginInstance();
    // Only the addresses of the row and the set are kept, so both must outlive the instance. Sets
    // from param_set do, as they are never freed.
    inst->row = &row;
    inst->params = &set;
    inst->shared = std::make_shared<SharedParams>(set);
    inst->host = host;
    inst->ops = &k_view_ops;
    inst->row_index = row_index;
    // The two ends of the event ring are stored separately, one for sending and one for receiving.
    auto [tx, rx] = ParamEventRing::create(k_param_event_slots);
    inst->param_event_tx = std::move(tx);
    inst->param_event_rx = std::move(rx);
    clap_plugin_t& p = inst->plugin;
    p.desc = desc;
    // This back pointer is what instance_of reads, so it must be in place before the host calls
    // any of the functions set below.
    p.plugin_data = inst;
    p.init = plugin_init;
    p.destroy = plugin_destroy;
    p.activate = plugin_activate;
    p.deactivate = plugin_deactivate;
    p.start_processing = plugin_start_processing;
    p.stop_processing = plugin_stop_processing;
    p.reset = plugin_reset;
    p.process = plugin_process;
    p.get_extension = plugin_get_extension;
    p.on_main_thread = plugin_on_main_thread;
    // The caller gets a raw pointer, and the destroy callback is what deletes the instance. The
    // host extension pointers are filled in only once init has run.
    return inst;
}

}  // namespace quelvor::clap
