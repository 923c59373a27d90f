#pragma once
// Replacing an item's folder in a library (a kit, an instrument) so that a
// save cut short at any step (a crash, a kill, power lost) leaves the old
// item or the new one in its place, listed once: the new item is built in a
// hidden folder of its own (a filling one), the old one is set aside under
// another hidden name, the new one moved in and the old one removed. While a
// save runs it holds its item's lock (files/item_lock.h); a listing settles
// what saves no longer running left: a folder set aside goes back to its
// place when nothing is there; once the item is in place, every leftover of
// it is removed (a filling one of an item never placed stays hidden until
// the next save of the item removes it). Where several were set aside (the
// item's own and the same name's under another id), the latest save is the
// one put back. Each store keeps its own hidden names (the
// kits' ".old-ID-XXXXXX", ".saving-ID", ".installing-ID"; the instruments'
// ".ID.old", ".ID.older", ".ID.new", ".ID.rebuild"); the rule is this one.
//
// [thread-safe] No shared state; the locks exclude threads and processes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelvor {

// The lock file of the item whose folder is `folder`: "." + its name +
// ".lock" beside it, the name cut at a character boundary to fit.
std::filesystem::path item_lock_file(const std::filesystem::path& folder);

enum class LeftoverKind { set_aside, filling };

struct LeftoverFolder {
    std::string item;  // the folder name of the item it belongs to
    LeftoverKind kind = LeftoverKind::filling;
};

// Names the leftover folder a store's save gives the entry name, or none.
using LeftoverNamer = std::function<std::optional<LeftoverFolder>(std::string_view entry)>;
using FolderRemover = std::function<bool(const std::filesystem::path& folder)>;

// Settles the leftovers in `library` (real folders, never links) of every
// item whose lock is free. A folder holds an item when `item_file` (its
// kit.json, its instrument.json) is a regular file in it. When nothing is in
// the item's place, the one set aside whose item file was written last (the
// latest save) goes back there; then, once the place holds an item, the
// others go. A folder that cannot be moved or removed stays for the next
// time (the latest one with the others, so an older one never replaces it).
void settle_leftover_folders(const std::filesystem::path& library, const LeftoverNamer& leftover,
                             const std::filesystem::path& item_file, const FolderRemover& remove);

// A replace calls this after each of its renames. Tests: the hook sees what
// a kill there would leave; null (the default) for none.
void replace_step_taken();
using ReplaceStepHook = void (*)();
void set_replace_step_hook_for_testing(ReplaceStepHook hook);

}  // namespace quelvor
