/*
 * Stores a panel's parameter values and queues the events for them.
 */
#include "bridge.h"

namespace quelvor::clap {

void post_param_values(PluginInstance& inst, const ParamPairs& pairs) {
    for (const auto& [key, value] : pairs) {
        auto index = inst.params->find_key(key);
        if (!index) continue;
        double v = sanitize_param_value(*inst.params, *index, value);
        // Stored before the pushes, so the value stands even when the ring is full and its events
        // are dropped.
        inst.shared->set_value(*index, v);
        (void)inst.param_event_tx.push(ParamEvent{ParamEvent::begin_gesture, 0, 0, *index, 0.0});
        (void)inst.param_event_tx.push(ParamEvent{ParamEvent::set_value, 0, 0, *index, v});
        (void)inst.param_event_tx.push(ParamEvent{ParamEvent::end_gesture, 0, 0, *index, 0.0});
    }
    // One request after the loop serves the whole batch.
    host_request_process(inst.host);
}

}  // namespace quelvor::clap
