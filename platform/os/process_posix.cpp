#include "os/process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quelvor::platform {

namespace {

// The program's absolute path from an absolute-only search of PATH.
std::string find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;  // never the current folder
        std::string candidate = std::string(dir) + "/" + std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// What the watching process reports about the handler, one record per write
// (shorter than PIPE_BUF, so never split).
struct HandlerReport {
    enum Kind : int { start_failed = 0, started = 1, ended = 2 };
    int kind = start_failed;
    int value = 0;  // start_failed: errno; ended: the wait status
};

std::string cannot_start_text(int error) {
    return "xdg-open could not be started: " + std::generic_category().message(error);
}

void send_report(int fd, HandlerReport::Kind kind, int value) {
    const HandlerReport report{kind, value};
    (void)!::write(fd, &report, sizeof report);
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The watching process: starts the handler, reports its start, and while the
// grace lasts waits for it, reporting how it ended. It then exits, whether
// the handler still runs or not; a running handler is adopted by init, so no
// zombie is left. Its reader closing the pipe ends it at once. Between fork
// and exit only async-signal-safe calls run here: the host's other threads
// may hold any lock at the fork.
[[noreturn]] void watch_handler(char* const argv[], int report, int grace_ms) {
    // The host's signal handlers and mask are not the handler's: its end
    // must reach waitpid here, and an ignored SIGCHLD would lose it.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &plain, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The exec's errno comes back through this pipe; a successful exec
    // closes it.
    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0) {
        send_report(report, HandlerReport::start_failed, errno);
        ::_exit(0);
    }
    const pid_t handler = ::fork();
    if (handler == 0) {
        ::execv(argv[0], argv);
        const int error = errno;
        (void)!::write(exec_report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(exec_report[1]);
    if (handler < 0) {
        send_report(report, HandlerReport::start_failed, errno);
        ::_exit(0);
    }
    int error = 0;
    std::size_t got = 0;
    while (got < sizeof error) {
        const ssize_t n = ::read(exec_report[0], reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == sizeof error) {
        send_report(report, HandlerReport::start_failed, error);
        int status = 0;
        while (::waitpid(handler, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    send_report(report, HandlerReport::started, 0);
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(grace_ms / 1000);
    deadline.tv_nsec += static_cast<long>(grace_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(handler, &status, WNOHANG);
        if (done == handler) {
            send_report(report, HandlerReport::ended, status);
            ::_exit(0);
        }
        if (done < 0 && errno != EINTR) ::_exit(0);  // nothing more can be learnt
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (!before(now, deadline)) ::_exit(0);
        // Polling the writing end with no events wakes on its error alone:
        // the reader is gone, and nobody wants the answer.
        pollfd reader{report, 0, 0};
        if (::poll(&reader, 1, 10) > 0 && (reader.revents & (POLLERR | POLLHUP)) != 0) ::_exit(0);
    }
}

// Waits for the watching process: it exits by itself within a moment once
// it has reported an end, or once its reader is gone.
void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads one whole report if one is there; none at the end of the pipe.
enum class ReadReport { got, none_yet, closed };
ReadReport read_report(int fd, HandlerReport& report) {
    for (;;) {
        const ssize_t n = ::read(fd, &report, sizeof report);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadReport::none_yet;
        if (n == static_cast<ssize_t>(sizeof report)) return ReadReport::got;
        return ReadReport::closed;  // the end, an error, or a record cut short: nothing more comes
    }
}

std::string ended_text(int status) {
    if (WIFSIGNALED(status)) return "xdg-open ended unexpectedly (signal " + std::to_string(WTERMSIG(status)) + ")";
    return "xdg-open failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace

UrlHandlerWatch::~UrlHandlerWatch() { drop(); }

UrlHandlerWatch::UrlHandlerWatch(UrlHandlerWatch&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), report_(std::exchange(other.report_, -1)), started_(other.started_) {}

UrlHandlerWatch& UrlHandlerWatch::operator=(UrlHandlerWatch&& other) noexcept {
    if (this != &other) {
        drop();
        pid_ = std::exchange(other.pid_, -1);
        report_ = std::exchange(other.report_, -1);
        started_ = other.started_;
    }
    return *this;
}

void UrlHandlerWatch::drop() noexcept {
    if (report_ >= 0) ::close(std::exchange(report_, -1));
    if (pid_ > 0) reap(std::exchange(pid_, -1));
}

std::optional<std::expected<void, std::string>> UrlHandlerWatch::check() {
    using Answer = std::expected<void, std::string>;
    if (report_ < 0) return Answer{};
    auto settle = [this](Answer answer) {
        drop();
        return answer;
    };
    for (int turn = 0;; ++turn) {
        HandlerReport report;
        ReadReport read = read_report(report_, report);
        while (read == ReadReport::got && report.kind == HandlerReport::started) {
            started_ = true;
            read = read_report(report_, report);
        }
        if (read == ReadReport::got) {
            if (report.kind == HandlerReport::start_failed) return settle(std::unexpected(cannot_start_text(report.value)));
            if (WIFEXITED(report.value) && WEXITSTATUS(report.value) == 0) return settle(Answer{});
            return settle(std::unexpected(ended_text(report.value)));
        }
        // The pipe's end (or an ended watcher with nothing more to say): the
        // grace passed with the handler running, or the watcher itself died.
        if (read == ReadReport::closed || turn > 0)
            return settle(started_ ? Answer{} : Answer(std::unexpected(std::string("xdg-open could not be started"))));
        // Nothing yet. A fork of another thread may hold a copy of the pipe,
        // so its end need not show: a watcher that has exited wrote all it
        // had before, and one more read finds it.
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR)) return std::nullopt;
        pid_ = -1;  // reaped here, or by a host that reaps every child
    }
}

std::expected<UrlHandlerWatch, std::string> open_url(std::string_view url, int grace_ms) {
    // The URL is exactly one argument of execv: nothing in it can reach a shell.
    std::string program = find_program("xdg-open");
    if (program.empty()) return std::unexpected(std::string(k_no_url_handler));
    std::string arg(url);
    char* argv[] = {program.data(), arg.data(), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(cannot_start_text(errno));
    // The handler is the watcher's child, not this process's: nothing here
    // waits on it, and it is left to init when the watch ends.
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(cannot_start_text(error));
    }
    if (pid == 0) {
        ::close(report[0]);
        watch_handler(argv, report[1], grace_ms);
    }
    ::close(report[1]);
    UrlHandlerWatch watch;
    watch.pid_ = pid;
    watch.report_ = report[0];
    // The frame waits for the start (the exec) only, at most a second; a
    // start slower than that still answers through the watch.
    pollfd ready{report[0], POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&ready, 1, 1000)) < 0 && errno == EINTR) {
    }
    ::fcntl(report[0], F_SETFL, ::fcntl(report[0], F_GETFL) | O_NONBLOCK);
    if (polled <= 0) return watch;
    HandlerReport first;
    const ReadReport read = read_report(report[0], first);
    if (read == ReadReport::got && first.kind == HandlerReport::started) {
        watch.started_ = true;
        return watch;
    }
    if (read == ReadReport::got && first.kind == HandlerReport::start_failed) return std::unexpected(cannot_start_text(first.value));
    return std::unexpected(std::string("xdg-open could not be started"));
}

std::optional<ProgramRun> run_program(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    ProgramRun run;
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            run.output.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(fds[0]);
    return run;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool url_scheme_registered(std::string_view scheme) {
    auto out = run_and_read_output({"xdg-mime", "query", "default", "x-scheme-handler/" + std::string(scheme)});
    return out && out->find(".desktop") != std::string::npos;
}

}  // namespace quelvor::platform
