// Panel images: PNG decoding by colour type, size limits, and the cache.
#include <gtest/gtest.h>

#include <algorithm>

#include <png.h>

#include "widgets/image.h"
#include "wx/headless.h"

namespace quelvor::widgets {
namespace {

// A PNG file in memory of the given colour type and depth from raw rows.
std::vector<std::uint8_t> make_png(int w, int h, int color_type, int depth, const std::vector<std::uint8_t>& raw,
                                   const std::vector<png_color>& palette = {}, const std::vector<png_byte>& trns = {}) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // The callback must turn into a C function pointer, so it captures nothing and finds out through
  // the io pointer.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  // trns may be shorter than the palette; PNG treats the entries without a value as opaque.
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
  png_write_info(png, info);
  size_t rowbytes = png_get_rowbytes(png, info);
  std::vector<std::uint8_t> rows = raw;
  // Missing raw bytes are filled with zeros, so callers that care only about the size can pass an
  // empty list.
  rows.resize(rowbytes * size_t(h));
  for (int y = 0; y < h; ++y) png_write_row(png, rows.data() + size_t(y) * rowbytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PanelImage, ColourTypesExpandToStraightRgba) {
  auto ga = decode_panel_png(make_png(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 100}));
  ASSERT_TRUE(ga);
  EXPECT_EQ(ga->rgba, (std::vector<std::uint8_t>{200, 200, 200, 100}));
  // 0x80 is the two pixels 1 and 0 packed from the high bit: the first expands to 255, the second
  // to 0.
  auto bw = decode_panel_png(make_png(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}));
  ASSERT_TRUE(bw);
  EXPECT_EQ(bw->rgba, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
  auto pal = decode_panel_png(make_png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{10, 20, 30}, {40, 50, 60}}, {128}));
  ASSERT_TRUE(pal);
  EXPECT_EQ(pal->rgba, (std::vector<std::uint8_t>{10, 20, 30, 128, 40, 50, 60, 255}));
  // 16-bit samples are stored high byte first; of 0x1234 the decoder keeps 0x12.
  auto deep = decode_panel_png(make_png(1, 1, PNG_COLOR_TYPE_RGBA, 16, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->rgba, (std::vector<std::uint8_t>{0x12, 0x56, 0x9a, 0xde}));
}

TEST(PanelImage, SizeLimitsAndNonPng) {
  EXPECT_TRUE(decode_panel_png(make_png(4096, 1, PNG_COLOR_TYPE_GRAY, 8, {})));
  // Both limits are inclusive; 16 x 262144 x 4 is 16 MiB, well below the byte cap.
  EXPECT_TRUE(decode_panel_png(make_png(16, 262144, PNG_COLOR_TYPE_GRAY, 8, {})));
  EXPECT_FALSE(decode_panel_png(make_png(4097, 1, PNG_COLOR_TYPE_GRAY, 8, {})));
  EXPECT_FALSE(decode_panel_png(make_png(16, 262145, PNG_COLOR_TYPE_GRAY, 8, {})));
  // Width and height are each in range here, but 4096 x 8192 x 4 is 128 MiB.
  EXPECT_FALSE(decode_panel_png(make_png(4096, 8192, PNG_COLOR_TYPE_GRAY, 8, {}))) << "over the 64 MiB pixel cap";
  // Nine bytes pass the length check, so the signature comparison has to refuse them.
  EXPECT_FALSE(decode_panel_png({'n', 'o', 't', ' ', 'p', 'n', 'g', '!', 0}));
  auto good = make_png(4, 4, PNG_COLOR_TYPE_RGB, 8, {});
  // Half the file still holds the whole signature, so the failure comes from libpng running out of
  // bytes.
  good.resize(good.size() / 2);
  EXPECT_FALSE(decode_panel_png(good)) << "truncated";
}

TEST(PanelImage, CacheSharesTexturesAndRemembersFailures) {
  wx::Harness h;
  ImageStore store;
  store.images["knob"] = make_png(2, 2, PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  store.images["broken"] = {1, 2, 3};
  TextureRef a = load_panel_image(store, h.ctx(), "knob");
  ASSERT_TRUE(a);
  store.images["knob"] = {};  // a second call must not decode again
  TextureRef b = load_panel_image(store, h.ctx(), "knob");
  EXPECT_EQ(a, b);
  EXPECT_EQ(h.ctx().find_texture("kqv-panel-knob"), a->id());
  EXPECT_FALSE(load_panel_image(store, h.ctx(), "broken"));
  // Valid bytes now stand under the name, yet the null kept by the first try is what comes back.
  store.images["broken"] = make_png(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0});
  EXPECT_FALSE(load_panel_image(store, h.ctx(), "broken")) << "a failure stays failed";
  EXPECT_FALSE(load_panel_image(store, h.ctx(), "missing"));
  EXPECT_TRUE(store.cache.contains("missing"));
  // The id is saved before the handles go. a, b and the cache entry share one texture, which is
  // freed only once all three are dropped, while the harness still holds the context.
  wx::TextureId id = a->id();
  a.reset();
  b.reset();
  store.cache.clear();
  EXPECT_FALSE(h.ctx().texture_size(id)) << "the last copy frees the texture";
}

// A built-in PNG: decoded once into a premultiplied texture under its name;
// a failure is kept, so the picture is never tried again in that context.
TEST(PanelImage, BuiltInPngIsDecodedOnceAndAFailureStays) {
  wx::Harness h;
  // Colour is scaled by alpha: (200 x 128 + 127) / 255 = 100 and (100 x 128 + 127) / 255 = 50;
  // alpha stays 128.
  const std::vector<std::uint8_t> png = make_png(1, 1, PNG_COLOR_TYPE_RGBA, 8, {200, 100, 0, 128});
  const std::string bytes(png.begin(), png.end());
  TextureRef a = cached_png_texture(h.ctx(), "a-mark", bytes);
  ASSERT_TRUE(a);
  EXPECT_EQ(h.ctx().find_texture("a-mark"), a->id());
  // Passing no bytes shows that the kept texture is found before bytes is looked at.
  EXPECT_EQ(cached_png_texture(h.ctx(), "a-mark", std::nullopt), a) << "kept, not decoded again";
  const auto delta = h.ctx().all_textures();
  const auto img = std::find_if(delta.set.begin(), delta.set.end(), [&](const wx::TextureImage& t) { return t.id == a->id(); });
  ASSERT_NE(img, delta.set.end());
  ASSERT_TRUE(img->rgba);
  EXPECT_EQ(*img->rgba, (std::vector<std::uint8_t>{100, 50, 0, 128}));  // premultiplied
  EXPECT_FALSE(cached_png_texture(h.ctx(), "b-mark", std::string("not a png")));
  EXPECT_FALSE(cached_png_texture(h.ctx(), "b-mark", bytes)) << "a failure stays failed";
  // Having no bytes on the first call counts as a failure and gives null.
  EXPECT_FALSE(cached_png_texture(h.ctx(), "c-mark", std::nullopt));
}

}  // namespace
}  // namespace quelvor::widgets
