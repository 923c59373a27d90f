/*
 * Plays the CLAP host for one plug-in instance and records what the instance reports. The
 * constructor fills the host tables, then creates and initialises the instance and builds the
 * panel context on it. A panel changes parameters through that context, and drain() flushes them
 * into an output list whose callback appends to received_. The C callbacks find their way back
 * through raw pointers to this object, so it must stay at one address while the instance lives.
 */
#pragma once
// A plug-in instance of a real row with a recording host, and the pieces of
// an editor a panel needs: the open-gesture list, the panel services and a
// PanelContext over them. `drain` runs the host's parameter flush and gives
// what reached the host, in order.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "clap/clap_ext.h"
#include "desc.h"
#include "param/panel_jobs.h"
#include "param/param_view.h"
#include "plugin.h"

namespace quelvor::panel::testing {

// Gesture events leave value at 0.0. Equality compares the value exactly, with no tolerance.
struct HostEvent {
    char kind = '?';  // 'b' gesture begin, 'v' value, 'e' gesture end
    std::uint32_t id = 0;
    double value = 0.0;
    bool operator==(const HostEvent&) const = default;
};

class PanelHost {
public:
    // An id without a row leaves the host with no instance and no context. Check ok() first in
    // that case, since the accessors dereference both without a test.
    explicit PanelHost(std::string_view builtin_id) {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "panel test host";
        host_.vendor = "quelvor";
        host_.url = "";
        host_.version = "1";
        // Offers the params and state extensions only; for other ids the plug-in gets null, which
        // in CLAP means unsupported.
        host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<PanelHost*>(h->host_data);
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params_ext_;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->state_ext_;
            return nullptr;
        };
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t*) {};
        params_ext_.rescan = [](const clap_host_t*, clap_param_rescan_flags) {};
        params_ext_.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
        // A flush request is only counted. Nothing reaches received_ until the test calls drain().
        params_ext_.request_flush = [](const clap_host_t* h) { static_cast<PanelHost*>(h->host_data)->flush_requests++; };
        state_ext_.mark_dirty = [](const clap_host_t* h) { static_cast<PanelHost*>(h->host_data)->dirty_marks++; };
        out_.ctx = this;
        // Value and gesture events are recorded in arrival order. Other types are dropped but
        // still reported as accepted.
        out_.try_push = [](const clap_output_events_t* list, const clap_event_header_t* e) {
            auto* self = static_cast<PanelHost*>(list->ctx);
            if (e->type == CLAP_EVENT_PARAM_VALUE) {
                auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                self->received_.push_back({'v', v->param_id, v->value});
            } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
                auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
                self->received_.push_back({e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 'b' : 'e', g->param_id, 0.0});
            }
            return true;
        };
        int row = clap::find_row_index(builtin_id);
        if (row < 0) return;
        // The host tables have to be complete by now, as a plug-in may ask for extensions from
        // init onwards.
        inst_ = clap::create_instance(static_cast<std::size_t>(row), &host_);
        inst_->plugin.init(&inst_->plugin);
        ctx_ = std::make_unique<PanelContext>(PanelContext{*inst_, touched, jobs, nullptr, 0.0, false});
    }
    ~PanelHost() {
        // The context was built on the instance, so it goes before the instance is destroyed.
        ctx_.reset();
        if (inst_ != nullptr) inst_->plugin.destroy(&inst_->plugin);
    }
    // Deleting the copies also rules out moves, which would leave host_data and out_.ctx pointing
    // at the old object.
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    bool ok() const { return inst_ != nullptr; }
    clap::PluginInstance& inst() { return *inst_; }
    PanelContext& ctx() { return *ctx_; }
    // Gives 0 for an unknown key.
    std::uint32_t id_of(std::string_view key) const {
        auto i = inst_->params->find_key(key);
        return i ? inst_->params->infos[*i].id : 0;
    }
    double value_of(std::string_view key) const { return param_value(*inst_, key); }

    // What the host receives when it flushes now.
    std::vector<HostEvent> drain() {
        // Cleared first, so each call returns just the events of its own flush.
        received_.clear();
        clap::params_flush(*inst_, nullptr, &out_);
        return received_;
    }

    std::vector<std::uint32_t> touched;
    PanelJobs jobs;
    std::atomic<int> flush_requests{0};
    std::atomic<int> dirty_marks{0};

private:
    clap_host_t host_{};
    clap_host_params_t params_ext_{};
    clap_host_state_t state_ext_{};
    clap_output_events_t out_{};
    std::vector<HostEvent> received_;
    // Released through the plug-in's own destroy call, not with delete.
    clap::PluginInstance* inst_ = nullptr;
    std::unique_ptr<PanelContext> ctx_;
};

}  // namespace quelvor::panel::testing
