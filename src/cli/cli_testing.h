// Test support: runs the built pendro-cli executable as a child process with
// a controlled environment and captures its streams and exit status.
#ifndef PENDRO_CLI_CLI_TESTING_H_
#define PENDRO_CLI_CLI_TESTING_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
};

// Runs `program` with `args`. The base environment holds only PATH and a
// HOME that callers should set.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A fresh empty directory under the system's temporary folder, removed by
// the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pendro::testing

#endif  // PENDRO_CLI_CLI_TESTING_H_
