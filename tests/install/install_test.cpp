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

// The content the build synthesises, as an install lays it out below `to`.
std::set<std::string> content_files(const std::string& to) {
    std::set<std::string> out;
    for (const char* part : {"kits", "instruments"})
        for (const auto& f : files_below(fs::path(QUELVOR_BINARY_DIR) / part)) out.insert(to + "/" + part + "/" + f);
    return out;
}

std::set<std::string> plugin_files(const std::string& clap_dir, const std::string& vst3_dir, const std::string& name) {
#ifdef _WIN32
    const std::string module = "Contents/x86_64-win/" + name + ".vst3";
#else
    const std::string module = "Contents/x86_64-linux/" + name + ".so";
#endif
    return {clap_dir + "/" + name + ".clap", vst3_dir + "/" + name + ".vst3/" + module,
            vst3_dir + "/" + name + ".vst3/Contents/Resources/moduleinfo.json"};
}

std::set<std::string> joined(std::initializer_list<std::set<std::string>> sets) {
    std::set<std::string> out;
    for (const auto& s : sets) out.insert(s.begin(), s.end());
    return out;
}

// Each install on its own, into an empty home and prefix: the prefix ~/.local
// is the user's install (the plug-ins where hosts look for one user's, the
// rest under ~/.local), any other prefix puts everything below it; the tools
// and Quelvor-all each bring the content they read.
TEST_F(InstallTest, EachInstallPutsExactlyItsFilesWhereItsPrefixSays) {
    const std::set<std::string> pravolt = plugin_files(".clap", ".vst3", "Pravolt");
    const std::set<std::string> all = plugin_files(".clap", ".vst3", "Quelvor-all");
    const std::set<std::string> home_content = content_files(".local/share/pravolt");
    const std::set<std::string> prefix_content = content_files("usr/share/pravolt");
    const std::string bin = "usr/bin/";
    struct Case {
        std::string component;  // empty: the default install
        bool home;              // --prefix ~/.local, else --prefix <dir>/usr
        std::set<std::string> want;
    };
    const Case cases[] = {
        {"", true, joined({pravolt, home_content, {".local/share/doc/pravolt/copyright"}})},
        {"", false,
         joined({plugin_files("usr/lib/clap", "usr/lib/vst3", "Pravolt"), prefix_content, {"usr/share/doc/pravolt/copyright"}})},
        {"all-plugins", true, joined({all, home_content})},
        {"all-plugins", false, joined({plugin_files("usr/lib/clap", "usr/lib/vst3", "Quelvor-all"), prefix_content})},
        {"tools", true,
         joined({{".local/bin/" + qt::executable_name("quelvor-engine"), ".local/bin/" + qt::executable_name("quelvor-host")},
                 home_content})},
        {"tools", false,
         joined({{bin + qt::executable_name("quelvor-engine"), bin + qt::executable_name("quelvor-host")}, prefix_content})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.component.empty() ? "default" : c.component) + (c.home ? " into ~/.local" : " into a prefix"));
        fs::remove_all(dir);
        const fs::path home = dir / "home", prefix = c.home ? home / ".local" : dir / "usr";
        fs::create_directories(home);
        std::vector<std::string> args{"--install", QUELVOR_BINARY_DIR, "--prefix", path_to_utf8(prefix)};
        if (!c.component.empty()) args.insert(args.end(), {"--component", c.component});
        ToolRun r = run("cmake", args, {.environment = {{"HOME", path_to_utf8(home)}}});
        ASSERT_EQ(r.code, 0) << r.out;
        // Below the whole folder for a prefix, so a file in the home shows.
        EXPECT_EQ(files_below(c.home ? home : dir), c.want);
    }
}

// The installs in any order: an install for the user leaves nothing that
// sends a later install elsewhere, and the reverse.
TEST_F(InstallTest, AnInstallForTheUserAndOneUnderAPrefixEachKeepTheirOwnPlace) {
    const fs::path home = dir / "home", prefix = dir / "usr";
    fs::create_directories(home);
    const qt::ProgramOptions in_home{.environment = {{"HOME", path_to_utf8(home)}}};
    const std::vector<std::string> user{"--install", QUELVOR_BINARY_DIR, "--prefix", path_to_utf8(home / ".local")};
    const std::vector<std::string> system{"--install", QUELVOR_BINARY_DIR, "--prefix", path_to_utf8(prefix)};
    ASSERT_EQ(run("cmake", user, in_home).code, 0);
    const std::set<std::string> in_home_after_user = files_below(home);
    ToolRun r = run("cmake", system, in_home);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find(path_to_utf8(home)), std::string::npos) << r.out;
    EXPECT_EQ(files_below(home), in_home_after_user);
    const std::set<std::string> under_prefix = files_below(prefix);
    EXPECT_TRUE(under_prefix.contains("lib/clap/Pravolt.clap"));
    EXPECT_TRUE(under_prefix.contains("share/pravolt/kits/starter-kit/kit.json"));
    // And the user's install again after the prefix's.
    fs::remove_all(home);
    fs::create_directories(home);
    ASSERT_EQ(run("cmake", user, in_home).code, 0);
    EXPECT_EQ(files_below(home), in_home_after_user);
    EXPECT_EQ(files_below(prefix), under_prefix);
}

// The installed engine finds the content installed beside it, with no
// variable pointing at it.
TEST_F(InstallTest, InstalledToolsFindTheContentTheirInstallBrought) {
    const fs::path home = dir / "home";
    fs::create_directories(home);
    for (const fs::path& prefix : {home / ".local", dir / "usr"}) {
        SCOPED_TRACE(path_to_utf8(prefix));
        ToolRun r = run("cmake", {"--install", QUELVOR_BINARY_DIR, "--prefix", path_to_utf8(prefix), "--component", "tools"},
                        {.environment = {{"HOME", path_to_utf8(home)}}});
        ASSERT_EQ(r.code, 0) << r.out;
        qt::ProgramOutput kits = qt::run_captured(
            {path_to_utf8(prefix / "bin" / qt::executable_name("quelvor-engine")), "command", "gurnick", "gurnick_kits", "{}"},
            {.environment = {{"HOME", path_to_utf8(home)},
                             {"QUELVOR_KITS_DIR", std::nullopt},
                             {"QUELVOR_FACTORY_DIR", std::nullopt}}});
        ASSERT_EQ(kits.exit_code, 0) << kits.out << kits.err;
        EXPECT_NE(kits.out.find("\"path\":\"" + path_to_utf8(prefix / "share/pravolt/kits/starter-kit") + "\""),
                  std::string::npos)
            << kits.out;
    }
}

// An install after a partial build copies nothing and names the build that
// makes what it takes.
TEST_F(InstallTest, AnInstallOfSomethingNotBuiltStopsBeforeItCopiesAnything) {
    const fs::path b = dir / "build";
    const fs::path home = dir / "home";
    fs::create_directories(home);
    ToolRun conf = run("cmake", {"-S", QUELVOR_SOURCE_DIR, "-B", path_to_utf8(b), "-G", "Ninja", "-DQUELVOR_TESTS=OFF",
                                 "-DQUELVOR_BENCH=OFF"});
    ASSERT_EQ(conf.code, 0) << conf.out;
    // Part of what the install takes is there.
    fs::create_directories(b / "plugins");
    fs::copy_file(QUELVOR_BINARY_DIR "/plugins/Pravolt.clap", b / "plugins/Pravolt.clap");
    for (const std::string component : {"", "plugins", "tools", "all-plugins"}) {
        SCOPED_TRACE(component);
        std::vector<std::string> args{"--install", path_to_utf8(b), "--prefix", path_to_utf8(home / ".local")};
        if (!component.empty()) args.insert(args.end(), {"--component", component});
        ToolRun r = run("cmake", args, {.environment = {{"HOME", path_to_utf8(home)}}});
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.out.find("--target deliverables"), std::string::npos) << r.out;
        EXPECT_TRUE(files_below(home).empty());
    }
}

// A component the build does not have is an error, not an install of nothing.
TEST_F(InstallTest, AnUnknownComponentIsRefusedByName) {
    ToolRun r = run("cmake", {"--install", QUELVOR_BINARY_DIR, "--prefix", path_to_utf8(dir / "usr"), "--component", "all-plugin"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.out.find("No install component \"all-plugin\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("all-plugins"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "usr"));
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
