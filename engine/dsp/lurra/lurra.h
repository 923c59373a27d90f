#pragma once
// The transcriber on a track: audio passes through unchanged; around it the
// processor records takes for its panel through the `LurraLink`, plays the
// state's notes with a small FM electric piano (in time with the song, or an
// audition the panel asks for while the host is stopped) and publishes the
// transport to its panel.
//
// Threads: construction, set_state, prepare and attach_link on the main
// thread; process, apply_params, set_param and reset on the audio thread,
// which never allocates, locks or frees here.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/lurra/link.h"

namespace quelvor::lurra {

inline constexpr std::size_t k_param_count = 10;
inline constexpr std::size_t k_voice_count = 24;

// Taps readouts the panel reads.
enum Readout : std::size_t {
    r_peak, r_song_seconds, r_playing, r_tempo, r_audition_seconds, r_numerator, r_denominator,
};

struct PreviewNote {
    double start = 0.0;  // song seconds
    double end = 0.0;
    float velocity = 0.0f;  // 0..1
    std::uint8_t pitch = 0;
};

struct PreviewVoice {
    float phase = 0.0f;      // cycles
    float increment = 0.0f;  // cycles per sample
    float amp = 0.0f;
    float level = 0.0f;
    std::uint32_t age = 0;   // samples since the start, held at the top
    std::uint8_t pitch = 0;
    bool active = false;
    bool releasing = false;
};

class LurraProcessor final : public Builtin {
public:
    LurraProcessor();

    void prepare(float sample_rate, std::uint32_t max_frames) override;
    void apply_params(const ParamMap& params) override;
    void set_state(std::optional<std::string_view> text) override;
    bool set_param(std::uint32_t index, double value) override;
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
    void reset() override;
    std::shared_ptr<DelayBank> taps() override { return taps_; }
    void attach_link(const std::shared_ptr<DelayBank>& previous) override;

    // For tests and the panel.
    const LinkRef& link() const { return link_; }
    const std::vector<PreviewNote>& notes() const { return notes_; }
    const std::array<PreviewVoice, k_voice_count>& voices() const { return voices_; }
    float gain() const { return gain_; }
    bool preview_on() const { return preview_on_; }

private:
    void record(std::span<const float> left, std::span<const float> right, const ProcessContext& ctx) noexcept;
    void schedule(double a, double d) noexcept;
    void start_voice(const PreviewNote& note) noexcept;
    void release_all() noexcept;
    void render(std::span<float> left, std::span<float> right) noexcept;

    std::vector<PreviewNote> notes_;
    std::array<PreviewVoice, k_voice_count> voices_{};
    std::shared_ptr<DelayBank> taps_;
    LinkRef link_;
    std::size_t cursor_ = 0;
    double last_end_;
    double audition_pos_ = 0.0;
    std::uint64_t expected_pos_ = 0;
    float rate_ = 48000.0f;
    std::uint32_t seen_generation_ = 0;
    float gain_ = 0.5f;
    bool auditioning_ = false;
    bool preview_on_ = false;
};

BuiltinPtr new_lurra();

}  // namespace quelvor::lurra
