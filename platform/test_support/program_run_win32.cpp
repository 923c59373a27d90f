#include "test_support/program_run.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <map>
#include <optional>
#include <string>

#include "os/wide_text.h"

namespace quelvor::platform::testing {

namespace {

// Windows' variable names ignore case; the block is sorted that way too.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_LESS_THAN;
    }
};

// This process's environment block with the options' changes (the
// "=C:"-style entries of the current folders kept first, as they are).
std::wstring environment_block(const ProgramOptions& options) {
    std::wstring hidden;
    std::map<std::wstring, std::wstring, NameLess> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
            std::wstring_view entry(e);
            const std::size_t eq = entry.find(L'=', 1);
            if (entry.front() == L'=') {
                hidden.append(entry).push_back(L'\0');
            } else if (eq != std::wstring_view::npos) {
                vars[std::wstring(entry.substr(0, eq))] = std::wstring(entry.substr(eq + 1));
            }
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : options.environment) {
        if (value) vars[wide_from_utf8(name)] = wide_from_utf8(*value);
        else vars.erase(wide_from_utf8(name));
    }
    std::wstring out = hidden;
    for (const auto& [name, value] : vars) out.append(name).append(L"=").append(value).push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

std::string start_error_text(const char* what, DWORD error) {
    return std::string(what) + ": " + win32_error_text(error) + " (" + std::to_string(error) + ")";
}

// Appends what `from` holds now without waiting for more and answers how
// much that was; none once every writer has closed it and it is empty.
std::optional<DWORD> read_held(HANDLE from, std::string& into) {
    DWORD held = 0;
    if (!PeekNamedPipe(from, nullptr, 0, nullptr, &held, nullptr)) return std::nullopt;
    char buffer[4096];
    for (DWORD left = held; left > 0;) {
        DWORD n = 0;
        if (!ReadFile(from, buffer, left < sizeof buffer ? left : sizeof buffer, &n, nullptr) || n == 0) break;
        into.append(buffer, n);
        left -= n;
    }
    return held;
}

// Both pipes while the program runs (neither can fill up and stop it), then
// what it left in them when it ended. The end of a pipe is not waited for: a
// process the program started may hold a copy of a write end for ever (under
// wine the desktop process, which the first program of a session to need a
// window starts, keeps that program's standard error), and what that one
// writes after the program's end is not the program's.
void read_until_exit(HANDLE process, HANDLE out_read, HANDLE err_read, ProgramOutput& result) {
    bool out_open = true, err_open = true, ended = false;
    for (;;) {
        DWORD got = 0;
        if (out_open) {
            const auto n = read_held(out_read, result.out);
            out_open = n.has_value();
            got += n.value_or(0);
        }
        if (err_open) {
            const auto n = read_held(err_read, result.err);
            err_open = n.has_value();
            got += n.value_or(0);
        }
        // All it wrote before its end was in the pipes when the end was
        // seen, so the pass after it has read that.
        if (ended || (!out_open && !err_open)) return;
        ended = WaitForSingleObject(process, got > 0 ? 0 : 5) == WAIT_OBJECT_0;
    }
}

}  // namespace

ProgramOutput run_captured(const std::vector<std::string>& args, const ProgramOptions& options) {
    ProgramOutput result;
    if (args.empty()) return result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        result.start_error = start_error_text("no pipe", GetLastError());
        return result;
    }
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
        result.start_error = start_error_text("no pipe", GetLastError());
        CloseHandle(out_read);
        CloseHandle(out_write);
        return result;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    std::wstring line = command_line_from(args);
    std::wstring environment = environment_block(options);
    const std::wstring folder = options.working_folder.native();
    PROCESS_INFORMATION process{};
    // Under wine a start now and then fails with "internal error": the new
    // process ended inside wine's own start (it found the address of its
    // shared user data taken), before anything of the program ran. Such a
    // start is made again, a few times at most, and said on standard error.
    BOOL started = FALSE;
    for (int attempt = 1; !started; ++attempt) {
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                 folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        if (started) break;
        const DWORD error = GetLastError();
        result.start_error = start_error_text("CreateProcess", error);
        if (error != ERROR_INTERNAL_ERROR || attempt == 3) break;
        std::fprintf(stderr, "run_captured: %s: %s; starting it again\n", args.front().c_str(),
                     result.start_error.c_str());
    }
    if (started) result.start_error.clear();
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
    if (started) {
        read_until_exit(process.hProcess, out_read, err_read, result);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        result.started = true;
        result.exit_code = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
}

std::optional<std::filesystem::path> find_on_search_path(std::string_view name) {
    const std::wstring wide = wide_from_utf8(name);
    wchar_t found[MAX_PATH];
    const DWORD n = SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr);
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    return std::filesystem::path(std::wstring(found, n));
}

std::string null_device() { return "NUL"; }

std::string executable_name(std::string_view stem) { return std::string(stem) + ".exe"; }

}  // namespace quelvor::platform::testing
