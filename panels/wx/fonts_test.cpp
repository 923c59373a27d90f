// The font search list: first regular file per name (links followed), folders and dangling links skipped.
#include <gtest/gtest.h>

#include <fstream>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/known_folders.h"
#include "support/temp_folder.h"
#include "wx/fonts.h"

namespace quelvor::wx {
namespace {

void touch(const std::filesystem::path& p, std::string_view bytes = "font") { std::ofstream(p) << bytes; }

// Links cannot be made everywhere (wine, Windows without the privilege).
bool can_link(const std::filesystem::path& dir) {
  std::error_code made, removed;
  std::filesystem::create_symlink(dir / "probe-target", dir / "probe-link", made);
  std::filesystem::remove(dir / "probe-link", removed);
  return !made;
}
#define SKIP_WITHOUT_LINKS(dir) \
  if (!can_link(dir)) GTEST_SKIP() << "this system makes no symbolic links"

TEST(Fonts, FirstRegularCandidateWinsAndFoldersAndDanglingLinksAreSkipped) {
  quelvor::testing::TempFolder dir;
  SKIP_WITHOUT_LINKS(dir.path());
  std::filesystem::create_directory(dir.path() / "Inter-Regular.otf");
  std::filesystem::create_symlink(dir.path() / "gone.ttf", dir.path() / "Inter-Regular.ttf");
  touch(dir.path() / "DejaVuSans.ttf", "sans");
  touch(dir.path() / "LiberationMono-Regular.ttf", "mono");
  std::vector<std::filesystem::path> folders{dir.path()};
  FontChoice c = find_fonts(folders, linux_font_candidates());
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
  d = read_fonts(find_fonts(folders, linux_font_candidates()));
  ASSERT_EQ(d.proportional.size(), 2u) << "ui first, the symbol fallback last";
  EXPECT_EQ(std::string(d.proportional[0].begin(), d.proportional[0].end()), "inter");
  EXPECT_EQ(std::string(d.proportional[1].begin(), d.proportional[1].end()), "sans");
}

// On Linux the proportional family ends in a face of wide coverage (CJK)
// where one is installed, the first of its candidates, and the serif title
// and monospace families end in the same fallback (DejaVu Sans and that
// face); Windows' family is its interface and symbol faces alone, and its
// serif and monospace faces stand alone.
TEST(Fonts, TheProportionalFamilyEndsInAWideFaceOnLinuxWhereOneIsInstalled) {
  struct Case {
    const char* what;
    bool windows;
    std::vector<const char*> files;
    std::vector<const char*> proportional;
    std::size_t fallbacks;  // the proportional family's last fonts that follow the serif and monospace faces
  };
  const Case cases[] = {
      {"Inter, DejaVu and a CJK face", false, {"Inter-Regular.otf", "DejaVuSans.ttf", "wqy-zenhei.ttc"},
       {"Inter-Regular.otf", "DejaVuSans.ttf", "wqy-zenhei.ttc"}, 2},
      {"the first CJK candidate wins", false,
       {"Inter-Regular.otf", "DejaVuSans.ttf", "wqy-microhei.ttc", "NotoSansCJK-Regular.ttc"},
       {"Inter-Regular.otf", "DejaVuSans.ttf", "NotoSansCJK-Regular.ttc"}, 2},
      {"DejaVu as the interface face", false, {"DejaVuSans.ttf", "DroidSansFallbackFull.ttf"},
       {"DejaVuSans.ttf", "DroidSansFallbackFull.ttf"}, 2},
      {"no CJK face", false, {"Inter-Regular.otf", "DejaVuSans.ttf"}, {"Inter-Regular.otf", "DejaVuSans.ttf"}, 1},
      {"no DejaVu", false, {"Inter-Regular.otf", "wqy-zenhei.ttc"}, {"Inter-Regular.otf", "wqy-zenhei.ttc"}, 1},
      {"Windows", true, {"segoeui.ttf", "seguisym.ttf", "NotoSansCJK-Regular.ttc", "msgothic.ttc"},
       {"segoeui.ttf", "seguisym.ttf"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quelvor::testing::TempFolder dir;
    for (const char* f : c.files) touch(dir.path() / f, f);
    touch(dir.path() / (c.windows ? "consola.ttf" : "DejaVuSansMono.ttf"), "mono");
    const std::vector<std::filesystem::path> folders{dir.path()};
    const FontData d =
        read_fonts(find_fonts(folders, c.windows ? windows_font_candidates() : linux_font_candidates()));
    ASSERT_EQ(d.proportional.size(), c.proportional.size());
    for (size_t i = 0; i < d.proportional.size(); ++i)
      EXPECT_EQ(std::string(d.proportional[i].begin(), d.proportional[i].end()), c.proportional[i]);
    EXPECT_EQ(d.fallbacks, c.fallbacks);
    ASSERT_EQ(d.monospace.size(), 1u);
    EXPECT_EQ(std::string(d.monospace[0].begin(), d.monospace[0].end()), "mono");
  }
}

// A system that links its font files (into the searched folder, or the
// folder itself): the link is followed to the file and the file is read.
TEST(Fonts, ALinkToAFontFileIsFollowedAndALinkToAFolderIsNot) {
  quelvor::testing::TempFolder dir;
  SKIP_WITHOUT_LINKS(dir.path());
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
  FontChoice c = find_fonts(folders, linux_font_candidates());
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
  FontData d = read_fonts(find_fonts(folders, linux_font_candidates()));
  // The serif face is read apart, by the panel that shows it.
  EXPECT_TRUE(d.serif.empty());
  const std::vector<uint8_t> serif = read_first_font(folders, linux_font_candidates().serif);
  EXPECT_EQ(std::string(serif.begin(), serif.end()), "dejavu serif");
  EXPECT_EQ(std::string(d.medium.begin(), d.medium.end()), "medium");
  EXPECT_EQ(std::string(d.semibold.begin(), d.semibold.end()), "semibold");
  // Without Inter the interface face has no weights of its own: another face's would not match it.
  std::filesystem::remove(dir.path() / "Inter-Regular.otf");
  touch(dir.path() / "DejaVuSans.ttf", "sans");
  d = read_fonts(find_fonts(folders, linux_font_candidates()));
  EXPECT_TRUE(d.medium.empty());
  EXPECT_TRUE(d.semibold.empty());
  std::filesystem::remove(dir.path() / "DejaVuSerif.ttf");
  const std::vector<uint8_t> second = read_first_font(folders, linux_font_candidates().serif);
  EXPECT_EQ(std::string(second.begin(), second.end()), "liberation");
}

// The serif title face on Windows: Georgia, then Cambria, the first that
// can be read whole ("" none).
TEST(Fonts, WindowsSerifFaceIsGeorgiaElseCambria) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* serif;
  };
  const Case cases[] = {
      {"Georgia first", {"cambria.ttc", "georgia.ttf"}, "georgia.ttf"},
      {"Georgia missing, Cambria", {"cambria.ttc", "times.ttf"}, "cambria.ttc"},
      {"a folder named like Georgia reads nothing", {"georgia.ttf/", "cambria.ttc"}, "cambria.ttc"},
      {"an empty Georgia reads nothing", {"georgia.ttf=", "cambria.ttc"}, "cambria.ttc"},
      {"Times New Roman is no candidate", {"times.ttf", "DejaVuSerif.ttf"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quelvor::testing::TempFolder dir;
    for (const std::string& f : c.files) {
      if (f.ends_with('/')) std::filesystem::create_directory(dir.path() / f.substr(0, f.size() - 1));
      else if (f.ends_with('=')) touch(dir.path() / f.substr(0, f.size() - 1), "");
      else touch(dir.path() / f, f);
    }
    std::vector<std::filesystem::path> folders{dir.path()};
    const std::vector<uint8_t> got = read_first_font(folders, windows_font_candidates().serif);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.serif);
  }
}

// Windows' candidates, each case a font folder's files (a trailing '/' makes a
// folder of that name) and the file each font name resolves to ("" none).
struct WindowsFontCase {
  const char* what;
  std::vector<std::string> files;
  const char* ui;
  const char* num;
  const char* sym;
  std::size_t proportional;  // fonts in the proportional family
};

TEST(Fonts, WindowsFontFolderCandidatesInTheirOrder) {
  const WindowsFontCase cases[] = {
      {"the variable face wins over Segoe UI", {"segoeui.ttf", "SegUIVar.ttf", "consola.ttf", "seguisym.ttf"},
       "SegUIVar.ttf", "consola.ttf", "seguisym.ttf", 2},
      {"without Consolas, Cascadia Mono", {"segoeui.ttf", "CascadiaMono.ttf", "cour.ttf"}, "segoeui.ttf",
       "CascadiaMono.ttf", "", 1},
      {"with neither, Courier New", {"cour.ttf"}, "", "cour.ttf", "", 0},
      {"a folder named like the variable face is skipped", {"SegUIVar.ttf/", "segoeui.ttf", "consola.ttf/"},
       "segoeui.ttf", "", "", 1},
      {"without the symbol face the family is ui alone", {"SegUIVar.ttf", "cour.ttf"}, "SegUIVar.ttf", "cour.ttf",
       "", 1},
      {"the Linux files count for nothing there", {"DejaVuSans.ttf", "DejaVuSansMono.ttf"}, "", "", "", 0},
  };
  for (const WindowsFontCase& c : cases) {
    SCOPED_TRACE(c.what);
    quelvor::testing::TempFolder dir;
    for (const std::string& f : c.files) {
      if (f.ends_with('/')) std::filesystem::create_directory(dir.path() / f.substr(0, f.size() - 1));
      else touch(dir.path() / f, f);
    }
    std::vector<std::filesystem::path> folders{dir.path()};
    const FontChoice choice = find_fonts(folders, windows_font_candidates());
    const auto name = [](const std::optional<std::filesystem::path>& p) { return p ? p->filename().string() : ""; };
    EXPECT_EQ(name(choice.ui), c.ui);
    EXPECT_EQ(name(choice.num), c.num);
    EXPECT_EQ(name(choice.sym), c.sym);
    const FontData d = read_fonts(choice);
    ASSERT_EQ(d.proportional.size(), c.proportional);
    if (*c.ui) {
      EXPECT_EQ(std::string(d.proportional.front().begin(), d.proportional.front().end()), c.ui);
    }
    if (*c.sym) {
      EXPECT_EQ(std::string(d.proportional.back().begin(), d.proportional.back().end()), c.sym);
    }
    // The monospace family never receives the symbol face.
    ASSERT_EQ(d.monospace.size(), *c.num ? 1u : 0u);
    if (*c.num) {
      EXPECT_EQ(std::string(d.monospace[0].begin(), d.monospace[0].end()), c.num);
    }
  }
}

// A link in Windows' font folder is no installed font, even one to a real
// file; the Linux list follows the same link.
TEST(Fonts, WindowsCandidatesSkipLinksAndTakeSegoeWeightsOnlyWithSegoe) {
  quelvor::testing::TempFolder dir;
  SKIP_WITHOUT_LINKS(dir.path());
  touch(dir.path() / "elsewhere.ttf", "elsewhere");
  touch(dir.path() / "segoeui.ttf", "segoe");
  touch(dir.path() / "seguisb.ttf", "semibold");
  std::filesystem::create_symlink(dir.path() / "elsewhere.ttf", dir.path() / "SegUIVar.ttf");
  std::vector<std::filesystem::path> folders{dir.path()};
  FontChoice c = find_fonts(folders, windows_font_candidates());
  ASSERT_TRUE(c.ui);
  EXPECT_EQ(c.ui->filename(), "segoeui.ttf");
  ASSERT_TRUE(c.semibold);
  EXPECT_EQ(c.semibold->filename(), "seguisb.ttf");
  EXPECT_FALSE(c.medium);
  std::filesystem::remove(dir.path() / "SegUIVar.ttf");
  touch(dir.path() / "SegUIVar.ttf", "variable");
  c = find_fonts(folders, windows_font_candidates());
  EXPECT_EQ(c.ui->filename(), "SegUIVar.ttf");
  EXPECT_FALSE(c.semibold) << "Segoe UI's semibold is not the variable face's";
  // The same folders, searched one after the other as on Linux: the first
  // candidate in any folder beats a later candidate in an earlier folder.
  quelvor::testing::TempFolder first;
  touch(first.path() / "cour.ttf", "courier");
  std::vector<std::filesystem::path> two{first.path(), dir.path()};
  touch(dir.path() / "consola.ttf", "consolas");
  c = find_fonts(two, windows_font_candidates());
  ASSERT_TRUE(c.num);
  EXPECT_EQ(c.num->filename(), "consola.ttf");
  EXPECT_EQ(c.num->parent_path(), dir.path());
}

// What this build loads: the override folder first, then the system's (on
// Windows its font folder, which exists), with this system's candidates.
TEST(Fonts, TheSystemsFoldersAfterTheOverrideWithItsOwnCandidates) {
  quelvor::testing::TempFolder dir;
  const std::optional<std::string> old = quelvor::platform::environment_variable("QUELVOR_FONT_DIR");
  ASSERT_TRUE(quelvor::platform::set_environment_variable("QUELVOR_FONT_DIR", quelvor::platform::path_to_utf8(dir.path())));
  const std::vector<std::filesystem::path> folders = font_folders();
#ifdef _WIN32
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1], quelvor::platform::system_fonts_dir());
  EXPECT_TRUE(std::filesystem::is_directory(folders[1])) << quelvor::platform::path_to_utf8(folders[1]);
  const char* ui = "segoeui.ttf";
  const char* sym = "seguisym.ttf";
  const char* num = "CascadiaMono.ttf";
#else
  ASSERT_EQ(folders.size(), 8u);
  EXPECT_EQ(folders[1], "/usr/share/fonts/opentype/inter");
  EXPECT_EQ(folders[5], "/usr/share/fonts/opentype/noto") << "the CJK faces after the others";
  const char* ui = "Inter-Regular.otf";
  const char* sym = "DejaVuSans.ttf";
  const char* num = "LiberationMono-Regular.ttf";
#endif
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders[0], dir.path());
  // Candidates of the other system in the override folder count for nothing.
  touch(dir.path() / (&system_font_candidates() == &windows_font_candidates() ? "Inter-Regular.otf" : "segoeui.ttf"),
        "other");
  touch(dir.path() / ui, "ui");
  touch(dir.path() / sym, "sym");
  touch(dir.path() / num, "num");
  const std::vector<std::filesystem::path> only_override{dir.path()};
  const FontData d = read_fonts(find_fonts(only_override));
  ASSERT_EQ(d.proportional.size(), 2u);
  EXPECT_EQ(std::string(d.proportional[0].begin(), d.proportional[0].end()), "ui");
  EXPECT_EQ(std::string(d.proportional[1].begin(), d.proportional[1].end()), "sym");
  ASSERT_EQ(d.monospace.size(), 1u);
  EXPECT_EQ(std::string(d.monospace[0].begin(), d.monospace[0].end()), "num");
  // Without the override the system's fonts are found: on Windows its own
  // where it has them, else (wine) the Linux faces through the Unix root.
  ASSERT_TRUE(quelvor::platform::set_environment_variable("QUELVOR_FONT_DIR", std::nullopt));
  const FontChoice system = find_system_fonts();
  ASSERT_TRUE(system.ui) << "the editor would draw with no interface face";
  ASSERT_TRUE(system.num);
#ifdef _WIN32
  const std::filesystem::path windows = *quelvor::platform::system_fonts_dir();
  const bool has_own = std::filesystem::is_regular_file(windows / "segoeui.ttf") ||
                       std::filesystem::is_regular_file(windows / "SegUIVar.ttf");
  EXPECT_EQ(system.ui->parent_path() == windows, has_own) << quelvor::platform::path_to_utf8(*system.ui);
#endif
  quelvor::platform::set_environment_variable("QUELVOR_FONT_DIR", old);
}

TEST(Fonts, NothingFoundLeavesEmptyFamilies) {
  quelvor::testing::TempFolder dir;
  std::vector<std::filesystem::path> folders{dir.path(), dir.path() / "missing"};
  FontData d = read_fonts(find_fonts(folders, linux_font_candidates()));
  EXPECT_TRUE(d.proportional.empty());
  EXPECT_TRUE(d.monospace.empty());
}

}  // namespace
}  // namespace quelvor::wx
