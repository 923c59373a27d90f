/*
 * Draws clickable text links and opens their addresses, keeping the outcome until someone collects
 * it. A click in panel_link goes to open_url, which files either a failure text or a started
 * handler in the file's globals. The two take functions empty those globals, and
 * check_url_handlers then polls the collected handlers for failures that show up after the start.
 */
#include "widgets/link.h"

#include <utility>

#include "os/process.h"
#include "params/plugin_row.h"

namespace quelvor::widgets {

std::string maker_url(std::string_view path) { return std::string(vendor_url()) + std::string(path); }

wx::Rect panel_link(wx::Ui& ui, float x, float y, wx::HAlign align, std::string_view text, std::string_view url,
                    std::string_view id_key, wx::Color colour, wx::Color hover) {
  wx::Painter p = ui.painter();
  wx::FontId font{11, wx::Family::proportional};
  wx::Vec2 size = p.text_size(text, font);
  float left = align == wx::HAlign::left ? x : align == wx::HAlign::center ? x - size.x / 2 : x - size.x;
  wx::Rect r{{left, y - size.y / 2}, {left + size.x, y + size.y / 2}};
  // The clickable area reaches 2 points beyond the text on every side, but the returned rectangle
  // is the text's own.
  wx::Response resp = ui.interact(r.expand(2), ui.make_id("panel_link", id_key), wx::Sense::click_only());
  p.text({r.min.x, (r.min.y + r.max.y) / 2}, wx::Align2::left_center(), text, font, resp.hovered ? hover : colour);
  if (resp.hovered) {
    // Scales a channel by 153 / 255, or 60 %, with rounding: 200 becomes 120. Alpha is scaled
    // along with the colours because a premultiplied colour fades only if all four shrink
    // together.
    auto ch = [](uint8_t c) { return static_cast<uint8_t>((c * 153 + 127) / 255); };
    p.line_segment({r.min.x, r.max.y}, {r.max.x, r.max.y},
                   {1, wx::Color::premultiplied(ch(hover.r), ch(hover.g), ch(hover.b), ch(hover.a))});
    ui.set_cursor(wx::CursorIcon::pointing_hand);
  }
  if (resp.clicked) open_url(url);
  return r;
}

// Only the URL's letters are folded to lower case, so the prefixes must be written in lower case.
// The control-character loop reads bytes as unsigned; as signed values, UTF-8 bytes above 0x7f
// could be negative and be refused.
bool url_allowed(std::string_view url) {
  // The scheme in ASCII letters of either case, whatever the process locale.
  auto starts_ci = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      const char c = url[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
  };
  if (!(starts_ci("https://") || starts_ci("quelvor://"))) return false;
  // No control characters: the handler gets exactly what was shown.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

namespace {
// UI thread only, like open_url.
UrlObserver g_url_observer = nullptr;
// Holds one text only: a newer failure replaces one not yet taken, and a later success doesn't
// clear it.
std::optional<std::string> g_open_failure;
std::vector<platform::UrlHandlerWatch> g_started;

std::string failure_text(std::string_view why) { return "cannot open the link: " + std::string(why); }
}  // namespace

void set_url_observer(UrlObserver observer) { g_url_observer = observer; }

// While an observer is set it also stands in for the url_allowed check, so it receives refused
// addresses too. An error from any of the branches is recorded.
Status open_url(std::string_view url) {
  Status answer;
  if (g_url_observer != nullptr) answer = g_url_observer(url);
  else if (!url_allowed(url)) answer = std::unexpected(std::string("only https and quelvor:// addresses are opened"));
  else if (auto started = platform::open_url(url)) g_started.push_back(std::move(*started));
  else answer = std::unexpected(std::move(started.error()));
  if (!answer) g_open_failure = failure_text(answer.error());
  return answer;
}

// Exchanging with nullopt really empties the slot; a plain move would leave the optional holding a
// moved-from string, and the failure would be reported again.
std::optional<std::string> take_open_url_failure() { return std::exchange(g_open_failure, std::nullopt); }

std::vector<platform::UrlHandlerWatch> take_started_url_handlers() { return std::exchange(g_started, {}); }

std::optional<std::string> check_url_handlers(std::vector<platform::UrlHandlerWatch>& watched) {
  std::optional<std::string> failure;
  std::erase_if(watched, [&](platform::UrlHandlerWatch& w) {
    // The answer has two layers: no outer value means the handler hasn't answered and stays in the
    // list, while an inner error means it failed. If several fail in one call, the last one's text
    // is returned.
    const auto answer = w.check();
    if (answer && !*answer) failure = failure_text(answer->error());
    return answer.has_value();
  });
  return failure;
}

}  // namespace quelvor::widgets
