/*
 * Runs http_download against malformed addresses, local files and a local TLS server, and compares
 * sha256_hex with known digests. Each DownloadServer test gets its own server, whose answers
 * route() picks by path. trusting() passes that server's certificate to the client; the first
 * server test leaves it out to see the fetch refused. Proxy variables are cleared before the tests
 * run, and the one test that sets some clears them again, because the environment is shared by the
 * whole process.
 */
#include "services/download/download.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/process.h"
#include "test_support/tls_server.h"

namespace quelvor {
namespace {

using testing::TlsTestServer;
using testing::http_response;

// DownloadProgress is a plain function pointer and cannot capture anything, so the log travels
// through the context argument.
struct ProgressLog {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    static void record(void* context, std::uint64_t received, std::uint64_t total) {
        static_cast<ProgressLog*>(context)->calls.emplace_back(received, total);
    }
};

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A proxy set on the machine running the tests must not reroute them.
const bool k_proxies_cleared = [] {
    // Runs while globals are initialised, ahead of the tests, and covers the same names that fetch
    // reads.
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                             "NO_PROXY", "no_proxy"})
        (void)platform::set_environment_variable(name, std::nullopt);
    return true;
}();

TEST(Sha256, StandardVectors) {
    struct Case { std::string data; const char* digest; };
    // The lengths matter: 56 bytes plus at least 9 of padding no longer fit one 64-byte block, 112
    // bytes fill most of two, and a million bytes run through thousands.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.data), c.digest) << c.data.size();
    std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
    // The byte overload must agree with the text overload on "abc".
    EXPECT_EQ(sha256_hex(bytes), cases[1].digest);
}

TEST(Download, AddressesOfNoKnownKind) {
    // The first two are shorter than seven characters and fail the length check; the others pass
    // it and match no prefix. The uppercase ones show that schemes are compared by exact case.
    for (std::string url : {"", "file:/", "ftp://example.com/x", "example.com/index.json", "HTTPS://example.com/x",
                            "FILE:///etc/hostname", "https:/"}) {
        auto r = http_download(url, nullptr, nullptr);
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error(), "not a URL: " + url);
    }
}

TEST(Download, PlainHttpIsRefused) {
    // The refusal comes before any connection, so nothing needs to listen on this port.
    auto r = http_download("http://127.0.0.1:9/index.json", nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("download failed (http://127.0.0.1:9/index.json): ")) << r.error();
    EXPECT_NE(r.error().find("https"), std::string::npos);
}

TEST(Download, LocalFiles) {
    // The process id keeps test runs at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("qv_download_" + std::to_string(quelvor::platform::process_id()));
    std::filesystem::create_directories(dir);
    auto path = dir / "pack.zip";
    std::string content(200000, '\0');
    // Stepping by 7 goes through all 256 byte values, zero and line endings included, so any text
    // conversion on the way would show.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << content;

    ProgressLog log;
    auto r = http_download("file://" + platform::path_to_utf8(path), ProgressLog::record, &log);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text_of(*r), content);
    // 200000 bytes take at least four reads of 65536, yet a local file reports only once, when it
    // is complete.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(std::uint64_t{200000}, std::uint64_t{200000}));

    auto missing = http_download("file://" + platform::path_to_utf8((dir / "none")), nullptr, nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot read " + platform::path_to_utf8((dir / "none")) + ": No such file or directory");

    auto folder = http_download("file://" + platform::path_to_utf8(dir), nullptr, nullptr);
    ASSERT_FALSE(folder);
    // Only the start is compared, as a folder may be turned down when it is opened or by the check
    // after that.
    EXPECT_TRUE(folder.error().starts_with("cannot read " + platform::path_to_utf8(dir) + ": ")) << folder.error();

    DownloadOptions small;
    small.max_bytes = 1000;
    // The first chunk already passes 1000 bytes, so reading stops there.
    auto big = http_download("file://" + platform::path_to_utf8(path), nullptr, nullptr, small);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "download interrupted: the response body is larger than request limit: 1000");
    std::filesystem::remove_all(dir);
}

// The server's own certificate, handed to the client as the only root.
DownloadOptions trusting(const TlsTestServer& server) {
    DownloadOptions o;
    // The option is a string_view and holds no copy, so the text behind it must live until the
    // fetch is over.
    o.test_trusted_roots_pem = server.certificate_pem();
    return o;
}

// 300000 bytes are more than four chunks of 65536, so the body needs at least five calls. The
// running alphabet would show lost or swapped pieces.
std::string big_body() {
    std::string body(300000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

std::string route(const TlsTestServer* self, const std::string& path) {
    if (path == "/index.json") return http_response(200, "[]");
    if (path == "/big") return http_response(200, big_body());
    if (path == "/unsized") return http_response(200, big_body(), false);
    // Announces 1000 bytes but delivers 400.
    if (path == "/cut") return "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(400, 'x');
    if (path == "/moved") return "HTTP/1.1 302 Found\r\nLocation: /index.json\r\nContent-Length: 0\r\n\r\n";
    if (path == "/to-plain") {
        // self is needed for the port, which is known only once the server runs. The target is the
        // same server, so only the scheme makes this redirect unacceptable.
        return "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(self->port()) +
               "/index.json\r\nContent-Length: 0\r\n\r\n";
    }
    return http_response(404, "not here");
}

class DownloadServer : public ::testing::Test {
protected:
    // The lambda takes the address of the member being built here, and route reads from it only
    // when a request for "/to-plain" comes in.
    TlsTestServer server{[this](const std::string& path) { return route(&server, path); }};
};

TEST_F(DownloadServer, TheBuiltInRootsRefuseAStrangeCertificate) {
    // No options are passed, so the built-in roots apply, and they do not vouch for the test
    // server's certificate.
    auto r = http_download(server.url("/index.json"), nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("download failed (" + server.url("/index.json") + "): ")) << r.error();
    EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
    EXPECT_FALSE(builtin_root_certificates().empty());
    EXPECT_NE(builtin_root_certificates().find("-----BEGIN CERTIFICATE-----"), std::string::npos);
}

TEST_F(DownloadServer, FetchesWithProgressInChunks) {
    ProgressLog log;
    auto r = http_download(server.url("/big"), ProgressLog::record, &log, trusting(server));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text_of(*r), big_body());
    ASSERT_GE(log.calls.size(), 5u);  // 300000 bytes in chunks of at most 64 KiB
    std::uint64_t previous = 0;
    for (auto [received, total] : log.calls) {
        EXPECT_EQ(total, 300000u);
        // Strictly rising: on_body reports only after it has added at least one byte.
        EXPECT_GT(received, previous);
        EXPECT_LE(received - previous, 65536u);
        previous = received;
    }
    EXPECT_EQ(previous, 300000u);
}

TEST_F(DownloadServer, WithoutALengthTheTotalIsZero) {
    ProgressLog log;
    auto r = http_download(server.url("/unsized"), ProgressLog::record, &log, trusting(server));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text_of(*r), big_body());
    ASSERT_GE(log.calls.size(), 5u);
    for (auto [received, total] : log.calls) EXPECT_EQ(total, 0u);
    // With no announced total, the last call is the one place where the full size shows up.
    EXPECT_EQ(log.calls.back().first, r->size());
}

TEST_F(DownloadServer, ErrorStatus) {
    auto r = http_download(server.url("/missing"), nullptr, nullptr, trusting(server));
    ASSERT_FALSE(r);
    // The status is known when the head ends, so the error reads "failed" and not "interrupted".
    EXPECT_EQ(r.error(), "download failed (" + server.url("/missing") + "): http status: 404");
}

TEST_F(DownloadServer, ABodyCutShortIsAnError) {
    ProgressLog log;
    auto r = http_download(server.url("/cut"), ProgressLog::record, &log, trusting(server));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("download interrupted: ")) << r.error();
    ASSERT_FALSE(log.calls.empty());
    // The 400 bytes were reported as they came, next to the promised 1000. Once the head has
    // arrived, a broken connection counts as an interruption.
    EXPECT_EQ(log.calls.back(), std::make_pair(std::uint64_t{400}, std::uint64_t{1000}));
}

TEST_F(DownloadServer, BodyLimit) {
    DownloadOptions o = trusting(server);
    // Exactly the size of the body: both limit checks refuse only what is larger.
    o.max_bytes = 300000;
    auto exact = http_download(server.url("/big"), nullptr, nullptr, o);
    ASSERT_TRUE(exact) << exact.error();
    o.max_bytes = 299999;
    for (const char* path : {"/big", "/unsized"}) {  // refused by its announced length, or as it arrives
        auto r = http_download(server.url(path), nullptr, nullptr, o);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error(), "download interrupted: the response body is larger than request limit: 299999") << path;
    }
}

TEST_F(DownloadServer, RedirectsStayOnHttps) {
    // The Location here has no scheme or host, so it is resolved against the https address and
    // stays allowed.
    auto moved = http_download(server.url("/moved"), nullptr, nullptr, trusting(server));
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(text_of(*moved), "[]");
    auto plain = http_download(server.url("/to-plain"), nullptr, nullptr, trusting(server));
    ASSERT_FALSE(plain);
    // The message names the address first asked for, not the redirect's target.
    EXPECT_EQ(plain.error(), "download failed (" + server.url("/to-plain") +
                                 "): redirect refused: only https addresses are followed");
}

TEST_F(DownloadServer, ProxyFromTheEnvironment) {
    // A proxy that does not exist makes the fetch fail, unless the host is exempt.
    quelvor::platform::set_environment_variable("HTTPS_PROXY", std::string("http://127.0.0.1:9"));
    auto through = http_download(server.url("/index.json"), nullptr, nullptr, trusting(server));
    ASSERT_FALSE(through);
    EXPECT_TRUE(through.error().starts_with("download failed (")) << through.error();
    // The lowercase name takes effect because NO_PROXY, which is looked up first, was cleared at
    // the start.
    quelvor::platform::set_environment_variable("no_proxy", std::string("127.0.0.1"));
    auto direct = http_download(server.url("/index.json"), nullptr, nullptr, trusting(server));
    EXPECT_TRUE(direct) << direct.error();
    // Left in place, this would send the https fetches of later tests through the dead proxy.
    quelvor::platform::set_environment_variable("HTTPS_PROXY", std::nullopt);
    quelvor::platform::set_environment_variable("no_proxy", std::nullopt);
}

TEST(Download, UnknownHostAndRefusedConnection) {
    // The .invalid domain is reserved and never resolves, so this needs no real host.
    auto r = http_download("https://host.invalid/x", nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "download failed (https://host.invalid/x): host not found");
    // The connection fails before any certificate is exchanged, so no test roots are needed.
    // Nothing may listen on port 9 of this machine.
    auto c = http_download("https://127.0.0.1:9/x", nullptr, nullptr);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "download failed (https://127.0.0.1:9/x): connection failed");
}

}  // namespace
}  // namespace quelvor
