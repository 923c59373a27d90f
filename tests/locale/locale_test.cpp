// Numbers as text under a host's own locale: many hosts call
// setlocale(LC_ALL, "") at start-up, which under a German locale makes the C
// library write and read a decimal comma. Everything the plug-in writes or
// reads as a number must come out byte for byte as in the C locale: the host
// value texts of every row, states, mix-reference profiles, typed values in
// the panels, presets and chord progressions. Under a Turkish locale the C
// library's case mapping turns "I" into a dotless "ı": names a script or a
// user gives must still match as in the C locale.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "clap/clap_ext.h"
#include "commands/bexlow/bexlow_set.h"
#include "desc.h"
#include "dsp/bexlow/progressions.h"
#include "dsp/hendrove/stages.h"
#include "dsp/vasp/presets/preset_text.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/process.h"
#include "params.h"
#include "plugin.h"
#include "reference/profile.h"
#include "services/json/json.h"
#include "text/number_text.h"
#include "widgets/value_text.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

bool decimal_comma() {
    const std::lconv* conv = std::localeconv();
    return conv != nullptr && std::strcmp(conv->decimal_point, ",") == 0;
}

// Sets a comma-decimal locale for the whole process and answers its name, or
// why none could be set.
struct CommaLocale {
    std::string name;
    std::string missing;  // empty when `name` is set
};

#ifndef _WIN32
// Sets the locale `name` (`source` in `charmap`) for the whole process when
// `damaging` then holds; one that is not installed is made once in the test's
// own folder and found through LOCPATH.
CommaLocale made_locale(const std::string& name, const char* source, const char* charmap, bool (*damaging)()) {
    // Once LOCPATH names the test's folder the C library remembers a name it
    // did not find there, so an installed locale is tried only before that.
    static bool in_our_folder = false;
    if (!in_our_folder && std::setlocale(LC_ALL, name.c_str()) != nullptr && damaging()) return {name, ""};
    const fs::path folder = fs::path(QUELVOR_BINARY_DIR) / "tests" / "locale-data";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::exists(folder / name / "LC_NUMERIC")) {
        // Made beside the place and moved in whole, as test processes may run at once.
        const fs::path made = folder / (name + "." + std::to_string(platform::process_id()));
        auto run = platform::run_program({"localedef", "-i", source, "-f", charmap, platform::path_to_utf8(made)});
        if (!run) return {"", name + " is not installed and localedef cannot be started"};
        fs::rename(made, folder / name, ec);
        fs::remove_all(made, ec);
    }
    platform::set_environment_variable("LOCPATH", platform::path_to_utf8(folder));
    in_our_folder = true;
    if (std::setlocale(LC_ALL, name.c_str()) != nullptr && damaging()) return {name, ""};
    std::setlocale(LC_ALL, "C");
    return {"", name + " is not installed and localedef could not make it (no " + source + " source?)"};
}
#endif

CommaLocale find_comma_locale() {
#ifdef _WIN32
    // The C runtime's own names: the long form, the short one.
    for (const char* name : {"German_Germany.1252", "de-DE", "de_DE", "German"})
        if (std::setlocale(LC_ALL, name) != nullptr && decimal_comma()) return {name, ""};
    std::setlocale(LC_ALL, "C");
    return {"", "the C runtime knows no German locale (German_Germany.1252, de-DE)"};
#else
    return made_locale("de_DE.UTF-8", "de_DE", "UTF-8", decimal_comma);
#endif
}

// Whether the C library lower-cases "I" to something else than "i", as a
// Turkish locale in a single-byte code page does (to the dotless "ı").
bool turkish_case() { return std::tolower('I') != 'i'; }

CommaLocale find_turkish_locale() {
#ifdef _WIN32
    for (const char* name : {"Turkish_Turkey.1254", "tr-TR", "tr_TR"})
        if (std::setlocale(LC_ALL, name) != nullptr && turkish_case()) return {name, ""};
    std::setlocale(LC_ALL, "C");
    return {"", "the C runtime knows no Turkish locale that lower-cases I to a dotless i"};
#else
    return made_locale("tr_TR.ISO-8859-9", "tr_TR", "ISO-8859-9", turkish_case);
#endif
}

const CommaLocale& turkish_locale() {
    static const CommaLocale found = [] {
        CommaLocale f = find_turkish_locale();
        std::setlocale(LC_ALL, "C");
        std::printf("Turkish locale: %s\n", f.name.empty() ? f.missing.c_str() : f.name.c_str());
        return f;
    }();
    return found;
}

const CommaLocale& comma_locale() {
    static const CommaLocale found = [] {
        CommaLocale f = find_comma_locale();
        std::setlocale(LC_ALL, "C");
        std::printf("comma-decimal locale: %s\n", f.name.empty() ? f.missing.c_str() : f.name.c_str());
        return f;
    }();
    return found;
}

// The texts `make` gives in the C locale and under the comma locale, which
// must be the same line for line.
void expect_same_under(const CommaLocale& comma, bool (*damaging)(), const std::function<std::vector<std::string>()>& make) {
    if (comma.name.empty()) GTEST_SKIP() << comma.missing;
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const std::vector<std::string> in_c = make();
    ASSERT_NE(std::setlocale(LC_ALL, comma.name.c_str()), nullptr);
    ASSERT_TRUE(damaging()) << comma.name << " is not the damaging locale";
    const std::vector<std::string> in_comma = make();
    std::setlocale(LC_ALL, "C");
    if (const char* dump = std::getenv("QUELVOR_LOCALE_TEST_DUMP"); dump != nullptr && *dump != '\0')
        for (const std::string& line : in_c) std::printf("%s\n", line.c_str());
    ASSERT_FALSE(in_c.empty());
    ASSERT_EQ(in_comma.size(), in_c.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < in_c.size(); ++i)
        if (in_comma[i] != in_c[i] && ++differ <= 10)
            ADD_FAILURE() << "under " << comma.name << ": " << in_comma[i] << "\n     in C: " << in_c[i];
    EXPECT_EQ(differ, 0u) << "of " << in_c.size() << " texts";
}

void expect_same_in_both(const std::function<std::vector<std::string>()>& make) {
    // The locale really is the damaging one: the C library writes a comma.
    expect_same_under(comma_locale(), [] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 0.5);
        return std::strcmp(buf, "0,5") == 0;
    }, make);
}

// The values a host shows for a parameter: its ends, its default, points
// between and typed-looking fractions.
std::vector<double> probe_values(const ParamInfo& p) {
    std::vector<double> v = {p.min, p.max, p.default_value};
    for (double f : {0.1, 0.25, 0.3333, 0.5, 0.61803, 0.875}) v.push_back(p.min + f * (p.max - p.min));
    for (double x : {-24.75, -0.04, 0.25, 1.5, 440.125, 1234.5, 24.80314}) v.push_back(x);
    return v;
}

// A measured song with fractions in every list (band frequencies such as
// 24.80314 Hz were cut to their whole part when read back under a comma).
reference::Profile song_profile() {
    reference::Profile p;
    p.duration_s = 187.25;
    p.integrated_lufs = -9.75;
    p.true_peak_dbtp = -0.35;
    p.band_hz = {24.80314f, 31.25f, 1234.567f, 16000.5f};
    p.spectrum_db = {-30.125f, -18.5f, -12.25f, -40.0625f};
    p.width_db = {-20.5f, -6.25f, -3.125f, -9.5f};
    p.correlation = {0.95f, 0.75f, 0.5f, 0.25f};
    p.short_term_lufs = {-10.5f, -9.25f};
    p.short_term_hop_s = 0.1;
    return p;
}

clap_host_t quiet_host() {
    clap_host_t h{};
    h.clap_version = CLAP_VERSION;
    h.name = "locale test";
    h.vendor = "quelvor";
    h.url = "";
    h.version = "1";
    h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    h.request_restart = [](const clap_host_t*) {};
    h.request_process = [](const clap_host_t*) {};
    h.request_callback = [](const clap_host_t*) {};
    return h;
}

struct Instance {
    explicit Instance(std::size_t row, const clap_host_t* host) { make(row, host); }
    // The row of a built-in id; a failed expectation when there is none.
    Instance(const char* id, const clap_host_t* host) {
        const int row = clap::find_row_index(id);
        EXPECT_GE(row, 0) << id;
        if (row >= 0) make(static_cast<std::size_t>(row), host);
        EXPECT_NE(inst, nullptr) << id;
    }
    ~Instance() {
        if (inst != nullptr) inst->plugin.destroy(&inst->plugin);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    template <class T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(inst->plugin.get_extension(&inst->plugin, id));
    }
    clap::PluginInstance* inst = nullptr;

private:
    void make(std::size_t row, const clap_host_t* host) {
        inst = clap::create_instance(row, host);
        if (inst != nullptr && !inst->plugin.init(&inst->plugin)) {
            inst->plugin.destroy(&inst->plugin);
            inst = nullptr;
        }
    }
};

TEST(Locale, HostValueTextsOfEveryRowAreTheSame) {
    const clap_host_t host = quiet_host();
    expect_same_in_both([&] {
        std::vector<std::string> out;
        const auto rows = clap::plugin_rows();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            Instance one(r, &host);
            if (one.inst == nullptr) {
                out.push_back(rows[r].id + ": no instance");
                continue;
            }
            const auto* params = one.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
            if (params == nullptr) {
                out.push_back(rows[r].id + ": no parameters extension");
                continue;
            }
            const ParamSet& set = *one.inst->params;
            for (std::size_t i = 0; i < set.infos.size(); ++i) {
                const ParamInfo& p = set.infos[i];
                for (double v : probe_values(p)) {
                    char text[256] = {};
                    std::string line = rows[r].id + "/" + p.key + " " + shortest_text(v) + " -> ";
                    if (!params->value_to_text(&one.inst->plugin, p.id, v, text, sizeof text)) {
                        out.push_back(line + "refused");
                        continue;
                    }
                    line += text;
                    // Typed back, as a host does with a text its user edits.
                    double back = 0.0;
                    line += params->text_to_value(&one.inst->plugin, p.id, text, &back) ? " -> " + shortest_text(back)
                                                                                        : " -> not read";
                    out.push_back(std::move(line));
                }
            }
        }
        return out;
    });
}

TEST(Locale, HostTypedTextsReadTheSame) {
    const clap_host_t host = quiet_host();
    expect_same_in_both([&] {
        std::vector<std::string> out;
        for (const char* id : {"pravolt", "eq", "compressor", "delay"}) {
            Instance one(id, &host);
            if (one.inst == nullptr) continue;
            const auto* params = one.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
            for (const ParamInfo& p : one.inst->params->infos)
                for (const char* typed : {"0.25", "-24.5 dB", "1.5 kHz", "2.25 s", "12.5", " 0.125 ", "1e-3", "4.5:1"}) {
                    double v = -1.0;
                    const bool read = params->text_to_value(&one.inst->plugin, p.id, typed, &v);
                    out.push_back(std::string(id) + "/" + p.key + " '" + typed + "' -> " +
                                  (read ? shortest_text(v) : std::string("not read")));
                }
        }
        return out;
    });
}

// A state with a fractional value for every parameter, loaded and saved again.
TEST(Locale, StatesSaveAndLoadTheSame) {
    const clap_host_t host = quiet_host();
    expect_same_in_both([&] {
        std::vector<std::string> out;
        for (const char* id : {"pravolt", "eq", "compressor", "vasp", "vintrel", "bexlow", "mireth"}) {
            Instance one(id, &host);
            if (one.inst == nullptr) continue;
            const auto* state = one.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
            const auto* params = one.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
            json::Record values = json::Record::object();
            for (const ParamInfo& p : one.inst->params->infos) values[p.key] = p.min + 0.61803 * (p.max - p.min);
            json::Record doc = json::Record::object();
            doc["format"] = "quelvor-plugin";
            doc["version"] = 1;
            doc["plugin"] = one.inst->plugin_id();
            doc["params"] = values;
            if (std::string_view(id) == "mireth") {
                // The mix reference keeps its songs' profiles in the state.
                doc["state"] = reference::refs_state_text({{"/music/song.wav", "Song", song_profile()}}).value_or("");
            }
            struct In {
                std::string bytes;
                std::size_t at = 0;
            } in{json::write(doc)};
            clap_istream_t is{&in, [](const clap_istream_t* s, void* buf, std::uint64_t size) -> std::int64_t {
                                  auto* self = static_cast<In*>(s->ctx);
                                  const std::size_t n = std::min<std::size_t>(size, self->bytes.size() - self->at);
                                  std::memcpy(buf, self->bytes.data() + self->at, n);
                                  self->at += n;
                                  return static_cast<std::int64_t>(n);
                              }};
            out.push_back(std::string(id) + " loads: " + (state->load(&one.inst->plugin, &is) ? "yes" : "no"));
            std::string saved;
            clap_ostream_t os{&saved, [](const clap_ostream_t* s, const void* buf, std::uint64_t size) -> std::int64_t {
                                  static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buf), size);
                                  return static_cast<std::int64_t>(size);
                              }};
            out.push_back(std::string(id) + " saves: " + (state->save(&one.inst->plugin, &os) ? saved : "nothing"));
            for (const ParamInfo& p : one.inst->params->infos) {
                double v = 0.0;
                params->get_value(&one.inst->plugin, p.id, &v);
                out.push_back(std::string(id) + "/" + p.key + " = " + shortest_text(v));
            }
        }
        return out;
    });
}

TEST(Locale, MixReferenceProfilesKeepTheirFractions) {
    expect_same_in_both([] {
        const reference::Profile p = song_profile();
        const std::string text = reference::refs_state_text({{"/music/song.wav", "Song", p}}).value_or("");
        std::vector<std::string> out = {text};
        const auto back = reference::refs_of_state(text);
        out.push_back("entries " + std::to_string(back.size()));
        if (!back.empty() && back[0].profile) {
            const reference::Profile& q = *back[0].profile;
            for (float f : q.band_hz) out.push_back("band " + shortest_text(f));
            out.push_back(q.band_hz == p.band_hz ? "bands kept" : "bands changed");
            out.push_back(reference::refs_state_text(back).value_or("") == text ? "stable" : "changed on the way back");
        }
        return out;
    });
}

TEST(Locale, PanelValueTextsAndTypedValuesAreTheSame) {
    using widgets::ValueKind;
    expect_same_in_both([] {
        std::vector<std::string> out;
        const ValueKind kinds[] = {ValueKind::Hz,     ValueKind::Db,    ValueKind::Plain,     ValueKind::Percent,
                                   ValueKind::Ms,     ValueKind::Ratio, ValueKind::Cents,     ValueKind::Semitones,
                                   ValueKind::Note};
        const double values[] = {-12.345, -0.04, 0.125, 0.5, 2.675, 99.95, 440.5, 1234.5, 12345.0};
        for (ValueKind k : kinds) {
            for (double v : values) out.push_back(widgets::format_param_value(k, v));
            for (const char* typed : {"1.5 kHz", "-6.5 dB", "12.25 ms", "12.5 %", "0.375", "4.5", "+1.5 st", "C#4",
                                      "2.5k", " 0.75 "}) {
                auto v = widgets::parse_typed_value(k, typed);
                out.push_back(std::string("'") + typed + "' -> " + (v ? shortest_text(*v) : std::string("not read")));
            }
        }
        for (const char* unit : {"", "Q", "Hz", "dB", "ms", ":1", "beats", "st"})
            for (double v : values) out.push_back(widgets::format_with_unit(v, unit));
        return out;
    });
}

TEST(Locale, PresetsAndProgressionsReadTheSame) {
    expect_same_in_both([] {
        std::vector<std::string> out;
        const char* preset =
            "= Sub Sine | bass | Pure sine | sub,clean | -2.25\n"
            "osc1: table=Basic_Shapes pos=0.125 phase_rand=0 level=0.9\n"
            "filter1: type=lp12 cutoff=312.5 drive=0.15\n"
            "env1: a=2.5 d=400 s=0.9 r=140.25\n"
            "mod: env2>pitch=0.08 macro1>filter1_drive=0.6\n";
        auto presets = parse_vasp_presets(preset);
        if (!presets) {
            out.push_back("preset: " + presets.error());
        } else {
            for (const VaspPreset& p : *presets) {
                out.push_back(p.name + " level " + (p.level ? shortest_text(*p.level) : std::string("none")));
                for (const auto& [key, v] : p.params) out.push_back(p.name + " " + key + "=" + shortest_text(v));
            }
        }
        const char* progression = "Half Bars | house | dark | A minor | stab | i9:1.5 iv9:2.5 i9:0.75 v9 | test\n";
        auto parsed = bexlow::parse_progressions(progression);
        if (!parsed) {
            out.push_back("progression: " + parsed.error());
        } else {
            for (const auto& p : *parsed)
                for (const auto& c : p.chords) out.push_back(p.name + " " + c.text + " " + shortest_text(c.beats));
        }
        return out;
    });
}

// The helpers the system writes and reads numbers with, under the locale itself.
TEST(Locale, NumberTextsAreTheSame) {
    expect_same_in_both([] {
        std::vector<std::string> out;
        for (double v : {-0.04, 0.125, 2.5, 24.80314, 1e21, -1234.5678}) {
            out.push_back(fixed_text(v, 3) + " " + fixed_text(v, 1, true) + " " + shortest_text(v) + " " +
                          general_text(v, 17));
        }
        for (const char* t : {"24.80314", "1.5e3", "-0.125", "0x1.8p1", "1e400", "2,5"}) {
            double v = 0.0;
            const std::size_t used = read_double_prefix(t, v);
            float f = 0.0f;
            read_float_prefix(t, f);
            out.push_back(std::string(t) + " " + std::to_string(used) + " " + shortest_text(v) + " " + shortest_text(f));
        }
        return out;
    });
}

// Chord arguments, Roman numerals and rig unit names with an "I" in them, in
// capitals, under a locale whose C library lower-cases "I" to "ı".
TEST(Locale, NamesMatchTheSameUnderTurkishCaseRules) {
    expect_same_under(turkish_locale(), turkish_case, [] {
        std::vector<std::string> out;
        for (const char* text : {R"({"register":"MIDDLE"})", R"({"top":"FIFTH"})", R"({"scale":"MIXOLYDIAN"})",
                                 R"({"key":"D LYDIAN"})", R"({"arp":"RANDOM","voicing":"QUARTAL"})",
                                 R"({"outside":"PASS THROUGH"})", R"({"mode":"SCALE LOCK"})",
                                 R"({"chords":["ii","III","vii","IV"]})"}) {
            ParamMap params = default_param_map("bexlow");
            bexlow::State state;
            const Status done = apply_bexlow_set_args(*json::parse(text), params, state);
            std::string line = std::string(text) + " -> " + (done ? std::string("ok") : done.error());
            for (const auto& [key, v] : params) line += " " + key + "=" + shortest_text(v);
            for (const auto& c : state.custom) line += " " + c.value_or("-");
            out.push_back(line);
        }
        for (const char* name : {"DRIVE", "TREMOLO", "NOISE GATE", "GRAPHIC EQ", "COMPRESSOR"}) {
            const auto kind = hendrove::find_stage_kind(name);
            out.push_back(std::string(name) + " -> " + std::string(kind ? kind->id : std::string_view("none")));
        }
        return out;
    });
}

}  // namespace
}  // namespace quelvor
