// Runs a command for a benchmark: its output thrown away, its wall time and
// the processor time of the child process measured. Header-only, shared by
// the benchmarks that compare pendro with command-line tools.
#ifndef PENDRO_BENCH_CHILD_PROCESS_H_
#define PENDRO_BENCH_CHILD_PROCESS_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace pendro::bench {

struct ChildTimes {
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user and system time of the child
};

// Runs `args` (found on PATH) with `extraEnv` (NAME=value) put before the
// environment; none when it cannot start or does not exit with status 0.
inline std::optional<ChildTimes> runQuietly(std::vector<std::string> args,
                                            std::vector<std::string> extraEnv = {}) {
  for (char** e = environ; *e; ++e) extraEnv.emplace_back(*e);
  std::vector<char*> envp, argv;
  for (std::string& e : extraEnv) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildTimes t;
  t.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& v) { return v.tv_sec + v.tv_usec / 1e6; };
  t.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return t;
}

}  // namespace pendro::bench

#endif  // PENDRO_BENCH_CHILD_PROCESS_H_
