// Files that arrive complete in one folder: written and closed there, or
// moved in whole (inotify's close-after-write and moved-to). A file still
// being written is not reported until its writer closes it.
//
// Threading: one thread at a time.
#ifndef PENDRO_PLATFORM_ARRIVAL_WATCH_H_
#define PENDRO_PLATFORM_ARRIVAL_WATCH_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pendro {

class ArrivalWatch {
 public:
  // None when the folder cannot be watched (inotify unavailable or out of
  // watches, the folder missing).
  static std::unique_ptr<ArrivalWatch> open(const std::filesystem::path& folder);
  ~ArrivalWatch();
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;

  // The names of the files that arrived since the last call, waiting up to
  // `timeout` for the first; empty when none came. A name may come twice.
  std::vector<std::string> wait(std::chrono::milliseconds timeout);

 private:
  explicit ArrivalWatch(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace pendro

#endif  // PENDRO_PLATFORM_ARRIVAL_WATCH_H_
