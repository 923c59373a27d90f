// A tiny CLAP instrument that exists only to test quelvor-host: a sine voice
// per note, a "Gain" parameter, a state of one number, and a switch that makes
// process allocate so the host's real-time check can be seen to work. A state
// text "edit <gain>" stands for a knob turned in its editor: the change goes
// to the host with a gesture from the next flush or process.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "clap/clap_ext.h"

namespace {

// Exports a one-voice CLAP synth whose settings and voice sit in a Fixture that calls reach
// through plugin_data. clap_entry hands out the factory, create builds the Fixture and destroy
// deletes it. Parameter and note events enter apply from params_flush or process, and process
// renders its sine from the key and gain that apply left. A gain loaded as an editor edit waits in
// editor_gain until one of those two reports it. host_test.cpp expects several of the names and
// numbers returned here, so change both sides together.
constexpr clap_id k_gain = 1;
constexpr clap_id k_alloc = 2;
// Builds for the VST3 wrapper's id tests add a third parameter under this id.
#ifdef FIXTURE_EXTRA_ID
constexpr clap_id k_extra = FIXTURE_EXTRA_ID;
constexpr uint32_t k_param_count = 3;
#else
// Without the third parameter this id still lets the shared code compile; the k_param_count > 2
// tests keep it from matching an event or a query.
constexpr clap_id k_extra = CLAP_INVALID_ID;
constexpr uint32_t k_param_count = 2;
#endif
// volatile applies to the pointer, not to the ints, so the store to it in process must really be
// made.
int* volatile g_sink = nullptr;

// Holds the clap_plugin_t that the host is given, so its address must stay the same from create to
// destroy. Two fields use -1 for "none": key when silent, and editor_gain when no edit waits,
// which works because gains run from 0 to 1.
struct Fixture {
    clap_plugin_t plugin;
    const clap_host_t* host;
    double rate = 48000;
    // Must equal the default that params_info gives for index 0, or a fresh plug-in would differ
    // from what it reports.
    double gain = 0.5;
    double alloc = 0;
    double shade = 0;
    double phase = 0;
    int key = -1;
    double last_tempo = 0;
    bool playing = false;
    double editor_gain = -1;  // an editor edit not yet told to the host
};

Fixture* self(const clap_plugin_t* p) { return static_cast<Fixture*>(p->plugin_data); }

uint32_t params_count(const clap_plugin_t*) { return k_param_count; }
bool params_info(const clap_plugin_t*, uint32_t i, clap_param_info_t* info) {
    if (i >= k_param_count || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = i == 0 ? k_gain : i == 1 ? k_alloc : k_extra;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    std::snprintf(info->name, sizeof info->name, "%s", i == 0 ? "Gain" : i == 1 ? "Alloc In Process" : "Shade");
    info->min_value = 0;
    info->max_value = 1;
    info->default_value = i == 0 ? 0.5 : 0;
    return true;
}
bool params_value(const clap_plugin_t* p, clap_id id, double* v) {
    if (id == k_gain) { *v = self(p)->gain; return true; }
    if (id == k_alloc) { *v = self(p)->alloc; return true; }
    if (id == k_extra && k_param_count > 2) { *v = self(p)->shade; return true; }
    return false;
}
bool params_to_text(const clap_plugin_t*, clap_id, double v, char* buf, uint32_t cap) {
    std::snprintf(buf, cap, "%.3f", v);
    return true;
}
// (from_chars, not atof: it reads "nan" and "inf" on every C runtime)
bool params_from_text(const clap_plugin_t*, clap_id, const char* t, double* v) {
    *v = 0.0;
    (void)std::from_chars(t, t + std::strlen(t), *v);
    // Text that is no number still returns true, with the 0 set above, because from_chars leaves
    // the value alone when it fails. Trailing text is ignored: "0.5 dB" gives 0.5.
    return true;
}
// Takes one event into the Fixture for both params_flush and process. Values are stored as they
// come, with no clamp to 0..1. There is one voice, so a new note replaces the old and a note-off
// ends it whatever key it names.
void apply(Fixture* f, const clap_event_header_t* h) {
    if (h->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
    if (h->type == CLAP_EVENT_PARAM_VALUE) {
        auto* pv = reinterpret_cast<const clap_event_param_value_t*>(h);
        if (pv->param_id == k_gain) f->gain = pv->value;
        if (pv->param_id == k_alloc) f->alloc = pv->value;
        if (pv->param_id == k_extra && k_param_count > 2) f->shade = pv->value;
    } else if (h->type == CLAP_EVENT_NOTE_ON) {
        f->key = reinterpret_cast<const clap_event_note_t*>(h)->key;
        // The transport test counts exactly one request for its one note; the MIDI branch below
        // makes none.
        f->host->request_callback(f->host);
    } else if (h->type == CLAP_EVENT_NOTE_OFF) {
        f->key = -1;
    } else if (h->type == CLAP_EVENT_MIDI) {
        auto* m = reinterpret_cast<const clap_event_midi_t*>(h);
        // The mask drops the channel, so 0x91 counts as a note-on like 0x90. In MIDI a note-on
        // with velocity 0 is a note-off, hence the check of data[2] here and on the next line.
        if ((m->data[0] & 0xF0) == 0x90 && m->data[2] > 0) f->key = m->data[1];
        if ((m->data[0] & 0xF0) == 0x80 || ((m->data[0] & 0xF0) == 0x90 && m->data[2] == 0)) f->key = -1;
    }
}
void push_gain(const clap_output_events_t* out, uint32_t time, double gain) {
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = k_gain;
    // -1 is CLAP's wildcard: the change holds for the whole plug-in, not for one note, port,
    // channel or key.
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = gain;
    out->try_push(out, &ev.header);
}
// Moves a waiting edit into gain and reports it once, as begin, value, end, so the host sees one
// knob turn. With no output list it returns first, and the edit keeps waiting for a later call.
void tell_editor_edit(Fixture* f, const clap_output_events_t* out) {
    if (f->editor_gain < 0 || out == nullptr) return;
    f->gain = f->editor_gain;
    f->editor_gain = -1;
    clap_event_param_gesture_t g{};
    g.header = {sizeof g, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
    g.param_id = k_gain;
    out->try_push(out, &g.header);
    push_gain(out, 0, f->gain);
    g.header.type = CLAP_EVENT_PARAM_GESTURE_END;
    out->try_push(out, &g.header);
}
// Incoming events go first, so a waiting edit wins over a gain in the same flush. In process the
// order is reversed and the block's events win.
void params_flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    for (uint32_t i = 0; i < in->size(in); ++i) apply(self(p), in->get(in, i));
    tell_editor_edit(self(p), out);
}
const clap_plugin_params_t k_params = {params_count, params_info, params_value, params_to_text, params_from_text,
                                       params_flush};

// Writes the gain with six decimals, 0.25 as "0.250000", then a space and the shade if there is a
// third parameter. Success needs the stream to take the whole text in one write.
bool state_save(const clap_plugin_t* p, const clap_ostream_t* s) {
    std::string t = std::to_string(self(p)->gain);
    if (k_param_count > 2) t += " " + std::to_string(self(p)->shade);
    return s->write(s, t.data(), t.size()) == static_cast<int64_t>(t.size());
}
bool state_load(const clap_plugin_t* p, const clap_istream_t* s) {
    char buf[64] = {};
    // One byte is held back so the zeroed buffer still ends in a terminator for strchr and atof.
    int64_t n = s->read(s, buf, sizeof buf - 1);
    // An empty state is refused here, which the host tests use to provoke a failed load.
    if (n <= 0) return false;
    if (std::strncmp(buf, "edit ", 5) == 0) {
        // gain keeps its old value until tell_editor_edit runs; the flush request below asks the
        // host to bring that about even when no audio is running.
        self(p)->editor_gain = std::atof(buf + 5);
        auto* params = static_cast<const clap_host_params_t*>(self(p)->host->get_extension(self(p)->host, CLAP_EXT_PARAMS));
        if (params != nullptr) params->request_flush(self(p)->host);
        return true;
    }
    self(p)->gain = std::atof(buf);
    if (const char* rest = std::strchr(buf, ' '); rest != nullptr && k_param_count > 2) self(p)->shade = std::atof(rest + 1);
    self(p)->host->request_callback(self(p)->host);
    return true;
}
const clap_plugin_state_t k_state = {state_save, state_load};

uint32_t ports_count(const clap_plugin_t*, bool in) { return in ? 0 : 1; }
bool ports_get(const clap_plugin_t*, uint32_t i, bool in, clap_audio_port_info_t* info) {
    if (in || i != 0) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t k_ports = {ports_count, ports_get};

uint32_t notes_count(const clap_plugin_t*, bool in) { return in ? 1 : 0; }
bool notes_get(const clap_plugin_t*, uint32_t i, bool in, clap_note_port_info_t* info) {
    if (!in || i != 0) return false;
    std::memset(info, 0, sizeof *info);
    // Offering both dialects lets the host send notes as CLAP events or as raw MIDI, so tests can
    // reach both note branches of apply.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    std::snprintf(info->name, sizeof info->name, "Notes");
    return true;
}
const clap_plugin_note_ports_t k_notes = {notes_count, notes_get};

uint32_t latency_get(const clap_plugin_t*) { return 7; }
const clap_plugin_latency_t k_latency = {latency_get};

bool init(const clap_plugin_t*) { return true; }
void destroy(const clap_plugin_t* p) { delete self(p); }
bool activate(const clap_plugin_t* p, double rate, uint32_t, uint32_t) {
    self(p)->rate = rate;
    return true;
}
void deactivate(const clap_plugin_t*) {}
bool start_processing(const clap_plugin_t*) { return true; }
void stop_processing(const clap_plugin_t*) {}
void reset(const clap_plugin_t*) {}
// Renders sample by sample and takes in the events due before computing a sample, so a gain change
// at time 100 is heard from sample 100 on. With no transport, playing keeps its last value, which
// starts as false.
clap_process_status process(const clap_plugin_t* p, const clap_process_t* pr) {
    Fixture* f = self(p);
    if (pr->transport != nullptr) {
        f->last_tempo = pr->transport->tempo;
        f->playing = (pr->transport->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    }
    // Has to come before the loop: these events carry time 0, and CLAP wants output events in time
    // order.
    tell_editor_edit(f, pr->out_events);
    uint32_t n_ev = pr->in_events->size(pr->in_events);
    uint32_t next = 0;
    for (uint32_t i = 0; i < pr->frames_count; ++i) {
        while (next < n_ev) {
            const clap_event_header_t* h = pr->in_events->get(pr->in_events, next);
            if (h->time > i) break;
            // Read before apply, so the push below happens when the switch goes from off to on and
            // not when an "on" is repeated.
            bool was = f->alloc > 0.5;
            apply(f, h);
            if (h->type == CLAP_EVENT_PARAM_VALUE && !was && f->alloc > 0.5) {
                // tell the host, as a plug-in does when it moves its own parameter
                push_gain(pr->out_events, i, f->gain);
            }
            ++next;
        }
        float v = 0.0f;
        if (f->key >= 0) {
            // Equal temperament around A4: key 69 gives 440 Hz, key 60 about 261.6 Hz.
            double hz = 440.0 * std::pow(2.0, (f->key - 69) / 12.0);
            f->phase += hz / f->rate;
            // Wraps the phase into 0..1, so precision does not fade as a note is held.
            f->phase -= std::floor(f->phase);
            v = static_cast<float>(f->gain * std::sin(2.0 * M_PI * f->phase));
        }
        pr->audio_outputs[0].data32[0][i] = v;
        // Silencing the right side while the transport is stopped lets a test read the playing
        // flag from the audio.
        pr->audio_outputs[0].data32[1][i] = f->playing ? v : 0.0f;
    }
    if (f->alloc > 0.5) {
        // kept opaque so the compiler cannot elide the pair
        g_sink = new int[4];
        delete[] g_sink;
    }
    return CLAP_PROCESS_CONTINUE;
}
const void* get_extension(const clap_plugin_t*, const char* id) {
    std::string_view e(id);
    if (e == CLAP_EXT_PARAMS) return &k_params;
    if (e == CLAP_EXT_STATE) return &k_state;
    if (e == CLAP_EXT_AUDIO_PORTS) return &k_ports;
    if (e == CLAP_EXT_NOTE_PORTS) return &k_notes;
    if (e == CLAP_EXT_LATENCY) return &k_latency;
    return nullptr;
}
void on_main_thread(const clap_plugin_t*) {}

// CLAP reads this list up to the null, so the null must stay last.
const char* k_features[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, nullptr};
const clap_plugin_descriptor_t k_desc = {CLAP_VERSION_INIT, "test.fixture", "Fixture", "Test", "", "", "", "1.0",
                                         "host test fixture", k_features};

uint32_t count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* desc(const clap_plugin_factory_t*, uint32_t i) { return i == 0 ? &k_desc : nullptr; }
const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (std::string_view(id) != k_desc.id) return nullptr;
    auto* f = new Fixture();
    f->host = host;
    f->plugin = {&k_desc, f, init, destroy, activate, deactivate, start_processing, stop_processing, reset,
                 process, get_extension, on_main_thread};
    return &f->plugin;
}
const clap_plugin_factory_t k_factory = {count, desc, create};

bool entry_init(const char*) { return true; }
void entry_deinit() {}
// The probe test also looks for a VST3 info factory; the null returned for it is what shows up
// there as false.
const void* entry_factory(const char* id) {
    return std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &k_factory : nullptr;
}

}  // namespace

// CLAP hosts look up the plain name clap_entry. extern "C" keeps that name unmangled and also
// gives this const object external linkage.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entry_init, entry_deinit,
                                                                entry_factory};
