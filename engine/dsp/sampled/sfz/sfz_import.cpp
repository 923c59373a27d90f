/*
 * Turns one SFZ file into an instrument folder in the library. The text is parsed, a claim settles
 * the id, the regions become a manifest and a report, and licence and description are filled in
 * before the instrument folder is touched. A copying import then converts the samples and swaps
 * them in together with the new manifest; an in-place import writes the manifest alone. Folders
 * the new instrument replaces are retired only after its manifest is written, and the report file
 * comes last. A guard object removes a folder made here when the import returns early.
 */
#include "dsp/sampled/sfz/sfz_import.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/sfz/sfz_articulations.h"
#include "dsp/sampled/sfz/sfz_convert.h"
#include "dsp/sampled/sfz/sfz_parser.h"
#include "files/folder_entries.h"
#include "files/safe_write.h"
#include "services/audio/output_file.h"
#include "services/paths/paths.h"
#include "services/paths/save_claim.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

// A missing option and one of white space alone are treated alike.
bool blank(const std::optional<std::string>& s) { return !s || trim_unicode(*s).empty(); }

// Only the last extension goes: "Piano.v2.sfz" gives "Piano.v2". A name whose only dot comes first
// is kept whole, so the result is not empty.
std::string sfz_stem(const fs::path& path) {
    std::string name = path_text(path.filename());
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Changes ASCII letters only, so the bytes of longer UTF-8 characters stay as they are.
std::string upper_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// At most the first `limit` bytes of a regular file; empty when unreadable
// or not UTF-8.
std::string read_head(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    // A file shorter than the limit would otherwise leave zero bytes at the end of the text.
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A cut in the middle of a character is not the file's fault.
    std::size_t keep = text.size();
    // A UTF-8 character has at most four bytes, so a few dropped bytes repair a cut. Text still
    // invalid after that was not UTF-8 to begin with and gives an empty string.
    for (std::size_t back = 0; back < 4 && keep > 0 && is_valid_utf8(text) == false; ++back) {
        text.resize(--keep);
    }
    return is_valid_utf8(text) ? text : std::string();
}

// The optional keys are left out when unset, not written as null. The order of the assignments is
// the key order of the written report.
json::Record summary_record(const ArticulationSummary& s) {
    json::Record o = json::Record::object();
    o["id"] = s.id;
    o["name"] = s.name;
    o["kind"] = s.kind;
    if (s.keyswitch) o["keyswitch"] = *s.keyswitch;
    if (s.for_id) o["for"] = *s.for_id;
    o["zones"] = s.zones;
    o["layers"] = s.layers;
    o["round_robins"] = s.round_robins;
    return o;
}

// `J` is the record type for the report file or the value type for replies, so both forms come
// from the same code.
template <class J>
J counts(const std::map<std::string, std::uint64_t>& m) {
    J o = J::object();
    for (const auto& [k, v] : m) o[k] = v;
    return o;
}

// The one place that lays out the report. A key added here appears both in "sfz-import.json" and
// in the reply value.
template <class J>
J report_json(const SfzImportReport& r) {
    J o = J::object();
    o["sfz"] = r.sfz;
    o["regions"] = r.regions;
    o["imported_regions"] = r.imported_regions;
    o["skipped"] = counts<J>(r.skipped);
    o["profile"] = r.profile;
    o["family"] = r.family;
    o["range"] = J::array({r.range[0], r.range[1]});
    J arts = J::array();
    // A summary is always built as a record and then converted to `J`, which keeps its fields the
    // same in both forms.
    for (const ArticulationSummary& s : r.articulations) arts.push_back(J(summary_record(s)));
    o["articulations"] = std::move(arts);
    o["used"] = counts<J>(r.used);
    o["ignored"] = counts<J>(r.ignored);
    o["ignored_control"] = r.ignored_control;
    o["skipped_headers"] = counts<J>(r.skipped_headers);
    o["notes"] = r.notes;
    o["missing_files"] = r.missing_files;
    o["files"] = r.files;
    return o;
}

// Gives the tallies in the form {"reason": 2, "other": 1} for the error message; a length above 1
// means an entry already follows the brace.
std::string skipped_text(const std::map<std::string, std::uint64_t>& skipped) {
    std::string out = "{";
    for (const auto& [reason, count] : skipped) {
        if (out.size() > 1) out += ", ";
        out += "\"" + reason + "\": " + std::to_string(count);
    }
    return out + "}";
}

}  // namespace

// Only the first character of a word changes, so "grand-PIANO" gives "Grand PIANO". Runs of
// separators give no empty words, and a text of separators alone gives an empty name.
std::string title_case_name(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    auto is_sep = [](char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; };
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_sep(text[end])) ++end;
        if (end > start) {
            std::string_view word = text.substr(start, end - start);
            std::size_t pos = 0;
            // Moves `pos` past one whole character, so an accented first letter is not split
            // between its bytes.
            next_code_point(word, pos);
            if (!out.empty()) out.push_back(' ');
            out += unicode_uppercase(word.substr(0, pos));
            out += word.substr(pos);
        }
        start = end + 1;
    }
    return out;
}

SfzLicense detect_sfz_license(const fs::path& sfz_folder) {
    SfzLicense result;
    fs::path folder = sfz_folder.empty() ? fs::path(".") : sfz_folder;
    // Level 0 is the SFZ's own folder, and levels 1 and 2 are the two above it.
    for (int level = 0; level < 3; ++level) {
        std::error_code ec;
        // (listed by the platform: std::filesystem's listing fails or lists
        // another folder past 260 characters under mingw)
        if (const auto entries = platform::folder_entries(folder))
            for (const fs::path& entry : *entries) {
                const fs::path path = folder / entry;
                std::error_code type_ec;
                // Leaves out folders that carry such a name, for instance one called "licenses".
                if (!fs::is_regular_file(path, type_ec)) continue;
                std::string name = unicode_lowercase(path_text(entry));
                bool licence = name.size() >= 7 && (name.starts_with("license") || name.starts_with("licence") ||
                                                     name.starts_with("copying"));
                if (licence || (name.size() >= 6 && name.starts_with("readme"))) result.candidates.push_back(path);
            }
        // The nearest folder with a candidate ends the climb, so a file further up cannot override
        // it, even when the near one names no known licence.
        if (!result.candidates.empty()) break;
        fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) {
            // A relative path such as "." runs out of parents in its text before it does on disk.
            // It is made absolute here so that the climb can go on.
            if (folder.is_relative()) {
                parent = fs::weakly_canonical(folder, ec).parent_path();
                if (ec || parent == folder) break;
            } else {
                break;
            }
        }
        folder = parent;
    }
    // The outcome does not depend on the order of the files: CC0 ends the search and replaces what
    // was found, 4.0 replaces 3.0, and 3.0 is taken only while nothing is set.
    for (const fs::path& file : result.candidates) {
        // The text is put in capitals so that the capital phrases below match any ASCII letter
        // case.
        std::string text = upper_ascii(read_head(file, sfz_license_read_limit));
        auto has = [&](std::string_view w) { return text.find(w) != std::string::npos; };
        if (has("CC0") || has("PUBLIC DOMAIN DEDICATION")) {
            result.license = "CC0-1.0";
            break;
        }
        if (has("ATTRIBUTION 4.0") || has("CC-BY 4.0") || has("CC BY 4.0")) {
            result.license = "CC-BY-4.0";
        } else if ((has("ATTRIBUTION 3.0") || has("CC-BY 3.0") || has("CC BY 3.0")) && result.license.empty()) {
            result.license = "CC-BY-3.0";
        }
    }
    return result;
}

std::string sfz_about(const Manifest& manifest, const SfzImportReport& report, const fs::path& sfz_path) {
    std::string kind = manifest.family.empty() ? "Sampled instrument" : "Sampled " + manifest.family;
    std::uint64_t layers = 0, rrs = 0, switched = 0;
    for (const ArticulationSummary& s : report.articulations) {
        // Release and other helper articulations would distort the figures for what is played
        // directly, so they are left out of all three.
        if (s.kind != "sustain" && s.kind != "oneshot") continue;
        // The largest value of any one articulation, not the sum: two articulations with 3 and 4
        // layers are described as 4.
        layers = std::max(layers, s.layers);
        rrs = std::max(rrs, s.round_robins);
        if (s.keyswitch) ++switched;
    }
    std::string facts = std::to_string(layers) + " velocity layer" + (layers == 1 ? "" : "s");
    // One round robin means no alternation, so it is not mentioned.
    if (rrs >= 2) facts += ", " + std::to_string(rrs) + " round robins";
    if (std::any_of(manifest.articulations.begin(), manifest.articulations.end(),
                    [](const Articulation& a) { return a.kind == "release"; })) {
        facts += ", release samples";
    }
    if (switched > 0) facts += ", " + std::to_string(switched) + " keyswitched articulations";
    std::string unused;
    if (!report.ignored.empty()) {
        // Counts distinct entries, not how often they occur in the SFZ.
        unused = "; " + std::to_string(report.ignored.size()) + " SFZ opcodes not used, listed in sfz-import.json";
    }
    return kind + ": " + facts + ". Imported from " + path_text(sfz_path.filename()) + " (" +
           std::to_string(report.imported_regions) + " regions" + unused + ").";
}

std::string import_report_json(const SfzImportReport& report) {
    return json::write_pretty(report_json<json::Record>(report));
}

json::Value import_report_value(const SfzImportReport& report) { return report_json<json::Value>(report); }

void articulations_to_json(json::Value& reply, const std::vector<ArticulationSummary>& summaries) {
    json::Value arts = json::Value::array();
    for (const ArticulationSummary& s : summaries) arts.push_back(json::Value(summary_record(s)));
    reply["articulations"] = std::move(arts);
}

Result<SfzImportResult> import_sfz(const fs::path& sfz_path, const fs::path& library, const SfzImportOptions& options) {
    std::error_code ec;
    if (!fs::is_regular_file(sfz_path, ec)) return fail(path_text(sfz_path) + " is not an SFZ file");
    Result<ParsedSfz> parsed = parse_sfz(sfz_path);
    if (!parsed) return fail(parsed.error());
    // Refused here, before the work that grows with the number of regions begins.
    if (parsed->regions.size() > sfz_max_regions) return fail(path_text(sfz_path) + " is too large to import");

    std::string name = blank(options.name) ? title_case_name(sfz_stem(sfz_path)) : *options.name;
    // A given id names its folder, whatever it holds, but never takes the id
    // of another instrument the listings give; one made from a name leaves
    // another instrument's folder alone.
    const bool id_given = !blank(options.id) && !options.id_made;
    // Without an id, the id is derived from the name, which is itself derived from the file when
    // it is blank.
    const std::string& id_text = blank(options.id) ? name : *options.id;
    // Another process's import or recording may hold the folder, or one of
    // this name; the id is chosen under their locks, so an import of another
    // name of the same slug running now leaves this one the next id.
    const auto by_name = instrument_folder_chooser(library, id_text, name);
    // The claim must stay a local of this function: it lives until the return and so covers all
    // the writing below. A given id yields the same target whatever was passed over, while an id
    // made from a name may move on to another.
    const SaveClaim claim(library, name, instrument_name_in, [&](const HeldId& passed_over) {
        return id_given ? NamedSave{given_instrument_id(id_text), {}} : by_name(passed_over);
    });
    // Both references point into `claim`, which outlives their last use.
    const NamedSave& target = claim.target();
    const std::string& id = target.member;
    if (id.empty()) return fail("give the instrument an id");
    if (id_given && instrument_id_held_elsewhere(library, id))
        return fail("an instrument with the id " + id + " already exists; choose another name");
    if (claim.busy()) return fail("an import into " + path_text(library / id) + " is already running");

    auto [manifest, report] = interpret_sfz_regions(sfz_path, *parsed, name);
    // Tested before the instrument folder is made or changed, so an SFZ without playable regions
    // leaves an earlier import as it was.
    if (manifest.articulations.empty()) {
        std::string reason = report.regions > 0
                                 ? "none of its " + std::to_string(report.regions) + " regions could be used (" +
                                       skipped_text(report.skipped) + ")"
                                 : std::string("it has no <region>s (an #include fragment?)");
        return fail(path_text(sfz_path) + " gave no playable instrument: " + reason);
    }
    manifest.id = id;
    SfzLicense licence = detect_sfz_license(sfz_path.parent_path());
    // A licence passed in the options wins over the detected one even when it is empty, unlike a
    // blank name or id, which counts as not given.
    manifest.license = options.license ? *options.license : licence.license;
    manifest.credit = options.credit.value_or("");
    manifest.source = path_text(sfz_path);
    manifest.about = sfz_about(manifest, report, sfz_path);

    fs::path folder = library / id;
    // A new folder that replaces the same name's instrument under an id an
    // earlier build gave it is built hidden and comes in by one rename, with
    // that one set aside as its own just before, so that no step lists the
    // name twice (a listing puts it back if the new one never comes).
    const bool build_hidden = !target.replaced.empty() && !fs::exists(fs::symlink_status(folder, ec));
    // From here on files are written under `built_in`; `folder` is the final place, and the two
    // differ only for a hidden build.
    const fs::path built_in = build_hidden ? platform::temporary_path_beside(folder, ".new", ".") : folder;
    // A leftover at this path would mix with the new files and would also make the guard below
    // take the folder for one it did not make.
    if (build_hidden) (void)remove_folder_tree(built_in);
    // A folder this import makes goes again when the import fails.
    struct NewFolder {
        // Refers to `built_in`, which is declared earlier and therefore still exists when the
        // destructor runs.
        const fs::path& path;
        bool made = false;
        bool keep = false;
        ~NewFolder() {
            // Runs on every early return below. A folder that was there before the import has
            // `made` false and is never removed here.
            if (made && !keep) (void)remove_folder_tree(path);
        }
    } new_folder{built_in};
    // Must be asked before the folder is created. The status is that of a link itself, so a link
    // to nothing counts as existing.
    new_folder.made = !fs::exists(fs::symlink_status(built_in, ec));
    fs::create_directories(built_in, ec);
    if (ec) return fail("cannot make " + path_text(built_in) + ": " + ec.message());
    // What an earlier import into it, stopped part-way, left is settled first.
    settle_samples_swap_locked(built_in);

    // With `copy` the folder gets its own converted samples; without it the manifest goes on
    // naming the files where they are.
    if (options.copy) {
        // Comes before the manifest is written, because the conversion changes the sample entries
        // in it.
        if (Status s = convert_sfz_samples(manifest, built_in, report); !s) return fail(s.error());
        for (const fs::path& file : licence.candidates) {
            std::error_code copy_ec;
            if (fs::is_regular_file(file, copy_ec)) {
                // A licence file that cannot be copied does not fail the import: its error is
                // dropped. Files of the same name from an earlier import are overwritten.
                fs::copy_file(file, built_in / file.filename(), fs::copy_options::overwrite_existing, copy_ec);
            }
        }
        manifest.made["samples"] = "copied";
    } else {
        manifest.made["samples"] = "in place";
    }
    // The import names the file it could not write; the writer gives the reason.
    if (options.copy) {
        // Written beside the new samples first, so that every step of the
        // swap leaves an instrument whole (swap_in_samples).
        if (auto failed = platform::replace_file_contents(built_in / k_new_manifest_file, write_manifest_text(manifest))) {
            (void)remove_folder_tree(built_in / k_new_samples_folder);
            return fail("cannot write " + path_text(built_in / "instrument.json") + ": " +
                        system_error_text(failed->error));
        }
        // Needs both the converted samples and the new manifest file in place, so it comes after
        // the two steps above.
        if (Status s = swap_in_samples(built_in); !s) {
            (void)remove_folder_tree(built_in / k_new_samples_folder);
            // The staged manifest goes together with the staged samples, since one without the
            // other is of no use. The guard does not cover this when the folder already existed.
            fs::remove(built_in / k_new_manifest_file, ec);
            return fail(s.error());
        }
    } else if (Status s = write_manifest(manifest, built_in); !s) {
        return fail("cannot write " + path_text(built_in / "instrument.json") + ": " + s.error());
    }
    if (build_hidden) {
        // The replaced folder is renamed, not deleted, so that it can be put back if the next
        // rename fails.
        const fs::path older = platform::temporary_path_beside(folder, ".older", ".");
        (void)remove_folder_tree(older);
        fs::rename(target.replaced.front(), older, ec);
        // Nothing has moved yet: the old instrument is still in its place and the guard removes
        // the hidden build.
        if (ec) return fail("cannot replace " + path_text(target.replaced.front()) + ": " + ec.message());
        fs::rename(built_in, folder, ec);
        if (ec) {
            std::error_code back;
            // Uses its own error code, so that the message below still gives the reason of the
            // rename that failed.
            fs::rename(older, target.replaced.front(), back);
            return fail("cannot replace " + path_text(folder) + ": " + ec.message());
        }
        // Set only once the new folder has its final name; a return before this point still
        // removes the hidden build.
        new_folder.keep = true;
        (void)remove_folder_tree(older);
        // Starts at 1 because the first replaced folder was the one set aside and removed above.
        for (std::size_t i = 1; i < target.replaced.size(); ++i) retire_instrument_folder(target.replaced[i], folder);
    } else {
        // The manifest is written by now, so the folder must outlive this function whatever
        // happens to the report.
        new_folder.keep = true;
        // The same name's instrument under an id an earlier build gave it goes now.
        for (const fs::path& old : target.replaced) retire_instrument_folder(old, folder);
    }
    // The report is a courtesy: a failure to write it keeps the import.
    if (Result<OutputFile> out = OutputFile::open(folder / "sfz-import.json")) {
        const std::string text = import_report_json(report);
        // The file is finished only when every byte was written, so a short write is not completed
        // as if it were a full report.
        if (std::fwrite(text.data(), 1, text.size(), out->stream()) == text.size()) (void)out->finish();
    }
    // Gives the final folder, not `built_in`, whose path no longer exists after a hidden build.
    return SfzImportResult{folder, std::move(manifest), std::move(report)};
}

}  // namespace quelvor
