#pragma once
// Starting other programs: the system's URL handler for links, and short
// helper programs whose output is read.
// [main-thread] for open_url (it runs inside an editor frame); the others
// are [thread-safe].
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvor::platform {

// Whether `url` can be handed to the system's handler as one argument: an
// http, https or "quelvor" address without blanks, quotes or control
// characters, so it cannot be read as more than one argument or an option.
bool url_safe_for_handler(std::string_view url);

// How long a started URL handler may still fail, in milliseconds (a plain
// number: <chrono> here would loop through MinGW's pthread.h, which includes
// a <process.h> that a search of this folder finds as this file). xdg-open on a desktop
// with no program for the address gives up within a fraction of a second,
// also on a loaded machine; one that still runs after this is showing the
// page (a browser it waits for), and a failure so late no longer reads as
// the click's answer.
inline constexpr int k_url_handler_grace_ms = 3000;

// A URL handler that has started, watched for a quick failing exit; what
// open_url answers. [main-thread] One owner: moved, never copied. Dropping
// it ends the watch at once; the handler runs on.
class UrlHandlerWatch {
public:
    UrlHandlerWatch() = default;  // nothing to watch: counts as opened
    ~UrlHandlerWatch();
    UrlHandlerWatch(UrlHandlerWatch&& other) noexcept;
    UrlHandlerWatch& operator=(UrlHandlerWatch&& other) noexcept;
    UrlHandlerWatch(const UrlHandlerWatch&) = delete;
    UrlHandlerWatch& operator=(const UrlHandlerWatch&) = delete;

    // Without waiting: none while the handler may still fail; then its
    // answer, once, after which the watch holds nothing. A handler that ends
    // with a failure status within the grace answers why ("xdg-open failed
    // (exit status 3)"); one that exits 0 or still runs then answers success.
    std::optional<std::expected<void, std::string>> check();

private:
    friend std::expected<UrlHandlerWatch, std::string> open_url(std::string_view, int);
    void drop() noexcept;
    int pid_ = -1;        // the process that watches the handler (POSIX)
    int report_ = -1;     // its reports' pipe (POSIX)
    bool started_ = false;  // the handler's start was reported
};

// Starts the system's URL handler for `url` (xdg-open on Linux,
// "rundll32.exe url.dll,FileProtocolHandler" on Windows) and returns without
// waiting for it to end. When the URL is refused, the handler is not found or
// its start fails, it answers why; else the watch tells later whether the
// handler failed within `grace_ms` milliseconds. Whether the page then
// opens is not known.
std::expected<UrlHandlerWatch, std::string> open_url(std::string_view url, int grace_ms = k_url_handler_grace_ms);

// Why a URL gets no handler on Linux: xdg-open is not on PATH.
inline constexpr const char* k_no_url_handler = "no program to open web addresses (xdg-open) was found";

// This process's id (for names of temporary files and folders).
unsigned long process_id();

// Whether the desktop has a handler for addresses of `scheme` ("quelvor").
// On Windows the system's "reg query" finds the scheme's key, first under
// HKCU\Software\Classes, then under HKCR (run hidden, waited for; a tool
// that cannot start counts as not registered); elsewhere xdg-mime names a
// handler. It blocks while those programs run.
bool url_scheme_registered(std::string_view scheme);

// Runs `argv` (argv[0] found on the search path, no shell) with standard
// input and error on the null device, waits for it and answers its exit
// status (-1 when a signal ended it) and standard output; none when it could
// not be started.
struct ProgramRun {
    int exit_code = -1;
    std::string output;
};
std::optional<ProgramRun> run_program(const std::vector<std::string>& argv);

// The standard output of `argv` when it exits with status 0.
std::optional<std::string> run_and_read_output(const std::vector<std::string>& argv);

}  // namespace quelvor::platform
