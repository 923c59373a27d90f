#include "os/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "clap/clap_ext.h"
#include "files/utf8_path.h"

namespace quelvor::platform {
namespace {

namespace fs = std::filesystem;

const fs::path k_plugin = fs::path(QUELVOR_BINARY_DIR) / "plugins" / "Pravolt.clap";

int here() { return 42; }

TEST(Modules, TheModuleOfAnAddressIsFoundWithItsExports) {
    auto self = module_path_containing(reinterpret_cast<const void*>(&here));
    ASSERT_TRUE(self);
    EXPECT_TRUE(fs::is_regular_file(*self)) << self->native().size();
    EXPECT_FALSE(module_path_containing(nullptr));

    std::string error;
    LoadedModule plugin = LoadedModule::load(k_plugin, &error);
    ASSERT_TRUE(plugin.loaded()) << error;
    void* entry = plugin.symbol("clap_entry");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(plugin.symbol("no_such_export"), nullptr);
    // From inside: the same module, file and export.
    auto file = module_path_containing(entry);
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::equivalent(*file, k_plugin));
    EXPECT_EQ(module_symbol_containing(entry, "clap_entry"), entry);
    EXPECT_TRUE(module_is_loaded(k_plugin));
    // The plug-in's handle is its own, not the program's, and the same for
    // every address inside it.
    void* handle = module_handle_containing(entry);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle, module_handle_containing(reinterpret_cast<const void*>(&here)));
    EXPECT_EQ(handle, module_handle_containing(plugin.symbol("clap_entry")));
    EXPECT_EQ(module_handle_containing(nullptr), nullptr);

    LoadedModule missing = LoadedModule::load(k_plugin.parent_path() / "no-such-plugin.clap", &error);
    EXPECT_FALSE(missing.loaded());
    EXPECT_FALSE(error.empty());
}

// Libraries of the system's own are found by file name in the system's
// folder and nowhere else: a loadable library beside the program under such a
// name, or a name with a folder in it, is not taken.
TEST(Modules, SystemLibrariesComeFromTheSystemsFolderOnly) {
#ifdef _WIN32
    const char* const library = "kernel32.dll";
    const char* const function = "GetTickCount";
    const char* const planted_name = "quelvor-planted.dll";
#else
    const char* const library = "libc.so.6";
    const char* const function = "getpid";
    const char* const planted_name = "libquelvor-planted.so";
#endif
    std::string error;
    void* system = load_system_library(library, &error);
    ASSERT_NE(system, nullptr) << error;
    EXPECT_NE(system_library_symbol(system, function), nullptr);
    EXPECT_EQ(system_library_symbol(system, "no_such_export"), nullptr);
    EXPECT_EQ(system_library_symbol(nullptr, function), nullptr);
    EXPECT_EQ(load_system_library(library), system);  // one library, kept loaded

    error.clear();
    EXPECT_EQ(load_system_library("quelvor-no-such-library.dll", &error), nullptr);
    EXPECT_FALSE(error.empty());

    auto self = module_path_containing(reinterpret_cast<const void*>(&here));
    ASSERT_TRUE(self);
    // (Asked for before anything loads it: Windows answers a bare name with
    // a module of that name already loaded, wherever it came from.)
    const fs::path planted = self->parent_path() / planted_name;
    std::error_code ec;
    fs::remove(planted, ec);
    fs::copy_file(k_plugin, planted);
    error.clear();
    EXPECT_EQ(load_system_library(planted_name, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(load_system_library(path_to_utf8(planted).c_str(), &error), nullptr);
    EXPECT_EQ(error, "not a file name");
    {
        LoadedModule by_path = LoadedModule::load(planted, &error);
        EXPECT_TRUE(by_path.loaded()) << error;  // a library that loads
    }
    fs::remove(planted, ec);

    const struct {
        const char* name;
        bool bare;
    } names[] = {{"d3d12.dll", true}, {"libc.so.6", true}, {"", false}, {nullptr, false}, {".", false},
                 {"..", false}, {"sub/d3d12.dll", false}, {"sub\\d3d12.dll", false}, {"C:d3d12.dll", false},
                 {"d3d12.dll:stream", false}};
    for (const auto& n : names) EXPECT_EQ(is_bare_file_name(n.name), n.bare) << (n.name ? n.name : "(null)");
}

// The host lets go of the plug-in (deinit, then unloads it) while a thread
// the plug-in handed out work to is still running in its code: the module
// pinned at init stays mapped, so the worker runs on and finishes cleanly.
TEST(Modules, APinnedPluginOutlivesDeinitAndUnloadWhileAWorkerRuns) {
    std::string error;
    LoadedModule plugin = LoadedModule::load(k_plugin, &error);
    ASSERT_TRUE(plugin.loaded()) << error;
    auto* entry = static_cast<const clap_plugin_entry_t*>(plugin.symbol("clap_entry"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(path_to_utf8(k_plugin).c_str()));
    auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, wrong{0};
    std::thread worker([&] {
        while (!stop.load()) {
            // Code and data of the plug-in: both must stay where they were.
            const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
            if (factory->get_plugin_count(factory) != 1 || d == nullptr || std::strcmp(d->id, "com.quelvor.pravolt") != 0)
                ++wrong;
            ++calls;
        }
    });
    while (calls.load() < 1000) std::this_thread::yield();
    entry->deinit();
    plugin.close();
    EXPECT_TRUE(module_is_loaded(k_plugin));
    const long before = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    worker.join();
    EXPECT_GT(calls.load(), before);  // the worker kept running in the plug-in's code
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quelvor::platform
