// The CPU rasteriser against pixels we can reason about, PNG round trips and
// the golden comparison itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::wx {
namespace {

// Draws small scenes through the harness, paints them on the CPU rasteriser and checks single
// pixels whose colour follows from the geometry, then sends an image through PNG and the golden
// comparison. The tests share render(), which runs one frame, applies that frame's texture changes
// and paints its draw data. The texture store is new on each call, so a scene sees just the
// textures its own frame uploads.
Image render(Harness& h, const std::function<void(Ui&)>& draw, Color clear = Color::hex(0x191b1e)) {
  TextureStore store;
  FrameOutput out = h.frame(draw);
  store.apply(out.textures);
  return rasterise(out.draw, store, clear);
}

TEST(WxRaster, FillsStrokeInsideEdgeAndBlendsPremultiplied) {
  Harness h({64, 48});
  Image img = render(h, [](Ui& ui) {
    Painter p = ui.painter();
    p.rect({{8, 8}, {40, 40}}, CornerRadii::same(0), Color::rgb(200, 40, 40), Stroke{4, Color::rgb(0, 0, 255)});
    // Half-transparent white over the background.
    p.rect({{44, 8}, {60, 24}}, {}, Color::premultiplied(128, 128, 128, 128));
  });
  ASSERT_EQ(img.width, 64);
  EXPECT_EQ(img.at(24, 24), Color::rgb(200, 40, 40));
  // The 4 wide stroke covers x = 8 to 12, so pixel 9 is blue and pixel 6 is still background.
  EXPECT_EQ(img.at(9, 24), Color::rgb(0, 0, 255)) << "the stroke lies inside the edge";
  EXPECT_EQ(img.at(6, 24), Color::hex(0x191b1e)) << "nothing outside it";
  Color mixed = img.at(52, 16);
  // One minus source alpha leaves about half of the background's red: 128 + 25 x 127 / 255 is
  // about 140.
  EXPECT_NEAR(mixed.r, 128 + 0x19 / 2, 2);
  EXPECT_EQ(mixed.a, 255);
}

TEST(WxRaster, ScaleDoublesTheImageAndClipHolds) {
  Harness h({32, 32}, 2.0f);
  Image img = render(h, [](Ui& ui) {
    Painter p = ui.painter().with_clip({{0, 0}, {16, 32}});
    p.rect({{4, 4}, {28, 28}}, {}, Color::rgb(0, 255, 0));
  });
  ASSERT_EQ(img.width, 64);
  // Physical pixel (20, 30) is logical (10, 15), inside the rectangle and the clip. Pixel (40, 30)
  // is logical (20, 15), still inside the rectangle but right of the clip's edge at 16.
  EXPECT_EQ(img.at(20, 30), Color::rgb(0, 255, 0));
  EXPECT_EQ(img.at(40, 30), Color::hex(0x191b1e)) << "clipped away";
}

TEST(WxRaster, TextDrawsGlyphPixels) {
  Harness h({80, 24});
  Image img = render(h, [](Ui& ui) {
    ui.painter().text({4, 4}, Align2::left_top(), "MMMM", FontId{14, Family::proportional}, Color::white());
  });
  int lit = 0;
  // Counts pixels well above the background, whose red is 0x19 = 25.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) lit += img.at(x, y).r > 120;
  EXPECT_GT(lit, 30) << "four capitals leave strokes";
  EXPECT_EQ(img.at(70, 20), Color::hex(0x191b1e));
}

TEST(WxRaster, RoundedImageCutsItsCornersAndKeepsItsTextureRange) {
  Harness h({64, 48});
  // A 2 x 1 texture: red on the left, blue on the right.
  const TextureId tex = h.ctx().load_texture("halves", 2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
  Image img = render(h, [&](Ui& ui) {
    ui.painter().image_rounded(tex, {{8, 8}, {56, 40}}, CornerRadii{12, 12, 0, 0}, {{0, 0}, {1, 1}}, Color::white());
  });
  const Color clear = Color::hex(0x191b1e);
  // The corner's arc has radius 12 around (20, 20), and the pixel at (9, 9) lies almost 15 away
  // from that centre.
  EXPECT_EQ(img.at(9, 9), clear) << "the rounded top-left corner";
  EXPECT_EQ(img.at(54, 9), clear) << "the rounded top-right corner";
  EXPECT_NE(img.at(9, 38), clear) << "the square bottom-left corner";
  EXPECT_NE(img.at(54, 38), clear) << "the square bottom-right corner";
  // These two lie at about 14% and 89% of the image's width, well inside the red and the blue
  // half.
  EXPECT_GT(img.at(14, 24).r, 200);
  EXPECT_GT(img.at(50, 24).b, 200);
  EXPECT_EQ(img.at(4, 24), clear) << "nothing outside it";
}

TEST(WxGolden, RoundTripMatchesAndAChangeIsCaught) {
  quelvor::testing::TempFolder dir;
  Harness h({48, 32});
  Image a = render(h, [](Ui& ui) {
    ui.painter().circle({24, 16}, 10, Color::hex(0xe3a545), Stroke{1.5f, Color::white()});
  });
  std::filesystem::path golden = dir.path() / "circle.png";
  ASSERT_TRUE(write_png(golden, a));
  auto back = read_png(golden);
  ASSERT_TRUE(back);
  // Equality is exact because the opaque clear colour leaves the pixels opaque, so the conversion
  // to straight alpha and back changes nothing. Translucent pixels could come back rounded.
  EXPECT_EQ(back->rgba, a.rgba);
  // Must be set before the first comparison that fails, since the check for circle.actual.png
  // below looks in this folder.
  quelvor::platform::set_environment_variable("QUELVOR_GOLDEN_OUT", quelvor::platform::path_to_utf8(dir.path()));
  EXPECT_TRUE(compare_golden(a, golden).matches);
  Image b = render(h, [](Ui& ui) { ui.painter().circle({26, 16}, 10, Color::hex(0xe3a545)); });
  GoldenResult r = compare_golden(b, golden);
  EXPECT_FALSE(r.matches);
  EXPECT_GT(r.bad_pixels, 10);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "circle.actual.png"));
  EXPECT_FALSE(compare_golden(a, dir.path() / "missing.png").matches);
  EXPECT_FALSE(read_png(dir.path() / "missing.png"));
}

}  // namespace
}  // namespace quelvor::wx
