// Waiting for SIGINT or SIGTERM in a long-running command. The signals are
// blocked from construction on, in the constructing thread and in every
// thread it starts afterwards, so that none of them is killed by one and
// wait() receives it; construct this before starting any thread.
#ifndef PENDRO_HOST_STOP_SIGNALS_H_
#define PENDRO_HOST_STOP_SIGNALS_H_

#include <signal.h>

namespace pendro::host {

class StopSignals {
 public:
  StopSignals();
  // Restores the signal mask that was in force before.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Blocks until SIGINT or SIGTERM arrives; the signal.
  int wait();

 private:
  sigset_t stop_;
  sigset_t previous_;
};

}  // namespace pendro::host

#endif  // PENDRO_HOST_STOP_SIGNALS_H_
