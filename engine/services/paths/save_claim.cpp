#include "services/paths/save_claim.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "files/utf8_path.h"
#include "services/paths/folder_replace.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

std::atomic<SaveClaimHook> g_hook{nullptr};

void at_step(ClaimStep step, const fs::path& place) {
    if (SaveClaimHook hook = g_hook.load(std::memory_order_acquire)) hook(step, place);
}

// Enough to go round places that saves of other names take meanwhile.
constexpr int k_attempts = 64;

}  // namespace

fs::path name_lock_file(const fs::path& library, std::string_view name) {
    // FNV-1a: the same in every process and build that may run beside this one.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : unicode_lowercase(trim_unicode(name))) h = (h ^ c) * 0x100000001b3ULL;
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) hex[static_cast<std::size_t>(i)] = digits[h & 15];
    // "_" is in no id, so this is never an item's lock.
    return library / platform::path_from_utf8(".name_" + hex + ".lock");
}

SaveClaim::SaveClaim(const fs::path& library, std::string_view name, const StoredNameReader& stored_name,
                     const Chooser& choose) {
    std::set<std::string> passed;  // lower-cased
    const HeldId passed_over = [&](std::string_view id) { return passed.contains(unicode_lowercase(id)); };
    // (a name that gives no id fails before anything is made for it)
    if (NamedSave none = choose(passed_over); none.member.empty()) {
        target_ = std::move(none);
        return;
    }
    std::error_code ec;
    fs::create_directories(library, ec);
    name_lock_.emplace(name_lock_file(library, name));
    if (name_lock_->busy()) {
        busy_ = true;
        target_ = choose(passed_over);
        return;
    }
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        NamedSave chosen = choose(passed_over);
        if (chosen.member.empty()) {
            target_ = std::move(chosen);
            return;
        }
        const fs::path place = library / platform::path_from_utf8(chosen.member);
        at_step(ClaimStep::chosen, place);
        place_lock_.emplace(item_lock_file(place));
        if (place_lock_->busy()) {
            place_lock_.reset();
            const std::optional<std::string> there = stored_name(place);
            if ((there && same_item_name(*there, name)) || passed.contains(unicode_lowercase(chosen.member))) {
                busy_ = true;
                target_ = std::move(chosen);
                return;
            }
            passed.insert(unicode_lowercase(chosen.member));  // another name's save is at it
            continue;
        }
        // Under the lock nothing comes in at the place but through this save.
        NamedSave confirmed = choose(passed_over);
        if (confirmed.member == chosen.member) {
            target_ = std::move(confirmed);
            at_step(ClaimStep::held, place);
            return;
        }
        place_lock_.reset();
    }
    busy_ = true;
    target_ = choose(passed_over);
}

void set_save_claim_hook_for_testing(SaveClaimHook hook) { g_hook.store(hook, std::memory_order_release); }

}  // namespace quelvor
