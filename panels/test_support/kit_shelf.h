#pragma once
// Drum kits for tests: kit folders of one pad, and a shelf of kit packs at a
// file:// folder of the test's own that QUELVOR_PACKS_URL points at while the
// shelf lives. Each pack is in the index at once; its archive goes up with
// put(), so an install before it fails as a download does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "dsp/gurnick/pack_install.h"
#include "dsp/gurnick/pack_maker.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "support/test_env.h"

namespace quelvor::panel::testing {

inline void write_kit_text(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A kit of one pad (a short falling tone) in `folder`, named after its id.
inline void write_one_pad_kit(const std::filesystem::path& folder, const std::string& id) {
    std::vector<float> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 110.0 * double(i) / 48000.0) * std::exp(-double(i) / 1200.0));
    EXPECT_TRUE(write_wav_file(folder / "samples/k.wav", AudioChannels{tone}, 48000.0));
    write_kit_text(folder / "kit.json", R"({"id": ")" + id + R"(", "name": ")" + words_from_id(id) +
                                            R"(", "category": "electronic", "pads": [{"note": 36, "name": "Kick",
      "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/k.wav"}}]}]}]})");
}

class PackShelf {
public:
    explicit PackShelf(std::initializer_list<std::string> ids) {
        std::vector<PackInfo> rows;
        for (const std::string& id : ids) {
            const std::filesystem::path kit = root_.path() / "made" / id;
            write_one_pad_kit(kit, id);
            auto pack = make_kit_pack(kit);
            EXPECT_TRUE(pack) << pack.error();
            if (!pack) continue;
            rows.push_back(pack->info);
            made_.emplace(id, std::move(*pack));
        }
        write_kit_text(packs_ / "index.json", write_pack_index(rows));
    }
    // Publishes the pack's archive.
    void put(const std::string& id) const {
        const std::vector<std::uint8_t>& zip = made_.at(id).archive;
        std::ofstream(packs_ / (id + ".zip"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    }

private:
    quelvor::testing::TempDir root_{"quelvor-kitshelf"};
    std::filesystem::path packs_ = root_.path() / "packs";
    quelvor::testing::EnvVar url_{"QUELVOR_PACKS_URL", ("file://" + platform::path_to_utf8(packs_) + "/").c_str()};
    std::map<std::string, KitPack> made_;
};

}  // namespace quelvor::panel::testing
