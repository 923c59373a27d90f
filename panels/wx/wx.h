#pragma once
// The toolkit facade: the one door through which panels, widgets and the
// editor host use the immediate-mode GUI toolkit. Everything runs on the
// host's UI thread; a Context is never shared between threads.
//
// A frame: begin_frame(input) -> draw through root() -> end_frame() gives the
// draw data (triangles in logical pixels, premultiplied colours) and the
// texture changes the painter must apply before drawing.
#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wx/types.h"

struct ImDrawList;

namespace quelvor::wx {

class Context;
class Ui;

// ---- Output ------------------------------------------------------------------

using TextureId = uint64_t;
inline constexpr TextureId font_texture = 1;  // the font atlas; also holds the white texel
// The bound of the font atlas's texture (RGBA8) at a pixel density: 16 MiB
// per logical pixel squared, and never more than a texture of 4096 x 16384.
// Glyphs that text would bring in beyond it keep the stand-in.
inline std::size_t font_atlas_byte_limit(float pixels_per_point) {
  const double scale = pixels_per_point > 1.0f ? double(pixels_per_point) * double(pixels_per_point) : 1.0;
  return std::size_t(std::min(double(std::size_t(16) << 20) * scale, double(std::size_t(256) << 20)));
}

// Layout-compatible with the toolkit's own vertex: 20 bytes.
struct Vertex {
  Vec2 pos;         // logical pixels
  Vec2 uv;          // 0..1 in the command's texture
  uint32_t color;   // premultiplied, red in the low byte (Color::packed)
};

struct DrawCommand {
  Rect clip;              // logical pixels; the painter scales by pixels_per_point
  TextureId texture = font_texture;
  uint32_t vertex_offset = 0;  // added to every index of this command
  uint32_t index_offset = 0;
  uint32_t index_count = 0;
};

// One layer's meshes; lists are painted in order. Spans stay valid until the
// next begin_frame of the same Context.
struct DrawList {
  std::span<const Vertex> vertices;
  std::span<const uint16_t> indices;
  std::vector<DrawCommand> commands;
};

// Where a frame's static layer ends (Painter::end_static_layer): every list
// before `list` and the first `indices` indices of `list`.
struct LayerEnd {
  uint32_t list = 0;
  uint32_t indices = 0;
};

struct DrawData {
  Vec2 display_size;             // logical pixels
  float pixels_per_point = 1.0f;
  std::vector<DrawList> lists;
  std::optional<LayerEnd> static_end;
};

// A texture to create or replace. Pixels are RGBA, premultiplied, row-major, no padding.
struct TextureImage {
  TextureId id = 0;
  int width = 0;
  int height = 0;
  bool linear = true;  // bilinear filtering; false for nearest
  std::shared_ptr<const std::vector<uint8_t>> rgba;
};

struct TextureDelta {
  std::vector<TextureImage> set;   // upload before painting this frame
  std::vector<TextureId> free;     // free after painting this frame
};

enum class CursorIcon : uint8_t {
  arrow, pointing_hand, text, resize_ns, resize_ew, resize_all, not_allowed, crosshair, grab, grabbing, none,
};

// One recorded painter call (recording painter; screen coordinates after the
// transform, sizes scaled).
struct Shape {
  enum class Kind : uint8_t { line, polyline, circle, rect, polygon, mesh, image, text };
  Kind kind = Kind::line;
  std::vector<Vec2> points;  // line: 2; polyline/polygon/mesh: vertices; circle: centre
  bool closed = false;
  Rect rect;                 // rect, image, text (the text's box)
  CornerRadii radii;
  float radius = 0.0f;
  float rotation = 0.0f;     // image, radians clockwise about its centre
  Color fill;
  Stroke stroke;
  std::string text;
  FontId font;
  float letter_spacing = 0.0f;
  TextureId texture = 0;
  Rect clip;
};

struct FrameOutput {
  DrawData draw;
  TextureDelta textures;
  CursorIcon cursor = CursorIcon::arrow;
  bool wants_keyboard = false;  // a text field holds keyboard focus
  WantedKeys wanted_keys;       // asked for in this pass (want_key, take_key)
  bool wants_pointer = false;   // the pointer is over something interactive
  bool repaint = false;         // a widget asked for another frame
  std::vector<Shape> shapes;    // only while recording
  bool any_button_down = false; // pointer buttons held after the pass
  std::string hover_text;       // the hover text shown in this pass, if any
};

// ---- Per-id memory ---------------------------------------------------------

// Small typed records kept between frames by widget id. A value of another
// type under the same id is replaced.
class Memory {
 public:
  template <class T>
  T* get(Id id) {
    auto it = items_.find(id.value);
    return it == items_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  T& get_or(Id id, T initial = T{}) {
    if (T* p = get<T>(id)) return *p;
    return insert<T>(id, std::move(initial));
  }
  template <class T>
  T& insert(Id id, T value) {
    auto& slot = items_[id.value];
    slot = std::move(value);
    return *std::any_cast<T>(&slot);
  }
  void remove(Id id) { items_.erase(id.value); }
  void clear() { items_.clear(); }
  size_t size() const { return items_.size(); }

 private:
  std::unordered_map<uint64_t, std::any> items_;
};

// ---- Painting ----------------------------------------------------------------

struct MeshVertex {
  Vec2 pos;
  Color color;
  Vec2 uv{0.0f, 0.0f};  // ignored for untextured meshes
};

class Painter {
 public:
  Painter(Context* ctx, ImDrawList* list, Rect clip, Transform xf) : ctx_(ctx), list_(list), clip_(clip), xf_(xf) {}

  Rect clip_rect() const { return clip_; }         // local coordinates
  Transform transform() const { return xf_; }
  Painter with_clip(Rect local) const { return Painter(ctx_, list_, local.intersect(clip_), xf_); }
  float pixels_per_point() const;                  // physical pixels per local unit
  // Snaps a local point to the nearest whole physical pixel.
  Vec2 round_to_pixels(Vec2 local) const;

  void line_segment(Vec2 a, Vec2 b, Stroke s) const;
  void polyline(std::span<const Vec2> pts, Stroke s, bool closed = false) const;
  void circle(Vec2 c, float r, Color fill, Stroke s = {}) const;  // stroke centred on the radius
  void circle_filled(Vec2 c, float r, Color fill) const { circle(c, r, fill); }
  void circle_stroke(Vec2 c, float r, Stroke s) const { circle(c, r, {}, s); }
  // Rounded rectangle; the stroke lies inside the edge.
  void rect(Rect r, CornerRadii radii, Color fill, Stroke s = {}) const;
  void rect_filled(Rect r, CornerRadii radii, Color fill) const { rect(r, radii, fill); }
  void rect_stroke(Rect r, CornerRadii radii, Stroke s) const { rect(r, radii, {}, s); }
  void convex_polygon(std::span<const Vec2> pts, Color fill, Stroke s = {}) const;
  // Triangles; indices into verts. Untextured unless a texture is given.
  void mesh(std::span<const MeshVertex> verts, std::span<const uint32_t> indices, TextureId tex = 0) const;
  // An image filling r, rotated clockwise about r's centre, tinted (premultiplied).
  void image(TextureId tex, Rect r, float rotation = 0.0f, Rect uv = {{0, 0}, {1, 1}},
             Color tint = Color::white()) const;
  // An image filling the rounded rectangle r, tinted (premultiplied), its edge feathered like a fill.
  void image_rounded(TextureId tex, Rect r, CornerRadii radii, Rect uv = {{0, 0}, {1, 1}},
                     Color tint = Color::white()) const;
  // One line of text anchored at pos by align; extra letter spacing in points
  // between glyphs; text wider than max_width is cut and ends with an ellipsis.
  // Returns the box the text takes.
  Rect text(Vec2 pos, Align2 align, std::string_view text, FontId font, Color color, float letter_spacing = 0.0f,
            float max_width = std::numeric_limits<float>::infinity()) const;
  Vec2 text_size(std::string_view text, FontId font, float letter_spacing = 0.0f) const;

  // What this frame painted so far changes seldom (a backdrop that follows
  // only the size and the look): a GPU painter may keep it as a picture and
  // paint only the rest over it. A hint only: the painter still finds any
  // change in it, so the pixels are those of a frame painted whole.
  void end_static_layer() const;

  Context* context() const { return ctx_; }

 private:
  void record(Shape s) const;
  Context* ctx_;
  ImDrawList* list_;
  Rect clip_;
  Transform xf_;
};

// A picture painted once into a triangle mesh of its own instead of into
// the frame, to be painted again from the mesh in later frames. draw gets a
// painter in local coordinates with no clip; feathered edges are one
// physical pixel wide at pixels_per_point. Only untextured painting is kept
// (texts and images are left out). Needs a frame in progress (it borrows the
// toolkit's shape tables); outside one, or at a pixels_per_point of 0 or
// less, the mesh is empty and draw is not called.
struct MeshData {
  std::vector<MeshVertex> verts;
  std::vector<uint32_t> indices;
  bool empty() const { return indices.empty(); }
};
MeshData paint_to_mesh(Context& ctx, float pixels_per_point, bool feather,
                       const std::function<void(const Painter&)>& draw);
// Paints a tessellated mesh (untextured) through the painter's clip and transform.
inline void paint_mesh(const Painter& p, const MeshData& m) {
  if (!m.empty()) p.mesh(m.verts, m.indices);
}

// ---- Interaction -------------------------------------------------------------

struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;
  static constexpr Sense hover() { return {}; }
  static constexpr Sense click_only() { return {true, false, true}; }
  static constexpr Sense drag_only() { return {false, true, false}; }
  static constexpr Sense click_and_drag() { return {true, true, true}; }
};

// What one interactive rectangle saw this frame. Positions are local.
struct Response {
  Id id;
  Rect rect;
  bool hovered = false;          // pointer over it and nothing above it
  bool pressed = false;          // a primary press began on it this frame
  bool held = false;             // the primary button went down on it and is still down
  bool clicked = false;          // primary press and release on it without a drag (never a key)
  bool double_clicked = false;   // second click within the double-click time and distance
  bool secondary_clicked = false;
  bool middle_clicked = false;
  bool drag_started = false;     // the pointer moved past the drag threshold while held (frame of crossing)
  bool dragged = false;          // held and past the threshold (also the frame drag_started)
  bool drag_stopped = false;     // released this frame after a drag
  bool has_focus = false;        // the last click was on it (a mark only: keys never click it)
  Vec2 press_origin;             // where the primary press began (valid while held or on release)
  Vec2 pointer;                  // latest pointer position
  Vec2 drag_delta;               // pointer motion this frame while dragged
  Modifiers modifiers;           // modifier state at this frame

  bool drag_started_or_pressed() const { return drag_started || pressed; }
};

// A soft shadow under a floating layer or popup: the layer's rounded
// rectangle moved by offset and grown by spread, its edge faded out across
// blur points (half inside, half outside).
struct Shadow {
  Vec2 offset;
  float blur = 0.0f;
  float spread = 0.0f;
  Color color;  // premultiplied; transparent: no shadow
  constexpr bool none() const { return color.a == 0; }
};

// The toolkit's look. The shadows, the selection stroke, the minimum
// interactive size and the animation time are off until a look sets them.
struct Style {
  double tooltip_delay = 0.5;       // seconds the pointer rests before a hover text shows
  double double_click_time = 0.3;   // seconds
  float double_click_distance = 6.0f;
  float drag_threshold = 3.0f;      // points of motion before a press counts as a drag
  Color tooltip_fill = Color::hex(0x202327);
  Color tooltip_text = Color::hex(0xd9dce1);
  Color menu_fill = Color::hex(0x202327);
  Color menu_text = Color::hex(0xd9dce1);
  Color menu_dim_text = Color::hex(0x9aa0a9);
  Color menu_hover = Color::hex(0x363b42);
  Color menu_outline = Color::hex(0x0a0b0c);
  float menu_font_size = 13.0f;
  Color selection_fill = Color::hex(0x5a4828);
  Color field_fill = Color::hex(0x121315);   // text fields
  Color active_fill = Color::hex(0x444a52);  // pressed toolkit widgets
  Color faint_fill = Color::hex(0x202327);   // every second row of a striped grid
  Vec2 item_spacing{6.0f, 4.0f};
  Vec2 button_padding{8.0f, 3.0f};
  float window_margin = 8.0f;
  float menu_margin = 5.0f;
  float window_rounding = 5.0f;
  float widget_rounding = 3.0f;
  float scroll_bar_width = 7.0f;
  // A selected menu row: its fill is selection_fill, its text this stroke's
  // colour; a focused text field is outlined with it.
  Stroke selection_stroke;
  Color hyperlink = Color::hex(0xe3a545);
  Color warning = Color::hex(0xd9b83c);
  Color error = Color::hex(0xe06a5e);
  Shadow window_shadow;             // floating layers
  Shadow popup_shadow;              // popups, menus and hover texts
  Vec2 min_interact_size;           // menu rows are at least this wide and tall
  double animation_time = 0.0;      // seconds a floating layer or popup takes to fade in
};

// How a text field lays out and colours its text; the defaults are the look's.
struct TextEditLook {
  std::optional<Color> text;  // the typed text's colour
  float side_margin = 3.0f;   // inner margin left and right of the text
  float min_margin_y = 0.0f;  // inner margin above and below at least (the text is centred in the field)
};

struct TextEditResult {
  bool changed = false;        // text changed this frame
  bool submitted = false;      // Enter pressed
  bool cancelled = false;      // Escape pressed
  bool lost_focus = false;     // focus left this frame (also after submit or cancel)
  bool has_focus = false;
};

// A region: an area, its clip, its id and its transform. Cheap to copy.
class Ui {
 public:
  Ui(Context* ctx, Id id, Rect rect, Rect clip, Transform xf, void* window)
      : ctx_(ctx), id_(id), rect_(rect), clip_(clip), xf_(xf), window_(window) {}

  Context& ctx() const { return *ctx_; }
  Id id() const { return id_; }
  Rect max_rect() const { return rect_; }
  Rect clip_rect() const { return clip_; }
  Transform transform() const { return xf_; }
  Painter painter() const;
  // Paints above every layer, hover texts included, clipped to the screen only.
  Painter top_painter() const;

  // Ids: the region's id combined with a value. Texts, integers and tuples of them.
  Id make_id(std::string_view part) const { return combine(id_, part); }
  template <class... Parts>
  Id make_id(const Parts&... parts) const {
    Id id = id_;
    ((id = combine(id, parts)), ...);
    return id;
  }
  static Id combine(Id seed, std::string_view text);
  static Id combine(Id seed, const char* text) { return combine(seed, std::string_view(text)); }
  static Id combine(Id seed, const std::string& text) { return combine(seed, std::string_view(text)); }
  static Id combine(Id seed, int64_t v);
  static Id combine(Id seed, int v) { return combine(seed, int64_t(v)); }
  static Id combine(Id seed, uint32_t v) { return combine(seed, int64_t(v)); }
  static Id combine(Id seed, uint64_t v) { return combine(seed, int64_t(v)); }
  static Id combine(Id seed, Id v) { return combine(seed, int64_t(v.value)); }

  // A sub-region over r (local), clipped to r and to this region's clip.
  Ui child(Rect r, Id id) const;
  Ui child(Rect r) const { return child(r, id_); }
  // A sub-region whose local coordinates are mapped by xf (then by this region's transform).
  Ui with_transform(Transform xf) const;

  // Senses the pointer over r (local, clipped to the region).
  Response interact(Rect r, Id id, Sense sense) const;

  // Input state.
  double time() const;
  Modifiers modifiers() const;
  std::optional<Vec2> pointer() const;  // local; none while outside the window
  // The pointer is over r (local, clipped to the region) in this region's
  // layer, and no other layer (a popup, a menu, a floating list) covers it there.
  bool pointer_over(Rect r) const;
  bool button_down(Button b) const;
  bool any_button_down() const;
  Vec2 scroll_delta() const;            // lines this frame
  bool key_pressed(Key k) const;        // went down this frame
  // k went down this frame and the window took it for a panel that asked for
  // it in an earlier frame (want_key, take_key): that panel acts on it even
  // when its own rule for the key no longer holds in this frame, since the
  // key reached no one else.
  bool asked_key_pressed(Key k) const;
  // Takes this frame's presses of k, made while neither Ctrl nor Command is
  // held, out of the input: no text field sees them, and the key reads as up
  // to the toolkit until it is released. Returns whether there was one.
  // It also asks for k pressed without Ctrl or Command, as want_key does.
  bool take_key(Key k) const;
  // The caller acts on presses of k in this frame: the window host delivers
  // k to the toolkit until a frame no longer asks for it. Keys nobody asks
  // for stay the host's while no text field holds the keyboard.
  void want_key(Key k) const;
  bool wants_keyboard() const;          // a text field holds the keyboard in this pass
  bool button_pressed(Button b) const;  // went down this frame
  bool button_released(Button b) const; // went up this frame
  Rect screen_rect() const;             // the whole window, local coordinates
  float pixels_per_point() const;

  void request_repaint() const;
  void set_cursor(CursorIcon c) const;

  // Hover text next to the pointer after the style's delay, while r stays hovered.
  void hover_text(const Response& r, std::string_view text) const;

  // Popups and menus. A popup stays open until closed or a click outside it
  // (Escape closes only what asks for it, as the drop-down list does). The
  // function draws the popup's body with the items below.
  void open_popup(Id id) const;
  bool is_popup_open(Id id) const;
  // Shows the popup id (if open) under the local rectangle anchor; width 0 fits the content.
  bool popup_below(Id id, Rect anchor, float width, const std::function<void(Ui&)>& body) const;
  // The same, opening beside the anchor (to the right) when it fits neither below nor above it.
  bool popup_below_or_beside(Id id, Rect anchor, float width, const std::function<void(Ui&)>& body) const;
  // Opens on a secondary click of r and shows body while open. Returns whether it is open.
  bool context_menu(const Response& r, const std::function<void(Ui&)>& body) const;
  void close_menu() const;  // closes the innermost open popup from inside it
  // A floating layer above the panel for this frame only, its top-left at pos
  // (local), sized to its content (at least min_width). Open/close logic is
  // the caller's. Returns the layer's rectangle (local) at the size this
  // frame's content gives it, the size it shows at from the next frame.
  Rect layer(Id id, Vec2 pos, float min_width, const std::function<void(Ui&)>& body) const;
  // A floating area of its own above the panel for this frame only, over
  // rect (local) and as large as it, in this region's coordinates. It paints
  // nothing of its own (no background, frame or shadow) and is clipped to the
  // window only. From the frame after it first shows, what lies under it gets
  // no pointer where it lies: no hover, no click, and pointer_over is false
  // there. Open/close logic is the caller's.
  void area(Id id, Rect rect, const std::function<void(Ui&)>& body) const;

  // Menu items, only inside a popup's body; laid out top to bottom.
  // A disabled item is drawn dimmed, still shows its hover text and never reports a click.
  bool menu_button(std::string_view label, std::string_view hover = {}, bool enabled = true) const;
  bool menu_selectable(std::string_view label, bool selected, std::string_view hover = {}) const;
  // A heading line in the menu font, or at size (points) when one is given.
  void menu_label(std::string_view text, Color color, float size = 0.0f) const;
  void menu_separator() const;
  // Opens a sub-menu labelled label; body draws its items.
  bool sub_menu(std::string_view label, const std::function<void(Ui&)>& body) const;

  // Reserves the next size x height of a popup's layout and returns it (local).
  Rect allocate(Vec2 size) const;
  // Inside a popup's body: the items after this one are y points apart
  // (the look's spacing holds again once the body ends).
  void set_item_spacing(float y) const;
  // Inside a popup's body: a vertically scrolling list of `rows` menu items,
  // as tall as the rows but at most max_height points; body adds the items.
  void scroll_list(Id id, std::size_t rows, float max_height, const std::function<void(Ui&)>& body) const;

  // A one-line text field over r (local); text is edited in place.
  TextEditResult text_edit(Id id, Rect r, std::string& text, FontId font, bool take_focus) const;
  TextEditResult text_edit(Id id, Rect r, std::string& text, FontId font, bool take_focus, const TextEditLook& look) const;

  void* window() const { return window_; }

 private:
  bool popup_at_anchor(Id id, Rect anchor, float width, bool beside, const std::function<void(Ui&)>& body) const;
  Context* ctx_;
  Id id_;
  Rect rect_;
  Rect clip_;
  Transform xf_;
  void* window_;  // the toolkit layer this region draws into
};

// ---- Context -----------------------------------------------------------------

// Font families as TTF/OTF file bytes. The first font of a family draws what
// it has; the later ones fill in glyphs it lacks. An empty family uses the
// toolkit's built-in font.
struct FontData {
  std::vector<std::vector<uint8_t>> proportional;
  std::vector<std::vector<uint8_t>> monospace;
  std::vector<std::vector<uint8_t>> serif;
  // How many of the proportional family's last fonts (its wide-coverage
  // fallback) also follow the serif and monospace families' own faces.
  std::size_t fallbacks = 0;
  // Heavier weights of the proportional face; the proportional family's
  // later fonts fill in the glyphs they lack.
  std::vector<uint8_t> medium, semibold;
};

// Fonts that a thread other than the UI thread adds to a Context: held under
// a lock and taken in when the Context's next frame begins. Shared, so a
// loader that outlives its Context still has somewhere to leave its font.
class SharedFonts {
 public:
  // [thread-safe] Adds bytes as the font `name`, first in family, and says
  // so; nothing when a font of that name was added before (or for no bytes).
  bool add_font(std::string name, std::vector<uint8_t> bytes, Family family);
  // [thread-safe] Whether a font of that name was added.
  bool holds(std::string_view name) const;
  // [thread-safe] Asks the Context for another frame.
  void request_repaint();

  struct Added {
    std::vector<uint8_t> bytes;
    Family family = Family::proportional;
  };
  // [main-thread] What came in since the last call, in order, and whether a
  // repaint was asked for; the Context's frame takes it.
  std::vector<Added> take(bool& repaint);

 private:
  mutable std::mutex lock_;
  std::vector<std::string> names_;
  std::vector<Added> pending_;
  bool repaint_ = false;
};

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Fonts used from the next frame on; rebuilds the atlas (a texture change).
  void set_fonts(FontData fonts);
  // Whether the fonts hold a face of their own for this family.
  bool has_family(Family f) const;
  // How many fonts the family holds (fallbacks included).
  std::size_t family_size(Family f) const;
  // Where loader threads add fonts; they are in use from the next frame on.
  std::shared_ptr<SharedFonts> shared_fonts() const { return shared_fonts_; }
  Style& style();

  // Takes the frame's input. Events that would release a button pressed in
  // this same frame (or press one released in it) wait for the next frame, so
  // a quick click is seen as a press and then a release; so does pointer
  // motion after a press, so the press is hit-tested where it went down.
  void begin_frame(FrameInput input);
  Ui root();
  FrameOutput end_frame();
  bool in_frame() const;

  Memory& memory();
  double time() const;
  uint64_t frame_number() const;

  // While on, every painter call is also recorded into FrameOutput::shapes.
  void set_recording(bool on);

  // Texture store: images for the painter's image calls. Returns the id; the
  // next frame's output carries the upload. Same name: same id, replaced.
  TextureId load_texture(std::string_view name, int width, int height, std::vector<uint8_t> rgba_premultiplied,
                         bool linear = true);
  std::optional<TextureId> find_texture(std::string_view name) const;
  std::optional<Vec2> texture_size(TextureId id) const;
  void free_texture(TextureId id);
  // Every live texture, for a painter that (re)creates its GPU objects.
  TextureDelta all_textures() const;

  // Expires when the Context is destroyed: holders of textures check it before freeing.
  std::weak_ptr<const void> liveness() const { return alive_; }

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
  std::shared_ptr<SharedFonts> shared_fonts_ = std::make_shared<SharedFonts>();
};

}  // namespace quelvor::wx
