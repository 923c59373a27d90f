/*
 * Plays a sampled instrument from MIDI into two output spans. A state text is resolved to a folder
 * and a background load is started; at the start of a block process takes what the shared slot
 * holds, so a finished load is not heard before the next block. Within a block, rendering and
 * event handling alternate so that a note starts at its own frame, and tone and level are then
 * applied in chunks. Parameters go through values_ and are turned into settings_, while level,
 * tone and blend glide to their targets during process. A replaced instrument stays as previous_
 * while its voices fade, then goes through the retire ring, which prepare, set_state, poll and the
 * destructor drain.
 */
#include "dsp/sampled/player.h"

#include <algorithm>
#include <cmath>

#include "catalogue/catalogue.h"
#include "dsp/sampled/instrument_library.h"
#include "services/hash/siphash.h"
#include "services/json/json.h"
#include "services/paths/paths.h"
#include "services/samples/sample_paths.h"
#include "services/text/unicode_case.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

constexpr double k_pi = 3.14159265358979323846;

// The lookup happens once; if the name is not in the catalogue the span is empty, and the loops
// over it do nothing.
std::span<const ParamDescriptor> rows() {
    static const BuiltinDescriptor* d = find_builtin("sampled");
    return d != nullptr ? d->params : std::span<const ParamDescriptor>{};
}

// Decibels to an amplitude factor: 6 dB gives about 1.995, -20 dB gives 0.1.
float db_gain(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

// ---- state texts --------------------------------------------------------------

SampledAsset parse_sampled_asset(std::optional<std::string_view> text) {
    if (!text) return {};
    json::Reader r(*text);
    SampledAsset a;
    static constexpr json::Field fields[] = {{"instrument"}, {"id"}, {"articulation"}};
    // Must stay in the order of `fields`, because the callback below uses the field's index to
    // pick the target.
    std::optional<std::string>* out[] = {&a.instrument, &a.id, &a.articulation};
    const bool ok = json::read_record(r, "struct SampledAsset", fields, [&](std::size_t i) {
        // A JSON null counts as an absent field, not as an error.
        if (r.read_null()) {
            out[i]->reset();
            return true;
        }
        std::string s;
        if (!r.read_string(s)) return false;
        *out[i] = std::move(s);
        return true;
    });
    // One bad field, or text after the record, discards the fields already read as well, so a
    // caller never sees half an asset.
    if (!ok || !r.finish()) return {};
    return a;
}

std::optional<std::string> write_sampled_asset(const SampledAsset& a) {
    if (!a.instrument && !a.id && !a.articulation) return std::nullopt;
    json::Record o = json::Record::object();
    if (a.instrument) o["instrument"] = *a.instrument;
    if (a.id) o["id"] = *a.id;
    if (a.articulation) o["articulation"] = *a.articulation;
    return json::write(o);
}

// The stored folder is tried first. If it holds no instrument, the library is asked for the id, or
// for the folder text itself when there is no id; the first check guarantees that one of the two
// is present.
std::optional<fs::path> resolve_instrument_folder(const SampledAsset& a) {
    if (!a.instrument && !a.id) return std::nullopt;
    if (a.instrument && !a.instrument->empty()) {
        const std::filesystem::path folder = path_from_stored_text(*a.instrument);
        settle_samples_swap(folder);  // a re-import cut short leaves it whole first
        if (holds_instrument(folder)) return folder;
    }
    const std::string& request = a.id ? *a.id : *a.instrument;
    if (auto e = find_library_instrument(request)) return e->path;
    return std::nullopt;
}

std::uint64_t articulation_key(std::string_view text) {
    SipHasher13 h;
    h.write_text(unicode_lowercase(text));
    const std::uint64_t k = h.finish();
    // 0 is kept free because articulation_key_ uses it for "no articulation named".
    return k == 0 ? 1 : k;
}

// ---- the processor ----------------------------------------------------------------

SampledPlayer::SampledPlayer() : shared_(std::make_shared<SampledShared>()), meters_(new_delay_bank(1, 128)) {
    fretted_reset(fretted_);
    // The second bound keeps the index inside values_ even if the catalogue lists more rows than
    // this player has parameters.
    for (std::size_t i = 0; i < rows().size() && i < k_sampled_param_count; ++i)
        values_[i] = static_cast<float>(rows()[i].default_value);
    apply_params(default_param_map("sampled"));
}

SampledPlayer::~SampledPlayer() {
    retired_.drain();
    // The table may still reach the shared state weakly; it no longer wants anything.
    shared_->wanted.store(0, std::memory_order_release);
}

// Rebuilds settings_ from values_ after a parameter change, so values_ stays the one source of the
// play settings.
void SampledPlayer::update_derived() {
    settings_.release_ms = values_[sp_release_ms];
    settings_.legato = values_[sp_legato] > 0.5f;
    settings_.slide_ms = values_[sp_slide_ms];
    settings_.release_noise = values_[sp_release_noise];
    settings_.fret_noise = values_[sp_fret_noise];
    settings_.humanize = values_[sp_humanize];
    settings_.vel_curve = values_[sp_vel_curve];
    // Rounded and clamped before the cast, so 2.5 becomes 3 and the result stays within 0 to 8.
    settings_.string_lock = static_cast<std::uint8_t>(std::clamp(std::round(values_[sp_string_lock]), 0.0f, 8.0f));
    settings_.chan_strings = values_[sp_chan_strings] > 0.5f;
    // Before the first block there is no sound to glide from, so these start at their targets.
    // Once process has run they are left alone here and process moves them, which avoids a jump in
    // the output.
    if (!started_) {
        gain_ = db_gain(values_[sp_level_db]);
        tone_ = values_[sp_tone];
        blend_ = values_[sp_blend];
    }
}

void SampledPlayer::apply_params(const ParamMap& params) {
    const auto r = rows();
    // Matches by key: a key the catalogue lacks is ignored, and a parameter the map lacks keeps
    // its value. Values outside a row's range are clamped to it.
    for (std::size_t i = 0; i < r.size() && i < k_sampled_param_count; ++i)
        if (auto it = params.find(r[i].key); it != params.end())
            values_[i] = static_cast<float>(std::clamp(it->second, r[i].min, r[i].max));
    update_derived();
}

bool SampledPlayer::set_param(std::uint32_t index, double value) {
    const auto r = rows();
    // Both bounds count: one protects values_, the other the catalogue rows. A refused index
    // changes nothing.
    if (index >= k_sampled_param_count || index >= r.size()) return false;
    values_[index] = static_cast<float>(std::clamp(value, r[index].min, r[index].max));
    update_derived();
    return true;
}

void SampledPlayer::prepare(float sample_rate, std::uint32_t) {
    const float old = sample_rate_;
    sample_rate_ = sample_rate;
    bank_.sample_rate = sample_rate;
    meters_->sample_rate.store(sample_rate, std::memory_order_relaxed);
    meters_->point_rate.store(0.0f, std::memory_order_relaxed);
    retired_.drain();
    // A loaded instrument is worked out for one rate, so a real rate change (44100 to 48000, say)
    // needs a new load. Without a folder there is nothing to reload yet; set_state will start the
    // load at the new rate.
    if (std::fabs(old - sample_rate) > 0.5f && folder_) {
        load_rate_ = sample_rate_;
        start_instrument_load(shared_, folder_, sample_rate_, wait_);
    }
}

// Compares the asset's articulation with both id and label of the main articulations, by hash, so
// letter case does not matter. With no match the first main articulation is chosen. Without an
// active instrument it does nothing, which is why the swap calls it again.
void SampledPlayer::select_asset_articulation() {
    if (!active_) return;
    const LoadedInstrument& inst = *active_;
    if (articulation_key_ != 0)
        for (std::size_t i : inst.main)
            if (articulation_key(inst.articulations[i].id) == articulation_key_ ||
                articulation_key(inst.articulations[i].label) == articulation_key_) {
                selected_ = i;
                return;
            }
    selected_ = inst.main.empty() ? 0 : inst.main.front();
}

void SampledPlayer::set_state(std::optional<std::string_view> text) {
    retired_.drain();
    const bool same = (!text && !state_text_) || (text && state_text_ && *text == *state_text_);
    // The same text is skipped only when it led to a folder; otherwise it is resolved again, since
    // the folder or library entry may have appeared in the meantime.
    if (same && folder_) return;
    state_text_ = text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    const SampledAsset asset = parse_sampled_asset(text);
    articulation_key_ = asset.articulation ? articulation_key(*asset.articulation) : 0;
    // Done before the folder is compared, so a text that changes just the articulation takes
    // effect without a new load.
    select_asset_articulation();
    auto folder = resolve_instrument_folder(asset);
    if (!folder) {
        folder_.reset();
        // Nothing resolved still makes a request, one without a folder, so that the slot empties
        // and the old voices fade out.
        start_instrument_load(shared_, std::nullopt, sample_rate_, false);
        return;
    }
    // The folder is already the chosen one and a load for it is still wanted, so decoding it again
    // would gain nothing.
    if (folder_ && same_path_key(path_text(*folder_), path_text(*folder)) &&
        shared_->wanted.load(std::memory_order_acquire) != 0)
        return;
    folder_ = *folder;
    load_rate_ = sample_rate_;
    start_instrument_load(shared_, folder_, sample_rate_, wait_);
}

void SampledPlayer::poll(bool wait) {
    retired_.drain();
    // Remembered for later loads too: prepare and set_state pass it on when they start one.
    wait_ = wait;
    if (wait) (void)wait_for_instrument(shared_);
}

void SampledPlayer::retire(LoadedInstrumentPtr& inst) noexcept {
    if (!inst) return;
    // A full ring (instruments change a few times per player) keeps the reference held rather than free it here.
    if (!retired_.push(inst)) return;
}

// Cuts the voices at once, without a fade. With no voice left nothing plays from previous_, so it
// can be let go, and the gain jumps to its target instead of gliding from the old one.
void SampledPlayer::reset() {
    for (SampledVoice& v : bank_.voices) v.active = false;
    fretted_reset(fretted_);
    retire(previous_);
    previous_.reset();
    tilt_[0] = tilt_[1] = 0.0f;
    gain_ = db_gain(values_[sp_level_db]);
}

std::size_t SampledPlayer::active_voices() const {
    return static_cast<std::size_t>(
        std::count_if(bank_.voices.begin(), bank_.voices.end(), [](const SampledVoice& v) { return v.active; }));
}

void SampledPlayer::take_instrument_from_slot() {
    LoadedInstrumentPtr next = shared_->slot.load();
    if (next == active_) return;  // the copy goes; active_ still holds the instrument
    for (SampledVoice& v : bank_.voices) {
        if (!v.active) continue;
        // There is room for two instruments at a time. A voice still fading from the one before is
        // cut, because previous_ is about to be replaced beneath it.
        if (v.previous && previous_) {
            v.active = false;
            continue;
        }
        v.previous = true;
        v.held = false;
        // 12 ms is 576 frames at 48 kHz, so the old voices end within three 256-frame blocks.
        fade_voice(bank_, v, 0.012f);
    }
    // previous_ has to reach the ring before the next line overwrites it; otherwise the overwrite
    // could free an instrument on the audio thread.
    retire(previous_);
    previous_ = std::move(active_);
    active_ = std::move(next);
    bank_.rr.fill(0);
    fretted_reset(fretted_);
    // An instrument with strings plays through the fretted profile, any other through the generic
    // one.
    active_profile_ = active_ && active_->strings.count > 0 ? 1 : 0;
    select_asset_articulation();
}

// Built anew for an event: its pointers reach into this player, and active_ may be replaced at the
// next block, so it is not to be kept.
ProfileContext SampledPlayer::context(std::uint64_t clock) {
    ProfileContext c;
    c.instrument = active_.get();
    c.voices = &bank_;
    c.settings = &settings_;
    c.random = &random_;
    c.articulation = selected_;
    c.clock = clock;
    return c;
}

std::array<float, 2> SampledPlayer::weights(const LoadedInstrument* inst, bool previous) const {
    if (inst == nullptr || inst->output_count < 2) return {1.0f, 0.0f};
    // A fading two-output instrument falls back to its first output when the new one has a single
    // output or there is none.
    if (previous && (!active_ || active_->output_count < 2)) return {1.0f, 0.0f};
    // Equal-power blend: the squares of the two weights add up to 1. A blend of 0.5 gives about
    // 0.707 for both, 0 gives the first output alone.
    const double a = blend_ * k_pi / 2.0;
    return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

void SampledPlayer::handle_event(const MidiEvent& e, std::uint64_t clock) {
    const std::uint8_t type = e.status & 0xF0;
    if (type == 0xE0) {
        // Two 7-bit halves form a 14-bit value centred on 8192. The full range is two semitones
        // either way: 0x7F, 0x7F gives 8191, or 1.9998 semitones up. This runs before the check
        // for an instrument, so a bend is kept while none is loaded.
        const int bend = (e.data2 & 0x7F) * 128 + (e.data1 & 0x7F) - 8192;
        bank_.bend_ratio = std::exp2((2.0 * bend / 8192.0) / 12.0);
        return;
    }
    // 120 is all sound off and fades the active voices in 5 ms. 123 is all notes off: it starts
    // the normal release and passes over voices already releasing and kinds that ignore a
    // note-off.
    if (type == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
        for (SampledVoice& v : bank_.voices) {
            if (!v.active) continue;
            if (e.data1 == 120) {
                fade_voice(bank_, v, 0.005f);
                v.held = false;
            } else {
                v.held = false;
                if (!v.releasing && !ignores_note_off(v.kind)) release_voice(bank_, v, settings_.release_ms);
            }
        }
        fretted_reset(fretted_);
        return;
    }
    if (!active_) return;
    const bool on = type == 0x90 && e.data2 > 0;
    // By MIDI convention a note-on with velocity 0 is a note-off.
    const bool off = type == 0x80 || (type == 0x90 && e.data2 == 0);
    ProfileContext ctx = context(clock);
    if (on || off) {
        const std::int16_t ks = active_->keyswitch[e.data1 & 127];
        // A key with a keyswitch makes no sound: its note-on changes the selection for later
        // notes, and its note-off is swallowed too, so it does not reach a profile.
        if (ks >= 0) {
            if (on) selected_ = static_cast<std::size_t>(ks);
            return;
        }
        if (on) {
            if (active_profile_ == 1) fretted_note_on(fretted_, ctx, e.status & 0x0F, e.data1 & 127, e.data2);
            else generic_note_on(ctx, e.data1 & 127, e.data2);
        } else {
            if (active_profile_ == 1) fretted_note_off(fretted_, ctx, e.data1 & 127);
            else generic_note_off(ctx, e.data1 & 127);
        }
    }
    // Controllers other than 120 and 123 do nothing in either profile.
}

// Publishes the newest voice the event just started. With 7 as the highest start order before the
// event and new voices 8 and 9, voice 9 is reported; an event that started none leaves the
// readouts as they were.
void SampledPlayer::publish_last_note(std::uint64_t newest_before) {
    const SampledVoice* last = nullptr;
    for (const SampledVoice& v : bank_.voices)
        if (v.active && v.trigger_note != 255 && v.start_order > newest_before && (!last || v.start_order >= last->start_order))
            last = &v;
    if (last == nullptr) return;
    meters_->set_readout(24, last->articulation);
    meters_->set_readout(25, last->zone);
    meters_->set_readout(26, last->layer[0]);
    meters_->set_readout(27, last->sample[0]);
    // Tells a repeated note from an unchanged readout. The wrap keeps it below a million, where a
    // float still holds whole numbers exactly.
    serial_ = (serial_ + 1) % 1000000;
    meters_->set_readout(28, static_cast<float>(serial_));
    if (active_ && last->string < active_->strings.count) {
        const int open = active_->strings.open[last->string];
        if (last->note > open) meters_->set_readout(4, static_cast<float>(last->note - open));
    }
}

void SampledPlayer::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    started_ = true;
    // The spans are cleared whole, since rendering stops at the shorter one and the rest must be
    // silent.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    take_instrument_from_slot();
    const std::size_t n = std::min(left.size(), right.size());
    // One-pole low-pass coefficient for 700 Hz, the pivot of the tone tilt; about 0.088 at 48 kHz.
    const float c = 1.0f - std::exp(-2.0f * static_cast<float>(k_pi) * 700.0f / sample_rate_);
    const float blend_span = 0.03f * sample_rate_;
    std::size_t ei = 0;
    const auto& events = ctx.events;
    std::size_t rendered = 0;
    // Renders from where the last call stopped up to `to`. Several events on one frame therefore
    // render nothing between them.
    auto render_to = [&](std::size_t to) {
        if (to <= rendered) return;
        render_voices(bank_, active_.get(), previous_.get(), weights(active_.get(), false), weights(previous_.get(), true),
                      left.subspan(rendered, to - rendered), right.subspan(rendered, to - rendered), note_levels_);
        rendered = to;
    };
    // Chunks bound the length of the ramps: 10000 frames run as 4096, 4096 and 1808. An empty
    // block still makes one pass so that its events are handled.
    for (std::size_t s = 0; s < n || (n == 0 && s == 0); s += 4096) {
        const std::size_t e = std::min(n, s + 4096);
        const bool last_chunk = e >= n;
        // Events must come sorted by offset, as rendering cannot go back. The last chunk also
        // takes those beyond the block: offset 1000 in a block of 256 is handled after frame 256
        // and sounds from the next block.
        while (ei < events.size() && (events[ei].offset < e || last_chunk)) {
            const std::size_t f = std::min<std::size_t>(events[ei].offset, e);
            render_to(f);
            const std::uint64_t clock = ctx.position + events[ei].offset;
            clock_ = clock;
            // Taken before the event is handled, so that publish_last_note can tell the voices it
            // starts from older ones.
            std::uint64_t newest = 0;
            for (const SampledVoice& v : bank_.voices)
                if (v.active) newest = std::max(newest, v.start_order);
            handle_event(events[ei], clock);
            publish_last_note(newest);
            ++ei;
        }
        render_to(e);
        // There are no frames to shape, and 1 / m below would divide by zero.
        if (n == 0) break;
        const std::size_t m = e - s;
        // Level and tone run in a straight line from the last chunk's end to the current
        // parameter, reaching it on the chunk's last frame, so a change makes no step.
        const float g0 = gain_, g1 = db_gain(values_[sp_level_db]);
        const float t0 = tone_, t1 = values_[sp_tone];
        const bool tilt = std::fabs(t0) > 1e-4f || std::fabs(t1) > 1e-4f;
        float peak = 0.0f;
        const float inv_m = 1.0f / static_cast<float>(m);
        for (std::size_t j = 0; j < m; ++j) {
            const float frac = static_cast<float>(j + 1) * inv_m;
            float l = left[s + j], r = right[s + j];
            if (tilt) {
                const float t = t0 + (t1 - t0) * frac;
                // The low-passed part and the remainder get opposite gains: a tone of 1 raises the
                // highs by 6 dB (about 1.995) and lowers the lows by as much (about 0.501).
                const float up = db_gain(6.0f * t), down = 1.0f / up;
                // The tiny offset keeps the filter state out of denormal numbers during silence,
                // which can be very slow to compute.
                tilt_[0] += (l - tilt_[0]) * c + 1e-20f;
                tilt_[1] += (r - tilt_[1]) * c + 1e-20f;
                l = (l - tilt_[0]) * up + tilt_[0] * down;
                r = (r - tilt_[1]) * up + tilt_[1] * down;
            }
            const float g = g0 + (g1 - g0) * frac;
            l *= g;
            r *= g;
            left[s + j] = l;
            right[s + j] = r;
            peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        }
        if (!tilt) tilt_[0] = tilt_[1] = 0.0f;
        tone_ = t1;
        gain_ = g1;
        // Moves by a share of the remaining distance: 256 frames at 48 kHz cover 256 / 1440, about
        // 18 percent. Chunks of 30 ms or more land on the target, and the cap prevents overshoot.
        blend_ += (values_[sp_blend] - blend_) * std::min(static_cast<float>(m) / blend_span, 1.0f);
        peak_ = std::max(peak_, peak);
    }
    clock_ = ctx.position + n;
    // The levels start from zero again for the next block once they are pushed.
    for (float& level : note_levels_) {
        meters_->push(0, level);
        level = 0.0f;
    }
    write_meters();
}

void SampledPlayer::write_meters() {
    const std::uint64_t wanted = shared_->wanted.load(std::memory_order_acquire);
    // 1 means the wanted instrument is the active one, 0.5 that one is wanted but not active, 0
    // that none is wanted.
    meters_->set_readout(0, active_ && active_->load_key == wanted ? 1.0f : wanted != 0 ? 0.5f : 0.0f);
    meters_->set_readout(2, static_cast<float>(selected_));
    meters_->set_readout(3, peak_);
    std::array<float, 8> fret{}, level{};
    std::size_t count = 0;
    if (active_) {
        const FrettedStrings& fs = active_->strings;
        for (const SampledVoice& v : bank_.voices) {
            if (!v.active) continue;
            ++count;
            // These voices count as active but do not show on a string: those of the old
            // instrument, those without a trigger note or a valid string, and those fading out.
            if (v.previous || v.trigger_note == 255 || v.string >= fs.count || v.fade_level < 1.0f) continue;
            // The loudest voice on a string is shown. A level of 0 marks a string not yet used, so
            // the floor of 1e-6 keeps a silent first voice from looking like none.
            if (v.meter >= level[v.string] || level[v.string] == 0.0f) {
                level[v.string] = std::max(v.meter, 1e-6f);
                // Shifted by one so that 0 can mean no voice: an open string reads 1, and note 33
                // on a string open at 28 reads 6.
                fret[v.string] = 1.0f + static_cast<float>(v.note > fs.open[v.string] ? v.note - fs.open[v.string] : 0);
            }
        }
    }
    meters_->set_readout(1, static_cast<float>(count));
    for (std::size_t s = 0; s < 8; ++s) {
        meters_->set_readout(8 + s, fret[s]);
        meters_->set_readout(16 + s, level[s]);
    }
}

BuiltinPtr new_sampled() { return std::make_unique<SampledPlayer>(); }

}  // namespace quelvor
