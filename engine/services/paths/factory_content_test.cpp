// Where the content the build made is found beside a module: the build tree,
// a prefix install of either plug-in format or of the tools, a user install,
// and never a home folder's own "kits".
#include "services/paths/factory_content.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

TEST(FactoryContent, FoundBesideTheModuleInTheBuildTreeAndWhereTheInstallPutsIt) {
    testing::TempDir t{"quelvor-factory"};
    const fs::path root = t.path();
    auto make = [](const fs::path& dir) { fs::create_directories(dir); };
    // A build tree: its cache file, kits and instruments next to plugins and bin.
    make(root / "build/plugins");
    make(root / "build/kits/starter-kit");
    make(root / "build/instruments");
    std::ofstream(root / "build/CMakeCache.txt") << "";
    // A prefix install and a user install.
    make(root / "usr/share/pravolt/kits");
    make(root / "usr/lib/clap");
    make(root / "usr/lib/vst3/Pravolt.vst3/Contents/x86_64-linux");
    make(root / "usr/bin");
    make(root / "home/.clap");
    make(root / "home/.local/share/pravolt/instruments");
    // A home folder with a "kits" folder of its own and a plug-in in ~/plugins.
    make(root / "other/kits");
    make(root / "other/plugins");

    struct Case {
        const char* module;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"build/plugins/Quelvor-all.clap", root / "build"},
        {"build/bin/quelvor-engine", root / "build"},
        {"usr/lib/clap/Pravolt.clap", root / "usr/share/pravolt"},
        {"usr/lib/vst3/Pravolt.vst3/Contents/x86_64-linux/Pravolt.so", root / "usr/share/pravolt"},
        {"usr/bin/quelvor-engine", root / "usr/share/pravolt"},
        {"home/.clap/Pravolt.clap", root / "home/.local/share/pravolt"},
        {"other/plugins/Pravolt.clap", std::nullopt},
        {"Pravolt.clap", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const fs::path module = c.module[0] == 'P' ? fs::path(c.module) : root / c.module;
        EXPECT_EQ(factory_content_dir_beside(module), c.expected);
    }
    // The places tried, whether they exist or not, and what each is: a tool
    // names them when it finds nothing. Only the one an install of the
    // module's own kind uses.
    using Places = std::vector<FactoryPlace>;
    const Places tools{{root / "opt/share/pravolt", "installed with the tools"}};
    const Places plugins{{root / "opt/share/pravolt", "installed with the plug-ins"}};
    const Places yours{{root / "home/.local/share/pravolt", "installed with the plug-ins"}};
    const std::pair<const char*, Places> places[] = {
        {"build/bin/quelvor-engine", {{root / "build", "the build's content"}}},
        {"build/plugins/Quelvor-all.clap", {{root / "build", "the build's content"}}},
        {"opt/bin/quelvor-engine", tools},
        {"opt/lib/clap/Quelvor-all.clap", plugins},
        {"opt/lib/vst3/Quelvor-all.vst3/Contents/x86_64-linux/Quelvor-all.so", plugins},
        {"home/.clap/Quelvor-all.clap", yours},
        {"home/.vst3/Quelvor-all.vst3/Contents/x86_64-linux/Quelvor-all.so", yours},
        {"other/plugins/Quelvor-all.clap", {}},
        {"other/clap/Quelvor-all.clap", {}},
    };
    for (const auto& [module, expected] : places) EXPECT_EQ(factory_content_places_beside(root / module), expected) << module;
    EXPECT_EQ(factory_content_places_beside("Pravolt.clap"), Places{});
}

TEST(FactoryContent, TheVariableNamesTheFolderOrNone) {
    {
        testing::EnvVar none{"QUELVOR_FACTORY_DIR", ""};
        EXPECT_FALSE(factory_content_dir());
        EXPECT_TRUE(factory_content_places().empty());
    }
    testing::EnvVar named{"QUELVOR_FACTORY_DIR", "/opt/content"};
    EXPECT_EQ(factory_content_dir(), fs::path("/opt/content"));
    const std::vector<FactoryPlace> named_place{{"/opt/content", "QUELVOR_FACTORY_DIR"}};
    EXPECT_EQ(factory_content_places(), named_place);
}

TEST(FactoryContent, ThisBuildsTestsFindTheBuildTree) {
    testing::EnvVar unset{"QUELVOR_FACTORY_DIR", nullptr};
    const auto dir = factory_content_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(fs::weakly_canonical(*dir), fs::weakly_canonical(QUELVOR_BINARY_DIR));
}

}  // namespace
}  // namespace quelvor
