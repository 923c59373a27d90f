#include "bridge.h"

#include <cmath>
#include <filesystem>

#include "services/paths/paths.h"

namespace quelvor::clap {

CommandContext snapshot_params(const PluginInstance& inst) {
    CommandContext ctx;
    const auto& infos = inst.params->infos;
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i].descriptor) ctx.params.insert_or_assign(infos[i].key, inst.shared->value(i));
    if (auto sc = inst.params->find_key("sc_external"); sc && inst.shared->value(*sc) >= 0.5) ctx.sidechain = "host";
    ctx.origin = "plugin";
    ctx.builtin = inst.row->id;
    ctx.label = inst.row->id;
    ctx.state = inst.state_text;
    return ctx;
}

void refresh_param_snapshot(const PluginInstance& inst, SnapshotCache& cache) {
    if (!cache.context || cache.revision != inst.state_revision) {
        cache.context = snapshot_params(inst);
        cache.revision = inst.state_revision;
    }
    const auto& infos = inst.params->infos;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (!infos[i].descriptor) continue;
        auto it = cache.context->params.find(std::string_view(infos[i].key));
        if (it != cache.context->params.end()) it->second = inst.shared->value(i);
    }
}

void post_param_values(PluginInstance& inst, const ParamPairs& pairs) {
    for (const auto& [key, value] : pairs) {
        auto index = inst.params->find_key(key);
        if (!index) continue;
        double v = sanitize_param_value(*inst.params, *index, value);
        inst.shared->set_value(*index, v);
        (void)inst.param_event_tx.push(ParamEvent{ParamEvent::begin_gesture, 0, 0, *index, 0.0});
        (void)inst.param_event_tx.push(ParamEvent{ParamEvent::set_value, 0, 0, *index, v});
        (void)inst.param_event_tx.push(ParamEvent{ParamEvent::end_gesture, 0, 0, *index, 0.0});
    }
    host_request_process(inst.host);
}

void commit_command_result(PluginInstance& inst, const CommandContext& before, CommandContext after,
                           const ParamWriter& write) {
    ParamPairs changed;
    for (const auto& [key, value] : after.params) {
        auto it = before.params.find(std::string_view(key));
        if (it == before.params.end() || !(std::fabs(it->second - value) <= 1e-12)) changed.emplace_back(key, value);
    }
    if (!changed.empty()) write(changed);
    if (after.state == before.state) return;
    if (after.state == inst.state_text) return;
    inst.state_text = std::move(after.state);
    inst.state_revision += 1;
    inst.rebuild_pending = true;
    if (inst.host_state != nullptr && inst.host_state->mark_dirty != nullptr) inst.host_state->mark_dirty(inst.host);
    rebuild_engine_throttled(inst, false);
}

void store_dropped_files(EditorInbox& inbox, std::vector<std::string> paths) {
    if (paths.empty()) return;
    auto now = std::chrono::steady_clock::now();
    double t = now < inbox.clock_start ? 0.0 : std::chrono::duration<double>(now - inbox.clock_start).count();
    inbox.dropped = DroppedFiles{std::move(paths), t};
}

void post_dialog_reply(EditorInbox& inbox, std::string_view key, const std::optional<std::string>& picked) {
    CommandOutcome value = picked ? CommandOutcome::reply(json::Value(path_text(std::filesystem::path(*picked))))
                                  : CommandOutcome::error("cancelled");
    inbox.replies.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace quelvor::clap
