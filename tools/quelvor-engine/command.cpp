/*
 * Turns the arguments into a list of steps, runs them in order against one built-in and prints a
 * JSON object for each. The host object holds the single context: a command takes it, and what it
 * commits is what the next step sees. The whole command line is read first, so a bad argument ends
 * the tool before any command has run. With a rate, a processor is prepared ahead of the steps and
 * receives later state changes. The exit code is 2 for bad arguments and 1 for an unknown built-in
 * or a failed command.
 */
#include <chrono>
#include <cstdio>
#include <thread>
#include <optional>
#include <string>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "commands/run_command.h"
#include "dsp/gurnick/pack_install.h"
#include "services/json/json.h"
#include "text/number_text.h"
#include "tool.h"

namespace quelvor::tool {

namespace {

constexpr const char* usage =
    "usage: quelvor-engine command ID NAME [ARGS_JSON|@FILE] [--state TEXT|@FILE] [--params JSON] [--rate HZ]\n"
    "                              [--wait SECONDS]\n"
    "                              [--then NAME [ARGS_JSON|@FILE]]...\n";

// Stands in for the panel and the plug-in: it keeps the context, takes what
// a command commits and notes the auditions it plays.
struct ToolHost final : CommandHost {
    CommandContext context;
    json::Record notes = json::Record::array();

    Builtin* engine = nullptr;  // with --rate: the processor a committed state reaches, as after a rebuild

    CommandContext take_context() override { return context; }
    // The states are compared before the context is overwritten, since afterwards they would be
    // equal. An unchanged state is not sent to the processor again.
    void commit(const CommandContext&, const CommandContext& after) override {
        const bool state_changed = after.state != context.state;
        context = after;
        if (engine != nullptr && state_changed) engine->set_state(context.state);
    }
    void set_status(std::string, bool) override {}
    void push_note_on(std::uint8_t note, std::uint8_t velocity) override {
        json::Record n = json::Record::object();
        n["note"] = note;
        n["velocity"] = velocity;
        n["length"] = nullptr;
        notes.push_back(std::move(n));
    }
    // The length goes to the note pushed last, whatever note number is passed. A note that no such
    // call follows keeps its null length.
    void schedule_note_off(std::uint8_t, double seconds) override {
        if (!notes.empty()) notes.back()["length"] = seconds;
    }
    void mark_dirty() override {}
    void request_process() override {}
};

}  // namespace

namespace {

// The result is assigned only after a successful parse, so on failure the caller's value stays as
// it was.
bool read_args(const std::string& arg, json::Value& out) {
    std::string text;
    if (!read_text_arg(arg, text)) return false;
    auto parsed = json::parse(text);
    if (!parsed) {
        std::fprintf(stderr, "quelvor-engine: ARGS_JSON: %s\n", parsed.error().c_str());
        return false;
    }
    out = std::move(*parsed);
    return true;
}

struct Step {
    std::string name;
    // A step given without arguments passes an empty object rather than null.
    json::Value args = json::Value::object();
};

}  // namespace

// Runs a command (and any --then commands after it, on the same context)
// against a built-in's default parameters and prints one JSON object per
// command: {"code", "error", "reply", "state", "params", "notes"}. With
// --rate the built-in's processor is built and prepared at that rate with
// the context's state first, as the plug-in would have it running.
int run_command(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::vector<Step> then;
    std::optional<std::string> state;
    std::optional<std::string> params_text;
    double rate = 0.0, wait = 0.0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--wait" && i + 1 < args.size()) {
            // Text that is no number becomes -1 and so fails the range test. The test is written
            // as a negation so that NaN, which fails every comparison, is refused too.
            wait = read_double(args[++i]).value_or(-1.0);
            if (!(wait >= 0.0 && wait <= 3600.0)) {
                std::fputs("quelvor-engine: --wait takes seconds from 0 to 3600\n", stderr);
                return 2;
            }
            continue;
        }
        if (args[i] == "--state" || args[i] == "--params" || args[i] == "--rate") {
            if (i + 1 >= args.size()) {
                std::fputs(usage, stderr);
                return 2;
            }
            if (args[i] == "--rate") {
                // An unreadable rate becomes 0, which the range refuses, so a rate of 0 further
                // down can only mean that no --rate was given.
                rate = read_double(args[i + 1]).value_or(0.0);
                if (!(rate >= 8000.0 && rate <= 768000.0)) {
                    std::fputs("quelvor-engine: --rate must lie between 8000 and 768000\n", stderr);
                    return 2;
                }
                ++i;
                continue;
            }
            std::string text;
            // The index stays on the option until the text is stored, because the option's name
            // still selects the target.
            if (!read_text_arg(args[i + 1], text)) return 2;
            (args[i] == "--state" ? state : params_text) = std::move(text);
            ++i;
        } else if (args[i] == "--then") {
            if (i + 1 >= args.size()) {
                std::fputs(usage, stderr);
                return 2;
            }
            Step step{args[++i]};
            // The next argument belongs to this step unless it starts with two dashes: "--then a
            // {} --then b" gives step a the object and step b the default.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                if (!read_args(args[++i], step.args)) return 2;
            }
            then.push_back(std::move(step));
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2 || positional.size() > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const BuiltinDescriptor* row = find_builtin(positional[0]);
    if (row == nullptr) {
        std::fprintf(stderr, "quelvor-engine: no built-in with id '%s'\n", positional[0].c_str());
        return 1;
    }
    std::vector<Step> steps{Step{positional[1]}};
    if (positional.size() == 3 && !read_args(positional[2], steps[0].args)) return 2;
    for (auto& st : then) steps.push_back(std::move(st));

    // The defaults come first and --params is laid over them, so keys it does not name keep their
    // default.
    ParamMap params = default_param_map(row->id);
    if (params_text && !apply_params_arg(*params_text, params)) return 2;

    ToolHost host;
    host.context = make_command_context(row->id, std::move(params), std::move(state));
    BuiltinPtr engine;
    if (rate > 0.0) {
        engine = create_builtin(row->id);
        if (engine) {
            // The processor is prepared before it gets state and parameters. The host only borrows
            // the pointer; the local variable owns the processor until the function returns.
            engine->prepare(static_cast<float>(rate), 1024);
            engine->set_state(host.context.state);
            engine->apply_params(host.context.params);
            host.engine = engine.get();
        }
    }
    int status = 0;
    auto run_and_print = [&](const Step& step, bool print) {
        // Each command starts with an empty list, as the notes of the one before were moved into
        // its output.
        host.notes = json::Record::array();
        CommandOutcome outcome = quelvor::run_command(host, step.name, step.args);
        json::Record out = json::Record::object();
        out["code"] = outcome.code();
        out["error"] = outcome.is_error() ? json::Record(outcome.error_text()) : json::Record(nullptr);
        // The reply is written out and parsed again to turn a Value into the Record the output is
        // built from.
        out["reply"] = outcome.is_reply() ? json::Record::parse(json::write(outcome.value())) : json::Record(nullptr);
        out["state"] = host.context.state ? json::Record(*host.context.state) : json::Record(nullptr);
        json::Record values = json::Record::object();
        for (const auto& [k, v] : host.context.params) values[k] = v;
        out["params"] = std::move(values);
        out["notes"] = std::move(host.notes);
        if (print) {
            std::string text = json::write(out);
            text += '\n';
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        return out;
    };
    // A failed step does not stop the ones after it, but the exit code stays 1.
    for (const Step& step : steps)
        if (run_and_print(step, true)["code"].get<int>() >= CommandOutcome::not_handled_code) status = 1;
    if (wait > 0.0) {
        // Polls the status every 100 ms until the split job has ended, then
        // prints the last answer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
        json::Record last;
        do {
            // The sleep comes before the first question, so even a tiny wait asks once. With
            // --wait 0.25 the answers come at about 100, 200 and 300 ms, and the last one ends the
            // loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            last = run_and_print(Step{"fenlowe_status"}, false);
        } while (last["reply"].is_object() && last["reply"]["splitting"] == true &&
                 std::chrono::steady_clock::now() < until);
        std::string text = json::write(last);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (!last["reply"].is_object() || last["reply"]["splitting"] == true) status = 1;
    }
    // The output is flushed here so that a reader has it before the wait below, which can take
    // minutes.
    std::fflush(stdout);
    // A pack install runs on its own thread; a one-shot tool lets it finish.
    (void)wait_for_pack_installs(std::chrono::minutes(10));
    return status;
}

}  // namespace quelvor::tool
