#include "test_support/program_run.h"

#include <windows.h>

#include <cwctype>
#include <map>
#include <thread>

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

void read_all(HANDLE from, std::string& into) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

ProgramOutput run_captured(const std::vector<std::string>& args, const ProgramOptions& options) {
    ProgramOutput result;
    if (args.empty()) return result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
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
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
    if (started) {
        // Standard error on a thread of its own, so that neither pipe can
        // fill up while the other is read.
        std::thread err_reader([&] { read_all(err_read, result.err); });
        read_all(out_read, result.out);
        err_reader.join();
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
