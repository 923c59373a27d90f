#include "commands/sampled/recording_commands.h"

#include <optional>
#include <system_error>

#include "commands/command_args.h"
#include "commands/sampled/sampled_commands.h"
#include "dsp/sampled/instrument_load.h"
#include "files/folder_entries.h"
#include "files/item_lock.h"
#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "dsp/sampled/recording/listen/note_finding.h"
#include "dsp/sampled/recording/recipe.h"
#include "dsp/sampled/sfz/sfz_import.h"
#include "services/audio/output_file.h"
#include "services/paths/folder_replace.h"
#include "services/paths/paths.h"
#include "services/paths/save_claim.h"
#include "services/settings/files.h"
#include "services/text/unicode_text.h"

namespace quelvor {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view k_no_notes = "No single notes found. Play one note at a time with a short gap between them.";

bool lies_under(const fs::path& folder, const fs::path& library) {
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path l = fs::weakly_canonical(library, ec);
    if (ec) return false;
    auto fi = f.begin();
    for (auto li = l.begin(); li != l.end(); ++li, ++fi) {
        if (li->empty()) continue;  // a trailing separator
        if (fi == f.end() || *fi != *li) return false;
    }
    return fi != f.end();
}

std::vector<std::string> dynamics_of(const json::Value& args) {
    std::vector<std::string> out;
    const json::Value* list = args.is_object() ? json::member(args, "dynamics") : nullptr;
    if (list && list->is_array())
        for (const auto& v : *list)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// What the library listing says of the instrument, made afresh from its folder.
json::Value summary_of(const fs::path& folder, const Manifest& manifest) {
    return instrument_summary_json(build_instrument_entry(folder, manifest), loaded_instruments());
}

json::Value reply_for(const fs::path& folder, const RecordingBuild& build) {
    json::Value reply = json::Value::object();
    reply["folder"] = path_text(folder);
    reply["instrument"] = summary_of(folder, build.manifest);
    reply["report"] = build.report;
    return reply;
}

// A build ran under a hidden working name: before it is swapped in, its id,
// the report's id and folder name the instrument's own folder, so that the
// swap is the last step and a build stopped at any step leaves an
// instrument whole.
Status settle(const fs::path& work, const fs::path& folder, RecordingBuild& built) {
    const std::string id = path_text(folder.filename());
    built.manifest.id = id;
    // The writers give the reason; the command names the file.
    if (auto written = write_manifest(built.manifest, work); !written)
        return fail("cannot write " + path_text(work / "instrument.json") + ": " + written.error());
    built.report["id"] = id;
    built.report["dir"] = path_text(folder);
    // (the sample paths are relative, so the work folder answers for its place)
    built.report["problems"] = check_manifest(built.manifest, work);
    if (auto written = replace_file_system_text(work / "report.json", json::write_pretty(built.report)); !written)
        return fail("cannot write " + path_text(work / "report.json") + ": " + written.error());
    return {};
}

std::string instrument_save_busy_error(std::string_view name) {
    return "another save of the instrument '" + std::string(trim_unicode(name)) + "' is under way";
}

// (never std::filesystem::remove_all: under mingw it lists no folder past
// MAX_PATH, where a long instrument name puts these, and was seen to spin)
void remove_quietly(const fs::path& p) { (void)remove_folder_tree(p); }

// Copies what `from` holds into the folder `to`, but its entry `left_out`;
// listed by the platform, since a long instrument name puts these folders
// past the path length that std::filesystem's listing reaches under mingw.
// Error: "cannot copy {path}: {reason}".
Status copy_tree(const fs::path& from, const fs::path& to, std::string_view left_out = {}) {
    int error = 0;
    const auto entries = platform::folder_entries(from, &error);
    if (!entries) return fail("cannot copy " + path_text(from) + ": " + system_error_text(error));
    for (const fs::path& name : *entries) {
        if (!left_out.empty() && name == platform::path_from_utf8(left_out)) continue;
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(from / name, ec))) {
            fs::create_directories(to / name, ec);
            if (!ec) {
                if (Status inner = copy_tree(from / name, to / name); !inner) return inner;
            }
        } else {
            fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing, ec);
        }
        if (ec) return fail("cannot copy " + path_text(from / name) + ": " + ec.message());
    }
    return {};
}

CommandOutcome add_take(const json::Value& args, const fs::path& library) {
    auto entry = instrument_from_args(args, library);
    if (!entry) return CommandOutcome::error(entry.error());
    auto path = get_str_arg(args, "path");
    if (!path) return CommandOutcome::error(path.error());
    const fs::path take = make_absolute(platform::path_from_utf8(*path));
    const fs::path folder = entry->path;
    // One rebuild or build of an instrument at a time, in any process.
    const platform::ItemLock lock(item_lock_file(folder));
    if (lock.busy()) return CommandOutcome::error(instrument_save_busy_error(entry->name));
    auto text = read_utf8_file(folder / "recording.json");
    if (!text) return CommandOutcome::error("that instrument was not made from a recording");
    auto recipe = read_recipe(*text);
    if (!recipe) return CommandOutcome::error(recipe.error());

    // The rebuild runs on a copy beside the instrument; the earlier samples and
    // files stay until the copy has built.
    const fs::path work = platform::temporary_path_beside(folder, ".rebuild", ".");
    remove_quietly(work);
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) {
        remove_quietly(work);
        return CommandOutcome::error("cannot make " + path_text(work) + ": " + ec.message());
    }
    // the rebuild makes its samples anew, so the old ones are not copied
    if (Status copied = copy_tree(folder, work, "samples"); !copied) {
        remove_quietly(work);
        return CommandOutcome::error(copied.error());
    }
    Recipe grown = *recipe;
    if (auto added = add_recording_take(work, grown, take, dynamics_of(args)); !added) {
        remove_quietly(work);
        return CommandOutcome::error(added.error());
    }
    auto built = build_from_recording(work);
    if (built) {
        if (auto settled = settle(work, folder, *built); !settled) built = fail(settled.error());
    }
    if (!built) {
        remove_quietly(work);  // withdraws the take: the instrument itself was never touched
        return CommandOutcome::error(built.error());
    }
    const fs::path old = platform::temporary_path_beside(folder, ".old", ".");
    remove_quietly(old);
    fs::rename(folder, old, ec);
    if (!ec) fs::rename(work, folder, ec);
    if (ec) {
        std::string text_error = "cannot replace " + path_text(folder) + ": " + ec.message();
        std::error_code back;
        if (!fs::exists(folder)) fs::rename(old, folder, back);
        remove_quietly(work);
        if (back) text_error += "; the earlier instrument could not be restored: " + back.message();
        return CommandOutcome::error(text_error);
    }
    remove_quietly(old);
    return CommandOutcome::reply(reply_for(folder, *built));
}

CommandOutcome from_recording(const json::Value& args, const fs::path& library) {
    RecordingArgs ra;
    ra.dynamics = dynamics_of(args);
    ra.id = get_opt_str_arg(args, "id");
    ra.name = get_opt_str_arg(args, "name");
    ra.family = get_opt_str_arg(args, "family");
    ra.license = get_opt_str_arg(args, "license");
    ra.credit = get_opt_str_arg(args, "credit");
    auto path = get_str_arg(args, "path");
    if (!path) return CommandOutcome::error(path.error());
    auto made = new_instrument_from_recording(make_absolute(platform::path_from_utf8(*path)), library, ra);
    if (!made) return CommandOutcome::error(made.error());
    return CommandOutcome::reply(reply_for(made->folder, made->build));
}

CommandOutcome report(const json::Value& args, const fs::path& library) {
    auto entry = instrument_from_args(args, library);
    if (!entry) return CommandOutcome::error(entry.error());
    auto text = read_utf8_file(entry->path / "report.json");
    auto parsed = text ? json::parse(*text) : Result<json::Value>(fail(""));
    if (!parsed) return CommandOutcome::error(entry->name + " was not made from a recording");
    json::Value reply = json::Value::object();
    reply["report"] = std::move(*parsed);
    return CommandOutcome::reply(std::move(reply));
}

}  // namespace

fs::path make_absolute(const fs::path& path) {
    if (path.is_absolute()) return path;
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? path : here / path;
}

Result<InstrumentEntry> instrument_from_args(const json::Value& args, const fs::path& library) {
    auto request = get_str_arg(args, "instrument");
    if (!request) return fail(request.error());
    auto found = find_instrument(library, *request);
    // commands write only inside the library
    if (!found || !lies_under(found->path, library))
        return fail("no instrument '" + *request + "' in " + path_text(library));
    return *found;
}

Result<NewRecordedInstrument> new_instrument_from_recording(const fs::path& take, const fs::path& library,
                                                            const RecordingArgs& args) {
    std::string stem = "recording";
    if (take.has_filename()) {
        const std::string file = path_text(take.filename());
        const auto dot = file.rfind('.');
        stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    }
    const bool named = args.name && !trim_unicode(*args.name).empty();
    const std::string name = named ? *args.name : title_case_name(stem);
    // A given id names its folder, but never takes the id of another
    // instrument the listings give; one made from the name leaves another
    // instrument's folder alone. One build of an instrument at a time, in
    // any process; the id is chosen under the locks, so a build of another
    // name of the same slug running now leaves this one the next id.
    const auto by_name = instrument_folder_chooser(library, name, name);
    const SaveClaim claim(library, name, instrument_name_in, [&](const HeldId& passed_over) {
        return args.id ? NamedSave{given_instrument_id(*args.id), {}} : by_name(passed_over);
    });
    const NamedSave& target = claim.target();
    const std::string& id = target.member;
    if (id.empty()) return fail("the instrument needs a name");
    if (claim.busy()) return fail(instrument_save_busy_error(name));
    const fs::path folder = library / id;
    std::error_code ec;
    if ((fs::exists(folder, ec) && !fs::exists(folder / "recording.json", ec)) ||
        (args.id && instrument_id_held_elsewhere(library, id)))
        return fail("an instrument with the id " + id + " already exists; choose another name");
    // The same name's instrument elsewhere is replaced only when it too was recorded.
    for (const fs::path& old : target.replaced)
        if (!fs::exists(old / "recording.json", ec))
            return fail("an instrument with the id " + path_text(old.filename()) +
                        " already exists; choose another name");

    auto audio = load_take_audio(take);
    if (!audio) return fail(audio.error());
    if (find_single_notes(mix_to_mono(*audio)).notes.empty()) return fail(std::string(k_no_notes));

    // Built beside its place and swapped in after success.
    const fs::path work = platform::temporary_path_beside(folder, ".new", ".");
    remove_quietly(work);
    fs::create_directories(work / "source", ec);
    if (ec) return fail("cannot make " + path_text(work / "source") + ": " + ec.message());
    Recipe recipe{.name = name,
                  .family = args.family.value_or(""),
                  .license = args.license.value_or(""),
                  .credit = args.credit.value_or("")};
    if (auto added = add_recording_take(work, recipe, take, args.dynamics); !added) {
        remove_quietly(work);
        return fail(added.error());
    }
    auto built = build_from_recording(work);
    if (built) {
        if (auto settled = settle(work, folder, *built); !settled) built = fail(settled.error());
    }
    if (!built) {
        remove_quietly(work);
        return fail(built.error());
    }
    // This id's instrument goes aside first, then the same name's under an
    // id an earlier build gave it, as this one's older, before this one
    // comes in: no step lists the name beside the new one, and a kill at any
    // step loses no save (a listing puts the later of the two back here if
    // this one never comes; stopped before the second, both stay as they
    // were).
    const fs::path old = platform::temporary_path_beside(folder, ".old", ".");
    const fs::path older = platform::temporary_path_beside(folder, ".older", ".");
    remove_quietly(old);
    remove_quietly(older);
    bool had_old = false;
    if (fs::exists(folder, ec)) {
        fs::rename(folder, old, ec);
        if (ec) {
            remove_quietly(work);
            return fail("cannot replace " + path_text(folder) + ": " + ec.message());
        }
        had_old = true;
        replace_step_taken();
    }
    const auto put_old_back = [&] {
        std::error_code back;
        if (had_old) fs::rename(old, folder, back);
    };
    std::optional<fs::path> older_from;
    if (!target.replaced.empty()) {
        fs::rename(target.replaced.front(), older, ec);
        if (ec) {
            put_old_back();
            remove_quietly(work);
            return fail("cannot replace " + path_text(target.replaced.front()) + ": " + ec.message());
        }
        older_from = target.replaced.front();
        replace_step_taken();
    }
    fs::rename(work, folder, ec);
    if (ec) {
        std::error_code back;
        if (older_from) fs::rename(older, *older_from, back);
        put_old_back();
        remove_quietly(work);
        return fail("cannot replace " + path_text(folder) + ": " + ec.message());
    }
    replace_step_taken();
    remove_quietly(old);
    remove_quietly(older);
    for (std::size_t i = 1; i < target.replaced.size(); ++i) retire_instrument_folder(target.replaced[i], folder);
    return NewRecordedInstrument{folder, std::move(*built)};
}

CommandOutcome run_recording_command(std::string_view name, const json::Value& args) {
    const fs::path library = instruments_dir();
    if (name == "sampled_recording_add") return add_take(args, library);
    if (name == "sampled_from_recording") return from_recording(args, library);
    if (name == "sampled_recording_report") return report(args, library);
    return CommandOutcome::error("unknown recording command");
}

CommandOutcome recording_command(std::string_view name, const json::Value& args, CommandContext&) {
    // the chain asks every row in turn: names of other rows go on down
    if (name != "sampled_recording_add" && name != "sampled_from_recording" && name != "sampled_recording_report")
        return CommandOutcome::not_handled();
    return run_recording_command(name, args);
}

}  // namespace quelvor
