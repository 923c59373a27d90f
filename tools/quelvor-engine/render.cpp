/*
 * Turns a render command line into a WAV file and JSON figures about it. run_render chooses the
 * path: a synth's name followed somewhere by --preset goes to render_preset_note, and everything
 * else to render_builtin. The preset path gathers its options in one VaspAudition that serves both
 * synths, renders with the one named, writes the file and then measures the same channels. The
 * status is 2 for a bad command line and 1 when lookup, rendering or writing fails.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "dsp/vasp/presets/preset_audition.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "commands/vintrel/vintrel_patch.h"
#include "dsp/vintrel/audition.h"
#include "dsp/vintrel/presets.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "services/json/json.h"
#include "tool.h"

namespace quelvor::tool {

namespace {

constexpr const char* usage =
    "usage: quelvor-engine render vasp|vintrel --preset NAME --out FILE.wav [--note N] [--velocity V] "
    "[--seconds S] [--hold S] [--rate HZ] [--tempo BPM]\n";

// from_chars stops at the first character it cannot use, so the test for the end refuses trailing
// text: "48000" passes and "48k" does not. In the second case out already holds 48, so a caller
// must not use it after false.
bool read_double(std::string_view text, double& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

// Accepts whole numbers from 0 to 127, also when written as "60.0"; 60.5 differs from its int
// value and is refused. The range is tested before the cast, so that a number like 1e300 never
// reaches it. out is set only on success.
bool read_midi(std::string_view text, std::uint8_t& out) {
    double v = 0.0;
    if (!read_double(text, v) || v < 0.0 || v > 127.0 || v != static_cast<int>(v)) return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

}  // namespace

// One factory preset of either synth playing a single note into a 24-bit WAV
// file (the analog synth with the transport running, so patterns play);
// prints the level figures of the render as JSON.
static int render_preset_note(const std::vector<std::string>& args) {
    // run_render calls this only when the first argument is one of the two synth names, so
    // whatever is not vintrel is vasp.
    const bool analog = args[0] == "vintrel";
    std::string preset_name;
    std::string out_path;
    VaspAudition audition;
    bool note_given = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "quelvor-engine: %s needs a value\n%s", flag.c_str(), usage);
            return 2;
        }
        // Moves i on to the value, so the loop's own step lands on the next flag.
        const std::string& value = args[++i];
        bool ok = true;
        if (flag == "--preset") preset_name = value;
        else if (flag == "--out") out_path = value;
        else if (flag == "--note") ok = note_given = read_midi(value, audition.note);
        else if (flag == "--velocity") ok = read_midi(value, audition.velocity);
        else if (flag == "--seconds") ok = read_double(value, audition.length_s) && audition.length_s > 0.0 && audition.length_s <= 600.0;
        else if (flag == "--hold") ok = read_double(value, audition.hold_s) && audition.hold_s >= 0.0;
        else if (flag == "--tempo") ok = read_double(value, audition.tempo) && audition.tempo >= 1.0 && audition.tempo <= 999.0;
        else if (flag == "--rate") ok = read_double(value, audition.sample_rate) && audition.sample_rate >= 8000.0 && audition.sample_rate <= 384000.0;
        else {
            std::fprintf(stderr, "quelvor-engine: unknown option '%s'\n%s", flag.c_str(), usage);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "quelvor-engine: bad value '%s' for %s\n", value.c_str(), flag.c_str());
            return 2;
        }
    }
    if (preset_name.empty() || out_path.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string name, category;
    AudioChannels rendered;
    if (analog) {
        auto preset = find_vintrel_factory_preset(preset_name);
        if (!preset) {
            std::fprintf(stderr, "quelvor-engine: %s\n", preset.error().c_str());
            return 1;
        }
        name = (*preset)->name;
        category = (*preset)->category;
        // Without --note, the key the sound was voiced for (basses low, leads on middle C).
        if (!note_given) audition.note = vintrel_audition_note(category);
        rendered = render_vintrel_patch((*preset)->patch, audition);
    } else {
        auto preset = find_vasp_preset(preset_name);
        if (!preset) {
            std::fprintf(stderr, "quelvor-engine: %s\n", preset.error().c_str());
            return 1;
        }
        // This renderer can fail and returns its channels inside a result, so the error is dealt
        // with before the channels are moved out. The vintrel one returns its channels directly.
        auto r = render_vasp_preset(**preset, audition);
        if (!r) {
            std::fprintf(stderr, "quelvor-engine: %s\n", r.error().c_str());
            return 1;
        }
        name = (*preset)->name;
        category = (*preset)->category;
        rendered = std::move(*r);
    }
    const AudioChannels& audio = rendered;
    // The file is written first, so the figures are printed only for a render that reached the
    // disk.
    if (auto written = write_wav_file(platform::path_from_utf8(out_path), audio, audition.sample_rate); !written) {
        std::fprintf(stderr, "quelvor-engine: %s\n", written.error().c_str());
        return 1;
    }
    // Measures the channels in memory, not the samples as the file stores them.
    const AuditionLevels levels = measure_audition(audio, audition.sample_rate);
    json::Record out = json::Record::object();
    out["preset"] = name;
    out["category"] = category;
    out["out"] = out_path;
    out["peak"] = levels.peak;
    out["rms_db"] = levels.rms_db;
    out["loudest_db"] = levels.loudest_db;
    out["finite"] = levels.finite;
    std::string text = json::write(out);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// "render vasp|vintrel --preset NAME ..." auditions a factory sound; everything else
// renders a built-in through its operations.
int run_render(const std::vector<std::string>& args) {
    // The test for an empty list comes first because args[0] and begin() + 1 need at least one
    // element. "render vasp" without --preset is treated as an ordinary built-in id.
    const bool preset = !args.empty() && (args[0] == "vasp" || args[0] == "vintrel") &&
                        std::find(args.begin() + 1, args.end(), std::string("--preset")) != args.end();
    return preset ? render_preset_note(args) : render_builtin(args);
}

}  // namespace quelvor::tool
