/*
 * Plays the host's side of VST3 in memory so that a test can drive a plug-in and inspect what it
 * did. Control runs from Bundle::load, which opens the module and gets its factory, to create,
 * which makes an instance and queries its interfaces, to run_block, which wraps the test's buffers
 * in one block of process data and calls the processor. Streams, queues and lists keep their
 * contents in public fields for the test to fill or read. Their reference counts never free them:
 * the test or the containing object owns them, so they must outlive the plug-in's use.
 */
#include "vst3_host.h"

#include <algorithm>

#include "files/utf8_path.h"
#include "os/module.h"

namespace vst3host {

namespace {
template <class T, class I>
tresult answer(T* self, const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, I::iid)) {
        // The caller receives its own reference and has to release it.
        self->addRef();
        *obj = static_cast<I*>(self);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
}  // namespace

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj) { return answer<MemoryStream, IBStream>(this, iid, obj); }

// Clips the request to the bytes left and reports the short count through got, still with
// kResultOk. With 10 bytes stored and pos at 8, asking for 4 copies 2; a negative n copies none.
tresult PLUGIN_API MemoryStream::read(void* buffer, int32 n, int32* got) {
    std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), bytes.size() - pos);
    std::memcpy(buffer, bytes.data() + pos, k);
    pos += k;
    if (got) *got = static_cast<int32>(k);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 n, int32* wrote) {
    if (n < 0) return kInvalidArgument;
    // Grows the buffer only when the write passes its end, so writing in the middle overwrites in
    // place. If an earlier seek went past the end, resize fills the gap with zero bytes.
    if (pos + static_cast<std::size_t>(n) > bytes.size()) bytes.resize(pos + static_cast<std::size_t>(n));
    std::memcpy(bytes.data() + pos, buffer, static_cast<std::size_t>(n));
    pos += static_cast<std::size_t>(n);
    if (wrote) *wrote = n;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 p, int32 mode, int64* result) {
    // Any mode other than set or current counts from the end: with 10 bytes, p = -4 lands on 6.
    int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(pos) : static_cast<int64>(bytes.size());
    int64 np = base + p;
    // A target before the start is refused and leaves pos as it was.
    if (np < 0) return kInvalidArgument;
    pos = static_cast<std::size_t>(np);
    if (result) *result = np;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* p) {
    if (p) *p = static_cast<int64>(pos);
    return kResultOk;
}

tresult PLUGIN_API ValueQueue::queryInterface(const TUID iid, void** obj) { return answer<ValueQueue, Vst::IParamValueQueue>(this, iid, obj); }

tresult PLUGIN_API ValueQueue::getPoint(int32 i, int32& offset, Vst::ParamValue& v) {
    if (i < 0 || static_cast<std::size_t>(i) >= points.size()) return kInvalidArgument;
    offset = points[static_cast<std::size_t>(i)].first;
    v = points[static_cast<std::size_t>(i)].second;
    return kResultOk;
}

// Points keep the order of the calls, as nothing sorts them by offset, so callers add them in time
// order.
tresult PLUGIN_API ValueQueue::addPoint(int32 offset, Vst::ParamValue v, int32& index) {
    index = static_cast<int32>(points.size());
    points.emplace_back(offset, v);
    return kResultOk;
}

ParamChanges::~ParamChanges() { clear(); }

// Deletes the queues whatever their reference counts say, so pointers from getParameterData or
// addParameterData end here.
void ParamChanges::clear() {
    for (auto* q : queues) delete q;
    queues.clear();
}

// Goes through addParameterData, so repeated calls for one id extend the same queue. The two
// indices are required outputs of the interface and are dropped.
void ParamChanges::add(Vst::ParamID id, int32 offset, double value) {
    int32 i, j;
    addParameterData(id, i)->addPoint(offset, value, j);
}

tresult PLUGIN_API ParamChanges::queryInterface(const TUID iid, void** obj) { return answer<ParamChanges, Vst::IParameterChanges>(this, iid, obj); }

Vst::IParamValueQueue* PLUGIN_API ParamChanges::getParameterData(int32 i) {
    return i >= 0 && static_cast<std::size_t>(i) < queues.size() ? queues[static_cast<std::size_t>(i)] : nullptr;
}

// Returns the id's existing queue before making a new one, which keeps one queue per parameter.
// Adding ids 1, 2, 1 leaves two queues, the first with two points.
Vst::IParamValueQueue* PLUGIN_API ParamChanges::addParameterData(const Vst::ParamID& id, int32& index) {
    for (std::size_t i = 0; i < queues.size(); ++i)
        if (queues[i]->id == id) {
            index = static_cast<int32>(i);
            return queues[i];
        }
    auto* q = new ValueQueue();
    q->id = id;
    index = static_cast<int32>(queues.size());
    queues.push_back(q);
    return q;
}

void EventList::note_on(int32 offset, int16 key, float velocity, int16 channel) {
    // Value-initialising zeroes the fields not set below, such as the bus index and the flags.
    Vst::Event e{};
    e.type = Vst::Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.channel = channel;
    e.noteOn.pitch = key;
    e.noteOn.velocity = velocity;
    // In VST3 a note id of -1 means none was given, so the plug-in matches notes by channel and
    // pitch.
    e.noteOn.noteId = -1;
    events.push_back(e);
}

void EventList::note_off(int32 offset, int16 key, int16 channel) {
    Vst::Event e{};
    e.type = Vst::Event::kNoteOffEvent;
    e.sampleOffset = offset;
    e.noteOff.channel = channel;
    e.noteOff.pitch = key;
    e.noteOff.noteId = -1;
    events.push_back(e);
}

tresult PLUGIN_API EventList::queryInterface(const TUID iid, void** obj) { return answer<EventList, Vst::IEventList>(this, iid, obj); }

tresult PLUGIN_API EventList::getEvent(int32 i, Vst::Event& e) {
    if (i < 0 || static_cast<std::size_t>(i) >= events.size()) return kInvalidArgument;
    e = events[static_cast<std::size_t>(i)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Vst::Event& e) {
    events.push_back(e);
    return kResultOk;
}

// IComponentHandler2 is a second base with its own address, so it needs its own cast. FUnknown is
// answered through IComponentHandler, which keeps the object's identity the same on each query.
tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler2::iid)) {
        addRef();
        *obj = static_cast<Vst::IComponentHandler2*>(this);
        return kResultOk;
    }
    return answer<ComponentHandler, Vst::IComponentHandler>(this, iid, obj);
}

// Only records the request for the test to check; nothing is restarted.
tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags) {
    ++restarts;
    last_restart_flags = flags;
    return kResultOk;
}

#if SMTG_OS_LINUX
tresult PLUGIN_API HostContext::queryInterface(const TUID iid, void** obj) { return answer<HostContext, Linux::IRunLoop>(this, iid, obj); }

// The interval is ignored, since time passes only when the test calls fire_timers. The handler is
// stored without a reference, so it has to unregister before it dies.
tresult PLUGIN_API HostContext::registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval) {
    timers.push_back(h);
    return kResultOk;
}

tresult PLUGIN_API HostContext::unregisterTimer(Linux::ITimerHandler* h) {
    timers.erase(std::remove(timers.begin(), timers.end(), h), timers.end());
    return kResultOk;
}

void HostContext::fire_timers() {
    // Walks a copy, because onTimer may register or unregister timers and change the list
    // meanwhile. A timer added during the pass first fires on the next call.
    for (auto* t : std::vector<Linux::ITimerHandler*>(timers)) t->onTimer();
}
#else
tresult PLUGIN_API HostContext::queryInterface(const TUID iid, void** obj) { return answer<HostContext, FUnknown>(this, iid, obj); }
#endif

// On Linux "Fixture" gives plugins/Fixture.vst3/Contents/x86_64-linux/Fixture.so under the build
// folder.
std::string bundle_binary(const std::string& name) {
#if defined(_WIN32)
    return QUELVOR_BINARY_DIR "/plugins/" + name + ".vst3/Contents/x86_64-win/" + name + ".vst3";
#else
    return QUELVOR_BINARY_DIR "/plugins/" + name + ".vst3/Contents/x86_64-linux/" + name + ".so";
#endif
}

bool Bundle::load(const std::string& path) {
    // Loaded modules stay for the whole process, as a host that scanned them would keep them.
    static auto* kept = new std::vector<quelvor::platform::LoadedModule>;
    auto module = quelvor::platform::LoadedModule::load(quelvor::platform::path_from_utf8(path), &error);
    if (!module.loaded()) return false;
    kept->push_back(std::move(module));
    // The local module has been moved from, so symbols are looked up in the kept one. This
    // reference holds only until the next push_back.
    const auto& m = kept->back();
    using FactoryFn = IPluginFactory* (*)();
    auto get = reinterpret_cast<FactoryFn>(m.symbol("GetPluginFactory"));
    // Each system's hosts call their own entry function first.
#if defined(_WIN32)
    auto entry = reinterpret_cast<bool (*)()>(m.symbol("InitDll"));
    bool entered = entry != nullptr && entry();
#else
    auto entry = reinterpret_cast<bool (*)(void*)>(m.symbol("ModuleEntry"));
    bool entered = entry != nullptr && entry(nullptr);
#endif
    // Both functions are required here. The module is already in the kept list, so it stays loaded
    // even on this failure.
    if (!entered || get == nullptr) {
        error = "module entry functions missing";
        return false;
    }
    factory = get();
    return factory != nullptr;
}

// Needs a successful load first. All interfaces are queried from the component itself, so a
// plug-in with a separate controller class fails here. MIDI mapping is optional and leaves midi
// null.
bool Bundle::create(int32 class_index, FUnknown* context) {
    PClassInfo info;
    if (factory->getClassInfo(class_index, &info) != kResultOk) return false;
    void* obj = nullptr;
    if (factory->createInstance(info.cid, Vst::IComponent::iid, &obj) != kResultOk || obj == nullptr) return false;
    component = static_cast<Vst::IComponent*>(obj);
    if (component->initialize(context) != kResultOk) return false;
    void* p = nullptr;
    if (component->queryInterface(Vst::IAudioProcessor::iid, &p) == kResultOk) processor = static_cast<Vst::IAudioProcessor*>(p);
    if (component->queryInterface(Vst::IEditController::iid, &p) == kResultOk) controller = static_cast<Vst::IEditController*>(p);
    if (component->queryInterface(Vst::IMidiMapping::iid, &p) == kResultOk) midi = static_cast<Vst::IMidiMapping*>(p);
    return processor != nullptr && controller != nullptr;
}

// Gives back the queried interfaces first, then terminates and releases the component. Clearing
// the pointers lets a test call this early: the destructor's second call then finds nothing to do.
void Bundle::destroy() {
    if (midi) midi->release();
    if (controller) controller->release();
    if (processor) processor->release();
    if (component) {
        component->terminate();
        component->release();
    }
    midi = nullptr;
    controller = nullptr;
    processor = nullptr;
    component = nullptr;
}

Bundle::~Bundle() {
    destroy();
    if (factory) factory->release();
    // The module stays loaded: the plug-in pins itself.
}

tresult run_block(Vst::IAudioProcessor* p, int32 frames, Block& b, ParamChanges* in_params, ParamChanges* out_params,
                  EventList* events, double tempo, int64 position, bool playing, int32 num_inputs) {
    // Beats follow from the position at 48 kHz: sample 24000 at tempo 120 is 0.5 s * 120 / 60 = 1
    // beat.
    const HostTime time{tempo, position, static_cast<double>(position) / 48000.0 * tempo / 60.0, playing};
    return run_block_at(p, frames, b, in_params, out_params, events, time, num_inputs);
}

tresult run_block_at(Vst::IAudioProcessor* p, int32 frames, Block& b, ParamChanges* in_params,
                     ParamChanges* out_params, EventList* events, const HostTime& time, int32 num_inputs) {
    // Outputs start each block as silence, so samples from the block before cannot pass for new
    // ones.
    b.left.assign(static_cast<std::size_t>(frames), 0.0f);
    b.right.assign(static_cast<std::size_t>(frames), 0.0f);
    // Inputs keep what the test put there and are only padded with silence when shorter than the
    // block.
    for (std::vector<float>* v : {&b.in_left, &b.in_right, &b.side_left, &b.side_right})
        if (v->size() < static_cast<std::size_t>(frames)) v->resize(static_cast<std::size_t>(frames), 0.0f);
    // Pointers are taken after the sizing above, which may move the vectors' storage.
    float* outs[2] = {b.left.data(), b.right.data()};
    float* ins[2][2] = {{b.in_left.data(), b.in_right.data()}, {b.side_left.data(), b.side_right.data()}};
    Vst::AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = outs;
    Vst::AudioBusBuffers in[2]{};
    for (int i = 0; i < 2; ++i) {
        in[i].numChannels = 2;
        in[i].channelBuffers32 = ins[i];
    }
    Vst::ProcessContext ctx{};
    ctx.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kProjectTimeMusicValid |
                Vst::ProcessContext::kTimeSigValid | (time.playing ? Vst::ProcessContext::kPlaying : 0);
    // Fixed, so tests must set the processor up at 48000 too.
    ctx.sampleRate = 48000;
    ctx.projectTimeSamples = time.samples;
    ctx.projectTimeMusic = time.beats;
    ctx.tempo = time.tempo;
    ctx.timeSigNumerator = 4;
    ctx.timeSigDenominator = 4;
    Vst::ProcessData d{};
    d.processMode = Vst::kRealtime;
    d.symbolicSampleSize = Vst::kSample32;
    d.numSamples = frames;
    // At most two buses exist in the array above: the main input, then the sidechain.
    d.numInputs = std::min(num_inputs, 2);
    d.numOutputs = 1;
    d.inputs = num_inputs > 0 ? in : nullptr;
    d.outputs = &out;
    d.inputParameterChanges = in_params;
    d.outputParameterChanges = out_params;
    d.inputEvents = events;
    d.processContext = &ctx;
    return p->process(d);
}

// Keeps ASCII and turns each other UTF-16 unit into '?', so a surrogate pair gives two. A null
// pointer gives an empty string.
std::string utf8(const Vst::TChar* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

}  // namespace vst3host
