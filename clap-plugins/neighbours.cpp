/*
 * Passes requests on to the subsystems compiled into this build and gives an empty answer for
 * those that are not. The choice is made by the preprocessor inside each function, so callers need
 * no conditions of their own and must only handle none or null. Updates, wavetables, the table
 * handover and the kit revision also consult the installed test hooks first, which can replace or
 * suppress the real service.
 */
#include "neighbours.h"

#include <algorithm>
#include <cmath>

#include "test_hooks.h"

// Each service is used as soon as its subsystem is part of the tree; the
// build defines QUELVOR_HAS_* from the files that exist.
#ifdef QUELVOR_HAS_BEXLOW
#include "dsp/bexlow/bexlow.h"
#endif
#ifdef QUELVOR_HAS_GURNICK
#include "dsp/gurnick/kit_library.h"
#endif
#ifdef QUELVOR_HAS_PRAVOLT
#include "dsp/pravolt/pravolt_state.h"
#endif
#ifdef QUELVOR_HAS_SAMPLED
#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/player.h"
#include "services/paths/paths.h"
#endif
#ifdef QUELVOR_HAS_VASP
#include "dsp/vasp/choices.h"
#include "dsp/vasp/engine.h"
#include "dsp/vasp/params.h"
#include "dsp/vasp/wavetable.h"
#endif
#ifdef QUELVOR_HAS_VINTREL
#include "dsp/vintrel/params.h"
#endif

namespace quelvor::clap::neighbours {

std::optional<std::vector<std::string>> vasp_param_choices(std::size_t row) {
#ifdef QUELVOR_HAS_VASP
    return quelvor::vasp_param_choices(row);
#else
    (void)row;
    return std::nullopt;
#endif
}

std::optional<std::vector<std::string>> vintrel_param_choices(std::size_t row) {
#ifdef QUELVOR_HAS_VINTREL
    // Rows past the end are turned away before the lookup, so it only sees valid indices.
    if (row >= quelvor::vintrel_param_count) return std::nullopt;
    auto labels = quelvor::vintrel_param_choices(row);
    if (!labels) return std::nullopt;
    // Copied into strings of the caller's own, which gives both choice functions the same result
    // type.
    return std::vector<std::string>(labels->begin(), labels->end());
#else
    (void)row;
    return std::nullopt;
#endif
}

void warm_lookup_tables(std::string_view builtin_id) {
#ifdef QUELVOR_HAS_VASP
    // The index found is dropped: the call counts only for the work the lookup does on the way.
    // Ids other than the two tested here do nothing.
    if (builtin_id == "vasp") (void)quelvor::vasp_param_index("macro1");
#endif
#ifdef QUELVOR_HAS_VINTREL
    if (builtin_id == "vintrel") (void)quelvor::vintrel_param_index("cutoff");
#endif
    (void)builtin_id;
}

std::optional<std::string> initial_state_text(std::string_view builtin_id) {
#ifdef QUELVOR_HAS_BEXLOW
    if (builtin_id == "bexlow") return quelvor::bexlow::default_bexlow_state_json();
#endif
#ifdef QUELVOR_HAS_GURNICK
    if (builtin_id == "gurnick") return quelvor::initial_kit_state_text();
#endif
#ifdef QUELVOR_HAS_SAMPLED
    // A new player starts with the first instrument of the library listing.
    if (builtin_id == "sampled") {
        auto all = quelvor::list_library_instruments();
        // An empty library has no first entry to take, so there is no initial state rather than an
        // error.
        if (all.empty()) return std::nullopt;
        return quelvor::write_sampled_asset({quelvor::path_text(all.front().path), all.front().id, std::nullopt});
    }
#endif
    (void)builtin_id;
    return std::nullopt;
}

// Only one id has a tidied form; for others the answer is none, not a copy of the text.
std::optional<std::string> tidy_loaded_state_text(std::string_view builtin_id, std::string_view text) {
#ifdef QUELVOR_HAS_PRAVOLT
    if (builtin_id == "pravolt") return quelvor::state_text_with_look_in_field_order(text);
#endif
    (void)builtin_id;
    (void)text;
    return std::nullopt;
}

std::unique_ptr<Message> build_update(std::string_view builtin_id, const ParamMap& params,
                                      const std::optional<std::string>& state_text) {
    // A hook replaces the whole function, so it also works in builds without the subsystem below.
    if (const TestHooks* hooks = test_hooks(); hooks != nullptr && hooks->build_update != nullptr)
        return hooks->build_update(builtin_id, params, state_text);
#ifdef QUELVOR_HAS_BEXLOW
    // Receives every id, not just "bexlow"; without this subsystem no id gets an update.
    return quelvor::build_bexlow_update(builtin_id, params, state_text);
#else
    (void)builtin_id;
    (void)params;
    (void)state_text;
    return nullptr;
#endif
}

// The pointer is typeless so that callers need not know the table type; shared ownership still
// destroys the table correctly.
std::shared_ptr<const void> builtin_wavetable(std::size_t index) {
    if (const TestHooks* hooks = test_hooks(); hooks != nullptr && hooks->builtin_wavetable != nullptr)
        return hooks->builtin_wavetable(index);
#ifdef QUELVOR_HAS_VASP
    return quelvor::builtin_wavetable(index);
#else
    return nullptr;
#endif
}

// Packs up to three built-in tables into one message, for "vasp" only.
std::unique_ptr<Message> build_table_handover(std::string_view builtin_id, const std::array<double, 3>& values) {
    // Tests that stand in for the table store have no real tables to hand over.
    if (const TestHooks* hooks = test_hooks(); hooks != nullptr && hooks->builtin_wavetable != nullptr) return nullptr;
#ifdef QUELVOR_HAS_VASP
    if (builtin_id != "vasp") return nullptr;
    VaspTableHandover handover;
    for (std::size_t k = 0; k < 3; ++k) {
        // Rounds to the nearest slot and lifts negatives to 0: 2.6 becomes 3 and -4 becomes 0,
        // while 159.5 becomes 160 and is skipped below.
        const double v = std::max(std::round(values[k]), 0.0);
        // The negated test also skips NaN, which passes through the max above; written as v >=
        // 160.0 it would let NaN reach the integer cast, which is undefined.
        if (!(v < 160.0)) continue;  // a user slot: the engine has those itself
        // Stored under the same k as the value, so a skipped slot leaves its place at the default
        // and the others do not move up.
        handover.index[k] = static_cast<std::size_t>(v);
        handover.tables[k] = quelvor::builtin_wavetable(handover.index[k]);
    }
    // Sent even when all three slots were skipped.
    return std::make_unique<TypedMessage<VaspTableHandover>>(std::move(handover));
#else
    (void)builtin_id;
    (void)values;
    return nullptr;
#endif
}

const std::atomic<std::uint64_t>* kit_library_revision() noexcept {
    // Installed hooks decide this alone: their pointer is returned even when null, with no
    // fallback to the real counter.
    if (const TestHooks* hooks = test_hooks(); hooks != nullptr) return hooks->kit_library_revision;
#ifdef QUELVOR_HAS_GURNICK
    // Gives the address of the live counter, so a caller can keep it and see later changes, but
    // does not own it.
    return &quelvor::kit_install_generation();
#else
    return nullptr;
#endif
}

}  // namespace quelvor::clap::neighbours

namespace quelvor::clap {

namespace {
// Only the pointer is kept, so the hooks object must outlive its installation; null means none are
// installed.
std::atomic<const TestHooks*> g_test_hooks{nullptr};
}

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// the hooks filled in before it was set.
void set_test_hooks(const TestHooks* hooks) noexcept { g_test_hooks.store(hooks, std::memory_order_release); }
const TestHooks* test_hooks() noexcept { return g_test_hooks.load(std::memory_order_acquire); }

}  // namespace quelvor::clap
