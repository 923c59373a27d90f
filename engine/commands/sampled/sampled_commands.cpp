/*
 * Answers the commands that list the instrument library, load an instrument or pick its
 * articulation, and import SFZ files. A command function first checks the name and returns "not
 * handled" for one that is not its own, so a caller can offer the command to the next. Loading
 * goes from the argument to a library entry, its manifest and an articulation, and ends as text in
 * the context's state; the articulation command later reads that text back and changes one field.
 * Listing and importing describe instruments through the same summary, to which an import adds its
 * report.
 */
#include "commands/sampled/sampled_commands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "catalogue/catalogue.h"
#include "commands/command_args.h"
#include "dsp/sampled/player.h"
#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "dsp/sampled/sfz/sfz_articulations.h"
#include "dsp/sampled/sfz/sfz_import.h"
#include "services/paths/paths.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

// Megabytes of 1048576 bytes, rounded to one decimal: 1600000 bytes are 1.526 and give 1.5. Sizes
// below about 52000 bytes give 0.
json::Value rounded_mb(std::uint64_t bytes) {
    double v = std::round(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0;
    return std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
}

// Articulations of other kinds can't be chosen by a command and are left out of the list in the
// error text.
bool is_playable(const Articulation& a) { return a.kind == "sustain" || a.kind == "oneshot"; }

// An absent key gives no value rather than false. Callers compare with `true`, which makes absent
// and false the same to them.
std::optional<bool> bool_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = json::member(args, key);
    return v ? json::as_bool(*v) : std::nullopt;
}

// Fields are joined with blanks, and query words contain none, so a word can't match across the
// end of one field and the start of the next. Lowercased here because the query words are
// lowercased too.
std::string search_text(const InstrumentEntry& e) {
    std::string tags;
    for (const std::string& t : e.tags) tags += (tags.empty() ? "" : " ") + t;
    return unicode_lowercase(e.id + " " + e.name + " " + e.family + " " + e.profile + " " + tags + " " + e.about);
}

// Folders holding .sfz files at most three levels below `root`, sorted by
// path component by component.
std::vector<fs::path> find_sfz_files(const fs::path& root) {
    std::vector<fs::path> files;
    // The number beside a folder is its depth below the root, which is 0.
    std::vector<std::pair<fs::path, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [folder, depth] = stack.back();
        stack.pop_back();
        // (listed by the platform: std::filesystem's listing fails or lists
        // another folder past 260 characters under mingw)
        const auto entries = platform::folder_entries(folder);
        // A folder that can't be listed is passed over, and the search goes on with the rest.
        if (!entries) continue;
        for (const fs::path& entry : *entries) {
            const fs::path path = folder / entry;
            std::error_code type_ec;
            if (fs::is_directory(path, type_ec)) {
                // Folders at depth 0 to 2 add their subfolders, so depth 3 is the last one read:
                // "a/b/c/x.sfz" is found, "a/b/c/d/x.sfz" is not. The limit also ends the walk
                // where a link leads back to a parent folder.
                if (depth <= 2) stack.emplace_back(path, depth + 1);
                continue;
            }
            std::string name = path_text(entry);
            std::size_t dot = name.rfind('.');
            // The extension is three characters after the last dot, in any case: "A.SFZ" has size
            // 5 and its dot at 1, which leaves 4. A file called just ".sfz" has its dot at 0 and
            // is skipped.
            if (dot != std::string::npos && dot != 0 && name.size() - dot == 4 &&
                equals_ignore_ascii_case(std::string_view(name).substr(dot + 1), "sfz")) {
                files.push_back(path);
            }
        }
    }
    // The order decides which of two equal names gets a number on import, so it must not depend on
    // how the system lists folders. Going by component puts "a/z.sfz" before "a-b/x.sfz"; as plain
    // text "-" sorts before "/" and would turn them round.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
    });
    return files;
}

// Cuts at the last dot, so "pad.v2.sfz" gives "pad.v2". A name whose only dot is its first
// character is returned whole.
std::string file_stem(const fs::path& p) {
    std::string name = path_text(p.filename());
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

struct MadeName {
    std::string id;
    std::string name;
};

// The form in which names are compared: case and outer blanks don't count.
std::string lowered_name(std::string_view name) { return unicode_lowercase(trim_unicode(name)); }

// The id and name each file of a folder import takes: its stem's, or, where
// two files would get the same name ("Organ/main.sfz", "Piano/main.sfz"),
// those of its path below the folder ("organ-main", "Organ Main"), so that
// no file of the import replaces another's instrument. Names that still
// meet (paths differing only in case or separators) are numbered in file
// order.
std::vector<MadeName> folder_import_names(const fs::path& root, const std::vector<fs::path>& files,
                                          const std::optional<std::string>& id, const std::optional<std::string>& display) {
    // A given id or name becomes a prefix here, since one value can't serve several files: id
    // "orch" and stem "main" give "orch-main", the name "Orch" gives "Orch Main".
    const auto made = [&](std::string id_text, std::string name_text) {
        return MadeName{id ? *id + "-" + id_text : std::move(id_text),
                        display ? *display + " " + title_case_name(name_text) : title_case_name(name_text)};
    };
    std::vector<MadeName> out;
    std::map<std::string, int> uses;
    for (const fs::path& file : files) {
        out.push_back(made(file_stem(file), file_stem(file)));
        ++uses[lowered_name(out.back().name)];
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The counts come from the first round and are not changed in this loop, so every file of
        // a clash gets its path's name, the first one included. Updating them on the way would
        // leave the last file with its bare stem.
        if (uses[lowered_name(out[i].name)] < 2) continue;
        std::string id_text, name_text;
        // Empty for a file directly in the root, which therefore keeps its stem: "main.sfz" stays
        // "Main" beside "Organ/main.sfz", now "Organ Main".
        const fs::path below = files[i].lexically_relative(root).parent_path();
        for (const fs::path& part : below) {
            const std::string text = path_text(part);
            if (text.empty() || text == ".") continue;
            id_text += text + "-";
            name_text += text + " ";
        }
        out[i] = made(id_text + file_stem(files[i]), name_text + file_stem(files[i]));
    }
    // Holds all names before any is numbered, so a number can't produce a name another file
    // already has. If "A B Main" occurs twice and "A B Main 2" exists, the second becomes "A B
    // Main 3".
    std::set<std::string> taken;
    for (const MadeName& m : out) taken.insert(lowered_name(m.name));
    std::set<std::string> seen;
    for (MadeName& m : out) {
        // The first file with a name keeps it unnumbered.
        if (seen.insert(lowered_name(m.name)).second) continue;
        int n = 2;
        while (taken.contains(lowered_name(m.name + " " + std::to_string(n)))) ++n;
        m.id += "-" + std::to_string(n);
        m.name += " " + std::to_string(n);
        taken.insert(lowered_name(m.name));
        seen.insert(lowered_name(m.name));
    }
    return out;
}

}  // namespace

// Tries the strictest match first and looser ones after it, and returns on the first hit. The
// result points into `manifest`, which must outlive it.
Result<const Articulation*> select_articulation(const Manifest& manifest, std::string_view request) {
    std::vector<const Articulation*> candidates;
    for (const Articulation& a : manifest.articulations) {
        if (is_playable(a)) candidates.push_back(&a);
    }
    // Its id, then its name, as typed (any case) before the letters-and-digits
    // key: "legato?" is not "Legato!", whose id "legato" has that key.
    const std::string want = lowered_name(request);
    // All ids are compared before any name, so an articulation's id wins over an equal name that
    // stands earlier in the manifest.
    for (const Articulation* a : candidates)
        if (unicode_lowercase(a->id) == want) return a;
    for (const Articulation* a : candidates)
        if (unicode_lowercase(a->name) == want) return a;
    const std::string key = name_key(request);
    for (const Articulation* a : candidates) {
        if (name_key(a->id) == key || name_key(a->name) == key) return a;
    }
    std::vector<const Articulation*> partial;
    // An empty key, from a request without letters or digits, is found inside every string and
    // would match every candidate.
    if (!key.empty()) {
        for (const Articulation* a : candidates) {
            std::string id = name_key(a->id), name = name_key(a->name);
            // Works in both directions for ids: "lega" is part of "legato", and a request such as
            // "violin legato" contains it.
            if (id.find(key) != std::string::npos || name.find(key) != std::string::npos ||
                key.find(id) != std::string::npos) {
                partial.push_back(a);
            }
        }
    }
    // A partial match counts when it is the single one. "stacca" with both "staccato" and
    // "staccatissimo" present is refused, and the error lists the ids to choose from.
    if (partial.size() == 1) return partial[0];
    std::string ids;
    for (const Articulation* a : candidates) ids += (ids.empty() ? "" : ", ") + a->id;
    return fail(manifest.name + " has no articulation '" + std::string(request) + "'. Articulations: " + ids);
}

// Starts from the built-in's defaults and lays the manifest's own values over them. Keys that are
// not parameters of the built-in are dropped, and values are brought into range: 3 for a parameter
// from 0 to 1 becomes 1.
ParamMap play_params(const Manifest& manifest) {
    ParamMap params = default_param_map("sampled");
    const BuiltinDescriptor* d = find_builtin("sampled");
    for (const auto& [key, value] : manifest.play) {
        // Without a descriptor there are no ranges to clamp to, so the defaults stand alone.
        if (!d) break;
        for (const ParamDescriptor& p : d->params) {
            if (p.key == key && params.contains(std::string(key))) params[std::string(key)] = std::clamp(value, p.min, p.max);
        }
    }
    return params;
}

json::Value instrument_summary_json(const InstrumentEntry& e, const std::vector<InstrumentInMemory>& loaded) {
    json::Value o = json::Value::object();
    o["about"] = e.about;
    o["articulations"] = e.articulations;
    o["credit"] = e.credit;
    o["disk_mb"] = rounded_mb(e.disk_bytes);
    o["family"] = e.family;
    o["id"] = e.id;
    o["license"] = e.license;
    for (const InstrumentInMemory& l : loaded) {
        // Memory is matched by display name and the first hit is used; an instrument that is not
        // loaded has no "memory_mb" at all, rather than 0.
        if (l.label == e.name) {
            o["memory_mb"] = rounded_mb(l.memory);
            break;
        }
    }
    o["name"] = e.name;
    o["outputs"] = e.outputs;
    o["path"] = path_text(e.path);
    // A count, left out when it is zero. An import puts a list of texts under the same key.
    if (e.problems != 0) o["problems"] = e.problems;
    o["profile"] = e.profile;
    o["range"] = json::Value::array({sfz_note_name(e.range[0]), sfz_note_name(e.range[1])});
    o["samples"] = e.samples;
    o["strings"] = e.strings;
    o["tags"] = e.tags;
    if (e.thumb) o["thumb"] = path_text(*e.thumb);
    return o;
}

CommandOutcome sampled_list_command(std::string_view name, const json::Value& args, CommandContext&) {
    if (name != "sampled_instruments") return CommandOutcome::not_handled();
    const fs::path folder = instruments_dir();
    std::vector<std::string> words;
    // Every word of the query has to occur somewhere in the entry's text, in any order. Without a
    // query the list stays empty, and the test below then lets every entry through.
    if (std::optional<std::string> q = get_opt_str_arg(args, "query")) {
        for (std::string_view w : split_blanks(*q)) words.push_back(unicode_lowercase(w));
    }
    std::optional<std::string> family;
    if (std::optional<std::string> f = get_opt_str_arg(args, "family")) family = unicode_lowercase(*f);
    std::vector<InstrumentInMemory> loaded = loaded_instruments();
    json::Value installed = json::Value::array();
    for (const InstrumentEntry& e : list_library_instruments()) {
        // The family must be equal as a whole, apart from case; a part of it matches through the
        // query instead.
        if (family && unicode_lowercase(e.family) != *family) continue;
        std::string text = search_text(e);
        if (!std::all_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; })) {
            continue;
        }
        installed.push_back(instrument_summary_json(e, loaded));
    }
    json::Value reply = json::Value::object();
    reply["folder"] = path_text(folder);
    reply["installed"] = std::move(installed);
    return CommandOutcome::reply(std::move(reply));
}

// Both commands do all their checks before they write to the context, so an error leaves the
// plug-in's state and parameters as they were.
CommandOutcome sampled_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (ctx.builtin != "sampled" || (name != "sampled_load" && name != "sampled_articulation")) {
        return CommandOutcome::not_handled();
    }
    if (name == "sampled_load") {
        const fs::path folder = instruments_dir();
        Result<std::string> request = get_str_arg(args, "instrument");
        if (!request) return CommandOutcome::error(request.error());
        std::optional<InstrumentEntry> entry = find_library_instrument(*request);
        if (!entry) return CommandOutcome::error("no instrument '" + *request + "' in " + path_text(folder));
        Result<Manifest> manifest = load_manifest(entry->path);
        if (!manifest) return CommandOutcome::error(manifest.error());
        std::optional<std::string> articulation;
        if (std::optional<std::string> wanted = get_opt_str_arg(args, "articulation")) {
            Result<const Articulation*> a = select_articulation(*manifest, *wanted);
            if (!a) return CommandOutcome::error(a.error());
            // Stores the id that was found, not the text typed, so the saved state doesn't depend
            // on the loose matching. Without the argument the field stays empty.
            articulation = (*a)->id;
        }
        ctx.state = write_sampled_asset({path_text(entry->path), manifest->id, articulation});
        // An absent "keep_params" is not equal to `true`, so loading replaces the parameters
        // unless the caller asks to keep them.
        if (bool_arg(args, "keep_params") != true) ctx.params = play_params(*manifest);
        json::Value reply = json::Value::object();
        reply["id"] = manifest->id;
        reply["loaded"] = manifest->name;
        return CommandOutcome::reply(std::move(reply));
    }
    // Reads the asset back from the state and changes the articulation in it; the instrument's
    // path and id are written again as they were read, and the parameters are not touched.
    SampledAsset asset = parse_sampled_asset(ctx.state);
    std::optional<fs::path> folder = resolve_instrument_folder(asset);
    if (!folder) return CommandOutcome::error("this Ulvan has no instrument loaded");
    Result<Manifest> manifest = load_manifest(*folder);
    if (!manifest) return CommandOutcome::error(manifest.error());
    Result<std::string> request = get_str_arg(args, "articulation");
    if (!request) return CommandOutcome::error(request.error());
    Result<const Articulation*> a = select_articulation(*manifest, *request);
    if (!a) return CommandOutcome::error(a.error());
    asset.articulation = (*a)->id;
    ctx.state = write_sampled_asset(asset);
    json::Value reply = json::Value::object();
    reply["articulation"] = (*a)->id;
    return CommandOutcome::reply(std::move(reply));
}

CommandOutcome sfz_import_command(std::string_view name, const json::Value& args, CommandContext&) {
    if (name != "sampled_import_sfz") return CommandOutcome::not_handled();
    const fs::path library = instruments_dir();
    Result<std::string> path_arg = get_str_arg(args, "path");
    // An empty path would walk the working folder; it is refused as absent.
    if (!path_arg || path_arg->empty()) return CommandOutcome::error(missing_arg_text("path"));
    fs::path path = platform::path_from_utf8(*path_arg);
    // Resolved against the working folder. Should that be unavailable, the path goes on as it is.
    if (path.is_relative()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (!ec) path = cwd / path;
    }
    std::optional<std::string> id = get_opt_str_arg(args, "id");
    std::optional<std::string> display = get_opt_str_arg(args, "name");
    std::optional<std::string> license = get_opt_str_arg(args, "license");
    std::optional<std::string> credit = get_opt_str_arg(args, "credit");
    const bool copy = bool_arg(args, "copy") == true;

    std::error_code ec;
    std::vector<fs::path> files;
    // A path that doesn't exist is no directory either, so it is taken as a single file and the
    // import reports the trouble.
    if (fs::is_directory(path, ec)) {
        files = find_sfz_files(path);
        if (files.empty()) return CommandOutcome::error("no .sfz files in " + path_text(path));
    } else {
        files.push_back(path);
    }
    const bool folder_import = fs::is_directory(path, ec);
    std::vector<InstrumentInMemory> loaded = loaded_instruments();

    json::Value imported = json::Value::array();
    json::Value failed = json::Value::array();
    std::vector<std::string> errors;
    const std::vector<MadeName> made = folder_import ? folder_import_names(path, files, id, display) : std::vector<MadeName>{};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        SfzImportOptions options{id, display, license, credit, copy};
        // Depends on the path being a folder, not on the number of files: a folder with just
        // "main.sfz" and the id "orch" gives "orch-main", while the file given directly is passed
        // "orch" itself.
        if (folder_import) {
            options.id = made[i].id;
            options.name = made[i].name;
            options.id_made = true;
        }
        Result<SfzImportResult> result = import_sfz(file, library, options);
        // One failing file doesn't stop the others; it is noted with its path for the reply, and
        // its text is kept in case nothing succeeds.
        if (!result) {
            json::Value f = json::Value::object();
            f["error"] = result.error();
            f["sfz"] = path_text(file);
            failed.push_back(std::move(f));
            errors.push_back(result.error());
            continue;
        }
        InstrumentEntry entry = build_instrument_entry(result->folder, result->manifest);
        json::Value summary = instrument_summary_json(entry, loaded);
        summary["report"] = import_report_value(result->report);
        std::vector<std::string> problems = check_manifest(result->manifest, result->folder);
        if (!problems.empty()) {
            // At most twelve texts are sent, so 40 problems arrive as the first 12. They replace
            // the count the summary may have set.
            if (problems.size() > 12) problems.resize(12);
            summary["problems"] = problems;
        }
        imported.push_back(std::move(summary));
    }
    // The command fails as a whole when no file came through, with the messages joined by "; ". If
    // two of three files succeed, the reply has two under "imported" and one under "failed".
    if (imported.empty()) {
        std::string text;
        for (const std::string& e : errors) text += (text.empty() ? "" : "; ") + e;
        return CommandOutcome::error(text);
    }
    json::Value reply = json::Value::object();
    reply["failed"] = std::move(failed);
    reply["folder"] = path_text(library);
    reply["imported"] = std::move(imported);
    return CommandOutcome::reply(std::move(reply));
}

}  // namespace quelvor
