#pragma once
// The toolkit Context's inside, shared by the frame (wx.cpp) and the atlas's
// glyphs (glyphs.cpp).
#include <imgui.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wx/wx.h"

namespace quelvor::wx {

// Text keeps every character, those beyond U+FFFF too: the toolkit must be
// built with 32-bit characters (its imconfig.h says so).
static_assert(sizeof(ImWchar) == 4, "the GUI toolkit's characters are 16 bits: see scripts/install-deps.sh");

inline constexpr float baked_sizes[] = {10.0f, 13.0f, 18.0f, 27.0f, 40.0f};
inline constexpr int baked_count = std::size(baked_sizes);

struct Hit {
  Id id;
  Rect screen;  // clipped, screen coordinates
  void* window;
  Sense sense;
};

// A set of code points, one bit each; a plane's bits are made when one of
// its code points first goes in.
struct CodePoints {
  static constexpr unsigned planes = 17;
  std::vector<uint64_t> bits[planes];
  bool has(unsigned c) const {
    if (c >= planes << 16) return false;
    const std::vector<uint64_t>& p = bits[c >> 16];
    return !p.empty() && ((p[(c & 0xFFFF) >> 6] >> (c & 63)) & 1u);
  }
  void add(unsigned c) {
    if (c >= planes << 16) return;
    std::vector<uint64_t>& p = bits[c >> 16];
    if (p.empty()) p.assign(0x10000 / 64, 0);
    p[(c & 0xFFFF) >> 6] |= uint64_t(1) << (c & 63);
  }
  void clear() {
    for (auto& p : bits) p.clear();
  }
};

struct Context::Impl {
  ImGuiContext* im = nullptr;
  FontData fonts;
  // Families as baked: proportional, monospace, serif, medium, semibold.
  static constexpr int family_count = 5;
  ImFont* baked[family_count][baked_count] = {};
  bool fonts_dirty = true;
  float baked_ppp = 0.0f;

  // Glyphs beyond the base ranges come into the atlas as text asks for them:
  // text notes each code point a baked font lacks, and the next frame's start
  // looks it up in the family's faces and draws it into the room the atlas
  // keeps, or rebuilds the atlas with it when that room is used up.
  static constexpr int slot_count = family_count * baked_count;
  struct Added {
    int slot;  // fam * baked_count + size index
    ImWchar c;
  };
  std::vector<Added> added;   // in the atlas (or going in), oldest first
  std::vector<Added> asked;   // noted since the last frame's start, not settled
  // Per baked font: code points it holds, or was asked for and settled, or
  // has queued in `asked`. Text skips these without a look-up.
  CodePoints seen[slot_count];
  // Per family: code points looked up in its faces, and those a face holds.
  CodePoints looked_up[family_count], held[family_count];
  FT_Library ft = nullptr;
  // Per family: its fonts' faces in family_files order (null where one cannot be read).
  std::vector<FT_Face> faces[family_count];
  bool faces_open = false;
  // The atlas refused glyphs for its bound: new ones keep the stand-in until
  // the fonts or the pixel density change.
  bool atlas_full = false;
  std::size_t added_at_last_fit = 0;  // glyphs of `added` in the last build that kept the bound
  std::size_t atlas_texels = 0;       // of the texture built last
  std::vector<ImWchar> slot_ranges[slot_count];
  // Per baked font: the atlas's config of each of its family's fonts, in
  // family_files order (-1 where the font was left out).
  std::vector<int> slot_configs[slot_count];
  // Glyphs added after a build go into the room kept for them, shelf by shelf.
  struct Reserve {
    int x = 0, y = 0, w = 0, h = 0;  // in the texture; none when w is 0
    int shelf_x = 0, shelf_y = 0, shelf_h = 0;
  } reserve;
  Style style;
  Memory memory;

  std::vector<InputEvent> pending;
  FrameInput input;
  double time = 0.0;
  double last_time = 0.0;
  uint64_t frame = 0;
  bool in_frame = false;
  bool recording = false;
  // The static layer's end this frame: its draw list and index count.
  std::optional<std::pair<const ImDrawList*, uint32_t>> static_end;
  std::vector<Shape> shapes;
  std::string hover_shown;  // the hover text shown in this pass

  // Pointer and keys, as of this frame.
  std::optional<Vec2> pointer;
  std::optional<Vec2> last_pointer;
  bool down[button_count] = {};
  bool went_down[button_count] = {};
  bool went_up[button_count] = {};
  Vec2 press_pos[button_count];
  Modifiers mods;
  Vec2 scroll;
  std::vector<Key> keys_pressed;
  uint64_t keys_asked = 0;  // bit k: a press of Key k this frame came because a panel asked for it
  bool key_down[64] = {};
  // Keys a panel took out of the input: the toolkit's own fields see them up
  // until they are released.
  bool key_taken[64] = {};
  std::string typed;
  WantedKeys wanted_keys;  // asked for in this pass
  bool focus_lost = false;  // the window lost the keyboard focus since the last frame
  bool keyboard_back = false;  // the window holds the keyboard again in this frame

  // Interaction.
  std::vector<Hit> hits_prev, hits_cur;
  Id hover_id;          // topmost sensing rectangle under the pointer (from the last frame's list)
  bool hover_known = false;
  Id active;            // the rectangle the primary press went down on
  bool active_dragging = false;
  bool active_release_seen = false;
  Id secondary_target, middle_target;
  Id focused;
  Id last_click_id;
  double last_click_time = -1e9;
  Vec2 last_click_pos;
  Id tip_id;
  double tip_since = 0.0;
  CursorIcon cursor = CursorIcon::arrow;
  bool cursor_set = false;
  bool repaint = false;
  void* root_window = nullptr;

  // Texture store.
  std::map<std::string, TextureId, std::less<>> texture_names;
  std::map<TextureId, TextureImage> textures;
  TextureId next_texture = 2;
  TextureDelta delta;

  // Copied draw data of the last frame (the spans point here).
  std::vector<std::vector<Vertex>> vtx;
  std::vector<std::vector<uint16_t>> idx;

  // This frame's floating layers (their shadow is the window kind).
  std::vector<const ImGuiWindow*> layer_windows;
  // When each floating window (popup, menu, hover text, layer) first showed, for its fade-in.
  std::unordered_map<ImGuiID, double> shown_since;

  void use() const { ImGui::SetCurrentContext(im); }
  void build_fonts(float ppp);
  // The font files of baked family fam, first to last.
  std::vector<const std::vector<uint8_t>*> family_files(int fam) const {
    std::vector<const std::vector<uint8_t>*> out;
    auto all = [&](const std::vector<std::vector<uint8_t>>& list) {
      for (const auto& f : list) out.push_back(&f);
    };
    auto proportional_from = [&](size_t first) {
      for (size_t n = first; n < fonts.proportional.size(); ++n) out.push_back(&fonts.proportional[n]);
    };
    auto heavier = [&](const std::vector<uint8_t>& face) {
      if (face.empty()) return;
      out.push_back(&face);
      proportional_from(1);
    };
    // A family's own faces, then the proportional family's fallback.
    auto with_fallback = [&](const std::vector<std::vector<uint8_t>>& own) {
      if (own.empty()) return;
      all(own);
      proportional_from(fonts.proportional.size() - std::min(fonts.fallbacks, fonts.proportional.size()));
    };
    if (fam == 0) all(fonts.proportional);
    if (fam == 1) with_fallback(fonts.monospace);
    if (fam == 2) with_fallback(fonts.serif);
    if (fam == 3) heavier(fonts.medium);
    if (fam == 4) heavier(fonts.semibold);
    return out;
  }
  ImFont* pick(FontId font, float physical_px) const {
    int fam = font.family == Family::monospace ? 1 : font.family == Family::serif ? 2 : 0;
    if (fam == 0 && font.weight >= 550) fam = 4;
    else if (fam == 0 && font.weight >= 450) fam = 3;
    if (fam == 4 && !baked[4][0]) fam = 3;
    if (fam >= 2 && !baked[fam][0]) fam = 0;
    for (int i = 0; i < baked_count; ++i)
      if (baked[fam][i] && baked[fam][i]->FontSize >= physical_px * 0.98f) return baked[fam][i];
    return baked[fam][baked_count - 1];
  }
  // [fast path] Notes the code points of text drawn in f that f lacks.
  void note_text(const ImFont* f, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* e = p + text.size();
    while (p < e && *p < 0x80) ++p;  // ASCII is always baked
    if (p != e) note_rest(f, reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(e));
  }
  void note_rest(const ImFont* f, const char* p, const char* e);
  void reset_seen();
  void close_faces();
  bool family_holds(int fam, unsigned c);
  // Takes in what text asked for; true when the atlas must be rebuilt.
  bool settle_glyphs(float ppp);
  // Draws the glyphs into the atlas's kept room; the ones from `from` on
  // that do not fit are left, and false returned.
  bool add_to_reserve(const std::vector<Added>& glyphs, std::size_t& from);
  // reserve_rows: rows of the kept room beyond its least height.
  void build_atlas(float ppp, int reserve_rows);
  void apply_events(std::vector<InputEvent> events);
  void fix_advances();
  void feed_imgui();
  void style_imgui();
};

}  // namespace quelvor::wx
