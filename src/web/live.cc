/*
 * Turns a folder watch into a counter that rises by at most one per call to current.
 */
#include "web/live.h"

namespace pendro::web {

LibraryStand::LibraryStand(const std::filesystem::path& root)
    : watch_(watchFolders(root, {"Documents", "Records"})) {}

uint64_t LibraryStand::current() {
  std::lock_guard lock(mutex_);
  if (watch_ && !watch_->changes().empty()) ++stand_;
  return stand_;
}

}  // namespace pendro::web
