/*
 * Checks that the state text pre-filled for a new sampled player, once parsed, points at the front
 * entry of the library listing by both folder and id, with no articulation chosen.
 */
#include "neighbours.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/player.h"
#include "services/paths/paths.h"
#include "support/test_env.h"

namespace quelvor::clap::neighbours {
namespace {

// A new sampled player names its first instrument by folder and by id.
TEST(InitialState, SampledPlayerNamesTheFirstInstrument) {
    const std::filesystem::path library = QUELVOR_BINARY_DIR "/instruments";
    testing::EnvVar env("QUELVOR_INSTRUMENTS_DIR", library.c_str());
    const auto all = list_library_instruments();
    // Stops here on an empty library, because all.front() below is undefined for an empty list.
    ASSERT_FALSE(all.empty()) << "the build writes the instruments";
    const auto text = initial_state_text("sampled");
    ASSERT_TRUE(text);
    const SampledAsset asset = parse_sampled_asset(*text);
    EXPECT_EQ(asset.instrument, path_text(all.front().path));
    EXPECT_EQ(asset.id, all.front().id);
    EXPECT_FALSE(asset.id->empty());
    EXPECT_FALSE(asset.articulation);
}

}  // namespace
}  // namespace quelvor::clap::neighbours
