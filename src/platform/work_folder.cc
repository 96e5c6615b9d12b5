/*
 * Creates a uniquely named temporary folder and deletes it with all its contents when the owning
 * object is destroyed.
 */
#include "platform/work_folder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace pendro {

namespace fs = std::filesystem;

std::optional<WorkFolder> WorkFolder::make(std::string_view prefix) {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  std::string pattern = (temp / (std::string(prefix) + "-XXXXXX")).string();
  // Replaces the six X in place, so pattern then holds the real path.
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return WorkFolder(fs::path(pattern));
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)) {
  // An empty path marks the source as owning nothing.
  other.path_.clear();
}

WorkFolder::~WorkFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace pendro
