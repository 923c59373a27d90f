#pragma once
// Path and name helpers shared by commands and libraries.
// [thread-safe] All of them; `random_id` uses a generator of the calling thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelvor {

// "~/" at the start stands for the profile folder; anything else is returned as is.
std::string expand_home_path(std::string_view text);

// Lower-case ASCII letters, digits and single hyphens; possibly empty.
std::string ascii_slug(std::string_view text);

// Reads the name of the item a folder of a library holds; none when it holds
// none that reads.
using StoredNameReader = std::function<std::optional<std::string>(const std::filesystem::path& folder)>;

// The folder (an id) in `library` that a save of the item `name` takes, its
// id made from `id_text`: ascii_slug of it, else `fallback` when it holds a
// letter or digit of another script ("Κρουστά"); empty when it holds neither.
// A folder there whose item has another name (trimmed, full lower case) is
// the user's other work and stays: the save then takes the first of id-2,
// id-3, ... that is free or holds an item of this name, which it replaces.
std::string folder_id_for_name(const std::filesystem::path& library, std::string_view id_text,
                               std::string_view name, std::string_view fallback, const StoredNameReader& stored_name);

// Six characters of "abcdefghjkmnpqrstuvwxyz23456789". Not for secrets.
std::string random_id();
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
