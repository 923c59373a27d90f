// The wavetable synth behind the Builtin operation table.
#include "dsp/vasp/engine.h"
#include "dsp/vasp/tables/user_refresh.h"

namespace quelvor {

namespace {

// Owns one engine and forwards each call to the engine's free functions, so the synth's behaviour
// lives there and this class adds no state of its own.
class VaspBuiltin final : public Builtin {
public:
    VaspBuiltin() : engine_(new_vasp()) {}
    void prepare(float sample_rate, std::uint32_t max_frames) override {
        vasp_prepare(engine_, sample_rate, max_frames);
    }
    void apply_params(const ParamMap& params) override { vasp_apply_params(engine_, params); }
    void set_state(std::optional<std::string_view> text) override { refresh_user_wavetables(engine_, text); }
    bool set_param(std::uint32_t index, double value) override { return vasp_set_param(engine_, index, value); }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        vasp_process(engine_, left.data(), left.size(), right.data(), right.size(), ctx);
    }
    void reset() override { reset_vasp_synth(engine_); }
    // Takes over wavetables handed to the engine by message. The tag must match before the cast,
    // because static_cast does not check the type; false tells the caller that the message was not
    // for this synth.
    bool apply_message(const Message& message) override {
        if (message.type() != TypedMessage<VaspTableHandover>::tag()) return false;
        vasp_take_table_handover(engine_, static_cast<const TypedMessage<VaspTableHandover>&>(message).value);
        return true;
    }
    std::shared_ptr<DelayBank> taps() override { return vasp_taps(engine_); }

private:
    VaspEngine engine_;
};

}  // namespace

BuiltinPtr new_vasp_builtin() { return std::make_unique<VaspBuiltin>(); }

}  // namespace quelvor
