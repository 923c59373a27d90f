// The saved plug-in state: one compact JSON object with the identity, every
// parameter by key, the built-in's state text and the MIDI-learn slots.
// Save and load run on the host's main thread.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "neighbours.h"
#include "plugin.h"
#include "services/json/json.h"
#include "state_io.h"

namespace quelvor::clap {

namespace {

// Written into each saved document and compared exactly on load, so changing this text makes every
// state saved before the change fail to load.
constexpr std::string_view k_format = "quelvor-plugin";
// Load takes this number or anything lower: with 1, versions 0 and 1 pass and 2 is refused.
// Raising it makes new states unreadable to builds that still carry the lower number.
constexpr std::uint32_t k_state_version = 1;

// Holding area between parsing and applying. A document that breaks off halfway fills only this
// struct, and the running instance keeps its settings.
struct StateDoc {
    std::string format;
    std::uint32_t version = 0;
    std::string plugin;
    std::map<std::string, double, std::less<>> params;
    std::optional<std::string> state;
    std::map<std::string, std::uint8_t, std::less<>> midi;
};

Result<StateDoc> parse_state(std::string_view bytes) {
    // The case numbers in read_field are positions in this table ("format" is 0, "midi" is 6), so
    // a field inserted or moved here needs the switch renumbered with it.
    static constexpr json::Field fields[] = {{"format", true}, {"version", true}, {"plugin", true}, {"engine", false},
                                             {"params", true}, {"state", false},  {"midi", false}};
    StateDoc doc;
    json::Reader r(bytes);
    auto read_field = [&](std::size_t i) -> bool {
        switch (i) {
        case 0: return r.read_string(doc.format);
        case 1: return r.read_u32(doc.version);
        case 2: return r.read_string(doc.plugin);
        case 3: {
            // The engine entry must be null or a string, but its value is dropped: which build
            // wrote the state has no say in whether it loads.
            if (r.read_null()) return true;
            std::string ignored;
            return r.read_string(ignored);
        }
        case 4: {
            if (!r.begin_object()) return false;
            std::string key;
            while (r.next_key(key)) {
                double v = 0.0;
                if (!r.read_f64(v)) return false;
                // A key that appears twice keeps its last value.
                doc.params.insert_or_assign(key, v);
            }
            // The loop stops whenever next_key returns false; the reader's status then decides
            // whether the object was read properly.
            return r.ok();
        }
        case 5: {
            // Null ends up the same as a missing field, no state text at all, whereas "" is kept
            // as a text that is present but empty.
            if (r.read_null()) {
                doc.state.reset();
                return true;
            }
            std::string text;
            if (!r.read_string(text)) return false;
            doc.state = std::move(text);
            return true;
        }
        case 6: {
            if (r.read_null()) return true;
            if (!r.begin_object()) return false;
            std::string key;
            while (r.next_key(key)) {
                std::uint8_t c = 0;
                if (!r.read_u8(c)) return false;
                doc.midi.insert_or_assign(key, c);
            }
            return r.ok();
        }
        default: return r.skip_value();
        }
    };
    if (!json::read_record(r, "struct PluginState", fields, read_field) || !r.finish())
        return fail("not an Quelvor plugin state: " + r.error());
    return doc;
}


}  // namespace

std::string save_state_text(const PluginInstance& inst) {
    const auto& infos = inst.params->infos;
    const SharedParams& shared = *inst.shared;
    // Sorts indices rather than the parameters themselves, because the index is still needed to
    // fetch the value and match the MIDI slots. Keys "mix", "attack" give the order 1, 0.
    std::vector<std::size_t> order(infos.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return infos[a].key < infos[b].key; });

    json::Record doc = json::Record::object();
    doc["format"] = k_format;
    doc["version"] = k_state_version;
    doc["plugin"] = inst.plugin_id();
    doc["engine"] = std::string(k_version);
    json::Record params = json::Record::object();
    for (std::size_t i : order) params[infos[i].key] = shared.value(i);
    doc["params"] = std::move(params);
    if (inst.state_text)
        doc["state"] = *inst.state_text;
    else
        doc["state"] = nullptr;
    json::Record midi = json::Record::object();
    for (std::size_t i : order) {
        for (std::size_t c = 0; c < k_midi_learn_slots; ++c) {
            // A slot holds the parameter index plus one, leaving 0 for an unassigned slot.
            // Parameter 0 learned on slot 7 is stored there as 1 and saved as its key with 7. The
            // break keeps one slot per parameter, the lowest.
            if (shared.midi_learn[c].load(std::memory_order_relaxed) == i + 1) {
                midi[infos[i].key] = static_cast<std::uint32_t>(c);
                break;
            }
        }
    }
    if (!midi.empty()) doc["midi"] = std::move(midi);
    return json::write(doc);
}

// Every check that can refuse the document comes before the first write, so a failed load leaves
// the instance unchanged. After that the order matters: build_engine reads the shared values and
// state_text, so both must be in place before the push.
Status load_state_text(PluginInstance& inst, std::string_view bytes) {
    auto parsed = parse_state(bytes);
    if (!parsed) return fail(parsed.error());
    StateDoc& doc = *parsed;
    if (doc.format != k_format) return fail("unknown state format '" + doc.format + "'");
    if (doc.version > k_state_version)
        return fail("state version " + std::to_string(doc.version) + " is newer than this plugin (" +
                    std::to_string(k_state_version) + ")");
    const std::string own_id = inst.plugin_id();
    if (doc.plugin != own_id) return fail("state is for " + doc.plugin + ", not " + own_id);

    const ParamSet& set = *inst.params;
    SharedParams& shared = *inst.shared;
    // Walks the plug-in's own parameters, not the document's. One missing from the document goes
    // to its default instead of keeping its current value, and unknown keys in the document are
    // ignored.
    for (std::size_t i = 0; i < set.infos.size(); ++i) {
        auto it = doc.params.find(std::string_view(set.infos[i].key));
        shared.set_value(i, it == doc.params.end() ? set.infos[i].default_value
                                                   : sanitize_param_value(set, i, it->second));
    }
    // Cleared first, so a document without "midi" removes all earlier assignments.
    for (auto& slot : shared.midi_learn) slot.store(0, std::memory_order_relaxed);
    for (const auto& [key, c] : doc.midi) {
        auto j = set.find_key(key);
        // An unknown key or a slot number out of range costs only that assignment, not the whole
        // load.
        if (!j || c >= k_midi_learn_slots) continue;
        const std::uint32_t tag = *j + 1;
        for (auto& slot : shared.midi_learn)
            if (slot.load(std::memory_order_relaxed) == tag) slot.store(0, std::memory_order_relaxed);
        // If two known keys claim the same slot, the later one in key order wins: "a" and "b" both
        // on 5 leave slot 5 with "b".
        shared.midi_learn[c].store(tag, std::memory_order_relaxed);
    }
    // The built-in reads a state text it cannot parse as its default state;
    // say so, since the user's settings are gone from this song.
    if (doc.state && !doc.state->empty() && !json::parse(*doc.state))
        host_log_line(inst, CLAP_LOG_WARNING,
                      "the saved " + inst.row->id + " settings are damaged; it starts from its defaults");
    // Runs after the damage check, so the warning judges the text as it was saved. When no tidied
    // text comes back, the saved one is kept.
    if (doc.state)
        if (auto tidy = neighbours::tidy_loaded_state_text(inst.row->id, *doc.state)) doc.state = std::move(*tidy);
    inst.state_text = std::move(doc.state);
    inst.state_revision += 1;
    // An inactive plug-in counts as pushed, since there is no engine to replace. If the ring is
    // full or no engine could be built, the load still succeeds and on_main_thread tries again.
    inst.push_pending = !push_engine_now(inst);
    if (inst.host_params != nullptr && inst.host_params->rescan != nullptr)
        inst.host_params->rescan(inst.host, CLAP_PARAM_RESCAN_VALUES);
    return {};
}

// An empty stream gives an empty string; nullopt means a missing stream, a read error or too much
// data. Exactly limit bytes are still accepted.
std::optional<std::string> read_stream_limited(const clap_istream_t* stream, std::size_t limit) {
    if (stream == nullptr || stream->read == nullptr) return std::nullopt;
    std::string bytes;
    char piece[16384];
    for (;;) {
        std::int64_t n = stream->read(stream, piece, sizeof piece);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // Tested before appending, so the buffer never holds more than limit bytes. With a limit
        // of 20000, a second full piece would make 32768 and ends the read.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        bytes.append(piece, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool write_stream_all(const clap_ostream_t* stream, std::string_view bytes) {
    if (stream == nullptr || stream->write == nullptr) return false;
    while (!bytes.empty()) {
        std::int64_t n = stream->write(stream, bytes.data(), bytes.size());
        // Zero counts as failure too; otherwise a host that accepts nothing would keep this loop
        // running forever.
        if (n <= 0) return false;
        // The host may take only part: 60 of 100 bytes leaves 40 for the next call. The clamp
        // covers a host that reports more than it was offered, as remove_prefix beyond the end is
        // undefined.
        bytes.remove_prefix(std::min<std::size_t>(static_cast<std::size_t>(n), bytes.size()));
    }
    return true;
}

namespace {

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    const PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr) return false;
    return write_stream_all(stream, save_state_text(*inst));
}

// The host only sees false on failure, so the reason goes to its log, separately for a stream that
// could not be read and a document that was refused.
bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    PluginInstance* inst = instance_of(plugin);
    if (inst == nullptr) return false;
    auto bytes = read_stream_limited(stream, k_state_size_limit);
    if (!bytes) {
        host_log_line(*inst, CLAP_LOG_ERROR,
                      "state not loaded: the host's stream failed or held more than " +
                          std::to_string(k_state_size_limit) + " bytes");
        return false;
    }
    auto loaded = load_state_text(*inst, *bytes);
    if (!loaded) host_log_line(*inst, CLAP_LOG_ERROR, "state not loaded: " + loaded.error());
    return loaded.has_value();
}

const clap_plugin_state_t k_state = {state_save, state_load};

}  // namespace

const clap_plugin_state_t* state_extension() noexcept { return &k_state; }

}  // namespace quelvor::clap
