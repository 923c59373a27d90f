// Text in any script: the glyphs of the family's fonts come into the atlas as
// text asks for them, the first font that has a glyph drawing it.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "wx/fonts.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::wx {
namespace {

constexpr float text_px = 13.0f;  // a baked size: glyphs land on the image texel for texel
const Color clear = Color::rgb(0, 0, 0);

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(c);
    i += size_t(n);
  }
  return out;
}

// Frames of text drawn white on black in a family; the textures as a painter
// keeps them. The serif family's face comes as a panel's loader brings it.
struct Drawn {
  Harness h{{240, 40}};
  TextureStore store;
  Family family;
  bool primed = false;
  explicit Drawn(Family f = Family::proportional) : family(f) {
    if (f == Family::serif) {
      EXPECT_TRUE(h.ctx().shared_fonts()->add_font("sampler-serif", read_serif_font(), f));
    }
  }
  Image draw(const std::string& text, int frames = 2) {
    if (!primed) store.apply(h.ctx().all_textures());
    primed = true;
    FrameOutput out;
    for (int i = 0; i < frames; ++i) {
      out = h.frame([&](Ui& ui) {
        ui.painter().text({4, 4}, Align2::left_top(), text, FontId{text_px, family}, Color::white());
      });
      store.apply(out.textures);
    }
    return rasterise(out.draw, store, clear);
  }
};

// The lit pixels of an image, cut to their bounding box.
struct Ink {
  int width = 0, height = 0;
  std::vector<int> v;  // coverage 0..255, row-major
  long total() const {
    long t = 0;
    for (int x : v) t += x;
    return t;
  }
};

Ink ink_of(const Image& img) {
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.at(x, y).r > 0) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  Ink ink;
  if (x1 < 0) return ink;
  ink.width = x1 - x0 + 1;
  ink.height = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) ink.v.push_back(img.at(x, y).r);
  return ink;
}

// How far two inks differ, as a share of their coverage (0: the same pixels).
double difference(const Ink& a, const Ink& b) {
  if (a.width != b.width || a.height != b.height) return 1.0;
  long diff = 0;
  for (size_t i = 0; i < a.v.size(); ++i) diff += std::abs(a.v[i] - b.v[i]);
  return double(diff) / double(std::max(1L, std::max(a.total(), b.total())));
}

// One of the system's families, opened with FreeType as the atlas's builder
// opens it: its glyphs at a pixel size, hinted lightly. The serif and
// monospace families are their own face, then the proportional family's
// fallback.
struct Faces {
  FontData fonts = load_system_fonts();
  std::vector<uint8_t> serif;
  FT_Library lib = nullptr;
  std::vector<FT_Face> faces;
  explicit Faces(Family f = Family::proportional) {
    FT_Init_FreeType(&lib);
    std::vector<const std::vector<uint8_t>*> family;
    if (f == Family::proportional) {
      for (const auto& bytes : fonts.proportional) family.push_back(&bytes);
    } else {
      if (f == Family::serif) serif = read_serif_font();
      for (const auto& bytes : f == Family::serif ? std::span(&serif, 1) : std::span(fonts.monospace))
        family.push_back(&bytes);
      for (size_t n = fonts.proportional.size() - fonts.fallbacks; n < fonts.proportional.size(); ++n)
        family.push_back(&fonts.proportional[n]);
    }
    for (const auto* bytes : family) {
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(lib, bytes->data(), FT_Long(bytes->size()), 0, &face) == 0) faces.push_back(face);
    }
  }
  ~Faces() {
    for (FT_Face f : faces) FT_Done_Face(f);
    FT_Done_FreeType(lib);
  }
  // The first face that holds c, or -1.
  int first_holding(char32_t c) const {
    for (size_t i = 0; i < faces.size(); ++i)
      if (FT_Get_Char_Index(faces[i], c) != 0) return int(i);
    return -1;
  }
  Ink glyph(int face_index, char32_t c) const {
    FT_Face face = faces[size_t(face_index)];
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.height = FT_Long(text_px * 64.0f);
    FT_Request_Size(face, &req);
    Ink ink;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
      return ink;
    const FT_Bitmap& b = face->glyph->bitmap;
    // Cut to the lit pixels, as ink_of does.
    int x0 = int(b.width), y0 = int(b.rows), x1 = -1, y1 = -1;
    for (int y = 0; y < int(b.rows); ++y)
      for (int x = 0; x < int(b.width); ++x)
        if (b.buffer[y * b.pitch + x] > 0) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return ink;
    ink.width = x1 - x0 + 1;
    ink.height = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) ink.v.push_back(b.buffer[y * b.pitch + x]);
    return ink;
  }
};

// Each letter of Greek, Cyrillic and Vietnamese words draws its own glyph,
// from the first font of the family that has it; a letter only the
// fallback faces hold (Armenian past Inter, Hebrew and Arabic past Inter and
// DejaVu Serif, Hebrew past DejaVu Sans Mono, Japanese where a CJK face is
// installed) draws from that face. Characters beyond U+FFFF too (an emoji
// and a mathematical letter DejaVu holds). The serif title and monospace
// families end in the same fallback as the proportional one.
TEST(WxGlyphs, EveryScriptDrawsTheGlyphsOfTheFamilysFirstFontThatHasThem) {
  const bool cjk = find_system_fonts().wide.has_value();
  constexpr int last = -1;  // the family's last font: its CJK face, where one is installed
  struct Case {
    const char* text;
    int face;  // the family's font expected to draw its letters beyond ASCII
  };
  struct FamilyCases {
    Family family;
    std::vector<Case> cases;
  };
  const FamilyCases families[] = {
      {Family::proportional,
       {{"λόγος", 0}, {"Жук", 0}, {"Tiếng Việt", 0}, {"Ֆիզիկա", 1}, {"שלום", 1}, {"سلام", 1}, {"ひらがな 日本", last},
        {"\U0001F600 \U0001D538", 1}}},
      {Family::serif,
       {{"λόγος", 0}, {"Жук", 0}, {"שלום", 1}, {"سلام", 1}, {"ひらがな 日本", last}, {"\U0001D538", 0}, {"\U0001F600", 1}}},
      {Family::monospace,
       {{"λόγος", 0}, {"Жук", 0}, {"Ֆիզիկա", 0}, {"שלום", 1}, {"ひらがな 日本", last}, {"\U0001F600 \U0001D538", 1}}},
  };
  for (const FamilyCases& f : families) {
    SCOPED_TRACE(f.family == Family::serif       ? "serif"
                 : f.family == Family::monospace ? "monospace"
                                                 : "proportional");
    Faces fam(f.family);
    ASSERT_GE(fam.faces.size(), 2u) << "the family's own face and its fallback";
    Drawn d(f.family);
    const Ink stand_in = ink_of(d.draw("?"));
    ASSERT_GT(stand_in.total(), 0);
    for (const Case& c : f.cases) {
      if (c.face == last && !cjk) continue;  // drawn as the stand-in, as without the face
      const int face = c.face == last ? int(fam.faces.size()) - 1 : c.face;
      SCOPED_TRACE(c.text);
      // The word at once: none of its letters is the stand-in any more.
      std::string with_stand_ins;
      for (char32_t cp : code_points(c.text)) with_stand_ins += cp < 0x80 ? utf8(cp) : "?";
      EXPECT_GT(difference(ink_of(d.draw(c.text)), ink_of(d.draw(with_stand_ins))), 0.2);
      for (char32_t cp : code_points(c.text)) {
        if (cp < 0x80) continue;
        SCOPED_TRACE(utf8(cp));
        ASSERT_EQ(fam.first_holding(cp), face);
        const Ink drawn = ink_of(d.draw(utf8(cp)));
        EXPECT_GT(difference(drawn, stand_in), 0.2) << "not the stand-in";
        EXPECT_LT(difference(drawn, fam.glyph(face, cp)), 0.05) << "the font's own glyph";
      }
    }
  }
  Faces fam;
  const Ink stand_in = ink_of(Drawn().draw("?"));
  // A glyph is in the atlas from the frame after the one that first drew it.
  Drawn fresh;
  (void)fresh.draw("abc");
  EXPECT_LT(difference(ink_of(fresh.draw("Ж", 1)), stand_in), 0.05) << "the frame that meets it";
  EXPECT_LT(difference(ink_of(fresh.draw("Ж", 1)), fam.glyph(0, U'Ж')), 0.05) << "the next frame";
}

// A character no font of the family holds draws as the stand-in, in any plane.
TEST(WxGlyphs, ACharacterNoFontHoldsDrawsTheStandIn) {
  Faces fam;
  Drawn d;
  const Ink stand_in = ink_of(d.draw("?"));
  struct Case {
    char32_t c;
    const char* why;
  };
  const Case cases[] = {
      {U'\u0F40', "Tibetan"},
      {U'\U0001F3B9', "an emoji beyond U+FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(fam.first_holding(c.c), -1) << "in none of the family's fonts";
    EXPECT_LT(difference(ink_of(d.draw(utf8(c.c), 3)), stand_in), 0.05);
  }
}

// However many distinct characters text asks for, the atlas's texture stays
// within its bound, at any pixel density; what it refused draws the stand-in
// and what it took first keeps drawing.
TEST(WxGlyphs, TheAtlasKeepsItsBoundUnderAFloodOfCharacters) {
  Faces fam;
  Harness h({1600, 200});
  TextureStore store;
  store.apply(h.ctx().all_textures());
  // Every character the family's fonts hold, in lines of 400.
  std::vector<std::vector<char32_t>> lines(1);
  for (char32_t c = 0x100; c < 0xFFFD; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    if (fam.first_holding(c) < 0) continue;
    if (lines.back().size() == 400) lines.emplace_back();
    lines.back().push_back(c);
  }
  ASSERT_GT(lines.size(), 6u);
  auto text_of = [](const std::vector<char32_t>& cs) {
    std::string s;
    for (char32_t c : cs) s += utf8(c);
    return s;
  };
  auto atlas_bytes = [&] {
    const auto size = h.ctx().texture_size(font_texture);
    return size ? std::size_t(size->x) * std::size_t(size->y) * 4 : 0;
  };
  // Characters drawn one to a cell of a grid; each cell's ink.
  auto cells_of = [&](const std::vector<char32_t>& cs, float size) {
    const float cell = size * 1.4f;
    const int columns = 40;
    h.set_size({cell * columns, cell * float(cs.size() / columns + 1)}, 1.0f);
    FrameOutput out;
    for (int i = 0; i < 3; ++i) {
      out = h.frame([&](Ui& ui) {
        for (size_t k = 0; k < cs.size(); ++k)
          ui.painter().text({cell * float(k % columns) + 2.0f, cell * float(k / columns) + 2.0f}, Align2::left_top(),
                            utf8(cs[k]), FontId{size}, Color::white());
      });
      store.apply(out.textures);
    }
    const Image img = rasterise(out.draw, store, clear);
    std::vector<Ink> inks;
    for (size_t k = 0; k < cs.size(); ++k) {
      Image one{int(cell), int(cell), {}};
      for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x) {
          const Color c = img.at(int(cell * float(k % columns)) + x, int(cell * float(k / columns)) + y);
          one.rgba.insert(one.rgba.end(), {c.r, c.g, c.b, c.a});
        }
      inks.push_back(ink_of(one));
    }
    return inks;
  };
  store.apply(h.frame(nullptr).textures);
  const std::size_t latin_only = atlas_bytes();
  ASSERT_GT(latin_only, 0u);
  const Ink first_drawn = cells_of({U'Ж'}, 40.0f)[0];
  for (float ppp : {1.0f, 2.0f}) {
    SCOPED_TRACE(ppp);
    h.set_size({1600, 200}, ppp);
    for (const auto& l : lines) {
      store.apply(
          h.frame([&](Ui& ui) { ui.painter().text({4, 4}, Align2::left_top(), text_of(l), FontId{40}, Color::white()); })
              .textures);
      EXPECT_LE(atlas_bytes(), font_atlas_byte_limit(ppp));
    }
    store.apply(h.frame(nullptr).textures);
    EXPECT_LE(atlas_bytes(), font_atlas_byte_limit(ppp));
    EXPECT_GT(atlas_bytes(), latin_only) << "the atlas took what it could";
  }
  // Back at 1: more characters at another size than the atlas's kept room
  // can take; the rest are the stand-in.
  const auto& a = lines[lines.size() - 3];
  const auto& b = lines[lines.size() - 2];
  std::vector<char32_t> more = a;
  more.insert(more.end(), b.begin(), b.end());
  more.push_back(U'?');
  const std::vector<Ink> inks = cells_of(more, 27.0f);
  EXPECT_LE(atlas_bytes(), font_atlas_byte_limit(1.0f));
  int stand_ins = 0;
  for (size_t k = 0; k + 1 < inks.size(); ++k) stand_ins += difference(inks[k], inks.back()) < 0.05;
  EXPECT_GT(stand_ins, 100) << "refused: the stand-in";
  EXPECT_LT(stand_ins, int(inks.size()) - 1) << "what fits is taken";
  EXPECT_LT(difference(cells_of({U'Ж'}, 40.0f)[0], first_drawn), 0.05) << "taken first, still drawn";
}

// A field holds a bounded number of bytes: text longer than that is cut
// between two letters, never inside one, so typing on after it keeps every
// letter it shows.
TEST(WxGlyphs, AFieldCutsLongTextBetweenLetters) {
  Harness h;
  std::string text;
  for (int i = 0; i < 140; ++i) text += "ж";  // two bytes each
  auto draw = [&](Ui& ui) { ui.text_edit(ui.make_id("t"), {{10, 10}, {400, 30}}, text, {12}, false); };
  h.click({50, 20}, draw);
  h.key(Key::end, true);
  h.frame(draw);
  h.key(Key::end, false);
  h.type("!");
  h.frames(2, draw);
  std::string expected;
  for (int i = 0; i < 127; ++i) expected += "ж";
  EXPECT_EQ(text, expected + "!");
}

}  // namespace
}  // namespace quelvor::wx
