/*
 * Renders a rig's capture and signal chain as text and JSON for display. describe_nam_model builds
 * one line from the capture's config, while describe_rig_chain lists pedals and rack through
 * describe_slots and adds the cabinet and microphone. Numbers in the chain go through round2_json.
 * Incomplete or unknown input still yields a description, with zeros, "?" or null in place of the
 * details.
 */
#include "dsp/hendrove/describe.h"

#include <cmath>
#include <cstdint>

#include "dsp/hendrove/stages.h"

namespace quelvor::hendrove {

namespace {

// Only a number written as a non-negative integer counts; anything else is 0.
std::uint64_t config_count(const json::Value& object, const char* key) {
    if (!object.is_object()) return 0;
    auto it = object.find(key);
    if (it == object.end()) return 0;
    // A negative number, a fraction or a string falls back to 0 here, just like a missing key.
    return json::as_u64(*it).value_or(0);
}

const char* wavenet_size_name(std::uint64_t channels) {
    switch (channels) {
    case 16: return " (standard)";
    case 12: return " (lite)";
    case 8: return " (feather)";
    case 4: return " (nano)";
    default: return "";
    }
}

}  // namespace

std::string describe_nam_model(const Capture& capture) {
    const json::Value& config = capture.config;
    if (capture.architecture == "LSTM")
        return "LSTM, " + std::to_string(config_count(config, "num_layers")) + " x " +
               std::to_string(config_count(config, "hidden_size")) + " hidden";
    if (capture.architecture == "Linear")
        return "Linear, " + std::to_string(config_count(config, "receptive_field")) + " taps";
    // An architecture without a description of its own is shown by its bare name.
    if (capture.architecture != "WaveNet") return capture.architecture;

    std::uint64_t channels = 0;
    std::string layers_text;
    const json::Value* layers = config.is_object() ? json::member(config, "layers") : nullptr;
    if (layers != nullptr && layers->is_array() && !layers->empty()) {
        // The channel count, and with it the size name, comes from the first layer group alone. A
        // first group of 16 channels and two groups of 10 dilations read "WaveNet (standard), 16
        // channels, 10 + 10 layers".
        channels = config_count((*layers)[0], "channels");
        bool first = true;
        for (const auto& layer : *layers) {
            // A group without a dilations array still adds its term, as 0.
            std::size_t count = 0;
            if (layer.is_object()) {
                auto d = layer.find("dilations");
                if (d != layer.end() && d->is_array()) count = d->size();
            }
            if (!first) layers_text += " + ";
            layers_text += std::to_string(count);
            first = false;
        }
    }
    return std::string("WaveNet") + wavenet_size_name(channels) + ", " + std::to_string(channels) + " channels, " +
           layers_text + " layers";
}

json::Value round2_json(double value) {
    double r = std::round(value * 100.0) / 100.0;
    // JSON has no NaN or infinity, so these become null. The check follows the rounding because
    // value * 100 can itself overflow. An ordinary 0.126 comes out as 0.13.
    if (!std::isfinite(r)) return nullptr;
    return r;
}

json::Value describe_slots(std::span<const Slot> slots) {
    json::Value list = json::Value::array();
    for (const Slot& slot : slots) {
        json::Value entry = json::Value::object();
        auto kind = find_stage_kind(slot.kind);
        entry["slot"] = slot.id;
        entry["kind"] = slot.kind;
        // A slot of unknown kind stays in the list with the name "?" and empty values, so the
        // entries still line up with the slots.
        entry["name"] = kind ? std::string(kind->display_name) : std::string("?");
        entry["on"] = slot.on;
        json::Value values = json::Value::object();
        // The kind's parameter table decides which keys appear, not what the slot happens to
        // store.
        if (kind)
            for (const StageParam& p : kind->params) values[std::string(p.key)] = round2_json(slot_param_value(slot, p.key));
        entry["values"] = std::move(values);
        list.push_back(std::move(entry));
    }
    return list;
}

json::Value describe_rig_chain(const Rig& rig) {
    const Chain& c = rig.chain;
    json::Value out = json::Value::object();
    out["pedals"] = describe_slots(c.pre);
    out["rack"] = describe_slots(c.post);
    // "own" stands for the rig's own curve, used when the chain names no cabinet.
    out["cab"] = c.cab ? *c.cab : std::string("own");
    out["mic"] = c.mic;
    out["mic_pos"] = round2_json(c.mic_pos);
    out["mic_dist"] = round2_json(c.mic_dist);
    return out;
}

}  // namespace quelvor::hendrove
