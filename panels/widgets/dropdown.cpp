#include "widgets/dropdown.h"

#include "widgets/palette.h"

namespace quelvor::widgets {

namespace {

// The one open list of the editor window, kept in the toolkit memory under a fixed id.
struct OpenList {
  wx::Id list;
  bool shown_before = false;
  bool press_while_open = false;
};

// A list's size when it was last shown, kept under its own id across openings,
// so a later opening goes where it fits from its first frame.
struct ListSize {
  bool known = false;
  wx::Vec2 size;
};

constexpr wx::Id open_list_slot{0x6f70656e6c697374ull};

}  // namespace

std::optional<std::size_t> draw_dropdown(wx::Ui& ui, wx::Rect box, wx::Id id, std::span<const std::string> options,
                                         std::size_t current) {
  wx::Response r = ui.interact(box, id, wx::Sense::click_only());
  wx::Painter p = ui.painter();
  p.rect(box, wx::CornerRadii::same(3), r.hovered ? palette::hovered_fill : palette::control_fill,
         {1, palette::outline});
  std::string_view shown = current < options.size() ? std::string_view(options[current]) : std::string_view("\u2014");
  float limit = std::max(1.0f, box.width() - 21.0f);
  if (!shown.empty())
    p.text({box.min.x + 7, box.center().y}, wx::Align2::left_center(), shown, {11, wx::Family::proportional},
           palette::text, 0.0f, limit);
  wx::Vec2 c{box.max.x - 9, box.center().y};
  wx::Vec2 tri[3] = {{c.x - 3, c.y - 1.5f}, {c.x + 3, c.y - 1.5f}, {c.x, c.y + 2.5f}};
  p.convex_polygon(tri, palette::dim_text);
  return run_dropdown_list(ui, box, id, r, options, current);
}

wx::Vec2 dropdown_list_position(wx::Rect box, wx::Vec2 list_size, wx::Rect screen) {
  const float w = list_size.x, h = list_size.y;
  const wx::Vec2 below_left{box.min.x, box.max.y};
  const wx::Vec2 sides[] = {
      below_left,
      {box.max.x - w, box.max.y},      // below, right edges aligned
      {box.min.x, box.min.y - h},      // above
      {box.max.x - w, box.min.y - h},
      {box.max.x, box.min.y},          // beside, to the right
      {box.max.x, box.max.y - h},
      {box.min.x - w, box.min.y},      // beside, to the left
      {box.min.x - w, box.max.y - h},
  };
  for (const wx::Vec2 at : sides)
    if (at.x >= screen.min.x && at.y >= screen.min.y && at.x + w <= screen.max.x && at.y + h <= screen.max.y) return at;
  return below_left;
}

std::optional<std::size_t> run_dropdown_list(wx::Ui& ui, wx::Rect box, wx::Id id, const wx::Response& r,
                                             std::span<const std::string> options, std::size_t current,
                                             const DropdownRows& rows, float min_width) {
  wx::Memory& mem = ui.ctx().memory();
  OpenList& st = mem.get_or<OpenList>(open_list_slot);
  wx::Id list = wx::Ui::combine(id, "list");
  if (r.clicked) {
    if (st.list == list) {
      st = {};
    } else {
      st = OpenList{list, false, false};
    }
  }
  if (st.list != list) return std::nullopt;
  ui.want_key(wx::Key::escape);  // closes the open list

  bool any_press = ui.button_pressed(wx::Button::primary) || ui.button_pressed(wx::Button::secondary) ||
                   ui.button_pressed(wx::Button::middle);
  bool any_release = ui.button_released(wx::Button::primary) || ui.button_released(wx::Button::secondary) ||
                     ui.button_released(wx::Button::middle);
  if (any_press && !r.clicked) st.press_while_open = true;

  // Its size is known from the frame after it first showed; until then it goes below.
  ListSize& last = mem.get_or<ListSize>(list);
  const wx::Vec2 pos =
      last.known ? dropdown_list_position(box, last.size, ui.screen_rect()) : wx::Vec2{box.min.x, box.max.y};
  std::optional<std::size_t> picked;
  wx::Rect shown_rect = ui.layer(list, pos, min_width, [&](wx::Ui& menu) {
    if (rows) {
      picked = rows(menu, options, current);
      return;
    }
    for (std::size_t i = 0; i < options.size(); ++i)
      if (menu.menu_selectable(options[i] + "##" + std::to_string(i), i == current)) picked = i;
  });
  bool close = (st.shown_before && any_release && st.press_while_open && !r.clicked) || ui.key_pressed(wx::Key::escape) ||
               picked.has_value();
  last = {true, shown_rect.size()};
  st.shown_before = true;
  if (close) st = {};
  return picked;
}

}  // namespace quelvor::widgets
