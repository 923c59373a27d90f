#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "commands/bexlow/bexlow_audition.h"
#include "dsp/bexlow/progressions.h"

namespace quelvor {
namespace {

struct Host : CommandHost {
    CommandContext ctx = make_command_context("bexlow", default_param_map("bexlow"), std::nullopt);
    std::shared_ptr<DelayBank> taps;
    std::string status;
    bool error = false;
    CommandContext take_context() override { return ctx; }
    void commit(const CommandContext&, const CommandContext&) override {}
    void set_status(std::string text, bool e) override { status = std::move(text), error = e; }
    void push_note_on(std::uint8_t, std::uint8_t) override {}
    void schedule_note_off(std::uint8_t, double) override {}
    void mark_dirty() override {}
    void request_process() override {}
    std::shared_ptr<DelayBank> running_taps() override { return taps; }
};

json::Value args(const char* text) { return *json::parse(text); }

TEST(BexlowAudition, RequestForms) {
    CommandContext ctx = make_command_context("bexlow", default_param_map("bexlow"), std::nullopt);
    auto stop = bexlow_audition_requests(ctx, args(R"({"stop":true})"));
    ASSERT_EQ(stop->size(), 1u);
    EXPECT_EQ((*stop)[0].kind, AuditionRequest::stop);
    auto slot = bexlow_audition_requests(ctx, args(R"({"slot":30,"velocity":0,"pressed":false})"));
    EXPECT_EQ((*slot)[0].index, 23);
    EXPECT_EQ((*slot)[0].velocity, 1);
    EXPECT_EQ((*slot)[0].on, 0);
    EXPECT_EQ((*bexlow_audition_requests(ctx, args(R"({"slot":3,"on":false})")))[0].on, 0) << "the panel's release";
    EXPECT_EQ((*bexlow_audition_requests(ctx, args(R"({"slot":3,"on":true})")))[0].on, 1);
    EXPECT_EQ((*bexlow_audition_requests(ctx, args(R"({"slot":2})")))[0].velocity, 100);
    auto chord = bexlow_audition_requests(ctx, args(R"({"chord":"iv9","velocity":300})"));
    ASSERT_TRUE(chord) << chord.error();
    EXPECT_EQ((*chord)[0].velocity, 127);
    EXPECT_EQ((*chord)[0].entry.root_pc, 2) << "iv of A dorian is D";
    EXPECT_EQ(bexlow_audition_requests(ctx, args(R"({"chord":"H7"})")).error(), "'H7' does not start with a note name (A-G)");
    auto canon = bexlow_audition_requests(ctx, args(R"({"progression":"Canon","key":"F"})"));
    ASSERT_TRUE(canon) << canon.error();
    ASSERT_EQ(canon->size(), 10u);
    EXPECT_EQ(canon->front().kind, AuditionRequest::stop);
    EXPECT_EQ(canon->back().kind, AuditionRequest::play);
    EXPECT_EQ((*canon)[1].entry.root_pc, 5) << "on F";
    EXPECT_EQ((*canon)[2].start, 2.0f);
    EXPECT_FLOAT_EQ((*canon)[2].length, 1.95f);
    auto blues = bexlow_audition_requests(ctx, args(R"({"progression":"twelve-bar blues"})"));
    EXPECT_EQ(blues->size(), 14u);
    EXPECT_FALSE(bexlow_audition_requests(ctx, args(R"({"progression":"polka"})")));
    EXPECT_FALSE(bexlow_audition_requests(ctx, args(R"({})")));
}

TEST(BexlowAudition, ReachesTheRunningProcessor) {
    Host host;
    EXPECT_EQ(bexlow_audition(host, args(R"({"slot":0})")).error_text(), "Bexlow is not running yet");
    EXPECT_TRUE(host.error);
    BuiltinPtr b = create_builtin("bexlow");
    b->prepare(48000.0f, 256);
    host.taps = b->taps();
    EXPECT_TRUE(bexlow_audition(host, args(R"({"slot":0,"velocity":90})")).is_reply());
    EventList out(256);
    ProcessContext pc;
    b->process_notes(64, pc, {}, false, out);
    ASSERT_GT(out.size(), 2u);
    for (const MidiEvent& e : out.events()) {
        EXPECT_EQ(e.status, 0x90);
        EXPECT_EQ(e.data2, 90);
    }
    EXPECT_TRUE(bexlow_audition(host, args(R"({"stop":true})")).is_reply());
    out.clear();
    b->process_notes(64, pc, {}, false, out);
    for (const MidiEvent& e : out.events()) EXPECT_EQ(e.status, 0x80);
    EXPECT_TRUE(bexlow_audition(host, args(R"({"progression":"Doo-Wop"})")).is_reply());
    out.clear();
    b->process_notes(64, pc, {}, false, out);
    EXPECT_GT(out.size(), 2u) << "the first step starts at once";
    EXPECT_EQ(host.taps->readout(12), 1.0f);
}

}  // namespace
}  // namespace quelvor
