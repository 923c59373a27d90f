// The font search list: first regular file per name (links followed), folders and dangling links skipped.
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"
#include "wx/fonts.h"

namespace quelvor::wx {
namespace {

void touch(const std::filesystem::path& p, std::string_view bytes = "font") { std::ofstream(p) << bytes; }

TEST(Fonts, FirstRegularCandidateWinsAndFoldersAndDanglingLinksAreSkipped) {
  quelvor::testing::TempFolder dir;
  std::filesystem::create_directory(dir.path() / "Inter-Regular.otf");
  std::filesystem::create_symlink(dir.path() / "gone.ttf", dir.path() / "Inter-Regular.ttf");
  touch(dir.path() / "DejaVuSans.ttf", "sans");
  touch(dir.path() / "LiberationMono-Regular.ttf", "mono");
  std::vector<std::filesystem::path> folders{dir.path()};
  FontChoice c = find_fonts(folders);
  ASSERT_TRUE(c.ui);
  EXPECT_EQ(c.ui->filename(), "DejaVuSans.ttf");
  ASSERT_TRUE(c.num);
  EXPECT_EQ(c.num->filename(), "LiberationMono-Regular.ttf");
  FontData d = read_fonts(c);
  EXPECT_EQ(d.proportional.size(), 1u) << "the symbol font is the same file: not twice";
  ASSERT_EQ(d.monospace.size(), 1u);
  EXPECT_EQ(std::string(d.monospace[0].begin(), d.monospace[0].end()), "mono");
  touch(dir.path() / "Inter-Regular.otf.tmp");
  std::filesystem::remove(dir.path() / "Inter-Regular.otf");
  touch(dir.path() / "Inter-Regular.otf", "inter");
  d = read_fonts(find_fonts(folders));
  ASSERT_EQ(d.proportional.size(), 2u) << "ui first, the symbol fallback last";
  EXPECT_EQ(std::string(d.proportional[0].begin(), d.proportional[0].end()), "inter");
  EXPECT_EQ(std::string(d.proportional[1].begin(), d.proportional[1].end()), "sans");
}

// A system that links its font files (into the searched folder, or the
// folder itself): the link is followed to the file and the file is read.
TEST(Fonts, ALinkToAFontFileIsFollowedAndALinkToAFolderIsNot) {
  quelvor::testing::TempFolder dir;
  const std::filesystem::path store = dir.path() / "store", fonts = dir.path() / "fonts";
  std::filesystem::create_directories(store / "Inter-Regular.otf");  // a folder behind the first link
  std::filesystem::create_directories(fonts);
  touch(store / "inter-4.0.ttf", "inter");
  touch(store / "mono.ttf", "mono");
  std::filesystem::create_symlink(store / "Inter-Regular.otf", fonts / "Inter-Regular.otf");
  std::filesystem::create_symlink(store / "inter-4.0.ttf", fonts / "Inter-Regular.ttf");
  std::filesystem::create_symlink(store / "mono.ttf", fonts / "DejaVuSansMono.ttf");
  std::filesystem::create_directory_symlink(fonts, dir.path() / "linked");
  std::vector<std::filesystem::path> folders{dir.path() / "linked"};
  FontChoice c = find_fonts(folders);
  ASSERT_TRUE(c.ui);
  EXPECT_EQ(c.ui->filename(), "Inter-Regular.ttf");
  ASSERT_TRUE(c.num);
  FontData d = read_fonts(c);
  ASSERT_EQ(d.proportional.size(), 1u);
  EXPECT_EQ(std::string(d.proportional[0].begin(), d.proportional[0].end()), "inter");
  ASSERT_EQ(d.monospace.size(), 1u);
  EXPECT_EQ(std::string(d.monospace[0].begin(), d.monospace[0].end()), "mono");
}

TEST(Fonts, TheSerifFaceAndTheWeightsThatGoWithTheInterfaceFace) {
  quelvor::testing::TempFolder dir;
  touch(dir.path() / "Inter-Regular.otf", "inter");
  touch(dir.path() / "Inter-Medium.otf", "medium");
  touch(dir.path() / "Inter-SemiBold.otf", "semibold");
  touch(dir.path() / "LiberationSerif-Regular.ttf", "liberation");
  touch(dir.path() / "DejaVuSerif.ttf", "dejavu serif");
  std::vector<std::filesystem::path> folders{dir.path()};
  FontData d = read_fonts(find_fonts(folders));
  ASSERT_EQ(d.serif.size(), 1u);
  EXPECT_EQ(std::string(d.serif[0].begin(), d.serif[0].end()), "dejavu serif");
  EXPECT_EQ(std::string(d.medium.begin(), d.medium.end()), "medium");
  EXPECT_EQ(std::string(d.semibold.begin(), d.semibold.end()), "semibold");
  // Without Inter the interface face has no weights of its own: another face's would not match it.
  std::filesystem::remove(dir.path() / "Inter-Regular.otf");
  touch(dir.path() / "DejaVuSans.ttf", "sans");
  d = read_fonts(find_fonts(folders));
  EXPECT_TRUE(d.medium.empty());
  EXPECT_TRUE(d.semibold.empty());
  EXPECT_EQ(d.serif.size(), 1u);
}

TEST(Fonts, NothingFoundLeavesEmptyFamilies) {
  quelvor::testing::TempFolder dir;
  std::vector<std::filesystem::path> folders{dir.path(), dir.path() / "missing"};
  FontData d = read_fonts(find_fonts(folders));
  EXPECT_TRUE(d.proportional.empty());
  EXPECT_TRUE(d.monospace.empty());
}

}  // namespace
}  // namespace quelvor::wx
