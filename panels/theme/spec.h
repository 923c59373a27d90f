#pragma once
// A community plug-in's declarative panel layout ("panel.json"): its design
// size, background and colours, and the placed controls bound to parameters
// by key. Read once when the editor is created; drawn every frame.
// [thread-safe] Plain data and pure readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/result.h"
#include "wx/types.h"

namespace quelvor::theme {

struct KnobWidget {
  std::string param;
  float x = 0, y = 0, size = 0;
  std::optional<std::string> label, image;
  std::uint32_t frames = 0;
  std::optional<std::string> color;
};
struct SliderWidget {
  std::string param;
  float x = 0, y = 0, w = 0, h = 0;
  std::optional<std::string> thumb, color;
};
struct ToggleWidget {
  std::string param;
  float x = 0, y = 0, w = 0, h = 0;
  std::optional<std::string> label, on, off;
};
struct ChoiceWidget {
  std::string param;
  float x = 0, y = 0, w = 0, h = 0;
  std::vector<std::string> options;
};
struct LabelWidget {
  std::string text;
  float x = 0, y = 0, size = 13;
  std::optional<std::string> color, align;
};
struct ValueWidget {
  std::string param;
  float x = 0, y = 0, size = 13;
  std::optional<std::string> color, align;
};
struct ImageWidget {
  std::string src;
  float x = 0, y = 0, w = 0, h = 0;
};
struct StagesWidget {
  std::string param;
  std::vector<std::string> images;
  float x = 0, y = 0, w = 0, h = 0;
};

using Widget = std::variant<KnobWidget, SliderWidget, ToggleWidget, ChoiceWidget, LabelWidget, ValueWidget, ImageWidget,
                            StagesWidget>;

inline constexpr std::size_t max_spec_widgets = 256;

struct Spec {
  float width = 0, height = 0;  // "size"
  std::optional<std::string> background, color, accent;
  std::vector<Widget> widgets;
};

// The JSON text in object or array form; the first problem as an error.
Result<Spec> parse_panel_spec(std::string_view text);

// #rrggbb or #rrggbbaa (premultiplied); anything else gives the default.
wx::Color parse_hex_colour(std::optional<std::string_view> text, wx::Color fallback);
// Leading "#"s dropped, six hex digits; else #5b8def.
wx::Color parse_theme_colour(std::string_view text);

}  // namespace quelvor::theme
