/*
 * Turns the arguments of an audition into a list of requests and pushes them into the running
 * processor's ring. The forms are tried in a fixed order: stop, slot, chord, progression, chords;
 * the first that fits decides. The last three need a key, taken from the arguments or else from
 * the context's parameters and state. The whole list is built before anything is pushed, so a
 * failure sends nothing.
 */
#include "commands/bexlow/bexlow_audition.h"

#include <algorithm>
#include <cmath>

#include "commands/bexlow/bexlow_set.h"
#include "dsp/bexlow/progressions.h"
#include "dsp/bexlow/role.h"

namespace quelvor {

namespace {

std::uint8_t velocity_of(const json::Value& args) {
    const json::Value* v = json::member(args, "velocity");
    auto x = v != nullptr ? json::as_f64(*v) : std::nullopt;
    // NaN passes through std::clamp unchanged and converting it to an integer is undefined, so it
    // takes the default like a missing value.
    if (!x || std::isnan(*x)) return 100;
    // The lower limit is 1 because a MIDI note-on with velocity 0 means note-off.
    return static_cast<std::uint8_t>(std::clamp(*x, 1.0, 127.0));  // truncated: 90.9 plays 90
}

// Only a JSON boolean counts; anything else takes the fallback.
bool flag_of(const json::Value& args, std::string_view key, bool fallback) {
    const json::Value* v = json::member(args, key);
    auto b = v != nullptr ? json::as_bool(*v) : std::nullopt;
    return b.value_or(fallback);
}

// A stop, at most 32 steps back to back, and the start of the schedule.
std::vector<AuditionRequest> schedule(std::uint8_t velocity, const std::vector<std::pair<bexlow::Chord, double>>& chords) {
    constexpr std::size_t k_max_steps = 32;
    std::vector<AuditionRequest> out;
    out.push_back({});
    double start = 0;
    for (std::size_t i = 0; i < chords.size() && i < k_max_steps; ++i) {
        const auto& [chord, beats] = chords[i];
        AuditionRequest r;
        r.kind = AuditionRequest::step;
        r.velocity = velocity;
        r.start = static_cast<float>(start);
        // A 4-beat chord sounds for 3.95 beats; the floor keeps very short steps at 0.1.
        r.length = static_cast<float>(std::max(beats - 0.05, 0.1));  // a breath between chords
        r.entry = bexlow::chord_pitch_classes(chord);
        out.push_back(r);
        // Advances by the full beats, not the shortened length, so the gaps do not shift later
        // chords.
        start += beats;
    }
    AuditionRequest play;
    play.kind = AuditionRequest::play;
    out.push_back(play);
    return out;
}

}  // namespace

Result<std::vector<AuditionRequest>> bexlow_audition_requests(const CommandContext& ctx, const json::Value& args) {
    const std::uint8_t velocity = velocity_of(args);
    // Stop is decided before the key is read, so a bad key cannot prevent it.
    if (args.is_object() && flag_of(args, "stop", false)) return std::vector<AuditionRequest>{AuditionRequest{}};
    const std::uint8_t on = flag_of(args, "on", true) ? 1 : 0;
    if (const json::Value* slot = json::member(args, "slot"); slot != nullptr && slot->is_number()) {
        const double k = json::as_f64(*slot).value_or(0.0);
        AuditionRequest r;
        r.kind = AuditionRequest::slot;
        // Clamped before rounding, so the result fits the 24 slots: 2.5 gives 3, 40 gives 23 and
        // -1 gives 0.
        r.index = static_cast<std::uint8_t>(std::lround(std::clamp(k, 0.0, 23.0)));
        r.velocity = velocity;
        r.on = on;
        return std::vector<AuditionRequest>{r};
    }
    bexlow::Key key;
    // The outer optional is empty when no key text was given; the inner result holds the parsed
    // key or its error.
    if (auto given = key_from_json(args)) {
        if (!*given) return std::unexpected(given->error());
        key = **given;
    } else {
        const bexlow::State state =
            parse_bexlow_state_json(ctx.state ? std::optional<std::string_view>(*ctx.state) : std::nullopt);
        key = bexlow::key_from_params(&ctx.params, state);
    }
    const json::Value* chord = json::member(args, "chord");
    if (auto text = chord != nullptr ? json::as_string(*chord) : std::nullopt) {
        auto c = bexlow::parse_chord_token(*text, key.tonic);
        if (!c) return std::unexpected(c.error());
        AuditionRequest r;
        r.kind = AuditionRequest::chord;
        r.velocity = velocity;
        r.entry = bexlow::chord_pitch_classes(*c);
        r.on = on;
        return std::vector<AuditionRequest>{r};
    }
    const json::Value* name = json::member(args, "progression");
    if (auto text = name != nullptr ? json::as_string(*name) : std::nullopt) {
        const bexlow::Progression* p = bexlow::find_progression(*text);
        if (p == nullptr) return std::unexpected("no progression '" + std::string(*text) + "'");
        // Moves the key to its relative when the progression's scale calls for it: Canon asked for
        // in F minor plays in Ab.
        const bexlow::Key in_key = bexlow::relative_key_for_scale(p->key.scale, key);
        return schedule(velocity, bexlow::progression_chords_in_key(*p, &in_key));
    }
    if (const json::Value* list = json::member(args, "chords"); list != nullptr && list->is_array()) {
        std::vector<std::pair<bexlow::Chord, double>> chords;
        for (const json::Value& e : *list) {
            auto text = json::as_string(e);
            // A skipped entry takes no time: in ["C", 5, "Am"] the Am starts at beat 4.
            if (!text) continue;
            auto c = bexlow::parse_chord_token(*text, key.tonic);
            // One unreadable chord refuses the whole list, even beyond the 32 steps that
            // schedule() keeps.
            if (!c) return std::unexpected(c.error());
            chords.emplace_back(*c, 4.0);
        }
        return schedule(velocity, chords);
    }
    return std::unexpected(std::string("give slot, chord, progression or chords"));
}

CommandOutcome bexlow_audition(CommandHost& host, const json::Value& args) {
    std::shared_ptr<AuditionLink> link = find_audition_link(host.running_taps());
    if (!link) {
        std::string text = "Bexlow is not running yet";
        host.set_status(text, true);
        return CommandOutcome::error(std::move(text));
    }
    auto requests = bexlow_audition_requests(host.take_context(), args);
    if (requests)
        for (const AuditionRequest& r : *requests) push_audition_request(*link, r);
    else
        host.set_status(requests.error(), true);
    // Asked on failures too, so the processor drains whatever the ring holds.
    host.request_process();
    if (!requests) return CommandOutcome::error(requests.error());
    return CommandOutcome::reply(nullptr);
}

}  // namespace quelvor
