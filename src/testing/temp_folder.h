// Test support: one temporary folder, on its own and as a fixture that gives
// each test a folder of its own under the system's temporary folder,
// removed afterwards, and saves files into it.
#ifndef PENDRO_TESTING_TEMP_FOLDER_H_
#define PENDRO_TESTING_TEMP_FOLDER_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pendro::testing {

// A fresh empty directory under the system's temporary folder, removed by
// the destructor with everything in it (folders a test made read-only
// included). Every test takes its temporary folders from here.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TempFolderTest : public ::testing::Test {
 protected:
  TempFolderTest() : dir_(folder_.path()) {}

  // Writes `bytes` to the file `name` in the folder.
  std::filesystem::path save(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  TempDir folder_;
  std::filesystem::path dir_;
};

}  // namespace pendro::testing

#endif  // PENDRO_TESTING_TEMP_FOLDER_H_
