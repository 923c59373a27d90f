// The main thread's half of the real-time bridge: engines are built here and
// travel to the audio thread over the engine ring; what the audio thread lets
// go of comes back over the return rings and is freed in on_main_thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio_side.h"
#include "editor_link.h"
#include "neighbours.h"
#include "plugin.h"
#include "test_hooks.h"

namespace quelvor::clap {

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "quelvor: %s\n", what);
    std::abort();
}

BuiltinPtr make_builtin(std::string_view id) {
    if (const TestHooks* hooks = test_hooks(); hooks != nullptr && hooks->create_builtin != nullptr)
        if (BuiltinPtr b = hooks->create_builtin(id)) return b;
    return create_builtin(id);
}

constexpr auto k_throttle = std::chrono::nanoseconds(40'000'000);

}  // namespace

ParamMap engine_param_map(const PluginInstance& inst) {
    ParamMap map;
    const auto& infos = inst.params->infos;
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i].descriptor) map.insert_or_assign(infos[i].key, inst.shared->value(i));
    const std::string& id = inst.row->id;
    if (id == "vocoder" || id == "voice" || id == "tune") {
        // No song key is known to the plug-in: an unparsed key and scale.
        map.insert_or_assign("_pkey", -1.0);
        map.insert_or_assign("_pscale", 2.0);
    }
    return map;
}

EnginePtr build_engine(PluginInstance& inst) {
    BuiltinPtr builtin = make_builtin(inst.row->id);
    if (!builtin) {
        // An accepted id whose processor has not landed yet: no engine, the
        // callers report failure. Anything else is a broken build.
        if (builtin_is_pending(inst.row->id)) return nullptr;
        broken("every plugin row names a built-in");
    }
    if (std::shared_ptr<DelayBank> previous = inst.shared->taps.load()) builtin->attach_link(previous);
    builtin->prepare(static_cast<float>(inst.sample_rate), 1024);
    std::shared_ptr<DelayBank> released = inst.shared->taps.exchange(builtin->taps());
    released.reset();
    if (inst.state_text)
        builtin->set_state(std::string_view(*inst.state_text));
    else
        builtin->set_state(std::nullopt);
    auto engine = std::make_unique<EngineHandle>();
    engine->params = engine_param_map(inst);
    // The wavetable synth gets its tables now, so that it never builds one on the audio thread.
    if (MessagePtr tables = table_handover(inst)) (void)builtin->apply_message(*tables);
    builtin->apply_params(engine->params);
    if (inst.offline) builtin->poll(true);
    refresh_wavetable_cache(inst);
    if (auto sc = inst.params->find_key("sc_external")) engine->sc_external = inst.shared->value(*sc) >= 0.5;
    engine->builtin = std::move(builtin);
    engine->fade = false;
    return engine;
}

MessagePtr table_handover(const PluginInstance& inst) {
    if (inst.row->id != "vasp") return nullptr;
    std::array<double, 3> values{};
    const char* keys[] = {"osc1_table", "osc2_table", "osc3_table"};
    for (std::size_t k = 0; k < 3; ++k) {
        auto index = inst.params->find_key(keys[k]);
        values[k] = index ? inst.shared->value(*index) : 0.0;
    }
    return neighbours::build_table_handover(inst.row->id, values);
}

void refresh_wavetable_cache(PluginInstance& inst) {
    if (inst.row->id != "vasp") return;
    for (std::string_view key : {"osc1_table", "osc2_table", "osc3_table"}) {
        auto index = inst.params->find_key(key);
        if (!index) continue;
        double v = std::max(std::round(inst.shared->value(*index)), 0.0);
        if (!(v < 160.0)) continue;
        std::shared_ptr<const void> table = neighbours::builtin_wavetable(static_cast<std::size_t>(v));
        if (!table) continue;
        if (std::find(inst.wavetable_cache.begin(), inst.wavetable_cache.end(), table) == inst.wavetable_cache.end())
            inst.wavetable_cache.push_back(std::move(table));
    }
    while (inst.wavetable_cache.size() > 12) inst.wavetable_cache.erase(inst.wavetable_cache.begin());
}

void rebuild_engine_throttled(PluginInstance& inst, bool force) {
    if (!inst.rebuild_pending) return;
    if (!inst.shared->active.load(std::memory_order_acquire)) {
        inst.rebuild_pending = false;
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (!force && inst.last_push) {
        if (now < *inst.last_push || now - *inst.last_push < k_throttle) return;
    }
    // Build only when the engine can go out: a full ring would drop it.
    if (!inst.engine_tx || inst.engine_tx.full()) return;
    EnginePtr engine = build_engine(inst);
    if (!engine) return;
    engine->fade = true;
    if (!inst.engine_tx.push(engine)) return;
    inst.rebuild_pending = false;
    inst.last_push = now;
    host_request_process(inst.host);
}

bool push_engine_now(PluginInstance& inst) {
    if (!inst.shared->active.load(std::memory_order_acquire)) return true;
    if (!inst.engine_tx) return false;
    if (inst.engine_tx.full()) return false;
    EnginePtr engine = build_engine(inst);
    if (!engine) return false;
    return inst.engine_tx.push(engine);
}

void on_main_thread(PluginInstance& inst) {
    SharedParams& shared = *inst.shared;
    if (!inst.deferred_events.empty()) service_deferred_events(inst);
    if (inst.push_pending) inst.push_pending = !push_engine_now(inst);
    const std::uint32_t flags = shared.flags.load(std::memory_order_acquire);
    if (flags & STATE_DIRTY) {
        shared.clear(STATE_DIRTY);
        if (inst.host_state != nullptr && inst.host_state->mark_dirty != nullptr) inst.host_state->mark_dirty(inst.host);
    }
    if (flags & FREE_GARBAGE) {
        shared.clear(FREE_GARBAGE);
        if (inst.retired_engine_rx) {
            EnginePtr engine;
            while (inst.retired_engine_rx.pop(engine)) engine.reset();
        }
        if (inst.retired_message_rx) {
            MessagePtr message;
            while (inst.retired_message_rx.pop(message)) message.reset();
        }
    }
    if (flags & REGENERATE) {
        shared.clear(REGENERATE);
        if (inst.generates_updates) {
            ParamMap map = engine_param_map(inst);
            MessagePtr message = neighbours::build_update(inst.row->id, map, inst.state_text);
            if (message && inst.message_tx) {
                if (!inst.message_tx.push(message)) {
                    message.reset();
                    shared.raise(REGENERATE);  // retried at the next callback
                }
            }
        } else {
            refresh_wavetable_cache(inst);
            // The tables travel with the refresh, keyed by the values seen here:
            // the audio side may have moved on meanwhile, and must not build.
            MessagePtr tables = table_handover(inst);
            if (tables && inst.message_tx && !inst.message_tx.push(tables)) {
                tables.reset();
                shared.raise(REGENERATE);  // retried at the next callback
            } else {
                shared.raise(TABLES_REFRESHED);
            }
        }
        host_request_process(inst.host);
    }
    if (flags & REBUILD) {
        shared.clear(REBUILD);
        if (!push_engine_now(inst)) {
            shared.raise(REBUILD);
            host_request_callback(inst.host);
        }
    }
    if ((flags & LATENCY_CHANGED) && inst.host != nullptr && !inst.restart_requested) {
        inst.restart_requested = true;
        host_request_restart(inst.host);
    }
}

}  // namespace quelvor::clap
