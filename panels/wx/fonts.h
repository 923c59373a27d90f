#pragma once
// The editor's fonts, found at run time by a search list: on Linux over the
// font folders of the Debian packages fonts-inter, fonts-dejavu-core and
// fonts-liberation (and a CJK face of fonts-noto-cjk, fonts-wqy-microhei,
// fonts-wqy-zenhei or fonts-droid-fallback where one is installed), on
// Windows in the system's font folder. No font is built in.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wx/wx.h"

namespace quelvor::wx {

// Which file each font name resolved to; none when no candidate exists.
struct FontChoice {
  std::optional<std::filesystem::path> ui;   // first of the proportional family
  std::optional<std::filesystem::path> num;  // the monospace family
  std::optional<std::filesystem::path> sym;  // after ui in the proportional family (symbol fallback)
  // The proportional family's last: a face of wide coverage (CJK) where one is installed.
  std::optional<std::filesystem::path> wide;
  std::optional<std::filesystem::path> medium;    // the proportional face at weight 500
  std::optional<std::filesystem::path> semibold;  // the proportional face at weight 600
  // The serif title and monospace families end in the proportional family's
  // fallback (sym and wide).
  bool shared_fallback = false;
};

// The candidate files of each font name, the first existing one wins. The
// serif title face is not one of the editor's fonts: a panel reads it on a
// thread of its own (read_serif_font).
struct FontCandidates {
  std::span<const char* const> ui, num, sym, serif, medium, semibold;
  std::span<const char* const> wide;
  // The weights are taken only when the ui face's file name starts with this
  // (another face's weights would not match its regular).
  std::string_view weights_go_with;
  // Linux distributions link their font files into the folders; a link in
  // Windows' font folder is not a font the system installed.
  bool follow_links = true;
  // Linux's fallback faces (DejaVu Sans, the CJK face) also end the serif
  // title and monospace families; Windows' serif and monospace faces stand
  // alone.
  bool shared_fallback = false;
};
const FontCandidates& linux_font_candidates();
const FontCandidates& windows_font_candidates();
// This build's system's.
const FontCandidates& system_font_candidates();

// The folders searched, in order: $QUELVOR_FONT_DIR when set, then the
// system's (on Windows its one font folder).
std::vector<std::filesystem::path> font_folders();
// $QUELVOR_FONT_DIR when set, then the Linux font folders.
std::vector<std::filesystem::path> linux_font_folders();

// For each name the first candidate that is a regular file (or, where the
// candidates follow links, a symbolic link that leads to one; never a folder
// or a dangling link), in the first folder that holds it.
FontChoice find_fonts(std::span<const std::filesystem::path> folders, const FontCandidates& candidates);
FontChoice find_fonts(std::span<const std::filesystem::path> folders);

// Reads the chosen files; an unreadable file is left out silently. The
// proportional family's fonts from the symbol face on are the serif and
// monospace families' fallback where the choice says so.
FontData read_fonts(const FontChoice& choice);

// find_fonts over font_folders(); on Windows, when none of its own faces is
// there, the Linux candidates over linux_font_folders().
FontChoice find_system_fonts();
// find_system_fonts, then read_fonts.
FontData load_system_fonts();

// [any thread] The bytes of the first of names, in the first folder that has
// it, that can be read whole; empty when none can.
std::vector<uint8_t> read_first_font(std::span<const std::filesystem::path> folders,
                                     std::span<const char* const> names);
// [any thread] read_first_font of the system's serif candidates over
// font_folders(): on Windows its font folder's Georgia, else Cambria (a
// Windows with none of its own faces takes the Linux one, as
// find_system_fonts does); on Linux DejaVu Serif, else Liberation Serif.
std::vector<uint8_t> read_serif_font();

}  // namespace quelvor::wx
