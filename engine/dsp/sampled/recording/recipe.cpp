/*
 * Keeps the list of takes behind a recorded instrument. Reading goes from the file through
 * load_recipe to read_recipe, which fills a Recipe field by field; writing builds the JSON by hand
 * in write_recipe, with a fixed key order and layout. add_recording_take joins the two sides: it
 * stores the audio, extends the caller's Recipe and rewrites the file from it. The caller should
 * therefore pass the folder's current recipe, because takes absent from it drop out of the file.
 */
#include "dsp/sampled/recording/recipe.h"

#include <system_error>

#include "dsp/sampled/recording/listen/note_finding.h"
#include "services/audio/flac_writer.h"
#include "services/json/field_readers.h"
#include "services/json/json.h"
#include "services/settings/files.h"
#include "text/number_text.h"

namespace quelvor {
namespace fs = std::filesystem;
namespace {

bool read_take(json::Reader& r, Take& t) {
    static constexpr json::Field fields[] = {{"file", true}, {"dynamics"}};
    return json::read_record(r, "struct Take", fields, [&](std::size_t i) {
        if (i == 0) return r.read_string(t.file);
        return json::read_string_list(r, t.dynamics);
    });
}

void put_string(std::string& out, std::string_view s) {
    out += '"';
    // Unsigned matters here: where char is signed, the bytes of a UTF-8 character would be
    // negative, fall below 32 and be escaped as control characters instead of being copied
    // through.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 32) {
                    out += "\\u" + hex_text(unsigned(c), 4);
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
}

// The indent is that of the line holding the key: the closing bracket lines up with it and the
// items sit two spaces deeper. The caller has already written that line's own indent.
void put_list(std::string& out, const std::vector<std::string>& items, std::string_view indent) {
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += indent;
        out += "  ";
        put_string(out, items[i]);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += indent;
    out += "]";
}

}  // namespace

Result<Recipe> read_recipe(std::string_view text) {
    Recipe recipe;
    json::Reader r(text);
    // The callback receives the position in this table, so its order and the case numbers below
    // must change together; "takes" is handled by the default case.
    static constexpr json::Field fields[] = {{"name", true}, {"family"}, {"license"}, {"credit"}, {"takes"}};
    const bool ok = r.peek() == json::Kind::object || r.fail_invalid_type("struct Recipe");
    if (ok && json::read_record(r, "struct Recipe", fields, [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(recipe.name);
                case 1: return r.read_string(recipe.family);
                case 2: return r.read_string(recipe.license);
                case 3: return r.read_string(recipe.credit);
                default: {
                    if (!r.begin_array()) return false;
                    while (r.next_element()) {
                        Take t;
                        if (r.peek() != json::Kind::object) return r.fail_invalid_type("struct Take");
                        if (!read_take(r, t)) return false;
                        recipe.takes.push_back(std::move(t));
                    }
                    // A false next_element alone does not tell a finished array from a broken one,
                    // so the reader's state decides.
                    return r.ok();
                }
            }
        }))
        r.finish();
    // Failures are collected in the reader, so this one check covers a wrong top-level type, a bad
    // field and whatever finish() reports. A partly filled recipe is never returned.
    if (!r.ok()) return fail(r.error());
    return recipe;
}

std::string write_recipe(const Recipe& recipe) {
    std::string out = "{\n";
    const std::pair<const char*, const std::string*> texts[] = {
        {"name", &recipe.name}, {"family", &recipe.family}, {"license", &recipe.license}, {"credit", &recipe.credit}};
    for (auto [key, value] : texts) {
        out += "  ";
        put_string(out, key);
        out += ": ";
        put_string(out, *value);
        // The comma is right even after the last text, because "takes" always follows, if only as
        // an empty list.
        out += ",\n";
    }
    out += "  \"takes\": ";
    if (recipe.takes.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < recipe.takes.size(); ++i) {
            out += "    {\n      \"file\": ";
            put_string(out, recipe.takes[i].file);
            out += ",\n      \"dynamics\": ";
            put_list(out, recipe.takes[i].dynamics, "      ");
            out += "\n    }";
            out += i + 1 < recipe.takes.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    out += "\n}";
    return out;
}

std::string take_file_name(std::size_t number) {
    return "source/take-" + zero_padded_text(number, 2) + ".flac";
}

Result<Recipe> load_recipe(const fs::path& folder) {
    auto text = read_utf8_file(folder / "recording.json");
    if (!text) return fail(text.error());
    return read_recipe(*text);
}

Status add_recording_take(const fs::path& folder, Recipe& recipe, const fs::path& take,
                          const std::vector<std::string>& dynamics) {
    auto audio = load_take_audio(take);
    if (!audio) return fail(audio.error());
    // Counting starts after the listed takes and moves past files already on disk: with two takes
    // listed and take-03.flac present, the new one becomes take-04.flac. If the existence check
    // itself fails, ec absorbs the error and the loop ends with the current number.
    std::size_t number = recipe.takes.size() + 1;
    std::error_code ec;
    while (fs::exists(folder / take_file_name(number), ec)) ++number;  // a hand-edited recipe: keep what is there
    const std::string name = take_file_name(number);
    // The audio goes first so that the recipe on disk does not name a file that was never written.
    // What is stored is the converted 48000 Hz audio, not a copy of the user's file.
    if (auto written = write_flac(folder / name, *audio, 48000); !written) return written;
    recipe.takes.push_back({name, dynamics});
    return replace_file_system_text(folder / "recording.json", write_recipe(recipe));
}

}  // namespace quelvor
