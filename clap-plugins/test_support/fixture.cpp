/*
 * Runs a plug-in instance against a fake host and recording engines, so tests can see both sides
 * of it. TestEngines installs a hook that makes engine building return a TestEngine, which writes
 * what it is told and what it hears into a Probe. The EngineLog shares each probe, so it can still
 * be read after its engine is gone. The host side counts requests and keeps log lines but acts on
 * none of them. Event lists and buses own their memory, and make_process only borrows it for a
 * block. TestEngines and the host must be created before a TestPlugin and outlive it.
 */
#include "fixture.h"

#include <cstdlib>

namespace quelvor::clap::testing {

// ---- host ----------------------------------------------------------------------
namespace {

// host_data is the address of the FixtureHost, so the object must stay where it was constructed
// for as long as a plug-in holds its clap_host_t.
FixtureHost* fixture(const clap_host_t* h) { return static_cast<FixtureHost*>(h->host_data); }

// Compares the text of the id, not its pointer. The null test has to come before the string_view,
// which may not be built from null. With provide_extensions off it acts as a host that offers no
// extensions at all.
const void* host_get_extension(const clap_host_t* h, const char* id) {
    FixtureHost* f = fixture(h);
    if (!f->provide_extensions || id == nullptr) return nullptr;
    std::string_view ext(id);
    if (ext == CLAP_EXT_LATENCY) return &f->latency_ext;
    if (ext == CLAP_EXT_PARAMS) return &f->params_ext;
    if (ext == CLAP_EXT_STATE) return &f->state_ext;
    if (ext == CLAP_EXT_LOG) return &f->log_ext;
    return nullptr;
}

}  // namespace

FixtureHost::FixtureHost() {
    host.clap_version = CLAP_VERSION_INIT;
    host.host_data = this;
    host.name = "fixture";
    host.vendor = "tests";
    host.url = "";
    host.version = "1";
    host.get_extension = host_get_extension;
    // The three requests are only counted. A test that expects a callback has to call the
    // plug-in's main-thread function itself.
    host.request_restart = [](const clap_host_t* h) { fixture(h)->restarts++; };
    host.request_process = [](const clap_host_t* h) { fixture(h)->process_requests++; };
    host.request_callback = [](const clap_host_t* h) { fixture(h)->callbacks++; };
    latency_ext.changed = [](const clap_host_t* h) { fixture(h)->latency_changes++; };
    log_ext.log = [](const clap_host_t* h, clap_log_severity severity, const char* msg) {
        // CLAP lets a plug-in log from any thread, so the list is locked.
        std::lock_guard hold(fixture(h)->log_lock);
        // Each line is the severity number, a space and the message: a warning "x" is kept as "2
        // x".
        fixture(h)->log_lines.push_back(std::to_string(severity) + " " + msg);
    };
    params_ext.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
        fixture(h)->rescans++;
        fixture(h)->last_rescan_flags = flags;
    };
    // These do nothing but must be set, because a plug-in that found the params extension may call
    // them.
    params_ext.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params_ext.request_flush = [](const clap_host_t*) {};
    state_ext.mark_dirty = [](const clap_host_t* h) { fixture(h)->dirty_marks++; };
}

// ---- event lists ------------------------------------------------------------------
InputEvents::InputEvents() {
    list_.ctx = this;
    list_.size = size_cb;
    list_.get = get_cb;
    // Up to 8192 events the slots stay where they are. Growing beyond that moves them and makes
    // pointers handed out by get_cb stale.
    events_.reserve(8192);
}

std::uint32_t InputEvents::size_cb(const clap_input_events_t* list) {
    return static_cast<std::uint32_t>(static_cast<const InputEvents*>(list->ctx)->events_.size());
}

// The pointer leads into the list's own slot and holds until the list changes. Viewing it as a
// header works because each CLAP event begins with one.
const clap_event_header_t* InputEvents::get_cb(const clap_input_events_t* list, std::uint32_t index) {
    const auto* self = static_cast<const InputEvents*>(list->ctx);
    if (index >= self->events_.size()) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(self->events_[index].bytes);
}

namespace {
// The size is that of the whole event, not of the header, so a receiver that knows only the header
// can copy the full event, as OutputEvents::push_cb does.
template <class T>
void fill_header(T& ev, std::uint16_t type, std::uint32_t time) {
    ev.header.size = sizeof ev;
    ev.header.time = time;
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = type;
    ev.header.flags = 0;
}
}  // namespace

// Events are kept in the order of the calls and are not sorted. CLAP expects them by rising time,
// so callers add them that way. A note_id of -1 means that no id is given.
void InputEvents::note(std::uint16_t type, std::uint32_t time, int key, int channel, double velocity) {
    clap_event_note_t ev{};
    fill_header(ev, type, time);
    ev.note_id = -1;
    ev.port_index = 0;
    ev.channel = static_cast<std::int16_t>(channel);
    ev.key = static_cast<std::int16_t>(key);
    ev.velocity = velocity;
    // Events of different types share one slot size, which lets a single vector hold them in
    // order; the bytes behind a shorter event stay zero.
    Slot s{};
    std::memcpy(s.bytes, &ev, sizeof ev);
    events_.push_back(s);
}

// Note, port, channel and key are all -1, CLAP's wildcard, so the value applies to the parameter
// as a whole and not to one voice.
void InputEvents::param(std::uint32_t time, clap_id id, double value) {
    clap_event_param_value_t ev{};
    fill_header(ev, CLAP_EVENT_PARAM_VALUE, time);
    ev.param_id = id;
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    Slot s{};
    std::memcpy(s.bytes, &ev, sizeof ev);
    events_.push_back(s);
}

void InputEvents::midi(std::uint32_t time, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    clap_event_midi_t ev{};
    fill_header(ev, CLAP_EVENT_MIDI, time);
    ev.port_index = 0;
    ev.data[0] = status;
    ev.data[1] = d1;
    ev.data[2] = d2;
    Slot s{};
    std::memcpy(s.bytes, &ev, sizeof ev);
    events_.push_back(s);
}

// Marks only the start or end of a user's hold on a control; the values in between are separate
// param events.
void InputEvents::gesture(std::uint32_t time, clap_id id, bool begin) {
    clap_event_param_gesture_t ev{};
    fill_header(ev, begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, time);
    ev.param_id = id;
    Slot s{};
    std::memcpy(s.bytes, &ev, sizeof ev);
    events_.push_back(s);
}

OutputEvents::OutputEvents() {
    list_.ctx = this;
    list_.try_push = push_cb;
    // push_cb never grows the list past this reservation, so pushing from within a block allocates
    // nothing.
    events_.reserve(16384);
}

bool OutputEvents::push_cb(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* self = static_cast<OutputEvents*>(list->ctx);
    // The size is checked before the copy, since a larger event would run past the slot. A full
    // list answers false, as a host with no room left does.
    if (event == nullptr || event->size > sizeof(Slot) || self->events_.size() == self->events_.capacity()) return false;
    Slot s{};
    std::memcpy(s.bytes, event, event->size);
    self->events_.push_back(s);
    return true;
}

// ---- buses ----------------------------------------------------------------------------
Buses::Buses(std::uint32_t frames, std::uint32_t inputs, std::uint32_t outputs, std::uint32_t channels) {
    // Builds three layers: data owns the samples, ptrs holds one pointer per channel, and bufs is
    // the view CLAP takes. All three are sized before addresses are taken; resizing one later
    // would leave the layer above it dangling. Buses(64, 0, 1) gives no input bus and one output
    // bus with 64 zeroed frames per channel.
    auto make = [&](std::uint32_t count, auto& data, auto& ptrs, auto& bufs) {
        data.assign(count, std::vector<std::vector<float>>(channels, std::vector<float>(frames, 0.0f)));
        ptrs.assign(count, std::vector<float*>(channels));
        bufs.assign(count, clap_audio_buffer_t{});
        for (std::uint32_t b = 0; b < count; ++b) {
            for (std::uint32_t c = 0; c < channels; ++c) ptrs[b][c] = data[b][c].data();
            bufs[b].data32 = ptrs[b].data();
            bufs[b].channel_count = channels;
            // Claims that each channel holds one repeated value, which is true of the zeroed
            // buffers and stays true after fill_input. On outputs the bits stay set until the
            // plug-in writes the mask.
            bufs[b].constant_mask = ~0ull;
        }
    };
    make(inputs, in, in_ptrs, in_bufs);
    make(outputs, out, out_ptrs, out_bufs);
}

void Buses::fill_input(std::uint32_t bus, float value) {
    for (auto& ch : in[bus]) std::fill(ch.begin(), ch.end(), value);
}

// The result points into the buses and lists, so they must live until the process call returns.
// Without buses both counts stay 0, and a missing list becomes a null pointer rather than an empty
// list.
clap_process_t make_process(std::uint32_t frames, Buses* buses, const InputEvents* in, const OutputEvents* out,
                            const clap_event_transport_t* transport) {
    clap_process_t p{};
    // CLAP's value for a host that has no steady clock.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    if (buses != nullptr) {
        p.audio_inputs = buses->in_bufs.empty() ? nullptr : buses->in_bufs.data();
        p.audio_inputs_count = static_cast<std::uint32_t>(buses->in_bufs.size());
        p.audio_outputs = buses->out_bufs.empty() ? nullptr : buses->out_bufs.data();
        p.audio_outputs_count = static_cast<std::uint32_t>(buses->out_bufs.size());
    }
    p.in_events = in ? in->get() : nullptr;
    p.out_events = out ? out->get() : nullptr;
    return p;
}

// ---- test engines -----------------------------------------------------------------------
namespace {

// The hook is a plain function pointer without a context argument, so the engine factory finds its
// log here. That allows one TestEngines at a time.
EngineLog* g_log = nullptr;

// Its sound is its level added as a constant, so a single output sample tells which level, and so
// which engine, was playing.
class TestEngine final : public Builtin {
public:
    TestEngine(std::shared_ptr<Probe> probe, EngineLog* log) : probe_(std::move(probe)), log_(log) {}
    // Takes this engine out of the sum in EngineLog::alive; the probe itself lives on in the log.
    ~TestEngine() override { probe_->alive = 0; }

    void prepare(float rate, std::uint32_t) override {
        probe_->prepares++;
        probe_->prepared_rate = rate;
    }
    // A key missing from the map leaves the probe's earlier value in place rather than resetting
    // it.
    void apply_params(const ParamMap& params) override {
        probe_->apply_params_calls++;
        if (auto it = params.find(std::string_view("level")); it != params.end()) probe_->level = it->second;
        if (auto it = params.find(std::string_view("_pkey")); it != params.end()) probe_->pkey = it->second;
        if (auto it = params.find(std::string_view("_pscale")); it != params.end()) probe_->pscale = it->second;
    }
    void set_state(std::optional<std::string_view> text) override {
        // The view is only borrowed, so the text is copied. No text and an empty text stay
        // distinct.
        probe_->state = text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    }
    bool set_param(std::uint32_t index, double value) override {
        // Counted before the index test, so refused calls are included.
        probe_->set_param_calls++;
        if (index != log_->level_index) return false;
        probe_->level = value;
        return true;
    }
    // Events are taken first, then the incoming audio is recorded, and the level is added last.
    // The recording must come before the adding, or the seen samples would include the engine's
    // own output.
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        Probe& p = *probe_;
        // Read before the count is raised below, so the events of this call carry the same index
        // as its chunk record.
        std::size_t chunk = p.chunk_count.load(std::memory_order_relaxed);
        for (const MidiEvent& e : ctx.events) {
            std::size_t k = p.event_count.load(std::memory_order_relaxed);
            // When the event table is full further events are not recorded, but a note-off still
            // silences.
            if (k < p.events.size()) {
                p.events[k] = {e.offset, static_cast<std::uint32_t>(chunk), e.status, e.data1, e.data2, e.length};
                p.event_count.store(k + 1, std::memory_order_relaxed);
            }
            // The mask drops the channel, so 0x80 to 0x8F all count as note-off. The whole chunk
            // goes silent, including frames before the event, and nothing turns the engine back
            // on, not even reset.
            if ((e.status & 0xF0) == 0x80 && p.note_off_silences) silenced_ = true;
        }
        // A full table ends the chunk records and chunk_count stays put, while rendering goes on.
        if (chunk < p.chunks.size()) {
            p.chunks[chunk] = static_cast<std::uint32_t>(left.size());
            p.level_at_chunk[chunk] = p.level.load(std::memory_order_relaxed);
            p.sidechain_at_chunk[chunk] = ctx.sidechain.has_value();
            p.position_at_chunk[chunk] = ctx.position;
            p.beat_at_chunk[chunk] = ctx.beat_position();
            p.timeline_at_chunk[chunk] = ctx.tempo_map != nullptr;
            if (ctx.tempo_map != nullptr) {
                p.timeline_segments = ctx.tempo_map->segments.size();
                p.timeline_meters = ctx.tempo_map->meters.size();
                if (!ctx.tempo_map->meters.empty()) p.timeline_meter = ctx.tempo_map->meters[0];
            }
            p.chunk_count.store(chunk + 1, std::memory_order_relaxed);
        }
        std::size_t seen = p.seen_frames.load(std::memory_order_relaxed);
        // Recording continues across calls until k_seen_frames is reached: after a first call of
        // 64 frames the next one starts at index 64. Without a sidechain the side samples are
        // stored as 0.
        for (std::size_t k = 0; k < left.size() && seen < Probe::k_seen_frames; ++k, ++seen) {
            p.seen_left[seen] = left[k];
            p.seen_right[seen] = right[k];
            p.seen_side_left[seen] = ctx.sidechain ? ctx.sidechain->first[k] : 0.0f;
            p.seen_side_right[seen] = ctx.sidechain ? ctx.sidechain->second[k] : 0.0f;
        }
        p.seen_frames.store(seen, std::memory_order_relaxed);
        p.process_calls++;
        p.frames_rendered += left.size();
        // The level is added to what the buffer holds. With level 0.25 and right_gain 0.5, a
        // silent buffer becomes 0.25 left and 0.125 right, and an input of 1.0 becomes 1.25 and
        // 1.125.
        float v = silenced_ ? 0.0f : static_cast<float>(p.level.load(std::memory_order_relaxed));
        float r = v * p.right_gain.load(std::memory_order_relaxed);
        for (float& x : left) x += v;
        for (float& x : right) x += r;
    }
    void process_notes(std::uint32_t, const ProcessContext&, std::span<const MidiEvent> in, bool,
                       EventList& out) override {
        probe_->process_calls++;
        for (const MidiEvent& e : in) {
            MidiEvent o = e;
            // Moves the note up an octave, so key 60 leaves as 72. The status is not looked at, so
            // other events are shifted as well.
            o.data1 = static_cast<std::uint8_t>(e.data1 + 12);
            if (!out.push(o)) break;
        }
    }
    void reset() override { probe_->resets++; }
    // Messages are told apart by their type tag. One that carries an int is accepted and counted;
    // another type answers false and leaves the count alone.
    bool apply_message(const Message& m) override {
        if (m.type() != TypedMessage<int>::tag()) return false;
        probe_->messages++;
        return true;
    }
    // Read from the probe at each call, so a test can change the latency of an engine that is
    // already running.
    std::uint32_t latency() const override { return probe_->latency.load(std::memory_order_relaxed); }
    void poll(bool wait) override {
        if (wait) probe_->polls_waiting++;
    }
    // Every engine of one log hands out the same bank.
    std::shared_ptr<DelayBank> taps() override { return log_->taps; }
    void attach_link(const std::shared_ptr<DelayBank>&) override { probe_->attach_links++; }

private:
    std::shared_ptr<Probe> probe_;
    EngineLog* log_;
    bool silenced_ = false;
};

BuiltinPtr make_test_engine(std::string_view id) {
    // By the contract of the hook, null sends engine building back to the real factory.
    if (g_log == nullptr) return nullptr;
    auto probe = std::make_shared<Probe>();
    probe->id = std::string(id);
    // Taken before the push, so the serial equals the probe's index in the log.
    probe->serial = static_cast<int>(g_log->probes.size());
    g_log->probes.push_back(probe);
    return std::make_unique<TestEngine>(std::move(probe), g_log);
}

}  // namespace

int EngineLog::alive() const {
    int n = 0;
    for (const auto& p : probes) n += p->alive.load();
    return n;
}

TestEngines::TestEngines() : log_(std::make_unique<EngineLog>()) {
    // The log is set before the hook goes in, so the hook does not run without one; the destructor
    // undoes the two in reverse.
    g_log = log_.get();
    hooks.create_builtin = make_test_engine;
    set_test_hooks(&hooks);
}

TestEngines::~TestEngines() {
    set_test_hooks(nullptr);
    g_log = nullptr;
}

// ---- instances -----------------------------------------------------------------------------
TestPlugin::TestPlugin(PluginRow r, std::vector<ParamDescriptor> t, FixtureHost& host, bool init)
    : row(std::move(r)), table(std::move(t)) {
    // Uses the members, because the arguments r and t have already been moved from.
    set = build_param_set(row, table);
    instance = create_instance_for(row, set, 0, host.get(), nullptr);
    // With init false the instance is only created, which leaves the call, and the state before
    // it, to the test.
    if (init) instance->plugin.init(&instance->plugin);
}

TestPlugin::~TestPlugin() {
    if (instance != nullptr) instance->plugin.destroy(&instance->plugin);
}

// The id is what a host puts into events; index_of gives the position used for shared values and
// learn slots.
std::uint32_t TestPlugin::id_of(std::string_view key) const { return set.infos.at(index_of(key)).id; }

std::uint32_t TestPlugin::index_of(std::string_view key) const {
    auto i = set.find_key(key);
    // An unknown key is a mistake in the test itself, so the run stops here instead of going on
    // with a wrong index.
    if (!i) std::abort();
    return *i;
}

PluginRow instrument_row(std::string id) {
    return PluginRow{std::move(id), "Pvlt", {"synthesizer", "stereo"}, "Instrument|Synth", PluginKind::instrument};
}
PluginRow effect_row(std::string id) {
    return PluginRow{std::move(id), "Comp", {"compressor", "stereo"}, "Fx|Dynamics", PluginKind::audio_effect};
}
PluginRow note_effect_row(std::string id) {
    return PluginRow{std::move(id), "Bxlw", {"chords", "utility"}, "Fx|Tools", PluginKind::note_effect};
}

std::vector<ParamDescriptor> product_table() {
    std::vector<ParamDescriptor> t;
    // The keys are views of string literals and stay valid after the loop. The order fixes the
    // indices, tone at 0 and level at 7, and tests rely on it.
    for (std::string_view k : {"tone", "drive", "pump", "wide", "echo", "space", "loops", "level", "x", "y"})
        t.push_back({k, "", "a knob", 0.0, 1.0, 0.5});
    t.push_back({"hold", "bool", "stick hold", 0.0, 1.0, 0.0});
    return t;
}

// Unlike product_table the ranges differ per row, so a plain value such as 50 is the default for
// mix but out of range for level.
std::vector<ParamDescriptor> effect_table() {
    return {
        {"level", "", "output level", 0.0, 1.0, 0.25},
        {"mix", "%", "dry/wet", 0.0, 100.0, 50.0},
        {"time_ms", "ms", "time", 1.0, 2000.0, 100.0},
        {"freq_hz", "Hz", "frequency", 20.0, 20000.0, 1000.0},
        {"mode", "enum", "0 soft, 1 hard, 2 fold", 0.0, 2.0, 0.0},
    };
}

}  // namespace quelvor::clap::testing
