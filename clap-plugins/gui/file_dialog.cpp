/*
 * Lets the user choose a file through zenity or kdialog, run as a child process whose printed path
 * comes back through a pipe. start_file_dialog takes the queued request and spawns the tool,
 * finish_file_dialog polls it from the editor's tick and posts the result to the inbox under the
 * request's key, and cancel_file_dialog ends it with no answer. The DialogProcess in EditorState
 * links the three: while it is set, no second dialog starts. Failures to start are posted as
 * answers too, so the request does not stay open.
 */
#include "file_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace quelvor::gui {

namespace {

// Empty entries in PATH are skipped, though a shell would read them as the current directory. The
// last entry has no colon after it: its end becomes p.size(), and the next start lies past that
// and stops the loop.
bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The extensions wav and aif become "*.wav *.aif".
std::string patterns(const std::vector<std::string>& exts) {
    std::string s;
    for (const auto& e : exts) {
        if (!s.empty()) s += ' ';
        s += "*." + e;
    }
    return s;
}

// Reads what the dialog wrote so far; true once its output is closed.
bool drain(DialogProcess& d) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(d.out_fd, buf, sizeof buf);
        if (n > 0) {
            // The limit is tested before appending, so the text can pass 65536 by less than one
            // buffer. Beyond it the bytes are still read and dropped, since a full pipe would
            // block the tool.
            if (d.output.size() < 65536) d.output.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Only a read of 0 means the writing end is closed. On the non-blocking pipe, a read with
        // nothing waiting fails and gives false.
        return n == 0;
    }
}

}  // namespace

std::vector<std::string> dialog_arguments(DialogTool tool, const FileDialogRequest& r, const std::string& home) {
    // A suggested name alone makes it a save dialog, and wins over the "folder" filter.
    const bool save = r.suggested_name.has_value();
    const bool folder = !save && r.filter == "folder";
    const std::string first = r.extensions.empty() ? std::string() : r.extensions.front();
    std::vector<std::string> a;
    if (tool == DialogTool::zenity) {
        a = {"zenity", "--file-selection", "--title=" + r.title};
        if (save) {
            a.push_back("--save");
            a.push_back("--filename=" + *r.suggested_name);
            // zenity puts the label before the patterns, as in "wav | *.wav"; kdialog below wants
            // the patterns first, as in "*.wav|wav".
            a.push_back("--file-filter=" + (first.empty() ? std::string("file") : first) + " | " +
                        (r.extensions.empty() ? std::string("*") : patterns(r.extensions)));
        } else if (folder) {
            a.push_back("--directory");
        } else if (!r.extensions.empty()) {
            a.push_back("--file-filter=" + r.filter + " | " + patterns(r.extensions));
        }
        return a;
    }
    // kdialog takes a start folder and a filter as plain arguments; both are
    // absolute or start with '*', so neither can be read as an option.
    const std::string start = home.empty() ? std::string("/") : home;
    a = {"kdialog", "--title", r.title};
    if (save) {
        // Only the last path component is kept: joining an absolute path to start would replace
        // start altogether.
        std::string name = std::filesystem::path(*r.suggested_name).filename().string();
        a.push_back("--getsavefilename");
        a.push_back((std::filesystem::path(start) / name).string());
        a.push_back((r.extensions.empty() ? std::string("*") : patterns(r.extensions)) + "|" +
                    (first.empty() ? std::string("file") : first));
    } else if (folder) {
        a.push_back("--getexistingdirectory");
        a.push_back(start);
    } else {
        a.push_back("--getopenfilename");
        a.push_back(start);
        if (!r.extensions.empty()) a.push_back(patterns(r.extensions) + "|" + r.filter);
    }
    return a;
}

// The signal is tested first because a killed tool leaves exit_code at 0, which would otherwise
// pass for success. An empty optional means cancelled, as opposed to a failure.
DialogAnswer dialog_outcome(const std::string& tool, const FileDialogRequest& r, const DialogEnd& end) {
    if (end.signal != 0) return fail(tool + " ended unexpectedly (signal " + std::to_string(end.signal) + ")");
    // Both tools answer 1 for Cancel and for a window closed without a choice.
    if (end.exit_code == 1) return std::optional<std::string>();
    if (end.exit_code != 0) return fail(tool + " failed (exit status " + std::to_string(end.exit_code) + ")");
    return dialog_answer(r, end.output);
}

// Only the first line counts, without a trailing carriage return. An empty one gives nullopt, the
// same answer as Cancel.
std::optional<std::string> dialog_answer(const FileDialogRequest& r, const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return std::nullopt;
    // Only a save gets the extension added, and only when the name has none: with wav first in the
    // list, "take" becomes "take.wav" while "take.v2" stays as typed.
    if (r.suggested_name && !r.extensions.empty() && std::filesystem::path(line).extension().empty())
        line += "." + r.extensions.front();
    return line;
}

bool file_dialog_running(const EditorState& st) { return st.dialog_process.has_value(); }

void start_file_dialog(EditorState& st) {
    if (!st.jobs.file_dialog || file_dialog_running(st)) return;
    FileDialogRequest req = std::move(*st.jobs.file_dialog);
    // A moved-from optional still counts as set, so without the reset the next tick would start
    // the same request again.
    st.jobs.file_dialog.reset();
    std::optional<DialogTool> tool;
    if (on_path("zenity")) tool = DialogTool::zenity;
    else if (on_path("kdialog")) tool = DialogTool::kdialog;
    if (!tool) {
        clap::post_dialog_answer(st.jobs.inbox, req.key, fail(k_no_dialog_tool));
        return;
    }
    const char* home = std::getenv("HOME");
    std::vector<std::string> args = dialog_arguments(*tool, req, home != nullptr ? home : "");
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay unchanged until the spawn has
    // returned.
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started tool; the copy that adddup2 makes on
    // its standard output does not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        clap::post_dialog_answer(st.jobs.inbox, req.key,
                                 fail("cannot open a file dialog: " + std::generic_category().message(errno)));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's writing end has to go, or the pipe would never report its end even after the
    // tool has exited.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        clap::post_dialog_answer(st.jobs.inbox, req.key,
                                 fail("cannot start " + args.front() + ": " + std::generic_category().message(rc)));
        return;
    }
    // Non-blocking, so that drain returns at once and a tick never waits for the user.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    st.dialog_process = DialogProcess{pid, fds[0], {}, std::move(req), args.front()};
}

void finish_file_dialog(EditorState& st) {
    if (!st.dialog_process) return;
    DialogProcess& d = *st.dialog_process;
    const bool closed = drain(d);
    int status = 0;
    const pid_t done = waitpid(d.pid, &status, WNOHANG);
    // A host that ignores SIGCHLD reaps the child itself: then the closed
    // output says it has ended, and a printed path says it was confirmed.
    const bool reaped_elsewhere = done < 0 && errno == ECHILD;
    const bool interrupted = done < 0 && errno == EINTR;
    if (done == 0 || interrupted || (reaped_elsewhere && !closed)) return;  // still open, or asked again next tick
    // Picks up what the tool wrote between the first drain and its exit.
    drain(d);
    close(d.out_fd);
    DialogEnd end{0, 0, std::move(d.output)};
    if (done == d.pid && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    else if (done == d.pid && WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    // Reaped by the host, the status is lost: a printed path still answers.
    clap::post_dialog_answer(st.jobs.inbox, d.request.key, dialog_outcome(d.tool, d.request, end));
    // Comes last because d refers into dialog_process, and its tool and request are used up to the
    // post.
    st.dialog_process.reset();
}

void cancel_file_dialog(EditorState& st) {
    if (!st.dialog_process) return;
    DialogProcess& d = *st.dialog_process;
    // The wait that follows has no WNOHANG: it returns once the child has ended and been reaped,
    // so no zombie remains.
    kill(d.pid, SIGTERM);
    int status = 0;
    (void)waitpid(d.pid, &status, 0);
    close(d.out_fd);
    st.dialog_process.reset();
}

}  // namespace quelvor::gui
