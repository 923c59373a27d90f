/*
 * Runs panel commands along two paths that both write their effects through commit_command.
 * run_panel_command works on the calling thread through a small host adapter, while
 * run_command_async gives a worker a copied context and a sender on a shared reply channel.
 * receive_panel_replies drains that channel, commits successful replies and files the outcomes in
 * the inbox, where dialog answers also land, until take_reply removes them by key. Auditioned
 * notes wait in held_notes until release_held_notes finds their time has come.
 */
#include "param/panel_jobs.h"

#include <utility>

#include "commands/run_command.h"

namespace quelvor::panel {

namespace {

// The first stage of the command chain sees the panel through this.
class PanelCommandHost final : public CommandHost {
public:
    explicit PanelCommandHost(PanelContext& ctx) : ctx_(ctx) {}

    CommandContext take_context() override {
        // The refresh comes first because the next line dereferences the cached context. The
        // return by value copies it, so a command's edits leave the cache alone.
        refresh_param_snapshot(ctx_.view, ctx_.jobs.snapshot);
        return *ctx_.jobs.snapshot.context;
    }
    void commit(const CommandContext& before, const CommandContext& after) override {
        commit_command(ctx_, before, after);
    }
    // The qualifier is needed: inside the class the plain name finds this two-argument member and
    // hides the free function.
    void set_status(std::string text, bool error) override { panel::set_status(ctx_, std::move(text), error); }
    void push_note_on(std::uint8_t note, std::uint8_t velocity) override {
        queue_param_event(ctx_, ParamEvent{ParamEvent::note_on, note, velocity, 0, 0.0});
    }
    void schedule_note_off(std::uint8_t note, double seconds) override {
        // Stores an absolute editor time and sends nothing yet: 0.6 s asked for at time 3.0 gives
        // off_time 3.6.
        ctx_.jobs.held_notes.push_back(HeldNote{note, ctx_.time + seconds});
    }
    void mark_dirty() override { ctx_.dirty = true; }
    void request_process() override { request_host_process(ctx_.view); }
    std::shared_ptr<DelayBank> running_taps() override { return ctx_.taps; }

private:
    PanelContext& ctx_;
};

}  // namespace

void set_status(PanelContext& ctx, std::string text, bool error) {
    ctx.jobs.status = PanelStatus{std::move(text), error, ctx.time};
}

CommandContext clone_command_context(const CommandContext& ctx) { return CommandContext(ctx); }

void run_command_async(PanelContext& ctx, std::string_view key, std::string_view name, const json::Value& args) {
    PanelJobs& jobs = ctx.jobs;
    // Both ends are made once, on first use, and kept, so replies from later jobs reach the same
    // receiver.
    if (!jobs.reply_tx) {
        auto [tx, rx] = make_reply_channel();
        jobs.reply_tx = std::move(tx);
        jobs.reply_rx = std::move(rx);
    }
    refresh_param_snapshot(ctx.view, jobs.snapshot);
    // The context and strings are copied before the worker starts, since the caller's views may
    // end when this function returns. The sender is copied too, which leaves jobs its own for the
    // next command.
    CommandJob job{*jobs.reply_tx, clone_command_context(*jobs.snapshot.context), std::string(name), std::string(key),
                   args};
    Status started = start_background_command(std::move(job));
    if (!started) set_status(ctx, started.error(), true);
}

std::optional<CommandOutcome> take_reply(PanelJobs& jobs, std::string_view key) {
    auto it = jobs.inbox.replies.find(key);
    if (it == jobs.inbox.replies.end()) return std::nullopt;
    // Moved out before the erase, which destroys the map's element. A second take under the same
    // key finds nothing.
    CommandOutcome out = std::move(it->second);
    jobs.inbox.replies.erase(it);
    return out;
}

void pick_file(PanelJobs& jobs, std::string_view key, std::string_view title, std::string_view filter,
               const std::vector<std::string>& extensions) {
    jobs.file_dialog = FileDialogRequest{std::string(key), std::string(title), std::string(filter), extensions,
                                         std::nullopt};
}

void pick_save_file(PanelJobs& jobs, std::string_view key, std::string_view title, std::string_view filter,
                    const std::vector<std::string>& extensions, std::string_view suggested_name) {
    jobs.file_dialog = FileDialogRequest{std::string(key), std::string(title), std::string(filter), extensions,
                                         std::string(suggested_name)};
}

void remember_drag_out_files(PanelJobs& jobs, const std::vector<std::string>& paths) { jobs.drag_out = paths; }

void commit_command(PanelContext& ctx, const CommandContext& before, const CommandContext& after) {
    // No drag key is passed, so an untouched parameter gets begin, value and end, while one the
    // user is dragging gets a value only and its gesture stays open.
    commit_command_result(ctx.view, before, after, [&ctx](const ParamPairs& pairs) { set_params(ctx, pairs); });
}

CommandOutcome run_panel_command(PanelContext& ctx, std::string_view name, const json::Value& args) {
    PanelCommandHost host(ctx);
    return run_command(host, name, args);
}

void receive_panel_replies(PanelContext& ctx) {
    // A dialog that could not be had says why, whichever panel's button asked
    // for it; the panel itself sees an error reply, as for a cancel.
    EditorInbox& inbox = ctx.jobs.inbox;
    if (inbox.failed_dialog) {
        // The reply is only read here and stays filed for its panel. It may already have been
        // taken, hence the check against end().
        auto it = inbox.replies.find(*inbox.failed_dialog);
        if (it != inbox.replies.end() && it->second.is_error()) set_status(ctx, it->second.error_text(), true);
        // Cleared even when no reply was found, so one failure reaches the status line at most
        // once.
        inbox.failed_dialog.reset();
    }
    // There is no receiver until a background command has run. Dialog failures are handled above
    // this return because they need no channel.
    if (!ctx.jobs.reply_rx) return;
    for (CommandReply& reply : ctx.jobs.reply_rx->take_all()) {
        if (!reply.outcome.is_error()) commit_command(ctx, reply.before, reply.after);
        // Runs after the commit because it moves the outcome tested there. A reply still waiting
        // under the same key is replaced.
        ctx.jobs.inbox.replies.insert_or_assign(std::move(reply.key), std::move(reply.outcome));
    }
}

// Compacts the list in place while sending the due note-offs. With off times 3.2, 3.6 and 3.4 and
// now at 3.5, the first and third are sent, the second moves to slot 0 and kept ends at 1. kept
// never passes i, so no unread entry is overwritten. A sent note can leave the list at once
// because queue_param_event defers a note-off when the ring is full.
void release_held_notes(PanelContext& ctx, double now, bool all) {
    auto& notes = ctx.jobs.held_notes;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (all || notes[i].off_time <= now)
            queue_param_event(ctx, ParamEvent{ParamEvent::note_off, notes[i].note, 0, 0, 0.0});
        else
            notes[kept++] = notes[i];
    }
    notes.resize(kept);
}

}  // namespace quelvor::panel
