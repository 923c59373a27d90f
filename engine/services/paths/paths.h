#pragma once
// Path and name helpers shared by commands and libraries.
// [thread-safe] All of them; `random_id` uses a generator of the calling thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quelvor {

// "~/" at the start stands for the profile folder; anything else is returned as is.
std::string expand_home_path(std::string_view text);

// Lower-case ASCII letters, digits and single hyphens; possibly empty.
std::string ascii_slug(std::string_view text);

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
