/*
 * Turns a Theme into JSON and back, as a json::Value for the engine state and as text for the
 * saved file. Reading goes from parse_look through look_from_value to read_field, which picks the
 * member by its field id. Ids follow the order of k_look_keys, so an object key and an array
 * position lead to the same member. The two writers list the same key names by hand, and
 * load_saved_look and save_look join this to the file at theme_file_path. The built-in looks come
 * through the same reader.
 */
#include "pravolt/look.h"

#include <fmt/format.h>
#include <system_error>

#include "dsp/pravolt/pravolt_state.h"
#include "services/embedded.h"
#include "text/number_text.h"
#include "services/settings/files.h"
#include "services/settings/settings.h"

namespace quelvor::panel {

namespace {

// Accepts exactly three unsigned integers. A JSON number with a fraction part, such as 255.0, is
// refused as well.
Result<Rgb8> read_colour(const json::Value& v) {
    if (!v.is_array() || v.size() != 3) return fail("a colour is three integers 0 to 255");
    std::uint8_t c[3];
    for (std::size_t i = 0; i < 3; ++i) {
        auto n = json::as_u64(v[i]);
        // The range is tested before the narrowing cast below, since 256 would otherwise wrap to
        // 0.
        if (!n || *n > 255) return fail("a colour is three integers 0 to 255");
        c[i] = static_cast<std::uint8_t>(*n);
    }
    return Rgb8{c[0], c[1], c[2]};
}

Result<std::string> read_text(const json::Value& v) {
    if (!v.is_string()) return fail("expected a text");
    return v.get<std::string>();
}

// Reads field `id` (1..14) from `v` into `look`.
Status read_field(Theme& look, std::size_t id, const json::Value& v) {
    // The target is written only after the value has been read in full, so a bad colour leaves the
    // member as it was.
    auto colour_into = [&](Rgb8& out) -> Status {
        auto c = read_colour(v);
        if (!c) return fail(c.error());
        out = *c;
        return {};
    };
    auto text_into = [&](std::string& out) -> Status {
        auto t = read_text(v);
        if (!t) return fail(t.error());
        out = std::move(*t);
        return {};
    };
    // The case numbers are one more than the index in k_look_keys. For the array ["Mine", [0, 0,
    // 0]], index 0 becomes id 1 and sets the name, and index 1 becomes id 2 and sets the deck. A
    // field added in the middle shifts the ids after it, and the arrays that rely on position with
    // them.
    switch (id) {
        case 1: return text_into(look.name);
        case 2: return colour_into(look.deck);
        case 3: return colour_into(look.ink);
        case 4: return colour_into(look.knob);
        case 5: return colour_into(look.stick);
        case 6: return colour_into(look.accent);
        case 7: {
            if (!v.is_array()) return fail("\"pads\" is a list of colours");
            // Collected apart from the look, so one bad entry does not leave half a list. An empty
            // array is valid and replaces the default eight pads with none.
            std::vector<Rgb8> pads;
            for (const auto& e : v) {
                auto c = read_colour(e);
                if (!c) return fail(c.error());
                pads.push_back(*c);
            }
            look.pads = std::move(pads);
            return {};
        }
        case 8: return colour_into(look.keys);
        case 9: return colour_into(look.sharps);
        case 10: {
            // The count is fixed because Theme::sounds is an array of five. Entries are stored one
            // by one, so a failure can leave some replaced; look_from_value then returns the error
            // and drops the look.
            if (!v.is_array() || v.size() != 5) return fail("\"sounds\" is five colours");
            for (std::size_t i = 0; i < 5; ++i) {
                auto c = read_colour(v[i]);
                if (!c) return fail(c.error());
                look.sounds[i] = *c;
            }
            return {};
        }
        case 11: return text_into(look.layout);
        case 12: return text_into(look.plate);
        case 13: {
            auto f = json::as_f64(v);
            if (!f) return fail("\"plate_fade\" is a number");
            // Beyond the float range it is held as the largest float, so the
            // look is written back as a number that reads again.
            look.plate_fade = json::clamped_f32(*f);
            return {};
        }
        // Takes id 14, and would take any id outside the cases above too, so callers must stay
        // within 1 to 14.
        default: return text_into(look.knob_style);
    }
}

json::Value colour_value(Rgb8 c) { return json::Value::array({c.r, c.g, c.b}); }

// The shortest text that reads back to the same 32-bit value.
std::string float_text(float f) {
    // Nine significant digits are enough to tell any two finite floats apart. For 0.15f one digit
    // gives 0.2, which reads back as another float, and two digits give 0.15, which matches and
    // ends the loop.
    for (int digits = 1; digits <= 9; ++digits) {
        std::string t = fmt::format("{:.{}g}", f, digits);
        if (read_float(t) == f) {
            // A whole number gets a fraction part, so 1 is written as 1.0. Text with an exponent
            // is left alone.
            if (t.find_first_of(".e") == std::string::npos) t += ".0";
            return t;
        }
    }
    // Reached when no attempt compares equal, as with a NaN. look_to_json passes its fade through
    // writable_f32 before it comes here.
    return fmt::format("{}", f);
}

}  // namespace

Theme default_look() { return Theme{}; }

std::vector<Theme> builtin_looks() {
    // Read once from the embedded table; every call gets its own copies.
    static const std::vector<Theme> table = [] {
        std::vector<Theme> out;
        auto text = embedded_file("pravolt/looks.json");
        // A missing table is turned into a failed result, so it takes the same way out as text
        // that does not parse.
        auto rows = text ? json::parse(*text) : Result<json::Value>(fail("missing"));
        if (rows && rows->is_array())
            for (const auto& row : *rows)
                if (auto look = look_from_value(row)) out.push_back(std::move(*look));
        // Rows that fail to read are skipped above. This keeps the list from being empty, so
        // callers can rely on a first look.
        if (out.empty()) out.push_back(default_look());
        return out;
    }();
    return table;
}

std::optional<std::size_t> look_field_id(std::string_view key) noexcept {
    for (std::size_t i = 0; i < 14; ++i)
        if (k_look_keys[i] == key) return i + 1;
    return std::nullopt;
}

// Starts from the default look, so absent fields keep their defaults. A short array fills only its
// leading fields. One bad known field fails the whole look, with the field's key put before the
// message.
Result<Theme> look_from_value(const json::Value& value) {
    Theme look;
    if (value.is_array()) {
        // This limit also keeps k_look_keys[i] below in range, and keeps read_field from taking a
        // fifteenth value as the knob style.
        if (value.size() > 14) return fail("a look has fourteen fields");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto s = read_field(look, i + 1, value[i]); !s) return fail(fmt::format("{}: {}", k_look_keys[i], s.error()));
        return look;
    }
    if (!value.is_object()) return fail("a look is an object or an array");
    // Keys that look_field_id does not know are skipped without an error, so extra entries do not
    // stop a look from loading.
    for (const auto& [key, v] : value.items())
        if (auto id = look_field_id(key))
            if (auto s = read_field(look, *id, v); !s) return fail(fmt::format("{}: {}", key, s.error()));
    return look;
}

Result<Theme> parse_look(std::string_view text) {
    // A key given twice rejects the look.
    json::ParseOptions options;
    options.reject_duplicate_keys = true;
    auto value = json::parse(text, options);
    if (!value) return fail(value.error());
    return look_from_value(*value);
}

// The names must match k_look_keys. A misspelt one would be skipped by look_from_value and the
// field would come back as its default.
json::Value look_to_value(const Theme& look) {
    json::Value v = json::Value::object();
    v["name"] = look.name;
    v["deck"] = colour_value(look.deck);
    v["ink"] = colour_value(look.ink);
    v["knob"] = colour_value(look.knob);
    v["stick"] = colour_value(look.stick);
    v["accent"] = colour_value(look.accent);
    json::Value pads = json::Value::array();
    for (Rgb8 c : look.pads) pads.push_back(colour_value(c));
    v["pads"] = pads;
    v["keys"] = colour_value(look.keys);
    v["sharps"] = colour_value(look.sharps);
    json::Value sounds = json::Value::array();
    for (Rgb8 c : look.sounds) sounds.push_back(colour_value(c));
    v["sounds"] = sounds;
    v["layout"] = look.layout;
    v["plate"] = look.plate;
    // writable_f32 replaces values JSON has no number for: infinity becomes the largest float and
    // NaN becomes 0. Widening to double is exact, so narrowing on reading gives the same float.
    v["plate_fade"] = static_cast<double>(json::writable_f32(look.plate_fade));
    v["knob_style"] = look.knob_style;
    return v;
}

std::string look_to_json(const Theme& look) {
    auto colour = [](Rgb8 c, std::string_view pad) {
        // fmt prints std::uint8_t as a number, not as a character, so 0x1b appears as 27.
        return fmt::format("[\n{0}  {1},\n{0}  {2},\n{0}  {3}\n{0}]", pad, c.r, c.g, c.b);
    };
    auto colours = [&](const auto& list) {
        if (list.empty()) return std::string("[]");
        std::string s = "[\n";
        for (std::size_t i = 0; i < list.size(); ++i) {
            s += "    " + colour(list[i], "    ");
            s += i + 1 < list.size() ? ",\n" : "\n";
        }
        return s + "  ]";
    };
    // Names and picture paths go through the JSON writer, which escapes quotes and backslashes.
    auto text = [](const std::string& t) { return json::write(json::Value(t)); };
    const std::string fade = float_text(json::writable_f32(look.plate_fade));
    std::string out = "{\n";
    out += "  \"name\": " + text(look.name) + ",\n";
    out += "  \"deck\": " + colour(look.deck, "  ") + ",\n";
    out += "  \"ink\": " + colour(look.ink, "  ") + ",\n";
    out += "  \"knob\": " + colour(look.knob, "  ") + ",\n";
    out += "  \"stick\": " + colour(look.stick, "  ") + ",\n";
    out += "  \"accent\": " + colour(look.accent, "  ") + ",\n";
    out += "  \"pads\": " + colours(look.pads) + ",\n";
    out += "  \"keys\": " + colour(look.keys, "  ") + ",\n";
    out += "  \"sharps\": " + colour(look.sharps, "  ") + ",\n";
    out += "  \"sounds\": " + colours(look.sounds) + ",\n";
    out += "  \"layout\": " + text(look.layout) + ",\n";
    out += "  \"plate\": " + text(look.plate) + ",\n";
    out += "  \"plate_fade\": " + fade + ",\n";
    out += "  \"knob_style\": " + text(look.knob_style) + "\n}";
    return out;
}

std::filesystem::path theme_file_path() { return settings_dir() / "pravolt-theme.json"; }

// Gives no look both when the file cannot be read and when its content is rejected; the caller
// cannot tell the two apart.
std::optional<Theme> load_saved_look() {
    auto text = read_utf8_file(theme_file_path());
    if (!text) return std::nullopt;
    auto look = parse_look(*text);
    if (!look) return std::nullopt;
    return *look;
}

Status save_look(const Theme& look) {
    const auto path = theme_file_path();
    if (!path.has_parent_path()) return fail("no folder for the look");
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // A folder that already exists sets no error. The folder has to be there before replace_file
    // writes into it.
    if (ec) return fail(ec.message());
    return replace_file(path, look_to_json(look));
}

}  // namespace quelvor::panel
