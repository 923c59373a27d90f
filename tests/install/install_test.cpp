// What a musician gets from `cmake --install` and from the Debian package:
// exactly the two deliverables, where Linux hosts look, and nothing of the
// test build.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include "files/utf8_path.h"

namespace {

namespace fs = std::filesystem;

struct ShellRun {
    int code;
    std::string out;
};

ShellRun sh(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool have(const std::string& tool) { return sh("command -v " + tool + " >/dev/null").code == 0; }

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qinstall-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.insert(quelvor::platform::path_to_utf8(fs::relative(e.path(), root)));
    return out;
}

// Loads a module the way a host does and asks its factory for the product.
void expect_loadable_pravolt(const fs::path& module, const fs::path& bundle) {
    void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(h, "clap_entry"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(bundle.c_str()));
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_STREQ(factory->get_plugin_descriptor(factory, 0)->id, "com.quelvor.pravolt");
    entry->deinit();
    dlclose(h);
}

TEST_F(InstallTest, SystemInstallPutsExactlyTheTwoPluginsWhereHostsLook) {
    fs::path prefix = dir / "usr";
    ShellRun r = sh("cmake --install " QUELVOR_BINARY_DIR " --prefix " + quelvor::platform::path_to_utf8(prefix));
    ASSERT_EQ(r.code, 0) << r.out;
    const std::set<std::string> want{"lib/clap/Pravolt.clap", "lib/vst3/Pravolt.vst3/Contents/x86_64-linux/Pravolt.so",
                                     "lib/vst3/Pravolt.vst3/Contents/Resources/moduleinfo.json"};
    std::set<std::string> plugins;
    for (const auto& f : files_below(prefix))
        if (f.rfind("lib/", 0) == 0 || f.rfind("bin/", 0) == 0) plugins.insert(f);
    EXPECT_EQ(plugins, want);
    expect_loadable_pravolt(prefix / "lib/clap/Pravolt.clap", prefix / "lib/clap/Pravolt.clap");
    fs::path vst3 = prefix / "lib/vst3/Pravolt.vst3";
    expect_loadable_pravolt(vst3 / "Contents/x86_64-linux/Pravolt.so", vst3);
    void* h = dlopen((vst3 / "Contents/x86_64-linux/Pravolt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(dlsym(h, "GetPluginFactory"), nullptr);
    EXPECT_NE(dlsym(h, "ModuleEntry"), nullptr);
    EXPECT_NE(dlsym(h, "ModuleExit"), nullptr);
    dlclose(h);
}

TEST_F(InstallTest, ToolsInstallOnlyAsTheirOwnComponent) {
    fs::path prefix = dir / "usr";
    ShellRun r = sh("cmake --install " QUELVOR_BINARY_DIR " --component tools --prefix " + quelvor::platform::path_to_utf8(prefix));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(files_below(prefix), (std::set<std::string>{"bin/quelvor-engine", "bin/quelvor-host"}));
}

// The user install is decided when the build is configured; configuring is
// enough to see where `cmake --install` will put the plug-ins.
TEST_F(InstallTest, UserInstallTargetsTheHomeFolders) {
    fs::path home = dir / "home";
    fs::create_directories(home);
    fs::path b = dir / "build";
    ShellRun r = sh("HOME=" + quelvor::platform::path_to_utf8(home) + " cmake -S " QUELVOR_SOURCE_DIR " -B " + quelvor::platform::path_to_utf8(b) +
               " -G Ninja -DQUELVOR_USER_INSTALL=ON -DQUELVOR_TESTS=OFF -DQUELVOR_BENCH=OFF >/dev/null");
    ASSERT_EQ(r.code, 0) << r.out;
    std::string scripts;
    for (const auto& e : fs::recursive_directory_iterator(b))
        if (e.path().filename() == "cmake_install.cmake") {
            std::ifstream in(e.path());
            scripts += std::string(std::istreambuf_iterator<char>(in), {});
        }
    EXPECT_NE(scripts.find(quelvor::platform::path_to_utf8((home / ".clap")) + "\""), std::string::npos);
    EXPECT_NE(scripts.find(quelvor::platform::path_to_utf8((home / ".vst3/Pravolt.vst3/Contents/x86_64-linux"))), std::string::npos);
    EXPECT_EQ(scripts.find("lib/clap"), std::string::npos);
}

TEST_F(InstallTest, DebianPackageHoldsThePluginsAndItsDependencies) {
    if (!have("dpkg-deb") || !have("cpack") || !have("dpkg-shlibdeps")) GTEST_SKIP() << "no Debian packaging tools";
    ShellRun r = sh("cd " QUELVOR_BINARY_DIR " && cpack -G DEB -B " + quelvor::platform::path_to_utf8(dir));
    ASSERT_EQ(r.code, 0) << r.out;
    fs::path deb;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << r.out;
    EXPECT_EQ(quelvor::platform::path_to_utf8(deb.filename()).rfind("pravolt_1.3.5_", 0), 0u) << deb;

    ShellRun list = sh("dpkg-deb -c " + quelvor::platform::path_to_utf8(deb));
    ASSERT_EQ(list.code, 0);
    std::set<std::string> files;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == 'd') continue;
        files.insert(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(files, (std::set<std::string>{"./usr/lib/clap/Pravolt.clap",
                                            "./usr/lib/vst3/Pravolt.vst3/Contents/x86_64-linux/Pravolt.so",
                                            "./usr/lib/vst3/Pravolt.vst3/Contents/Resources/moduleinfo.json",
                                            "./usr/share/doc/pravolt/copyright"}));
    ShellRun fields = sh("dpkg-deb -f " + quelvor::platform::path_to_utf8(deb) + " Package Version Maintainer Depends Section");
    ASSERT_EQ(fields.code, 0);
    EXPECT_NE(fields.out.find("Package: pravolt"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Version: 1.3.5"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Maintainer: "), std::string::npos) << fields.out;
    // Computed from what the modules link, not written by hand.
    EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("libstdc++6"), std::string::npos) << fields.out;
}

}  // namespace
