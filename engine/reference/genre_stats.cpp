/*
 * Turns JSON text into a GenreStats record and finds genres in it by id. The parsed tree goes to
 * read_stats, which hands each genre to read_genre and from there to the row and text readers. A
 * false or nullopt at any depth travels back up, and parse_genre_stats then answers with a default
 * record, so callers never see a half-read one. The embedded text takes this path once, and its
 * result serves every later lookup that names no record.
 */
#include "reference/genre_stats.h"

#include <optional>

#include "services/embedded.h"
#include "services/json/json.h"

namespace quelvor::reference {
namespace {

// Each reader returns false on a fault; a missing key leaves the default.
bool read_row(const json::Value& v, StatRow& row) {
    // The length has to match exactly: four or six numbers fail instead of being padded or cut.
    if (!v.is_array() || v.size() != row.size()) return false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        auto x = json::as_f64(v[i]);
        if (!x) return false;
        row[i] = static_cast<float>(*x);
    }
    return true;
}

bool read_rows(const json::Value& v, std::vector<StatRow>& rows) {
    if (!v.is_array()) return false;
    // Sized before the loop so that rows[i] exists for each read. An empty array is accepted and
    // gives no rows.
    rows.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!read_row(v[i], rows[i])) return false;
    return true;
}

bool read_text(const json::Value& v, std::string& out) {
    auto s = json::as_string(v);
    if (!s) return false;
    out = *s;
    return true;
}

bool read_genre(const json::Value& v, Genre& g) {
    if (!v.is_object()) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        const json::Value& x = it.value();
        // Stays true when no branch below matches, so an unknown key is skipped whatever its value
        // holds.
        bool ok = true;
        if (key == "id") ok = read_text(x, g.id);
        else if (key == "name") ok = read_text(x, g.name);
        else if (key == "songs") {
            auto n = json::as_u64(x);
            ok = n.has_value();
            if (ok) g.songs = *n;
        } else if (key == "tone") ok = read_rows(x, g.tone);
        else if (key == "width") ok = read_rows(x, g.width);
        else if (key == "lufs") ok = read_row(x, g.lufs);
        else if (key == "true_peak") ok = read_row(x, g.true_peak);
        else if (key == "plr") ok = read_row(x, g.plr);
        else if (key == "lra") ok = read_row(x, g.lra);
        else if (key == "width_overall") ok = read_row(x, g.width_overall);
        else if (key == "low_side") ok = read_row(x, g.low_side);
        else if (key == "low_level") ok = read_row(x, g.low_level);
        else if (key == "sub_tilt") ok = read_row(x, g.sub_tilt);
        else if (key == "correlation") ok = read_row(x, g.correlation);
        if (!ok) return false;
    }
    return true;
}

std::optional<GenreStats> read_stats(const json::Value& v) {
    if (!v.is_object()) return std::nullopt;
    GenreStats s;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        const json::Value& x = it.value();
        if (key == "format") {
            auto n = json::as_u64(x);
            // The range is checked before the narrowing cast, which would otherwise turn
            // 4294967296 into 0.
            if (!n || *n > 0xffffffffull) return std::nullopt;
            s.format = static_cast<std::uint32_t>(*n);
        } else if (key == "note") {
            if (!read_text(x, s.note)) return std::nullopt;
        } else if (key == "band_hz") {
            if (!x.is_array()) return std::nullopt;
            for (const json::Value& e : x) {
                auto f = json::as_f64(e);
                if (!f) return std::nullopt;
                // Appending relies on the key occurring once, which the parser's refusal of
                // duplicates ensures.
                s.band_hz.push_back(static_cast<float>(*f));
            }
        } else if (key == "genres") {
            if (!x.is_array()) return std::nullopt;
            s.genres.resize(x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!read_genre(x[i], s.genres[i])) return std::nullopt;
        }
    }
    return s;
}

}  // namespace

GenreStats parse_genre_stats(std::string_view text) {
    // Duplicate keys are refused by the parser; the genres keep file order
    // because they sit in an array.
    auto parsed = json::parse(text, {.reject_duplicate_keys = true});
    if (!parsed) return {};
    return read_stats(*parsed).value_or(GenreStats{});
}

const GenreStats& genre_stats() {
    // If the embedded file is absent the record is empty, just as for faulty text, and lookups by
    // id then return null.
    static const GenreStats stats = [] {
        auto text = embedded_file("mireth/genre_stats.json");
        return text ? parse_genre_stats(*text) : GenreStats{};
    }();
    return stats;
}

// The result points into stats.genres, so it is valid only while that record lives and its vector
// is unchanged. Do not keep it after passing a temporary record.
const Genre* find_genre(const GenreStats& stats, std::string_view id) {
    for (const Genre& g : stats.genres)
        if (g.id.size() == id.size() && std::string_view(g.id) == id) return &g;
    return nullptr;
}

// Searches the process-wide record, so the pointer does not depend on any object of the caller's.
const Genre* find_genre(std::string_view id) { return find_genre(genre_stats(), id); }

// The position in the list is the parameter value, so reordering changes what a number selects: 0
// is "all" and 3 is "rnb". The ids must match those in the data file, because find_genre compares
// exact bytes.
const std::array<GenreChoice, k_genre_choices>& genre_choices() {
    static constexpr std::array<GenreChoice, k_genre_choices> choices{{
        {"All genres", "all"},
        {"Pop", "pop"},
        {"Hip-hop", "hiphop"},
        {"R&B", "rnb"},
        {"Dance", "dance"},
        {"Electronic", "electronic"},
        {"Rock", "rock"},
        {"Alternative", "alternative"},
        {"Metal", "metal"},
        {"Country", "country"},
        {"Latin", "latin"},
        {"K-pop", "kpop"},
        {"Reggae", "reggae"},
        {"Singer-songwriter", "singer-songwriter"},
    }};
    return choices;
}

}  // namespace quelvor::reference
