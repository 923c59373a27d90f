#pragma once
// The hold a save of a named item (a kit, an instrument) keeps on the folder
// it writes, across threads and processes. Names that share a slug share the
// series id, id-2, id-3, ... (folder_id_for_name), and the folder of a save
// still running is not there yet, so the id is chosen under the locks and not
// before them:
//   1. the name's own lock: held, another save of this name runs (busy);
//   2. the id's lock (item_lock_file), then the id chosen again: held by a
//      save of another name, that id is passed over for the next of the
//      series; held on this name's own item (a rebuild of it, a listing
//      settling it), busy; another name's item there by now, chosen anew.
// A lock that cannot be made (a folder that cannot be written) holds
// nothing; the save then fails at its first write with that write's reason.
//
// [thread-safe] No shared state besides the test hook.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "files/item_lock.h"
#include "services/paths/paths.h"

namespace quelvor {

class SaveClaim {
public:
    // Chooses the save's place, never an id `passed_over` gives.
    using Chooser = std::function<NamedSave(const HeldId& passed_over)>;

    SaveClaim(const std::filesystem::path& library, std::string_view name, const StoredNameReader& stored_name,
              const Chooser& choose);
    SaveClaim(const SaveClaim&) = delete;
    SaveClaim& operator=(const SaveClaim&) = delete;

    // Another save of this name, or of this name's item, holds it.
    bool busy() const noexcept { return busy_; }
    // The place held (member empty: the name gives no id); when busy, the
    // one the save would take.
    const NamedSave& target() const noexcept { return target_; }

private:
    std::optional<platform::ItemLock> name_lock_;
    std::optional<platform::ItemLock> place_lock_;
    NamedSave target_;
    bool busy_ = false;
};

// The lock file of saves of `name` in `library`: hidden, named by a digest of
// the name as same_item_name compares it, never the lock of an id.
std::filesystem::path name_lock_file(const std::filesystem::path& library, std::string_view name);

// Tests stop a save at a step of its claim, the locks of that step held.
enum class ClaimStep { chosen, held };
using SaveClaimHook = void (*)(ClaimStep step, const std::filesystem::path& place);
void set_save_claim_hook_for_testing(SaveClaimHook hook);

}  // namespace quelvor
