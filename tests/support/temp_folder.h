#pragma once
// A fresh folder under the system's temporary folder (or another one),
// removed with its contents when the test ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/utf8_path.h"
#include "os/random.h"

namespace quelvor::testing {

class TempFolder {
public:
    TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}
    // A fresh folder under `base` instead (empty path() when none could be made).
    explicit TempFolder(const std::filesystem::path& base) {
        // A name from the system's generator, created only when it is free.
        static constexpr char k_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            unsigned char random[6];
            if (!platform::system_random_bytes(random, sizeof random)) break;
            std::string name = "quelvor-test-";
            for (unsigned char r : random) name.push_back(k_letters[r % 36]);
            std::error_code ec;
            if (std::filesystem::create_directory(base / name, ec) && !ec) path_ = base / name;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace quelvor::testing
