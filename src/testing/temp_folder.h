// Test support: a fixture that gives each test a folder of its own under the
// system's temporary folder, removed afterwards, and saves files into it.
#ifndef PENDRO_PLATFORM_TEMP_FOLDER_TESTING_H_
#define PENDRO_PLATFORM_TEMP_FOLDER_TESTING_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pendro::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("pendro-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()) +
            "-" + test->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `bytes` to the file `name` in the folder.
  std::filesystem::path save(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  std::filesystem::path dir_;
};

}  // namespace pendro::testing

#endif  // PENDRO_PLATFORM_TEMP_FOLDER_TESTING_H_
