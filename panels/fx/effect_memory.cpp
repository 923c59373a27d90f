/*
 * Builds song records and shares one while tempo and sample rate keep their bits, so a pointer a
 * panel holds stays current until either changes.
 */
#include "fx/effect_memory.h"

#include <bit>

namespace quelvor::panel {

std::shared_ptr<SongRecord> make_song_record(double tempo, double sample_rate) {
    auto song = std::make_shared<SongRecord>();
    song->tempo = tempo;
    song->sample_rate = sample_rate;
    song->timing.default_bpm = tempo;
    return song;
}

std::shared_ptr<SongRecord> cached_song(SongCache& cache, double tempo, double sample_rate) {
    // Comparing bits lets a NaN match itself, where == would rebuild on every call.
    const bool same = cache.song && std::bit_cast<std::uint64_t>(cache.tempo) == std::bit_cast<std::uint64_t>(tempo) &&
                      std::bit_cast<std::uint64_t>(cache.sample_rate) == std::bit_cast<std::uint64_t>(sample_rate);
    if (!same) cache = SongCache{make_song_record(tempo, sample_rate), tempo, sample_rate};
    return cache.song;
}

}  // namespace quelvor::panel
