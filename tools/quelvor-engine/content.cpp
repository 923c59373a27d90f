// content kit DIR [--id ID]: writes the project's own synthesised starter kit.
// content pack DIR [--id ID]: the same kit as DIR/<id>.zip with DIR/index.json
// (size and SHA-256), a packs endpoint for a file:// install.
// content instrument DIR: writes its two synthesised instruments below DIR.
// content sounds [--preset NAME] [--set KEY=VALUE] [--alias] [--key N] [--threads N]:
// one line of listening figures per factory sound of the wavetable synth (--set
// tries a changed key on every chosen sound, --key plays every phrase on that key).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/gurnick/kit_generator.h"
#include "dsp/gurnick/pack_maker.h"
#include "dsp/sampled/instrument_generator.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/presets/sound_features.h"
#include "files/utf8_path.h"
#include "services/paths/paths.h"
#include "text/number_text.h"
#include "tool.h"

namespace quelvor::tool {

namespace {

// Builds the kit in a staging folder inside the target, packs it in memory, then writes the
// archive and its index. Returns the exit code, 0 or 1.
int write_pack(const std::filesystem::path& dir, const std::string& id) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The random part keeps two runs into the same folder from sharing a staging folder.
    const std::filesystem::path staging = dir / (".pack-" + random_id());
    // Each return from here on goes through this, so the staging folder is removed on failure as
    // well. Passing the error code picks the overload that does not throw, and a failed removal
    // leaves the exit code unchanged.
    const auto done = [&](int code) {
        std::filesystem::remove_all(staging, ec);
        return code;
    };
    if (auto s = generate_starter_kit(staging, id); !s) {
        std::fprintf(stderr, "quelvor-engine: %s\n", s.error().c_str());
        return done(1);
    }
    auto pack = make_kit_pack(staging);
    if (!pack) {
        std::fprintf(stderr, "quelvor-engine: %s\n", pack.error().c_str());
        return done(1);
    }
    std::ofstream zip(dir / platform::path_from_utf8(id + ".zip"), std::ios::binary | std::ios::trunc);
    zip.write(reinterpret_cast<const char*>(pack->archive.data()), static_cast<std::streamsize>(pack->archive.size()));
    std::ofstream index(dir / "index.json", std::ios::binary | std::ios::trunc);
    index << write_pack_index({pack->info});
    // Both files are closed before they are tested: buffered data may only reach the disk on
    // closing, and an error there would otherwise be missed.
    zip.close();
    index.close();
    if (!zip || !index) {
        std::fprintf(stderr, "quelvor-engine: cannot write the pack into %s\n", path_text(dir).c_str());
        return done(1);
    }
    return done(0);
}

// Collects the options, applies the changes to copies of the chosen sounds, then prints one line
// per sound and one per close pair. The inner pair loop starts after the outer index, so four
// sounds give six comparisons and none is made twice. Only pairs less than 4 dB apart are printed.
int survey_sounds(const std::vector<std::string>& args) {
    std::vector<VaspPreset> chosen;
    bool alias = false;
    unsigned threads = 6;
    // Stays at -1 unless --key is given; given keys are clamped to 0 to 127, so -1 cannot come
    // from the command line.
    int base_note = -1;
    std::vector<std::pair<std::string, double>> changes;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--alias") {
            alias = true;
        } else if (args[i] == "--preset" && i + 1 < args.size()) {
            auto found = find_vasp_preset(args[++i]);
            if (!found) {
                std::fprintf(stderr, "quelvor-engine: %s\n", found.error().c_str());
                return 1;
            }
            // The sound is copied, so the changes made below do not touch the factory's own entry.
            chosen.push_back(**found);
        } else if (args[i] == "--set" && i + 1 < args.size()) {
            const std::string& kv = args[++i];
            const auto eq = kv.find('=');
            // Without an equals sign there is no value, and the argument is refused just like one
            // whose right side is not a number.
            const auto v = eq == std::string::npos ? std::nullopt : read_double(std::string_view(kv).substr(eq + 1));
            if (!v) {
                std::fprintf(stderr, "quelvor-engine: --set wants KEY=NUMBER, not %s\n", kv.c_str());
                return 2;
            }
            changes.emplace_back(kv.substr(0, eq), *v);
        } else if (args[i] == "--key" && i + 1 < args.size()) {
            // Out-of-range keys are clamped rather than refused: 200 becomes 127, and text that is
            // no number becomes 0.
            base_note = std::clamp(read_integer<int>(args[++i]).value_or(0), 0, 127);
        } else if (args[i] == "--threads" && i + 1 < args.size()) {
            // The count is clamped in the same way: 100 becomes 64, while 0 or unreadable text
            // becomes 1.
            threads = static_cast<unsigned>(std::clamp(read_integer<int>(args[++i]).value_or(0), 1, 64));
        } else {
            std::fprintf(stderr, "quelvor-engine: bad option %s\n", args[i].c_str());
            return 2;
        }
    }
    // Without any --preset the whole factory set is surveyed.
    if (chosen.empty()) {
        auto all = vasp_factory_presets();
        chosen.assign(all.begin(), all.end());
    }
    // Changes are applied once all options are read, so --set also reaches sounds named after it.
    // If a key is set twice, the later value wins.
    for (VaspPreset& p : chosen)
        for (const auto& [key, v] : changes) p.params[key] = v;
    // The features are matched to the sounds by index, so the chosen list must keep its order from
    // here on.
    const auto features = survey_vasp_sounds(chosen, threads, alias, base_note);
    for (std::size_t i = 0; i < chosen.size(); ++i) std::printf("%s\n", describe_sound(chosen[i], features[i]).c_str());
    // The closest pairs of held notes, for hunting near-copies.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        for (std::size_t j = i + 1; j < chosen.size(); ++j)
            if (const double d = sound_distance(features[i], features[j]); d < 4.0)
                std::printf("close %s | %s | %s dB (phrase %s dB) | %s keys\n", chosen[i].name.c_str(),
                            chosen[j].name.c_str(), fixed_text(d, 2).c_str(),
                            fixed_text(phrase_distance(features[i], features[j]), 2).c_str(),
                            std::to_string(patch_difference(chosen[i].params, chosen[j].params)).c_str());
    return 0;
}

}  // namespace

int run_content(const std::vector<std::string>& args) {
    // This verb is taken first because it reads its own options; the checks below expect a folder
    // as the second argument.
    if (!args.empty() && args[0] == "sounds") return survey_sounds(args);
    if (args.size() == 2 && args[0] == "instrument") {
        if (auto s = generate_instruments(platform::path_from_utf8(args[1])); !s) {
            std::fprintf(stderr, "quelvor-engine: %s\n", s.error().c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() < 2 || (args[0] != "kit" && args[0] != "pack")) {
        std::fputs("usage: quelvor-engine content kit|pack DIR [--id ID] | content instrument DIR | content sounds [...]\n",
                   stderr);
        return 2;
    }
    std::string id(k_starter_kit_id);
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--id" && i + 1 < args.size()) {
            id = args[++i];
        } else {
            std::fprintf(stderr, "quelvor-engine: bad option %s\n", args[i].c_str());
            return 2;
        }
    }
    // The id names the archive file, and an explicit --id with an empty text would otherwise
    // replace the default.
    if (id.empty()) {
        std::fputs("quelvor-engine: the kit id must not be empty\n", stderr);
        return 2;
    }
    if (args[0] == "kit") {
        if (auto s = generate_starter_kit(platform::path_from_utf8(args[1]), id); !s) {
            std::fprintf(stderr, "quelvor-engine: %s\n", s.error().c_str());
            return 1;
        }
        return 0;
    }
    return write_pack(platform::path_from_utf8(args[1]), id);
}

}  // namespace quelvor::tool
