// The chord built-in behind the engine's operation table.
#include "dsp/bexlow/bexlow.h"

namespace quelvor {

namespace {

// Adapts the engine's virtual interface to the free bexlow functions, with one owned processor
// behind it. The block size given to prepare and the bool given to process_notes are not used.
class BexlowBuiltin final : public Builtin {
public:
    BexlowBuiltin() : p_(new_bexlow_processor()) {}
    void prepare(float rate, std::uint32_t) override { bexlow_prepare(*p_, rate); }
    void apply_params(const ParamMap& params) override { apply_bexlow_params(*p_, &params); }
    void set_state(std::optional<std::string_view> text) override { bexlow_set_state(*p_, text); }
    void process_notes(std::uint32_t frames, const ProcessContext& ctx, std::span<const MidiEvent> in, bool,
                       EventList& out) override {
        bexlow_process_notes(*p_, frames, ctx, in, out);
    }
    void reset() override { bexlow_reset(*p_); }
    bool apply_message(const Message& m) override {
        // The tag must match before the cast below; another type of message is refused with false
        // and changes nothing.
        if (m.type() != BexlowConfigMessage::tag()) return false;
        apply_bexlow_config(*p_, static_cast<const BexlowConfigMessage&>(m).value);
        return true;
    }
    std::shared_ptr<DelayBank> taps() override { return p_->taps.record; }

private:
    std::unique_ptr<BexlowProcessor> p_;
};

}  // namespace

// Default state and null parameters make a new processor playable at once. The link gets its taps
// before it is registered, so a lookup cannot find it without them.
std::unique_ptr<BexlowProcessor> new_bexlow_processor() {
    auto p = std::make_unique<BexlowProcessor>();
    bexlow_set_state(*p, bexlow::default_bexlow_state_json());
    apply_bexlow_params(*p, nullptr);
    p->audition->taps = p->taps.record;
    register_audition_link(p->audition);
    return p;
}

BuiltinPtr new_bexlow() { return std::make_unique<BexlowBuiltin>(); }

}  // namespace quelvor
