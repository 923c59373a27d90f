/*
 * Runs the folder listing on real folders under a temporary root: paths past 260 characters, a
 * sibling with other content, an empty folder and a missing one. The helper sorts the names first,
 * since the listing promises no order of its own.
 */
#include "files/folder_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "files/utf8_path.h"
#include "support/temp_folder.h"

namespace quelvor::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> sorted_names(const fs::path& folder) {
    int error = 0;
    auto entries = folder_entries(folder, &error);
    // A failed listing marks the test as failed but lets it run on with no names.
    EXPECT_TRUE(entries) << folder << ": " << error;
    std::vector<std::string> out;
    if (entries)
        for (const auto& e : *entries) out.push_back(path_to_utf8(e));
    std::sort(out.begin(), out.end());
    return out;
}

// Folders whose full paths pass 260 characters, side by side with one of
// other content: each lists its own entries.
TEST(FolderEntries, ListsFoldersPastTheOldPathLimit) {
    ::quelvor::testing::TempFolder root;
    const fs::path near = root.path() / path_from_utf8("Ä " + std::string(150, 'n'));
    const fs::path deep = near / std::string(250, 'd');
    const fs::path other = near / std::string(249, 'o');
    fs::create_directories(deep / "samples");
    fs::create_directories(other);
    std::ofstream(deep / "kit.json") << "{}";
    std::ofstream(other / "other.txt") << "x";
    // Guards the premise of the test: the two long names alone come to over 400 characters,
    // wherever the temporary root lies.
    ASSERT_GT(deep.native().size(), 260u);
    EXPECT_EQ(sorted_names(deep), (std::vector<std::string>{"kit.json", "samples"}));
    EXPECT_EQ(sorted_names(other), (std::vector<std::string>{"other.txt"}));
    EXPECT_EQ(sorted_names(deep / "samples"), std::vector<std::string>{});
    EXPECT_EQ(sorted_names(near), (std::vector<std::string>{std::string(250, 'd'), std::string(249, 'o')}));

    int error = 0;
    EXPECT_FALSE(folder_entries(near / "absent", &error));
    EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace quelvor::platform
