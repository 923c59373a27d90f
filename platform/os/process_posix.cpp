#include "os/process.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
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

}  // namespace

std::expected<void, std::string> open_url(std::string_view url) {
    // The URL is exactly one argument of execv: nothing in it can reach a shell.
    std::string program = find_program("xdg-open");
    if (program.empty()) return std::unexpected(std::string(k_no_url_handler));
    auto cannot_start = [](int error) {
        return std::unexpected("xdg-open could not be started: " + std::generic_category().message(error));
    };
    std::string arg(url);
    char* argv[] = {program.data(), arg.data(), nullptr};
    // The opener's errno comes back through this pipe when its exec fails; a
    // successful exec closes it, so the read below ends as soon as it runs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return cannot_start(errno);
    // Double fork: the opener is adopted by init, so nothing waits on it here
    // and no zombie is left; between fork and exec only exec, write and
    // _exit run.
    pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return cannot_start(error);
    }
    if (pid == 0) {
        ::close(report[0]);
        pid_t inner = ::fork();
        if (inner == 0) {
            ::execv(argv[0], argv);
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        if (inner < 0) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A process another thread forked meanwhile may hold the pipe open too:
    // the frame waits for the exec at most a second.
    int error = 0;
    std::size_t got = 0;
    while (got < sizeof error) {
        pollfd ready{report[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, 1000);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t n = ::read(report[0], reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(report[0]);
    if (got == sizeof error) return cannot_start(error);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(std::string("xdg-open could not be started"));
    return {};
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
