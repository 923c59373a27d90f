// What a musician gets from `cmake --install` and from the Debian package:
// exactly the two deliverables, where Linux hosts look, and nothing of the
// test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include "files/utf8_path.h"
#include "os/module.h"
#include "os/process.h"
#include "test_support/program_run.h"

namespace {

namespace fs = std::filesystem;
namespace qt = quelvor::platform::testing;
using quelvor::platform::path_to_utf8;

struct ToolRun {
    int code;
    std::string out;  // standard output and then standard error
};

// Runs `tool` (found on the search path) with `args`.
ToolRun run(const std::string& tool, const std::vector<std::string>& args, const qt::ProgramOptions& options = {}) {
    const auto program = qt::find_on_search_path(tool);
    if (!program) return {-1, tool + " is not on the search path"};
    std::vector<std::string> argv{path_to_utf8(*program)};
    argv.insert(argv.end(), args.begin(), args.end());
    qt::ProgramOutput r = qt::run_captured(argv, options);
    return {r.started ? r.exit_code : -1, r.out + r.err};
}

bool have(const std::string& tool) { return qt::find_on_search_path(tool).has_value(); }

// The folder of a VST3 bundle that holds this system's module, and the module's name.
#ifdef _WIN32
const std::string k_vst3_module = "Contents/x86_64-win/Pravolt.vst3";
#else
const std::string k_vst3_module = "Contents/x86_64-linux/Pravolt.so";
#endif

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installing runs CMake on this build (a Windows build run elsewhere,
        // e.g. under wine, has no CMake for its own folder).
        if (!have("cmake")) GTEST_SKIP() << "cmake is not on the search path";
        dir = fs::temp_directory_path() / ("qinstall-" + std::to_string(quelvor::platform::process_id()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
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
    std::string error;
    auto m = quelvor::platform::LoadedModule::load(module, &error);
    ASSERT_TRUE(m.loaded()) << error;
    const auto* entry = static_cast<const clap_plugin_entry_t*>(m.symbol("clap_entry"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(path_to_utf8(bundle).c_str()));
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_STREQ(factory->get_plugin_descriptor(factory, 0)->id, "com.quelvor.pravolt");
    entry->deinit();
}

TEST_F(InstallTest, SystemInstallPutsExactlyTheTwoPluginsWhereHostsLook) {
    fs::path prefix = dir / "usr";
    ToolRun r = run("cmake", {"--install", QUELVOR_BINARY_DIR, "--prefix", path_to_utf8(prefix)});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::set<std::string> want{"lib/clap/Pravolt.clap", "lib/vst3/Pravolt.vst3/" + k_vst3_module,
                                     "lib/vst3/Pravolt.vst3/Contents/Resources/moduleinfo.json"};
    std::set<std::string> plugins;
    for (const auto& f : files_below(prefix))
        if (f.rfind("lib/", 0) == 0 || f.rfind("bin/", 0) == 0) plugins.insert(f);
    EXPECT_EQ(plugins, want);
    expect_loadable_pravolt(prefix / "lib/clap/Pravolt.clap", prefix / "lib/clap/Pravolt.clap");
    fs::path vst3 = prefix / "lib/vst3/Pravolt.vst3";
    expect_loadable_pravolt(vst3 / k_vst3_module, vst3);
    std::string error;
    auto h = quelvor::platform::LoadedModule::load(vst3 / k_vst3_module, &error);
    ASSERT_TRUE(h.loaded()) << error;
    EXPECT_NE(h.symbol("GetPluginFactory"), nullptr);
#ifdef _WIN32
    // Windows' VST3 modules have their own entry pair.
    EXPECT_NE(h.symbol("InitDll"), nullptr);
    EXPECT_NE(h.symbol("ExitDll"), nullptr);
#else
    EXPECT_NE(h.symbol("ModuleEntry"), nullptr);
    EXPECT_NE(h.symbol("ModuleExit"), nullptr);
#endif
}

TEST_F(InstallTest, ToolsInstallOnlyAsTheirOwnComponent) {
    fs::path prefix = dir / "usr";
    ToolRun r = run("cmake", {"--install", QUELVOR_BINARY_DIR, "--component", "tools", "--prefix", path_to_utf8(prefix)});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(files_below(prefix), (std::set<std::string>{"bin/" + qt::executable_name("quelvor-engine"),
                                                         "bin/" + qt::executable_name("quelvor-host")}));
}

// The user install is decided when the build is configured; configuring is
// enough to see where `cmake --install` will put the plug-ins.
TEST_F(InstallTest, UserInstallTargetsTheHomeFolders) {
    fs::path home = dir / "home";
    fs::create_directories(home);
    fs::path b = dir / "build";
    ToolRun r = run("cmake",
                    {"-S", QUELVOR_SOURCE_DIR, "-B", path_to_utf8(b), "-G", "Ninja", "-DQUELVOR_USER_INSTALL=ON",
                     "-DQUELVOR_TESTS=OFF", "-DQUELVOR_BENCH=OFF"},
                    {.environment = {{"HOME", path_to_utf8(home)}}});
    ASSERT_EQ(r.code, 0) << r.out;
    std::string scripts;
    for (const auto& e : fs::recursive_directory_iterator(b))
        if (e.path().filename() == "cmake_install.cmake") {
            std::ifstream in(e.path());
            scripts += std::string(std::istreambuf_iterator<char>(in), {});
        }
    EXPECT_NE(scripts.find(path_to_utf8((home / ".clap")) + "\""), std::string::npos);
    EXPECT_NE(scripts.find(path_to_utf8(home / ".vst3/Pravolt.vst3" / fs::path(k_vst3_module).parent_path())),
              std::string::npos);
    EXPECT_EQ(scripts.find("lib/clap"), std::string::npos);
}

TEST_F(InstallTest, DebianPackageHoldsThePluginsAndItsDependencies) {
    if (!have("dpkg-deb") || !have("cpack") || !have("dpkg-shlibdeps")) GTEST_SKIP() << "no Debian packaging tools";
    ToolRun r = run("cpack", {"-G", "DEB", "-B", path_to_utf8(dir)}, {.working_folder = QUELVOR_BINARY_DIR});
    ASSERT_EQ(r.code, 0) << r.out;
    fs::path deb;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << r.out;
    EXPECT_EQ(path_to_utf8(deb.filename()).rfind("pravolt_1.3.5_", 0), 0u) << deb;

    ToolRun list = run("dpkg-deb", {"-c", path_to_utf8(deb)});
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
    ToolRun fields = run("dpkg-deb", {"-f", path_to_utf8(deb), "Package", "Version", "Maintainer", "Depends", "Section"});
    ASSERT_EQ(fields.code, 0);
    EXPECT_NE(fields.out.find("Package: pravolt"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Version: 1.3.5"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Maintainer: "), std::string::npos) << fields.out;
    // Computed from what the modules link, not written by hand.
    EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("libstdc++6"), std::string::npos) << fields.out;
}

}  // namespace
