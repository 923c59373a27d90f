#pragma once
// The instrument library: the folder tree of instrument folders (direct
// subfolders holding instrument.json, or one level of grouping), its sorted
// listing, finding one instrument by folder, id or name, and the problems of
// an instrument. Nothing is cached: every call reads the disk again.
// [main-thread or command threads] Never on the audio thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "services/paths/paths.h"

namespace quelvor {

struct InstrumentEntry {
    std::string id, name, family, profile, about;
    std::vector<std::string> tags;
    std::string license, credit;
    std::vector<std::string> outputs;
    std::vector<std::string> articulations;  // selectable ids, file order
    std::vector<std::string> strings;
    std::filesystem::path path;
    std::optional<std::filesystem::path> thumb;
    std::uint64_t samples = 0;
    std::uint64_t disk_bytes = 0;
    std::uint64_t problems = 0;
    std::array<std::uint8_t, 2> range{0, 127};
};

// Lower-cased, only letters and digits kept ("Nylon Guitar" → "nylonguitar").
std::string name_key(std::string_view text);

// $QUELVOR_INSTRUMENTS_DIR, else Music/Quelvor/Instruments (temp folder when
// there is no Music folder). Not created.
std::filesystem::path instruments_dir();
// The instruments the build made ("instruments" of the factory content), read-only; none when absent.
std::optional<std::filesystem::path> factory_instruments_dir();
// The user's library (instruments_dir), then the factory instruments whose id it lacks.
std::vector<InstrumentEntry> list_library_instruments();
// find_instrument over the user's library and then the factory instruments, pass by pass.
std::optional<InstrumentEntry> find_library_instrument(std::string_view request);

std::vector<InstrumentEntry> list_instruments(const std::filesystem::path& dir);
// A folder holding instrument.json, else the first instrument whose id, then
// whose name, equals the request (trimmed, any case), then whose id or name
// has its name_key, else the one whose key holds it.
std::optional<InstrumentEntry> find_instrument(const std::filesystem::path& dir, std::string_view request);
InstrumentEntry build_instrument_entry(const std::filesystem::path& folder, const Manifest& manifest);
std::vector<std::string> check_manifest(const Manifest& manifest, const std::optional<std::filesystem::path>& folder);

// Chooses the folder id in LIBRARY for a new instrument NAME made from
// ID_TEXT (folder_id_for_name, "instrument" for a name of another script;
// never an id another listed instrument has, the factory's included, nor one
// `passed_over` gives: a save of another name holds it, SaveClaim); empty
// when ID_TEXT holds no letter or digit. Its `replaced` are the library's
// other folders of an instrument of that name, for retire_instrument_folder
// once the new one is in place. The listings are read at the first choice.
std::function<NamedSave(const HeldId& passed_over)> instrument_folder_chooser(const std::filesystem::path& library,
                                                                             std::string_view id_text,
                                                                             std::string_view name);
// The name of the instrument a folder holds, none when it holds none that reads.
std::optional<std::string> instrument_name_in(const std::filesystem::path& folder);
// Whether an instrument the listings give, other than LIBRARY/ID itself (one
// in a grouping folder, the factory's), has the id ID, in any letter case.
bool instrument_id_held_elsewhere(const std::filesystem::path& library, std::string_view id);
// Removes OLD, an instrument folder the one in KEPT replaces, hiding it first.
void retire_instrument_folder(const std::filesystem::path& old, const std::filesystem::path& kept);
// An id the user gave, which names its folder whatever it holds: ascii_slug
// of it, "-1" after a Windows device name, cut to fit beside the folder's
// temporary names; empty when it holds no ASCII letter or digit.
std::string given_instrument_id(std::string_view id_text);
// The most bytes an instrument folder's temporary names add to its id: a
// take added rebuilds in "." + id + ".rebuild".
inline constexpr std::size_t k_instrument_temp_bytes = 9;

// Settles what replaces that no longer run left in LIBRARY
// (settle_leftover_folders): an instrument set aside as "." + id + ".old"
// (or, the same name's under an earlier id, "." + id + ".older"; of both, the
// one whose instrument.json was written last) goes back to LIBRARY/id when
// nothing is there; once that holds an instrument, every other leftover of
// it goes: those set aside and the folders a build filled ("." + id +
// ".new", "." + id + ".rebuild").
// list_instruments does it first.
void settle_instrument_leftovers(const std::filesystem::path& library);

// A re-import replaces an instrument's samples in its folder: the new ones
// are made in ".samples-new" and the new instrument.json is written as
// ".instrument-new.json"; then "samples" becomes ".samples-old",
// ".samples-new" becomes "samples", ".instrument-new.json" replaces
// instrument.json and ".samples-old" goes (swap_in_samples). Stopped at any
// step, the folder holds the old instrument or the new one whole once
// settle_samples_swap has run: before the new samples came in it puts the
// old ones back and removes the new; after, it moves the new instrument.json
// in. Either also removes the temporary files that a write into the folder
// cut short left (instrument.json's, ".instrument-new.json"'s, the SFZ
// import's report's), by the names their writers give them. The listing
// settles each folder whose lock is free; an import, which holds it, settles
// first with settle_samples_swap_locked.
inline constexpr std::string_view k_new_samples_folder = ".samples-new";
inline constexpr std::string_view k_old_samples_folder = ".samples-old";
inline constexpr std::string_view k_new_manifest_file = ".instrument-new.json";
void settle_samples_swap(const std::filesystem::path& folder);
void settle_samples_swap_locked(const std::filesystem::path& folder);
// The swap itself, under the folder's lock; a failure puts the old samples
// and instrument.json back.
Status swap_in_samples(const std::filesystem::path& folder);

// Whether FOLDER/instrument.json names a regular file (links followed).
bool holds_instrument(const std::filesystem::path& folder);

}  // namespace quelvor
