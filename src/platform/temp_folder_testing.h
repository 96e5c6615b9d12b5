// A fresh folder under the temporary directory for tests that need real
// files, removed with everything in it (a test that takes permissions away
// below the folder gives them back).
#ifndef PENDRO_PLATFORM_TEMP_FOLDER_TESTING_H_
#define PENDRO_PLATFORM_TEMP_FOLDER_TESTING_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pendro::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pendro-test-XXXXXX").string();
    path_ = std::filesystem::path(::mkdtemp(pattern.data()));
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to the file `name` under the folder (folders made).
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace pendro::testing

#endif  // PENDRO_PLATFORM_TEMP_FOLDER_TESTING_H_
