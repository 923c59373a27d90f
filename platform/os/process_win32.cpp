#include "os/process.h"

#include <windows.h>

#include "os/wide_text.h"

namespace quelvor::platform {

namespace {

// One argument quoted by the rules CommandLineToArgvW and the C runtime
// read back: backslashes double only before a quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring command_line_from(const std::vector<std::string>& args) {
    std::wstring line;
    for (const std::string& a : args) append_argument(line, wide_from_utf8(a));
    return line;
}

namespace {

std::wstring system_program(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(dir, n) + L"\\" + name;
}

}  // namespace

// rundll32 exits 0 whatever its entry point does (that returns nothing, and
// FileProtocolHandler shows its own failure, the system's "open with"
// choice, in that process; a missing DLL or entry point exits 0 too), so its
// end says nothing and nothing is watched.
UrlHandlerWatch::~UrlHandlerWatch() { drop(); }
UrlHandlerWatch::UrlHandlerWatch(UrlHandlerWatch&&) noexcept {}
UrlHandlerWatch& UrlHandlerWatch::operator=(UrlHandlerWatch&&) noexcept { return *this; }
void UrlHandlerWatch::drop() noexcept {}
std::optional<std::expected<void, std::string>> UrlHandlerWatch::check() { return std::expected<void, std::string>{}; }

std::expected<UrlHandlerWatch, std::string> open_url(std::string_view url, int) {
    // Nothing in the URL may end the argument: rundll32 hands the rest of its
    // command line to the handler as one text.
    if (!url_safe_for_handler(url)) return std::unexpected(std::string("the address is not a plain web address"));
    // The program by its full path in the system folder, never whatever a
    // search of the current folder or PATH would find first.
    std::wstring program = system_program(L"rundll32.exe");
    if (program.empty()) return std::unexpected(std::string("rundll32.exe could not be started: no system folder"));
    std::wstring line = L"\"" + program + L"\" url.dll,FileProtocolHandler " + wide_from_utf8(url);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return std::unexpected("rundll32.exe could not be started: " + win32_error_text(GetLastError()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return UrlHandlerWatch{};
}

unsigned long process_id() { return GetCurrentProcessId(); }

namespace {

// Runs `program` (a full path) with `args` after it, with no console window
// and every standard stream on the null device, and waits for it: its exit
// code, or none when it cannot be started.
std::optional<int> exit_code_of(const std::wstring& program, const std::vector<std::string>& args) {
    std::wstring line = L"\"" + program + L"\"";
    if (!args.empty()) line += L" " + command_line_from(args);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) return std::nullopt;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null_device;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(null_device);
    if (!started) return std::nullopt;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL read = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!read) return std::nullopt;
    return static_cast<int>(code);
}

}  // namespace

bool url_scheme_registered(std::string_view scheme) {
    // The registry tool answers 0 when the key exists, whatever it holds; the
    // user's own classes first, then the merged view.
    const std::wstring reg = system_program(L"reg.exe");
    if (reg.empty()) return false;
    const std::string name(scheme);
    for (const std::string& key : {"HKCU\\Software\\Classes\\" + name, "HKCR\\" + name}) {
        const std::optional<int> code = exit_code_of(reg, {"query", key});
        if (code && *code == 0) return true;
    }
    return false;
}

std::optional<ProgramRun> run_program(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    std::wstring line = command_line_from(args);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return std::nullopt;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device;
    startup.hStdOutput = write_end;
    startup.hStdError = null_device;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(write_end);
    if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
    if (!started) {
        CloseHandle(read_end);
        return std::nullopt;
    }
    ProgramRun run;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) run.output.append(buffer, n);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    run.exit_code = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(read_end);
    return run;
}

}  // namespace quelvor::platform
