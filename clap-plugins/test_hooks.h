#pragma once
// Test-only seams. Nothing in the shipped modules installs hooks (only
// `clap_entry` is exported from them), so without a test they change nothing.
// Tests that link the plug-in layer install a table before creating
// instances and remove it afterwards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "builtin/builtin.h"

namespace quelvor::clap {

struct TestHooks {
    // Asked first by engine building; answering null falls back to the factory.
    BuiltinPtr (*create_builtin)(std::string_view id) = nullptr;
    std::unique_ptr<Message> (*build_update)(std::string_view id, const ParamMap& params,
                                             const std::optional<std::string>& state) = nullptr;
    std::shared_ptr<const void> (*builtin_wavetable)(std::size_t index) = nullptr;
    const std::atomic<std::uint64_t>* kit_library_revision = nullptr;
};

// [main-thread] `hooks` must outlive every instance created while installed.
void set_test_hooks(const TestHooks* hooks) noexcept;
const TestHooks* test_hooks() noexcept;

}  // namespace quelvor::clap
