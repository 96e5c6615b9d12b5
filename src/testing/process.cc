/*
 * Runs a program as a child process, feeds its standard input and collects its output and exit
 * status. The constructor sets up three pipes and forks; after that pump() is the one loop that
 * moves data, and waitForOutput(), send(), nextLine() and finish() each call it with their own
 * condition for stopping. Output gathers in result_ throughout, so nothing read by an earlier call
 * is lost to finish(). finish() comes last: it ends the input, drains the output and reaps the
 * child, which the destructor otherwise kills.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pendro::testing {

namespace fs = std::filesystem;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ProcessOptions& options)
    : input_(options.input), interactive_(options.interactive) {
  int in[2], out[2], err[2];
  // Close-on-exec leaves the child only the copies made by dup2(), which do not inherit the flag.
  // If it kept the write end of its own input, it would never see the end of that input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  // The child does not inherit the caller's environment: it gets this PATH plus the options, and
  // an option without a value removes the variable, PATH included.
  std::map<std::string, std::string> env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  for (const auto& [k, v] : options.env) {
    if (v)
      env[k] = *v;
    else
      env.erase(k);
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);

  ::signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(127);
    // The group changes first, because a process that has given up root may no longer change it.
    if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve() fails; finish() then reports status 127. _exit() skips the exit
    // handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // The parent must drop the child's ends, or its reads would never reach the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  inFd_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  if (input_.empty() && !interactive_) {
    close(inFd_);
    inFd_ = -1;
  } else {
    // A blocking write of a large input could deadlock: the child stuck on a full output pipe, the
    // parent stuck here instead of reading it.
    fcntl(inFd_, F_SETFL, O_NONBLOCK);
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {inFd_, outFd_, errFd_}) {
    if (fd >= 0) close(fd);
  }
}

// Returns when done() holds, the deadline passes, poll() fails or both outputs are closed. Callers
// therefore check their condition again afterwards.
template <typename Done>
void ChildProcess::pump(std::chrono::steady_clock::time_point deadline, Done done) {
  char buf[65536];
  while ((outFd_ >= 0 || errFd_ >= 0) && !done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const bool writing = inFd_ >= 0 && written_ < input_.size();
    // poll() skips negative descriptors, so closed streams can keep their slots and the indexes
    // below stay fixed.
    pollfd fds[3] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {writing ? inFd_ : -1, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(std::min<int64_t>(left.count(), 1000))) < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t r = read(fds[i].fd, buf, sizeof buf);
        if (r <= 0) {
          close(fds[i].fd);
          (i == 0 ? outFd_ : errFd_) = -1;
        } else {
          (i == 0 ? result_.out : result_.err).append(buf, static_cast<size_t>(r));
        }
      }
    }
    if (writing && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(inFd_, input_.data() + written_, input_.size() - written_);
      if (w > 0) written_ += static_cast<size_t>(w);
      // A failed write ends the input. Once everything is written, an interactive child keeps its
      // input open for later send() calls.
      if (w < 0 || (written_ >= input_.size() && !interactive_)) {
        close(inFd_);
        inFd_ = -1;
      }
    }
  }
}

// Searches all output since the start, so text that arrived before the call counts too.
bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  pump(std::chrono::steady_clock::now() + timeout,
       [&] { return result_.out.find(text) != std::string::npos; });
  return result_.out.find(text) != std::string::npos;
}

bool ChildProcess::send(const std::string& text, std::chrono::milliseconds timeout) {
  if (inFd_ < 0) return false;
  // New text queues behind anything still unwritten; written_ marks how far the whole of input_
  // has been sent.
  input_ += text;
  pump(std::chrono::steady_clock::now() + timeout, [&] { return written_ >= input_.size(); });
  return written_ >= input_.size();
}

std::optional<std::string> ChildProcess::nextLine(std::chrono::milliseconds timeout) {
  pump(std::chrono::steady_clock::now() + timeout,
       [&] { return result_.out.find('\n', lineStart_) != std::string::npos; });
  size_t end = result_.out.find('\n', lineStart_);
  if (end == std::string::npos) return std::nullopt;
  std::string line = result_.out.substr(lineStart_, end - lineStart_);
  // With output "a\nbc\n" the first call returns "a" and sets lineStart_ to 2, the second returns
  // "bc" and sets it to 5. An unfinished last line is not returned.
  lineStart_ = end + 1;
  return line;
}

void ChildProcess::signal(int sig) {
  // Once the child is reaped, its process id may belong to another process.
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

ProcessResult ChildProcess::finish(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return {};
  if (interactive_ && inFd_ >= 0 && written_ >= input_.size()) {
    close(inFd_);  // the end of the conversation
    inFd_ = -1;
  }
  pump(std::chrono::steady_clock::now() + timeout, [] { return false; });
  if (outFd_ >= 0 || errFd_ >= 0) kill(pid_, SIGKILL);  // still running at the deadline
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  // A normal exit gives its own code, a death by signal 128 plus the signal number: SIGKILL, 9,
  // gives 137.
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  return ChildProcess(program, args, options).finish();
}

::testing::AssertionResult hasStreams(const ProcessResult& r, const std::string& out,
                                      const std::string& err, int status) {
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  auto differs = [&](const char* what, const std::string& got, const std::string& want) {
    // Only the first difference replaces the success; later ones add to the same message, so one
    // failure shows every mismatch.
    if (result) result = ::testing::AssertionFailure();
    result << what << " is " << ::testing::PrintToString(got) << ", expected "
           << ::testing::PrintToString(want) << "\n";
  };
  if (r.out != out) differs("stdout", r.out, out);
  if (r.err != err) differs("stderr", r.err, err);
  if (r.status != status) differs("status", std::to_string(r.status), std::to_string(status));
  return result;
}

}  // namespace pendro::testing
