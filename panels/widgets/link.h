#pragma once
// Panel links: a line of clickable text that opens a page of the maker's web
// site, and the URL opener behind it. [main-thread]
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.h"

#include "services/result.h"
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

// Hands an allowed URL to the system's URL handler and returns at once. A
// refused URL or a handler that cannot be started answers why, and the same
// text ("cannot open the link: ...") waits for take_open_url_failure, so a
// click that opens nothing never goes without a word. A started handler
// waits for take_started_url_handlers, to be watched for a quick failure.
Status open_url(std::string_view url);

// [main-thread] The text of the last failed open since the last call, taken.
// The panel switch shows it on the status line in the frame of the click.
std::optional<std::string> take_open_url_failure();

// [main-thread] The handlers started since the last call, taken. The panel
// switch keeps them with its editor's jobs until they have answered.
std::vector<platform::UrlHandlerWatch> take_started_url_handlers();

// [main-thread] Without waiting: the text ("cannot open the link: ...") of
// the last of `watched` that failed after it started; those that answered
// leave the list.
std::optional<std::string> check_url_handlers(std::vector<platform::UrlHandlerWatch>& watched);

// Tests stand in for the opener: while set, the observer gets each URL in
// place of the system's handler and gives the opener's answer. Null ends it.
using UrlObserver = Status (*)(std::string_view url);
void set_url_observer(UrlObserver observer);

}  // namespace quelvor::widgets
