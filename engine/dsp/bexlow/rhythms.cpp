// The rhythm patterns the arpeggiator plays and the progressions name.
#include "dsp/bexlow/rhythms.h"

#include "dsp/bexlow/library.h"

namespace quelvor {

// Each hit is start, length and velocity, with times in beats counted from 0, so beat 3 is start
// 2. The trailing number must equal the hits written out, because the rest of the eight slots are
// zero-filled and would read as silent hits at the bar's start. Within a row, starts rise, no hit
// overlaps the next and none ends past 4.0: the last church hit runs from 3.667 to 3.967. Only the
// first row sets the held flag; lazy is one long hit with the flag off.
const std::array<Rhythm, 20> k_rhythms = {{
    {"whole", "Held", "each chord held for its full length: pads, ballads, trap, cinematic", true, {{{0, 4, 1}}}, 1},
    {"half", "Half notes", "struck on beats 1 and 3", false, {{{0, 1.95f, 1}, {2, 1.95f, 0.9f}}}, 2},
    {"quarters", "Quarters", "struck on every beat", false, {{{0, 0.9f, 1}, {1, 0.9f, 0.8f}, {2, 0.9f, 0.92f}, {3, 0.9f, 0.8f}}}, 4},
    {"eighths", "Driving eighths", "eighth notes, rock and synth drive", false,
     {{{0, 0.45f, 1}, {0.5f, 0.45f, 0.78f}, {1, 0.45f, 0.9f}, {1.5f, 0.45f, 0.78f}, {2, 0.45f, 0.95f},
       {2.5f, 0.45f, 0.78f}, {3, 0.45f, 0.9f}, {3.5f, 0.45f, 0.78f}}}, 8},
    {"pulse", "Pulse", "tight eighths for supersaws and plucks", false,
     {{{0, 0.32f, 1}, {0.5f, 0.32f, 0.8f}, {1, 0.32f, 0.92f}, {1.5f, 0.32f, 0.8f}, {2, 0.32f, 0.96f},
       {2.5f, 0.32f, 0.8f}, {3, 0.32f, 0.92f}, {3.5f, 0.32f, 0.8f}}}, 8},
    {"offbeat", "Offbeat", "on the 'and' of every beat: classic house piano", false,
     {{{0.5f, 0.3f, 1}, {1.5f, 0.3f, 0.9f}, {2.5f, 0.3f, 1}, {3.5f, 0.3f, 0.9f}}}, 4},
    {"stab", "Deep stab", "syncopated short stabs: deep house, techno", false,
     {{{0, 0.3f, 1}, {0.75f, 0.22f, 0.82f}, {1.5f, 0.3f, 0.9f}, {2.5f, 0.22f, 0.85f}, {3.25f, 0.3f, 0.92f}}}, 5},
    {"garage", "Two-step", "skippy 2-step garage chords", false,
     {{{0, 0.4f, 1}, {0.75f, 0.22f, 0.8f}, {1.75f, 0.22f, 0.85f}, {2.5f, 0.4f, 0.95f}, {3.25f, 0.22f, 0.8f}}}, 5},
    {"gospel", "Gospel push", "long-short-long with a push into beat 3", false,
     {{{0, 1.4f, 1}, {1.5f, 0.45f, 0.8f}, {2, 1.9f, 0.95f}}}, 3},
    {"lazy", "Lazy hold", "held, played a touch behind the beat: lo-fi", false, {{{0.06f, 3.8f, 0.9f}}}, 1},
    {"comp", "Jazz comp", "Charleston-style comping on 1 and the 'and' of 2", false,
     {{{0, 0.9f, 1}, {1.5f, 0.9f, 0.85f}, {3, 0.6f, 0.75f}}}, 3},
    {"afro", "Afro 3-3-2", "the 3-3-2 bounce of afrobeats", false, {{{0, 1.2f, 1}, {1.5f, 1.2f, 0.85f}, {3, 0.9f, 0.9f}}}, 3},
    {"piano", "Log-drum keys", "amapiano piano groove around the log drum", false,
     {{{0, 0.5f, 1}, {0.75f, 0.45f, 0.8f}, {1.5f, 0.7f, 0.9f}, {2.5f, 0.45f, 0.85f}, {3.25f, 0.6f, 0.85f}}}, 5},
    {"funk", "Funk 16ths", "short 16th-note stabs", false,
     {{{0, 0.18f, 1}, {0.75f, 0.18f, 0.8f}, {1.5f, 0.18f, 0.9f}, {2, 0.18f, 0.85f}, {2.75f, 0.18f, 0.8f}, {3.5f, 0.18f, 0.9f}}}, 6},
    {"twofour", "Two and four", "chords on the backbeat: country, reggae", false, {{{1, 0.45f, 1}, {3, 0.45f, 0.95f}}}, 2},
    {"bossa", "Bossa", "bossa nova comping", false, {{{0, 1, 1}, {1.5f, 1, 0.85f}, {3, 0.9f, 0.9f}}}, 3},
    {"anthem", "Anthem eighths", "driving eighths accented 3-3-2: pop and rock choruses", false,
     {{{0, 0.45f, 1}, {0.5f, 0.4f, 0.62f}, {1, 0.4f, 0.7f}, {1.5f, 0.45f, 0.95f}, {2, 0.4f, 0.66f},
       {2.5f, 0.4f, 0.72f}, {3, 0.45f, 0.93f}, {3.5f, 0.4f, 0.66f}}}, 8},
    {"neo", "Neo-soul comp", "a long chord, a ghosted sixteenth and a push on every half bar: neo-soul and R&B keys",
     false, {{{0, 0.7f, 1}, {0.75f, 0.2f, 0.55f}, {1.5f, 0.4f, 0.8f}, {2, 0.7f, 0.95f}, {2.75f, 0.2f, 0.55f}, {3.5f, 0.4f, 0.8f}}}, 6},
    {"push", "Offbeat push", "short stabs on the offbeats with a sixteenth push into the 'and' of three: deep house",
     false, {{{0.5f, 0.28f, 1}, {1.5f, 0.28f, 0.85f}, {2.25f, 0.18f, 0.7f}, {2.5f, 0.28f, 0.95f}, {3.5f, 0.28f, 0.85f}}}, 5},
    {"church", "Church triplets", "12/8 ballad: each beat struck with a triplet pickup into the next: gospel and soul ballads",
     false, {{{0, 0.62f, 1}, {0.667f, 0.3f, 0.55f}, {1, 0.62f, 0.82f}, {1.667f, 0.3f, 0.6f}, {2, 0.62f, 0.95f},
              {2.667f, 0.3f, 0.55f}, {3, 0.62f, 0.82f}, {3.667f, 0.3f, 0.6f}}}, 8},
}};

// The result points into the constant table, so the caller owns nothing and the pointer stays
// valid for the whole run.
const Rhythm* find_rhythm_pattern(std::string_view text) {
    // The text goes through the same function as each row's name, so "Two-step" finds the garage
    // row. Doing it before the loop means it is done once.
    const std::string slug = bexlow::slugify(text);
    // Ids are compared as stored, so a new id must already be in slug form. Each row tests its id
    // and then its name before the next row is tried, so an earlier name beats a later id. The
    // loop binds by reference because the address returned must be the table row's, not a local
    // copy's.
    for (const Rhythm& r : k_rhythms)
        if (r.id == slug || bexlow::slugify(r.name) == slug) return &r;
    // Callers must test for null before reading a row.
    return nullptr;
}

}  // namespace quelvor
