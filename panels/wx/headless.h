#pragma once
// Headless frames for tests: a Context driven by scripted input, with the
// recording painter on. No window and no GPU are involved.
#include <functional>

#include "wx/wx.h"

namespace quelvor::wx {

class Harness {
 public:
  explicit Harness(Vec2 size = {800.0f, 600.0f}, float pixels_per_point = 1.0f, bool load_fonts = true);

  Context& ctx() { return ctx_; }
  double time() const { return time_; }
  void set_size(Vec2 size, float pixels_per_point) {
    size_ = size;
    ppp_ = pixels_per_point;
  }
  // Seconds between frames (default 1/60).
  void set_frame_step(double dt) { dt_ = dt; }
  void advance(double seconds) { time_ += seconds; }

  // Input for the next frame.
  void move(Vec2 p);
  void press(Button b = Button::primary);
  // A press at p with no motion before it (a touch, a pen, a warped pointer).
  void press_at(Vec2 p, Button b = Button::primary);
  void release(Button b = Button::primary);
  // `asked`: the window took the press for a panel that asked for k.
  void key(Key k, bool down, bool asked = false);
  void type(std::string text);
  void scroll(Vec2 lines);
  void leave();
  // The window lost the keyboard focus to another window.
  void focus_lost();
  void set_modifiers(Modifiers m) { mods_ = m; }
  // Whether the window holds the keyboard focus in the frames that follow.
  void set_keyboard(bool held) { keyboard_ = held; }

  // One frame running draw over the root region.
  FrameOutput frame(const std::function<void(Ui&)>& draw);
  // Frames with no new input, count times; returns the last output.
  FrameOutput frames(int count, const std::function<void(Ui&)>& draw);
  // Move, press, release at p; runs the frames it takes (3) and returns the last output.
  FrameOutput click(Vec2 p, const std::function<void(Ui&)>& draw, Button b = Button::primary);
  // Press at from, move in steps frames to to, release; returns the last output.
  FrameOutput drag(Vec2 from, Vec2 to, int steps, const std::function<void(Ui&)>& draw);

 private:
  Context ctx_;
  Vec2 size_;
  float ppp_;
  double time_ = 0.0;
  double dt_ = 1.0 / 60.0;
  Vec2 pointer_;
  Modifiers mods_;
  bool keyboard_ = true;
  std::vector<InputEvent> events_;
};

}  // namespace quelvor::wx
