#pragma once
// The amp rig document: the whole rig the Hendrove built-in plays, kept as its
// state text, as saved user rigs and as the rig text the commands edit.
//
// Reading is strict (a repeated key, a wrong type or a missing required field
// refuses the whole text) and the writer emits compact JSON in declaration
// order, so a rig written from finite numbers reads back equal and rewrites to
// the same text. Nested records (capture, learned amp, match report) are
// carried whole; nothing here plays them.
//
// [thread-safe] Plain values, no shared state.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/json/json.h"

namespace quelvor::hendrove {

enum class Instrument : std::uint8_t { guitar = 0, bass = 1 };

struct Slot {
    std::uint32_t id = 0;
    std::string kind;
    bool on = true;
    std::map<std::string, double> v;  // parameter key -> value; keys in byte order
    bool operator==(const Slot&) const = default;
};

struct Chain {
    std::vector<Slot> pre;   // pedals, ahead of the amp
    std::vector<Slot> post;  // rack, after the cabinet
    std::optional<std::string> cab;
    std::string mic = "dynamic";
    double mic_pos = 0.3;
    double mic_dist = 4.0;
    bool operator==(const Chain&) const = default;
};

// A neural amp capture kept inside the rig so that it plays without its file.
struct Capture {
    std::string name;
    std::string file;
    std::string architecture;
    json::Value config;   // the capture's configuration tree, integer and float kinds kept
    std::string weights;  // base64 of little-endian 32-bit floats, as held
    double sample_rate = 48000.0;
    std::string version;
    std::string gear_type;
    std::string gear;
    std::string tone_type;
    std::string modeled_by;
    std::optional<double> loudness;
    bool operator==(const Capture&) const = default;
};

enum class ArchKind : std::uint8_t { tcn = 0, gru = 1 };

struct Arch {
    ArchKind kind = ArchKind::tcn;
    std::uint64_t inputs = 0;
    std::uint64_t width = 0;
    std::uint64_t kernel = 0;
    std::vector<std::uint64_t> dilations;
    bool operator==(const Arch&) const = default;
};

struct Learned {
    Arch arch;
    std::vector<float> in_gain;
    std::uint64_t cab_taps = 0;
    std::string weights;
    bool solo = false;
    bool operator==(const Learned&) const = default;
};

struct Report {
    double score = 0;
    double confidence = 0;
    std::vector<float> target_env;
    std::vector<float> result_env;
    double env_err_db = 0;
    double dyn_err_db = 0;
    double density_err_db = 0;
    double eq_only_loss = 0;
    double loss = 0;
    std::string isolation;
    std::string fitted_with;
    std::vector<std::string> limits;
    double used_seconds = 0;
    std::string source;
    double fit_seconds = 0;
    std::string engine;
    std::string learn;
    double score_parametric = 0;
    bool scored = true;
    std::string closeness;
    double score_learned = 0;
    std::uint64_t learn_steps = 0;
    double learn_seconds = 0;
    std::string learn_mode;
    double heldout_parametric = 0;
    double heldout_learned = 0;
    double squash_db = 0;
    bool operator==(const Report&) const = default;
};

inline constexpr std::size_t k_cab_points = 60;

struct Rig {
    std::uint32_t format = 1;
    std::string name;
    Instrument instrument = Instrument::guitar;
    std::string voicing;
    double gain_db = 0;
    double tight_hz = 0;
    double push_db = 0;
    double sag = 0;
    double low_clean = 0;
    std::vector<float> cab_db = std::vector<float>(k_cab_points, 0.0f);
    double level_db = 0;
    std::optional<Report> report;
    std::optional<std::string> target;
    double target_rms = 0;
    std::optional<Learned> learned;
    std::optional<Capture> nam;
    Chain chain;
    bool operator==(const Rig&) const = default;
};

// Nothing for no text or for any text that is not a readable rig.
std::optional<Rig> parse_rig_json(const std::optional<std::string>& text);
// Compact JSON; fields in declaration order, optional ones only when present.
std::string write_rig_json(const Rig& rig);

Chain default_rig_chain();
bool is_default_chain(const Chain& chain);
// Deep copy: nothing of the result is shared with the source.
Rig clone_rig(const Rig& rig);

// How stage kinds and cabinet names are looked up: outer blanks trimmed,
// lower case, every space and "-" made "_".
std::string normalise_lookup_name(std::string_view name);


// The learned amp's floats when it passes the playability checks: the
// network's floats followed by its cabinet taps.
std::optional<std::vector<float>> decode_learned(const Learned& learned);
// Floats of the learned network before its cabinet taps (width x U + 1).
std::uint64_t learned_network_floats(const Arch& arch);

}  // namespace quelvor::hendrove
