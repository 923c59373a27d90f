// The pages the panels' links open, clicked in the panels as drawn through
// the panel switch: each address is the build's site address (the vendor URL
// setting) followed by the page's path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desc.h"
#include "support/test_env.h"
#include "switch/panel_switch.h"
#include "test_support/fresh_user.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "widgets/link.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

std::vector<std::string> g_opened;
std::optional<std::string> g_refusal;  // the opener's answer: none opens

struct LinkCase {
    const char* builtin;
    const char* text;  // the link's or its button's text
    std::string_view path;
    bool factory = true;  // the build's own content in the libraries
};

// Each panel's links and link buttons, clicked through the panel switch:
// `clicked` gets the host after the click and the frame that followed it.
void click_every_link(const std::function<void(const LinkCase&, testing::PanelHost&, const wx::FrameOutput&)>& clicked) {
    quelvor::testing::FreshUser user;  // the drum kit shows the build's starter kit
    const LinkCase cases[] = {
        {"compressor", "made by Quelvor, the free DAW", widgets::page::home},
        {"gurnick", "Break a song into a kit: open in Quelvor", widgets::page::home},
        // The empty library's view holds the link.
        {"sampled", "Record your own instrument with Quelvor Cossiel \u2197", widgets::page::sampled, false},
        {"rider", "Write lane in Quelvor \u2197", widgets::page::home},
        {"mireth", "Match it in Quelvor  \u2197", widgets::page::mix_match},
    };
    widgets::set_url_observer([](std::string_view url) -> Status {
        g_opened.emplace_back(url);
        if (g_refusal) return std::unexpected(*g_refusal);
        return {};
    });
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.builtin);
        quelvor::testing::EnvVar factory{"QUELVOR_FACTORY_DIR", c.factory ? nullptr : ""};
        testing::PanelHost host{c.builtin};
        ASSERT_TRUE(host.ok());
        PanelMemory memory = make_panel_memory(c.builtin);
        wx::Harness ui{{1280, 800}};
        auto draw = [&](wx::Ui& root) {
            host.ctx().time = ui.time();
            receive_panel_replies(host.ctx());
            draw_panel_switch(root, memory, host.ctx(), PanelColours{}, ui.time());
        };
        testing::FoundShape link;
        wx::FrameOutput out;
        for (int i = 0; i < 400 && link == nullptr; ++i) {
            out = ui.frame(draw);
            link = testing::find_text(out, c.text);
            if (link == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(link, nullptr) << c.text;
        g_opened.clear();
        ui.click(link->rect.center(), draw);
        ASSERT_EQ(g_opened.size(), 1u);
        EXPECT_EQ(g_opened[0], std::string(clap::vendor_url()) + std::string(c.path));
        clicked(c, host, ui.frame(draw));
    }
    widgets::set_url_observer(nullptr);
    g_refusal.reset();
}

TEST(PanelLinks, EveryLinkOpensItsPageOfTheSiteTheBuildNames) {
    g_refusal.reset();
    click_every_link([](const LinkCase&, testing::PanelHost& host, const wx::FrameOutput& out) {
        EXPECT_FALSE(host.ctx().jobs.status) << host.ctx().jobs.status->text;
        for (const wx::Shape& s : out.shapes) EXPECT_FALSE(s.text.starts_with("cannot open the link")) << s.text;
    });
}

// A link, or a panel's own link button, that opens nothing says why on the
// status line, in the error colour.
TEST(PanelLinks, ALinkThatOpensNothingSaysWhyOnTheStatusLine) {
    g_refusal = "no program to open web addresses (xdg-open) was found";
    click_every_link([](const LinkCase&, testing::PanelHost& host, const wx::FrameOutput& out) {
        const std::string why = "cannot open the link: no program to open web addresses (xdg-open) was found";
        ASSERT_TRUE(host.ctx().jobs.status);
        EXPECT_EQ(host.ctx().jobs.status->text, why);
        EXPECT_TRUE(host.ctx().jobs.status->error);
        const testing::FoundShape shown = testing::find_text(out, why);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->fill, k_status_error);
    });
}

#ifndef _WIN32
// A link whose handler starts and then exits with a failure status says so on
// the status line a few frames later, in the error colour; one that exits 0
// says nothing.
TEST(PanelLinks, ALinkWhoseHandlerFailsAfterItStartsSaysSo) {
    const struct {
        const char* then;
        std::optional<std::string> shown;
    } cases[] = {
        {"exit 3", "cannot open the link: xdg-open failed (exit status 3)"},
        {"exit 0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        quelvor::testing::TempDir folder{"quelvor-opener"};
        std::ofstream(folder.path() / "xdg-open") << "#!/bin/sh\n" << c.then << "\n";
        std::filesystem::permissions(folder.path() / "xdg-open", std::filesystem::perms::owner_all);
        testing::PanelHost host{"compressor"};
        ASSERT_TRUE(host.ok());
        PanelMemory memory = make_panel_memory("compressor");
        wx::Harness ui{{1280, 800}};
        auto draw = [&](wx::Ui& root) {
            host.ctx().time = ui.time();
            receive_panel_replies(host.ctx());
            draw_panel_switch(root, memory, host.ctx(), PanelColours{}, ui.time());
        };
        const testing::FoundShape link = testing::find_text(ui.frame(draw), "made by Quelvor, the free DAW");
        ASSERT_NE(link, nullptr);
        {
            quelvor::testing::EnvVar path{"PATH", folder.path()};
            ui.click(link->rect.center(), draw);
        }
        EXPECT_FALSE(host.ctx().jobs.status) << "the handler started";
        for (int i = 0; i < 1000 && !host.ctx().jobs.url_handlers.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            (void)ui.frame(draw);
        }
        ASSERT_TRUE(host.ctx().jobs.url_handlers.empty()) << "no answer";
        if (!c.shown) {
            EXPECT_FALSE(host.ctx().jobs.status) << host.ctx().jobs.status->text;
            continue;
        }
        ASSERT_TRUE(host.ctx().jobs.status);
        EXPECT_EQ(host.ctx().jobs.status->text, *c.shown);
        EXPECT_TRUE(host.ctx().jobs.status->error);
        const testing::FoundShape shown = testing::find_text(ui.frame(draw), *c.shown);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->fill, k_status_error);
    }
}
#endif

TEST(PanelLinks, ThePagesAreThoseOfTheSitesTable) {
    EXPECT_EQ(widgets::maker_url(widgets::page::sampled), std::string(clap::vendor_url()) + "/instruments/ulvan/");
    EXPECT_EQ(widgets::maker_url(widgets::page::drum_kit), std::string(clap::vendor_url()) + "/instruments/gurnick/");
    EXPECT_EQ(widgets::maker_url(widgets::page::vocal_slicer), std::string(clap::vendor_url()) + "/instruments/pelk/");
    EXPECT_EQ(widgets::maker_url(widgets::page::mix_match), std::string(clap::vendor_url()) + "/plugins/mireth/#match");
    EXPECT_EQ(widgets::maker_url(widgets::page::audio_to_midi),
              std::string(clap::vendor_url()) + "/plugins/lurra/?from=plugin");
    EXPECT_EQ(widgets::maker_url(), std::string(clap::vendor_url()));
}

}  // namespace
}  // namespace quelvor::panel
