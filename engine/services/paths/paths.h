#pragma once
// Path and name helpers shared by commands and libraries.
// [thread-safe] All of them; `random_id` uses a generator of the calling thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvor {

// "~/" at the start stands for the profile folder; anything else is returned as is.
std::string expand_home_path(std::string_view text);

// Lower-case ASCII letters, digits and single hyphens; possibly empty.
std::string ascii_slug(std::string_view text);

// The longest file or folder name the systems take, in UTF-8 bytes (Windows
// counts UTF-16 units, never more than the UTF-8 bytes).
inline constexpr std::size_t k_max_name_bytes = 255;

// A name Windows opens as a device whatever the folder: CON, PRN, AUX, NUL,
// COM1-COM9 or LPT1-LPT9 (also COM and LPT with a superscript 1-3), in any
// case, alone or before a dot ("con.txt"); spaces before the dot do not count.
bool is_windows_device_name(std::string_view name);
// The file stem with "_" after its device word ("Aux" -> "Aux_", "con.txt" ->
// "con_.txt"); any other stem unchanged. Both systems, so that folders copied
// between them stay whole.
std::string device_safe_stem(std::string_view stem);
// The id with "-1" after its device word ("con" -> "con-1"); any other id unchanged.
std::string device_safe_id(std::string_view id);

// The longest start of `text` of at most `max_bytes` bytes that ends at a
// UTF-8 character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// Reads the name of the item a folder or file of a library holds; none when
// it holds none that reads.
using StoredNameReader = std::function<std::optional<std::string>(const std::filesystem::path& entry)>;

// Whether an item the library lists holds this id (a pack's kit, the
// factory's), compared without letter case. The caller leaves out the items
// of the very name being saved, which the save replaces.
using HeldId = std::function<bool(std::string_view id)>;

// Names of items are the same when equal trimmed and fully lower-cased.
bool same_item_name(std::string_view a, std::string_view b);

// Where a save of a named item goes: the member of its series it writes,
// and the folder's other entries that hold an item of the same name under
// an id or stem a save gave it (an earlier build's, a second copy in the
// series), which the save removes once its own item is in place, so that the
// name keeps one item.
struct NamedSave {
    std::string member;  // empty when the name gives no id
    std::vector<std::filesystem::path> replaced;
};

// The folder (an id) in `library` that a save of the item `name` takes, its
// id made from `id_text`: ascii_slug of it, else `fallback` when it holds a
// letter or digit of another script ("Κρουστά"); empty when it holds neither.
// A device id gains "-1". `reserve`: the bytes the longest name the save
// writes adds to the id (".saving-" before it: 8); the id is cut so that id +
// "-N" + reserve fit k_max_name_bytes.
// When a folder of the series id, id-2, id-3, ... already holds an item of
// this name, that one is taken (the lowest when several are), wherever it
// lies in the series; otherwise the first of the series that does not exist.
// A folder whose item has another name is the user's other work and is never
// taken, nor is an id `held` gives to another item. Folders whose names
// begin with "." (a save's temporary ones) count as no item. Replaced are
// the folders of this name in the series and in the one earlier builds gave
// (the slug uncut and without "-1": "con", "con-2"); a folder of another
// name that holds it (put there by hand) stays.
NamedSave folder_id_for_name(const std::filesystem::path& library, std::string_view id_text, std::string_view name,
                             std::string_view fallback, std::size_t reserve, const StoredNameReader& stored_name,
                             const HeldId& held = {});

// The same for files named stem + `suffix` in `folder` ("Pad _" + ".json"):
// the stem that a save of the item `name` takes, `stem` being a safe one
// (letters, digits, spaces and some punctuation, no separator). A device stem
// gains "_"; the stem is cut at a character boundary so that stem + "-N" +
// `reserve` fit k_max_name_bytes, `reserve` being the bytes the longest name
// the save writes adds to the stem (".json" then ".XXXXXX.tmp": 16; at
// least the suffix). The series is stem, stem-2, stem-3, ...; every other
// file of this name is replaced, wherever it lies.
NamedSave file_stem_for_name(const std::filesystem::path& folder, std::string_view stem, std::string_view suffix,
                             std::size_t reserve, std::string_view name, const StoredNameReader& stored_name);

// Six characters of "abcdefghjkmnpqrstuvwxyz23456789". Not for secrets.
std::string random_id();
// Whether `text` has random_id()'s form, as a name a store made with it is
// read back: six characters, each a lower-case ASCII letter or a digit 2-9.
bool is_random_id(std::string_view text);
// `text` + "_" + random_id().
std::string with_random_suffix(std::string_view text);

// A path written in a file, possibly on Windows: "\" separates as "/" does.
std::filesystem::path path_from_stored_text(std::string_view text);

// Paths used as keys: "/" and "\" both separate, repeated separators and "."
// components do not count, letter case does.
bool same_path_key(std::string_view a, std::string_view b);

// Removes `folder` (or file) and everything in it, trying each entry once;
// a link is removed, never followed. True when all of it went (or nothing
// was there). Unlike std::filesystem::remove_all it gives up on what stays:
// under Windows a file still open is only marked for removal and stays in
// its folder until closed, and mingw's remove_all was seen never to return
// then.
bool remove_folder_tree(const std::filesystem::path& folder);

// The path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace quelvor
