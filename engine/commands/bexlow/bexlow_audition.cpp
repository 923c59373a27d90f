#include "commands/bexlow/bexlow_audition.h"

#include <algorithm>
#include <cmath>

#include "commands/bexlow/bexlow_set.h"
#include "dsp/bexlow/progressions.h"

namespace quelvor {

namespace {

std::uint8_t velocity_of(const json::Value& args) {
    const json::Value* v = json::member(args, "velocity");
    if (v == nullptr) return 100;
    auto x = json::as_f64(*v);
    if (!x || std::isnan(*x)) return 100;
    return static_cast<std::uint8_t>(std::clamp(std::lround(std::clamp(*x, -1e6, 1e6)), 1L, 127L));
}

bool flag_of(const json::Value& args, std::string_view key, bool fallback) {
    const json::Value* v = json::member(args, key);
    if (v == nullptr) return fallback;
    if (auto b = json::as_bool(*v)) return *b;
    return fallback;
}

}  // namespace

Result<std::vector<AuditionRequest>> bexlow_audition_requests(const CommandContext& ctx, const json::Value& args) {
    std::vector<AuditionRequest> out;
    const std::uint8_t velocity = velocity_of(args);
    if (flag_of(args, "stop", false)) {
        out.push_back({});
        return out;
    }
    if (const json::Value* slot = json::member(args, "slot")) {
        auto k = json::as_f64(*slot);
        if (!k || std::isnan(*k)) return std::unexpected(std::string("slot must be a number 0-23"));
        AuditionRequest r;
        r.kind = AuditionRequest::slot;
        r.index = static_cast<std::uint8_t>(std::clamp(std::lround(std::clamp(*k, -1e6, 1e6)), 0L, 23L));
        r.velocity = velocity;
        r.on = flag_of(args, "on", flag_of(args, "pressed", true)) ? 1 : 0;  // the panel sends "on"
        out.push_back(r);
        return out;
    }
    bexlow::State state = parse_bexlow_state_json(ctx.state ? std::optional<std::string_view>(*ctx.state) : std::nullopt);
    bexlow::Key key = bexlow::key_from_params(&ctx.params, state);
    if (auto given = key_from_json(args)) {
        if (!*given) return std::unexpected(given->error());
        key = **given;
    }
    if (const json::Value* chord = json::member(args, "chord")) {
        auto text = json::as_string(*chord);
        if (!text) return std::unexpected(std::string("chord must be a chord symbol or a Roman numeral"));
        auto c = bexlow::parse_chord_token(*text, key.tonic);
        if (!c) return std::unexpected(c.error());
        AuditionRequest r;
        r.kind = AuditionRequest::chord;
        r.velocity = velocity;
        r.entry = bexlow::chord_pitch_classes(*c);
        r.on = flag_of(args, "play", true) ? 1 : 0;
        out.push_back(r);
        return out;
    }
    if (const json::Value* name = json::member(args, "progression")) {
        auto text = json::as_string(*name);
        const bexlow::Progression* p = text ? bexlow::find_progression(*text) : nullptr;
        if (p == nullptr) return std::unexpected("no progression '" + std::string(text.value_or("")) + "'");
        out.push_back({});  // stop whatever plays first
        double start = 0;
        for (const auto& [chord, beats] : bexlow::progression_chords_in_key(*p, &key)) {
            if (out.size() > 32) break;
            AuditionRequest r;
            r.kind = AuditionRequest::step;
            r.velocity = velocity;
            r.start = static_cast<float>(start);
            r.length = static_cast<float>(std::max(beats - 0.05, 0.1));  // a breath between chords
            r.entry = bexlow::chord_pitch_classes(chord);
            out.push_back(r);
            start += beats;
        }
        AuditionRequest play;
        play.kind = AuditionRequest::play;
        out.push_back(play);
        return out;
    }
    return std::unexpected(std::string("bexlow_audition needs slot, chord, progression or stop"));
}

CommandOutcome bexlow_audition(CommandHost& host, const json::Value& args) {
    std::shared_ptr<AuditionLink> link = find_audition_link(host.running_taps());
    if (!link) {
        std::string text = "Bexlow is not running yet";
        host.set_status(text, true);
        return CommandOutcome::error(std::move(text));
    }
    auto requests = bexlow_audition_requests(host.take_context(), args);
    if (!requests) {
        host.set_status(requests.error(), true);
        return CommandOutcome::error(requests.error());
    }
    for (const AuditionRequest& r : *requests) push_audition_request(*link, r);
    host.request_process();
    return CommandOutcome::reply(nullptr);
}

}  // namespace quelvor
