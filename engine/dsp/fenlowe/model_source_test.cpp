// Where the splitting model comes from, and its download.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "dsp/fenlowe/model_source.h"
#include "files/item_lock.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/download/download.h"
#include "services/download/test_support/tls_server.h"
#include "services/paths/folder_replace.h"
#include "support/temp_folder.h"
#include "test_support/known_folders_override.h"

namespace quelvor::fenlowe {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is closed when the statement ends and the next step
    // sees all its bytes.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Points the settings, packs address and model variable where a test wants them.
struct ModelEnv {
    // Must stay above folders, whose initialiser uses home; members are built in order of
    // declaration and destroyed in reverse, so the folder also outlives the override.
    TempFolder home;
    // The per-user settings folder (XDG_CONFIG_HOME, or Windows' roaming folder).
    platform::testing::KnownFoldersOverride folders{home.path(), home / "config", home / "music"};
    std::optional<std::string> old_packs;
    explicit ModelEnv(const std::string& packs_url = "") {
        // Read before the constructor changes the variable, so the destructor can put it back. The
        // model variable is not saved, just cleared at both ends.
        if (const char* v = std::getenv("QUELVOR_PACKS_URL")) old_packs = v;
        quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", std::nullopt);
        if (packs_url.empty()) quelvor::platform::set_environment_variable("QUELVOR_PACKS_URL", std::nullopt);
        else quelvor::platform::set_environment_variable("QUELVOR_PACKS_URL", packs_url);
        // A model kept from an earlier test would be returned at once and hide the source under
        // test.
        forget_split_model_for_test();
    }
    ~ModelEnv() {
        if (old_packs) quelvor::platform::set_environment_variable("QUELVOR_PACKS_URL", *old_packs);
        else quelvor::platform::set_environment_variable("QUELVOR_PACKS_URL", std::nullopt);
        quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", std::nullopt);
        forget_split_model_for_test();
    }
    // Must match models_dir, which adds Quelvor/models to the overridden settings folder.
    fs::path user_copy() const { return home / "config/Quelvor/models/fenlowe-1.bin"; }
};

TEST(SplitModelSource, TheVariableWinsAndIsNeverSkipped) {
    ModelEnv env;
    const auto good = write_test_model({}, 5);
    // A usable per-user copy lies ready, so the failure below shows that a bad variable is not
    // passed over for the next source.
    write_file(env.user_copy(), good);
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", quelvor::platform::path_to_utf8((env.home / "missing.bin")));
    auto r = get_split_model({});
    ASSERT_FALSE(r);
    // rfind with position 0 is a test for the start of the text. What follows the prefix is the
    // system's own message, which differs between platforms.
    EXPECT_EQ(r.error().rfind("cannot read the stem splitter " + platform::path_to_utf8((env.home / "missing.bin")) + ": ", 0), 0u)
        << r.error();
    write_file(env.home / "given.bin", good);
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", quelvor::platform::path_to_utf8((env.home / "given.bin")));
    auto m = get_split_model({});
    ASSERT_TRUE(m) << m.error();
    // Kept for the process: the variable changing later does not matter.
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", quelvor::platform::path_to_utf8((env.home / "missing.bin")));
    // Compares the shared pointers, so this asks for the very same object and not for an equal
    // model.
    EXPECT_EQ(get_split_model({}).value(), *m);
}

TEST(SplitModelSource, ResourcesBesideTheModuleFolderComeFirst) {
    TempFolder dir;
    const fs::path module = dir / "Pravolt.vst3/Contents/x86_64-linux/Pravolt.so";
    // One byte is enough for these files, as the search looks at their type and does not open
    // them.
    write_file(module, {1});
    EXPECT_EQ(model_path_beside(module), std::nullopt);
    write_file(module.parent_path() / "fenlowe-1.bin", {1});
    EXPECT_EQ(model_path_beside(module), module.parent_path() / "fenlowe-1.bin");
    // Added while the copy beside the module still exists, so the next check proves the order and
    // not merely that Resources is searched.
    write_file(dir / "Pravolt.vst3/Contents/Resources/fenlowe-1.bin", {1});
    EXPECT_EQ(model_path_beside(module), dir / "Pravolt.vst3/Contents/Resources/fenlowe-1.bin");
    fs::create_directories(dir / "other/fenlowe-1.bin");  // a folder does not count
    EXPECT_EQ(model_path_beside(dir / "other/x.so"), std::nullopt);
}

TEST(SplitModelSource, DownloadsReplacesABadCopyAndChecksTheDigest) {
    const auto model = write_test_model({}, 9);
    const std::string body(model.begin(), model.end());
    // Counts every request, including those answered with 404, so the checks on it also catch a
    // needless second request.
    int served = 0;
    // The handler captures this by reference, so changing it later switches the running server to
    // answers without a length.
    bool with_length = true;
    testing::TlsTestServer server(
        [&](const std::string& path) {
            ++served;
            return path == "/packs/models/fenlowe-1.bin" ? testing::http_response(200, body, with_length)
                                                         : testing::http_response(404, "no");
        },
        32);
    ModelEnv env(server.url("/packs"));
    ModelSourceOptions opts;
    // Takes the digest of the generated model, since the built-in one would refuse any body.
    opts.expected_digest = sha256_hex(std::span<const std::uint8_t>(model));
    opts.test_trusted_roots_pem = server.certificate_pem();

    // A damaged per-user copy is fetched again and replaced. What a download
    // stopped before its rename left goes; another file stays.
    auto damaged = model;
    // One flipped bit keeps the size the same, so just the digest can tell this copy from the good
    // one.
    damaged[100] ^= 1;
    write_file(env.user_copy(), damaged);
    const fs::path models = env.user_copy().parent_path();
    // This name fits the pattern of a stopped download and must go. The next one has another stem
    // and ends in ".txt", so it must stay.
    write_file(models / "fenlowe-1.abc234.part", {1});
    write_file(models / "other.abc234.part.txt", {1});
    std::vector<double> fractions;
    auto r = get_split_model([&](std::string_view stage, double f) {
        EXPECT_EQ(stage, "downloading the stem splitter");
        fractions.push_back(f);
    }, opts);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(served, 1);
    ASSERT_FALSE(fractions.empty());
    // Exact equality holds because the last report has received equal to total, and a number
    // divided by itself is exactly 1.
    EXPECT_EQ(fractions.back(), 1.0);
    {
        // (closed before the copy is removed: Windows removes no open file)
        std::ifstream in(env.user_copy(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
    }
    for (const auto& e : fs::directory_iterator(models)) EXPECT_NE(e.path().extension(), ".part") << e.path();
    EXPECT_TRUE(fs::exists(models / "other.abc234.part.txt"));

    // A good copy is used without a download; a server without a size gives no progress.
    forget_split_model_for_test();
    // The copy just written now matches the digest, so the count of requests must stay at 1 even
    // with the cache emptied.
    ASSERT_TRUE(get_split_model({}, opts));
    EXPECT_EQ(served, 1);
    // Both the file and the kept model have to go, or the next call would not download at all.
    fs::remove(env.user_copy());
    forget_split_model_for_test();
    with_length = false;
    fractions.clear();
    {
        // Another process's download, which holds the lock, keeps its part.
        const platform::ItemLock other(item_lock_file(env.user_copy()));
        ASSERT_TRUE(other.locked());
        write_file(models / "fenlowe-1.def567.part", {1});
        // With the lock taken elsewhere, the call skips the clean-up but still writes its own part
        // and renames it, so it succeeds while the other part survives.
        ASSERT_TRUE(get_split_model([&](std::string_view, double f) { fractions.push_back(f); }, opts));
        EXPECT_TRUE(fs::exists(models / "fenlowe-1.def567.part"));
    }
    EXPECT_TRUE(fractions.empty()) << fractions.size() << " calls, last " << (fractions.empty() ? 0.0 : fractions.back()) << ", served " << served;

    // A download that does not match leaves the file there alone.
    forget_split_model_for_test();
    // Puts the damaged copy back so that a download is needed, and so that there is a file whose
    // bytes can be compared after the refusal.
    write_file(env.user_copy(), damaged);
    opts.expected_digest = std::string(64, '0');
    auto bad = get_split_model({}, opts);
    EXPECT_EQ(bad.error(), "the downloaded stem splitter did not match its checksum; try again");
    std::ifstream kept(env.user_copy(), std::ios::binary);
    // Holds because per_user_copy compares the digest before it opens a part or renames anything.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), std::string(damaged.begin(), damaged.end()));

    // The built-in digest is a sentinel nothing matches: never a skipped check.
    forget_split_model_for_test();
    // Leaves expected_digest at its default. The damaged copy does not match it either, so the
    // call gets as far as the download and is refused there.
    EXPECT_EQ(get_split_model({}, ModelSourceOptions{.test_trusted_roots_pem = server.certificate_pem()}).error(),
              "the downloaded stem splitter did not match its checksum; try again");
}

}  // namespace
}  // namespace quelvor::fenlowe
