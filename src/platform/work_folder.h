// A private folder for intermediate files (mode 0700, under the system's
// temporary folder), removed with everything in it when its owner goes.
// Movable, not copyable; one owner at a time.
#ifndef PENDRO_PLATFORM_WORK_FOLDER_H_
#define PENDRO_PLATFORM_WORK_FOLDER_H_

#include <filesystem>
#include <optional>
#include <string_view>

namespace pendro {

class WorkFolder {
 public:
  // <temporary folder>/<prefix>-XXXXXX; none when it cannot be made (the
  // caller says why in its own words).
  static std::optional<WorkFolder> make(std::string_view prefix);

  WorkFolder(WorkFolder&& other) noexcept;
  WorkFolder& operator=(WorkFolder&&) = delete;
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace pendro

#endif  // PENDRO_PLATFORM_WORK_FOLDER_H_
