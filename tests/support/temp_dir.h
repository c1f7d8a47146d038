// A private folder for one test, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace vornel::test {

class TempDir {
  public:
    // Creates a new folder "/tmp/vornel-<prefix>-XXXXXX" (mode 0700).
    explicit TempDir(std::string_view prefix = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace vornel::test
