// Panel links: placement, the reacting margin and which URLs are passed on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "widgets/link.h"
#include "wx/headless.h"

namespace quelvor::widgets {
namespace {

TEST(PanelLink, PlacementAndHoverLook) {
  wx::Harness h;
  wx::Rect left, centre, right;
  auto draw = [&](wx::Ui& ui) {
    left = panel_link(ui, 100, 50, wx::HAlign::left, "made by", "https://a", "l", wx::Color::hex(0x8c97ab),
                      wx::Color::hex(0xe6eaf2));
    centre = panel_link(ui, 100, 100, wx::HAlign::center, "made by", "https://a", "c", {}, {});
    right = panel_link(ui, 100, 150, wx::HAlign::right, "made by", "https://a", "r", {}, {});
  };
  h.frame(draw);
  EXPECT_FLOAT_EQ(left.min.x, 100);
  EXPECT_NEAR(centre.center().x, 100, 1e-3);
  EXPECT_FLOAT_EQ(right.max.x, 100);
  EXPECT_NEAR(left.center().y, 50, 1e-3);
  // 1.5 points left of the text still hovers (2-point margin).
  h.move({98.5f, 50});
  h.frame(draw);
  auto out = h.frame(draw);
  EXPECT_EQ(out.cursor, wx::CursorIcon::pointing_hand);
  bool underline = false;
  for (auto& s : out.shapes)
    underline |= s.kind == wx::Shape::Kind::line && s.stroke.color == wx::Color::premultiplied(138, 140, 145, 153);
  EXPECT_TRUE(underline);
}

TEST(PanelLink, OnlyHttpsAndOwnSchemeAreOpened) {
  EXPECT_TRUE(url_allowed("https://quelvor.com/plugins/lurra/?from=plugin"));
  EXPECT_TRUE(url_allowed("quelvor://transcribe?x=1"));
  EXPECT_TRUE(url_allowed("HTTPS://quelvor.com"));
  EXPECT_FALSE(url_allowed("http://quelvor.com"));
  EXPECT_FALSE(url_allowed("file:///etc/passwd"));
  EXPECT_FALSE(url_allowed("--help"));
  EXPECT_FALSE(url_allowed("https://x\n--y"));
  EXPECT_EQ(maker_url("/instruments/pelk/").substr(0, 8), "https://");
}

// The opener's answer for the next clicks; what it was asked to open.
std::optional<std::string> g_refusal;
std::vector<std::string> g_asked;

// A click whose open fails leaves its reason for the status line; one that
// opens leaves nothing, and a reason is taken once.
TEST(PanelLink, AClickThatOpensNothingLeavesWhy) {
  set_url_observer([](std::string_view url) -> Status {
    g_asked.emplace_back(url);
    if (g_refusal) return std::unexpected(*g_refusal);
    return {};
  });
  (void)take_open_url_failure();
  wx::Harness h;
  auto draw = [&](wx::Ui& ui) { panel_link(ui, 100, 50, wx::HAlign::left, "made by", "https://a", "l", {}, {}); };
  h.frame(draw);
  const struct {
    std::optional<std::string> refusal;
    std::optional<std::string> shown;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"xdg-open could not be started: Permission denied", "cannot open the link: xdg-open could not be started: Permission denied"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal.value_or("opens"));
    g_refusal = c.refusal;
    g_asked.clear();
    h.click({110, 50}, draw);
    EXPECT_EQ(g_asked, std::vector<std::string>{"https://a"});
    EXPECT_EQ(take_open_url_failure(), c.shown);
    EXPECT_EQ(take_open_url_failure(), std::nullopt);
  }
  set_url_observer(nullptr);
}

// Without a stand-in: a refused address, and on Linux a missing handler, say so.
TEST(PanelLink, ARefusedAddressOrAMissingHandlerSaysSo) {
  (void)take_open_url_failure();
  const Status refused = open_url("http://quelvor.example/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(take_open_url_failure(), "cannot open the link: " + refused.error());
  EXPECT_EQ(refused.error(), "only https and quelvor:// addresses are opened");
#ifndef _WIN32
  testing::EnvVar path{"PATH", "/nonexistent"};
  EXPECT_FALSE(open_url("https://quelvor.example/"));
  EXPECT_EQ(take_open_url_failure(), "cannot open the link: no program to open web addresses (xdg-open) was found");
#endif
}

}  // namespace
}  // namespace quelvor::widgets
