#pragma once
// Per-genre statistics of released music (percentile rows), embedded in the
// program and parsed once into a process-wide read-only record.
//
// [thread-safe] `genre_stats` may be called from any thread; the first call
// parses while others wait, and nothing writes the record afterwards.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelvor::reference {

// 10th, 25th, 50th, 75th and 90th percentile.
using StatRow = std::array<float, 5>;

struct Genre {
    std::string id;
    std::string name;
    std::uint64_t songs = 0;
    std::vector<StatRow> tone;   // per band, dB of the level-normalised spectrum
    std::vector<StatRow> width;  // per band, side-to-mid ratio in dB
    StatRow lufs{}, true_peak{}, plr{}, lra{}, width_overall{}, low_side{}, low_level{}, sub_tilt{},
        correlation{};
};

struct GenreStats {
    std::uint32_t format = 0;
    std::string note;
    std::vector<float> band_hz;
    std::vector<Genre> genres;
};

// Any fault in the text gives the empty record.
GenreStats parse_genre_stats(std::string_view text);

const GenreStats& genre_stats();
// First genre whose id equals `id` byte for byte, or null.
const Genre* find_genre(const GenreStats& stats, std::string_view id);
const Genre* find_genre(std::string_view id);

struct GenreChoice {
    std::string_view label;
    std::string_view id;
};
inline constexpr std::size_t k_genre_choices = 14;
// The genre parameter's values 0..13.
const std::array<GenreChoice, k_genre_choices>& genre_choices();

}  // namespace quelvor::reference
