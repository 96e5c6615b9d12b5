// Test support for work that might block forever (an open of a FIFO, a
// read of an endless file): the work runs in a forked child process, and
// the test waits for it only until a deadline. A child still running then
// is killed, so a hang fails its test instead of stopping the test run.
// Header-only, so that the tests of several modules share it.
#ifndef PENDRO_PLATFORM_DEADLINE_TESTING_H_
#define PENDRO_PLATFORM_DEADLINE_TESTING_H_

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pendro::testing {

// What `work` returned, computed in a child process; none when the child
// did not finish within `limit` (it is killed then) or did not end well.
inline std::optional<std::string> resultWithin(std::chrono::milliseconds limit,
                                               const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(channel[0]);
    int status = 0;
    try {
      const std::string result = work();
      for (size_t done = 0; done < result.size();) {
        ssize_t n = ::write(channel[1], result.data() + done, result.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          status = 1;
          break;
        }
        done += static_cast<size_t>(n);
      }
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  ::close(channel[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string result;
  bool ended = false;
  while (!ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{channel[0], POLLIN, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;  // the child closed its end: it is done
    } else {
      result.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(channel[0]);
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

}  // namespace pendro::testing

#endif  // PENDRO_PLATFORM_DEADLINE_TESTING_H_
