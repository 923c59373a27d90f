/*
 * Checks the reply channel, the worker body, filing by key and the thread starters. Most tests
 * call command_worker_main directly on the test's own thread, so the reply is already queued when
 * it returns and no waiting is needed. The last test starts real detached threads and uses futures
 * or ReplyReceiver::wait to learn that they have run.
 */
#include "commands/background.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "os/thread_name.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace quelvor {
namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON.
json::Value parse(const char* text) { return *json::parse(text); }

CommandJob job(const ReplySender& sender, std::string name, std::string key, const char* args = "{}") {
    CommandJob j{sender, {}, std::move(name), std::move(key), parse(args)};
    j.context.builtin = "vasp";
    j.context.label = "vasp";
    j.context.params = {{"osc1_level", 0.5}};
    return j;
}

TEST(BackgroundCommands, UnknownNamesLiveElsewhere) {
    for (const char* name : {"no_such_command", "bexlow_audition", "gurnick_audition", "pravolt_set"}) {
        auto [tx, rx] = make_reply_channel();
        command_worker_main(job(tx, name, "k"));
        auto replies = rx.take_all();
        ASSERT_EQ(replies.size(), 1u) << name;
        EXPECT_EQ(replies[0].key, "k");
        ASSERT_TRUE(replies[0].outcome.is_error());
        EXPECT_EQ(replies[0].outcome.error_text(), "That lives in Quelvor");
        // A refused command leaves the context as it was, so both copies still compare equal.
        EXPECT_EQ(replies[0].before, replies[0].after);
    }
}

TEST(BackgroundCommands, ErrorsTravelUnchangedAndAreNotCommitted) {
    auto [tx, rx] = make_reply_channel();
    // The arguments are an array and so cannot hold an 'id', which makes the command fail.
    command_worker_main(job(tx, "sound_favorite", "fav", "[]"));
    ReplyMap map;
    int commits = 0;
    receive_replies(rx, map, [&](const CommandContext&, const CommandContext&) { ++commits; });
    EXPECT_EQ(commits, 0);
    CommandOutcome o = map.take("fav");
    ASSERT_TRUE(o.is_error());
    EXPECT_EQ(o.error_text(), "missing 'id'");
}

TEST(BackgroundCommands, RepliesFiledByKey) {
    auto [tx, rx] = make_reply_channel();
    ReplyMap map;
    // The two replies sent next share this key, first an error and then a success, to show that
    // the later one wins.
    EXPECT_TRUE(map.take("vasp_favs").is_not_handled());  // nothing arrived yet
    command_worker_main(job(tx, "no_such_command", "vasp_favs"));
    command_worker_main(job(tx, "sound_list", "vasp_favs"));
    command_worker_main(job(tx, "sound_list", "other"));
    std::vector<ParamMap> committed;
    receive_replies(rx, map, [&](const CommandContext&, const CommandContext& after) { committed.push_back(after.params); });
    EXPECT_EQ(committed.size(), 2u);  // the two replies that are not errors
    CommandOutcome later = map.take("vasp_favs");
    EXPECT_EQ(later.code(), 5);  // the later reply replaced the error
    EXPECT_TRUE(map.take("vasp_favs").is_not_handled());
    EXPECT_EQ(map.take("other").code(), 5);
}

TEST(BackgroundCommands, ClosedEditorDropsTheReply) {
    auto [tx, rx] = make_reply_channel();
    { ReplyReceiver gone = std::move(rx); }
    // The moved-to receiver died at the end of the block above and marked the queue, so the send
    // is refused.
    EXPECT_FALSE(tx.send(CommandReply{"k", {}, {}, CommandOutcome::reply(nullptr)}));
    command_worker_main(job(tx, "sound_list", "k"));  // finishes; nothing to deliver to
}

TEST(BackgroundCommands, RunsOnANamedThread) {
    // std::promise cannot be copied but std::function needs a copyable callable, hence the
    // shared_ptr.
    auto name = std::make_shared<std::promise<std::string>>();
    auto seen = name->get_future();
    ASSERT_TRUE(start_panel_thread([name] {
        name->set_value(platform::current_thread_name());
    }));
    EXPECT_EQ(seen.get(), "quelvor-panel");

#if defined(__linux__)
    // The same 2 MiB on every system, not the 8 MiB Linux gives by default.
    auto stack = std::make_shared<std::promise<std::size_t>>();
    auto size = stack->get_future();
    ASSERT_TRUE(start_panel_thread([stack] {
        pthread_attr_t attr;
        std::size_t bytes = 0;
        // On failure `bytes` stays 0 and the lower bound below fails.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &bytes);
            pthread_attr_destroy(&attr);
        }
        stack->set_value(bytes);
    }));
    const std::size_t bytes = size.get();
    EXPECT_GE(bytes, k_panel_thread_stack);
    // The upper bound is 3 MiB: it leaves room for rounding by the system and still rejects an 8
    // MiB default.
    EXPECT_LT(bytes, k_panel_thread_stack + (std::size_t{1} << 20));
#endif

    auto [tx, rx] = make_reply_channel();
    ASSERT_TRUE(start_background_command(job(tx, "sound_favorite", "star", R"({"id": 5})")));
    // The worker is detached, so blocking here is what synchronises the test with it.
    CommandReply r = rx.wait();
    EXPECT_EQ(r.key, "star");
    EXPECT_EQ(r.outcome.error_text(), "missing 'id'");
}

}  // namespace
}  // namespace quelvor
