/*
 * Turns scripted input into a queue of events and plays it to a Context one frame at a time. The
 * input methods only append to the queue; nothing reaches the context until frame() hands the
 * queue over, runs the caller's draw between begin_frame and end_frame, and steps the clock.
 * click() and drag() are built from those same calls, so they follow the same order and also
 * deliver events queued before them.
 */
#include "wx/headless.h"

#include "wx/fonts.h"

namespace quelvor::wx {

Harness::Harness(Vec2 size, float pixels_per_point, bool load_fonts) : size_(size), ppp_(pixels_per_point) {
  if (load_fonts) ctx_.set_fonts(load_system_fonts());
  ctx_.set_recording(true);
}

namespace {
// Modifiers are stamped when the event is queued, so a later set_modifiers leaves events already
// waiting unchanged.
InputEvent event(InputEvent::Kind kind, Modifiers mods) {
  InputEvent e;
  e.kind = kind;
  e.modifiers = mods;
  return e;
}
}  // namespace

void Harness::move(Vec2 p) {
  // Remembered because press and release take their position from it.
  pointer_ = p;
  InputEvent e = event(InputEvent::Kind::pointer_moved, mods_);
  e.pos = p;
  events_.push_back(std::move(e));
}

void Harness::press(Button b) {
  InputEvent e = event(InputEvent::Kind::pointer_button, mods_);
  e.pos = pointer_;
  e.button = b;
  e.pressed = true;
  events_.push_back(std::move(e));
}

void Harness::press_at(Vec2 p, Button b) {
  pointer_ = p;
  press(b);
}

void Harness::release(Button b) {
  InputEvent e = event(InputEvent::Kind::pointer_button, mods_);
  e.pos = pointer_;
  e.button = b;
  events_.push_back(std::move(e));
}

void Harness::key(Key k, bool down, bool asked) {
  InputEvent e = event(InputEvent::Kind::key, mods_);
  e.key = k;
  e.pressed = down;
  e.asked = asked;
  events_.push_back(std::move(e));
}

void Harness::type(std::string text) {
  InputEvent e = event(InputEvent::Kind::text, mods_);
  e.text = std::move(text);
  events_.push_back(std::move(e));
}

void Harness::scroll(Vec2 lines) {
  InputEvent e = event(InputEvent::Kind::scroll, mods_);
  e.delta = lines;
  events_.push_back(std::move(e));
}

void Harness::leave() { events_.push_back(event(InputEvent::Kind::pointer_gone, mods_)); }

void Harness::focus_lost() {
  InputEvent e = event(InputEvent::Kind::focus, mods_);
  e.focused = false;
  events_.push_back(std::move(e));
}

FrameOutput Harness::frame(const std::function<void(Ui&)>& draw) {
  FrameInput in;
  in.screen_size = size_;
  in.pixels_per_point = ppp_;
  in.time = time_;
  in.events = std::move(events_);
  in.has_keyboard = keyboard_;
  // Leaves the moved-from queue empty, so no event is delivered twice.
  events_.clear();
  ctx_.begin_frame(std::move(in));
  Ui root = ctx_.root();
  if (draw) draw(root);
  FrameOutput out = ctx_.end_frame();
  // Stepped after the frame: the first one runs at time 0 unless advance() came before.
  time_ += dt_;
  return out;
}

FrameOutput Harness::frames(int count, const std::function<void(Ui&)>& draw) {
  FrameOutput out;
  for (int i = 0; i < count; ++i) out = frame(draw);
  return out;
}

FrameOutput Harness::click(Vec2 p, const std::function<void(Ui&)>& draw, Button b) {
  move(p);
  frame(draw);
  press(b);
  release(b);  // the input queue splits these over two frames
  frame(draw);
  return frame(draw);
}

FrameOutput Harness::drag(Vec2 from, Vec2 to, int steps, const std::function<void(Ui&)>& draw) {
  move(from);
  frame(draw);
  press();
  frame(draw);
  // Zero or fewer steps would divide by zero or never move. With 4 steps t runs 0.25, 0.5, 0.75,
  // 1, so the last motion ends at the target before the release.
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    float t = float(i) / float(steps);
    move(from + (to - from) * t);
    frame(draw);
  }
  release();
  return frame(draw);
}

}  // namespace quelvor::wx
