/*
 * Answers the "fenlowe_" commands by joining two stores: the live session shared with the split
 * job, and the saved record kept as JSON text in ctx.state. The job's stage, error, progress,
 * splitting flag and result are read under job_lock; the take's positions, the rate and the
 * recording and cancel flags are atomics. A finished split waits in the live session until a
 * status or land command moves it into ctx.state. Saving reads only ctx.state, so a split must
 * land before it can be saved.
 */
#include "commands/fenlowe/fenlowe_cmd.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "dsp/fenlowe/job.h"
#include "dsp/fenlowe/session.h"
#include "files/safe_write.h"
#include "services/audio/output_file.h"
#include "files/utf8_path.h"
#include "services/paths/paths.h"

namespace quelvor {

namespace fs = std::filesystem;
using namespace fenlowe;

json::Value rounded_number(double x, double scale) {
    if (!std::isfinite(x)) return nullptr;
    const double r = std::round(x * scale) / scale;
    // A finite x can still overflow when scaled: 1e308 times 100 is infinite, and the answer is
    // then null, since JSON has no infinity.
    return std::isfinite(r) ? json::Value(r) : json::Value(nullptr);
}

LiveRef fenlowe::stem_session(CommandContext& ctx) { return stem_session(ctx.state); }

namespace {

// Serves both status and land, so a plain status poll also moves a finished split into the state
// text.
json::Value status_reply(CommandContext& ctx) {
    LiveRef s = stem_session(ctx);
    bool landed = false;
    std::optional<StemSession> finished;
    {
        std::lock_guard g(s->job_lock);
        // The swap empties the session's slot, so of several callers just one gets the result and
        // answers landed. Turning it into JSON happens after the lock is released.
        finished.swap(s->finished);
    }
    if (finished) {
        ctx.state = stem_session_json(*finished);
        landed = true;
    }
    // Parsed after the landing above, so a split that has just landed already shows its stems in
    // this answer.
    const StemSession record = parse_stem_session(ctx.state);

    json::Value out = json::Value::object();
    {
        std::lock_guard g(s->job_lock);
        out["stage"] = s->stage;
        out["error"] = s->error ? json::Value(*s->error) : json::Value(nullptr);
        out["progress"] = rounded_number(s->progress, 100.0);
        out["splitting"] = s->splitting;
    }
    const std::uint64_t start = s->recorded_start.load(), end = s->recorded_end.load();
    const double rate = s->engine_rate.load();
    // Also keeps the unsigned subtraction below from wrapping: without a take both times are plain
    // 0.
    const bool recorded = start < end;
    out["recording"] = s->recording.load() != 0;
    // With 156480 samples at 48000 the length is 3.26 s and is answered as 3.3; the start keeps
    // two decimals. A rate of 0 would give infinity or not-a-number, which rounded_number turns
    // into null.
    out["recorded_seconds"] = recorded ? rounded_number(static_cast<double>(end - start) / rate, 10.0) : json::Value(0);
    out["recorded_from"] = recorded ? rounded_number(static_cast<double>(start) / rate, 100.0) : json::Value(0);
    out["landed"] = landed;
    if (record.has_stems()) {
        // Keeps a record with a rate of 0 from dividing by zero. The stems' own times are given
        // unrounded, unlike the take's.
        const double sr = std::max(record.sr, 1.0);
        json::Value stems = json::Value::object();
        stems["name"] = record.name;
        stems["files"] = record.files;
        stems["start_seconds"] = static_cast<double>(record.start) / sr;
        stems["seconds"] = static_cast<double>(record.frames) / sr;
        stems["source"] = record.source;
        out["stems"] = std::move(stems);
    } else {
        out["stems"] = nullptr;
    }
    return out;
}

CommandOutcome save_stems(const json::Value& args, const CommandContext& ctx) {
    const StemSession record = parse_stem_session(ctx.state);
    if (!record.has_stems()) return CommandOutcome::error("nothing split yet");
    const json::Value* dir_arg = json::member(args, "dir");
    if (dir_arg == nullptr || !dir_arg->is_string()) return CommandOutcome::error("missing 'dir'");
    const fs::path dir = platform::path_from_utf8(expand_home_path(dir_arg->get<std::string>()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return CommandOutcome::error("cannot make " + platform::path_to_utf8(dir) + ": " + ec.message());
    // All four or none: every stem is copied under a temporary name first and
    // moved over the earlier export only when all four are written, so a
    // failure (a full disk most often) leaves the earlier four as they were.
    struct Pending {
        fs::path dst;
        std::optional<fs::path> tmp;  // none: the stem already is that file
    };
    // One entry for each stem, in the order of record.files, so pending[k] and record.files[k] are
    // the same stem. The rename loop relies on this to name the file that failed.
    std::vector<Pending> pending;
    // Works on the list as it stands at the call. Its own error code keeps a failed removal from
    // replacing the error being reported.
    auto drop_temporaries = [&] {
        std::error_code ignored;
        for (const Pending& p : pending)
            if (p.tmp) fs::remove(*p.tmp, ignored);
    };
    for (const std::string& file : record.files) {
        const fs::path src = platform::path_from_utf8(file);
        // A path that is empty or ends in a separator has no file name, and dir joined with
        // nothing would be the folder itself.
        if (!src.has_filename()) {
            drop_temporaries();
            return CommandOutcome::error("bad stem file name");
        }
        Pending p{dir / src.filename(), std::nullopt};
        // True when source and target are one file, as when saving into the stems' own folder;
        // copying is then skipped. A target that does not exist yet gives false, perhaps with an
        // error code, and is copied. A missing source also gives false, so the copy reports it.
        if (!fs::equivalent(src, p.dst, ec)) {
            platform::CopyResult copied = platform::copy_to_temporary_beside(src, p.dst);
            if (!copied.temporary) {
                drop_temporaries();
                return CommandOutcome::error("cannot copy " + file + ": " + system_error_text(copied.failure.error));
            }
            p.tmp = std::move(copied.temporary);
        }
        // An error from comparing with a file that does not exist yet is normal for a first export
        // and must not linger.
        ec.clear();
        pending.push_back(std::move(p));
    }
    // Renames within one folder; the first that fails (rare: a folder that
    // changed under the save) ends it and takes the remaining temporaries.
    json::Value saved = json::Value::array();
    for (std::size_t k = 0; k < pending.size(); ++k) {
        if (pending[k].tmp) {
            fs::rename(*pending[k].tmp, pending[k].dst, ec);
            if (ec) {
                const std::string text = "cannot copy " + record.files[k] + ": " + system_error_text(ec.value());
                // Stems before k are already in place and their temporaries are gone. Failing at k
                // = 2 leaves entries 2 and 3 in the list, and only those are removed.
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(k));
                drop_temporaries();
                return CommandOutcome::error(text);
            }
        }
        // Lists a stem that was already in place too, so the answer has one path for each stem, in
        // record order.
        saved.push_back(platform::path_to_utf8(pending[k].dst));
    }
    json::Value out = json::Value::object();
    out["saved"] = std::move(saved);
    return CommandOutcome::reply(std::move(out));
}

}  // namespace

CommandOutcome fenlowe_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    // Checked before stem_session is called, because that call writes an id into the state text,
    // which must not happen to another built-in.
    if (ctx.builtin != "fenlowe") return CommandOutcome::not_handled();
    if (name == "fenlowe_save") return save_stems(args, ctx);
    if (name == "fenlowe_status" || name == "fenlowe_land") return CommandOutcome::reply(status_reply(ctx));
    if (name == "fenlowe_record") {
        LiveRef s = stem_session(ctx);
        const json::Value* on = json::member(args, "on");
        json::Value out = json::Value::object();
        // Only a JSON false switches off; a missing value, 0 or "no" switches on. This comes
        // before the splitting check, so recording can be stopped during a split.
        if (on != nullptr && on->is_boolean() && !on->get<bool>()) {
            (void)set_recording_on(*s, false);
            out["recording"] = false;
            return CommandOutcome::reply(std::move(out));
        }
        {
            std::lock_guard g(s->job_lock);
            if (s->splitting) return CommandOutcome::error("still splitting; wait for it or cancel");
        }
        if (!set_recording_on(*s, true)) return CommandOutcome::error("not enough memory to record");
        out["recording"] = true;
        return CommandOutcome::reply(std::move(out));
    }
    if (name == "fenlowe_split") {
        // "method": "classic" asks for the split that needs no trained model.
        const json::Value* method = json::member(args, "method");
        const bool classic = method != nullptr && method->is_string() && method->get<std::string>() == "classic";
        LiveRef s = stem_session(ctx);
        std::optional<std::filesystem::path> file;
        // A given file makes a recorded take unnecessary. A value that is not text, null included,
        // counts as no file, and then a non-empty take is required.
        if (const json::Value* f = json::member(args, "file"); f != nullptr && f->is_string()) {
            file = platform::path_from_utf8(expand_home_path(f->get<std::string>()));
        } else if (!(s->recorded_start.load() < s->recorded_end.load())) {
            return CommandOutcome::error("nothing recorded yet: press Record and play the song");
        }
        std::optional<std::string> song;
        if (const json::Value* n = json::member(args, "name"); n != nullptr && n->is_string()) song = n->get<std::string>();
        // The answer says only that the job has begun; its progress and result come through later
        // status or land commands.
        if (auto started = start_split_job(s, std::move(file), std::move(song),
                                              classic ? SplitMethod::classic : SplitMethod::model); !started)
            return CommandOutcome::error(started.error());
        json::Value out = json::Value::object();
        out["started"] = true;
        return CommandOutcome::reply(std::move(out));
    }
    if (name == "fenlowe_cancel") {
        LiveRef s = stem_session(ctx);
        // A request, not a wait: the flag is raised and the command returns while the job may
        // still be running. The answer tells whether a split was under way just afterwards.
        s->cancel.store(1);
        bool running;
        {
            std::lock_guard g(s->job_lock);
            running = s->splitting;
        }
        json::Value out = json::Value::object();
        out["cancelling"] = running;
        return CommandOutcome::reply(std::move(out));
    }
    if (name == "fenlowe_clear") {
        LiveRef s = stem_session(ctx);
        clear_stems(*s);
        StemSession kept;
        // The id is read before the state is overwritten and is all that survives. Without it the
        // next command would make a new id and lose its link to this live session.
        kept.id = parse_stem_session(ctx.state).id;
        ctx.state = stem_session_json(kept);
        json::Value out = json::Value::object();
        out["cleared"] = true;
        return CommandOutcome::reply(std::move(out));
    }
    return CommandOutcome::not_handled();
}

}  // namespace quelvor
