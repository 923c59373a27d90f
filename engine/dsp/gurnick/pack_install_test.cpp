// Kit packs: the index and its caches, and installs from a file:// endpoint
// and from a loopback HTTPS server, with archives damaged on purpose.
#include <fstream>

#include <gtest/gtest.h>

#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/pack_index.h"
#include "dsp/gurnick/pack_install.h"
#include "dsp/gurnick/pack_maker.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "services/download/download.h"
#include "services/download/test_support/tls_server.h"
#include "services/zip/zip_writer.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Parent folders are made first, so a test can write straight into a kits folder that does not
// exist yet. The stream is a temporary that closes at the end of the statement, so the bytes can
// be read back as soon as this returns.
void write_bytes(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                               static_cast<std::streamsize>(b.size()));
}

// Both texts are pasted in without JSON escaping, so callers must pass ids and names free of
// quotes and backslashes. The one layer covers velocities 1 to 127 and points at samples/k.wav,
// which the archive has to hold as well.
std::string kit_json(std::string_view id, std::string_view name) {
    return R"({"id": ")" + std::string(id) + R"(", "name": ")" + std::string(name) +
           R"(", "pads": [{"note": 36, "name": "Kick", "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/k.wav"}}]}]}]})";
}

// 480 samples at 48000 Hz make 10 ms of one channel at a constant 0.5. The writer takes a path, so
// the bytes go through a temporary file and are read back from there.
Bytes wav_bytes() {
    testing::TempDir d;
    EXPECT_TRUE(write_wav_file(d.path() / "k.wav", AudioChannels{std::vector<float>(480, 0.5f)}, 48000.0));
    std::ifstream in(d.path() / "k.wav", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A good pack's entries with kit.json at the root.
std::vector<ZipWriteEntry> good_entries(std::string_view id, std::string_view prefix = "") {
    // The prefix is put before each name as it stands, so it must bring its own slash: "inner/"
    // gives inner/kit.json and inner/samples/k.wav.
    const std::string p(prefix);
    return {{p + "kit.json", bytes_of(kit_json(id, "Test Kit")), true}, {p + "samples/k.wav", wav_bytes(), true}};
}

// A packs folder published at file://FOLDER/ with one index.
struct Endpoint {
    // The kits and packs folders are siblings below this one, so a file written one level too high
    // lands here, where strays() reports it.
    testing::TempDir root{"quelvor-packs"};
    fs::path kits() const { return root.path() / "kits"; }
    fs::path packs() const { return root.path() / "packs"; }
    // The closing slash is part of the base: index.json and the archive names are appended to it
    // directly.
    std::string url() const { return "file://" + platform::path_to_utf8(packs()) + "/"; }

    // Publishes archives under their ids; digest and size as a real index has them.
    void publish(const std::vector<std::pair<PackInfo, Bytes>>& items, bool with_digest = true) {
        // The structured binding below copies each pair, so the size and digest filled in here
        // reach the index but not the caller's items.
        std::vector<PackInfo> infos;
        for (auto [info, zip] : items) {
            // Zero and an empty digest mean "not set". A value the caller did set is kept, which
            // is how a test publishes a wrong size or a wrong checksum.
            if (info.bytes == 0) info.bytes = zip.size();
            if (with_digest && info.sha256.empty()) info.sha256 = sha256_hex(zip);
            // An id such as "../up" still gets its index row but no archive, because its path
            // would be packs/../up.zip, outside the packs folder.
            if (is_pack_folder_name(info.id)) write_bytes(packs() / (info.id + ".zip"), zip);
            infos.push_back(info);
        }
        // The index is written whole, so a second publish replaces the rows of the first.
        write_bytes(packs() / "index.json", bytes_of(write_pack_index(infos)));
    }
    // Everything the root holds besides the packs folder and the kits folder.
    std::vector<std::string> strays() const {
        // Looks only at the top level, and gives bare names so that a failing check is easy to
        // read.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root.path()))
            if (e.path() != kits() && e.path() != packs()) out.push_back(platform::path_to_utf8(e.path().filename()));
        return out;
    }
};

// Size and digest stay unset here, so publish() works them out from the archive unless the test
// sets them itself.
PackInfo info(std::string id, std::string name = "Test Kit") {
    PackInfo p;
    p.id = std::move(id);
    p.name = std::move(name);
    return p;
}

TEST(PackText, SafeRelativePathsWordsAndFolderNames) {
    // Each pair is an input and the path expected back, with nullptr for an input that must be
    // refused. Accepted paths come out with forward slashes and without "." or empty parts, so
    // "./a//b" becomes "a/b".
    const std::pair<const char*, const char*> paths[] = {
        {"a/b.wav", "a/b.wav"}, {"a\\b.wav", "a/b.wav"}, {"./a//b", "a/b"}, {"..", nullptr},
        {"a/../../x", nullptr}, {"..\\x", nullptr},   {"/etc/x", nullptr}, {"\\x", nullptr},
        {"C:/x", nullptr},      {"c:x", nullptr},     {"\\\\srv\\share\\x", nullptr}, {"\\\\?\\C:\\x", nullptr},
        {"", nullptr},          {".", nullptr},       {"a/b\x01", nullptr}, {"a\nb", nullptr},
        {"a/b:stream", nullptr},
    };
    for (auto [text, want] : paths) {
        // A refusal where a path was wanted turns into "?" below, so it is reported as a mismatch
        // and an empty result is not read.
        auto got = safe_relative_path(text);
        if (want == nullptr) EXPECT_FALSE(got) << text;
        else EXPECT_EQ(got.value_or("?").generic_string(), want) << text;
    }
    // The length is given because the literal alone would end at the zero byte and be tested as
    // plain "a", which is a good path.
    EXPECT_FALSE(safe_relative_path(std::string("a\0b", 3)));
    EXPECT_EQ(words_from_id("tarn-loft"), "Tarn Loft");
    EXPECT_EQ(words_from_id("808_kit"), "808 Kit");
    // Runs of "-" and "_" count as one break and the ends add no empty word, so an id made of
    // separators alone gives an empty text.
    EXPECT_EQ(words_from_id("--"), "");
    EXPECT_EQ(words_from_id("__a--b__"), "A B");
    EXPECT_EQ(words_from_id("émile-kit"), "Émile Kit");
    // Both decorations add 12 characters: ".installing-" is 12, and ".old-" with "-XXXXXX" is 5 +
    // 7. So 243 + 12 = 255, and the same name with one more "k" is in the refused list below.
    const std::string longest(243, 'k');  // with ".installing-" or ".old-" and "-XXXXXX": 255 bytes
    // "con-1", "console" and "com10" begin like Windows device names without being one, so they
    // guard against a check that matches only the beginning.
    for (const std::string& ok : std::vector<std::string>{"tarn-loft", "Kit_2.0", "a", "con-1", "console", "com10", longest})
        EXPECT_TRUE(is_pack_folder_name(ok)) << ok;
    // Windows devices in any case, also before a dot, and names whose install folders would not fit.
    for (const std::string& bad : std::vector<std::string>{"", ".hidden", "a/b", "a b", "..", "kit%2f", "ü", "CON", "aux", "Nul.kit", "com1", "LPT9",
                            "prn.", longest + "k"})
        EXPECT_FALSE(is_pack_folder_name(bad)) << bad;
}

TEST(PackIndex, DocumentRules) {
    EXPECT_TRUE(parse_pack_index("[]")->empty());
    // Only the id is required: a field the parser does not know is skipped even when it holds
    // nested values, and the name is left empty, not derived from the id.
    auto only_id = parse_pack_index(R"([{"id": "x", "extra": {"a": [1]}}])");
    ASSERT_TRUE(only_id) << only_id.error();
    EXPECT_EQ(only_id->at(0), info("x", ""));
    // In order: no id, a repeated field, a negative size, a fractional size, a tag that is not
    // text, text after the document, and an object where the array should be.
    const char* bad[] = {R"([{"name": "x"}])", R"([{"id": "x", "id": "y"}])", R"([{"id": "x", "bytes": -1}])",
                         R"([{"id": "x", "bytes": 1.5}])", R"([{"id": "x", "tags": [1]}])", R"([{"id": "x"}] x)",
                         R"({"id": "x"})"};
    for (const char* text : bad) EXPECT_FALSE(parse_pack_index(text)) << text;
    EXPECT_NE(parse_pack_index(R"([{"id": "x", "id": "y"}])").error().find("duplicate field `id`"), std::string::npos);

    {
        testing::EnvVar env("QUELVOR_PACKS_URL", "https://example.org/p");
        EXPECT_EQ(packs_base_url(), "https://example.org/p/");
    }
    {
        // A variable that is set but empty still counts as set: it gives "/" after the slash is
        // added, not the built-in address.
        testing::EnvVar env("QUELVOR_PACKS_URL", "");
        EXPECT_EQ(packs_base_url(), "/");
    }
#ifndef _WIN32  // (Windows' environment is UTF-16: no text there fails to be UTF-8)
    {
        // The byte 0xff occurs nowhere in valid UTF-8, so the value cannot be taken as text and
        // the built-in address is used. Only the shape of that address is checked, so it can
        // change without breaking the test.
        testing::EnvVar env("QUELVOR_PACKS_URL", "\xff");
        const std::string url = packs_base_url();
        EXPECT_TRUE(url.starts_with("https://") && url.ends_with("/packs/")) << url;
    }
#endif
}

// A write of the cached index stopped before its rename leaves its temporary
// file; the next write removes it, and only files of that name's shape.
TEST(PackIndex, AWriteCutShortLeavesNoTemporaryFileForGood) {
    Endpoint e;
    e.publish({{info("a"), Bytes{1}}});
    // The name must match in full: a dot, the index name, six characters of the random alphabet
    // and ".tmp" at the very end. Each file that stays breaks one part of this, such as "abc23"
    // with five characters.
    const struct {
        const char* name;
        bool swept;
    } files[] = {
        {".packs-index.json.abc234.tmp", true},
        {".packs-index.json.zzzzzz.tmp", true},
        {".packs-index.json.abc23.tmp", false},
        {".packs-index.json.abc201.tmp", false},  // (a random id has no 0 or 1)
        {".packs-index.json.abc234.tmp.txt", false},
        {"packs-index.json.abc234.tmp", false},
    };
    for (const auto& f : files) write_bytes(e.kits() / f.name, bytes_of("["));
    // Passing true forces a download, and it is the write of the cache after it that sweeps the
    // old temporary files.
    ASSERT_TRUE(load_pack_index(e.kits(), e.url(), true));
    for (const auto& f : files) EXPECT_EQ(fs::exists(e.kits() / f.name), !f.swept) << f.name;
    EXPECT_TRUE(fs::exists(e.kits() / ".packs-index.json"));
}

TEST(PackIndex, RefreshFillsBothCachesAndFailuresLeaveThem) {
    Endpoint e;
    e.publish({{info("a"), Bytes{1}}});
    // With true the index is downloaded and both caches, the one in memory and the file, are
    // filled. With false, as further down, the answer comes from the caches.
    auto fresh = load_pack_index(e.kits(), e.url(), true);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->size(), 1u);
    ASSERT_TRUE(fs::exists(e.kits() / ".packs-index.json"));
    EXPECT_EQ(*load_pack_index(e.kits(), e.url(), false), *fresh);
    // The file alone serves another process (a base it was not written for does not).
    Endpoint other;
    fs::create_directories(other.kits());
    fs::copy_file(e.kits() / ".packs-index.json", other.kits() / ".packs-index.json");
    // The cache file records the base it was written for. Here it was copied beneath another
    // endpoint, so it is passed over, and the result is an empty list, not an error.
    EXPECT_TRUE(load_pack_index(other.kits(), other.url(), false)->empty());

    // A broken index and a failed download leave both caches as they were.
    write_bytes(e.packs() / "index.json", bytes_of(R"([{"name": 1}])"));
    auto broken = load_pack_index(e.kits(), e.url(), true);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("the pack index is not valid: ")) << broken.error();
    // With the document gone the download itself fails, whereas the step before failed while
    // parsing. After both, the cached answer must still equal the first one.
    fs::remove(e.packs() / "index.json");
    EXPECT_FALSE(load_pack_index(e.kits(), e.url(), true));
    EXPECT_EQ(*load_pack_index(e.kits(), e.url(), false), *fresh);

    Endpoint damaged;
    // The recorded base is the right one, so the broken list after it is the only reason to reject
    // this file. Damage reads as an empty index and not as a failure.
    write_bytes(damaged.kits() / ".packs-index.json", bytes_of("[\"" + damaged.url() + "\", [{]"));
    auto none = load_pack_index(damaged.kits(), damaged.url(), false);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(PackInstall, InstallsByIdAndByDisplayName) {
    Endpoint e;
    e.publish({{info("test-kit"), write_zip(good_entries("test-kit"))},
               {info("nested", "Nested Kit"), write_zip([] {
                    // The kit sits one folder down, in inner/, and that folder becomes the root of
                    // the installed kit. The three extra entries, one beside the kit folder and
                    // two of macOS's side files, must not be installed.
                    auto v = good_entries("nested", "inner/");
                    v.push_back({"outside.txt", bytes_of("x"), false});
                    v.push_back({"inner/__MACOSX/junk", bytes_of("x"), false});
                    v.push_back({"inner/samples/._k.wav", bytes_of("x"), false});
                    return v;
                }())}});
    // The counter belongs to the whole process and other tests move it too, so the checks compare
    // with its value at this point.
    const std::uint64_t before = kit_install_generation().load();
    // The install runs in the background. Its row and the kit folder can be judged only after the
    // wait below has returned true.
    start_pack_install(e.kits(), e.url(), "test-kit");
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    auto row = pack_install_row("test-kit");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, "done") << row->error.value_or("");
    EXPECT_EQ(row->path, e.kits() / "test-kit");
    EXPECT_TRUE(fs::exists(e.kits() / "test-kit/samples/k.wav"));
    EXPECT_EQ(kit_install_generation().load(), before + 1);

    // No id matches this text, so the pack is found by its display name without regard to case.
    // The request shows up under two rows, the text asked for and the pack's id, and the counter
    // goes from before + 1 to before + 3.
    start_pack_install(e.kits(), e.url(), "nested KIT");
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    EXPECT_EQ(pack_install_row("nested KIT")->state, "done");
    EXPECT_EQ(pack_install_row("nested")->state, "done");
    EXPECT_EQ(pack_install_row("nested")->name, "Nested Kit");
    EXPECT_EQ(kit_install_generation().load(), before + 3);
    EXPECT_TRUE(fs::exists(e.kits() / "nested/kit.json"));
    EXPECT_FALSE(fs::exists(e.kits() / "nested/outside.txt"));
    EXPECT_FALSE(fs::exists(e.kits() / "nested/__MACOSX"));
    EXPECT_FALSE(fs::exists(e.kits() / "nested/samples/._k.wav"));
    EXPECT_FALSE(fs::exists(e.kits() / ".installing-nested"));
    EXPECT_TRUE(find_kit(e.kits(), "nested"));

    // A second install replaces the folder whole.
    write_bytes(e.kits() / "test-kit/stale.txt", bytes_of("old"));
    // This form does the work before it returns and hands back the result, so no wait is needed.
    // The planted stale.txt shows whether the old folder was replaced or merely written over.
    ASSERT_TRUE(install_pack(e.kits(), e.url(), "test-kit"));
    EXPECT_FALSE(fs::exists(e.kits() / "test-kit/stale.txt"));
    EXPECT_TRUE(e.strays().empty());
}

TEST(PackInstall, HostileAndDamagedPacksFailAndLandNothingOutside) {
    // An empty error means that the message varies, and the loop then looks only for "is not a
    // valid kit" in it.
    struct Case {
        const char* what;
        std::vector<ZipWriteEntry> entries;
        std::string error;
    };
    // Adds one entry to an otherwise good kit, so that entry is the only reason the install can
    // fail.
    const auto with = [](ZipWriteEntry extra) {
        auto v = good_entries("bad");
        v.push_back(std::move(extra));
        return v;
    };
    const Bytes x = bytes_of("pwned");
    // A backslash counts as a separator, so the messages show the name with forward slashes. In
    // the case without kit.json the file lies two folders deep, while one folder deep, as in the
    // nested kit above, is accepted.
    std::vector<Case> cases = {
        {"climbs by /", with({"../escape.txt", x, false}), "unsafe path in pack: ../escape.txt"},
        {"climbs by \\", with({"samples\\..\\..\\escape.txt", x, false}), "unsafe path in pack: samples/../../escape.txt"},
        {"absolute", with({"/tmp/escape.txt", x, false}), "unsafe path in pack: /tmp/escape.txt"},
        {"drive", with({"C:/escape.txt", x, false}), "unsafe path in pack: C:/escape.txt"},
        {"share", with({"\\\\srv\\escape.txt", x, false}), "unsafe path in pack: //srv/escape.txt"},
        {"control character", with({"samples/a\x07.wav", x, false}), "unsafe path in pack: samples/a\x07.wav"},
        {"no kit.json", {{"a/b/kit.json", x, false}}, "the pack has no kit.json"},
        {"bad kit.json", {{"kit.json", bytes_of("{"), false}}, ""},
    };
    Endpoint e;
    std::vector<std::pair<PackInfo, Bytes>> items;
    // The id carries the position in the table, bad0 to bad7, which lets the loop below match each
    // result to its case.
    for (std::size_t i = 0; i < cases.size(); ++i) items.push_back({info("bad" + std::to_string(i)), write_zip(cases[i].entries)});
    Bytes good = write_zip(good_entries("bad"));
    PackInfo wrong_size = info("size"), wrong_sum = info("sum"), bomb = info("bomb");
    // One byte more than the archive really has. It is not zero, so publish() leaves it alone.
    wrong_size.bytes = good.size() + 1;
    // The right length for a SHA-256 digest, but in capitals and with blanks around it. The error
    // expected is a mismatch, so this form has to get past the reading of the index.
    wrong_sum.sha256 = "  " + std::string(64, 'A') + " ";
    items.push_back({wrong_size, good});
    items.push_back({wrong_sum, good});
    // Size and digest are filled in correctly by publish(), so this pack passes the download
    // checks and is refused only for what kit.json unpacks to, 1 << 20 = 1048576 bytes.
    Bytes big = write_zip({{"kit.json", Bytes(1 << 20, ' '), true}});  // a megabyte of blanks in a few kB
    items.push_back({bomb, big});
    items.push_back({info("../up"), good});
    e.publish(items);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto got = install_pack(e.kits(), e.url(), "bad" + std::to_string(i));
        ASSERT_FALSE(got) << cases[i].what;
        if (cases[i].error.empty()) EXPECT_NE(got.error().find("is not a valid kit"), std::string::npos) << got.error();
        else EXPECT_EQ(got.error(), cases[i].error) << cases[i].what;
        EXPECT_FALSE(fs::exists(e.kits() / ("bad" + std::to_string(i)))) << cases[i].what;
    }
    EXPECT_EQ(install_pack(e.kits(), e.url(), "size").error(),
              "download size " + std::to_string(good.size()) + " does not match the index (" +
                  std::to_string(good.size() + 1) + ")");
    EXPECT_EQ(install_pack(e.kits(), e.url(), "sum").error(),
              "checksum mismatch: the download is damaged or not the published pack (got " + sha256_hex(good) + ")");
    EXPECT_EQ(install_pack(e.kits(), e.url(), "bomb").error(), "kit.json: too large");
    EXPECT_EQ(install_pack(e.kits(), e.url(), "../up").error(), "pack id '../up' is not a folder name");
    // The ids are listed in index order, so this text has to follow the order in which the items
    // were added above.
    EXPECT_EQ(install_pack(e.kits(), e.url(), "nope").error(),
              "no pack 'nope' in the index. Packs: bad0, bad1, bad2, bad3, bad4, bad5, bad6, bad7, size, sum, bomb, ../up");
    EXPECT_TRUE(pack_install_row("nope")->missing);
    EXPECT_TRUE(e.strays().empty());
    // strays() sees only the top level. This walk also finds an escape.txt that landed inside the
    // kits or packs folder.
    for (const auto& entry : fs::recursive_directory_iterator(e.root.path()))
        EXPECT_NE(entry.path().filename(), "escape.txt") << entry.path();
    // A failed staging folder is cleared by the next attempt.
    EXPECT_TRUE(fs::exists(e.kits() / ".installing-bad0"));
}

TEST(PackInstall, RowsOfIdsMissingFromTheIndexAreBounded) {
    Endpoint e;
    e.publish({});
    // Starts six requests more than the limit on such rows, so the oldest have to make room.
    for (std::size_t i = 0; i < k_max_missing_rows + 6; ++i) start_pack_install(e.kits(), e.url(), "ghost-" + std::to_string(i));
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    std::size_t missing = 0;
    // Rows are kept for the whole process, so only this test's ids are counted. Each match adds 1.
    for (const auto& row : pack_install_rows()) missing += row.missing && row.id.starts_with("ghost-");
    EXPECT_LE(missing, k_max_missing_rows);
    // The last request has index k_max_missing_rows + 5. Its row must survive the trimming, or the
    // newest failure could not be shown.
    const auto last = pack_install_row("ghost-" + std::to_string(k_max_missing_rows + 5));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state, "failed");
    // The index is empty, so nothing follows "Packs: ".
    EXPECT_EQ(last->error, "no pack 'ghost-" + std::to_string(k_max_missing_rows + 5) + "' in the index. Packs: ");
}

TEST(PackInstall, DigestIsRequiredOverTheNetworkOnly) {
    Endpoint e;
    // The false leaves the digest out of the index, while the size is still filled in.
    e.publish({{info("plain"), write_zip(good_entries("plain"))}}, false);
    EXPECT_TRUE(install_pack(e.kits(), e.url(), "plain"));  // the user's own folder
}

// An HTTPS endpoint on loopback whose certificate only the test trusts.
TEST(PackInstall, HttpsEndpointNeedsTheTestAuthorityAndADigest) {
    // Proxy settings of the machine could send these requests away from the loopback server, so
    // both spellings of each variable are cleared for the test.
    testing::EnvVar p1("https_proxy", nullptr), p2("HTTPS_PROXY", nullptr), p3("all_proxy", nullptr),
        p4("ALL_PROXY", nullptr), p5("no_proxy", nullptr), p6("NO_PROXY", nullptr);
    const Bytes zip = write_zip(good_entries("net-kit"));
    PackInfo signed_pack = info("net-kit"), unsigned_pack = info("open-kit");
    signed_pack.bytes = zip.size();
    signed_pack.sha256 = sha256_hex(zip);
    const std::string index = write_pack_index({signed_pack, unsigned_pack});
    const auto respond = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    // The handler captures by reference, so index, zip and respond must be declared before the
    // server and outlive it.
    testing::TlsTestServer server([&](const std::string& path) {
        if (path == "/packs/index.json") return respond(index);
        // Both ids serve the same good archive, so the missing digest is all that sets open-kit
        // apart.
        if (path == "/packs/net-kit.zip" || path == "/packs/open-kit.zip") return respond(std::string(zip.begin(), zip.end()));
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }, 32);
    const std::string base = server.url("/packs/");
    testing::TempDir kits;
    PackNetOptions trust{server.certificate_pem()};

    // Without the test's certificate the TLS connection is not trusted, and the install fails at
    // the first download. The same request succeeds below once the certificate is passed.
    auto refused = install_pack(kits.path(), base, "net-kit");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("download failed")) << refused.error();

    start_pack_install(kits.path(), base, "net-kit", trust);
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    const auto row = pack_install_row("net-kit");
    EXPECT_EQ(row->state, "done") << row->error.value_or("");
    EXPECT_EQ(row->bytes, zip.size());
    EXPECT_EQ(row->total, zip.size());
    EXPECT_TRUE(fs::exists(kits.path() / "net-kit/kit.json"));
    EXPECT_EQ(install_pack(kits.path(), base, "open-kit", trust).error(),
              "the pack index publishes no checksum for 'open-kit'");
}

TEST(PackInstall, MissingKitIsInstalledOnceAutomatically) {
    Endpoint e;
    e.publish({{info("auto-kit"), write_zip(good_entries("auto-kit"))}});
    // The automatic install is given only an id, so the folder and the endpoint are set through
    // the environment.
    testing::EnvVar kits("QUELVOR_KITS_DIR", e.kits());
    testing::EnvVar url("QUELVOR_PACKS_URL", e.url());
    const std::uint64_t before = kit_install_generation().load();
    auto_install_missing_kit("auto-kit");
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    EXPECT_TRUE(find_kit(e.kits(), "auto-kit"));
    EXPECT_EQ(kit_install_generation().load(), before + 1);
    fs::remove_all(e.kits() / "auto-kit");
    auto_install_missing_kit("auto-kit");  // once per process, folder and endpoint
    // If a second install did start by mistake, the check below could run before it finished and
    // pass wrongly. The wait rules that out.
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    EXPECT_FALSE(fs::exists(e.kits() / "auto-kit"));
}

}  // namespace
}  // namespace quelvor
