#include "wx/fonts.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "os/environment.h"

namespace quelvor::wx {

namespace fs = std::filesystem;

namespace {

constexpr const char* ui_files[] = {"Inter-Regular.otf", "Inter-Regular.ttf", "DejaVuSans.ttf"};
constexpr const char* num_files[] = {"DejaVuSansMono.ttf", "LiberationMono-Regular.ttf"};
constexpr const char* sym_files[] = {"DejaVuSans.ttf"};
constexpr const char* serif_files[] = {"DejaVuSerif.ttf", "LiberationSerif-Regular.ttf"};
// The weights go with Inter only: another face's weights would not match its regular.
constexpr const char* medium_files[] = {"Inter-Medium.otf", "Inter-Medium.ttf"};
constexpr const char* semibold_files[] = {"Inter-SemiBold.otf", "Inter-SemiBold.ttf"};

std::optional<fs::path> first_regular(std::span<const fs::path> folders, std::span<const char* const> names) {
  for (const char* name : names) {
    for (const fs::path& dir : folders) {
      std::error_code ec;
      fs::path p = dir / name;
      // Links are followed: distributions link their font files into these folders.
      fs::file_status st = fs::status(p, ec);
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

std::vector<fs::path> font_folders() {
  std::vector<fs::path> out;
  if (auto env = platform::environment_path("QUELVOR_FONT_DIR"); env && !env->empty()) out.push_back(*env);
  out.emplace_back("/usr/share/fonts/opentype/inter");
  out.emplace_back("/usr/share/fonts/truetype/inter");
  out.emplace_back("/usr/share/fonts/truetype/dejavu");
  out.emplace_back("/usr/share/fonts/truetype/liberation");
  return out;
}

FontChoice find_fonts(std::span<const fs::path> folders) {
  FontChoice c{first_regular(folders, ui_files), first_regular(folders, num_files), first_regular(folders, sym_files),
               first_regular(folders, serif_files), std::nullopt, std::nullopt};
  if (c.ui && c.ui->filename().string().starts_with("Inter-")) {
    c.medium = first_regular(folders, medium_files);
    c.semibold = first_regular(folders, semibold_files);
  }
  return c;
}

FontData read_fonts(const FontChoice& choice) {
  FontData d;
  if (choice.ui) {
    if (auto bytes = read_all(*choice.ui); !bytes.empty()) d.proportional.push_back(std::move(bytes));
  }
  if (choice.sym && choice.sym != choice.ui) {
    if (auto bytes = read_all(*choice.sym); !bytes.empty()) d.proportional.push_back(std::move(bytes));
  }
  if (choice.num) {
    if (auto bytes = read_all(*choice.num); !bytes.empty()) d.monospace.push_back(std::move(bytes));
  }
  if (choice.serif) {
    if (auto bytes = read_all(*choice.serif); !bytes.empty()) d.serif.push_back(std::move(bytes));
  }
  if (choice.medium) d.medium = read_all(*choice.medium);
  if (choice.semibold) d.semibold = read_all(*choice.semibold);
  return d;
}

FontData load_system_fonts() {
  auto folders = font_folders();
  return read_fonts(find_fonts(folders));
}

}  // namespace quelvor::wx
