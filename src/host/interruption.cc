#include "host/interruption.h"

#include <pthread.h>
#include <unistd.h>

#include <ctime>

namespace pendro::host {

Interruption::Interruption(std::function<void()> onRequest, std::function<void()> beforeExit,
                           bool termStopsGently)
    : onRequest_(std::move(onRequest)),
      beforeExit_(std::move(beforeExit)),
      termStopsGently_(termStopsGently) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  watcher_ = std::thread([this] { watch(); });
}

Interruption::~Interruption() {
  done_ = true;
  watcher_.join();
  // A signal that came after the work was done is taken as it would have
  // been without this guard: the process ends by it.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void Interruption::watch() {
  // Waits in short steps, so that the destructor need not signal this
  // thread to end it.
  const timespec step{0, 100'000'000};
  while (!done_) {
    const int signal = sigtimedwait(&signals_, nullptr, &step);
    if (signal < 0) continue;
    if ((signal == SIGINT || termStopsGently_) && !requested_) {
      requested_ = true;
      onRequest_();
      continue;
    }
    std::lock_guard lock(changeLock_);
    beforeExit_();
    ::_exit(1);
  }
}

}  // namespace pendro::host
