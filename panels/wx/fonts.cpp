#include "wx/fonts.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/known_folders.h"

namespace quelvor::wx {

namespace fs = std::filesystem;

namespace {

constexpr const char* linux_ui[] = {"Inter-Regular.otf", "Inter-Regular.ttf", "DejaVuSans.ttf"};
constexpr const char* linux_num[] = {"DejaVuSansMono.ttf", "LiberationMono-Regular.ttf"};
constexpr const char* linux_sym[] = {"DejaVuSans.ttf"};
constexpr const char* linux_serif[] = {"DejaVuSerif.ttf", "LiberationSerif-Regular.ttf"};
constexpr const char* linux_medium[] = {"Inter-Medium.otf", "Inter-Medium.ttf"};
constexpr const char* linux_semibold[] = {"Inter-SemiBold.otf", "Inter-SemiBold.ttf"};
// Han, kana and hangul, which neither Inter nor DejaVu holds.
constexpr const char* linux_wide[] = {"NotoSansCJK-Regular.ttc", "NotoSansCJKsc-Regular.otf", "wqy-microhei.ttc",
                                      "wqy-zenhei.ttc", "DroidSansFallbackFull.ttf", "DroidSansFallback.ttf"};

constexpr const char* windows_ui[] = {"SegUIVar.ttf", "segoeui.ttf"};
constexpr const char* windows_num[] = {"consola.ttf", "CascadiaMono.ttf", "cour.ttf"};
constexpr const char* windows_sym[] = {"seguisym.ttf"};
constexpr const char* windows_serif[] = {"georgia.ttf", "cambria.ttc"};
// Segoe UI ships its semibold as a file of its own; the variable Segoe UI
// holds its weights inside the one file, and no Segoe file is a medium.
constexpr const char* windows_semibold[] = {"seguisb.ttf"};

const FontCandidates linux_candidates{linux_ui,       linux_num,  linux_sym, linux_serif, linux_medium,
                                      linux_semibold, linux_wide, "Inter-",  true,        true};
// Windows' proportional family is Segoe UI and its symbol face alone.
const FontCandidates windows_candidates{windows_ui, windows_num, windows_sym, windows_serif, {}, windows_semibold,
                                        {},         "segoeui.",  false,      false};

std::optional<fs::path> first_regular(std::span<const fs::path> folders, std::span<const char* const> names,
                                      bool follow_links) {
  for (const char* name : names) {
    for (const fs::path& dir : folders) {
      std::error_code ec;
      fs::path p = dir / name;
      fs::file_status st = follow_links ? fs::status(p, ec) : fs::symlink_status(p, ec);
      if (!ec && fs::is_regular_file(st)) return p;
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

const FontCandidates& linux_font_candidates() { return linux_candidates; }
const FontCandidates& windows_font_candidates() { return windows_candidates; }
const FontCandidates& system_font_candidates() {
#ifdef _WIN32
  return windows_candidates;
#else
  return linux_candidates;
#endif
}

namespace {

std::vector<fs::path> override_folder() {
  std::vector<fs::path> out;
  if (auto env = platform::environment_path("QUELVOR_FONT_DIR"); env && !env->empty()) out.push_back(*env);
  return out;
}

}  // namespace

std::vector<fs::path> linux_font_folders() {
  std::vector<fs::path> out = override_folder();
  // (On Windows these are folders of the current drive: under wine the
  // drive of the Unix root, elsewhere none that exist.)
  out.emplace_back("/usr/share/fonts/opentype/inter");
  out.emplace_back("/usr/share/fonts/truetype/inter");
  out.emplace_back("/usr/share/fonts/truetype/dejavu");
  out.emplace_back("/usr/share/fonts/truetype/liberation");
  out.emplace_back("/usr/share/fonts/opentype/noto");
  out.emplace_back("/usr/share/fonts/truetype/wqy");
  out.emplace_back("/usr/share/fonts/truetype/droid");
  return out;
}

std::vector<fs::path> font_folders() {
#ifdef _WIN32
  std::vector<fs::path> out = override_folder();
  if (auto dir = platform::system_fonts_dir()) out.push_back(*dir);
  return out;
#else
  return linux_font_folders();
#endif
}

FontChoice find_fonts(std::span<const fs::path> folders, const FontCandidates& f) {
  const bool links = f.follow_links;
  FontChoice c{first_regular(folders, f.ui, links), first_regular(folders, f.num, links),
               first_regular(folders, f.sym, links), first_regular(folders, f.wide, links), std::nullopt,
               std::nullopt, f.shared_fallback};
  if (c.ui && !f.weights_go_with.empty() && platform::path_to_utf8(c.ui->filename()).starts_with(f.weights_go_with)) {
    c.medium = first_regular(folders, f.medium, links);
    c.semibold = first_regular(folders, f.semibold, links);
  }
  return c;
}

FontChoice find_fonts(std::span<const fs::path> folders) { return find_fonts(folders, system_font_candidates()); }

FontData read_fonts(const FontChoice& choice) {
  FontData d;
  if (choice.ui) {
    if (auto bytes = read_all(*choice.ui); !bytes.empty()) d.proportional.push_back(std::move(bytes));
  }
  // The fallback starts at the symbol face, the ui face itself when they are one file.
  const std::size_t fallback_from = choice.sym && choice.sym == choice.ui ? 0 : d.proportional.size();
  if (choice.sym && choice.sym != choice.ui) {
    if (auto bytes = read_all(*choice.sym); !bytes.empty()) d.proportional.push_back(std::move(bytes));
  }
  if (choice.wide && choice.wide != choice.ui && choice.wide != choice.sym) {
    if (auto bytes = read_all(*choice.wide); !bytes.empty()) d.proportional.push_back(std::move(bytes));
  }
  if (choice.shared_fallback) d.fallbacks = d.proportional.size() - fallback_from;
  if (choice.num) {
    if (auto bytes = read_all(*choice.num); !bytes.empty()) d.monospace.push_back(std::move(bytes));
  }
  if (choice.medium) d.medium = read_all(*choice.medium);
  if (choice.semibold) d.semibold = read_all(*choice.semibold);
  return d;
}

FontChoice find_system_fonts() {
  const std::vector<fs::path> folders = font_folders();
  FontChoice c = find_fonts(folders);
#ifdef _WIN32
  // A Windows without any of its own fonts (wine's prefix keeps its font
  // folder empty) draws with the Linux faces where it can reach them,
  // rather than with no font at all.
  if (!c.ui && !c.num && !c.sym) {
    const std::vector<fs::path> linux_folders = linux_font_folders();
    c = find_fonts(linux_folders, linux_font_candidates());
  }
#endif
  return c;
}

FontData load_system_fonts() { return read_fonts(find_system_fonts()); }

std::vector<uint8_t> read_first_font(std::span<const fs::path> folders, std::span<const char* const> names) {
  for (const char* name : names) {
    for (const fs::path& dir : folders) {
      std::error_code ec;
      const fs::path p = dir / name;
      if (!fs::is_regular_file(p, ec)) continue;
      try {
        if (std::vector<uint8_t> bytes = read_all(p); !bytes.empty()) return bytes;
      } catch (const std::exception&) {
        // A read error mid-file: that file cannot be read whole.
      }
    }
  }
  return {};
}

std::vector<uint8_t> read_serif_font() {
  const std::vector<fs::path> folders = font_folders();
  std::vector<uint8_t> bytes = read_first_font(folders, system_font_candidates().serif);
#ifdef _WIN32
  // As for the editor's fonts: a Windows without any of its own (wine's
  // empty font folder) takes the Linux face where it can reach it.
  if (bytes.empty()) {
    const FontChoice own = find_fonts(folders);
    if (!own.ui && !own.num && !own.sym) {
      const std::vector<fs::path> linux_folders = linux_font_folders();
      bytes = read_first_font(linux_folders, linux_font_candidates().serif);
    }
  }
#endif
  return bytes;
}

}  // namespace quelvor::wx
