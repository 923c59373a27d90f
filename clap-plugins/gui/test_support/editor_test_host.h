#pragma once
// A CLAP host for the editor's tests (timers, fds and a params flush
// request, all counted) and one plug-in instance of a row with the editor
// host installed. Used by the X11 and the Win32 window tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "clap/clap_ext.h"
#include "desc.h"
#include "../mod.h"
#include "params.h"
#include "plugin.h"

namespace quelvor::gui {

// A host with timers, fds and a params flush request, all counted.
struct TestHost {
    clap_host_t host{};
    bool with_timer = true;
    std::vector<clap_id> timers;
    clap_id next_timer = 1;
    std::vector<int> fds;
    int flushes = 0;
    clap_host_timer_support_t timer_ext{};
    clap_host_posix_fd_support_t fd_ext{};
    clap_host_params_t params_ext{};

    static TestHost* self(const clap_host_t* h) { return static_cast<TestHost*>(h->host_data); }
    TestHost() {
        host.clap_version = CLAP_VERSION_INIT;
        host.host_data = this;
        host.name = "gui-test";
        host.vendor = "";
        host.url = "";
        host.version = "1";
        host.request_callback = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_restart = [](const clap_host_t*) {};
        timer_ext.register_timer = [](const clap_host_t* h, uint32_t, clap_id* id) {
            *id = self(h)->next_timer++;
            self(h)->timers.push_back(*id);
            return true;
        };
        timer_ext.unregister_timer = [](const clap_host_t* h, clap_id id) {
            auto& t = self(h)->timers;
            auto it = std::find(t.begin(), t.end(), id);
            if (it == t.end()) return false;
            t.erase(it);
            return true;
        };
        fd_ext.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
            self(h)->fds.push_back(fd);
            return true;
        };
        fd_ext.modify_fd = [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; };
        fd_ext.unregister_fd = [](const clap_host_t* h, int fd) {
            auto& f = self(h)->fds;
            auto it = std::find(f.begin(), f.end(), fd);
            if (it == f.end()) return false;
            f.erase(it);
            return true;
        };
        params_ext.rescan = [](const clap_host_t*, clap_param_rescan_flags) {};
        params_ext.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
        params_ext.request_flush = [](const clap_host_t* h) { ++self(h)->flushes; };
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            std::string_view e(id);
            if (e == CLAP_EXT_TIMER_SUPPORT) return self(h)->with_timer ? &self(h)->timer_ext : nullptr;
            if (e == CLAP_EXT_POSIX_FD_SUPPORT) return &self(h)->fd_ext;
            if (e == CLAP_EXT_PARAMS) return &self(h)->params_ext;
            return nullptr;
        };
    }
};

// One plug-in instance of a row, with the editor host installed.
struct Plugin {
    explicit Plugin(std::string_view row, TestHost& h) {
        install_editor_host();
        clap::build_param_sets();
        const int index = clap::find_row_index(row);
        EXPECT_GE(index, 0) << row;
        inst = clap::create_instance(static_cast<std::size_t>(index), &h.host);
        plugin = &inst->plugin;
        EXPECT_TRUE(plugin->init(plugin));
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        timer = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    }
    ~Plugin() { plugin->destroy(plugin); }
    std::pair<std::uint32_t, std::uint32_t> size() const {
        std::uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(plugin, &w, &h));
        return {w, h};
    }
    clap::PluginInstance* inst = nullptr;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timer = nullptr;
};

// Where the amp rig's header puts its name box in an editor `pw` by `ph`
// logical pixels: the box's left edge and the header's middle line.
struct RigHeaderPlaces {
    double name_x = 0.0, middle_y = 0.0;
};
inline RigHeaderPlaces rig_header_places(double pw, double ph) {
    const bool compact = ph - 31.0 - 22.0 < 430.0 || pw < 760.0;
    return {(compact ? 12.0 + 22.0 : 20.0 + 28.0) + 34.0 + (compact ? 150.0 : 220.0), 31.0 + (compact ? 8.0 : 12.0) + 15.0};
}

// What a mix-reference window shows of its LOUDNESS card, from its pixels
// (`rgb` of each point, the window `width` wide at scale 1): the points in the
// true peak's over colour anywhere, and the light and the dim points where the
// integrated value sits (the card's left + 14, 54 below its top).
struct LoudnessCardPixels {
    long over_red = 0;
    int light = 0, dim = 0;
};
inline LoudnessCardPixels loudness_card_pixels(int width, int height, const std::function<std::array<int, 3>(int, int)>& rgb) {
    LoudnessCardPixels out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [r, g, b] = rgb(x, y);
            if (r > 190 && g < 130 && b < 120 && r > g + 90) ++out.over_red;
        }
    const float m = width >= 1100 ? 18.0f : 14.0f;
    const float right_w = std::clamp(0.3f * (static_cast<float>(width) - 2.0f * m), 286.0f, 360.0f);
    const int l = static_cast<int>(static_cast<float>(width) - m - right_w + 14.0f);
    const int y0 = static_cast<int>(m + 46.0f + 44.0f + 54.0f);
    for (int y = y0 - 22; y <= y0 + 22; ++y)
        for (int x = l - 4; x < l + 90; ++x) {
            const auto [r, g, b] = rgb(x, y);
            if (r > 200 && g > 200 && b > 200) ++out.light;
            if (std::abs(r - 0x5d) < 16 && std::abs(g - 0x6e) < 16 && std::abs(b - 0x73) < 16) ++out.dim;
        }
    return out;
}

}  // namespace quelvor::gui
