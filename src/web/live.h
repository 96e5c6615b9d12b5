// How the pages learn that the library changed elsewhere: a number that
// grows with every batch of changes in the library's folders, which the
// pages ask for every few seconds (a cheap read of the folder watch, never
// a read of the library). Where the library cannot be watched (a network
// share) the number stays 0 and the pages show changes on their next load.
// Thread-safe.
#ifndef PENDRO_WEB_LIVE_H_
#define PENDRO_WEB_LIVE_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/folder_watch.h"

namespace pendro::web {

class LibraryStand {
 public:
  explicit LibraryStand(const std::filesystem::path& root);
  // The number of batches of changes seen so far.
  uint64_t current();

 private:
  std::mutex mutex_;
  std::unique_ptr<FolderWatch> watch_;
  uint64_t stand_ = 0;
};

}  // namespace pendro::web

#endif  // PENDRO_WEB_LIVE_H_
