// Writes the fuzz targets' starting inputs, made by the program itself so
// that they follow the formats as they are today:
//   make_seeds FOLDER  ->  FOLDER/<target>/<name>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desc.h"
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

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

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
    for (const char* id : {"pravolt", "vasp"}) {
        const int row = clap::find_row_index(id);
        if (row < 0) continue;
        clap::PluginInstance* inst = clap::create_instance(static_cast<std::size_t>(row), nullptr);
        inst->plugin.init(&inst->plugin);
        put(out / "state", std::string(id) + "-plugin", with_selector(selector, clap::save_state_text(*inst)));
        if (inst->state_text) put(out / "state", std::string(id) + "-builtin", with_selector(selector, *inst->state_text));
        inst->plugin.destroy(&inst->plugin);
        ++selector;
    }
    put(out / "state", "vasp-state", with_selector(1, write_vasp_state(VaspState{}).value_or("{}")));

    // command: the selector byte picks the built-in as in fuzz_command.
    put(out / "command", "describe", with_selector(0, "pravolt_describe\n{}"));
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
    put(out / "preset", "user-preset", write_user_preset(p));

    // decode
    const AudioChannels tone = {std::vector<float>(64, 0.25f), std::vector<float>(64, -0.25f)};
    fs::create_directories(out / "decode");
    (void)write_wav_file(out / "decode" / "tone.wav", tone, 48000.0);
    (void)write_flac(out / "decode" / "tone.flac", tone, 48000);

    // notes: odd selector a note list, even a MIDI file.
    put(out / "notes", "list", with_selector(1, "0 note 60 100 1\n0.5 cc 1 64\n1 bend 9000\n2 param level 0.3\n"));
    const unsigned char midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 19,
                                  0, 0xFF, 0x51, 3, 7, 0xA1, 0x20, 0, 0x90, 60, 100, 96, 0x80, 60, 64, 0, 0xFF, 0x2F, 0};
    put(out / "notes", "midi", with_selector(0, std::string(reinterpret_cast<const char*>(midi), sizeof midi)));

    // zip: a small pack, deflated and stored entries, a folder, a "\" name.
    const auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    const auto zip = write_zip({{"kit/", {}, false},
                                {"kit/kit.json", bytes(R"({"name": "Fuzz", "pads": []})"), true},
                                {"kit\\samples\\a.wav", bytes(std::string(300, 'a')), true},
                                {"kit/LICENSE.txt", bytes("CC0"), false}});
    put(out / "zip", "pack", std::string(zip.begin(), zip.end()));
    return 0;
}
