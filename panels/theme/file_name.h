#pragma once
// Names made safe as a file name's stem: for files the panels write under a
// name the user or a song gave (MIDI exports, take files).
// [thread-safe] Pure function.
#include <string>
#include <string_view>

namespace quelvor::panel {

// Every character but letters, digits and " -_.()" becomes "_"; white space,
// then dots, trimmed from both ends; "untitled" when nothing is left. A
// Windows device name gains "_" ("CON" -> "CON_"); a long name is cut at a
// character boundary to 239 bytes, leaving room for an ending of up to five
// bytes and a temporary name's ".XXXXXX.tmp".
std::string clean_file_name(std::string_view name);

}  // namespace quelvor::panel
