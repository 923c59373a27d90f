// The atlas's glyphs: each family's fonts baked at a few sizes over the base
// ranges, and the glyphs beyond them that text brings in as it needs them.
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "wx/context_impl.h"

namespace quelvor::wx {

namespace {

// Room kept in the atlas for glyphs that text brings in after a build (both
// sides times the density rounded up).
constexpr int reserve_width = 512, reserve_height = 256;

const ImWchar* glyph_ranges() {
  static const ImWchar ranges[] = {
      0x0020, 0x017F,  // Latin-1 and Latin Extended-A
      0x0394, 0x0394,  // Delta
      0x03BC, 0x03BC,  // mu
      0x2010, 0x2044,  // dashes, quotes, bullet, ellipsis
      0x2150, 0x215E,  // vulgar fractions
      0x2190, 0x2199,  // arrows
      0x2212, 0x2212,  // minus
      0x221E, 0x221E,  // infinity
      0x2248, 0x2248,  // almost equal
      0x25A0, 0x25CF,  // shapes (triangles)
      0x2605, 0x2606,  // stars
      0x2713, 0x2713,  // check mark
      0x266D, 0x266F,  // flat, natural, sharp
      0,
  };
  return ranges;
}

// A glyph of text outside the base ranges that the atlas can take: a
// character of any plane, but not U+FFFD, whose glyph would replace '?' as
// the stand-in, nor the noncharacters beside it.
bool glyph_can_be_added(unsigned c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c >= 0xD800 && c < 0xE000) return false;
  if (c >= 0xFFFD && c <= 0xFFFF) return false;
  return c <= IM_UNICODE_CODEPOINT_MAX;
}

// The base ranges' code points (ASCII among them).
const CodePoints& base_glyphs() {
  static const CodePoints set = [] {
    CodePoints b;
    for (unsigned c = 0; c < 0x80; ++c) b.add(c);
    for (const ImWchar* r = glyph_ranges(); r[0]; r += 2)
      for (unsigned c = r[0]; c <= r[1]; ++c) b.add(c);
    return b;
  }();
  return set;
}

}  // namespace

void Context::Impl::note_rest(const ImFont* f, const char* p, const char* e) {
  int slot = -1;
  for (int n = 0; n < slot_count && slot < 0; ++n)
    if (baked[n / baked_count][n % baked_count] == f) slot = n;
  if (slot < 0) return;
  CodePoints& set = seen[slot];
  while (p < e) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, e);
    if (n <= 0) break;
    p += n;
    if (c < 0x80 || set.has(c)) continue;
    set.add(c);
    asked.push_back({slot, static_cast<ImWchar>(c)});
  }
}

void Context::Impl::reset_seen() {
  for (auto& set : seen) set = base_glyphs();
  for (const Added& a : added) seen[a.slot].add(a.c);
  for (const Added& a : asked) seen[a.slot].add(a.c);
  atlas_full = false;
}

void Context::Impl::close_faces() {
  for (auto& list : faces) {
    for (FT_Face face : list)
      if (face) FT_Done_Face(face);
    list.clear();
  }
  if (ft) FT_Done_FreeType(ft);
  ft = nullptr;
  faces_open = false;
  for (auto& set : looked_up) set.clear();
  for (auto& set : held) set.clear();
}

// Whether a face of family fam has a glyph for c; each answer is looked up
// once for as long as the fonts stay.
bool Context::Impl::family_holds(int fam, unsigned c) {
  if (!faces_open) {
    faces_open = true;
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
    for (int f = 0; f < family_count && ft; ++f)
      for (const std::vector<uint8_t>* data : family_files(f)) {
        FT_Face face = nullptr;
        if (data->empty() || FT_New_Memory_Face(ft, data->data(), FT_Long(data->size()), 0, &face) != 0)
          face = nullptr;
        faces[f].push_back(face);
      }
  }
  if (!looked_up[fam].has(c)) {
    looked_up[fam].add(c);
    for (FT_Face face : faces[fam])
      if (face && FT_Get_Char_Index(face, c) != 0) {
        held[fam].add(c);
        break;
      }
  }
  return held[fam].has(c);
}

bool Context::Impl::settle_glyphs(float ppp) {
  if (asked.empty()) return false;
  const std::vector<Added> now = std::exchange(asked, {});
  std::vector<Added> wanted;
  for (const Added& a : now)
    if (glyph_can_be_added(a.c) && family_holds(a.slot / baked_count, a.c)) wanted.push_back(a);
  // (The others keep the stand-in: they stay marked as seen.)
  if (wanted.empty()) return false;
  std::size_t left = 0;
  if (add_to_reserve(wanted, left)) return false;
  // A rebuild makes room for the rest, as far as the bound allows: a glyph
  // may take its em square at the baked size and the packing's padding, a
  // quarter more for the packing's waste. Glyphs wider than their em square
  // are caught by the bound after the build.
  const std::size_t limit = font_atlas_byte_limit(ppp) / 4;
  std::size_t room = atlas_texels < limit ? limit - atlas_texels : 0;
  bool any = false;
  for (std::size_t i = left; i < wanted.size(); ++i) {
    const Added& a = wanted[i];
    const float px = std::round(baked_sizes[a.slot % baked_count] * ppp) + 2.0f;
    const auto cost = static_cast<std::size_t>(px * px * 1.25f);
    if (atlas_full || cost > room) {
      atlas_full = true;
      continue;
    }
    room -= cost;
    added.push_back(a);
    any = true;
  }
  return any;
}

bool Context::Impl::add_to_reserve(const std::vector<Added>& glyphs, std::size_t& from) {
  if (reserve.w == 0) return false;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  TextureImage& tex = textures[font_texture];
  std::shared_ptr<std::vector<uint8_t>> rgba;  // a copy: the painter may still hold the last one
  const int tex_w = tex.width, tex_h = tex.height;
  std::vector<ImFont*> touched;
  bool all = true;
  for (; from < glyphs.size(); ++from) {
    const Added& a = glyphs[from];
    const int fam = a.slot / baked_count;
    ImFont* font = baked[fam][a.slot % baked_count];
    const std::vector<int>& configs = slot_configs[a.slot];
    int n = 0;
    while (n < int(faces[fam].size()) && !(faces[fam][size_t(n)] && FT_Get_Char_Index(faces[fam][size_t(n)], a.c)))
      ++n;
    if (!font || n >= int(configs.size()) || configs[size_t(n)] < 0) continue;  // the stand-in
    const ImFontConfig& cfg = atlas->ConfigData[configs[size_t(n)]];
    FT_Face face = faces[fam][size_t(n)];
    // As the atlas's builder draws a glyph: the size by the face's real
    // height, light hinting, coverage rendered whole.
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.height = FT_Long(std::floor(cfg.SizePixels * 64.0f));
    const FT_UInt index = FT_Get_Char_Index(face, a.c);
    if (FT_Request_Size(face, &req) != 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
      continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int gw = int(bm.width), gh = int(bm.rows);
    const int left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
    const float hinted_advance = float((face->glyph->advance.x + 63) >> 6);
    // A place on the current shelf, else on a new one.
    const int pad = atlas->TexGlyphPadding;
    Reserve& r = reserve;
    if (r.shelf_x + gw + pad > r.w) {
      r.shelf_y += r.shelf_h;
      r.shelf_x = 0;
      r.shelf_h = 0;
    }
    if (gw + pad > r.w || r.shelf_y + gh + pad > r.h) {
      all = false;
      break;
    }
    const int tx = r.x + r.shelf_x + pad, ty = r.y + r.shelf_y + pad;
    r.shelf_x += gw + pad;
    r.shelf_h = std::max(r.shelf_h, gh + pad);
    if (!rgba) rgba = std::make_shared<std::vector<uint8_t>>(*tex.rgba);
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) {
        const uint8_t v = bm.buffer[y * bm.pitch + x];
        uint8_t* px = &(*rgba)[(size_t(ty + y) * size_t(tex_w) + size_t(tx + x)) * 4];
        px[0] = px[1] = px[2] = px[3] = v;  // white, premultiplied
      }
    const float x0 = float(left) + cfg.GlyphOffset.x, y0 = float(-top) + cfg.GlyphOffset.y + std::round(font->Ascent);
    font->AddGlyph(&cfg, a.c, x0, y0, x0 + float(gw), y0 + float(gh), float(tx) / float(tex_w), float(ty) / float(tex_h),
                   float(tx + gw) / float(tex_w), float(ty + gh) / float(tex_h), hinted_advance);
    // The unhinted advance, as fix_advances gives the built glyphs.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
      font->Glyphs.back().AdvanceX = float(face->glyph->linearHoriAdvance) / 65536.0f;
    if (std::find(touched.begin(), touched.end(), font) == touched.end()) touched.push_back(font);
    added.push_back(a);  // and in every later build
  }
  for (ImFont* f : touched) f->BuildLookupTable();
  if (rgba) {
    tex.rgba = std::move(rgba);
    std::erase_if(delta.set, [](const TextureImage& t) { return t.id == font_texture; });
    delta.set.push_back(tex);
  }
  return all;
}

// Builds the atlas at ppp with the glyphs of `added`; when the texture comes
// out beyond its bound, the newest of them are left out, half of those since
// the last build that kept the bound at a time, until it keeps it.
void Context::Impl::build_fonts(float ppp) {
  if (ppp != baked_ppp) added_at_last_fit = 0;
  // The kept room grows with what text brought in, so that a panel of many
  // scripts rebuilds a few times rather than once per screenful of letters.
  std::size_t area = 0;
  for (const Added& a : added) {
    const float px = std::round(baked_sizes[a.slot % baked_count] * ppp) + 2.0f;
    area += static_cast<std::size_t>(px * px);
  }
  int rows = int(area / std::size_t(reserve_width * std::max(1, int(std::ceil(ppp)))));
  for (;;) {
    build_atlas(ppp, rows);
    if (atlas_texels * 4 <= font_atlas_byte_limit(ppp) || (added.empty() && rows == 0)) break;
    if (rows > 0) {  // the grown room first
      rows = 0;
      continue;
    }
    std::size_t keep = added_at_last_fit < added.size() ? added_at_last_fit + (added.size() - added_at_last_fit) / 2
                                                        : added.size() / 2;
    added.resize(keep);
    added_at_last_fit = std::min(added_at_last_fit, keep);
    atlas_full = true;
  }
  added_at_last_fit = added.size();
}

void Context::Impl::build_atlas(float ppp, int reserve_rows) {
  // Each baked font's ranges: the base ones, then the runs of its added glyphs.
  for (int n = 0; n < slot_count; ++n) {
    std::vector<ImWchar>& r = slot_ranges[n];
    r.clear();
    for (const ImWchar* b = glyph_ranges(); b[0]; ++b) r.push_back(*b);
    std::vector<ImWchar> mine;
    for (const Added& a : added)
      if (a.slot == n) mine.push_back(a.c);
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    for (size_t i = 0; i < mine.size();) {
      size_t j = i;
      while (j + 1 < mine.size() && mine[j + 1] == mine[j] + 1) ++j;
      r.push_back(mine[i]);
      r.push_back(mine[j]);
      i = j + 1;
    }
    r.push_back(0);
  }
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (int fam = 0; fam < family_count; ++fam) {
    const auto family = family_files(fam);
    for (int i = 0; i < baked_count; ++i) {
      float px = std::round(baked_sizes[i] * ppp);
      baked[fam][i] = nullptr;
      std::vector<int>& configs = slot_configs[fam * baked_count + i];
      configs.assign(family.size(), -1);
      if (fam >= 2 && family.empty()) continue;  // stands in by the proportional face
      for (size_t n = 0; n < family.size(); ++n) {
        if (family[n]->empty()) continue;
        configs[n] = atlas->ConfigData.Size;
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.PixelSnapH = false;
        cfg.SizePixels = px;
        cfg.EllipsisChar = 0x2026;
        cfg.MergeMode = baked[fam][i] != nullptr;
        ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<uint8_t*>(family[n]->data()),
                                                static_cast<int>(family[n]->size()), px, &cfg,
                                                slot_ranges[fam * baked_count + i].data());
        if (!baked[fam][i]) baked[fam][i] = f;
      }
      if (!baked[fam][i]) {
        ImFontConfig cfg;
        cfg.SizePixels = px;
        baked[fam][i] = atlas->AddFontDefault(&cfg);
      }
    }
  }
  // Room for glyphs that text brings in before the next build: drawn there,
  // a letter of a new script costs no rebuild.
  const int scale = std::max(1, int(std::ceil(ppp)));
  const int reserve_id =
      atlas->AddCustomRectRegular(reserve_width * scale, std::min(reserve_height * scale + reserve_rows, 4096));
  reserve = {};
  if (!atlas->Build()) {
    // A font the builder cannot read: fall back to the built-in one.
    atlas->Clear();
    for (auto& row : baked) std::fill(std::begin(row), std::end(row), nullptr);
    for (int fam = 0; fam < 2; ++fam)
      for (int i = 0; i < baked_count; ++i) {
        ImFontConfig cfg;
        cfg.SizePixels = std::round(baked_sizes[i] * ppp);
        baked[fam][i] = atlas->AddFontDefault(&cfg);
      }
    atlas->Build();
    for (auto& configs : slot_configs) configs.clear();
  } else if (reserve_id >= 0) {
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(reserve_id);
    reserve.x = r->X;
    reserve.y = r->Y;
    reserve.w = r->Width;
    reserve.h = r->Height;
  }
  fix_advances();
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&px, &w, &h);
  atlas_texels = size_t(w) * size_t(h);
  auto rgba = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    unsigned a = px[i * 4 + 3];
    for (int c = 0; c < 3; ++c) (*rgba)[i * 4 + c] = static_cast<uint8_t>((px[i * 4 + c] * a + 127) / 255);
    (*rgba)[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(font_texture)));
  atlas->ClearTexData();
  TextureImage img{font_texture, w, h, true, std::move(rgba)};
  textures[font_texture] = img;
  std::erase_if(delta.set, [](const TextureImage& t) { return t.id == font_texture; });
  delta.set.push_back(img);
  ImGui::GetIO().FontDefault = pick(FontId{style.menu_font_size}, style.menu_font_size * ppp);
  baked_ppp = ppp;
  fonts_dirty = false;
}

// The builder rounds every advance up to a whole pixel at the baked size; text
// drawn at other sizes then spaces unevenly. Unhinted advances at the same
// size request keep the spacing the font designed.
void Context::Impl::fix_advances() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  for (int fam = 0; fam < family_count; ++fam) {
    std::vector<FT_Face> faces;
    for (const std::vector<uint8_t>* data : family_files(fam)) {
      FT_Face face = nullptr;
      if (!data->empty() && FT_New_Memory_Face(lib, data->data(), FT_Long(data->size()), 0, &face) == 0)
        faces.push_back(face);
    }
    for (int i = 0; i < baked_count && !faces.empty(); ++i) {
      ImFont* f = baked[fam][i];
      if (!f || f->ConfigData == nullptr || f->ConfigData->FontData == nullptr) continue;
      FT_Size_RequestRec req{};
      req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
      req.height = FT_Long(std::floor(f->ConfigData->SizePixels * 64.0f));
      for (FT_Face face : faces) FT_Request_Size(face, &req);
      for (ImFontGlyph& g : f->Glyphs) {
        for (FT_Face face : faces) {
          FT_UInt index = FT_Get_Char_Index(face, g.Codepoint);
          if (index == 0) continue;
          if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            g.AdvanceX = float(face->glyph->linearHoriAdvance) / 65536.0f;
          break;
        }
      }
      f->BuildLookupTable();
    }
    for (FT_Face face : faces) FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

}  // namespace quelvor::wx
