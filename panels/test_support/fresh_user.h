#pragma once
// A user who set nothing: a home folder of the test's own with no Music,
// settings or library folders in it, and none of the folder variables set.
#include "support/test_env.h"

namespace quelvor::testing {

struct FreshUser {
    TempDir home{"quelvor-fresh-user"};
    EnvVar home_env{"HOME", home.path().c_str()};
    EnvVar config{"XDG_CONFIG_HOME", nullptr};
    EnvVar music{"XDG_MUSIC_DIR", nullptr};
    EnvVar settings{"QUELVOR_SETTINGS_DIR", nullptr};
    EnvVar kits{"QUELVOR_KITS_DIR", nullptr};
    EnvVar instruments{"QUELVOR_INSTRUMENTS_DIR", nullptr};
    EnvVar factory{"QUELVOR_FACTORY_DIR", nullptr};
};

}  // namespace quelvor::testing
