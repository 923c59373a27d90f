// The plug-in layer's own cost per block: an idle engine, stereo output,
// one host parameter change and one note per block; for an effect, the same
// with a stereo input and a stereo sidechain read from the host.
#include <benchmark/benchmark.h>

#include <vector>

#include "params.h"
#include "plugin.h"
#include "test_hooks.h"

namespace quelvor::clap {
namespace {

// An engine whose calls do nothing, so the time measured is that of the layer around it. process
// leaves the buffers as they are, and set_param answers true for every id and value.
class IdleBuiltin final : public Builtin {
public:
    void prepare(float, std::uint32_t) override {}
    void apply_params(const ParamMap&) override {}
    bool set_param(std::uint32_t, double) override { return true; }
    void process(std::span<float>, std::span<float>, const ProcessContext&) override {}
    void reset() override {}
};

// The id is ignored: whatever row asks, it gets a fresh idle engine.
BuiltinPtr make_idle(std::string_view) { return std::make_unique<IdleBuiltin>(); }

// An input event list as a host would pass it. The pointers in all lead into params and notes, so
// fill those two first: a later push_back can move their elements and leave the pointers dangling.
// The list's ctx is the address of this very object, so an Events must not be copied or moved.
struct Events {
    std::vector<clap_event_param_value_t> params;
    std::vector<clap_event_note_t> notes;
    std::vector<const clap_event_header_t*> all;
    clap_input_events_t list{this,
                             [](const clap_input_events_t* l) {
                                 return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->all.size());
                             },
                             [](const clap_input_events_t* l, std::uint32_t i) {
                                 return static_cast<const Events*>(l->ctx)->all[i];
                             }};
};

// Engines that do nothing, for the instances made while it lives.
struct IdleHooks {
    IdleHooks() {
        hooks.create_builtin = make_idle;
        // The hooks are handed over by address, so this object has to stay in place until the
        // instances made under it are gone; the destructor then withdraws the pointer.
        set_test_hooks(&hooks);
    }
    ~IdleHooks() { set_test_hooks(nullptr); }
    TestHooks hooks;
};

// An activated instance of the row (with IdleHooks alive).
PluginInstance* open_idle(const PluginRow& row, const ParamSet& set, clap_host_t& host) {
    host.clap_version = CLAP_VERSION_INIT;
    PluginInstance* inst = create_instance_for(row, set, 0, &host, nullptr);
    // CLAP wants init straight after creation, and activation only after init.
    inst->plugin.init(&inst->plugin);
    activate(*inst, 48000.0);
    return inst;
}

// Times process on the block, then ends the instance.
void time_and_close(benchmark::State& state, PluginInstance* inst, const clap_process_t& proc, const float* out) {
    // Only this loop is timed. DoNotOptimize counts the output pointer as used, so the compiler
    // cannot drop the work as dead.
    for (auto _ : state) {
        process(*inst, &proc);
        benchmark::DoNotOptimize(out);
    }
    // Items are frames: 1000 iterations of a 64-frame block count as 64000, which makes block
    // lengths comparable per frame.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * proc.frames_count);
    deactivate(*inst);
    inst->plugin.destroy(&inst->plugin);
}

void bench_process(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    IdleHooks hooks;
    PluginRow row{"pravolt", "Pvlt", {"synthesizer", "stereo"}, "Instrument|Synth", PluginKind::instrument};
    std::vector<ParamDescriptor> table;
    for (std::string_view k : {"tone", "drive", "pump", "wide", "echo", "space", "loops", "level", "x", "y"})
        table.push_back({k, "", "", 0.0, 1.0, 0.5});
    ParamSet set = build_param_set(row, table);
    clap_host_t host{};
    PluginInstance* inst = open_idle(row, set, host);

    Events ev;
    clap_event_param_value_t pv{};
    // Frame 7 lies within the first 16 frames, so the change is applied before the first chunk and
    // does not split the block.
    pv.header = {sizeof pv, 7, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    pv.param_id = set.infos[7].id;
    pv.value = 0.3;
    clap_event_note_t note{};
    note.header = {sizeof note, 20, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    note.key = 60;
    note.velocity = 0.8;
    ev.params.push_back(pv);
    ev.notes.push_back(note);
    // In order of time, 7 before 20, as CLAP requires of an event list.
    ev.all = {&ev.params[0].header, &ev.notes[0].header};

    std::vector<float> left(frames), right(frames);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{};
    out.data32 = channels;
    out.channel_count = 2;
    clap_process_t proc{};
    proc.frames_count = frames;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    proc.in_events = &ev.list;
    time_and_close(state, inst, proc, left.data());
}

BENCHMARK(bench_process)->Arg(64)->Arg(512);

void bench_process_effect(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    IdleHooks hooks;
    // The vocoder always reads the sidechain bus.
    PluginRow row{"vocoder", "Vcdr", {"audio-effect", "stereo"}, "Fx", PluginKind::audio_effect};
    std::vector<ParamDescriptor> table{{"level", "", "", 0.0, 1.0, 0.5}};
    ParamSet set = build_param_set(row, table);
    clap_host_t host{};
    PluginInstance* inst = open_idle(row, set, host);

    // Channels 0 and 1 are the main input, 2 and 3 the sidechain, 4 and 5 the output.
    std::vector<std::vector<float>> chans(6, std::vector<float>(frames));
    // The xorshift state must not start at 0, which would stay 0 forever. It runs on across the
    // four input channels, so each holds different noise.
    std::uint32_t x = 2463534242u;
    for (std::size_t c = 0; c < 4; ++c)
        for (float& v : chans[c]) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The factor is about 1 / 2^32, so the result lies between -0.5 and 0.5: a state of
            // 2147483648 gives 0.5 - 0.5 = 0.
            v = static_cast<float>(x) * 2.3283064e-10f - 0.5f;
        }
    float* main_in[2] = {chans[0].data(), chans[1].data()};
    float* side_in[2] = {chans[2].data(), chans[3].data()};
    float* outs[2] = {chans[4].data(), chans[5].data()};
    clap_audio_buffer_t in[2]{};
    in[0].data32 = main_in;
    in[0].channel_count = 2;
    in[1].data32 = side_in;
    in[1].channel_count = 2;
    clap_audio_buffer_t out{};
    out.data32 = outs;
    out.channel_count = 2;
    Events ev;
    clap_process_t proc{};
    proc.frames_count = frames;
    proc.audio_inputs = in;
    proc.audio_inputs_count = 2;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    proc.in_events = &ev.list;
    time_and_close(state, inst, proc, outs[0]);
}

BENCHMARK(bench_process_effect)->Arg(64)->Arg(512)->Arg(1024);

}  // namespace
}  // namespace quelvor::clap
