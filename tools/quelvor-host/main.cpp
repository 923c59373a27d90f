// quelvor-host: a CLAP host on the command line.
//
//   quelvor-host probe PLUGIN.clap [--activate]        what the module and its plug-ins report, as JSON
//   quelvor-host render PLUGIN.clap --out FILE.wav ...  play notes or MIDI through a plug-in
//   quelvor-host save-state PLUGIN.clap --out FILE ...  save a plug-in's state
//   quelvor-host load-state PLUGIN.clap --in FILE        load a state and show the parameters
//
// Output is JSON on standard output and stays stable: scripts and tests read it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"
#include "os/program_arguments.h"
#include "text/number_text.h"
#include "verbs.h"

namespace qhost {

// Arguments are checked before the module is loaded, so a wrong call runs no plug-in code. The
// state is then built in layers: the plug-in's defaults, the file given with --state-in, and the
// --param values on top. JSON is printed only when everything worked; failures leave early through
// fail_out.
int run_save_state(const Args& args) {
    std::string path;
    if (!args.positional(0, path))
        return usage("save-state PLUGIN.clap --out FILE [--id PLUGIN_ID] [--state-in FILE] [--param NAME=VALUE]...");
    std::string out = args.value("--out", "");
    if (out.empty()) return fail_out("save-state needs --out FILE");
    // The order of these three matters: locals are destroyed in reverse, so the plug-in goes
    // first, then the host record it points to, then the library with its code.
    Module m;
    Host host;
    Instance in;
    std::string error;
    if (!open_instance(path, args.value("--id", ""), m, host, in, error)) return fail_out(error);
    ojson j;
    std::string state_in = args.value("--state-in", "");
    if (!state_in.empty()) {
        std::string bytes;
        if (!read_file(state_in, bytes)) return fail_out("cannot read " + state_in);
        j["state_loaded"] = in.load_state(bytes);
        if (!j["state_loaded"].get<bool>()) return fail_out("the plug-in refused the state in " + state_in);
    }
    // Parameter values reach an inactive plug-in through flush.
    std::vector<clap_event_param_value_t> evs;
    // All values are checked before any is sent, so one bad --param changes nothing in the
    // plug-in. A parameter named twice is sent twice, in command-line order.
    for (const std::string& p : args.values("--param")) {
        // Splits at the first '=': "Gain=0.5" has it at 4, giving the name "Gain" and, from
        // position 5, the value "0.5".
        auto eq = p.find('=');
        clap_id id;
        if (eq == std::string::npos || !in.find_param(p.substr(0, eq), id)) return fail_out("no parameter " + p);
        clap_event_param_value_t pv{};
        // Every event has time 0, so the list meets CLAP's rule of time order however the options
        // are arranged.
        pv.header = {sizeof pv, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        pv.param_id = id;
        // In CLAP -1 is the wildcard for note, port, channel and key, so the value applies to the
        // parameter as a whole and not to a single voice.
        pv.note_id = -1;
        pv.port_index = -1;
        pv.channel = -1;
        pv.key = -1;
        auto value = quelvor::read_double(std::string_view(p).substr(eq + 1));
        if (!value) return fail_out("--param needs NAME=VALUE: " + p);
        pv.value = *value;
        evs.push_back(pv);
    }
    if (!evs.empty() && in.params != nullptr) {
        struct Ctx {
            std::vector<clap_event_param_value_t>* e;
        } ctx{&evs};
        // These are C function pointers, so the lambdas cannot capture anything and reach the
        // events through ctx. The vector is complete by now; growing it during flush would
        // invalidate the header pointers given out.
        clap_input_events_t list{&ctx, [](const clap_input_events_t* l) {
                                     return static_cast<uint32_t>(static_cast<Ctx*>(l->ctx)->e->size());
                                 },
                                 [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                                     auto* c = static_cast<Ctx*>(l->ctx);
                                     return i < c->e->size() ? &(*c->e)[i].header : nullptr;
                                 }};
        // Events the plug-in sends back are accepted and dropped.
        clap_output_events_t outl{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        in.params->flush(in.plugin, &list, &outl);
    }
    std::string bytes;
    bool ok = in.save_state(bytes);
    j["saved"] = ok;
    j["bytes"] = bytes.size();
    if (!ok) return fail_out("the plug-in could not save its state");
    // Reached only after a successful save, so a plug-in that fails to save leaves an existing
    // output file untouched.
    if (!write_file(out, bytes, error)) return fail_out(error);
    j["host_calls"] = host.calls_json();
    std::printf("%s\n", j.dump(2).c_str());
    return ok ? 0 : 1;
}

// The state file is read before the module is loaded, so an unreadable file ends the run early. A
// refused state does not: the parameters are still printed, with "loaded" false and exit code 1.
int run_load_state(const Args& args) {
    std::string path;
    if (!args.positional(0, path)) return usage("load-state PLUGIN.clap --in FILE [--id PLUGIN_ID]");
    std::string file = args.value("--in", "");
    if (file.empty()) return fail_out("load-state needs --in FILE");
    std::string bytes;
    if (!read_file(file, bytes)) return fail_out("cannot read " + file);
    Module m;
    Host host;
    Instance in;
    std::string error;
    if (!open_instance(path, args.value("--id", ""), m, host, in, error)) return fail_out(error);
    ojson j;
    bool ok = in.load_state(bytes);
    j["loaded"] = ok;
    ojson params = ojson::object();
    if (in.params != nullptr)
        for (const auto& p : in.param_list()) {
            double v = 0;
            // A parameter whose value cannot be read is left out. Keys are names, so of two
            // parameters with the same name only the later one shows.
            if (in.params->get_value(in.plugin, p.id, &v)) params[p.name] = v;
        }
    j["params"] = params;
    // Reads and clears the request in one step and serves it once. The host calls are collected
    // afterwards, so those made inside on_main_thread are counted too.
    if (host.callback_requested.exchange(false)) in.plugin->on_main_thread(in.plugin);
    j["host_calls"] = host.calls_json();
    std::printf("%s\n", j.dump(2).c_str());
    return ok ? 0 : 1;
}

}  // namespace qhost

int main(int argc, char** argv) {
    std::vector<std::string> a = quelvor::platform::program_arguments(argc, argv);
    if (a.empty()) {
        std::fputs("usage: quelvor-host probe|render|save-state|load-state PLUGIN.clap [options]\n", stderr);
        return 2;
    }
    std::string verb = a.front();
    // With the verb removed, positional argument 0 is the plug-in path for every verb.
    a.erase(a.begin());
    qhost::Args args(std::move(a));
    if (verb == "probe") return qhost::run_probe(args);
    if (verb == "render") return qhost::run_render(args);
    if (verb == "save-state") return qhost::run_save_state(args);
    if (verb == "load-state") return qhost::run_load_state(args);
    std::fprintf(stderr, "quelvor-host: unknown verb '%s'\n", verb.c_str());
    // Exit code 2 marks a missing or unknown verb, apart from the 1 that run_load_state returns
    // for a refused state.
    return 2;
}
