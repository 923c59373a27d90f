#pragma once
// Panel links: a line of clickable text that opens a page of the maker's web
// site, and the URL opener behind it. [main-thread]
#include <string>
#include <string_view>

#include "wx/wx.h"

namespace quelvor::widgets {

// The maker's web site (the build setting QUELVOR_VENDOR_URL) with a path
// appended ("/plugins/lurra/?from=plugin").
std::string maker_url(std::string_view path = {});

// The pages of the maker's site that panels open, as paths for maker_url;
// every other link opens the home page (an empty path).
namespace page {
inline constexpr std::string_view home = "";
inline constexpr std::string_view sampled = "/instruments/ulvan/";
inline constexpr std::string_view audio_to_midi = "/plugins/lurra/?from=plugin";
inline constexpr std::string_view mix_match = "/plugins/mireth/#match";
inline constexpr std::string_view drum_kit = "/instruments/gurnick/";
inline constexpr std::string_view vocal_slicer = "/instruments/pelk/";
}  // namespace page

// Draws the link at (x, y) placed by align (always centred vertically);
// opens url on a primary click. Returns the rectangle the text takes.
wx::Rect panel_link(wx::Ui& ui, float x, float y, wx::HAlign align, std::string_view text, std::string_view url,
                    std::string_view id_key, wx::Color colour, wx::Color hover);

// Whether open_url passes the URL on: https and the system's own "quelvor://" only.
bool url_allowed(std::string_view url);

// Hands an allowed URL to the system's URL handler and returns at once;
// failures are dropped.
void open_url(std::string_view url);

// Tests watch what open_url is asked to open: while set, the observer gets
// each URL in place of the opener. Null ends it.
using UrlObserver = void (*)(std::string_view url);
void set_url_observer(UrlObserver observer);

}  // namespace quelvor::widgets
