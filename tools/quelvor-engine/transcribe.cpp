// transcribe FILE [--params JSON]: the transcriber's file job and note
// extraction on an audio file; prints the notes as JSON.
#include <cmath>
#include <cstdio>
#include <memory>

#include "catalogue/catalogue.h"
#include "dsp/lurra/jobs.h"
#include "dsp/lurra/notes.h"
#include "files/utf8_path.h"
#include "services/json/json.h"
#include "services/math/whole_number.h"
#include "tool.h"

namespace quelvor::tool {

int run_transcribe(const std::vector<std::string>& args) {
    std::optional<std::string> file, params_text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A --params at the very end has no value and fails this test. It starts with "--", so it
        // is not taken as the file either and ends in the usage message, as does a second file
        // name.
        if (args[i] == "--params" && i + 1 < args.size()) params_text = args[++i];
        else if (!file && args[i].rfind("--", 0) != 0) file = args[i];
        else {
            std::fputs("usage: quelvor-engine transcribe FILE [--params JSON]\n", stderr);
            return 2;
        }
    }
    if (!file) {
        std::fputs("usage: quelvor-engine transcribe FILE [--params JSON]\n", stderr);
        return 2;
    }
    ParamMap params = default_param_map("lurra");
    // The helper has already printed its reason when it returns false, so only the status is left
    // to give.
    if (params_text && !apply_params_arg(*params_text, params)) return 2;
    std::optional<lurra::LurraJobResult> result;
    // The job delivers its result through the callback. That must have run by the time the call
    // returns, because the next statement dereferences result without a test.
    lurra::transcribe_file_job([&](lurra::LurraJobResult r) { result = std::move(r); }, platform::path_from_utf8(*file), *file,
                               std::make_shared<lurra::LurraProgress>(), 120.0, 4, 4);
    if (auto* failed = std::get_if<lurra::JobFailed>(&*result)) {
        std::fprintf(stderr, "quelvor-engine: %s\n", failed->error.c_str());
        return 1;
    }
    // With the failure dealt with, the result has to hold a transcription; std::get throws for any
    // other alternative. t refers into result, so result must outlive it.
    const auto& t = std::get<lurra::JobTranscribed>(*result);
    // The parameters come in only at this step. The job above is not given them, so they shape the
    // notes drawn from the activations and not the activations themselves.
    const lurra::LurraNotesResult made = lurra::notes_from_params(*t.activations, params);
    json::Record out = json::Record::object();
    out["weights"] = "trained (@spotify/basic-pitch 1.0.1)";
    out["mode"] = made.mode == lurra::LurraMode::melody ? "melody" : "chords";
    out["len_s"] = t.state.len_s;
    out["frames"] = t.activations->frames;
    json::Record notes = json::Record::array();
    for (const lurra::LurraNote& n : made.notes) {
        json::Record note = json::Record::object();
        note["start"] = n.start;
        note["end"] = n.end;
        note["pitch"] = n.pitch;
        note["velocity"] = velocity_of_level(n.amplitude);
        notes.push_back(std::move(note));
    }
    out["notes"] = std::move(notes);
    std::printf("%s\n", json::write(out).c_str());
    return 0;
}

}  // namespace quelvor::tool
