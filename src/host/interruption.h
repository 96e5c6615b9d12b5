// Ctrl-C in a command that brings documents into the library one by one.
// The first SIGINT asks the command to stop after the work in hand (it
// keeps every finished document); a second SIGINT, or a SIGTERM, ends the
// process at once, but never in the middle of a change: it waits for the
// change that holds changeLock() to complete, so that no half-written file
// remains.
//
// The signals are blocked from construction on in the constructing thread
// and in every thread it starts afterwards (construct this before starting
// workers); one thread of its own waits for them. The destructor restores
// the signal mask.
#ifndef PENDRO_HOST_INTERRUPTION_H_
#define PENDRO_HOST_INTERRUPTION_H_

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace pendro::host {

class Interruption {
 public:
  // `onRequest` is called on the watching thread when the first SIGINT
  // comes (or SIGTERM, when `termStopsGently`: a service that is stopped);
  // `beforeExit` with changeLock() held, just before the process ends at
  // once (to flush output and remove temporary files).
  Interruption(std::function<void()> onRequest, std::function<void()> beforeExit,
               bool termStopsGently = false);
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // Whether the first SIGINT came.
  bool requested() const { return requested_; }
  // Held by the command while it changes the library.
  std::mutex& changeLock() { return changeLock_; }

 private:
  void watch();

  std::function<void()> onRequest_;
  std::function<void()> beforeExit_;
  bool termStopsGently_;
  sigset_t signals_;
  sigset_t previous_;
  std::mutex changeLock_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

}  // namespace pendro::host

#endif  // PENDRO_HOST_INTERRUPTION_H_
