// Loading a .nam capture file into a rig, and switching the cabinet of the
// capture a rig plays. Capture files are outside input: they are opened once,
// refused unless regular, and never read past the size limit.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "commands/hendrove/hendrove_commands.h"
#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/excite.h"
#include "files/file_status.h"
#include "files/utf8_path.h"
#include "services/paths/paths.h"
#include "services/text/base64.h"
#include "services/text/unicode_text.h"

namespace quelvor::hendrove {

namespace {

std::string cant_read(const std::string& path, std::string_view why) { return "can't read " + path + ": " + std::string(why); }

// Returns the whole file, or an error if it can't be read, isn't regular or exceeds the limit.
Result<std::string> read_bounded(const std::string& path) {
    // Non-blocking open, so a named pipe is refused rather than waited on.
    int error = 0;
    auto file = platform::InputFile::open(platform::path_from_utf8(path), &error, true);
    if (!file) return std::unexpected(cant_read(path, std::generic_category().message(error)));
    // Asked of the open file rather than of the path, so the checks apply to the very file that is
    // read afterwards.
    const auto st = file->status(&error);
    if (!st) return std::unexpected(cant_read(path, std::generic_category().message(error)));
    if (st->kind != platform::FileKind::regular) return std::unexpected(cant_read(path, "not a regular file"));
    if (st->size > k_max_nam_bytes) return std::unexpected("that file is far too big for a NAM capture");
    std::string text;
    // The spare byte lets the end be noticed without growing the buffer: a 1000-byte file fills
    // 1000 of 1001 bytes, and the next read returns 0.
    text.resize(static_cast<std::size_t>(st->size) + 1);
    std::size_t got = 0;
    // Up to the limit plus one byte, whatever the size said: the file may grow.
    const std::size_t cap = k_max_nam_bytes + 1;
    for (;;) {
        if (got == text.size()) {
            // A full buffer at the cap means the file holds more than the limit, so reading on is
            // pointless; the size test after the loop refuses it.
            if (text.size() >= cap) break;
            text.resize(std::min<std::size_t>(cap, text.size() * 2 + 4096));
        }
        const long long n = file->read(text.data() + got, text.size() - got, &error);
        if (n < 0) return std::unexpected(cant_read(path, std::generic_category().message(error)));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > k_max_nam_bytes) return std::unexpected("that file is far too big for a NAM capture");
    text.resize(got);
    return text;
}

// Missing keys, values that aren't text and parents that aren't objects all give an empty string,
// so optional metadata never causes an error.
std::string trimmed_text(const json::Value& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return std::string(trim_unicode(it->get_ref<const std::string&>()));
}

}  // namespace

Result<Capture> read_nam_file(const std::string& path) {
    auto text = read_bounded(path);
    if (!text) return std::unexpected(text.error());
    return read_nam_text(*text, path);
}

// Builds a capture from JSON text. The path is used only for the file name and a fallback display
// name; nothing is opened here. Architecture, config and weights are required, the rest is
// optional.
Result<Capture> read_nam_text(std::string_view text, const std::string& path) {
    auto root = json::parse(text);
    if (!root) return std::unexpected("not a NAM capture (the file is not valid JSON: " + root.error() + ")");
    const json::Value& r = *root;
    auto no = [](const char* key) { return std::unexpected("not a NAM capture: no \"" + std::string(key) + "\""); };
    // The root is const, so [] can't create a missing key; contains has to be asked first.
    if (!r.is_object() || r.empty() || !r.contains("architecture") || !r["architecture"].is_string())
        return no("architecture");
    if (!r.contains("config")) return no("config");
    if (!r.contains("weights") || !r["weights"].is_array()) return no("weights");

    const json::Value& weights = r["weights"];
    std::string bytes;
    bytes.reserve(weights.size() * 4);
    for (const auto& w : weights) {
        if (!w.is_number()) return std::unexpected("not a NAM capture: weights are not numbers");
        // Compared as a double, before narrowing. The negated test below refuses NaN as well as
        // values that are too large.
        const double d = w.get<double>();
        // From halfway past the largest float on a weight would round to infinity.
        if (!(std::fabs(d) < 0x1.ffffffp+127)) return std::unexpected("not a NAM capture: a weight is beyond the range of a float");
        const float f = static_cast<float>(d);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // Writes the lowest byte first whatever the machine's own byte order, so the encoded
        // weights are the same everywhere: 1.0 has the bits 0x3f800000 and becomes 00 00 80 3f.
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
    }

    Capture c;
    c.architecture = r["architecture"].get<std::string>();
    c.config = r["config"];
    c.weights = text::encode_base64_unpadded(bytes);
    // Stands unless the file gives a rate from 8000 to 384000: 44100 is kept, while 4000 is
    // ignored without an error.
    c.sample_rate = 48000.0;
    if (auto it = r.find("sample_rate"); it != r.end() && it->is_number()) {
        double sr = it->get<double>();
        if (sr >= 8000.0 && sr <= 384000.0) c.sample_rate = sr;
    }
    if (auto it = r.find("version"); it != r.end() && it->is_string()) c.version = it->get<std::string>();
    // Static so that the reference below can bind to it without a copy; metadata that is absent or
    // not an object then reads as empty.
    static const json::Value k_none = json::Value::object();
    auto meta_it = r.find("metadata");
    const json::Value& meta = meta_it != r.end() && meta_it->is_object() ? *meta_it : k_none;
    c.gear_type = trimmed_text(meta, "gear_type");
    c.tone_type = trimmed_text(meta, "tone_type");
    c.modeled_by = trimmed_text(meta, "modeled_by");
    std::string make = trimmed_text(meta, "gear_make"), model = trimmed_text(meta, "gear_model");
    // Joins make and model with a space only when both are present, so a lone one has no stray
    // blank.
    c.gear = make.empty() ? model : model.empty() ? make : make + " " + model;
    if (auto it = meta.find("loudness"); it != meta.end() && it->is_number() && std::isfinite(it->get<double>()))
        c.loudness = it->get<double>();

    const std::filesystem::path p = platform::path_from_utf8(path);
    const std::string file_name = platform::path_to_utf8(p.filename());
    // A file name that is not valid UTF-8 is left out, as these fields hold text. The display name
    // is the metadata's name, else the file name without its extension ("lead.nam" gives "lead"),
    // else a fixed label.
    const bool unicode = is_valid_utf8(file_name);
    c.file = unicode ? file_name : std::string();
    c.name = trimmed_text(meta, "name");
    if (c.name.empty()) c.name = unicode && !file_name.empty() ? platform::path_to_utf8(p.stem()) : std::string("NAM capture");
    return c;
}

// Reads the file and proves that its network loads before a rig is built, so a bad capture is
// reported as an error and no rig is returned.
Result<LoadedRig> load_capture_file(const std::string& path_text, const json::Value& args, std::optional<bool> cab) {
    const std::string path = expand_home_path(path_text);
    auto capture = read_nam_file(path);
    if (!capture) return std::unexpected(capture.error());
    if (auto ok = check_nam_capture(*capture); !ok) return std::unexpected(ok.error());
    // Guitar handling is the default; only an instrument argument that parses as bass changes it.
    bool bass = false;
    if (args.is_object())
        if (auto it = args.find("instrument"); it != args.end() && it->is_string())
            bass = parse_instrument(it->get_ref<const std::string&>()) == InstrumentFilter::bass;
    return LoadedRig{rig_from_capture(std::move(*capture), bass, cab), {}};
}

// Rebuilds the rig from the capture it already plays, so the file is not needed again. Fails if
// the rig has no capture.
Result<LoadedRig> switch_capture_cab(const CommandContext& ctx, bool cab) {
    Rig rig = context_rig(ctx);
    if (!rig.nam)
        return std::unexpected("cab alone switches the cabinet after a NAM capture; this Hendrove plays no NAM capture");
    Rig next = rig_from_capture(*rig.nam, rig.instrument == Instrument::bass, cab);
    // Instrument, name and current parameter values carry over, so the switch keeps the player's
    // settings; a fresh load instead returns an empty parameter map.
    next.name = rig.name;
    return LoadedRig{std::move(next), std::map<std::string, double>(ctx.params.begin(), ctx.params.end())};
}

}  // namespace quelvor::hendrove
