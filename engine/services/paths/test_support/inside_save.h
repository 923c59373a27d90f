#pragma once
// Runs a piece of a test once, inside the first save that reaches a step of
// its claim, with that step's locks held: two saves at once, in one thread
// and one order, with no waiting.
#include <filesystem>
#include <functional>
#include <utility>

#include "services/paths/save_claim.h"

namespace quelvor::testing {

class InsideSave {
public:
    InsideSave(ClaimStep step, std::function<void()> then) : step_(step), then_(std::move(then)) {
        current() = this;
        set_save_claim_hook_for_testing(&fire);
    }
    ~InsideSave() {
        set_save_claim_hook_for_testing(nullptr);
        current() = nullptr;
    }
    InsideSave(const InsideSave&) = delete;
    InsideSave& operator=(const InsideSave&) = delete;

    // Where the save was held when the piece ran; empty when it never ran.
    const std::filesystem::path& place() const { return place_; }

private:
    static InsideSave*& current() {
        static InsideSave* held = nullptr;
        return held;
    }
    static void fire(ClaimStep step, const std::filesystem::path& place) {
        InsideSave* self = current();
        if (self == nullptr || step != self->step_ || !self->then_) return;
        self->place_ = place;
        std::exchange(self->then_, nullptr)();  // the saves it runs are not held again
    }

    ClaimStep step_;
    std::function<void()> then_;
    std::filesystem::path place_;
};

}  // namespace quelvor::testing
