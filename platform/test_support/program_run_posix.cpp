#include "test_support/program_run.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quelvor::platform::testing {

namespace {

// This process's environment with the options' changes.
std::vector<std::string> environment_with(const ProgramOptions& options) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        vars[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    for (const auto& [name, value] : options.environment) {
        if (value) vars[name] = *value;
        else vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// Appends the `count` bytes that `fd` holds (they are there: no wait).
void read_held(int fd, std::size_t count, std::string& into) {
    char buffer[4096];
    while (count > 0) {
        const ssize_t n = ::read(fd, buffer, count < sizeof buffer ? count : sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        into.append(buffer, static_cast<std::size_t>(n));
        count -= static_cast<std::size_t>(n);
    }
}

// Both pipes at once while the program runs (a program that fills one while
// the other is read would otherwise wait for ever), then what it left in
// them when it ended; answers its exit code. The end of a pipe is not waited
// for: a process the program started in the background may hold a copy of a
// write end for as long as it runs, and what that one writes after the
// program's end is not the program's.
int read_until_exit(pid_t pid, int out_fd, int err_fd, ProgramOutput& result) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    char buffer[4096];
    int status = 0;
    for (;;) {
        const int ready = ::poll(fds, 2, 5);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fds[i].fd = -1;  // every writer has closed it
            else sinks[i]->append(buffer, static_cast<std::size_t>(n));
        }
        if (fds[0].fd < 0 && fds[1].fd < 0) break;
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            // All it wrote is in the pipes now.
            for (int i = 0; i < 2; ++i) {
                int held = 0;
                if (fds[i].fd >= 0 && ::ioctl(fds[i].fd, FIONREAD, &held) == 0 && held > 0)
                    read_held(fds[i].fd, static_cast<std::size_t>(held), *sinks[i]);
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (w < 0 && errno != EINTR) return -1;
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramOutput run_captured(const std::vector<std::string>& args, const ProgramOptions& options) {
    ProgramOutput result;
    if (args.empty()) return result;
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        result.start_error = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.start_error = std::string("no pipe: ") + std::strerror(errno);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return result;
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment_with(options);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    const std::string folder = options.working_folder.string();
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // posix_spawnp searches this process's PATH, not the program's.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) result.start_error = std::string("posix_spawnp: ") + std::strerror(rc);
    if (rc == 0) {
        result.started = true;
        result.exit_code = read_until_exit(pid, out_pipe[0], err_pipe[0], result);
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
}

std::optional<std::filesystem::path> find_on_search_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) continue;
        const std::string candidate = std::string(dir) + "/" + std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

std::string null_device() { return "/dev/null"; }

std::string executable_name(std::string_view stem) { return std::string(stem); }

}  // namespace quelvor::platform::testing
