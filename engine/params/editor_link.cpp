/*
 * Carries changes between the editor's panels and the rest of the plug-in instance. Events that
 * must arrive go to a ring, or wait in a list while it is full. Commands work on a snapshot of
 * parameters and state text, and only the differences are written back. Dropped files and dialog
 * results are left in an inbox.
 */
#include "params/editor_link.h"

#include <cmath>
#include <filesystem>

#include "files/utf8_path.h"
#include "services/paths/paths.h"

namespace quelvor {

SharedParams::SharedParams(const ParamSet& set)
    : values(new std::atomic<double>[set.infos.size()]), value_count(set.infos.size()) {
    // Cells follow the order of set.infos, so one index serves both.
    for (std::size_t i = 0; i < set.infos.size(); ++i) values[i].store(set.infos[i].default_value);
    for (auto& slot : midi_learn) slot.store(0);
}

void request_host_process(ParamView& view) {
    if (view.ops != nullptr && view.ops->request_process != nullptr) view.ops->request_process(view);
}

void mark_host_state_dirty(ParamView& view) {
    if (view.ops != nullptr && view.ops->mark_state_dirty != nullptr) view.ops->mark_state_dirty(view);
}

void push_or_defer(ParamView& view, ParamEvent ev) {
    // While older events wait, a new one must queue behind them even if the ring has room, or it
    // would overtake them.
    if (view.deferred_events.empty() && view.param_event_tx.push(ev)) return;
    view.deferred_events.push_back(ev);
}

bool retry_deferred_events(ParamView& view) {
    auto& list = view.deferred_events;
    std::size_t sent = 0;
    while (sent < list.size() && view.param_event_tx.push(list[sent])) ++sent;
    // Only the sent front is removed: with five waiting and room for three, two stay and the
    // result is still true.
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(sent));
    return sent > 0;
}

CommandContext snapshot_params(const ParamView& view) {
    CommandContext ctx;
    const auto& infos = view.params->infos;
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i].descriptor) ctx.params.insert_or_assign(infos[i].key, view.shared->value(i));
    // A value of 0.5 or above counts as on; without such a parameter the sidechain keeps its
    // default.
    if (auto sc = view.params->find_key("sc_external"); sc && view.shared->value(*sc) >= 0.5) ctx.sidechain = "host";
    ctx.origin = "plugin";
    ctx.builtin = view.row->id;
    ctx.label = view.row->id;
    ctx.state = view.state_text;
    return ctx;
}

void refresh_param_snapshot(const ParamView& view, SnapshotCache& cache) {
    if (!cache.context || cache.revision != view.state_revision) {
        cache.context = snapshot_params(view);
        cache.revision = view.state_revision;
    }
    const auto& infos = view.params->infos;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (!infos[i].descriptor) continue;
        auto it = cache.context->params.find(std::string_view(infos[i].key));
        if (it != cache.context->params.end()) it->second = view.shared->value(i);
    }
}

void commit_command_result(ParamView& view, const CommandContext& before, CommandContext after,
                           const ParamWriter& write) {
    ParamPairs changed;
    for (const auto& [key, value] : after.params) {
        auto it = before.params.find(std::string_view(key));
        // Negated so that a NaN difference counts as changed; a key the command added does too,
        // while one it removed writes nothing.
        if (it == before.params.end() || !(std::fabs(it->second - value) <= 1e-12)) changed.emplace_back(key, value);
    }
    if (!changed.empty()) write(changed);
    // Text the command left alone is not stored, so a state that changed in the view meanwhile
    // survives.
    if (after.state == before.state) return;
    if (after.state == view.state_text) return;
    // Text and revision are both in place before the callback, so state_replaced sees the new
    // state.
    view.state_text = std::move(after.state);
    view.state_revision += 1;
    if (view.ops != nullptr && view.ops->state_replaced != nullptr) view.ops->state_replaced(view);
}

void store_dropped_files(EditorInbox& inbox, std::vector<std::string> paths) {
    if (paths.empty()) return;
    auto now = std::chrono::steady_clock::now();
    // A clock start later than now gives 0 instead of a negative time.
    double t = now < inbox.clock_start ? 0.0 : std::chrono::duration<double>(now - inbox.clock_start).count();
    inbox.dropped = DroppedFiles{std::move(paths), t};
}

bool files_hovering(const EditorInbox& inbox) { return inbox.drag_hover && inbox.drag_hover->files; }

void post_dialog_reply(EditorInbox& inbox, std::string_view key, const std::optional<std::string>& picked) {
    CommandOutcome value = picked ? CommandOutcome::reply(json::Value(path_text(platform::path_from_utf8(*picked))))
                                  : CommandOutcome::error("cancelled");
    inbox.replies.insert_or_assign(std::string(key), std::move(value));
    if (inbox.failed_dialog == key) inbox.failed_dialog.reset();  // a later answer under the key replaced it
}

void post_dialog_answer(EditorInbox& inbox, std::string_view key, const DialogAnswer& answer) {
    // Tests whether the dialog worked, not whether a file was picked: a cancel is a success
    // holding no path, and is filed as cancelled.
    if (answer) {
        post_dialog_reply(inbox, key, *answer);
        return;
    }
    // An empty reason would read as nothing at all on the status line.
    std::string reason = answer.error().empty() ? std::string("the file dialog failed") : answer.error();
    inbox.replies.insert_or_assign(std::string(key), CommandOutcome::error(std::move(reason)));
    inbox.failed_dialog = std::string(key);
}

}  // namespace quelvor
