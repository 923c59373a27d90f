#pragma once
// Draws a community plug-in's panel from its layout: the design fitted into
// the panel area, background colour and picture, then every widget in order.
// [main-thread] Inside the editor frame.
#include "param/param_view.h"
#include "theme/spec.h"
#include "widgets/image.h"
#include "wx/wx.h"

namespace quelvor::theme {

// The layout with its picture set and picture cache; owned by the editor.
struct SpecPanel {
  Spec spec;
  widgets::ImageStore pictures;
};

struct SpecGeometry {
  float design_w = 0, design_h = 0;  // clamped design size
  float ratio = 0, scale = 0;
  wx::Rect design;                   // screen rectangle of the design
  wx::Vec2 map(float x, float y) const { return {design.min.x + x * scale, design.min.y + y * scale}; }
  wx::Rect map(float x, float y, float w, float h) const {
    wx::Vec2 p = map(x, y);
    return {p, {p.x + w * scale, p.y + h * scale}};
  }
};
SpecGeometry spec_geometry(const Spec& spec, wx::Rect area);

void draw_panel_spec(SpecPanel& panel, panel::PanelContext& ctx, wx::Ui& gui, wx::Rect area);

}  // namespace quelvor::theme
