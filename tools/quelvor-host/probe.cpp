// probe: what a module and its plug-ins tell a host, as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"
#include "verbs.h"

namespace qhost {

namespace {

// Each id becomes a key in the "factories" object with true or false, so adding one here changes
// the JSON that scripts read.
const char* const k_known_factories[] = {
    CLAP_PLUGIN_FACTORY_ID,
    "clap.plugin-factory-info-as-vst3/0",
    "clap.plugin-factory-info-as-auv2.draft0",
    "clap.preset-discovery-factory/2",
    "clap.plugin-invalidation-factory/1",
};

// Asked of every created plug-in by name alone; only whether the answer is non-null is reported,
// so extensions without a field in Instance can be listed too.
const char* const k_known_extensions[] = {
    "clap.params",         "clap.state",          "clap.latency",          "clap.tail",
    "clap.audio-ports",    "clap.note-ports",     "clap.render",           "clap.gui",
    "clap.timer-support",  "clap.posix-fd-support", "clap.thread-pool",    "clap.voice-info",
    "clap.note-name",      "clap.preset-load",    "clap.audio-ports-config", "clap.state-context",
    "clap.param-indication", "clap.remote-controls", "clap.track-info",
};

// The list ends with a null pointer, as CLAP defines it. A null list gives an empty array, the
// same as a list without entries.
ojson features_json(const char* const* f) {
    ojson a = ojson::array();
    for (; f != nullptr && *f != nullptr; ++f) a.push_back(*f);
    return a;
}

// Descriptor fields may be null, and building a JSON string or comparing with a null char pointer
// is undefined, so such fields are reported as "".
const char* str(const char* s) { return s != nullptr ? s : ""; }

// A plug-in without the extension gives an empty array, just like one with no ports. Ports that
// refuse their info are skipped, so the array can be shorter than the plug-in's count.
ojson ports_json(const Instance& in, bool is_input) {
    ojson a = ojson::array();
    if (in.audio_ports == nullptr) return a;
    std::uint32_t n = in.audio_ports->count(in.plugin, is_input);
    for (std::uint32_t i = 0; i < n; ++i) {
        clap_audio_port_info_t p{};
        if (!in.audio_ports->get(in.plugin, i, is_input, &p)) continue;
        ojson j;
        j["id"] = p.id;
        j["name"] = p.name;
        j["channels"] = p.channel_count;
        j["flags"] = p.flags;
        j["port_type"] = str(p.port_type);
        // CLAP_INVALID_ID means that the port has no in-place partner; null says so clearly where
        // the raw number would look like an id.
        j["in_place_pair"] = p.in_place_pair == CLAP_INVALID_ID ? ojson(nullptr) : ojson(p.in_place_pair);
        a.push_back(j);
    }
    return a;
}

ojson note_ports_json(const Instance& in, bool is_input) {
    ojson a = ojson::array();
    if (in.note_ports == nullptr) return a;
    std::uint32_t n = in.note_ports->count(in.plugin, is_input);
    for (std::uint32_t i = 0; i < n; ++i) {
        clap_note_port_info_t p{};
        if (!in.note_ports->get(in.plugin, i, is_input, &p)) continue;
        ojson j;
        j["id"] = p.id;
        j["name"] = p.name;
        // Both dialect fields are raw CLAP bit values: 3 here means that CLAP events (1) and MIDI
        // (2) are accepted.
        j["supported_dialects"] = p.supported_dialects;
        j["preferred_dialect"] = p.preferred_dialect;
        a.push_back(j);
    }
    return a;
}

}  // namespace

// Lists every plug-in from its descriptor, then creates each one in turn to report parameters,
// ports and extensions. With --no-create only the descriptor and factory data appear. --rate has
// an effect only together with --activate.
int run_probe(const Args& args) {
    std::string path;
    if (!args.positional(0, path)) return usage("probe PLUGIN.clap [--activate] [--rate R] [--only ID] [--no-create]");
    bool activate = args.flag("--activate");
    bool no_create = args.flag("--no-create");
    double rate = args.number("--rate", 48000.0);
    std::string only = args.value("--only", "");

    Module m;
    std::string error;
    if (!m.load(path, error)) return fail_out(error);
    // One host record serves all the plug-ins, so it stands outside the loop, and after the module
    // so that it is destroyed before the library closes.
    Host host;
    set_thread_role(Role::main);

    ojson out;
    out["path"] = path;
    const auto& v = m.entry()->clap_version;
    out["clap_version"] = {v.major, v.minor, v.revision};
    ojson factories = ojson::object();
    for (const char* id : k_known_factories) factories[id] = m.entry()->get_factory(id) != nullptr;
    out["factories"] = factories;

    // These two factories are optional and may be null. They are asked with the same index as the
    // plug-in list, so entry i of each describes plug-in i.
    auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(m.entry()->get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3));
    auto* auv2 = static_cast<const clap_plugin_factory_as_auv2_t*>(m.entry()->get_factory(CLAP_PLUGIN_FACTORY_INFO_AUV2));

    ojson plugins = ojson::array();
    std::uint32_t count = m.factory()->get_plugin_count(m.factory());
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor_t* d = m.factory()->get_plugin_descriptor(m.factory(), i);
        if (d == nullptr) continue;
        // Filtering keeps the original numbers: if --only matches the third of three plug-ins, the
        // output has one entry with "index" 2 while "plugin_count" stays 3.
        if (!only.empty() && only != str(d->id)) continue;
        ojson p;
        p["index"] = i;
        p["id"] = str(d->id);
        p["name"] = str(d->name);
        p["vendor"] = str(d->vendor);
        p["url"] = str(d->url);
        p["manual_url"] = str(d->manual_url);
        p["support_url"] = str(d->support_url);
        p["version"] = str(d->version);
        p["description"] = str(d->description);
        p["features"] = features_json(d->features);
        if (vst3 != nullptr && vst3->get_vst3_info != nullptr) {
            const clap_plugin_info_as_vst3_t* info = vst3->get_vst3_info(vst3, i);
            if (info != nullptr)
                p["vst3"] = {{"vendor", str(info->vendor)},
                             {"component_id", info->componentId ? ojson("set") : ojson(nullptr)},
                             {"features", str(info->features)}};
        }
        // The type and subtype codes are four characters long; strnlen stops at 4, so neither is
        // read further even without a terminating zero, and a shorter code keeps its own length.
        if (auv2 != nullptr && auv2->get_auv2_info != nullptr) {
            clap_plugin_info_as_auv2_t info{};
            if (auv2->get_auv2_info(auv2, i, &info))
                p["auv2"] = {{"type", std::string(info.au_type, strnlen(info.au_type, 4))},
                             {"subtype", std::string(info.au_subt, strnlen(info.au_subt, 4))}};
        }
        if (!no_create) {
            // Lives for one pass of the loop, so each plug-in is destroyed before the next is
            // created.
            Instance in;
            if (!in.create(m, host, str(d->id), error)) {
                // A plug-in that cannot be created gets an "error" entry and the loop goes on; the
                // exit code stays 0, so scripts have to look for this key.
                p["error"] = error;
            } else {
                ojson params = ojson::array();
                for (const auto& q : in.param_list()) {
                    ojson j;
                    j["id"] = q.id;
                    j["name"] = q.name;
                    j["module"] = q.module;
                    j["min"] = q.min;
                    j["max"] = q.max;
                    j["default"] = q.def;
                    j["flags"] = q.flags;
                    // Enumerated parameters also list the text of every step.
                    if ((q.flags & CLAP_PARAM_IS_ENUM) != 0 && in.params != nullptr && q.max - q.min <= 256) {
                        ojson labels = ojson::array();
                        // Both ends are included: a range of 0 to 3 gives four labels. The limit
                        // of 256 on the range keeps the list to 257 at most.
                        for (double x = q.min; x <= q.max; x += 1.0) {
                            char text[256] = {};
                            // A step without text adds "" and is not skipped, so label k still
                            // belongs to the value min + k.
                            labels.push_back(in.params->value_to_text(in.plugin, q.id, x, text, sizeof text) ? text : "");
                        }
                        j["labels"] = labels;
                    }
                    params.push_back(j);
                }
                p["params"] = params;
                p["audio_ports"] = {{"inputs", ports_json(in, true)}, {"outputs", ports_json(in, false)}};
                p["note_ports"] = {{"inputs", note_ports_json(in, true)}, {"outputs", note_ports_json(in, false)}};
                ojson ext = ojson::object();
                for (const char* e : k_known_extensions) ext[e] = in.plugin->get_extension(in.plugin, e) != nullptr;
                p["extensions"] = ext;
                if (activate) {
                    // Activated for blocks of 1 to 1024 frames; nothing is processed, the plug-in
                    // is only made to settle values that depend on the rate.
                    bool ok = in.plugin->activate(in.plugin, rate, 1, 1024);
                    p["activated"] = ok;
                    // Latency and tail are read while the plug-in is active, and deactivate
                    // follows because CLAP does not allow an active plug-in to be destroyed. When
                    // activation is refused both keys are absent, whereas null means that the
                    // extension is missing.
                    if (ok) {
                        p["latency"] = in.latency ? ojson(in.latency->get(in.plugin)) : ojson(nullptr);
                        p["tail"] = in.tail ? ojson(in.tail->get(in.plugin)) : ojson(nullptr);
                        in.plugin->deactivate(in.plugin);
                    }
                } else {
                    p["latency"] = in.latency ? ojson(in.latency->get(in.plugin)) : ojson(nullptr);
                    p["tail"] = in.tail ? ojson(in.tail->get(in.plugin)) : ojson(nullptr);
                }
            }
        }
        plugins.push_back(p);
    }
    out["plugin_count"] = count;
    out["plugins"] = plugins;
    // Taken after the loop, when all instances are gone, so the counts are a sum over all the
    // plug-ins created and include calls made while they were being destroyed.
    out["host_calls"] = host.calls_json();
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}

}  // namespace qhost
