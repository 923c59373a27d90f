/*
 * Turns layout text into a Spec, and colour strings into colours. parse_panel_spec parses the JSON
 * and hands the root record to read_fields, whose callback fills the Spec and passes each entry of
 * the widget list to read_widget. That function picks a field table by the entry's type tag and
 * pairs every table row with a Slot that points into the new widget, so table order, slot order
 * and the array form's order must agree. The first failure travels back up unchanged as the error
 * and no partial Spec is returned. The two colour readers stand apart from this: the Spec keeps
 * colours as text, and bad text gives a fallback instead of an error.
 */
#include "theme/spec.h"

#include <cmath>
#include <limits>

#include "services/json/json.h"

namespace quelvor::theme {

namespace {

using json::Value;

// Field kinds of the layout's records.
enum class Kind { number, count, key, text, picture, colour, list };

struct FieldDef {
  std::string_view name;
  Kind kind;
  bool required;
};

std::string what(const Value& v) { return json::describe(v); }

// Takes integers as well as fractions and narrows to float. On failure out keeps its old value.
Status read_number(const Value& v, std::string_view name, float& out) {
  if (!v.is_number()) return fail("invalid type: " + what(v) + ", expected a number for `" + std::string(name) + "`");
  out = static_cast<float>(v.get<double>());
  return {};
}

// Stricter than read_number: a fraction, a negative or anything above 4294967295 is an error, so
// the narrowing cast below cannot lose bits.
Status read_count(const Value& v, std::string_view name, std::uint32_t& out) {
  auto n = json::as_u64(v);
  if (!v.is_number_integer() || !n || *n > std::numeric_limits<std::uint32_t>::max())
    return fail("invalid value: " + what(v) + ", expected u32 for `" + std::string(name) + "`");
  out = static_cast<std::uint32_t>(*n);
  return {};
}

Status read_text(const Value& v, std::string_view name, std::string& out) {
  if (!v.is_string()) return fail("invalid type: " + what(v) + ", expected a string for `" + std::string(name) + "`");
  out = v.get<std::string>();
  return {};
}

// An explicit null means the same as leaving the field out. In the array form it is also the way
// to pass over an optional text to reach a later field.
Status read_opt_text(const Value& v, std::string_view name, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string s;
  if (auto st = read_text(v, name, s); !st) return st;
  out = std::move(s);
  return {};
}

Status read_list(const Value& v, std::string_view name, std::vector<std::string>& out) {
  if (!v.is_array()) return fail("invalid type: " + what(v) + ", expected a sequence for `" + std::string(name) + "`");
  // The list is replaced, not extended. A bad element leaves it half filled, which does no harm
  // because read_widget then drops the whole widget.
  out.clear();
  for (const Value& e : v) {
    if (!e.is_string()) return fail("invalid type: " + what(e) + ", expected a string in `" + std::string(name) + "`");
    out.push_back(e.get<std::string>());
  }
  return {};
}

// Reads a record given as an object or as an array of its fields (after skip leading elements).
template <class Assign>
Status read_fields(const Value& v, std::span<const FieldDef> fields, std::string_view record, size_t skip,
                   Assign&& assign) {
  std::vector<bool> seen(fields.size(), false);
  if (v.is_object()) {
    // Keys that match no field are ignored, which is how a widget's own "type" key gets through.
    // The skip argument plays no part in the object form.
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (it.key() != fields[i].name) continue;
        if (auto st = assign(i, it.value()); !st) return st;
        seen[i] = true;
      }
    }
  } else {
    // Unsigned subtraction: the caller must make sure that the array has at least skip elements.
    // For ["label", "x", 1, 2] the size is 4 and skip is 1, so n is 3; a label needs 3 and allows
    // 6, so it passes and the rest keep their defaults.
    size_t n = v.size() - skip;
    size_t required = 0;
    for (auto& f : fields) required += f.required;
    if (n < required || n > fields.size())
      return fail("invalid length " + std::to_string(n) + ", expected " + std::string(record) + " with " +
                  std::to_string(required) + " to " + std::to_string(fields.size()) + " elements");
    // Elements fill fields strictly by position, so a label's colour can only be given after its
    // size. A null will not stand in for that size, since read_number refuses it.
    for (size_t i = 0; i < n; ++i) {
      if (auto st = assign(i, v[skip + i]); !st) return st;
      seen[i] = true;
    }
  }
  // Matters for the object form. Arrays already meet it through the length check, because required
  // fields come first in every table.
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return fail("missing field `" + std::string(fields[i].name) + "`");
  return {};
}

// Writes value v of field f into the slot that the kind expects.
struct Slot {
  float* number = nullptr;
  std::uint32_t* count = nullptr;
  std::string* text = nullptr;
  std::optional<std::string>* opt = nullptr;
  std::vector<std::string>* list = nullptr;
};

// The pointer that is set decides the reader. The list is the last resort and is not tested, so a
// Slot with nothing set would dereference null.
Status put(const FieldDef& f, const Value& v, Slot s) {
  if (s.number) return read_number(v, f.name, *s.number);
  if (s.count) return read_count(v, f.name, *s.count);
  if (s.text) return read_text(v, f.name, *s.text);
  if (s.opt) return read_opt_text(v, f.name, *s.opt);
  return read_list(v, f.name, *s.list);
}

// Row order in these tables is part of the file format: the array form is read by position. Keep
// required fields in front and add new optional ones at the end, or existing array layouts change
// meaning; the slot list in read_widget must change with the table.
constexpr FieldDef knob_fields[] = {{"param", Kind::key, true},  {"x", Kind::number, true},     {"y", Kind::number, true},
                                    {"size", Kind::number, true}, {"label", Kind::text, false}, {"image", Kind::picture, false},
                                    {"frames", Kind::count, false}, {"color", Kind::colour, false}};
constexpr FieldDef slider_fields[] = {{"param", Kind::key, true}, {"x", Kind::number, true}, {"y", Kind::number, true},
                                      {"w", Kind::number, true},  {"h", Kind::number, true}, {"thumb", Kind::picture, false},
                                      {"color", Kind::colour, false}};
constexpr FieldDef toggle_fields[] = {{"param", Kind::key, true}, {"x", Kind::number, true},     {"y", Kind::number, true},
                                      {"w", Kind::number, true},  {"h", Kind::number, true},     {"label", Kind::text, false},
                                      {"on", Kind::picture, false}, {"off", Kind::picture, false}};
constexpr FieldDef choice_fields[] = {{"param", Kind::key, true}, {"x", Kind::number, true}, {"y", Kind::number, true},
                                      {"w", Kind::number, true},  {"h", Kind::number, true}, {"options", Kind::list, true}};
constexpr FieldDef label_fields[] = {{"text", Kind::text, true},    {"x", Kind::number, true},      {"y", Kind::number, true},
                                     {"size", Kind::number, false}, {"color", Kind::colour, false}, {"align", Kind::text, false}};
constexpr FieldDef value_fields[] = {{"param", Kind::key, true},    {"x", Kind::number, true},      {"y", Kind::number, true},
                                     {"size", Kind::number, false}, {"color", Kind::colour, false}, {"align", Kind::text, false}};
constexpr FieldDef image_fields[] = {{"src", Kind::picture, true}, {"x", Kind::number, true}, {"y", Kind::number, true},
                                     {"w", Kind::number, true},    {"h", Kind::number, true}};
constexpr FieldDef stages_fields[] = {{"param", Kind::key, true}, {"images", Kind::list, true}, {"x", Kind::number, true},
                                      {"y", Kind::number, true},  {"w", Kind::number, true},   {"h", Kind::number, true}};

// Used for the error text only. A new widget type needs an entry here as well as its own branch in
// read_widget.
constexpr std::string_view tags[] = {"knob", "slider", "toggle", "choice", "label", "value", "image", "stages"};

// One index serves both defs and slots, so slots must have at least as many entries as defs, in
// the same order.
Status read_kind(const Value& v, std::span<const FieldDef> defs, size_t skip, const std::vector<Slot>& slots,
                 std::string_view name) {
  return read_fields(v, defs, name, skip, [&](size_t i, const Value& x) { return put(defs[i], x, slots[i]); });
}

// Accepts {"type": "label", "text": "x", ...} and ["label", "x", ...]. The object form leaves skip
// at 0; the array form sets it to 1 so that the tag is not read as the first field.
Result<Widget> read_widget(const Value& v) {
  std::string tag;
  size_t skip = 0;
  if (v.is_object()) {
    const Value* t = json::member(v, "type");
    if (!t) return fail("missing field `type`");
    if (!t->is_string()) return fail("invalid type: " + what(*t) + ", expected a widget type");
    tag = t->get<std::string>();
  } else if (v.is_array()) {
    // This test must come before v[0], and it also guarantees the one element that read_fields
    // later subtracts as skip.
    if (v.empty()) return fail("invalid length 0, expected a widget type and its fields");
    if (!v[0].is_string()) return fail("invalid type: " + what(v[0]) + ", expected a widget type");
    tag = v[0].get<std::string>();
    skip = 1;
  } else {
    return fail("invalid type: " + what(v) + ", expected a widget");
  }
  auto bad_tag = [&]() {
    std::string all;
    for (auto t : tags) all += (all.empty() ? "`" : ", `") + std::string(t) + "`";
    return fail("unknown variant `" + tag + "`, expected one of " + all);
  };
  if (tag == "knob") {
    KnobWidget w;
    // Fields that are left out keep the struct's defaults. A missing "frames" stays 0, which
    // draw_knob takes as a single picture to rotate and not as a strip of frames.
    if (auto st = read_kind(v, knob_fields, skip,
                            {{.text = &w.param}, {.number = &w.x}, {.number = &w.y}, {.number = &w.size},
                             {.opt = &w.label}, {.opt = &w.image}, {.count = &w.frames}, {.opt = &w.color}},
                            "knob");
        !st)
      return fail(st.error());
    return Widget{std::move(w)};
  }
  if (tag == "slider") {
    SliderWidget w;
    if (auto st = read_kind(v, slider_fields, skip,
                            {{.text = &w.param}, {.number = &w.x}, {.number = &w.y}, {.number = &w.w}, {.number = &w.h},
                             {.opt = &w.thumb}, {.opt = &w.color}},
                            "slider");
        !st)
      return fail(st.error());
    return Widget{std::move(w)};
  }
  if (tag == "toggle") {
    ToggleWidget w;
    if (auto st = read_kind(v, toggle_fields, skip,
                            {{.text = &w.param}, {.number = &w.x}, {.number = &w.y}, {.number = &w.w}, {.number = &w.h},
                             {.opt = &w.label}, {.opt = &w.on}, {.opt = &w.off}},
                            "toggle");
        !st)
      return fail(st.error());
    return Widget{std::move(w)};
  }
  if (tag == "choice") {
    ChoiceWidget w;
    if (auto st = read_kind(v, choice_fields, skip,
                            {{.text = &w.param}, {.number = &w.x}, {.number = &w.y}, {.number = &w.w}, {.number = &w.h},
                             {.list = &w.options}},
                            "choice");
        !st)
      return fail(st.error());
    return Widget{std::move(w)};
  }
  if (tag == "label") {
    LabelWidget w;
    if (auto st = read_kind(v, label_fields, skip,
                            {{.text = &w.text}, {.number = &w.x}, {.number = &w.y}, {.number = &w.size},
                             {.opt = &w.color}, {.opt = &w.align}},
                            "label");
        !st)
      return fail(st.error());
    return Widget{std::move(w)};
  }
  if (tag == "value") {
    ValueWidget w;
    if (auto st = read_kind(v, value_fields, skip,
                            {{.text = &w.param}, {.number = &w.x}, {.number = &w.y}, {.number = &w.size},
                             {.opt = &w.color}, {.opt = &w.align}},
                            "value");
        !st)
      return fail(st.error());
    return Widget{std::move(w)};
  }
  if (tag == "image") {
    ImageWidget w;
    // The source goes into a plain text slot, so null is an error here, unlike the optional
    // pictures of the other widgets.
    if (auto st = read_kind(v, image_fields, skip,
                            {{.text = &w.src}, {.number = &w.x}, {.number = &w.y}, {.number = &w.w}, {.number = &w.h}},
                            "image");
        !st)
      return fail(st.error());
    return Widget{std::move(w)};
  }
  if (tag == "stages") {
    StagesWidget w;
    // Here the image list comes before the coordinates, unlike the options of a choice, which come
    // last.
    if (auto st = read_kind(v, stages_fields, skip,
                            {{.text = &w.param}, {.list = &w.images}, {.number = &w.x}, {.number = &w.y},
                             {.number = &w.w}, {.number = &w.h}},
                            "stages");
        !st)
      return fail(st.error());
    return Widget{std::move(w)};
  }
  return bad_tag();
}

// The row numbers are the case numbers of the assign callback in parse_panel_spec: 0 is "size" and
// 4, the default case, is "widgets".
constexpr FieldDef spec_fields[] = {{"size", Kind::list, true},
                                    {"background", Kind::picture, false},
                                    {"color", Kind::colour, false},
                                    {"accent", Kind::colour, false},
                                    {"widgets", Kind::list, false}};

}  // namespace

Result<Spec> parse_panel_spec(std::string_view text) {
  json::ParseOptions opts;
  // A repeated key becomes a parse error instead of one of its values silently winning.
  opts.reject_duplicate_keys = true;
  auto parsed = json::parse(text, opts);
  if (!parsed) return fail(parsed.error());
  const Value& v = *parsed;
  if (!v.is_object() && !v.is_array()) return fail("invalid type: " + what(v) + ", expected struct Spec");
  // Gives the empty array its own message. An empty object goes on to read_fields and fails there
  // for its missing "size".
  if (v.is_array() && v.empty()) return fail("invalid length 0, expected struct Spec with 1 to 5 elements");
  Spec spec;
  auto assign = [&](size_t i, const Value& x) -> Status {
    switch (i) {
      case 0: {
        // Only the shape and the types are checked. Zero, negative or huge sizes pass and are
        // clamped later by spec_geometry.
        if (!x.is_array() || x.size() != 2) return fail("invalid value: " + what(x) + ", expected an array of length 2");
        if (auto st = read_number(x[0], "size", spec.width); !st) return st;
        return read_number(x[1], "size", spec.height);
      }
      case 1: return read_opt_text(x, "background", spec.background);
      case 2: return read_opt_text(x, "color", spec.color);
      case 3: return read_opt_text(x, "accent", spec.accent);
      default: {
        if (!x.is_array()) return fail("invalid type: " + what(x) + ", expected a sequence for `widgets`");
        spec.widgets.clear();
        // Caps the memory reserved up front at 257 entries whatever length the file has. It is not
        // a limit on the list: the loop still reads every entry, and refusing more than 256 is
        // left to spec_from_package.
        spec.widgets.reserve(std::min<size_t>(x.size(), max_spec_widgets + 1));
        for (const Value& w : x) {
          auto widget = read_widget(w);
          if (!widget) return fail(widget.error());
          spec.widgets.push_back(std::move(*widget));
        }
        return {};
      }
    }
  };
  if (auto st = read_fields(v, spec_fields, "struct Spec", 0, assign); !st) return fail(st.error());
  return spec;
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The caller must have checked that at + 1 is inside the text. "5b" gives 5 * 16 + 11 = 91; one
// bad digit makes the whole pair -1.
int hex_pair(std::string_view s, size_t at) {
  int a = hex_digit(s[at]), b = hex_digit(s[at + 1]);
  return a < 0 || b < 0 ? -1 : a * 16 + b;
}
}  // namespace

wx::Color parse_hex_colour(std::optional<std::string_view> text, wx::Color fallback) {
  if (!text || text->empty() || text->front() != '#') return fallback;
  std::string_view s = *text;
  // The lengths include the "#", so short forms such as "#fff" give the fallback. This check also
  // keeps the hex_pair calls below within the text.
  if (s.size() != 7 && s.size() != 9) return fallback;
  int r = hex_pair(s, 1), g = hex_pair(s, 3), b = hex_pair(s, 5);
  if (r < 0 || g < 0 || b < 0) return fallback;
  wx::Color opaque = wx::Color::rgb(uint8_t(r), uint8_t(g), uint8_t(b));
  if (s.size() == 7) return opaque;
  int a = hex_pair(s, 7);
  if (a < 0 || a == 255) return opaque;
  if (a == 0) return {};
  // Computes c * a / 255, rounded to nearest, without a division. For c = 91 and a = 128: t =
  // 11648 + 128 = 11776, t >> 8 = 46, and 11822 >> 8 = 46, where the exact value is 45.68.
  auto m = [a](int c) {
    unsigned t = unsigned(c * a + 128);
    return uint8_t((t + (t >> 8)) >> 8);
  };
  return wx::Color::premultiplied(m(r), m(g), m(b), uint8_t(a));
}

// Looser than parse_hex_colour: the "#" may be missing or repeated, and whatever follows the first
// six digits is ignored, so "5b8def80" reads as an opaque colour.
wx::Color parse_theme_colour(std::string_view text) {
  constexpr wx::Color fallback = wx::Color::hex(0x5b8def);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() < 6) return fallback;
  int r = hex_pair(text, 0), g = hex_pair(text, 2), b = hex_pair(text, 4);
  if (r < 0 || g < 0 || b < 0) return fallback;
  return wx::Color::rgb(uint8_t(r), uint8_t(g), uint8_t(b));
}

}  // namespace quelvor::theme
