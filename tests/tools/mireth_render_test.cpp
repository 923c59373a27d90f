// The mix reference through quelvor-engine: a render dumps every slot and
// ring, and the panel's slots can be set before the first block.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/run_tool.h"
#include "files/utf8_path.h"
#include "support/temp_folder.h"

namespace {

using quelvor::testing::run_tool;

// Renders five seconds of mireth, discards the audio and returns the parsed taps file; extra
// arguments go at the end of the command. The test reads slots and rings by index, first with no
// input and then with a sine and a slot set from the command line. Unreadable taps come back as a
// non-object.
nlohmann::json render(const quelvor::testing::TempFolder& dir, std::vector<std::string> extra) {
    const std::string taps = quelvor::platform::path_to_utf8((dir / "taps.json"));
    std::vector<std::string> args = {"render", "mireth", "--seconds", "5", "--out", "/dev/null", "--taps", taps};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run_tool("quelvor-engine", args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::ifstream f(taps);
    return nlohmann::json::parse(f, nullptr, false);
}

TEST(MirethTools, TapsShowSlotsAndRingsWithTheirFloors) {
    quelvor::testing::TempFolder dir;
    auto silent = render(dir, {});
    ASSERT_TRUE(silent.is_object());
    ASSERT_EQ(silent["slots"].size(), 48u);
    ASSERT_EQ(silent["rings"].size(), 7u);
    EXPECT_EQ(silent["slots"][1], -200.0);  // momentary
    EXPECT_EQ(silent["slots"][3], -120.0);  // integrated
    EXPECT_EQ(silent["slots"][8], 5.0);     // seconds measured
    EXPECT_EQ(silent["slots"][17], -200.0);
    // Fifty entries in five seconds is ten a second.
    EXPECT_EQ(silent["rings"][6]["written"], 50);
    for (std::size_t r = 0; r < 6; ++r) {
        const auto& values = silent["rings"][r]["values"];
        const std::size_t per = r == 5 ? 60 : 30;
        const double floor = r == 2 ? -60.0 : (r == 3 || r == 4) ? 1.0 : -120.0;
        // Checks just the newest part of each ring, the last 60 values of ring 5 and the last 30
        // of the others, against that ring's own floor.
        for (std::size_t i = values.size() - per; i < values.size(); ++i) EXPECT_EQ(values[i], floor) << r;
    }

    auto tone = render(dir, {"--input-sine", "1000", "--set-slot", "41=1"});
    EXPECT_NEAR(tone["slots"][1].get<double>(), -6.0, 0.1);  // a -6 dBFS sine in both channels reads -6 LUFS
    // -6.02 is 20 log10(0.5), and the tolerance is tight enough to tell it from -6.00.
    EXPECT_NEAR(tone["slots"][11].get<double>(), -6.02, 0.01);
    EXPECT_EQ(tone["slots"][41], 1.0);
    EXPECT_EQ(tone["slots"][13], 0.0);  // offline: never listening

    // Slot 41 was accepted above, but setting slot 12 must be refused with exit code 2.
    auto r = run_tool("quelvor-engine", {"render", "mireth", "--out", "/dev/null", "--set-slot", "12=1"});
    EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
