// Panel links: placement, the reacting margin and which URLs are passed on.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quelvor::widgets
