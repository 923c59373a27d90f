#include "dsp/hendrove/build.h"

#include <map>

#include "dsp/hendrove/cab.h"

namespace quelvor::hendrove {

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const TargetClip>, std::less<>> clips;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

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

std::unique_ptr<RigEngine> build_rig_engine(const Rig&, float) { return nullptr; }

std::unique_ptr<RigBuild> build_rig(Rig rig, std::uint32_t block, float rate) {
    auto b = std::make_unique<RigBuild>();
    auto curve = cab_mic_curve(rig.chain, rig.cab_db);
    b->impulse = build_cab_impulse(curve, rate, cab_tap_count(rig.instrument, rate));
    if (rig.target) b->target = find_target_clip(*rig.target);
    b->engine = build_rig_engine(rig, rate);
    b->slot_list = stage_slot_list(rig.chain);
    b->pedals = collect_stage_instances(rig.chain.pre, rate, block);
    b->rack = collect_stage_instances(rig.chain.post, rate, block);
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
