// Writes the fuzz targets' starting inputs, made by the program itself so
// that they follow the formats as they are today:
//   make_seeds FOLDER  ->  FOLDER/<target>/<name>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "desc.h"
#include "dsp/fenlowe/model.h"
#include "dsp/fenlowe/session.h"
#include "dsp/gurnick/kit_generator.h"
#include "dsp/gurnick/kit_state.h"
#include "dsp/hendrove/neural/test_support/capture_fixture.h"
#include "dsp/hendrove/rig.h"
#include "dsp/lurra/state.h"
#include "dsp/pelk/pelk_state.h"
#include "dsp/sampled/instrument_generator.h"
#include "services/embedded.h"
#include "dsp/vasp/vasp_state.h"
#include "fuzz_env.h"
#include "plugin.h"
#include "services/audio/flac_writer.h"
#include "services/audio/wav_writer.h"
#include "services/settings/settings.h"
#include "services/zip/zip_writer.h"

namespace fs = std::filesystem;
using namespace quelvor;

namespace {

// Reads the whole file in binary mode, so line ends and zero bytes come through unchanged. A file
// that can't be opened gives an empty string and no error, which the callers write on as an empty
// text.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The folder is made first because an ofstream creates files but not folders. The stream is a
// temporary, so it is flushed and closed before put returns. A second call with the same folder
// and name replaces the first file.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Builds the prefix with the count-and-character constructor, so selector 0 becomes a real zero
// byte. For example, selector 2 with "sound_list\n{}" gives 14 bytes: one for the selector and 13
// of text.
std::string with_selector(std::uint8_t selector, const std::string& rest) { return std::string(1, static_cast<char>(selector)) + rest; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    fuzz::private_folders();
    const fs::path out = argv[1];

    // state: the selector byte picks pravolt (0) or vasp (1) as in fuzz_state.
    std::uint8_t selector = 0;
    // The order of the ids matters, because the selector goes up by one at the end of a pass and
    // has to agree with the numbering in the comment above.
    for (const char* id : {"pravolt", "vasp"}) {
        const int row = clap::find_row_index(id);
        if (row < 0) continue;
        clap::PluginInstance* inst = clap::create_instance(static_cast<std::size_t>(row), nullptr);
        // CLAP requires init before other use of a new plugin instance, so it comes before the
        // state is saved.
        inst->plugin.init(&inst->plugin);
        put(out / "state", std::string(id) + "-plugin", with_selector(selector, clap::save_state_text(*inst)));
        if (inst->state_text) put(out / "state", std::string(id) + "-builtin", with_selector(selector, *inst->state_text));
        // Both state texts are on disk by now; nothing may read inst after destroy.
        inst->plugin.destroy(&inst->plugin);
        ++selector;
    }
    // A default state with the same selector as the vasp plugin seeds. If the writer returns
    // nothing, the seed is still a valid empty JSON object.
    put(out / "state", "vasp-state", with_selector(1, write_vasp_state(VaspState{}).value_or("{}")));

    // command: the selector byte picks the built-in as in fuzz_command.
    put(out / "command", "describe", with_selector(0, "pravolt_describe\n{}"));
    // After the selector byte, a command seed is the command's name, a newline and its arguments
    // as a JSON object. A new seed needs the same three parts.
    put(out / "command", "set", with_selector(0, "pravolt_set\n{\"scene\": 2}"));
    put(out / "command", "patch", with_selector(1, "synth_patch\n{\"init\": true, \"params\": {\"filter1_res\": 0.5}}"));
    put(out / "command", "favorite", with_selector(1, "sound_favorite\n{\"id\": \"preset:vasp:Reese\"}"));
    put(out / "command", "list", with_selector(2, "sound_list\n{}"));

    // preset
    UserPreset p;
    p.name = "Seed Pad";
    p.type = "vasp";
    p.category = "pad";
    p.tags = {"warm", "wide"};
    p.state = write_vasp_state(VaspState{});
    p.params = {{"filter1_cutoff", 1200.5}, {"level_db", -6.0}};
    // Written without a selector byte, unlike the state and command seeds, so the file is exactly
    // what write_user_preset returns.
    put(out / "preset", "user-preset", write_user_preset(p));

    // decode
    const AudioChannels tone = {std::vector<float>(64, 0.25f), std::vector<float>(64, -0.25f)};
    // The two audio writers below are handed a path and don't go through put, so the folder has to
    // be made here first.
    fs::create_directories(out / "decode");
    (void)write_wav_file(out / "decode" / "tone.wav", tone, 48000.0);
    (void)write_flac(out / "decode" / "tone.flac", tone, 48000);

    // notes: odd selector a note list, even a MIDI file.
    put(out / "notes", "list", with_selector(1, "0 note 60 100 1\n0.5 cc 1 64\n1 bend 9000\n2 param level 0.3\n"));
    const unsigned char midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 19,
                                  0, 0xFF, 0x51, 3, 7, 0xA1, 0x20, 0, 0x90, 60, 100, 96, 0x80, 60, 64, 0, 0xFF, 0x2F, 0};
    // The length is passed explicitly because the MIDI bytes contain zeros: a string built from
    // the pointer alone would end at the first one, right after the four letters of the header.
    put(out / "notes", "midi", with_selector(0, std::string(reinterpret_cast<const char*>(midi), sizeof midi)));

    // zip: a small pack, deflated and stored entries, a folder, a "\" name.
    const auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    // The 300 equal bytes give the deflated entry something that really shrinks. The third name
    // holds single backslashes once the C++ escapes are resolved; fuzz_zip aborts if one is left
    // in a name after reading, so this seed leads the fuzzer straight to that rule.
    const auto zip = write_zip({{"kit/", {}, false},
                                {"kit/kit.json", bytes(R"({"name": "Fuzz", "pads": []})"), true},
                                {"kit\\samples\\a.wav", bytes(std::string(300, 'a')), true},
                                {"kit/LICENSE.txt", bytes("CC0"), false}});
    // No selector byte here: fuzz_zip passes its whole input to read_zip, and an extra first byte
    // would no longer be the archive as written.
    put(out / "zip", "pack", std::string(zip.begin(), zip.end()));

    // The readers of the built-ins' own files, from what the program writes.
    const fs::path scratch = fs::temp_directory_path() / ("quelvor-seeds-" + std::to_string(::getpid()));
    std::error_code ec;
    // Clears what an earlier process with the same id may have left behind. The error_code form
    // doesn't throw, and a folder that doesn't exist is not an error.
    fs::remove_all(scratch, ec);

    // kit: the selector picks kit.json (0), the state text (1), the pack index (2).
    if (generate_starter_kit(scratch / "starter")) put(out / "kit", "starter-kit", with_selector(0, read_text(scratch / "starter/kit.json")));
    KitState ks;
    ks.kit = "/kits/starter";
    ks.kit_id = "starter";
    ks.pads[36] = {{"level_db", -3.5}, {"tune_st", 1.0}};
    ks.mics["room"] = {{"level_db", -6.0}, {"pan", 0.25}, {"mute", 0.0}};
    Assign a;
    a.note = 40;
    a.file = "/samples/clap.wav";
    a.mode = "add_layer";
    a.vel = std::array<std::uint8_t, 2>{1, 90};
    ks.samples = {a};
    ks.mix = "Punchy";
    // Kept in a variable because the same text seeds two targets: here under selector 1 and, near
    // the end, in the states folder under selector 3.
    const std::string kit_state = write_gurnick_state(ks).value_or("{}");
    put(out / "kit", "state", with_selector(1, kit_state));
    put(out / "kit", "pack-index", with_selector(2, R"([{"id": "tarn-loft", "name": "Tarn Loft", "category": "acoustic", "tags": ["room"],
      "about": "A loft kit.", "license": "CC0-1.0", "credit": "us", "bytes": 123456, "sha256": "00ff"}])"));

    // instrument and sfz: the project's own keys, as instrument.json and as SFZ with its includes.
    if (generate_tine_keys(scratch / "tine-keys")) {
        put(out / "instrument", "tine-keys", read_text(scratch / "tine-keys/instrument.json"));
        // One SFZ seed carries several files. The main text comes first, then for each include a
        // line "@@ path" and that file's text. The paths are relative to the generated folder, and
        // the newline before "@@" keeps the marker at the start of a line.
        std::string set = read_text(scratch / "tine-keys/tine-keys.sfz");
        for (const char* inc : {"sfz/sustain.sfzh", "sfz/release.sfzh", "sfz/staccato.sfzh"})
            set += std::string("\n@@ ") + inc + "\n" + read_text(scratch / "tine-keys" / inc);
        put(out / "sfz", "tine-keys", set);
    }
    // The same layout by hand: the #include names inc.sfzh, and the "@@ inc.sfzh" section after it
    // holds that file's content.
    put(out / "sfz", "small", "<control> default_path=s/\n<global> volume=-6 amp_veltrack=80\n<group> lovel=1 hivel=64\n"
                              "#include \"inc.sfzh\"\n@@ inc.sfzh\n<region> sample=a.wav key=60 ampeg_release=0.3\n");

    // capture: a small capture of each kind (0), rig documents (1), a split model (2).
    {
        namespace nf = hendrove::neural::fixture;
        // The 9 weights fit the configuration on the next line: a receptive field of 8 plus one
        // bias. Change one and the other has to follow.
        const std::vector<float> lin = nf::random_weights(9, 1);
        put(out / "capture", "linear", with_selector(0, nf::nam_file_text(nf::capture("Linear", json::Value{{"receptive_field", 8}, {"bias", true}}, lin), lin)));
        // The count and the configuration below take the same arguments (1, 3), so that the number
        // of weights belongs to the model described.
        const std::vector<float> lstm = nf::random_weights(nf::lstm_weight_count(1, 3), 2);
        put(out / "capture", "lstm", with_selector(0, nf::nam_file_text(nf::capture("LSTM", nf::lstm_config(1, 3), lstm), lstm)));
        // The arrays are chained, so their sizes must agree: the second one's input_size of 2 is
        // the first one's channels. Both the weight count and the configuration are derived from
        // this one list.
        const std::vector<nf::ArraySpec> arrays = {{.head_size = 2, .channels = 2, .dilations = {1, 2}},
                                                   {.input_size = 2, .head_size = 1, .channels = 2, .dilations = {1}, .head_bias = true}};
        const std::vector<float> wn = nf::random_weights(nf::wavenet_weight_count(arrays), 3);
        put(out / "capture", "wavenet", with_selector(0, nf::nam_file_text(nf::capture("WaveNet", nf::wavenet_config(arrays), wn), wn)));
        hendrove::Rig rig;
        rig.chain = hendrove::default_rig_chain();
        put(out / "capture", "rig", with_selector(1, hendrove::write_rig_json(rig)));
        const auto model = fenlowe::stand_in_model();
        // The model is binary; building the string from iterators keeps its zero bytes.
        put(out / "capture", "split-model", with_selector(2, std::string(model.begin(), model.end())));
    }

    // chords: the library's own chord sets (0) and progressions (1).
    if (auto sets = embedded_file("bexlow/sets.txt")) put(out / "chords", "sets", with_selector(0, std::string(*sets)));
    if (auto prog = embedded_file("bexlow/progressions.txt")) put(out / "chords", "progressions", with_selector(1, std::string(*prog)));

    // states: slicer (0), stem splitter (1), transcriber (2), drum sampler (3).
    PelkState ps;
    ps.source = "/songs/vocal.wav";
    ps.from = "file";
    ps.how = "transients";
    // The slices meet at 0.5, and between them they show both forms of the optional value: 60.25
    // in the first, none in the second.
    ps.slices = {Slice{0.0, 0.5, 60.25f, -1.5f, 0.0f, false, "one"}, Slice{0.5, 1.25, std::nullopt, 0.0f, 2.0f, true, ""}};
    put(out / "states", "slicer", with_selector(0, pelk_state_json(ps)));
    fenlowe::StemSession stems;
    stems.id = "fnw_seed01";
    stems.name = "Song";
    stems.files = {"/stems/vocals.wav", "/stems/drums.wav", "/stems/bass.wav", "/stems/other.wav"};
    stems.start = 48000;
    stems.sr = 48000.0;
    stems.frames = 480000;
    stems.source = "/songs/song.wav";
    put(out / "states", "stems", with_selector(1, fenlowe::stem_session_json(stems).value_or("{}")));
    lurra::LurraState ls;
    ls.kind = "file";
    ls.wav = "/songs/riff.wav";
    ls.name = "Riff";
    ls.len_s = 4.0;
    ls.notes = {{0.0, 0.5, 60, 100}, {0.5, 1.0, 64, 90}};
    put(out / "states", "transcriber", with_selector(2, lurra::write_lurra_state_json(ls).value_or("{}")));
    put(out / "states", "kit", with_selector(3, kit_state));
    // Must stay after the last read_text from the scratch folder. With the error_code a failed
    // clean-up doesn't throw, so the seeds already written still count as a success.
    fs::remove_all(scratch, ec);
    return 0;
}
