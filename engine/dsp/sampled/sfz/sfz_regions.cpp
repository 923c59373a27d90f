/*
 * Turns parsed regions into ImportedRegion values with keys, velocities, level, loop and tuning
 * worked out, and tallies what was used, ignored or skipped. start_sfz_interpretation must come
 * first: it sets the search folder and controller defaults that later steps read.
 * interpret_sfz_region_list then sends the regions in text order through interpret_sfz_region,
 * which gives either a region or the reason it was skipped. All calls share one SfzInterpretState,
 * which holds the report, the sample information already read, the missing names and the default
 * keyswitch.
 */
#include "dsp/sampled/sfz/sfz_regions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "services/paths/paths.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

// Family names as opcode_family_name gives them, with "N" for digits. The list only sorts opcodes
// into used and ignored for the report; adding a name here does not make a region obey it.
constexpr std::array<std::string_view, 40> understood_opcodes = {
    "sample",           "lokey",           "hikey",          "key",           "pitch_keycenter",
    "lovel",            "hivel",           "seq_length",     "seq_position",  "lorand",
    "hirand",           "trigger",         "sw_last",        "sw_lokey",      "sw_hikey",
    "sw_label",         "sw_default",      "group_label",    "master_label",  "global_label",
    "region_label",     "tune",            "transpose",      "pitch_keytrack", "volume",
    "amplitude",        "global_volume",   "master_volume",  "group_volume",  "global_amplitude",
    "master_amplitude", "group_amplitude", "loop_mode",      "loop_start",    "loop_end",
    "ampeg_release",    "offset",          "end",            "loccN",         "hiccN"};

bool understood(std::string_view family) {
    return std::find(understood_opcodes.begin(), understood_opcodes.end(), family) != understood_opcodes.end();
}

// "N" of "set_ccN", "loccN" and "hiccN": an unsigned decimal below 128, "+" allowed.
std::optional<std::size_t> controller_number(std::string_view rest) {
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::size_t n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        // Held at 1000 so that a long row of digits cannot wrap round to a small, valid number.
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), 1000);
    }
    // The result indexes cc_defaults, so nothing from 128 up may get through.
    if (n >= 128) return std::nullopt;
    return n;
}

// Wraps the text in a map of one entry so that opcode_number reads it by the same rules as a
// region's opcodes. Text that does not read gives the fallback.
double number_or(const std::string& text, double fallback) {
    SfzOpcodes one = {{"v", text}};
    return opcode_number(one, "v").value_or(fallback);
}

// The pointer leads into the map and is good only as long as that entry is; null means the opcode
// is absent.
const std::string* find(const SfzOpcodes& ops, std::string_view name) {
    auto it = ops.find(name);
    return it == ops.end() ? nullptr : &it->second;
}

// Only ASCII letters are lowered, so the bytes of other UTF-8 characters stay intact.
std::string word(std::string_view text) {
    std::string w(trim_unicode(text));
    for (char& c : w) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return w;
}

// An absent opcode and an unreadable note look the same to the caller. The result is not clamped,
// so that the key range test can still see notes outside 0 to 127.
std::optional<std::int64_t> note_of(const SfzOpcodes& ops, std::string_view name, std::int32_t offset) {
    const std::string* v = find(ops, name);
    if (!v) return std::nullopt;
    std::optional<std::int32_t> n = parse_sfz_note(*v);
    if (!n) return std::nullopt;
    // Added in 64 bits, where two 32-bit values cannot overflow.
    return std::int64_t{*n} + offset;
}

// Converting a double that is out of range or not a number to an integer is undefined, so those
// cases are settled first. The rest is cut towards zero.
std::int32_t to_int32(double x) {
    if (std::isnan(x)) return 0;
    if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(x);
}

std::uint64_t to_frame(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    // This constant rounds to 2^64 as a double, so ">=" catches every value that does not fit.
    if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// The exclusive end after a stored last frame; the largest position stays.
std::uint64_t after(std::uint64_t last) { return last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1; }

std::uint8_t clamp_note(std::int64_t n) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(n, 0, 127)); }

}  // namespace

SfzInterpretState start_sfz_interpretation(const std::filesystem::path& sfz_path, const ParsedSfz& parsed) {
    SfzInterpretState state;
    state.root = parsed.root;
    state.report.sfz = path_text(sfz_path);
    state.report.regions = parsed.regions.size();
    state.report.skipped_headers = parsed.skipped_headers;
    state.report.notes = parsed.warnings;
    for (const auto& [name, value] : parsed.control) {
        if (name.starts_with("set_cc")) {
            // A set_cc name without a valid number changes no default. A value that does not read
            // sets 0.
            if (std::optional<std::size_t> n = controller_number(std::string_view(name).substr(6))) {
                state.cc_defaults[*n] = number_or(value, 0.0);
            }
        }
        std::string family = opcode_family_name(name);
        // set_ccN was used above, and the parser has already put the other three into each
        // region's key_offset and default_path, so none of them counts as ignored.
        if (family == "set_ccN" || family == "note_offset" || family == "default_path" || family == "octave_offset") {
            continue;
        }
        auto& list = state.report.ignored_control;
        // Each family is listed once, however many of its opcodes occur.
        if (std::find(list.begin(), list.end(), family) == list.end()) list.push_back(std::move(family));
    }
    return state;
}

// The order of the steps shows in the report: a region is counted under the first reason that
// applies, and what earlier steps tallied stays even if a later one skips it.
std::variant<ImportedRegion, std::string> interpret_sfz_region(const SfzRegion& region, SfzInterpretState& state) {
    const SfzOpcodes& ops = region.opcodes;
    SfzImportReport& report = state.report;
    auto skip = [&](std::string reason) -> std::variant<ImportedRegion, std::string> {
        count_skip(report.skipped, reason);
        return reason;
    };

    // a. Sample.
    const std::string* sample_value = find(ops, "sample");
    // An absent sample and a blank one are treated alike.
    std::string reference = sample_value ? std::string(trim_unicode(*sample_value)) : std::string();
    if (reference.empty()) return skip("no sample");

    // b. Opcode counts, for every region with a sample.
    for (const auto& entry : ops) {
        std::string family = opcode_family_name(entry.first);
        // Picks one of the two tallies and adds to it; a family seen for the first time starts
        // from 0.
        ++(understood(family) ? report.used : report.ignored)[family];
    }

    // c. Built-in generators.
    if (reference.starts_with('*')) return skip("built-in generator sample (*sine, *noise ...)");

    // d. Controller conditions at the controller defaults.
    for (const auto& [name, value] : ops) {
        bool lo = name.starts_with("locc");
        if (!lo && !name.starts_with("hicc")) continue;
        std::optional<std::size_t> n = controller_number(std::string_view(name).substr(4));
        if (!n) continue;
        // A bound that does not read falls back to 0 or 127, which any default from 0 to 127
        // meets. With a default of 0, locc64=1 fails and the region is skipped.
        bool holds = lo ? number_or(value, 0.0) <= state.cc_defaults[*n] : number_or(value, 127.0) >= state.cc_defaults[*n];
        if (!holds) return skip("needs a controller away from its default (locc/hicc)");
    }

    // e. Finding the file.
    std::replace(reference.begin(), reference.end(), '\\', '/');
    // default_path is a plain text prefix and not a folder to join: "x/y/" gives "x/y/b.wav", and
    // "x/y_" would give "x/y_b.wav".
    std::string full = region.default_path + reference;
    std::optional<std::filesystem::path> found = find_sfz_file(state.root, full);
    if (!found) {
        state.missing.insert(full);
        return skip("sample file not found");
    }

    // f. Sample-file information, one read per file.
    auto info_it = state.sample_info.find(*found);
    // Files without loop or root are stored too, so they are not opened again for the next region.
    if (info_it == state.sample_info.end()) info_it = state.sample_info.emplace(*found, read_wav_smpl(*found)).first;
    const WavSmplInfo& info = info_it->second;

    // g. Keys.
    const std::int32_t off = region.key_offset;
    // The offset moves only notes that are written out; the defaults 0 and 127 still mean the full
    // range.
    std::int64_t low = note_of(ops, "lokey", off).value_or(0);
    std::int64_t high = note_of(ops, "hikey", off).value_or(127);
    double centre = 60.0 + off;
    const std::string* keycenter = find(ops, "pitch_keycenter");
    // Three outcomes: "sample" takes the file's root without the offset, or 60 if it has none; a
    // readable note gets the offset; anything else is a plain 60.
    if (keycenter) {
        std::string w = word(*keycenter);
        if (w == "sample") {
            centre = info.root ? static_cast<double>(*info.root) : 60.0;
        } else if (std::optional<std::int32_t> n = parse_sfz_note(w)) {
            centre = static_cast<double>(std::int64_t{*n} + off);
        } else {
            centre = 60.0;
        }
    }
    // `key` overrides lokey and hikey, but sets the centre only when no pitch_keycenter is
    // written.
    if (std::optional<std::int64_t> k = note_of(ops, "key", off)) {
        low = high = *k;
        if (!keycenter) centre = static_cast<double>(*k);
    }
    // Tested before clamping: 130 to 140 would otherwise shrink to the single key 127 and sound. A
    // range that is partly outside passes and is trimmed in step o.
    if (low > 127 || high < 0 || high < low) return skip("empty key range");

    // h. Velocities.
    auto velocity = [&](std::string_view name, double fallback) -> std::uint8_t {
        double v = opcode_number(ops, name).value_or(fallback);
        // clamp would hand "nan" through, and its conversion to an integer is undefined. As 0 for
        // hivel it leads to the empty range below.
        if (std::isnan(v)) return 0;
        return static_cast<std::uint8_t>(std::clamp(v, 1.0, 127.0));
    };
    std::uint8_t vel_low = velocity("lovel", 1.0);
    std::uint8_t vel_high = velocity("hivel", 127.0);
    if (vel_high < vel_low) return skip("empty velocity range");

    ImportedRegion out;
    out.vel = {vel_low, vel_high};
    out.pitch_centre = centre;
    out.sample = *found;

    // i. Trigger.
    if (const std::string* t = find(ops, "trigger")) {
        std::string w = word(*t);
        if (w == "release" || w == "release_key") {
            out.trigger = SfzTrigger::release;
        } else if (w == "legato") {
            out.trigger = SfzTrigger::legato;
        } else if (w == "first") {
            // The trigger keeps its default here; the report only notes the difference.
            ++report.ignored["trigger=first (played as attack)"];
        }
    }

    // j. Round robin.
    // An unreadable position counts as absent (1); "nan" reads, and gives 0.
    if (std::optional<double> p = opcode_number(ops, "seq_position")) out.rr_position = to_int32(*p);
    // Stored in thousandths, so 0.25 becomes 250. Rounding first keeps a product just below a
    // whole number from losing one.
    if (std::optional<double> r = opcode_number(ops, "lorand")) out.rand_start = to_int32(std::round(*r * 1000.0));

    // k. Volume.
    double volume = 0.0;
    // The four levels are decibels, so they add up.
    for (std::string_view name : {"volume", "global_volume", "master_volume", "group_volume"}) {
        volume += opcode_number(ops, name).value_or(0.0);
    }
    // An amplitude that does not read counts as absent, like every number.
    for (std::string_view name : {"amplitude", "global_amplitude", "master_amplitude", "group_amplitude"}) {
        // Percent to decibels: 50 gives about -6 dB. The floor of 0.0001 makes zero and negative
        // amplitudes -80 dB, where the logarithm would have no finite value.
        if (std::optional<double> a = opcode_number(ops, name)) volume += 20.0 * std::log10(std::max(*a / 100.0, 0.0001));
    }
    // The number words ("inf", "nan") read as numbers; no level can be
    // either: not a number is no change, an infinity the ends of the range
    // (+48 dB, the most any take's gain plays; -144 dB, the format's floor).
    if (!std::isfinite(volume)) volume = std::isnan(volume) ? 0.0 : volume > 0.0 ? 48.0 : -144.0;
    out.volume_db = static_cast<float>(volume);

    // l. Loop.
    bool wants_loop = false;
    // A written loop_mode decides alone, so any other word turns off the loop stored in the file.
    // Without the opcode the file's loop is used.
    if (const std::string* mode = find(ops, "loop_mode")) {
        std::string w = word(*mode);
        wants_loop = w == "loop_continuous" || w == "loop_sustain";
        out.one_shot = w == "one_shot";
    } else {
        wants_loop = info.loop.has_value();
    }
    if (wants_loop) {
        std::optional<double> ls = opcode_number(ops, "loop_start");
        std::optional<double> le = opcode_number(ops, "loop_end");
        // The opcodes' own values decide, before either is cut to a whole
        // frame: 10.2 to 10.7 is a loop (10, 11).
        if (ls && le && *le > *ls) {
            // Both beyond the largest position would make an empty loop.
            const std::uint64_t start = to_frame(*ls), end = after(to_frame(*le));
            if (start < end) out.loop = std::array{start, end};
        } else if (info.loop) {
            // Fills a missing point from the file: loop_start=50 with a file loop of (100, 200)
            // gives (50, 200). The file's end is already exclusive, so only the opcode's end goes
            // through `after`.
            std::uint64_t start = ls ? to_frame(*ls) : info.loop->first;
            std::uint64_t end = le ? after(to_frame(*le)) : info.loop->second;
            if (start < end) out.loop = std::array{start, end};
        }
        if (!out.loop) ++report.ignored["loop_mode without loop points"];
    }

    // m. Label.
    for (std::string_view name : {"sw_label", "group_label", "master_label", "region_label"}) {
        // The first label that is not blank wins, in the order of the list.
        const std::string* v = find(ops, name);
        if (v && !trim_unicode(*v).empty()) {
            out.label = std::string(trim_unicode(*v));
            break;
        }
    }

    // n. Default keyswitch.
    if (std::optional<std::int64_t> d = note_of(ops, "sw_default", off)) state.default_keyswitch = clamp_note(*d);

    // o. Key range.
    out.keys = {clamp_note(low), clamp_note(high)};

    // p. Tuning and tracking.
    out.tuning = 100.0 * opcode_number(ops, "transpose").value_or(0.0) + opcode_number(ops, "tune").value_or(0.0);
    out.key_tracking = opcode_number(ops, "pitch_keytrack").value_or(100.0);
    // A pitch that is not finite is no pitch change (no default tracking lost).
    if (!std::isfinite(out.tuning)) out.tuning = 0.0;
    if (!std::isfinite(out.key_tracking)) out.key_tracking = 100.0;

    // q. Keyswitch.
    if (std::optional<std::int64_t> s = note_of(ops, "sw_last", off)) out.keyswitch = clamp_note(*s);

    // r. Start and end.
    if (std::optional<double> o = opcode_number(ops, "offset"); o && *o > 0) out.offset = to_frame(*o);
    // `end` names the last frame played, so 9 is stored as 10. Zero, negative values and "nan"
    // leave it unset.
    if (std::optional<double> e = opcode_number(ops, "end"); e && *e > 0) out.end = after(to_frame(*e));

    // s. Release time.
    // "nan" reads as a number but is no length of time: the region has none
    // (the instrument's median would be not a number, and sorting one is not safe).
    if (std::optional<double> r = opcode_number(ops, "ampeg_release"); r && !std::isnan(*r)) {
        out.release_s = static_cast<float>(*r);
    }
    return out;
}

std::vector<ImportedRegion> interpret_sfz_region_list(const ParsedSfz& parsed, SfzInterpretState& state) {
    std::vector<ImportedRegion> imported;
    for (const SfzRegion& region : parsed.regions) {
        auto result = interpret_sfz_region(region, state);
        // Skip reasons are dropped here because `skip` has already counted them.
        if (auto* r = std::get_if<ImportedRegion>(&result)) imported.push_back(std::move(*r));
    }
    state.report.imported_regions = imported.size();
    // Cleared first so that a second call with the same state does not list names twice.
    state.report.missing_files.clear();
    for (const std::string& m : state.missing) {
        // The report names at most 20 missing files; `state.missing` keeps them all.
        if (state.report.missing_files.size() == 20) break;
        state.report.missing_files.push_back(m);
    }
    return imported;
}

}  // namespace quelvor
