/*
 * Holds SIGINT and SIGTERM pending through the thread's signal mask until sigwait takes one.
 */
#include "host/stop_signals.h"

#include <pthread.h>

namespace pendro::host {

StopSignals::StopSignals() {
  sigemptyset(&stop_);
  sigaddset(&stop_, SIGINT);
  sigaddset(&stop_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_, &previous_);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int StopSignals::wait() {
  int signal = 0;
  // Only a return of 0 means that signal was set.
  while (sigwait(&stop_, &signal) != 0) {
  }
  return signal;
}

}  // namespace pendro::host
