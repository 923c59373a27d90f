// The font search list: first regular file per name, folders and links skipped.
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"
#include "wx/fonts.h"

namespace quelvor::wx {
namespace {

void touch(const std::filesystem::path& p, std::string_view bytes = "font") { std::ofstream(p) << bytes; }

TEST(Fonts, FirstRegularCandidateWinsAndFoldersAndLinksAreSkipped) {
  quelvor::testing::TempFolder dir;
  std::filesystem::create_directory(dir.path() / "Inter-Regular.otf");
  touch(dir.path() / "real.ttf");
  std::filesystem::create_symlink(dir.path() / "real.ttf", dir.path() / "Inter-Regular.ttf");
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

TEST(Fonts, NothingFoundLeavesEmptyFamilies) {
  quelvor::testing::TempFolder dir;
  std::vector<std::filesystem::path> folders{dir.path(), dir.path() / "missing"};
  FontData d = read_fonts(find_fonts(folders));
  EXPECT_TRUE(d.proportional.empty());
  EXPECT_TRUE(d.monospace.empty());
}

}  // namespace
}  // namespace quelvor::wx
