// measure_command: runs one command and prints what it cost, for the shell
// benchmarks, which run commands side by side and take medians:
//
//   measure_command [--cd DIR] [--status N] -- COMMAND [ARGUMENT ...]
//
// prints one line "<wall seconds> <peak resident KB> <processor seconds>".
// The command's standard output and error go to /dev/null; its standard
// input is /dev/null. The peak is that of the command's process and of
// every descendant it waited for (a shell's commands). Exit status 1 when
// the command cannot be started or ends with another status than N
// (default 0; rg ends with 1 when it finds nothing), 2 for a usage error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

int usage() {
  std::fprintf(stderr, "measure_command [--cd DIR] [--status N] -- COMMAND [ARGUMENT ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory;
  int expected = 0;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--cd" && i + 1 < argc) {
      directory = argv[++i];
    } else if (a == "--status" && i + 1 < argc) {
      expected = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  std::vector<char*> command(argv + i, argv + argc);
  command.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || (!directory.empty() && ::chdir(directory.c_str()) != 0)) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(command[0], command.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return 1;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) {
    std::fprintf(stderr, "measure_command: %s failed (status %d)\n", command[0], status);
    return 1;
  }
  std::printf("%.6f %ld %.6f\n", wall, usage.ru_maxrss,
              seconds(usage.ru_utime) + seconds(usage.ru_stime));
  return 0;
}
