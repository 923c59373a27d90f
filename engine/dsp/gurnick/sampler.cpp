/*
 * Turns the stored state text, the kit parameters and the sample rate into the numbers the drum
 * sampler plays from, and asks the loader for the matching kit. set_state does most of it: it
 * layers kit mix and state overrides into pad settings and mic gains, then refreshes the bus and
 * starts a load if the request changed. The constructor, prepare, apply_params and set_state all
 * end up in apply_kit_params, which reads resolved_ and stored_params_, so both must be up to date
 * before it runs. Kits let go of pass through retire into a ring that poll, set_state and the
 * destructor drain.
 */
#include "dsp/gurnick/sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogue/catalogue.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/mic_key.h"

namespace quelvor {

namespace {

std::span<const ParamDescriptor> kit_rows() {
    // The lookup runs once and the span is kept. The constructor reaches it through
    // apply_kit_params, so later calls from the audio thread find it ready. The catalogue must
    // hold "gurnick", as the result is dereferenced unchecked.
    static const std::span<const ParamDescriptor> rows = find_builtin("gurnick")->params;
    return rows;
}

// Amplitude decibels: 0 dB gives 1, -6 dB about 0.501 and 20 dB gives 10.
float db_to_gain_f(float db) { return std::pow(10.0f, db / 20.0f); }

// store_param_map: in place when the key set is unchanged (no allocation).
void store_param_map(ParamMap& stored, const ParamMap& next) {
    // Keys are unique, so equal sizes plus every new key being found proves that the two key sets
    // match. Checking all keys before writing any keeps the second loop's find from ever returning
    // end().
    if (stored.size() == next.size()) {
        bool same = true;
        for (const auto& [k, v] : next)
            if (stored.find(k) == stored.end()) {
                same = false;
                break;
            }
        if (same) {
            for (const auto& [k, v] : next) stored.find(k)->second = v;
            return;
        }
    }
    stored = next;
}

// Sets an existing key in place; only a missing key allocates.
void set_pair(ParamMap& m, std::string_view key, double v) {
    auto it = m.find(key);
    if (it != m.end()) it->second = v;
    else m.emplace(std::string(key), v);
}

std::int32_t round_saturate_i32(double v) {
    // Casting NaN or an out-of-range double to an integer is undefined, so both are dealt with
    // before the cast. Halves round away from zero: 2.5 gives 3 and -0.5 gives -1.
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::uint8_t round_clamp_u8(double v, double hi) {
    // std::clamp would let NaN through to the cast, hence the early return. hi has to lie within 0
    // to 255 for the result to fit.
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, hi));
}

}  // namespace

PadSettings compile_pad_settings(const PadParams& given) {
    // The state's own overrides arrive unclamped; what plays keeps to each
    // row's range, so no stored number can make a pad's sound non-finite.
    PadParams p = given;
    const auto table = pad_param_table();
    for (std::size_t i = 0; i < k_pad_param_count; ++i) p[i] = std::clamp(p[i], table[i].min, table[i].max);
    PadSettings s;
    // Semitones and cents add up before the power: +12 and 0 cents give 2.0, double speed, while
    // -12 gives 0.5.
    s.pitch_ratio = std::pow(2.0, (p[pp_tune_st] + p[pp_cents] / 100.0) / 12.0);
    s.start_s = p[pp_start_ms] / 1000.0;
    s.eq_low_hz = static_cast<float>(p[pp_eq_low_hz]);
    s.eq_low_db = static_cast<float>(p[pp_eq_low_db]);
    s.eq_mid1_hz = static_cast<float>(p[pp_eq_mid1_hz]);
    s.eq_mid1_db = static_cast<float>(p[pp_eq_mid1_db]);
    s.eq_mid1_q = static_cast<float>(p[pp_eq_mid1_q]);
    s.eq_mid2_hz = static_cast<float>(p[pp_eq_mid2_hz]);
    s.eq_mid2_db = static_cast<float>(p[pp_eq_mid2_db]);
    s.eq_mid2_q = static_cast<float>(p[pp_eq_mid2_q]);
    s.eq_high_hz = static_cast<float>(p[pp_eq_high_hz]);
    s.eq_high_db = static_cast<float>(p[pp_eq_high_db]);
    s.trans_attack_db = static_cast<float>(p[pp_trans_attack_db]);
    s.trans_sustain_db = static_cast<float>(p[pp_trans_sustain_db]);
    s.gain = db_to_gain_f(static_cast<float>(p[pp_level_db]));
    // Equal-power pan scaled to unity in the middle: pan 0 gives an angle of pi/4 and 1.414 x
    // 0.707 = 1 on both sides. Pan -1 gives 1.414 left and 0 right.
    const float t = (static_cast<float>(p[pp_pan]) + 1.0f) * 3.14159265f / 4.0f;
    s.pan_left = std::sqrt(2.0f) * std::cos(t);
    s.pan_right = std::sqrt(2.0f) * std::sin(t);
    s.attack_s = static_cast<float>(p[pp_attack_ms] / 1000.0);
    s.hold_s = static_cast<float>(p[pp_hold_ms] / 1000.0);
    // The top of the decay range stands for no decay at all: 10000 ms becomes infinity, while 500
    // ms becomes 0.5 s.
    s.decay_s = p[pp_decay_ms] >= 9999.5 ? std::numeric_limits<float>::infinity()
                                         : static_cast<float>(p[pp_decay_ms] / 1000.0);
    s.release_s = static_cast<float>(p[pp_release_ms] / 1000.0);
    s.lowpass_hz = static_cast<float>(p[pp_lowpass_hz]);
    s.highpass_hz = static_cast<float>(p[pp_highpass_hz]);
    // More resonance means less damping: 0 gives 1.414, 0.5 gives 0.749. The floor keeps the value
    // above zero.
    s.damping = std::max(1.414f - 1.33f * static_cast<float>(p[pp_resonance]), 0.06f);
    s.drive = static_cast<float>(p[pp_drive]);
    s.vel_sens = static_cast<float>(p[pp_vel_sens]);
    s.choke = round_saturate_i32(p[pp_choke]);
    s.room_send = static_cast<float>(p[pp_room]);
    s.comp_threshold_db = static_cast<float>(p[pp_comp_threshold_db]);
    s.comp_ratio = static_cast<float>(p[pp_comp_ratio]);
    s.comp_attack_ms = static_cast<float>(p[pp_comp_attack_ms]);
    s.comp_release_ms = static_cast<float>(p[pp_comp_release_ms]);
    s.comp_makeup_db = static_cast<float>(p[pp_comp_makeup_db]);
    s.sat_type = round_clamp_u8(p[pp_sat_type], 3);
    s.hit = round_clamp_u8(p[pp_hit], 8);
    s.gated = p[pp_gated] > 0.5;
    s.reverse = p[pp_reverse] > 0.5;
    s.mute = p[pp_mute] > 0.5;
    s.solo = p[pp_solo] > 0.5;
    // Only the band gains decide this. Moving a frequency or a Q while all four gains are within
    // 0.01 dB of zero leaves the EQ off.
    s.eq_active = std::abs(p[pp_eq_low_db]) > 0.01 || std::abs(p[pp_eq_mid1_db]) > 0.01 ||
                  std::abs(p[pp_eq_mid2_db]) > 0.01 || std::abs(p[pp_eq_high_db]) > 0.01;
    // A ratio of 1 compresses nothing, so the compressor stays off then whatever its threshold or
    // make-up say.
    s.comp_active = p[pp_comp_ratio] > 1.001;
    return s;
}

double kit_param_value(const ResolvedKitParams& resolved, const ParamMap& stored, std::size_t i) {
    const ParamDescriptor& row = kit_rows()[i];
    auto it = stored.find(row.key);
    // A key missing from the stored map plays at its row's default.
    const double value = it == stored.end() ? row.default_value : it->second;
    auto bus = resolved.bus.find(row.key);  // no allocation: apply_params runs on the audio thread too
    if (bus == resolved.bus.end()) return value;
    if (resolved.raw) return value;
    // The bus value replaces the default and the stored value counts as an offset from it. With
    // default 0, bus -3 and stored 2 the result is -1; a parameter left at its default plays the
    // bus value itself. Only this path clamps; the returns above give the value as stored.
    return std::clamp(value + bus->second - row.default_value, row.min, row.max);
}

GurnickProcessor::GurnickProcessor()
    : glue_(new_buscomp_state()), room_(new_reverb()), parallel_(new_compressor_state()),
      slot_(std::make_shared<KitSlot>()) {
    const PadSettings defaults = compile_pad_settings(PadParams{});
    settings_.fill(defaults);
    // The chains must exist before the loop below can give each one its compressor and transient
    // state. One chain per MIDI note lets the note index both chains_ and settings_.
    chains_.resize(128);
    for (PadChain& c : chains_) {
        c.comp = new_compressor_state();
        c.transient = new_transient_state();
    }
    for (int ch = 0; ch < 2; ++ch) {
        // The scratch buffers get their full chunk length here, on the building thread, so
        // rendering needs no allocation for them.
        room_send_[ch].assign(k_gurnick_chunk, 0.0f);
        parallel_scratch_[ch].assign(k_gurnick_chunk, 0.0f);
        pad_scratch_[ch].assign(k_gurnick_chunk, 0.0f);
        voice_scratch_[ch].assign(k_gurnick_chunk, 0.0f);
    }
    drive_scratch_.assign(8 * k_gurnick_chunk, 0.0f);
    for (auto& e : envelope_scratch_) e.assign(k_gurnick_chunk, 0.0f);
    rr_cycle_.assign(128 * 16, 0);
    rr_last_.assign(128 * 16, 0);
    // The parallel compressor's sound is fixed here. apply_kit_params never changes these values,
    // so they have to survive prepare and reset.
    compressor_apply_params(parallel_, ParamMap{{"threshold_db", -34.0}, {"ratio", 10.0}, {"attack_ms", 0.8},
                                                {"release_ms", 90.0}, {"knee_db", 6.0}, {"makeup_db", 14.0},
                                                {"mix", 1.0}});
    meters_.record = new_delay_bank(2, 128);
    for (auto& pair : mic_pairs_) pair = {1.0f, 1.0f};
    // The defaults must be stored before apply_kit_params reads them. That first call also inserts
    // every glue and room key, which lets later calls on the audio thread update them in place.
    stored_params_ = default_param_map("gurnick");
    set_rate_constants();  // the construction rate holds until a prepare
    apply_kit_params();
}

GurnickProcessor::~GurnickProcessor() { retired_.drain(); }

void GurnickProcessor::prepare(float sample_rate, std::uint32_t max_frames) {
    // Taken before sample_rate_ is overwritten, because the end of the function needs to know
    // whether the rate really changed.
    const float moved = sample_rate - sample_rate_;
    sample_rate_ = sample_rate;
    block_size_ = max_frames;
    set_rate_constants();
    buscomp_prepare(glue_, sample_rate);
    compressor_prepare(parallel_, sample_rate);
    for (PadChain& c : chains_) {
        compressor_prepare(c.comp, sample_rate);
        transient_prepare(c.transient, sample_rate);
        // Only the flags of the EQ and drive are cleared; their filter and oversampler contents
        // are left as they are.
        c.eq_active = false;
        c.drive_prepared = false;
    }
    space_set_sample_rate(room_, sample_rate);
    drive_prepared_ = false;
    meters_.record->sample_rate.store(sample_rate, std::memory_order_relaxed);
    meters_.record->point_rate.store(0.0f, std::memory_order_relaxed);
    // The parameters carry time constants that depend on the rate.
    apply_kit_params();
    // The load was asked for at the old rate, so a real change asks for the same kit again. The
    // half-hertz margin ignores rounding, and without a request there is nothing to reload.
    if (std::abs(moved) > 0.5f && request_) start_load();
}

void GurnickProcessor::set_rate_constants() {
    const float rate = sample_rate_;
    // One-pole smoothing with a 4 ms time constant: at 48 kHz that is 192 frames, so each frame
    // covers about 0.0052 of the remaining distance.
    rate_constants_.glide = 1.0f - std::exp(-1.0f / (0.004f * rate));
    // The tangent grows without bound as the frequency nears half the rate, so the cutoff is held
    // to 0.45 of it: 19845 Hz at 44.1 kHz. At 48 kHz the 19990 Hz limit is the lower one.
    rate_constants_.widest_coef = std::tan(3.14159265f * std::min(0.45f * rate, 19990.0f) / rate);
    rate_constants_.narrowest_coef = std::tan(3.14159265f * 20.5f / rate);
}

void GurnickProcessor::apply_params(const ParamMap& params) {
    store_param_map(stored_params_, params);
    apply_kit_params();
}

void GurnickProcessor::apply_kit_params() {
    for (std::size_t i = 0; i < k_kit_param_count; ++i)
        kit_values_[i] = static_cast<float>(kit_param_value(resolved_, stored_params_, i));
    // Before any audio has been processed the gain can jump straight to the level without a click.
    // Afterwards this function leaves it alone.
    if (!processed_once_) output_gain_ = db_to_gain_f(kit_values_[kp_level_db]);
    const float g = kit_values_[kp_glue];
    // Read again in double so that float rounding cannot move the switch of ratio below: glue 0.6
    // stays at 2 and 0.61 goes to 4.
    const double glue64 = kit_param_value(resolved_, stored_params_, kp_glue);
    // Threshold and make-up move together with glue: 0.5 gives -13 dB and 2.5 dB of make-up.
    set_pair(glue_params_, "threshold_db", -22.0 * g - 2.0);
    set_pair(glue_params_, "ratio", glue64 > static_cast<double>(0.6f) ? 4.0 : 2.0);
    set_pair(glue_params_, "attack_ms", 10.0);
    set_pair(glue_params_, "auto_release", 1.0);
    set_pair(glue_params_, "makeup_db", 5.0 * g);
    set_pair(glue_params_, "mix", 1.0);
    set_pair(glue_params_, "sc_hpf_hz", 60.0);
    buscomp_apply_params(glue_, glue_params_);
    const double s = kit_values_[kp_room_size], d = kit_values_[kp_room_decay_s];
    set_pair(room_params_, "algo", 3.0);
    set_pair(room_params_, "size", s);
    set_pair(room_params_, "decay_s", d);
    // Bigger rooms answer later: size 0.5 gives 12 ms of predelay, size 0 gives 4 ms.
    set_pair(room_params_, "predelay_ms", 16.0 * s + 4.0);
    set_pair(room_params_, "low_cut", 180.0);
    set_pair(room_params_, "high_cut", 9000.0);
    set_pair(room_params_, "damping", 0.45);
    set_pair(room_params_, "mix", 1.0);
    set_pair(room_params_, "width", 1.0);
    set_pair(room_params_, "early", 0.55);
    set_pair(room_params_, "mod_depth", 0.15);
    space_apply_params(room_, room_params_);
}

void GurnickProcessor::reset() {
    for (PadChain& c : chains_) {
        compressor_reset(c.comp);
        transient_reset(c.transient);
        c.eq_active = false;
        c.drive_prepared = false;
    }
    compressor_reset(parallel_);
    drive_prepared_ = false;
    // Voices stop before the previous kit is retired, so no active voice is left that would read
    // its samples. The current kit stays loaded.
    for (PadVoice& v : voices_) v.active = false;
    if (previous_) retire(previous_);
    buscomp_reset(glue_);
    reset_space(room_);
    room_tail_ = 0;
    output_gain_ = db_to_gain_f(kit_values_[kp_level_db]);
}

void GurnickProcessor::retire(LoadedKitPtr& kit) noexcept {
    if (!kit) return;
    // When the ring is full (it cannot be in practice: kits change a few
    // times per processor) the kit stays held rather than freed here.
    (void)retired_.push(kit);
}

std::size_t GurnickProcessor::active_voices() const {
    return static_cast<std::size_t>(std::count_if(voices_.begin(), voices_.end(), [](const PadVoice& v) { return v.active; }));
}

// ---- kit loading ------------------------------------------------------------

void GurnickProcessor::start_load() {
    start_kit_load(slot_, request_, sample_rate_);
    // wait_ is whatever the last poll asked for, so after poll(true) a state change or a new rate
    // also blocks until its kit is in.
    if (wait_) (void)wait_for_kit_load(slot_);
}

void GurnickProcessor::poll(bool wait) {
    retired_.drain();
    wait_ = wait;
    if (wait) (void)wait_for_kit_load(slot_);
}

void GurnickProcessor::set_state(std::optional<std::string_view> text) {
    retired_.drain();
    // Read before the kit folder is looked up. An install that finishes during this call then
    // still counts as new on the next one.
    const std::uint64_t revision = kit_install_generation().load(std::memory_order_acquire);
    if (!text && !stored_text_) return;
    // The same text is worked through again only when it gave no kit request before and the
    // install generation has moved since, as when a missing kit has just arrived.
    if (text && stored_text_ && *text == *stored_text_ && !(!request_ && revision != revision_seen_)) return;
    revision_seen_ = revision;
    stored_text_ = text ? std::optional<std::string>(std::string(*text)) : std::nullopt;

    const KitState state = parse_kit_state(text);
    ResolvedKitParams resolved;
    KitManifestPtr manifest;
    // If the folder or its manifest cannot be found, resolved stays empty and the pads below start
    // from plain defaults.
    if (auto folder = resolve_kit_folder(state))
        if (auto m = load_manifest_cached(*folder)) {
            manifest = *m;
            resolved = resolve_kit_pad_params(state, *manifest);
        }
    raw_ = state.raw;

    bool any_solo = false;
    for (std::size_t n = 0; n < 128; ++n) {
        const auto note = static_cast<std::uint8_t>(n);
        auto it = resolved.pads.find(note);
        // Three layers, the later winning: built-in defaults, the kit's resolved pad values, then
        // the state's own overrides for this note.
        const PadParams base = it != resolved.pads.end() ? it->second : PadParams{};
        const PadSettings s = compile_pad_settings(pad_params_for_note(state.pads, note, base));
        any_solo = any_solo || s.solo;
        PadChain& c = chains_[n];
        if (s.comp_active) {
            const float values[5] = {s.comp_threshold_db, s.comp_ratio, s.comp_attack_ms, s.comp_release_ms, s.comp_makeup_db};
            // Parameters go to the compressor only when one of the five differs from what it last
            // received. The record outlives switching the compressor off, so turning it back on
            // with equal settings sends nothing.
            if (!c.comp_applied || !std::equal(values, values + 5, c.applied_comp)) {
                std::copy(values, values + 5, c.applied_comp);
                c.comp_applied = true;
                compressor_apply_params(c.comp, ParamMap{{"threshold_db", values[0]}, {"ratio", values[1]},
                                                         {"attack_ms", values[2]}, {"release_ms", values[3]},
                                                         {"makeup_db", values[4]}, {"knee_db", 4.0}, {"mix", 1.0}});
            }
        }
        if (s.trans_attack_db != 0.0f || s.trans_sustain_db != 0.0f) {
            if (!c.transient_applied || c.applied_transient[0] != s.trans_attack_db ||
                c.applied_transient[1] != s.trans_sustain_db) {
                c.applied_transient[0] = s.trans_attack_db;
                c.applied_transient[1] = s.trans_sustain_db;
                c.transient_applied = true;
                transient_apply_params(c.transient,
                                       ParamMap{{"attack_db", s.trans_attack_db}, {"sustain_db", s.trans_sustain_db}});
            }
        }
        settings_[n] = s;
    }
    any_solo_ = any_solo;

    mic_gain_count_ = 0;
    std::vector<std::string> names;
    // The kit's mics come first, then those named only by the state, without repeats. The order
    // matters because only the first eight get a gain.
    for (const auto& [name, params] : resolved.mics) names.push_back(name);
    for (const auto& [name, params] : state.mics)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    for (const std::string& name : names) {
        if (mic_gain_count_ == mic_gains_.size()) break;
        auto it = resolved.mics.find(name);
        const MicParams m = mic_params_for(state.mics, name, it != resolved.mics.end() ? it->second : MicParams{});
        // Mic levels and balance are stored unclamped: bound them where they play.
        const float g = m.mute > 0.5 ? 0.0f : db_to_gain_f(static_cast<float>(std::clamp(m.level_db, -200.0, 48.0)));
        const float t = (static_cast<float>(std::clamp(m.pan, -1.0, 1.0)) + 1.0f) * 3.14159265f / 4.0f;
        mic_gains_[mic_gain_count_++] = {lowercase_name_hash(name), std::sqrt(2.0f) * std::cos(t) * g,
                                         std::sqrt(2.0f) * std::sin(t) * g};
    }
    refresh_kit_mic_gains();
    // Moved only now, since the pad and mic loops above still read it, and before
    // apply_kit_params, which takes the bus values from resolved_.
    resolved_ = std::move(resolved);
    apply_kit_params();

    std::optional<KitLoadRequest> next = build_kit_load_request(state, sample_rate_);
    if (!next) {
        if (state.kit_id) {
            auto_install_missing_kit(*state.kit_id);
        } else if (state.kit) {
            if (auto last = kit_path_last_name(*state.kit)) auto_install_missing_kit(*last);
        }
        // With no kit to play, an empty request goes to the loader if a kit was asked for earlier,
        // or if the slot's requested count still reads 0. Otherwise nothing is sent.
        if (request_) {
            request_.reset();
            start_load();
        } else if (slot_->requested.load(std::memory_order_acquire) == 0) {
            start_load();
        }
        return;
    }
    // A changed text that leads to an equal request keeps the kit already asked for; its new pad
    // and mic settings have been applied above.
    if (request_ && same_kit_load_request(*request_, *next) && slot_->requested.load(std::memory_order_acquire) != 0)
        return;
    request_ = std::move(next);
    start_load();
}

void GurnickProcessor::refresh_kit_mic_gains() {
    if (!current_) return;
    // mic_pairs_ has eight entries, so further mics of the kit are left out.
    const std::size_t count = std::min<std::size_t>(current_->mic_keys.size(), 8);
    for (std::size_t k = 0; k < count; ++k) {
        // A mic that neither the kit's mix nor the state names plays at unity on both sides.
        // Starting from that also clears the gains of an earlier state.
        mic_pairs_[k] = {1.0f, 1.0f};
        for (std::size_t g = 0; g < mic_gain_count_; ++g)
            if (mic_gains_[g].name_hash == current_->mic_keys[k]) {
                mic_pairs_[k] = {mic_gains_[g].left, mic_gains_[g].right};
                break;
            }
    }
}

BuiltinPtr new_gurnick() { return std::make_unique<GurnickProcessor>(); }

}  // namespace quelvor
