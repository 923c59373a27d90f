#pragma once
// The editor's fonts, found at run time by a search list over the font folders
// of the Debian packages fonts-inter, fonts-dejavu-core and fonts-liberation.
// No font is built in.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wx/wx.h"

namespace quelvor::wx {

// Which file each font name resolved to; none when no candidate exists.
struct FontChoice {
  std::optional<std::filesystem::path> ui;   // first of the proportional family
  std::optional<std::filesystem::path> num;  // the monospace family
  std::optional<std::filesystem::path> sym;  // last of the proportional family (symbol fallback)
  std::optional<std::filesystem::path> serif;     // the serif title face
  std::optional<std::filesystem::path> medium;    // the proportional face at weight 500
  std::optional<std::filesystem::path> semibold;  // the proportional face at weight 600
};

// The folders searched, in order: $QUELVOR_FONT_DIR when set, then the system's.
std::vector<std::filesystem::path> font_folders();

// For each name the first candidate that is a regular file, or a symbolic
// link that leads to one (never a folder or a dangling link), in the first
// folder that holds it.
FontChoice find_fonts(std::span<const std::filesystem::path> folders);

// Reads the chosen files; an unreadable file is left out silently.
FontData read_fonts(const FontChoice& choice);

// find_fonts over font_folders(), then read_fonts.
FontData load_system_fonts();

}  // namespace quelvor::wx
