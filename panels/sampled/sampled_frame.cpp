// The sampled-instrument panel's frame: replies, the named instrument and its
// load, the meter glows, the view data of a ready instrument, and the order
// in which header and body are drawn.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "dsp/sampled/instrument_load.h"
#include "dsp/sampled/player.h"
#include "files/utf8_path.h"
#include "param/panel_jobs.h"
#include "sampled/sampled_panel.h"
#include "services/text/unicode_case.h"
#include "theme/spec.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// Runs one frame of the panel in a fixed order: finished background replies are folded into
// UlvanPanelState, the meters are read, the instrument named by the command state is resolved and
// its load polled, the glows decay, and only then are header and body drawn. UlvanPanelState
// carries everything from frame to frame, and the drawing code reads what the earlier steps left
// there. Background work is started under a tag such as "sm_list", and its reply is collected
// under the same tag in a later frame. The header hands the user's pick back to the frame, which
// acts on it.
constexpr wx::Color k_background = wx::Color::hex(0x0e0d0c);
constexpr wx::Color k_body_text = wx::Color::hex(0x746a63);

// A value that is no object, a missing member and a member that is not a string all give an empty
// string, so callers cannot tell these cases apart.
std::string text_member(const json::Value& o, std::string_view key) {
    if (!o.is_object()) return {};
    const json::Value* v = json::member(o, key);
    if (v == nullptr) return {};
    auto s = json::as_string(*v);
    return s ? std::string(*s) : std::string();
}

// Undoes the sRGB curve per channel before weighting. The weights add up to 1, so black gives 0
// and white gives 1.
double luminance(wx::Color c) {
    auto lin = [](std::uint8_t v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

}  // namespace

// Converting a float outside the int range is undefined in C++, so NaN becomes 0 and both ends
// saturate. The literal 2147483647.0f rounds to 2^31, so the >= test catches the first value that
// no longer fits. Other values truncate toward zero: 2.9 gives 2.
std::int32_t meter_int(float v) noexcept {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Without a bank the default meter comes back with present still false, which makes the frame use
// the view's sample rate instead.
UlvanMeter read_ulvan_meter(const DelayBank* taps) {
    UlvanMeter m;
    if (taps == nullptr) return m;
    m.present = true;
    m.sample_rate = taps->sample_rate.load(std::memory_order_relaxed);
    m.load_state = taps->readout(0);
    m.articulation = meter_int(taps->readout(2));
    m.hand = taps->readout(4);
    // Frets sit in slots 8 to 15 and levels in 16 to 23, so string 3 reads slots 11 and 19.
    for (std::size_t s = 0; s < 8; ++s) {
        m.fret[s] = taps->readout(8 + s);
        m.level[s] = taps->readout(16 + s);
    }
    // A bank without rings leaves activity at its defaults.
    if (taps->ring_count() > 0) taps->newest(0, m.activity);
    return m;
}

// Returns true only on a call that rebuilt the view data. Once the wanted instrument is held,
// later calls leave before polling.
bool follow_ulvan_instrument(UlvanPanelState& state, const CommandContext& command, double engine_rate) {
    // state_seen forces the first call through even when command.state equals the initial
    // seen_state.
    if (!state.state_seen || state.seen_state != command.state) {
        state.state_seen = true;
        state.seen_state = command.state;
        const SampledAsset asset =
            parse_sampled_asset(command.state ? std::optional<std::string_view>(*command.state) : std::nullopt);
        const auto folder = resolve_instrument_folder(asset);
        // Key 0 stands for "no instrument folder"; the rest of the panel tests load_key != 0 to
        // learn whether an instrument is named.
        state.load_key = folder ? instrument_load_key(*folder, engine_rate) : 0;
        // Dropping the old instrument and its art keeps them from being shown under the new name
        // while the new load runs.
        state.loaded.reset();
        state.header_art.reset();
    }
    if (state.loaded && state.loaded->load_key == state.load_key) return false;
    const InstrumentLoadStatus s = instrument_load_status(state.load_key);
    switch (s.kind) {
        case InstrumentLoadStatus::Kind::absent:
            state.load_status = state.load_key == 0 ? "No instrument" : "Waiting";
            break;
        case InstrumentLoadStatus::Kind::loading:
            // Progress is a fraction: 0.42 is shown as 42%.
            state.load_status = "Loading " + widgets::fixed(static_cast<double>(s.progress) * 100.0, 0) + "%";
            break;
        case InstrumentLoadStatus::Kind::ready:
            state.load_status.clear();
            state.loaded = s.instrument;
            break;
        case InstrumentLoadStatus::Kind::failed: state.load_status = "Could not load: " + s.message; break;
    }
    // Absent, loading and failed leave loaded empty after a state change, so the view is built
    // only from an instrument that is really held.
    if (!state.loaded) return false;
    build_ulvan_view(state, *state.loaded);
    return true;
}

// Glows rise at once and lose a fifth of their value per call, so the fade is tied to drawn
// frames. From 1.0 a glow falls below the 0.01 limit after 21 calls; the result tells the frame to
// keep repainting until then.
bool update_ulvan_glows(UlvanPanelState& state, const UlvanMeter& meter) {
    if (state.note_glow.size() != 128) state.note_glow.assign(128, 0.0f);
    bool moving = false;
    for (std::size_t i = 0; i < 8; ++i) {
        // The meter counts from 1: a reading of 1 becomes fret 0, and 0 becomes -1, which means no
        // fret.
        const std::int32_t fret = meter_int(meter.fret[i]) - 1;
        float& g = state.string_glow[i];
        if (fret >= 0) {
            // string_fret is written only here, so a released string keeps its last fret while its
            // glow fades.
            state.string_fret[i] = fret;
            // A sounding string never drops below 0.25, however quiet; a level of 0.1 gives 0.6.
            g = std::max(g * 0.8f, std::clamp(meter.level[i] * 6.0f, 0.25f, 1.0f));
        } else {
            g *= 0.8f;
        }
        moving |= g > 0.01f;
    }
    for (std::size_t k = 0; k < 128; ++k) {
        const float a = 6.0f * meter.activity[k];
        float& g = state.note_glow[k];
        // NaN is turned into full glow explicitly, because min and max would otherwise let it
        // vanish in the comparison.
        g = std::max(g * 0.8f, std::isnan(a) ? 1.0f : std::min(a, 1.0f));
        moving |= g > 0.01f;
    }
    return moving;
}

// ---- replies

std::vector<UlvanListEntry> read_ulvan_list(const json::Value& reply) {
    // A malformed reply gives an empty list. An element that is no object still adds a row with
    // empty fields, so rows match the array one to one.
    std::vector<UlvanListEntry> out;
    if (!reply.is_object()) return out;
    const json::Value* installed = json::member(reply, "installed");
    if (installed == nullptr || !installed->is_array()) return out;
    for (const json::Value& e : *installed) {
        UlvanListEntry entry;
        entry.name = text_member(e, "name");
        entry.path = text_member(e, "path");
        entry.family = text_member(e, "family");
        if (e.is_object())
            if (const json::Value* t = json::member(e, "thumb"))
                if (auto s = json::as_string(*t)) entry.thumb_file = std::string(*s);
        // The key is derived once per reply, and the thumbnails look up their texture by it on
        // every frame.
        entry.thumb_key = artwork_source(entry.thumb_file, entry.family).key;
        out.push_back(std::move(entry));
    }
    return out;
}

// Reads only the first imported instrument. Each field is optional: without them the name is
// "SFZ", the count 0 and load_path unset, in which case the caller loads nothing.
UlvanImportDone read_ulvan_import(const json::Value& reply) {
    const json::Value* first = nullptr;
    if (reply.is_object())
        if (const json::Value* imported = json::member(reply, "imported"); imported && imported->is_array() && !imported->empty())
            first = &(*imported)[0];
    std::size_t ignored = 0;
    std::string name = "SFZ";
    UlvanImportDone done;
    if (first != nullptr && first->is_object()) {
        if (const json::Value* report = json::member(*first, "report"); report && report->is_object())
            if (const json::Value* ig = json::member(*report, "ignored"); ig && ig->is_object()) ignored = ig->size();
        if (const json::Value* n = json::member(*first, "name"))
            if (auto s = json::as_string(*n)) name = std::string(*s);
        if (const json::Value* p = json::member(*first, "path"))
            if (auto s = json::as_string(*p)) done.load_path = std::string(*s);
    }
    done.status = "Imported " + name + " (" + std::to_string(ignored) +
                  " opcodes not used; sfz-import.json in its folder lists them)";
    return done;
}

// Must run before request_ulvan_list in the frame, so that a discarded list is asked for again
// without delay.
void take_ulvan_replies(PanelContext& ctx, UlvanPanelState& state) {
    if (auto list = take_reply(ctx.jobs, "sm_list")) {
        // Cleared on success and error alike. An error stores an empty list rather than none,
        // which stops the request from being repeated on every frame.
        state.list_requested = false;
        // The library may have been read before the import or the load: the frame asks again at once.
        if (!std::exchange(state.list_outdated, false))
            state.instruments = list->is_error() ? std::vector<UlvanListEntry>{} : read_ulvan_list(list->value());
    }
    if (auto pick = take_reply(ctx.jobs, "sm_sfz"); pick && !pick->is_error()) {
        // Raised only once a file has been picked, not when the dialog opens; a failed pick is
        // consumed and changes nothing.
        state.import_running = true;
        set_status(ctx, "Importing SFZ\u2026", false);
        run_command_async(ctx, "sm_import", "sampled_import_sfz", json::Value{{"path", pick->value()}});
    }
    if (auto done = take_reply(ctx.jobs, "sm_import")) {
        // Cleared before the result is looked at, so a failed import also lets the user start
        // another.
        state.import_running = false;
        if (done->is_error()) {
            set_status(ctx, done->error_text(), true);
        } else {
            UlvanImportDone d = read_ulvan_import(done->value());
            set_status(ctx, d.status, false);
            if (d.load_path)
                run_panel_command(ctx, "sampled_load", json::Value{{"instrument", *d.load_path}, {"track", "plugin"}});
        }
        refetch_ulvan_list(state);
    }
}

// A request already on its way may carry the old library, so its reply is marked to be thrown
// away.
void refetch_ulvan_list(UlvanPanelState& state) {
    state.instruments.reset();
    if (state.list_requested) state.list_outdated = true;
}

// Sends nothing while a list is held or a request is running, so it can be called on every frame.
void request_ulvan_list(PanelContext& ctx, UlvanPanelState& state) {
    if (state.instruments || state.list_requested) return;
    state.list_requested = true;
    run_command_async(ctx, "sm_list", "sampled_instruments", json::Value::object());
}

// The chosen path arrives later as the "sm_sfz" reply in take_ulvan_replies.
void pick_sfz_file(PanelContext& ctx, bool import_running) {
    if (import_running) return;
    pick_file(ctx.jobs, "sm_sfz", "Import an SFZ instrument", "SFZ", {"sfz"});
}

// ---- view data

std::string ulvan_note_name(int note) {
    // The double modulo keeps the table index within 0 to 11 for negative notes too. Note 60 gives
    // index 0 and octave 4.
    return std::string(widgets::note_names[((note % 12) + 12) % 12]) + std::to_string(note / 12 - 1);
}

// Blends the colour toward white in 4% steps until its contrast with the fixed background
// luminance reaches 4.5 to 1, which takes a luminance of about 0.224. A colour that is bright
// enough already comes back unchanged.
wx::Color ulvan_readable_accent(wx::Color start) {
    constexpr double background = 0.0108428;
    wx::Color c = start;
    float t = 0.0f;
    for (int step = 0; step < 25 && t < 1.0f; ++step) {
        const double l = luminance(c);
        if ((std::max(l, background) + 0.05) / (std::min(l, background) + 0.05) >= 4.5) break;
        t += 0.04f;
        auto up = [&](std::uint8_t v) {
            return static_cast<std::uint8_t>(std::clamp(std::lround(v + (255.0f - v) * t), 0L, 255L));
        };
        // Each step starts from the original colour, not the last blend, so t stays the true share
        // of white: channel 100 at t = 0.04 gives 106.
        c = wx::Color::rgb(up(start.r), up(start.g), up(start.b));
    }
    return c;
}

wx::Color ulvan_shade(const std::vector<std::string>& palette, std::string_view backdrop) {
    wx::Color base = theme::parse_theme_colour(backdrop);
    if (!palette.empty()) {
        std::optional<wx::Color> darkest;
        double dark = 0;
        for (const std::string& p : palette) {
            const wx::Color c = theme::parse_theme_colour(p);
            // This brightness skips the sRGB curve; it serves only to rank the palette entries.
            const double v = (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0;
            if (!darkest || v < dark) {
                darkest = c;
                dark = v;
            }
        }
        base = *darkest;
    }
    // Darkens to 65%, then keeps 30% of the distance from a near-black grey: 100 becomes 65, and
    // toward 21 that ends at 34.
    auto ch = [](std::uint8_t v, int toward) {
        const long d = std::clamp(std::lround(v * 0.65), 0L, 255L);
        return static_cast<std::uint8_t>(std::clamp(std::lround(toward + (d - toward) * 0.3), 0L, 255L));
    };
    return wx::Color::rgb(ch(base.r, 21), ch(base.g, 22), ch(base.b, 25));
}

// Lists are emptied before refilling, since the same state serves one instrument after another.
// string_names must be filled before string_choices, which reads it.
void build_ulvan_view(UlvanPanelState& state, const LoadedInstrument& inst) {
    const Manifest& doc = inst.document;
    state.articulation_labels.clear();
    for (std::size_t i : inst.main) {
        if (i >= inst.articulations.size()) continue;
        const LoadedArticulation& a = inst.articulations[i];
        std::string label = a.label;
        if (a.keyswitch) label += "  " + ulvan_note_name(*a.keyswitch);
        // Stores the index into inst.articulations, not the row position; the two differ when main
        // skips or reorders entries.
        state.articulation_labels.emplace_back(i, std::move(label));
    }
    state.string_names.clear();
    if (doc.fretted)
        for (std::size_t i = 0; i < doc.fretted->strings.size() && i < 8; ++i)
            state.string_names.push_back(doc.fretted->strings[i].name);
    const std::size_t n = inst.strings.count;
    state.string_choices = {"Auto"};
    // Choices count from the far end of the names: with six strings, choice 1 takes names[5] and
    // choice 6 takes names[0]. "Auto" holds index 0, so a choice's index equals its string number.
    for (std::size_t i = 1; i <= n; ++i)
        state.string_choices.push_back(std::to_string(i) + " " + (n - i < state.string_names.size() ? state.string_names[n - i] : ""));
    state.keyswitch_keys.clear();
    // Walking upward leaves the keys sorted, which lets front() below stand for the lowest
    // keyswitch.
    for (int k = 0; k < 128; ++k)
        if (inst.keyswitch[static_cast<std::size_t>(k)] >= 0)
            state.keyswitch_keys.emplace_back(static_cast<std::uint8_t>(k), inst.keyswitch[static_cast<std::size_t>(k)]);
    int low = doc.range[0];
    if (!state.keyswitch_keys.empty()) low = std::min<int>(low, state.keyswitch_keys.front().first);
    const int high = std::max<int>(doc.range[1], low + 12);
    // Rounds outward to whole octaves: a range of 40 to 88 with a keyswitch at 24 gives 24 to 95.
    // The upper end is capped at 127.
    state.keyboard_low = static_cast<std::uint8_t>(12 * (low / 12));
    state.keyboard_high = static_cast<std::uint8_t>(std::min(12 * (high / 12) + 11, 127));
    state.fret_labels.clear();
    // Fret 0 is included, so 22 frets give 23 labels.
    for (int f = 0; f <= inst.strings.frets; ++f) state.fret_labels.push_back(std::to_string(f));

    std::string sub;
    if (!doc.family.empty()) sub += unicode_uppercase(doc.family) + "  \u00b7  ";
    sub += unicode_uppercase(doc.profile);
    if (n != 0)
        sub += "  \u00b7  " + std::to_string(n) + " STRINGS  \u00b7  " + std::to_string(inst.strings.frets) + " FRETS";
    sub += "  \u00b7  " + ulvan_note_name(doc.range[0]) + "\u2013" + ulvan_note_name(doc.range[1]);
    state.subtitle = std::move(sub);

    // Looked up even when the instrument has its own art, because it also supplies the fallback
    // accent and the backdrop.
    const BuiltinArtSet& set = builtin_art_for_family(doc.family);
    UlvanHeaderArt art;
    if (doc.art && !doc.art->hero.empty()) {
        const std::filesystem::path hero = inst.folder / platform::path_from_utf8(doc.art->hero);
        std::error_code ec;
        // symlink_status examines the entry itself, so a symbolic link does not count as a regular
        // file, and the ec overload reports a missing file without throwing.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(hero, ec))) art.hero_file = hero;
    }
    art.art_key = art.hero_file ? platform::path_to_utf8(*art.hero_file)
                                : std::string(k_builtin_art_prefix) + std::string(set.name) + "-hero";
    art.builtin_image = set.hero_file;
    const bool own_accent = doc.art && !doc.art->accent.empty();
    art.accent = ulvan_readable_accent(theme::parse_theme_colour(own_accent ? std::string_view(doc.art->accent) : set.accent));
    art.shade = ulvan_shade(doc.art ? doc.art->palette : std::vector<std::string>{}, set.backdrop);
    state.header_art = std::move(art);
}

UlvanLayout ulvan_layout(const Rect& panel) {
    UlvanLayout l;
    l.inner = {{panel.left + 10.0f, panel.top + 10.0f}, {panel.right - 10.0f, panel.bottom - 10.0f}};
    // Large needs 760 inside the margins, so a panel at least 780 wide. Its header at height 600
    // is 120; at 470 the computed 94 is raised to 112.
    l.large = l.inner.width() >= 760.0f && panel.height() >= 470.0f;
    l.header = l.large ? std::clamp(0.2f * panel.height(), 112.0f, 150.0f) : 58.0f;
    return l;
}

void draw_ulvan_panel(PanelContext& ctx, wx::Ui& ui, const Rect& rect, CommandContext& command, UlvanPanelState& state) {
    take_ulvan_replies(ctx, state);
    const UlvanMeter meter = read_ulvan_meter(ctx.taps.get());
    const double rate = meter.present && meter.sample_rate > 1000.0f ? meter.sample_rate : ctx.view.sample_rate;
    follow_ulvan_instrument(state, command, rate);
    request_ulvan_list(ctx, state);
    // Kept out of the condition below, where short-circuiting could skip the decay.
    const bool glowing = update_ulvan_glows(state, meter);
    // Loads and replies are polled only while frames are drawn, so the panel keeps itself
    // repainting as long as one of these is pending.
    if (meter.load_state == 0.5f || (state.load_key != 0 && !state.loaded) || state.import_running || glowing ||
        artwork_pending(state.artwork))
        ui.request_repaint();

    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(rect), {}, k_background);
    const UlvanLayout l = ulvan_layout(rect);
    std::optional<std::string> choice;
    draw_ulvan_header(ctx, ui, rect, l, state, choice);

    // The picker's answer.
    if (choice) {
        if (*choice == k_import_sfz_entry) pick_sfz_file(ctx, state.import_running);
        else run_panel_command(ctx, "sampled_load", json::Value{{"track", "plugin"}, {"instrument", *choice}});
        // Leaves the list empty for the rest of this frame; the next frame requests it anew.
        refetch_ulvan_list(state);
    }
    if (!state.loaded) {
        // Shown only when a list has arrived and is empty. While the list is still unknown, the
        // text below appears instead.
        if (state.load_key == 0 && state.instruments && state.instruments->empty()) {
            draw_ulvan_empty_state(ctx, ui, l.inner, state.import_running);
            return;
        }
        const std::string text = state.load_key != 0 ? state.load_status
                                                     : "Ulvan plays recorded instruments. Pick one above: an Quelvor "
                                                       "Cossiel recording or an SFZ import.";
        p.text(l.inner.center(), wx::Align2::center_center(), text, {13.0f, wx::Family::proportional}, k_body_text);
        return;
    }
    // Uses the same 2 and 3 offsets as the header's rule line, so the body starts at the rule;
    // change both together.
    const float body_top = rect.top + l.header + (l.large ? 2.0f : 3.0f);
    draw_ulvan_articulations(ctx, ui, body_top, l, state, command, meter);
    const UlvanBody body = ulvan_body_layout(l.inner, body_top + 9.0f + 26.0f);
    draw_ulvan_board(ctx, ui, body, state, meter);
    draw_ulvan_controls(ctx, ui, body, l.inner, state);
}

}  // namespace quelvor::panel
