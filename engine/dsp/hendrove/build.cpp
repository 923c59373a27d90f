/*
 * Turns a rig document into the objects the processor runs. build_rig designs the host-rate
 * cabinet, looks up the target clip, asks build_rig_engine for a neural engine and collects the
 * pedal and rack stages; build_latency then adds up their delays. The engine has its own cabinet
 * at the model's rate, plus converters when the host runs at another rate. Target clips come from
 * a registry shared by the whole process and guarded by a mutex.
 */
#include "dsp/hendrove/build.h"

#include <map>

#include "dsp/hendrove/cab.h"

namespace quelvor::hendrove {

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const TargetClip>, std::less<>> clips;
};

// A function-local static is constructed on first use, and the language makes that safe when
// several threads arrive at once.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

// The shared_ptr is copied under the lock, so the caller's clip stays alive even if the name is
// registered again later.
std::shared_ptr<const TargetClip> find_target_clip(const std::string& name) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.clips.find(name);
    return it == r.clips.end() ? nullptr : it->second;
}

void register_target_clip(const std::string& name, std::shared_ptr<const TargetClip> clip) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.clips[name] = std::move(clip);
}

std::unique_ptr<RigEngine> build_rig_engine(const Rig& rig, float host_rate) {
    float model_rate = 48000.0f;
    std::optional<neural::LoadedCapture> capture;
    std::optional<neural::LearnedNet> net;
    std::vector<float> impulse;
    // A capture takes precedence: when it fails to load, the result is null and a learned amp in
    // the same rig is not tried.
    if (rig.nam) {
        auto loaded = neural::load_nam_capture(*rig.nam);
        if (!loaded) return nullptr;
        model_rate = loaded->sample_rate;
        capture = std::move(*loaded);
        auto curve = cab_mic_curve(rig.chain, rig.cab_db);
        impulse = build_cab_impulse(curve, model_rate, cab_tap_count(rig.instrument, model_rate));
    } else if (rig.learned) {
        auto floats = decode_learned(*rig.learned);
        if (!floats) return nullptr;
        net = neural::build_learned_net(*rig.learned, *floats, rig.learned->solo ? 1 : 2);
        if (!net) return nullptr;
        if (rig.chain.cab) {
            auto curve = cab_mic_curve(rig.chain, rig.cab_db);
            impulse = build_cab_impulse(curve, 48000.0, rig.instrument == Instrument::bass ? 2048 : 1024);
        } else {
            // Without a chain cabinet the learned amp's own is used: the last cab_taps decoded
            // floats. Of 5000 floats with 1024 taps, these are floats 3976 to 4999.
            impulse.assign(floats->end() - static_cast<std::ptrdiff_t>(rig.learned->cab_taps), floats->end());
        }
    } else {
        return nullptr;
    }
    const bool convert = neural::needs_rate_conversion(host_rate, model_rate);
    // The range test below is negated as a whole, so a NaN ratio is rejected as well as one out of
    // range.
    const double ratio = double(host_rate) / double(model_rate);
    // Farther apart the converters' tables would grow without bound.
    if (convert && !(ratio <= neural::max_conversion_ratio && ratio >= 1.0 / neural::max_conversion_ratio))
        return nullptr;
    auto e = std::make_unique<RigEngine>();
    for (int c = 0; c < 2; ++c) {
        RigChannel& ch = e->channels[c];
        // This replaces the whole channel, so it has to come before the taps and the model are put
        // in.
        ch = new_rig_channel(model_rate);
        reserve_cab_history(ch, impulse.size());
        set_fir_taps(ch.cab, impulse);
        if (capture) ch.nam = *capture;
        if (net) ch.learned = *net;
        if (convert) e->convert[c] = neural::new_rate_converter_pair(host_rate, model_rate);
    }
    // Both pairs are made from the same two rates, so the first one's latency stands for both.
    if (convert) e->latency = static_cast<std::uint32_t>(std::min<std::uint64_t>(e->convert[0]->latency, UINT32_MAX));
    return e;
}

std::unique_ptr<RigBuild> build_rig(Rig rig, std::uint32_t block, float rate) {
    auto b = std::make_unique<RigBuild>();
    auto curve = cab_mic_curve(rig.chain, rig.cab_db);
    b->impulse = build_cab_impulse(curve, rate, cab_tap_count(rig.instrument, rate));
    if (rig.target) b->target = find_target_clip(*rig.target);
    b->engine = build_rig_engine(rig, rate);
    b->slot_list = stage_slot_list(rig.chain);
    b->pedals = collect_stage_instances(rig.chain.pre, rate, block);
    b->rack = collect_stage_instances(rig.chain.post, rate, block);
    // Moved last, because the steps above still read the rig.
    b->rig = std::move(rig);
    return b;
}

std::uint32_t build_latency(const RigBuild& build) {
    std::uint32_t sum = build.engine ? build.engine->latency : 0;
    for (const auto& s : build.pedals) sum += s.processor->latency();
    for (const auto& s : build.rack) sum += s.processor->latency();
    return sum;
}

}  // namespace quelvor::hendrove
