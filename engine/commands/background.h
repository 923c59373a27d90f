#pragma once
// Commands that take long run on their own "quelvor-panel" thread through the
// same second stage as the foreground ones; their answers come back on the
// panel's reply channel and are filed by key for the panel to take.
//
//   I.  A panel starts a command: its context is taken at once and handed with
//       the name, the arguments and a reply key to a new thread.
//   II. The thread dispatches the command on its own copy of the context and
//       sends a `CommandReply`; it always sends one, an error when the command
//       failed in any way.
//   III. The editor's next frame takes every waiting reply in the order sent,
//       commits the ones that are not errors and files each outcome under its
//       key, replacing what was filed there.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

struct CommandReply {
    std::string key;
    CommandContext before;
    CommandContext after;
    CommandOutcome outcome = CommandOutcome::not_handled();
};

namespace detail {
struct ReplyQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<CommandReply> replies;
    bool receiver_gone = false;
};
}  // namespace detail

// [thread-safe] One end of an unbounded channel; copies share it.
class ReplySender {
public:
    // False when the receiver is gone; the reply is then dropped.
    bool send(CommandReply reply) const;

private:
    friend std::pair<ReplySender, class ReplyReceiver> make_reply_channel();
    explicit ReplySender(std::shared_ptr<detail::ReplyQueue> q) : queue_(std::move(q)) {}
    std::shared_ptr<detail::ReplyQueue> queue_;
};

// [main-thread] The editor's end; dropping it makes later sends fail.
class ReplyReceiver {
public:
    ReplyReceiver(ReplyReceiver&&) = default;
    ReplyReceiver& operator=(ReplyReceiver&&) = default;
    ~ReplyReceiver();

    // Every waiting reply, in the order sent; never blocks.
    std::vector<CommandReply> take_all();
    // Blocks until a reply arrives.
    CommandReply wait();

private:
    friend std::pair<ReplySender, ReplyReceiver> make_reply_channel();
    explicit ReplyReceiver(std::shared_ptr<detail::ReplyQueue> q) : queue_(std::move(q)) {}
    std::shared_ptr<detail::ReplyQueue> queue_;
};

std::pair<ReplySender, ReplyReceiver> make_reply_channel();

struct CommandJob {
    ReplySender sender;
    CommandContext context;
    std::string name;
    std::string key;
    json::Value args;
};

// The body of a background command's thread.
void command_worker_main(CommandJob job);

// Background commands get this much stack on every system (Windows' default
// is only 1 MiB).
inline constexpr std::size_t k_panel_thread_stack = std::size_t{2} << 20;

// Starts a detached thread named "quelvor-panel" with a k_panel_thread_stack
// stack running `body`; fails with the system's text when no thread can be started.
Status start_panel_thread(std::function<void()> body);
// The same with the thread's own name (cut to 15 bytes by the system) and
// stack size (0: the system's default).
Status start_named_thread(std::string_view name, std::function<void()> body, std::size_t stack_bytes = 0);
// A detached thread running `command_worker_main` on the job.
Status start_background_command(CommandJob job);

// [main-thread] The editor's answers by key.
class ReplyMap {
public:
    void file(std::string key, CommandOutcome outcome);
    // Removes and returns what is filed under the key; "not handled" when nothing is.
    CommandOutcome take(std::string_view key);

private:
    std::map<std::string, CommandOutcome, std::less<>> filed_;
};

// A frame's handling of the channel: commit each reply that is not an error,
// then file every outcome.
void receive_replies(ReplyReceiver& receiver, ReplyMap& map,
                     const std::function<void(const CommandContext& before, const CommandContext& after)>& commit);

}  // namespace quelvor
