/*
 * Reports the names of files that arrive in one folder, using inotify. open() sets up the
 * descriptor and gives null when that fails; the object then owns it until destruction. wait()
 * blocks in poll() and then drains the events that are queued.
 */
#include "platform/arrival_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace pendro {

std::unique_ptr<ArrivalWatch> ArrivalWatch::open(const std::filesystem::path& folder) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  // A file counts once a writer closes it or it is moved in, not when it is created, so its
  // content is not reported at its first byte.
  if (inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ArrivalWatch>(new ArrivalWatch(fd));
}

ArrivalWatch::~ArrivalWatch() { ::close(fd_); }

std::vector<std::string> ArrivalWatch::wait(std::chrono::milliseconds timeout) {
  std::vector<std::string> names;
  pollfd p{fd_, POLLIN, 0};
  // A timeout and a failed or interrupted poll() look the same to the caller: no names. A negative
  // timeout waits without limit.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return names;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an emptied queue ends the loop here instead of stalling
    // it.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && !(event->mask & IN_ISDIR)) names.emplace_back(event->name);
      // Events vary in length: `len` counts the name with its padding, so the next event starts
      // right after it.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

}  // namespace pendro
