// Test support: runs the built executables as child processes with a
// controlled environment and captures their streams and exit status.
#ifndef PENDRO_TESTING_PROCESS_H_
#define PENDRO_TESTING_PROCESS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace pendro::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct ProcessOptions {
  std::string input;  // written to standard input, then closed
  std::map<std::string, std::optional<std::string>>
      env;                                 // set (value) or unset (none) over a clean base
  std::filesystem::path workingDirectory;  // empty: inherit
  std::optional<unsigned> user;            // run as this user id (needs root)
  bool interactive = false;                // standard input stays open for send()
};

// A started child process. The base environment holds only PATH and a HOME
// that callers should set. Not thread-safe.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const ProcessOptions& options = {});
  // Kills the process if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // Reads until standard output holds `text`, or `timeout` passed, or the
  // process closed its streams; whether the text came.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // What standard output has shown so far.
  const std::string& outputSoFar() const { return result_.out; }
  // An interactive process: writes `text` to its standard input, waiting
  // up to `timeout` for it to be taken; whether it was.
  bool send(const std::string& text, std::chrono::milliseconds timeout);
  // The next line of standard output (without its line feed) not taken
  // yet; none when it has not come within `timeout`.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
  void signal(int sig);
  // Writes the rest of the input, reads both streams to their end and
  // reaps the process. A process still running after `timeout` is killed
  // (status 128 + SIGKILL): a hang fails the test instead of blocking it.
  ProcessResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  // Moves data until `done` says so, the streams close, or the deadline.
  template <typename Done>
  void pump(std::chrono::steady_clock::time_point deadline, Done done);

  int pid_ = -1;
  int inFd_ = -1, outFd_ = -1, errFd_ = -1;
  std::string input_;
  size_t written_ = 0;
  bool interactive_ = false;
  size_t lineStart_ = 0;  // of the next line nextLine() gives
  ProcessResult result_;
  bool reaped_ = false;
};

// Runs `program` with `args` to its end.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Whether `r` shows exactly these streams and exit status; what differs
// otherwise.
::testing::AssertionResult hasStreams(const ProcessResult& r, const std::string& out,
                                      const std::string& err, int status);

}  // namespace pendro::testing

#endif  // PENDRO_TESTING_PROCESS_H_
