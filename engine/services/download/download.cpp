/*
 * Fetches everything behind one address into memory: http_download chooses by prefix between a
 * local file and an https transfer through libcurl. In fetch, one Transfer is shared by the
 * header, body and tick callbacks, which run inside curl_easy_perform and stop it by storing an
 * error text and returning an aborting value. Afterwards the stored texts take precedence over
 * curl's own code, and head_done decides whether a curl error reads as "download failed" or
 * "download interrupted". The process-wide curl setup has to come before the first handle, so
 * fetch asks for it itself.
 */
#include "services/download/download.h"

#include <curl/curl.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "files/file_status.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/hash/sha256.h"

namespace quelvor {
namespace {

constexpr std::size_t k_chunk = 65536;
constexpr long k_connect_seconds = 10;
// Counted from body_started, not from the start of the request; on_tick enforces it.
constexpr auto k_body_time_limit = std::chrono::seconds(600);
constexpr long k_max_redirects = 10;

std::string too_large(std::uint64_t limit) {
    return "the response body is larger than request limit: " + std::to_string(limit);
}

std::string system_text(int error) { return std::generic_category().message(error); }

// Reads in chunks and checks the limit on each one, so the result does not depend on the size
// reported by the file status. Progress is reported once, at the end, unlike in a network fetch.
Result<std::vector<std::uint8_t>> read_local(const std::string& path, DownloadProgress progress, void* context,
                                            std::uint64_t limit) {
    int error = 0;
    auto file = platform::InputFile::open(platform::path_from_utf8(path), &error);
    if (!file) return fail("cannot read " + path + ": " + system_text(error));
    std::vector<std::uint8_t> bytes;
    const auto st = file->status(&error);
    if (st && st->kind == platform::FileKind::directory) return fail("cannot read " + path + ": " + system_text(EISDIR));
    // Only a hint that saves regrowth. A size above the limit reserves nothing, and the loop below
    // refuses the file when it gets there.
    if (st && st->size > 0 && st->size <= limit) bytes.reserve(static_cast<std::size_t>(st->size));
    std::vector<std::uint8_t> buffer(k_chunk);
    for (;;) {
        const long long got = file->read(buffer.data(), buffer.size(), &error);
        if (got < 0) return fail("cannot read " + path + ": " + system_text(error));
        if (got == 0) break;
        // Tested before the chunk is added, so bytes never grows past the limit, and a file of
        // exactly limit bytes passes.
        if (bytes.size() + static_cast<std::size_t>(got) > limit) return fail("download interrupted: " + too_large(limit));
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    if (progress) progress(context, bytes.size(), bytes.size());
    return bytes;
}

// The order of the names is their priority; with none set the result is empty.
std::string first_env(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto v = platform::environment_variable(name)) return *v;
    return {};
}

void global_init() { prepare_downloads(); }

// What the transfer's callbacks saw; a non-empty error stops the transfer.
struct Transfer {
    DownloadProgress progress = nullptr;
    void* context = nullptr;
    std::uint64_t limit = k_download_limit;
    std::vector<std::uint8_t> body;
    long status = 0;
    bool saw_location = false;
    // 0 stands for no usable length, and progress callbacks receive that 0 as the total.
    std::uint64_t content_length = 0;
    bool head_done = false;  // the final response's head has arrived
    std::chrono::steady_clock::time_point body_started;
    std::string head_error;  // ends the request before the body
    std::string body_error;  // ends the transfer during the body
};

// Only line is folded to lowercase, so prefix must already be lowercase.
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = line[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string_view trim(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    // Header lines arrive with their line ending, which has to go before a value is parsed or a
    // blank line is recognised.
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

// A plain unsigned decimal number, else 0.
std::uint64_t parse_length(std::string_view v) {
    // from_chars skips no white space, hence the trim. "1000\r\n" gives 1000, while "12, 12", "-1"
    // and a number too big for 64 bits give 0.
    v = trim(v);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return 0;
    return n;
}

// curl calls this once per header line, and one transfer can bring several heads, for instance one
// for each redirect. Each status line therefore resets what the previous head left, and the blank
// line that ends a head decides whether it counts.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (starts_with_nocase(line, "http/")) {
        t.status = 0;
        t.saw_location = false;
        t.content_length = 0;
        std::size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            // "HTTP/1.1 200 OK" leaves "200 OK", and parsing stops at the space. Without a
            // readable number the status stays 0, which is treated as interim below.
            std::string_view rest = line.substr(sp + 1);
            std::from_chars(rest.data(), rest.data() + rest.size(), t.status);
        }
    } else if (starts_with_nocase(line, "content-length:")) {
        t.content_length = parse_length(line.substr(15));
    } else if (starts_with_nocase(line, "location:")) {
        t.saw_location = !trim(line.substr(9)).empty();
    } else if (trim(line).empty()) {
        // Heads below 200 and redirects with a target are followed by another head. A 3xx without
        // a Location value has nowhere to go and counts as final.
        bool interim = t.status < 200 || (t.status >= 300 && t.status < 400 && t.saw_location);
        if (!interim) {
            if (t.status >= 400) {
                t.head_error = "http status: " + std::to_string(t.status);
                // Returning less than the line's length makes curl abort, so the body of an error
                // page is not collected.
                return 0;
            }
            t.head_done = true;
            t.body_started = std::chrono::steady_clock::now();
            // Refuses an oversized body by its announced length, before any of it is stored.
            // on_body still has to check, since the length may be absent.
            if (t.content_length > t.limit) {
                t.body_error = too_large(t.limit);
                return 0;
            }
        }
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // Returning 0 here equals the number of bytes offered, so curl does not take it for a failure.
    if (n == 0) return 0;
    if (t.body.size() + n > t.limit) {
        t.body_error = too_large(t.limit);
        return CURL_WRITEFUNC_ERROR;
    }
    // An exception must not travel through libcurl's C code, so a failed allocation becomes an
    // error text.
    try {
        t.body.insert(t.body.end(), data, data + n);
    } catch (...) {
        t.body_error = "out of memory";
        return CURL_WRITEFUNC_ERROR;
    }
    if (t.progress) t.progress(t.context, t.body.size(), t.content_length);
    return n;
}

// curl calls this regularly even when no data arrives, so a stalled body ends as well. A non-zero
// result aborts the transfer.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.head_done && std::chrono::steady_clock::now() - t.body_started > k_body_time_limit) {
        t.body_error = "timeout: receiving the body";
        return 1;
    }
    return 0;
}

std::string client_text(CURLcode code, const char* detail, const Transfer& t) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return "host not found";
        case CURLE_COULDNT_RESOLVE_PROXY: return "proxy not found";
        case CURLE_COULDNT_CONNECT: return "connection failed";
        // Without a finished head, the time ran out while connecting.
        case CURLE_OPERATION_TIMEDOUT: return t.head_done ? "timeout: receiving the body" : "timeout: connect";
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL:
            // A 3xx status still in place means a redirect pointed at the refused protocol, not
            // the address first asked for.
            if (t.status >= 300 && t.status < 400) return "redirect refused: only https addresses are followed";
            break;
        default: break;
    }
    std::string text = curl_easy_strerror(code);
    if (detail && *detail) text += std::string(": ") + detail;
    return text;
}

struct CurlDeleter {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};

Result<std::vector<std::uint8_t>> fetch(const std::string& url, DownloadProgress progress, void* context,
                                       const DownloadOptions& options) {
    auto failed = [&](std::string text) { return fail("download failed (" + url + "): " + text); };
    global_init();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return failed("cannot start the HTTP client");
    CURL* c = handle.get();

    Transfer t;
    t.progress = progress;
    t.context = context;
    t.limit = options.max_bytes;
    char detail[CURL_ERROR_SIZE] = {};

    std::string_view roots =
        options.test_trusted_roots_pem.empty() ? builtin_root_certificates() : options.test_trusted_roots_pem;
    // NOCOPY makes curl read the certificates where they lie, so their text must stay alive
    // through the transfer.
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};

    const std::string proxy = first_env({"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"});
    const std::string no_proxy = first_env({"NO_PROXY", "no_proxy"});

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals, which affect the whole process and do not mix with downloads
    // on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Redirect targets have a list of their own; together the two settings hold every hop to
    // https.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, k_max_redirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, k_connect_seconds);
    // Also bounds the size of one body chunk, and with it the step between two progress calls.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(k_chunk));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Clears the default certificate locations libcurl may have been built with, so that only the
    // blob below counts.
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    // An empty text turns curl's own reading of the environment off.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_tick);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // on_tick is called only while this is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) return std::move(t.body);
    // When a callback aborts, curl reports just a general code, so the callback's own text is
    // looked at first.
    if (!t.head_error.empty()) return failed(t.head_error);
    if (!t.body_error.empty()) return fail("download interrupted: " + t.body_error);
    std::string text = client_text(code, detail, t);
    if (t.head_done) return fail("download interrupted: " + text);
    return failed(text);
}

}  // namespace

Result<std::vector<std::uint8_t>> http_download(std::string_view url, DownloadProgress progress, void* context,
                                                const DownloadOptions& options) {
    std::string u(url);
    if (url.size() < 7) return fail("not a URL: " + u);
    if (url.starts_with("file://")) return read_local(u.substr(7), progress, context, options.max_bytes);
    if (url.starts_with("https://")) return fetch(u, progress, context, options);
    if (url.starts_with("http://"))
        return fail("download failed (" + u + "): plain http is refused; only https addresses are fetched");
    return fail("not a URL: " + u);
}

void prepare_downloads() {
    static std::once_flag once;
    // Threads that arrive together wait here until the first has finished the setup.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string sha256_hex(std::span<const std::uint8_t> data) {
    Sha256 sha;
    sha.update(data.data(), data.size());
    const std::array<std::uint8_t, 32> digest = sha.finish();
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // High half first: the byte 0xba becomes "ba".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    return sha256_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace quelvor
