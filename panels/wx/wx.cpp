// The facade over Dear ImGui. ImGui keeps one current context per process, so
// every entry point that reaches ImGui makes this Context's current first.
//
// Colours: the facade takes premultiplied colours. ImGui's tessellator fades
// anti-aliased fringes by zeroing alpha only, which is wrong for premultiplied
// data, so ImGui is fed straight alpha and every vertex is premultiplied when
// the draw data is copied out at the end of the frame.
#include "wx/wx.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "text/number_text.h"
#include "wx/context_impl.h"

namespace quelvor::wx {

// Runs a panel frame as one ImGui pass and hands the result out as plain draw data. begin_frame()
// turns queued input into per-frame state and finds what the pointer is over from the last frame's
// hit rectangles. Ui then adds widgets and new rectangles, Painter fills ImGui draw lists, and
// end_frame() copies those lists out and keeps the rectangles for the next frame. All of them
// share the Context's Impl, and Ui and Painter are meant for use between the two calls. Glyphs
// that text asks for may reach the atlas a frame later.
static_assert(sizeof(ImDrawIdx) == 2, "draw data carries 16-bit indices");
// end_frame() copies position, texture place and colour field by field; a difference in size would
// mean the two records no longer hold the same fields.
static_assert(sizeof(ImDrawVert) == sizeof(Vertex));

namespace {

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }
Vec2 wv(ImVec2 v) { return {v.x, v.y}; }

// Straight-alpha colour for ImGui from a premultiplied one.
ImU32 straight(Color c) {
  // With no alpha there is nothing to divide by. A colour with channels set but alpha 0, which
  // premultiplied blending would add as light, therefore draws nothing.
  if (c.a == 0) return 0;
  if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);
  // Divides by alpha, rounding to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap
  // covers a channel above its alpha, which would otherwise pass 255: 200 at alpha 100 gives 510.
  auto u = [a = c.a](uint8_t v) { return static_cast<unsigned>(std::min(255, (v * 255 + a / 2) / a)); };
  return IM_COL32(u(c.r), u(c.g), u(c.b), c.a);
}

// The way back from straight(), applied once ImGui has faded its fringes: 128 at alpha 128 gives
// (16384 + 127) / 255 = 64. Alpha must sit in the top byte, as Color::packed() lays it out.
uint32_t premultiply(uint32_t col) {
  unsigned a = col >> 24;
  if (a == 255) return col;
  if (a == 0) return 0;
  auto m = [a](unsigned v) { return (v * a + 127) / 255; };
  return m(col & 0xff) | (m((col >> 8) & 0xff) << 8) | (m((col >> 16) & 0xff) << 16) | (a << 24);
}

// Folds the 64-bit id into ImGui's 32 bits. The lowest bit is forced on because ImGui reads id 0
// as no item, so two folds that differ in that bit alone give the same id.
ImGuiID im_id(Id id) { return static_cast<ImGuiID>(id.value ^ (id.value >> 32)) | 1u; }

// Spreads each input bit over the whole word. Every step can be undone, so two different inputs
// give two different outputs.
uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace

// Applies events in order until one cannot share the frame with those before it, and leaves that
// one and the rest in pending for the next frame. A press and release that arrive together thus
// take two frames, and a widget sees the button down in one and let go in the next. Events with a
// button or key out of range are dropped.
void Context::Impl::apply_events(std::vector<InputEvent> events) {
  bool button_changed[button_count] = {};
  bool key_changed[64] = {};
  bool pressed_here = false;
  size_t i = 0;
  for (; i < events.size(); ++i) {
    InputEvent& e = events[i];
    // A press is hit-tested where it went down: the pointer stays there for
    // the rest of its frame, and motion after it waits for the next one.
    if (pressed_here && (e.kind == InputEvent::Kind::pointer_moved || e.kind == InputEvent::Kind::pointer_gone)) break;
    if (e.kind == InputEvent::Kind::pointer_button) {
      int b = static_cast<int>(e.button);
      if (b < 0 || b >= button_count) continue;
      if (button_changed[b] && e.pressed != down[b]) break;  // second change of this button: next frame
      // A repeat of the state already held is skipped whole, position included, such as the
      // release that arrives after a focus loss has already let the button up.
      if (e.pressed == down[b]) continue;
      button_changed[b] = true;
      down[b] = e.pressed;
      (e.pressed ? went_down : went_up)[b] = true;
      pointer = e.pos;
      if (e.pressed) press_pos[b] = e.pos;
      pressed_here |= e.pressed;
      mods = e.modifiers;
    } else if (e.kind == InputEvent::Kind::key) {
      int k = static_cast<int>(e.key);
      if (k <= 0 || k >= 64) continue;
      if (key_changed[k] && e.pressed != key_down[k]) break;
      // Noted before the repeat check below, so the auto-repeats of a held key count as asked too.
      if (e.pressed && e.asked) keys_asked |= uint64_t{1} << k;
      if (e.pressed == key_down[k]) {
        if (e.pressed) keys_pressed.push_back(e.key);  // auto-repeat
        continue;
      }
      key_changed[k] = true;
      key_down[k] = e.pressed;
      if (e.pressed) keys_pressed.push_back(e.key);
      mods = e.modifiers;
    } else if (e.kind == InputEvent::Kind::pointer_moved) {
      pointer = e.pos;
      mods = e.modifiers;
    } else if (e.kind == InputEvent::Kind::pointer_gone) {
      // Held buttons stay down when the pointer leaves, so a drag goes on without a position.
      pointer.reset();
    } else if (e.kind == InputEvent::Kind::scroll) {
      scroll = scroll + e.delta;
      mods = e.modifiers;
    } else if (e.kind == InputEvent::Kind::text) {
      // Text comes with its key's Ctrl and Alt: one let go since the last key
      // event (X names no state after a modifier's own release) must not keep
      // the field from typing it. The change waits for a frame of its own, so
      // that a shortcut before it keeps its Ctrl.
      if (e.modifiers.ctrl != mods.ctrl || e.modifiers.alt != mods.alt) {
        // The first event of a frame must be taken as it is: put off again, it would come first in
        // the next frame too and the queue would never move.
        if (i > 0) break;
        mods.ctrl = e.modifiers.ctrl;
        mods.alt = e.modifiers.alt;
      }
      typed += e.text;
    } else if (e.kind == InputEvent::Kind::modifiers) {
      mods = e.modifiers;
    } else if (e.kind == InputEvent::Kind::focus) {
      // Keys and text that came before the loss reach the field first.
      if (!e.focused && (!typed.empty() || !keys_pressed.empty())) break;
      if (!e.focused) {
        focus_lost = true;
        // Lets held buttons go through went_up as a real release would, so a drag in progress ends
        // in this frame. The real releases may go to another window.
        for (int b = 0; b < button_count; ++b)
          if (down[b]) {
            down[b] = false;
            went_up[b] = true;
          }
        // Held keys are cleared without a release event, so that a key let go elsewhere does not
        // stay stuck down here.
        std::fill(std::begin(key_down), std::end(key_down), false);
        mods = {};
      }
    }
  }
  // Everything from the first unprocessed event on, still in order; empty when the loop ran to its
  // end.
  pending.assign(std::make_move_iterator(events.begin() + static_cast<ptrdiff_t>(i)),
                 std::make_move_iterator(events.end()));
  // A host that stops calling frames must not grow the queue without bound.
  if (pending.size() > 4096) pending.erase(pending.begin(), pending.end() - 4096);
}

// Writes this frame's input into ImGui's io fields. It has to run after apply_events(), which
// fills the state read here, and before NewFrame(), which consumes it.
void Context::Impl::feed_imgui() {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = iv(input.screen_size);
  io.DisplayFramebufferScale = {input.pixels_per_point, input.pixels_per_point};
  // ImGui needs a step above zero. Two frames with the same time give 1e-6, and a long pause
  // counts as one second at most.
  io.DeltaTime = static_cast<float>(std::clamp(time - last_time, 1e-6, 1.0));
  // ImGui takes this position to mean that there is no mouse.
  io.MousePos = pointer ? iv(*pointer) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int b = 0; b < button_count; ++b) io.MouseDown[b] = down[b];
  io.MouseWheel = scroll.y;
  io.MouseWheelH = scroll.x;
  io.KeyShift = mods.shift;
  io.KeyCtrl = mods.ctrl;
  io.KeyAlt = mods.alt;
  io.KeySuper = mods.super;
  for (int k = 0; k < 64; ++k) {
    // A key that take_key() consumed stays hidden from ImGui until it is let go, so holding it on
    // does not trigger anything there.
    if (!key_down[k]) key_taken[k] = false;
    io.KeysDown[k] = key_down[k] && !key_taken[k];
  }
  // Auto-repeated keys arrive as presses; ImGui sees them as a fresh press.
  for (Key k : keys_pressed)
    if (!io.KeysDown[int(k)] && !key_taken[int(k)]) io.KeysDown[int(k)] = true;
  if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
}

// Runs in each begin_frame(), so a change made through Context::style() shows from the next frame,
// and a value that a body wrote into ImGui's style does not outlast its frame.
void Context::Impl::style_imgui() {
  ImGuiStyle& s = ImGui::GetStyle();
  // Menu colours go in as straight alpha too, because end_frame() premultiplies ImGui's own
  // vertices along with the painters'.
  auto f4 = [](Color c) {
    ImU32 u = straight(c);
    return ImGui::ColorConvertU32ToFloat4(u);
  };
  s.Colors[ImGuiCol_PopupBg] = f4(style.menu_fill);
  s.Colors[ImGuiCol_WindowBg] = f4(style.menu_fill);
  s.Colors[ImGuiCol_Text] = f4(style.menu_text);
  s.Colors[ImGuiCol_TextDisabled] = f4(style.menu_dim_text);
  s.Colors[ImGuiCol_Border] = f4(style.menu_outline);
  s.Colors[ImGuiCol_HeaderHovered] = f4(style.menu_hover);
  s.Colors[ImGuiCol_HeaderActive] = f4(style.menu_hover);
  s.Colors[ImGuiCol_Header] = f4(style.menu_hover);
  s.Colors[ImGuiCol_FrameBg] = f4(style.field_fill);
  s.Colors[ImGuiCol_FrameBgHovered] = f4(style.menu_hover);
  s.Colors[ImGuiCol_FrameBgActive] = f4(style.active_fill);
  s.Colors[ImGuiCol_Button] = f4(Color::hex(0x2a2e33));
  s.Colors[ImGuiCol_ButtonHovered] = f4(style.menu_hover);
  s.Colors[ImGuiCol_ButtonActive] = f4(style.active_fill);
  s.Colors[ImGuiCol_Separator] = f4(Color::hex(0x363b42));
  s.Colors[ImGuiCol_TextSelectedBg] = f4(style.selection_fill);
  s.Colors[ImGuiCol_ScrollbarBg] = f4(Color::hex(0x121315));
  s.PopupRounding = style.window_rounding;
  s.WindowRounding = style.window_rounding;
  s.FrameRounding = style.widget_rounding;
  s.PopupBorderSize = 1.0f;
  s.WindowPadding = {style.menu_margin, style.menu_margin};
  s.ItemSpacing = {style.item_spacing.x, style.item_spacing.y};
  s.FramePadding = {style.button_padding.x, style.button_padding.y};
  s.ScrollbarSize = style.scroll_bar_width;
}

namespace {

// A shadow under the rounded rectangle `window` (screen coordinates): a core
// in the shadow's colour, ringed by a band that fades to nothing across the
// blur, half inside the shape's edge and half outside it.
void add_shadow(std::vector<Vertex>& vs, std::vector<uint16_t>& is, Rect window, float rounding, const Shadow& sh,
                Vec2 white) {
  // The shadow takes the window's shape, moved by the offset and grown by the spread; a negative
  // spread can shrink it to nothing, and then no shadow is drawn.
  const Rect r = Rect{window.min + sh.offset, window.max + sh.offset}.expand(sh.spread);
  if (r.empty() || sh.none()) return;
  const float side = std::min(r.width(), r.height());
  // A fade wider than the shape would leave it no core.
  const float half = 0.5f * std::clamp(sh.blur, 0.0f, std::max(side - 0.1f, 0.0f));
  // For a 100 x 60 window with rounding 5, blur 12 and no spread: half is 6, rr is 11, inner 5 and
  // outer 17. The solid core ends 6 inside the edge and the fade reaches 6 beyond it.
  const float rr = std::min(std::max(rounding, 0.0f) + half, side * 0.5f);
  const float inner = std::max(rr - half, 0.0f), outer = rr + half;
  const uint32_t col = sh.color.packed();
  // Corner centres in angle order (y down): south-east, south-west, north-west, north-east.
  const Vec2 centres[4] = {{r.max.x - rr, r.max.y - rr}, {r.min.x + rr, r.max.y - rr},
                           {r.min.x + rr, r.min.y + rr}, {r.max.x - rr, r.min.y + rr}};
  constexpr int steps = 8;  // per quarter turn
  // Both ends of a quarter turn are generated, so there are 9 directions per corner, 36 in all,
  // and the straight sides are the gaps between neighbouring corners.
  constexpr int ring = 4 * (steps + 1);
  // One centre and 36 pairs make 73 vertices. If they would not fit 16-bit indices the window goes
  // without a shadow.
  if (vs.size() + 1 + 2 * ring > 65535) return;
  const auto base = static_cast<uint16_t>(vs.size());
  vs.push_back({r.center(), white, col});
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i <= steps; ++i) {
      // With y pointing down, angles 0 to a quarter turn run from right to down, the south-east
      // corner, which matches the order of the centres.
      const float a = (float(k) + float(i) / float(steps)) * 0.5f * std::numbers::pi_v<float>;
      const Vec2 dir{std::cos(a), std::sin(a)};
      vs.push_back({centres[k] + dir * inner, white, col});
      // All four channels are zero at the rim, which is what a fade to nothing means for
      // premultiplied colours.
      vs.push_back({centres[k] + dir * outer, white, 0});
    }
  // After the centre the vertices come in pairs, inner then outer, so pair j starts at base + 1 +
  // 2j. Each step adds one triangle of the core's fan and two of the fading band, and the modulo
  // joins the last pair to the first.
  for (int j = 0; j < ring; ++j) {
    const int next = (j + 1) % ring;
    const auto in0 = static_cast<uint16_t>(base + 1 + 2 * j), in1 = static_cast<uint16_t>(base + 1 + 2 * next);
    const auto out0 = static_cast<uint16_t>(in0 + 1), out1 = static_cast<uint16_t>(in1 + 1);
    is.insert(is.end(), {base, in0, in1, in0, out0, out1, in0, out1, in1});
  }
}

}  // namespace

// ---- Context -----------------------------------------------------------------

Context::Context() : impl_(std::make_unique<Impl>()) {
  // Remembered so that making a Context while another one is in use leaves that other one current.
  ImGuiContext* prev = ImGui::GetCurrentContext();
  impl_->im = ImGui::CreateContext();
  ImGui::SetCurrentContext(impl_->im);
  impl_->reset_seen();
  ImGuiIO& io = ImGui::GetIO();
  // Null file names keep ImGui from writing its settings and log files to disk.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Allows a draw list more than 65535 vertices with 16-bit indices. In return, whoever paints the
  // draw data must add each command's vertex offset to its indices.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.ConfigInputTextCursorBlink = true;
  // ImGui's named keys point at the facade's Key values, which index KeysDown directly. A new Key
  // must therefore stay below 64, the limit apply_events() checks as well.
  io.KeyMap[ImGuiKey_Tab] = int(Key::tab);
  io.KeyMap[ImGuiKey_LeftArrow] = int(Key::left);
  io.KeyMap[ImGuiKey_RightArrow] = int(Key::right);
  io.KeyMap[ImGuiKey_UpArrow] = int(Key::up);
  io.KeyMap[ImGuiKey_DownArrow] = int(Key::down);
  io.KeyMap[ImGuiKey_PageUp] = int(Key::page_up);
  io.KeyMap[ImGuiKey_PageDown] = int(Key::page_down);
  io.KeyMap[ImGuiKey_Home] = int(Key::home);
  io.KeyMap[ImGuiKey_End] = int(Key::end);
  io.KeyMap[ImGuiKey_Insert] = int(Key::insert);
  io.KeyMap[ImGuiKey_Delete] = int(Key::del);
  io.KeyMap[ImGuiKey_Backspace] = int(Key::backspace);
  io.KeyMap[ImGuiKey_Space] = int(Key::space);
  io.KeyMap[ImGuiKey_Enter] = int(Key::enter);
  io.KeyMap[ImGuiKey_Escape] = int(Key::escape);
  io.KeyMap[ImGuiKey_KeyPadEnter] = int(Key::keypad_enter);
  io.KeyMap[ImGuiKey_A] = int(Key::a);
  io.KeyMap[ImGuiKey_C] = int(Key::c);
  io.KeyMap[ImGuiKey_V] = int(Key::v);
  io.KeyMap[ImGuiKey_X] = int(Key::x);
  io.KeyMap[ImGuiKey_Y] = int(Key::y);
  io.KeyMap[ImGuiKey_Z] = int(Key::z);
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // thick lines tessellate the same in every painter
  // Without an earlier context this one stays current.
  ImGui::SetCurrentContext(prev ? prev : impl_->im);
}

// Drops the process-wide current pointer if it refers to this context, so it is not left pointing
// at destroyed state. Another Context that is current stays current.
Context::~Context() {
  impl_->close_faces();
  if (ImGui::GetCurrentContext() == impl_->im) ImGui::SetCurrentContext(nullptr);
  ImGui::DestroyContext(impl_->im);
}

namespace {
// Returns the list itself, not a copy, because begin_frame() inserts newly loaded fonts into it.
std::vector<std::vector<uint8_t>>& family_list(FontData& d, Family f) {
  return f == Family::serif ? d.serif : f == Family::monospace ? d.monospace : d.proportional;
}
}  // namespace

bool Context::has_family(Family f) const { return family_size(f) > 0; }

// Counts the fonts this Context has taken over. One still waiting in SharedFonts is not included
// until the next begin_frame().
std::size_t Context::family_size(Family f) const { return family_list(impl_->fonts, f).size(); }

// Can be called from a loader thread. A name is remembered for good, so a second font under it is
// refused even after take() has handed the first one out. Empty bytes are refused before the name
// is noted, so a later try under the same name can still succeed.
bool SharedFonts::add_font(std::string name, std::vector<uint8_t> bytes, Family family) {
  if (bytes.empty()) return false;
  std::lock_guard hold(lock_);
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) return false;
  names_.push_back(std::move(name));
  pending_.push_back({std::move(bytes), family});
  return true;
}

// True from the moment add_font() accepts the name, whether or not a frame has taken the bytes
// yet.
bool SharedFonts::holds(std::string_view name) const {
  std::lock_guard hold(lock_);
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

// The flag waits here until the next take(), so a request made between frames is not lost.
void SharedFonts::request_repaint() {
  std::lock_guard hold(lock_);
  repaint_ = true;
}

// Hands over all that is waiting and leaves the queue empty in one locked step, so a font added
// meanwhile goes either into this batch or into the next.
std::vector<SharedFonts::Added> SharedFonts::take(bool& repaint) {
  std::lock_guard hold(lock_);
  repaint = std::exchange(repaint_, false);
  return std::exchange(pending_, {});
}

void Context::set_fonts(FontData fonts) {
  impl_->fonts = std::move(fonts);
  // Just marks the atlas as out of date. The next begin_frame() rebuilds it, so texture places
  // already written into an open frame's draw lists stay valid.
  impl_->fonts_dirty = true;
  impl_->close_faces();
  impl_->reset_seen();
}

Style& Context::style() { return impl_->style; }
Memory& Context::memory() { return impl_->memory; }
double Context::time() const { return impl_->time; }
uint64_t Context::frame_number() const { return impl_->frame; }
bool Context::in_frame() const { return impl_->in_frame; }
// With recording off, painters skip storing shapes and end_frame() returns none; the draw data is
// the same either way.
void Context::set_recording(bool on) { impl_->recording = on; }

// The order matters: events become state, fonts are settled, style and input go to ImGui, and
// NewFrame() then works out the hovered window that the hit test below relies on. A frame still
// open is closed first and its output is dropped.
void Context::begin_frame(FrameInput input) {
  Impl& d = *impl_;
  if (d.in_frame) end_frame();
  d.use();
  // Compares with the previous input, so it has to come before that input is replaced on the next
  // line.
  d.keyboard_back = input.has_keyboard && !d.input.has_keyboard;
  d.input = std::move(input);
  d.static_end.reset();
  // Written as a negated comparison so that NaN fails it too and falls back to 1.
  if (!(d.input.pixels_per_point > 0.0f) || !std::isfinite(d.input.pixels_per_point)) d.input.pixels_per_point = 1.0f;
  d.input.screen_size.x = std::max(d.input.screen_size.x, 1.0f);
  d.input.screen_size.y = std::max(d.input.screen_size.y, 1.0f);
  d.last_time = d.time;
  // The first frame adopts the host's clock; after that time cannot run backwards. If 5.0 is
  // followed by 4.8 it stays at 5.0, and the step given to ImGui is its minimum.
  d.time = d.frame == 0 ? d.input.time : std::max(d.time, d.input.time);
  d.last_pointer = d.pointer;
  // These are edges that hold for one frame. The held state (down, key_down, mods, pointer)
  // carries over.
  std::fill(std::begin(d.went_down), std::end(d.went_down), false);
  std::fill(std::begin(d.went_up), std::end(d.went_up), false);
  d.scroll = {};
  d.keys_pressed.clear();
  d.keys_asked = 0;
  d.typed.clear();
  d.wanted_keys = {};
  d.focus_lost = false;
  // Events put off by the last frame go ahead of the new ones, which keeps them in arrival order.
  std::vector<InputEvent> events = std::move(d.pending);
  d.pending.clear();
  events.insert(events.end(), std::make_move_iterator(d.input.events.begin()),
                std::make_move_iterator(d.input.events.end()));
  d.input.events.clear();
  d.apply_events(std::move(events));
  // When the pointer has just appeared, this makes its first movement zero instead of leaving it
  // undefined.
  if (!d.last_pointer) d.last_pointer = d.pointer;

  // Fonts a loader thread left: each goes first in its family.
  bool asked_repaint = false;
  for (SharedFonts::Added& f : shared_fonts_->take(asked_repaint)) {
    auto& list = family_list(d.fonts, f.family);
    // Inserting at the front means that of two fonts waiting for one family, the later one ends up
    // first.
    list.insert(list.begin(), std::move(f.bytes));
    d.fonts_dirty = true;
    d.close_faces();
    d.reset_seen();
  }
  const float ppp = d.input.pixels_per_point;
  // Glyphs refused at another density may fit at this one.
  if (d.baked_ppp != ppp && d.baked_ppp > 0.0f) d.reset_seen();
  // Glyphs that the last frame's text asked for are dealt with here, before NewFrame(), because
  // draw lists filled later hold places in the finished atlas.
  if (d.settle_glyphs(ppp)) d.fonts_dirty = true;
  if (d.fonts_dirty || d.baked_ppp != ppp) d.build_fonts(ppp);
  d.style_imgui();
  // The toolkit's own text (menus, lists, fields) at the look's size in logical points.
  if (ImFont* f = ImGui::GetIO().FontDefault) f->Scale = d.style.menu_font_size / f->FontSize;
  d.feed_imgui();
  ImGui::NewFrame();

  // Topmost sensing rectangle under the pointer, in the hovered toolkit layer.
  ImGuiContext& g = *d.im;
  // The user went to another window: a text field ends its edit as on a
  // click outside it, keeping what was typed, and gives the keyboard up.
  if (d.focus_lost && g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) ImGui::ClearActiveID();
  // Later rectangles lie on top of earlier ones, so the search runs backwards and stops at the
  // first match. It uses the last frame's rectangles, which are the ones the user was looking at.
  d.hover_id = {};
  d.hover_known = false;
  if (d.pointer) {
    for (auto it = d.hits_prev.rbegin(); it != d.hits_prev.rend(); ++it) {
      // A rectangle in a window that another one covers at this point does not count.
      if (it->window != static_cast<void*>(g.HoveredWindow)) continue;
      if (!it->screen.contains(*d.pointer)) continue;
      d.hover_id = it->id;
      d.hover_known = true;
      break;
    }
  }
  // A press decides which rectangle owns the pointer until release.
  if (d.went_down[0]) {
    // A new press starts with no owner. The topmost rectangle gets it if it senses clicks or
    // drags; otherwise interact() may still give it to one that appears in this frame.
    d.active = {};
    d.active_dragging = false;
    d.active_release_seen = false;
    for (auto& h : d.hits_prev)
      if (h.id == d.hover_id && (h.sense.click || h.sense.drag)) d.active = h.id;
    // Pressing anything other than the marked control takes the mark away.
    if (d.focused && d.focused != d.active) d.focused = {};
  } else if (!d.down[0] && !d.went_up[0]) {
    // Ownership lasts through the frame of the release, because interact() needs it there to
    // report a click or the end of a drag.
    d.active = {};
    d.active_dragging = false;
  }
  // Remembers where a right press began; interact() reports a click only if the release comes on
  // the same rectangle. The middle button works the same way.
  if (d.went_down[1]) d.secondary_target = d.hover_id;
  if (d.went_down[2]) d.middle_target = d.hover_id;
  d.hits_cur.clear();
  d.cursor_set = false;
  d.layer_windows.clear();
  d.repaint = asked_repaint;
  d.shapes.clear();

  ImGuiViewport* vp = ImGui::GetMainViewport();
  // The root window fills the whole display and draws no background or frame of its own; it is
  // just the base layer that root() hands out.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##quelvor_root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing);
  // Begin() has read the values by now. Left in place, they would take the padding and borders off
  // every popup opened in the frame.
  ImGui::PopStyleVar(3);
  d.root_window = ImGui::GetCurrentWindow();
  d.in_frame = true;
}

Ui Context::root() {
  Impl& d = *impl_;
  // The rectangle and the clip both cover the screen, under an identity transform. The fixed seed
  // gives a widget below it the same id in each frame, and hover, press and focus are matched
  // through that id.
  Rect r{{0, 0}, d.input.screen_size};
  return Ui(this, Id{0x9e3779b97f4a7c15ull}, r, r, Transform{}, d.root_window);
}

// Closes the ImGui frame and copies its draw lists out with shadows, fades and premultiplied
// colours applied, then resets the per-frame state. Called without an open frame it returns an
// empty output and changes nothing.
FrameOutput Context::end_frame() {
  Impl& d = *impl_;
  FrameOutput out;
  if (!d.in_frame) return out;
  d.use();
  // Ends the root layer, and whatever a panel that failed mid-frame left open
  // (popups, layers, pushed ids and styles), so the next frame starts clean.
  ImGui::ErrorCheckEndFrameRecover(nullptr);
  ImGuiIO& io = ImGui::GetIO();
  // Only a text field takes the keyboard from the host: a focused knob or chip
  // must not swallow the keys a host plays notes with.
  out.wants_keyboard = d.im->WantTextInputNextFrame == 1;  // a text field is active in this pass
  out.wanted_keys = d.wanted_keys;
  out.wants_pointer = d.hover_known || io.WantCaptureMouse;
  ImGui::Render();
  // The draw data belongs to ImGui and holds just until its next frame, which is why everything
  // needed is copied below.
  ImDrawData* dd = ImGui::GetDrawData();
  out.draw.display_size = d.input.screen_size;
  out.draw.pixels_per_point = d.input.pixels_per_point;

  // Floating windows: popups, menus and hover texts cast the popup shadow,
  // layers the window shadow, and each fades in over the animation time
  // (the child windows inside one with it).
  struct Floating {
    const Shadow* shadow = nullptr;
    Rect rect;
    float rounding = 0.0f;
    float opacity = 1.0f;
  };
  // Keyed by draw list, because the copy loop further down walks draw lists and not windows.
  std::unordered_map<const ImDrawList*, Floating> floating;
  {
    std::unordered_map<ImGuiID, double> shown;
    std::unordered_map<const ImGuiWindow*, float> opacity;
    for (const ImGuiWindow* w : d.im->Windows) {
      if (!w->Active || w->Hidden || w == d.root_window) continue;
      const bool layer = std::find(d.layer_windows.begin(), d.layer_windows.end(), w) != d.layer_windows.end();
      // Other windows, such as those from area(), cast no shadow and do not fade.
      if (!layer && !(w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip))) continue;
      float op = 1.0f;
      if (d.style.animation_time > 0.0) {
        auto it = d.shown_since.find(w->ID);
        // A window shown for the first time counts from the previous frame, so it does not start
        // fully clear: with 16 ms since that frame and an animation time of 80 ms it starts at an
        // opacity of 0.2.
        const double since = it != d.shown_since.end() ? it->second : d.last_time;
        shown[w->ID] = since;
        op = static_cast<float>(std::clamp((d.time - since) / d.style.animation_time, 0.0, 1.0));
        // Keeps frames coming until the fade is over, even if no input arrives.
        if (op < 1.0f) d.repaint = true;
      }
      opacity[w] = op;
      floating[w->DrawList] = Floating{layer ? &d.style.window_shadow : &d.style.popup_shadow,
                                       Rect::from_min_size(wv(w->Pos), wv(w->Size)), w->WindowRounding, op};
    }
    for (const ImGuiWindow* w : d.im->Windows) {
      if (!w->Active || w->Hidden || !(w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
      // A child window has a draw list of its own and takes its root's opacity. Its entry has no
      // shadow pointer, so it casts none.
      if (auto it = opacity.find(w->RootWindow); it != opacity.end()) floating[w->DrawList].opacity = it->second;
    }
    // Just the windows visible in this frame are kept, so one that closes and opens again fades in
    // anew.
    d.shown_since = std::move(shown);
  }
  // Solid shapes sample the atlas's white pixel, which lets them go through the same textured
  // painting as glyphs.
  const Vec2 white = wv(d.im->IO.Fonts->TexUvWhitePixel);

  d.vtx.resize(static_cast<size_t>(dd->CmdListsCount));
  d.idx.resize(static_cast<size_t>(dd->CmdListsCount));
  for (int n = 0; n < dd->CmdListsCount; ++n) {
    const ImDrawList* l = dd->CmdLists[n];
    auto& vs = d.vtx[static_cast<size_t>(n)];
    auto& is = d.idx[static_cast<size_t>(n)];
    // Cleared rather than replaced, so a buffer keeps its capacity from one frame to the next.
    vs.clear();
    is.clear();
    const auto fl = floating.find(l);
    // The shadow goes first, under the window's own background.
    if (fl != floating.end() && fl->second.shadow)
      add_shadow(vs, is, fl->second.rect, fl->second.rounding, *fl->second.shadow, white);
    // What the shadow has put in front of ImGui's data. A full shadow takes 73 vertices and 36 x 9
    // = 324 indices, so the window's own commands move on by those amounts.
    const auto pre_v = static_cast<uint32_t>(vs.size()), pre_i = static_cast<uint32_t>(is.size());
    vs.resize(pre_v + static_cast<size_t>(l->VtxBuffer.Size));
    for (int i = 0; i < l->VtxBuffer.Size; ++i) {
      const ImDrawVert& v = l->VtxBuffer[i];
      vs[pre_v + static_cast<size_t>(i)] = Vertex{{v.pos.x, v.pos.y}, {v.uv.x, v.uv.y}, premultiply(v.col)};
    }
    if (fl != floating.end() && fl->second.opacity < 1.0f)
      for (Vertex& v : vs) v.color = Color::unpack(v.color).gamma_multiply(fl->second.opacity).packed();
    // Index values are copied unchanged; the larger vertex offset in each command accounts for the
    // shadow's vertices.
    is.insert(is.end(), l->IdxBuffer.Data, l->IdxBuffer.Data + l->IdxBuffer.Size);
    // The mark was counted in ImGui's list, so the shadow's indices are added to it, and a mark
    // beyond the copied indices is ignored.
    if (d.static_end && d.static_end->first == l && d.static_end->second + pre_i <= is.size())
      out.draw.static_end = LayerEnd{static_cast<uint32_t>(n), d.static_end->second + pre_i};
    DrawList out_list{vs, is, {}};
    // The shadow gets a command of its own, clipped to the screen and not to the window, since it
    // reaches beyond the window's edges.
    if (pre_i > 0) out_list.commands.push_back(DrawCommand{Rect{{0, 0}, d.input.screen_size}, font_texture, 0, 0, pre_i});
    for (const ImDrawCmd& c : l->CmdBuffer) {
      if (c.UserCallback || c.ElemCount == 0) continue;
      out_list.commands.push_back(DrawCommand{{{c.ClipRect.x, c.ClipRect.y}, {c.ClipRect.z, c.ClipRect.w}},
                                              static_cast<TextureId>(reinterpret_cast<intptr_t>(c.TextureId)),
                                              c.VtxOffset + pre_v, c.IdxOffset + pre_i, c.ElemCount});
    }
    out.draw.lists.push_back(std::move(out_list));
  }
  // A cursor set through the facade wins over the one ImGui's own widgets ask for.
  if (d.cursor_set) {
    out.cursor = d.cursor;
  } else {
    switch (ImGui::GetMouseCursor()) {
      case ImGuiMouseCursor_TextInput: out.cursor = CursorIcon::text; break;
      case ImGuiMouseCursor_ResizeNS: out.cursor = CursorIcon::resize_ns; break;
      case ImGuiMouseCursor_ResizeEW: out.cursor = CursorIcon::resize_ew; break;
      case ImGuiMouseCursor_Hand: out.cursor = CursorIcon::pointing_hand; break;
      case ImGuiMouseCursor_NotAllowed: out.cursor = CursorIcon::not_allowed; break;
      default: out.cursor = CursorIcon::arrow; break;
    }
  }
  d.static_end.reset();
  // Text asked for glyphs the next frame brings into the atlas.
  out.repaint = d.repaint || !d.pending.empty() || !d.asked.empty();
  for (int b = 0; b < button_count; ++b) out.any_button_down |= d.down[b];
  out.textures = std::move(d.delta);
  // A moved-from record has no promised contents, so it is reset before the next frame adds to it.
  d.delta = {};
  if (d.recording) out.shapes = std::move(d.shapes);
  out.hover_text = std::move(d.hover_shown);
  d.hover_shown.clear();
  d.shapes.clear();
  // This frame's rectangles become the ones the next begin_frame() tests the pointer against.
  std::swap(d.hits_prev, d.hits_cur);
  d.hits_cur.clear();
  // A release ends the press's ownership from the next frame on.
  if (d.went_up[0]) d.active_release_seen = true;
  d.in_frame = false;
  ++d.frame;
  return out;
}

// A name already known keeps its id and gets new pixels, so shapes that hold the id show the new
// image. Data whose size does not match the dimensions is stored as an empty 0 x 0 image; the id
// is valid all the same.
TextureId Context::load_texture(std::string_view name, int width, int height, std::vector<uint8_t> rgba, bool linear) {
  Impl& d = *impl_;
  TextureId id;
  if (auto it = d.texture_names.find(name); it != d.texture_names.end()) {
    id = it->second;
  } else {
    id = d.next_texture++;
    d.texture_names.emplace(std::string(name), id);
  }
  // Negative sizes are tested before the casts, which would turn them into huge unsigned numbers.
  if (width < 0 || height < 0 || rgba.size() != size_t(width) * size_t(height) * 4) {
    width = 0;
    height = 0;
    rgba.clear();
  }
  // The pixels sit behind a shared pointer, so the copy kept here and the one in the delta use the
  // same bytes.
  TextureImage img{id, width, height, linear, std::make_shared<const std::vector<uint8_t>>(std::move(rgba))};
  d.textures[id] = img;
  // Several loads under one id before the frame ends leave a single upload, the last one.
  std::erase_if(d.delta.set, [id](const TextureImage& t) { return t.id == id; });
  std::erase(d.delta.free, id);
  d.delta.set.push_back(std::move(img));
  return id;
}

std::optional<TextureId> Context::find_texture(std::string_view name) const {
  auto it = impl_->texture_names.find(name);
  if (it == impl_->texture_names.end()) return std::nullopt;
  return it->second;
}

// Unknown ids give no value, while a texture whose data was rejected gives a size of 0 x 0.
std::optional<Vec2> Context::texture_size(TextureId id) const {
  auto it = impl_->textures.find(id);
  if (it == impl_->textures.end()) return std::nullopt;
  return Vec2{float(it->second.width), float(it->second.height)};
}

// Forgets the name as well, so loading under it again gives a new id. The font texture and unknown
// ids are left alone. An upload not yet sent is cancelled, and the free goes out with the frame's
// delta, which a painter should apply after painting.
void Context::free_texture(TextureId id) {
  Impl& d = *impl_;
  if (id == font_texture || !d.textures.erase(id)) return;
  std::erase_if(d.texture_names, [id](const auto& kv) { return kv.second == id; });
  std::erase_if(d.delta.set, [id](const TextureImage& t) { return t.id == id; });
  d.delta.free.push_back(id);
}

// The complete set rather than the changes, for a painter that starts with an empty store.
TextureDelta Context::all_textures() const {
  TextureDelta t;
  for (auto& [id, img] : impl_->textures) t.set.push_back(img);
  return t;
}

// ---- Ids -----------------------------------------------------------------------

Id Ui::combine(Id seed, std::string_view text) {
  // Hashes the bytes starting from the parent's id, so the same label under two parents gives
  // different ids.
  uint64_t h = 0xcbf29ce484222325ull ^ seed.value;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // The length goes in before the final mixing.
  h = mix64(h ^ (text.size() * 0x9e3779b97f4a7c15ull));
  // Zero stands for no id, so a hash that comes out as 0 becomes 1.
  return Id{h ? h : 1};
}

Id Ui::combine(Id seed, int64_t v) {
  // For one seed, different values give different sums and mix64() keeps them apart, so the rows
  // of a list cannot clash, save that a result of 0 is turned into 1. Negative values wrap and
  // work too.
  uint64_t h = mix64(seed.value * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(v) + 0x632be59bd9b4e019ull);
  return Id{h ? h : 1};
}

// ---- Ui ------------------------------------------------------------------------

Painter Ui::painter() const {
  auto* w = static_cast<ImGuiWindow*>(window_);
  // Without a window the painter gets no draw list: its shapes draw nothing, while text() still
  // measures and returns its box.
  return Painter(ctx_, w ? w->DrawList : nullptr, clip_, xf_);
}

Painter Ui::top_painter() const {
  // The foreground list lies above all windows, so the clip is the whole screen instead of this
  // Ui's own.
  const Rect screen = xf_.invert(Rect{{0, 0}, ctx_->impl().input.screen_size});
  return Painter(ctx_, ImGui::GetForegroundDrawList(), screen, xf_);
}

// The child keeps its full rectangle, but its clip is cut to the parent's, so nested clips can
// only get smaller.
Ui Ui::child(Rect r, Id id) const { return Ui(ctx_, id, r, r.intersect(clip_), xf_, window_); }

// The rectangle and clip are restated in the new local coordinates and still cover the same part
// of the screen. With offset 10 and scale 2, a clip from 10 to 110 becomes 0 to 50.
Ui Ui::with_transform(Transform xf) const {
  Transform full = xf_.then(xf);
  return Ui(ctx_, id_, xf.invert(rect_), xf.invert(clip_), full, window_);
}

// Registers the rectangle for the next frame's hit test and answers from the test begin_frame()
// made on the last frame's. It has to be called in each frame for as long as the control exists,
// and where rectangles overlap the one registered last is on top.
Response Ui::interact(Rect r, Id id, Sense sense) const {
  Context::Impl& d = ctx_->impl();
  Response resp;
  resp.id = id;
  resp.rect = r;
  resp.modifiers = d.mods;
  Rect screen = xf_.apply(r.intersect(clip_));
  // Added even if it senses nothing, so a plain rectangle can be hovered and can cover those below
  // it.
  d.hits_cur.push_back(Hit{id, screen, window_, sense});
  bool inside = d.pointer && screen.contains(*d.pointer) &&
                static_cast<void*>(d.im->HoveredWindow) == window_;
  // While another control owns a press that is still held, nothing else shows as hovered.
  bool other_active = d.active && d.active != id && d.down[0];
  // The winner of the hit test is hovered. If the test found nothing, a rectangle that is new in
  // this frame may count through its present position.
  resp.hovered = !other_active && ((d.hover_known && d.hover_id == id) || (!d.hover_known && inside));
  if (d.pointer) resp.pointer = xf_.invert(*d.pointer);
  resp.press_origin = xf_.invert(d.press_pos[0]);

  bool sensing = sense.click || sense.drag;
  // A rectangle that appears under the pointer in the frame of the press may take it.
  if (sensing && d.went_down[0] && !d.active && resp.hovered) d.active = id;
  bool mine = sensing && d.active == id;
  if (mine) {
    resp.pressed = d.went_down[0];
    resp.held = d.down[0];
    // A control that senses drags alone starts at the press. One that also senses clicks waits
    // until the pointer has moved beyond the threshold, so with a threshold of 6 a move of exactly
    // 6 is still a click. The frame of the release counts as well, so a fast drag is not mistaken
    // for a click.
    if (!d.active_dragging && sense.drag && (d.down[0] || d.went_up[0])) {
      float moved = d.pointer ? (*d.pointer - d.press_pos[0]).length() : 0.0f;
      if (!sense.click || moved > d.style.drag_threshold) {
        d.active_dragging = true;
        resp.drag_started = true;
      }
    }
    if (d.active_dragging && d.down[0]) {
      resp.dragged = true;
      // Screen movement is divided by the scale: 10 logical pixels at scale 2 are 5 local units.
      if (d.pointer && d.last_pointer) resp.drag_delta = (*d.pointer - *d.last_pointer) * (1.0f / xf_.scale);
    }
    // A drag ends wherever the button is let go, but a click needs the release to be over the
    // rectangle; letting go outside cancels it.
    if (d.went_up[0] && !d.active_release_seen) {
      if (d.active_dragging) {
        resp.drag_stopped = true;
      } else if (sense.click && inside) {
        resp.clicked = true;
      }
    }
  }
  if (sense.click && d.went_up[1] && d.secondary_target == id && inside) resp.secondary_clicked = true;
  if (sense.click && d.went_up[2] && d.middle_target == id && inside) resp.middle_clicked = true;
  // A click leaves the control marked, never holding the keys: no Space or
  // Enter clicks it again (the keys are the host's or a text field's).
  if (sense.focusable && d.focused == id) resp.has_focus = true;
  // A second click on the same control, soon and close enough, is a double click and still reports
  // clicked as well. The remembered id is then cleared, so of four quick clicks the second and
  // fourth are double.
  if (resp.clicked && d.went_up[0] && d.pointer) {
    if (d.last_click_id == id && d.time - d.last_click_time <= d.style.double_click_time &&
        (*d.pointer - d.last_click_pos).length() <= d.style.double_click_distance) {
      resp.double_clicked = true;
      d.last_click_id = {};
    } else {
      d.last_click_id = id;
      d.last_click_time = d.time;
      d.last_click_pos = *d.pointer;
    }
    if (sense.focusable) d.focused = id;
  }
  return resp;
}

double Ui::time() const { return ctx_->impl().time; }
Modifiers Ui::modifiers() const { return ctx_->impl().mods; }
std::optional<Vec2> Ui::pointer() const {
  auto& p = ctx_->impl().pointer;
  if (!p) return std::nullopt;
  return xf_.invert(*p);
}
bool Ui::button_down(Button b) const { return ctx_->impl().down[static_cast<int>(b)]; }
bool Ui::any_button_down() const {
  auto& d = ctx_->impl();
  return std::any_of(std::begin(d.down), std::end(d.down), [](bool v) { return v; });
}
// Unlike interact() this registers nothing and knows nothing of other rectangles in the same
// window, so two overlapping areas can both be true.
bool Ui::pointer_over(Rect r) const {
  const Context::Impl& d = ctx_->impl();
  // The toolkit learns which layer is under the pointer from the frame before;
  // before any frame has laid a layer out, nothing covers anything.
  const void* under = d.im->HoveredWindow;
  return d.pointer && xf_.apply(r.intersect(clip_)).contains(*d.pointer) && (under == nullptr || under == window_);
}
// In lines and not changed by the transform. Reading it does not use it up, so all callers in a
// frame get the same amount.
Vec2 Ui::scroll_delta() const { return ctx_->impl().scroll; }
// Also true for auto-repeats of a held key. The press stays visible to later callers unless
// take_key() removes it.
bool Ui::key_pressed(Key k) const {
  auto& ks = ctx_->impl().keys_pressed;
  return std::find(ks.begin(), ks.end(), k) != ks.end();
}
bool Ui::asked_key_pressed(Key k) const {
  const auto i = static_cast<unsigned>(k);
  // Both conditions are needed: a press typed into a text field carries no asked mark, and a press
  // already taken is gone from the list.
  return i > 0 && i < 64 && (ctx_->impl().keys_asked & (uint64_t{1} << i)) != 0 && key_pressed(k);
}
// Claims a press for the first caller that asks. Call it in each frame and not just when the key
// matters, because the call itself is what tells the window host to send the key.
bool Ui::take_key(Key k) const {
  Context::Impl& d = ctx_->impl();
  // Registered before anything can return, so the request stands even when the key is not down.
  // begin_frame() clears the requests.
  if (const auto i = static_cast<unsigned>(k); i > 0 && i < 64) d.wanted_keys.plain |= uint64_t{1} << i;
  // Shortcuts are not taken as plain keys.
  if (d.mods.ctrl || d.mods.super) return false;
  auto& ks = d.keys_pressed;
  // Takes out all presses of the key in this frame, repeats included.
  const auto end = std::remove(ks.begin(), ks.end(), k);
  if (end == ks.end()) return false;
  ks.erase(end, ks.end());
  const int i = static_cast<int>(k);
  if (i > 0 && i < 64) {
    d.keys_asked &= ~(uint64_t{1} << i);
    // Makes feed_imgui() hide the key until it is let go.
    d.key_taken[i] = true;
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[i] = false;
    io.KeysDownDuration[i] = -1.0f;  // up for the rest of this pass
  }
  return true;
}
// Asks for the key whatever the modifiers, without consuming it. Like take_key() it has to be
// repeated in each frame.
void Ui::want_key(Key k) const {
  if (const auto i = static_cast<unsigned>(k); i > 0 && i < 64) ctx_->impl().wanted_keys.any |= uint64_t{1} << i;
}
bool Ui::wants_keyboard() const {
  const auto& d = ctx_->impl();
  // The first flag is set once an active field has been drawn in this pass, the second is left
  // from the pass before. Together they answer the same whether the caller comes before or after
  // the field.
  return d.im->WantTextInputNextFrame == 1 || d.im->IO.WantTextInput;
}
bool Ui::button_pressed(Button b) const { return ctx_->impl().went_down[static_cast<int>(b)]; }
bool Ui::button_released(Button b) const { return ctx_->impl().went_up[static_cast<int>(b)]; }
Rect Ui::screen_rect() const { return xf_.invert(Rect{{0, 0}, ctx_->impl().input.screen_size}); }

// Physical pixels per local unit: a display factor of 1.5 under a transform of scale 2 gives 3.
float Ui::pixels_per_point() const { return ctx_->impl().input.pixels_per_point * xf_.scale; }
void Ui::request_repaint() const { ctx_->impl().repaint = true; }
// The last call in a frame decides.
void Ui::set_cursor(CursorIcon c) const {
  ctx_->impl().cursor = c;
  ctx_->impl().cursor_set = true;
}

void Ui::hover_text(const Response& r, std::string_view text) const {
  Context::Impl& d = ctx_->impl();
  // Only the control that owns the timer may clear it; the others, not hovered either, would
  // otherwise restart the wait in each frame.
  if (!r.hovered || r.held || text.empty()) {
    if (d.tip_id == r.id) d.tip_id = {};
    return;
  }
  // Moving on to another control starts the delay again.
  if (d.tip_id != r.id) {
    d.tip_id = r.id;
    d.tip_since = d.time;
  }
  // A resting pointer sends no events, so frames have to be asked for until the delay is over.
  if (d.time - d.tip_since < d.style.tooltip_delay) {
    d.repaint = true;
    return;
  }
  d.hover_shown.assign(text);
  ImGui::BeginTooltip();
  d.note_text(ImGui::GetFont(), text);
  // Long texts wrap at 28 times the font size, 364 pixels for size 13.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// im_id() turns the same Id into the same ImGui id here, in is_popup_open() and in
// popup_at_anchor(), independent of ImGui's id stack.
void Ui::open_popup(Id id) const { ImGui::OpenPopupEx(im_id(id)); }
bool Ui::is_popup_open(Id id) const { return ImGui::IsPopupOpen(im_id(id), ImGuiPopupFlags_None); }

namespace {
constexpr ImGuiWindowFlags popup_flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;

// Spacing a popup's body set for its items ends with the body.
struct ItemSpacingKeep {
  // Read just before the body runs and put back by the destructor, also when the body throws.
  // set_item_spacing() writes straight into the style, so no pop would undo it.
  ImVec2 kept = ImGui::GetStyle().ItemSpacing;
  ~ItemSpacingKeep() { ImGui::GetStyle().ItemSpacing = kept; }
};

// Wraps the window that has just begun. The transform starts afresh, so a popup's body works in
// plain screen coordinates even if the Ui that opened it is scaled.
Ui popup_ui(Context* ctx, Id id) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  Rect r{wv(w->InnerRect.Min), wv(w->InnerRect.Max)};
  return Ui(ctx, id, r, Rect{wv(w->ClipRect.Min), wv(w->ClipRect.Max)}, Transform{}, w);
}
}  // namespace

bool Ui::popup_below(Id id, Rect anchor, float width, const std::function<void(Ui&)>& body) const {
  return popup_at_anchor(id, anchor, width, false, body);
}

bool Ui::popup_below_or_beside(Id id, Rect anchor, float width, const std::function<void(Ui&)>& body) const {
  return popup_at_anchor(id, anchor, width, true, body);
}

// Draws the popup if it is open and returns whether the body ran. The anchor and width are in
// local coordinates, while placement is worked out on the screen.
bool Ui::popup_at_anchor(Id id, Rect anchor, float width, bool beside, const std::function<void(Ui&)>& body) const {
  if (!is_popup_open(id)) return false;
  Rect a = xf_.apply(anchor);
  ImVec2 pos(a.min.x, a.max.y + 2.0f);
  // A popup with no room below its anchor opens above it when it fits there,
  // else (when asked) beside it to the right, moved up as far as it must; one
  // past the window's right edge moves left. Its size is the one its last
  // frame's content gives (the toolkit hides a popup's first frame).
  const std::string name = "##Popup_" + hex_text(im_id(id), 8);  // the toolkit's own name for the popup
  // No window exists under this name until the popup has been laid out once; until then the plain
  // position below the anchor is used.
  if (ImGuiWindow* w = ImGui::FindWindowByName(name.c_str()); w != nullptr) {
    const ImVec2 size = ImGui::CalcWindowNextAutoFitSize(w);
    const Vec2 screen = ctx_->impl().input.screen_size;
    // With a screen 500 high, an anchor from 460 to 480 and a popup 100 high, 482 + 100 does not
    // fit, so it opens above at 460 - 2 - 100 = 358.
    if (pos.y + size.y > screen.y) {
      if (a.min.y - 2.0f - size.y >= 0.0f) pos.y = a.min.y - 2.0f - size.y;
      else if (beside) pos = ImVec2(a.max.x + 2.0f, std::max(0.0f, std::min(a.min.y, screen.y - size.y)));
    }
    if (pos.x + size.x > screen.x) pos.x = std::max(0.0f, screen.x - size.x);
  }
  ImGui::SetNextWindowPos(pos);
  // Equal lower and upper limits fix the width, while the height still follows the content.
  if (width > 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(width * xf_.scale, 0.0f), ImVec2(width * xf_.scale, FLT_MAX));
  // EndPopup() belongs to a successful begin only, so a failed one returns at once.
  if (!ImGui::BeginPopupEx(im_id(id), popup_flags)) return false;
  Ui u = popup_ui(ctx_, id);
  {
    const ItemSpacingKeep keep;
    body(u);
  }
  ImGui::EndPopup();
  return true;
}

bool Ui::context_menu(const Response& r, const std::function<void(Ui&)>& body) const {
  // Opening comes before the begin below, so the menu starts in the same frame as the click. No
  // position is set, which leaves ImGui to place it at the mouse.
  if (r.secondary_clicked) open_popup(r.id);
  if (!ImGui::BeginPopupEx(im_id(r.id), popup_flags)) return false;
  Ui u = popup_ui(ctx_, r.id);
  {
    const ItemSpacingKeep keep;
    body(u);
  }
  ImGui::EndPopup();
  return true;
}

void Ui::close_menu() const { ImGui::CloseCurrentPopup(); }

// Shows a floating window sized by its content and returns the rectangle it will fill, in local
// coordinates. Unlike a popup it has no open state: it is there in the frames that call this.
Rect Ui::layer(Id id, Vec2 pos, float min_width, const std::function<void(Ui&)>& body) const {
  Vec2 p = xf_.apply(pos);
  ImGui::SetNextWindowPos(iv(p));
  if (min_width > 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(min_width * xf_.scale, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  const std::string name = "##quelvor_layer_" + hex_text(im_id(id), 8);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 5.0f);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // Popped right after Begin(), which has read them, so popups opened in the body keep their own
  // border and rounding.
  ImGui::PopStyleVar(2);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // Raised in each frame, so of several layers the one called last is on top.
  ImGui::BringWindowToDisplayFront(w);
  // This list is how end_frame() tells layers, which get the window shadow, from other windows.
  ctx_->impl().layer_windows.push_back(w);
  Ui u = popup_ui(ctx_, id);
  {
    const ItemSpacingKeep keep;
    body(u);
  }
  // The size this frame's content gives it, which it shows at from the next
  // frame: its current size is the last frame's (and a new layer's first,
  // unshown frame has none yet).
  ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(w);
  fit.x = std::max(fit.x, min_width * xf_.scale);
  Rect r{wv(w->Pos), {w->Pos.x + fit.x, w->Pos.y + fit.y}};
  ImGui::End();
  return xf_.invert(r);
}

// Gives a fixed rectangle a window of its own above the root, so it covers what lies below for the
// pointer too. The body keeps the caller's transform and coordinates, unlike the body of a popup
// or layer.
void Ui::area(Id id, Rect rect, const std::function<void(Ui&)>& body) const {
  const Rect s = xf_.apply(rect);
  ImGui::SetNextWindowPos(iv(s.min));
  ImGui::SetNextWindowSize(ImVec2(std::max(s.width(), 1.0f), std::max(s.height(), 1.0f)));
  const std::string name = "##quelvor_area_" + hex_text(im_id(id), 8);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  // ImGui's default minimum size would stretch a small area and take the pointer away from its
  // neighbours.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(4);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImGui::BringWindowToDisplayFront(w);
  // What it paints may reach past its rectangle (a card's shadow): only the window clips it.
  Ui u(ctx_, id, rect, xf_.invert(Rect{{0, 0}, ctx_->impl().input.screen_size}), xf_, w);
  {
    const ItemSpacingKeep keep;
    body(u);
  }
  ImGui::End();
}

namespace {

// A menu row's selectable at the look's minimum interactive size, its text
// centred in the row's height; a selected row in the selection's colours.
bool menu_row(const Style& st, const std::string& label, bool selected, ImGuiSelectableFlags flags) {
  // The last argument leaves out what follows "##" in the label, so the suffix the callers add
  // takes no room.
  const ImVec2 text = ImGui::CalcTextSize(label.c_str(), nullptr, true);
  const ImVec2 size(std::max(text.x, st.min_interact_size.x), std::max(text.y, st.min_interact_size.y));
  const bool marked = selected && !st.selection_stroke.none();
  int colours = 0;
  if (marked) {
    for (ImGuiCol c : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
      ImGui::PushStyleColor(c, straight(st.selection_fill));
    ImGui::PushStyleColor(ImGuiCol_Text, straight(st.selection_stroke.color));
    // Three row colours and the text colour; the count has to match the pushes, as PopStyleColor()
    // below takes off that many.
    colours = 4;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
  const bool hit = ImGui::Selectable(label.c_str(), selected, flags | ImGuiSelectableFlags_SpanAvailWidth, size);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(colours);
  return hit;
}

// Extra row spacing that brings a toolkit-sized menu row (a sub-menu's) up
// to the minimum interactive height.
float row_extra(const Style& st) { return std::max(0.0f, st.min_interact_size.y - ImGui::GetTextLineHeight()); }

}  // namespace

bool Ui::menu_button(std::string_view label, std::string_view hover, bool enabled) const {
  std::string l(label);
  // The id comes from the label, so two rows with the same label in one menu would share it.
  ImGui::PushID(static_cast<int>(im_id(make_id(label))));
  // A click leaves the menu open; a caller that wants it gone calls close_menu().
  ImGuiSelectableFlags flags = ImGuiSelectableFlags_DontClosePopups;
  if (!enabled) flags |= ImGuiSelectableFlags_Disabled;
  ctx_->impl().note_text(ImGui::GetFont(), label);
  bool hit = menu_row(ctx_->style(), l + "##b", false, flags) && enabled;
  // The flag lets a disabled row show its hover text as well.
  if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ctx_->impl().note_text(ImGui::GetFont(), hover);
    ctx_->impl().hover_shown.assign(hover);
    // Passed as an argument and not as the format, so a percent sign in the text prints as it is.
    ImGui::SetTooltip("%s", ctx_->impl().hover_shown.c_str());
  }
  ImGui::PopID();
  return hit;
}

bool Ui::menu_selectable(std::string_view label, bool selected, std::string_view hover) const {
  std::string l(label);
  ImGui::PushID(static_cast<int>(im_id(make_id(label))));
  ctx_->impl().note_text(ImGui::GetFont(), label);
  // The suffix differs from menu_button()'s, so a row of each kind with the same label gets a
  // different id.
  bool hit = menu_row(ctx_->style(), l + "##s", selected, ImGuiSelectableFlags_DontClosePopups);
  if (!hover.empty() && ImGui::IsItemHovered()) {
    ctx_->impl().note_text(ImGui::GetFont(), hover);
    ctx_->impl().hover_shown.assign(hover);
    ImGui::SetTooltip("%s", ctx_->impl().hover_shown.c_str());
  }
  ImGui::PopID();
  return hit;
}

void Ui::menu_label(std::string_view text, Color color, float size) const {
  Context::Impl& d = ctx_->impl();
  const float shown = size > 0.0f ? size : d.style.menu_font_size;
  ImFont* f = nullptr;
  float old_scale = 1.0f;
  if (size > 0.0f) {
    const float s = size * xf_.scale;
    // The face is chosen for the physical size, so the glyphs come sharp, and is then scaled back
    // to the logical size.
    f = d.pick(FontId{size}, s * d.input.pixels_per_point);
    old_scale = f->Scale;
    // Set before PushFont(), which takes the scale into the current font size. The face is shared
    // with other text, so the old scale goes back afterwards.
    f->Scale = s / f->FontSize;
    ImGui::PushFont(f);
  }
  d.note_text(ImGui::GetFont(), text);
  ImGui::PushStyleColor(ImGuiCol_Text, straight(color));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  if (f) {
    ImGui::PopFont();
    f->Scale = old_scale;
  }
  if (d.recording) {
    Shape sh;
    sh.kind = Shape::Kind::text;
    sh.rect = Rect{wv(ImGui::GetItemRectMin()), wv(ImGui::GetItemRectMax())};
    sh.fill = color;
    sh.text.assign(text);
    // With no size given this is the menu font size.
    sh.font = FontId{shown * xf_.scale};
    sh.clip = xf_.apply(clip_);
    d.shapes.push_back(std::move(sh));
  }
}

void Ui::menu_separator() const { ImGui::Separator(); }

bool Ui::sub_menu(std::string_view label, const std::function<void(Ui&)>& body) const {
  std::string l(label);
  // The toolkit sizes this row itself: more spacing around it makes it as
  // tall as the other rows. The spacing goes back before the sub-menu's items.
  const float extra = row_extra(ctx_->style());
  const ImGuiStyle& st = ImGui::GetStyle();
  if (extra > 0.0f) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(st.ItemSpacing.x, st.ItemSpacing.y + extra));
  ctx_->impl().note_text(ImGui::GetFont(), label);
  const bool open = ImGui::BeginMenu(l.c_str());
  if (extra > 0.0f) ImGui::PopStyleVar();
  // EndMenu() may be called only after a begin that returned true.
  if (!open) return false;
  Ui u = popup_ui(ctx_, make_id(label));
  {
    const ItemSpacingKeep keep;
    body(u);
  }
  ImGui::EndMenu();
  return true;
}

// Written into ImGui's style without a push. The ItemSpacingKeep around a popup, layer or area
// body puts the old value back.
void Ui::set_item_spacing(float y) const { ImGui::GetStyle().ItemSpacing.y = y * xf_.scale; }

// Reserves room at ImGui's layout position, which also makes a window sized by its content grow,
// and returns the rectangle for the caller to paint in or make interactive.
Rect Ui::allocate(Vec2 size) const {
  ImGui::Dummy(iv(size * xf_.scale));
  return xf_.invert(Rect{wv(ImGui::GetItemRectMin()), wv(ImGui::GetItemRectMax())});
}

void Ui::scroll_list(Id id, std::size_t rows, float max_height, const std::function<void(Ui&)>& body) const {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float row = std::max(ImGui::GetTextLineHeight(), ctx_->style().min_interact_size.y) + st.ItemSpacing.y;
  // The last row has no gap after it: five rows of 20 with spacing 4 need 5 x 24 - 4 = 116.
  const float want = static_cast<float>(rows) * row - (rows > 0 ? st.ItemSpacing.y : 0.0f);
  const float height = std::min(want, max_height * xf_.scale);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // A height of 0 would mean all the remaining room to ImGui, hence the minimum of 1 for an empty
  // list. EndChild() is called whatever the result, unlike the end of a popup or menu.
  if (ImGui::BeginChild(static_cast<ImGuiID>(im_id(id)), ImVec2(0.0f, std::max(height, 1.0f)), false,
                        ImGuiWindowFlags_NoBackground)) {
    Ui u = popup_ui(ctx_, id);
    body(u);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

TextEditResult Ui::text_edit(Id id, Rect r, std::string& text, FontId font, bool take_focus) const {
  return text_edit(id, r, text, font, take_focus, TextEditLook{});
}

// Places an ImGui input field over the rectangle, with font, padding and colours set just for it.
// The caller's string is written only when the field reports a change. The buffer holds 255 bytes,
// so a longer text is shown cut, and the first edit stores the cut version.
TextEditResult Ui::text_edit(Id id, Rect r, std::string& text, FontId font, bool take_focus,
                             const TextEditLook& look) const {
  Context::Impl& d = ctx_->impl();
  TextEditResult res;
  Rect s = xf_.apply(r);
  float size = font.size * xf_.scale;
  ImFont* f = d.pick(font, size * d.input.pixels_per_point);
  float old_scale = f->Scale;
  f->Scale = size / f->FontSize;
  ImGui::PushFont(f);
  ImGui::PushID(static_cast<int>(im_id(id)));
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // The field is placed by hand; putting the layout position back at the end keeps it from moving
  // the items that follow.
  ImVec2 keep = w->DC.CursorPos;
  ImGui::SetCursorScreenPos(iv(s.min));
  // Centres the line: a field 24 high with text of size 14 gets a margin of 5 above and below.
  float pad_y = std::max(look.min_margin_y * xf_.scale, (s.height() - size) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(look.side_margin * xf_.scale, pad_y));
  if (look.text) ImGui::PushStyleColor(ImGuiCol_Text, straight(*look.text));
  ImGui::PushItemWidth(s.width());
  // Applies to the next item, so nothing that adds an item may come between this and the field.
  if (take_focus) ImGui::SetKeyboardFocusHere();
  // Bounded copy: the field edits a fixed buffer and hands the text back.
  char buf[256];
  size_t n = std::min(text.size(), sizeof(buf) - 1);
  // Cut between characters: half a letter of a longer script would draw as the stand-in.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  d.note_text(f, text);
  // An edit goes on while the window lacks the keyboard (a window manager
  // took it for a moment): its caret stays dark until the keyboard is back.
  ImGuiContext& g = *d.im;
  // Has to come out as the id InputText() makes below, so it is computed under the same pushed id
  // and with the same label.
  const ImGuiID edit_id = ImGui::GetID("##edit");
  // The caret state is shared by all fields and belongs to the active one.
  if (g.ActiveId == edit_id && g.InputTextState.ID == edit_id) {
    if (!d.input.has_keyboard) g.InputTextState.CursorAnim = 1.0f - g.IO.DeltaTime;  // the blink's dark phase
    else if (d.keyboard_back) g.InputTextState.CursorAnimReset();
  }
  res.changed = ImGui::InputText("##edit", buf, sizeof(buf), ImGuiInputTextFlags_AutoSelectAll);
  if (res.changed) text = buf;
  // What was typed in this frame (the field draws from its own copy of the text).
  if (res.changed) d.note_text(f, text);
  res.has_focus = ImGui::IsItemActive();
  // The field has the keys now: the chip or knob that opened it is no longer marked.
  if (res.has_focus) d.focused = {};
  if (res.has_focus && d.input.has_keyboard && !d.style.selection_stroke.none()) {
    // The outline lies inside the field's edge.
    const float sw = d.style.selection_stroke.width * xf_.scale, h = sw * 0.5f;
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    w->DrawList->AddRect(ImVec2(lo.x + h, lo.y + h), ImVec2(hi.x - h, hi.y - h),
                         straight(d.style.selection_stroke.color), ImGui::GetStyle().FrameRounding, 0, sw);
  }
  res.lost_focus = ImGui::IsItemDeactivated();
  if (res.lost_focus) {
    // Tells the ways of leaving apart by the key pressed in this same frame. If neither flag is
    // set, the focus went away by other means, such as a click elsewhere.
    res.submitted = key_pressed(Key::enter) || key_pressed(Key::keypad_enter);
    res.cancelled = key_pressed(Key::escape);
  }
  ImGui::PopItemWidth();
  if (look.text) ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  w->DC.CursorPos = keep;
  ImGui::PopID();
  ImGui::PopFont();
  // The face is shared, so its scale must go back before other text uses it.
  f->Scale = old_scale;
  return res;
}

// ---- Painter -------------------------------------------------------------------

namespace {

// Holds a clip for the length of a scope, so each push gets its pop. The last argument of the push
// is false: the given clip replaces the window's instead of being cut by it, which lets an area
// paint beyond its rectangle.
struct ClipScope {
  ImDrawList* l;
  ClipScope(ImDrawList* list, Rect screen) : l(list) { l->PushClipRect(iv(screen.min), iv(screen.max), false); }
  ~ClipScope() { l->PopClipRect(); }
};

// Leaves the outline in the list's path, and the caller must fill or stroke it at once. Corners go
// clockwise, which ImGui's smoothed fill needs, and angles follow y down. Radii stop at half the
// shorter side: a radius of 8 on a 20 x 10 rectangle becomes 5.
void path_rounded(ImDrawList* l, Rect r, CornerRadii c) {
  float lim = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
  auto cl = [lim](float v) { return std::clamp(v, 0.0f, lim); };
  float nw = cl(c.nw), ne = cl(c.ne), sw = cl(c.sw), se = cl(c.se);
  constexpr float pi = std::numbers::pi_v<float>;
  auto corner = [l](Vec2 centre, float rad, float a0, float a1, Vec2 sharp) {
    if (rad <= 0.0f) {
      // A zero radius puts in the corner point itself, so square and round corners can be mixed.
      l->PathLineTo(iv(sharp));
    } else {
      l->PathArcTo(iv(centre), rad, a0, a1);
    }
  };
  corner({r.min.x + nw, r.min.y + nw}, nw, pi, 1.5f * pi, r.min);
  corner({r.max.x - ne, r.min.y + ne}, ne, 1.5f * pi, 2.0f * pi, {r.max.x, r.min.y});
  corner({r.max.x - se, r.max.y - se}, se, 0.0f, 0.5f * pi, r.max);
  corner({r.min.x + sw, r.max.y - sw}, sw, 0.5f * pi, pi, {r.min.x, r.max.y});
}

}  // namespace

float Painter::pixels_per_point() const { return ctx_->impl().input.pixels_per_point * xf_.scale; }

Vec2 Painter::round_to_pixels(Vec2 local) const {
  float ppp = ctx_->impl().input.pixels_per_point;
  Vec2 s = xf_.apply(local);
  s = {std::round(s.x * ppp) / ppp, std::round(s.y * ppp) / ppp};
  return xf_.invert(s);
}

// Notes how many indices the list holds at this moment; end_frame() turns that into the position
// where the unchanging part of the picture ends. A later call in the same frame replaces the mark.
void Painter::end_static_layer() const {
  // Split channels are merged later, which would move the indices counted here.
  if (list_ == nullptr || list_->_Splitter._Count > 1) return;
  ctx_->impl().static_end = std::make_pair(static_cast<const ImDrawList*>(list_), static_cast<uint32_t>(list_->IdxBuffer.Size));
}

// Expects geometry already in screen coordinates and adds the clip in the same space.
void Painter::record(Shape s) const {
  Context::Impl& d = ctx_->impl();
  if (!d.recording) return;
  s.clip = xf_.apply(clip_);
  d.shapes.push_back(std::move(s));
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke s) const {
  if (s.none() || !list_) return;
  Vec2 p[2] = {a, b};
  polyline(p, s);
}

void Painter::polyline(std::span<const Vec2> pts, Stroke s, bool closed) const {
  // Shapes that would draw nothing are not recorded either.
  if (s.none() || pts.size() < 2 || !list_) return;
  std::vector<ImVec2> sp(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) sp[i] = iv(xf_.apply(pts[i]));
  float w = s.width * xf_.scale;
  {
    ClipScope cs(list_, xf_.apply(clip_));
    list_->AddPolyline(sp.data(), static_cast<int>(sp.size()), straight(s.color), closed ? ImDrawFlags_Closed : 0, w);
  }
  Shape sh;
  sh.kind = pts.size() == 2 && !closed ? Shape::Kind::line : Shape::Kind::polyline;
  for (auto& p : sp) sh.points.push_back(wv(p));
  sh.closed = closed;
  sh.stroke = {w, s.color};
  record(std::move(sh));
}

void Painter::circle(Vec2 c, float r, Color fill, Stroke s) const {
  if (!list_ || r <= 0.0f) return;
  Vec2 sc = xf_.apply(c);
  float sr = r * xf_.scale;
  {
    ClipScope cs(list_, xf_.apply(clip_));
    // A segment count of 0 lets ImGui choose one to suit the radius.
    if (fill.a) list_->AddCircleFilled(iv(sc), sr, straight(fill), 0);
    // This stroke follows the circle's edge, whereas rect() keeps its stroke inside.
    if (!s.none()) list_->AddCircle(iv(sc), sr, straight(s.color), 0, s.width * xf_.scale);
  }
  Shape sh;
  sh.kind = Shape::Kind::circle;
  sh.points = {sc};
  sh.radius = sr;
  sh.fill = fill;
  sh.stroke = {s.width * xf_.scale, s.color};
  record(std::move(sh));
}

void Painter::rect(Rect r, CornerRadii radii, Color fill, Stroke s) const {
  if (!list_ || r.empty()) return;
  Rect sr = xf_.apply(r);
  float k = xf_.scale;
  CornerRadii rr{radii.nw * k, radii.ne * k, radii.sw * k, radii.se * k};
  {
    ClipScope cs(list_, xf_.apply(clip_));
    if (fill.a) {
      if (rr == CornerRadii{}) {
        list_->AddRectFilled(iv(sr.min), iv(sr.max), straight(fill));
      } else {
        path_rounded(list_, sr, rr);
        list_->PathFillConvex(straight(fill));
      }
    }
    if (!s.none()) {
      // Limited to half the shorter side, so moving the path inwards cannot turn the rectangle
      // inside out.
      float w = std::min(s.width * k, std::min(sr.width(), sr.height()) * 0.5f);
      float h = w * 0.5f;
      // ImGui strokes along the middle of a path, so the path moves in by half the width: for an
      // edge at 8 and a width of 4 it runs at 10 and the band covers 8 to 12. The radii shrink by
      // the same amount, so the outer curve keeps its shape.
      Rect in = sr.shrink(h);
      CornerRadii ir{std::max(0.0f, rr.nw - h), std::max(0.0f, rr.ne - h), std::max(0.0f, rr.sw - h),
                     std::max(0.0f, rr.se - h)};
      path_rounded(list_, in, ir);
      list_->PathStroke(straight(s.color), ImDrawFlags_Closed, w);
    }
  }
  Shape sh;
  sh.kind = Shape::Kind::rect;
  sh.rect = sr;
  sh.radii = rr;
  sh.fill = fill;
  sh.stroke = {s.width * k, s.color};
  record(std::move(sh));
}

// The points must form a convex outline in clockwise order on the screen, as ImGui's smoothed fill
// takes them; neither is checked here.
void Painter::convex_polygon(std::span<const Vec2> pts, Color fill, Stroke s) const {
  if (!list_ || pts.size() < 3) return;
  std::vector<ImVec2> sp(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) sp[i] = iv(xf_.apply(pts[i]));
  {
    ClipScope cs(list_, xf_.apply(clip_));
    if (fill.a) list_->AddConvexPolyFilled(sp.data(), static_cast<int>(sp.size()), straight(fill));
    if (!s.none())
      list_->AddPolyline(sp.data(), static_cast<int>(sp.size()), straight(s.color), ImDrawFlags_Closed,
                         s.width * xf_.scale);
  }
  Shape sh;
  sh.kind = Shape::Kind::polygon;
  for (auto& p : sp) sh.points.push_back(wv(p));
  sh.closed = true;
  sh.fill = fill;
  sh.stroke = {s.width * xf_.scale, s.color};
  record(std::move(sh));
}

// Writes triangles straight into the draw list. The vertices carry their own colours, and no edge
// smoothing is added. One or two indices left over after the last whole triangle are ignored.
void Painter::mesh(std::span<const MeshVertex> verts, std::span<const uint32_t> indices, TextureId tex) const {
  if (!list_ || indices.size() < 3 || verts.empty()) return;
  ImVec2 white = list_->_Data->TexUvWhitePixel;
  // Texture id 0 means plain colour, drawn by sampling the white pixel.
  bool textured = tex != 0;
  {
    ClipScope cs(list_, xf_.apply(clip_));
    if (textured) list_->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)));
    // Triangles in batches that fit 16-bit indices; each batch repeats its vertices.
    size_t tri_total = indices.size() / 3;
    // 20000 triangles need at most 60000 vertices, which stays below the 65536 that 16-bit indices
    // can reach.
    constexpr size_t batch = 20000;
    for (size_t t0 = 0; t0 < tri_total; t0 += batch) {
      size_t tn = std::min(batch, tri_total - t0);
      // A mesh that fits one batch keeps its shared vertices. Otherwise each triangle gets three
      // of its own: 50000 triangles go out as batches of 20000, 20000 and 10000.
      if (verts.size() <= 60000 && tri_total <= batch) {
        list_->PrimReserve(static_cast<int>(tn * 3), static_cast<int>(verts.size()));
        // Read after PrimReserve(), which may start a new vertex offset and count from 0 again.
        auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
        for (const MeshVertex& v : verts) {
          list_->_VtxWritePtr->pos = iv(xf_.apply(v.pos));
          list_->_VtxWritePtr->uv = textured ? iv(v.uv) : white;
          list_->_VtxWritePtr->col = straight(v.color);
          ++list_->_VtxWritePtr;
        }
        list_->_VtxCurrentIdx += static_cast<unsigned>(verts.size());
        for (size_t i = 0; i < tn * 3; ++i) {
          // An index beyond the vertices is replaced by 0, so bad input gives an odd triangle and
          // not a read outside the array.
          uint32_t ix = indices[t0 * 3 + i];
          *list_->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + (ix < verts.size() ? ix : 0));
        }
      } else {
        list_->PrimReserve(static_cast<int>(tn * 3), static_cast<int>(tn * 3));
        auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
        for (size_t i = 0; i < tn * 3; ++i) {
          uint32_t ix = indices[t0 * 3 + i];
          const MeshVertex& v = verts[ix < verts.size() ? ix : 0];
          list_->_VtxWritePtr->pos = iv(xf_.apply(v.pos));
          list_->_VtxWritePtr->uv = textured ? iv(v.uv) : white;
          list_->_VtxWritePtr->col = straight(v.color);
          ++list_->_VtxWritePtr;
          *list_->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
        }
        // Writing through the raw pointers does not advance this counter, and the next shape takes
        // its base index from it.
        list_->_VtxCurrentIdx += static_cast<unsigned>(tn * 3);
      }
    }
    if (textured) list_->PopTextureID();
  }
  // Tested here as well as in record(), to save copying all the points when nobody wants them.
  if (ctx_->impl().recording) {
    Shape sh;
    sh.kind = Shape::Kind::mesh;
    for (auto& v : verts) sh.points.push_back(xf_.apply(v.pos));
    sh.fill = verts.front().color;
    sh.texture = tex;
    record(std::move(sh));
  }
}

namespace {
Shape image_shape(Rect screen, CornerRadii radii, float rotation, TextureId tex, Color tint) {
  Shape sh;
  sh.kind = Shape::Kind::image;
  sh.rect = screen;
  sh.radii = radii;
  sh.rotation = rotation;
  sh.texture = tex;
  sh.fill = tint;
  return sh;
}
}  // namespace

// Turns the four corners about the centre; with y pointing down a positive angle in radians turns
// clockwise. Neither the clip nor the recorded rectangle is turned; the shape carries the angle
// separately.
void Painter::image(TextureId tex, Rect r, float rotation, Rect uv, Color tint) const {
  if (!list_ || r.empty() || tint.a == 0) return;
  Rect sr = xf_.apply(r);
  Vec2 c = sr.center();
  float cs = std::cos(rotation), sn = std::sin(rotation);
  auto rot = [&](Vec2 p) {
    Vec2 q = p - c;
    return iv(Vec2{c.x + q.x * cs - q.y * sn, c.y + q.x * sn + q.y * cs});
  };
  {
    ClipScope scope(list_, xf_.apply(clip_));
    list_->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), rot(sr.min),
                        rot({sr.max.x, sr.min.y}), rot(sr.max), rot({sr.min.x, sr.max.y}), iv(uv.min),
                        ImVec2(uv.max.x, uv.min.y), iv(uv.max), ImVec2(uv.min.x, uv.max.y), straight(tint));
  }
  record(image_shape(sr, {}, rotation, tex, tint));
}

void Painter::image_rounded(TextureId tex, Rect r, CornerRadii radii, Rect uv, Color tint) const {
  // Without rounding this is a plain image. The path below is for at least one round corner.
  if (radii == CornerRadii{}) return image(tex, r, 0.0f, uv, tint);
  if (!list_ || r.empty() || tint.a == 0) return;
  Rect sr = xf_.apply(r);
  float k = xf_.scale;
  CornerRadii rr{radii.nw * k, radii.ne * k, radii.sw * k, radii.se * k};
  {
    ClipScope scope(list_, xf_.apply(clip_));
    list_->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)));
    // Marks where the fill's vertices will begin, so that only they get new texture places and
    // earlier shapes in the list keep theirs.
    const int first = list_->VtxBuffer.Size;
    path_rounded(list_, sr, rr);
    list_->PathFillConvex(straight(tint));
    // The fill's vertices, its feathered rim included, take their texture place from their position.
    ImGui::ShadeVertsLinearUV(list_, first, list_->VtxBuffer.Size, iv(sr.min), iv(sr.max), iv(uv.min), iv(uv.max), true);
    list_->PopTextureID();
  }
  record(image_shape(sr, rr, 0.0f, tex, tint));
}

namespace {

struct Laid {
  std::vector<std::pair<ImWchar, float>> glyphs;  // codepoint, x offset (screen units)
  float width = 0.0f;
};

// Glyph positions of text in font f drawn at size s (screen units), with extra spacing.
Laid layout(ImFont* f, float s, std::string_view text, float spacing) {
  Laid out;
  float k = s / f->FontSize;
  const char* p = text.data();
  const char* end = p + text.size();
  float x = 0.0f;
  bool first = true;
  while (p < end) {
    unsigned int c = 0;
    int n = ImTextCharFromUtf8(&c, p, end);
    // Stops at the end of the text or at a zero byte.
    if (n <= 0) break;
    p += n;
    // Line breaks are dropped, so text stays on one line.
    if (c == '\n' || c == '\r') continue;
    // Spacing goes between glyphs and not after the last: three glyphs 8 wide with spacing 2 start
    // at 0, 10 and 20, and the width is 28.
    if (!first) x += spacing;
    first = false;
    out.glyphs.emplace_back(static_cast<ImWchar>(c), x);
    x += f->GetCharAdvance(static_cast<ImWchar>(c)) * k;
  }
  out.width = x;
  return out;
}

}  // namespace

// Measures with the same layout as text(), but without a width limit. Also notes the glyphs, so
// text that is only measured gets them into the atlas too.
Vec2 Painter::text_size(std::string_view text, FontId font, float letter_spacing) const {
  Context::Impl& d = ctx_->impl();
  float s = font.size * xf_.scale;
  if (s <= 0.0f) return {};
  ImFont* f = d.pick(font, s * d.input.pixels_per_point);
  d.note_text(f, text);
  Laid l = layout(f, s, text, letter_spacing * xf_.scale);
  float h = (f->Ascent - f->Descent) * s / f->FontSize;
  // Subtracting the inverted origin removes the transform's offset, which leaves the size scaled
  // alone.
  return xf_.invert(Vec2{l.width, h}) - xf_.invert(Vec2{0, 0});
}

// Lays the line out, shortens it if it is too wide, aligns it around the position and draws it
// glyph by glyph. The returned box is in local coordinates and is the same when nothing is drawn,
// for instance with a clear colour; it is not rounded to pixels as the drawn glyphs are.
Rect Painter::text(Vec2 pos, Align2 align, std::string_view text, FontId font, Color color, float letter_spacing,
                   float max_width) const {
  Context::Impl& d = ctx_->impl();
  float s = font.size * xf_.scale;
  if (s <= 0.0f) return {pos, pos};
  ImFont* f = d.pick(font, s * d.input.pixels_per_point);
  d.note_text(f, text);
  float k = s / f->FontSize;
  float spacing = letter_spacing * xf_.scale;
  Laid l = layout(f, s, text, spacing);
  float limit = max_width * xf_.scale;
  if (l.width > limit && !l.glyphs.empty()) {
    // Falls back to three full stops when the font has no ellipsis.
    ImWchar ell = f->FindGlyphNoFallback(0x2026) ? ImWchar(0x2026) : ImWchar('.');
    int ell_count = ell == 0x2026 ? 1 : 3;
    float ell_w = f->GetCharAdvance(ell) * k * float(ell_count) + spacing * float(ell_count);
    size_t keep = 0;
    // Keeps the longest start that leaves room for the ellipsis. With a limit of 50, glyphs 8
    // wide, an ellipsis of 10 and no spacing, five glyphs stay: 40 + 10 just fits, 48 + 10 does
    // not.
    for (size_t i = 0; i < l.glyphs.size(); ++i) {
      float end_x = l.glyphs[i].second + f->GetCharAdvance(l.glyphs[i].first) * k;
      if (end_x + ell_w > limit) break;
      keep = i + 1;
    }
    l.glyphs.resize(keep);
    // If not even one glyph fits, the ellipsis stands alone at 0, even where it is wider than the
    // limit.
    float x = keep ? l.glyphs.back().second + f->GetCharAdvance(l.glyphs.back().first) * k + spacing : 0.0f;
    for (int i = 0; i < ell_count; ++i) {
      l.glyphs.emplace_back(ell, x);
      x += f->GetCharAdvance(ell) * k + spacing;
    }
    // Takes off the spacing added after the last mark, as layout() leaves none at the end.
    l.width = x - spacing;
  }
  float h = (f->Ascent - f->Descent) * k;
  Vec2 sp = xf_.apply(pos);
  float x0 = align.h == HAlign::left ? sp.x : align.h == HAlign::center ? sp.x - l.width * 0.5f : sp.x - l.width;
  float y0 = align.v == VAlign::top ? sp.y : align.v == VAlign::center ? sp.y - h * 0.5f : sp.y - h;
  Rect box{{x0, y0}, {x0 + l.width, y0 + h}};
  if (list_ && color.a) {
    ClipScope cs(list_, xf_.apply(clip_));
    ImU32 col = straight(color);
    // The line starts on a whole physical pixel; glyphs keep their fractional
    // advances (the toolkit's own glyph call floors every glyph to a logical pixel).
    float ppp = d.input.pixels_per_point;
    float sx = std::round(x0 * ppp) / ppp, sy = std::round(y0 * ppp) / ppp;
    for (auto& [c, gx] : l.glyphs) {
      const ImFontGlyph* g = f->FindGlyph(c);
      if (!g || !g->Visible) continue;
      float gx0 = sx + gx + g->X0 * k, gy0 = sy + g->Y0 * k;
      float gx1 = sx + gx + g->X1 * k, gy1 = sy + g->Y1 * k;
      // A glyph scaled below one physical pixel (a minus sign or a dot in
      // small text) can fall between pixel centres and vanish on the GPU:
      // such a glyph covers the whole pixel its middle lies in.
      auto at_least_a_pixel = [ppp](float& lo, float& hi) {
        if ((hi - lo) * ppp >= 1.0f) return;
        // At 2 pixels per point a stroke from 10.1 to 10.3 is 0.4 pixels wide; its middle is at
        // 20.4 physical, so it becomes 10.0 to 10.5.
        lo = std::floor((lo + hi) * 0.5f * ppp) / ppp;
        hi = lo + 1.0f / ppp;
      };
      at_least_a_pixel(gx0, gx1);
      at_least_a_pixel(gy0, gy1);
      list_->PrimReserve(6, 4);
      list_->PrimRectUV(ImVec2(gx0, gy0), ImVec2(gx1, gy1), ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V1), col);
    }
  }
  Shape sh;
  sh.kind = Shape::Kind::text;
  sh.rect = box;
  if (d.recording) {
    char buf[5];
    // Built from the glyphs left after shortening, so the recorded text shows the ellipsis as
    // drawn.
    for (auto& g : l.glyphs) sh.text += ImTextCharToUtf8(buf, g.first);
  }
  sh.font = {s, font.family, font.weight};
  sh.letter_spacing = spacing;
  sh.fill = color;
  record(std::move(sh));
  return xf_.invert(box);
}

}  // namespace quelvor::wx

namespace quelvor::wx {

// Runs the painter's own drawing code on a private draw list and returns the triangles, so a shape
// can be kept and drawn later with mesh(). Gives an empty mesh outside a frame or for a density
// that is not above zero.
MeshData paint_to_mesh(Context& ctx, float pixels_per_point, bool feather,
                       const std::function<void(const Painter&)>& draw) {
  MeshData out;
  // The shared shape tables are set up by the frame's start.
  if (!ctx.in_frame() || !(pixels_per_point > 0.0f)) return out;
  Context::Impl& d = ctx.impl();
  d.use();
  ImDrawList list(ImGui::GetDrawListSharedData());
  list._ResetForNewFrame();
  list.Flags = ImDrawListFlags_AllowVtxOffset;
  if (feather) list.Flags |= ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
  // The smoothed edge is one physical pixel wide: 0.5 units at 2 pixels per point.
  list._FringeScale = 1.0f / pixels_per_point;
  list.PushClipRectFullScreen();
  const bool recording = d.recording;
  d.recording = false;  // not part of this frame's picture
  constexpr float far = 1.0e7f;
  draw(Painter(&ctx, &list, Rect{{-far, -far}, {far, far}}, Transform{}));
  // Goes back to what it was, so shapes painted after this in the frame are recorded as before.
  d.recording = recording;
  out.verts.reserve(size_t(list.VtxBuffer.Size));
  for (const ImDrawVert& v : list.VtxBuffer) {
    uint32_t c = premultiply(v.col);
    out.verts.push_back({wv(v.pos), Color{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)}, {0, 0}});
  }
  // Keeps commands without a texture; images drawn by the callback are left out, since the mesh
  // carries no texture. Adding the command's vertex offset makes the indices absolute, and in 32
  // bits they may go beyond 65535.
  for (const ImDrawCmd& cmd : list.CmdBuffer)
    for (unsigned i = 0; cmd.TextureId == ImTextureID{} && i < cmd.ElemCount; ++i)
      out.indices.push_back(uint32_t(list.IdxBuffer[int(cmd.IdxOffset + i)]) + cmd.VtxOffset);
  // Vertices that no triangle uses are of no value, so the result is either drawable or fully
  // empty.
  if (out.indices.empty()) out.verts.clear();
  return out;
}

}  // namespace quelvor::wx
