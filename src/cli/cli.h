// The pendro-cli program: argument scanning, the choice of the library and
// the AI-access directory, the usage text and the status report, and the
// dispatch to the commands. Runs in-process against given streams so that
// tests can drive it; main() passes the real ones.
#ifndef PENDRO_CLI_CLI_H_
#define PENDRO_CLI_CLI_H_

#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/ai_access.h"

namespace pendro::cli {

inline constexpr const char* kVersion = "1.1.0";

// The process's surroundings, gathered once by main().
struct Environment {
  std::filesystem::path home;
  std::filesystem::path workingDirectory;
  std::optional<std::string> accessDirectory;  // PENDRO_MCP_ACCESS_DIR
  std::string bundleId;                        // APP_BUNDLE_ID
  static Environment fromProcess();
};

// Everything start-up decided, handed to the commands.
struct Invocation {
  std::string command;
  std::vector<std::string> commandArguments;
  std::map<std::string, std::string> options;  // limit, category, year, days, as
  bool libraryGiven = false;                   // --library was given
  bool accessDirectoryGiven = false;           // PENDRO_MCP_ACCESS_DIR was set
  bool isUbiquitous = false;
  std::filesystem::path root;
  AIAccess access{std::filesystem::path()};
};

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

const std::string& usage();

// Runs the program on `args` (without the program name); the exit status.
int run(const std::vector<std::string>& args, const Environment& env, Streams io);

// Prints the four lines of `status`.
int status(const Invocation& inv, Streams io);

// The commands of the access service: the one-shot commands and `mcp`.
// Returns none when `inv.command` is none of them.
std::optional<int> runToolCommand(const Invocation& inv, Streams io);

}  // namespace pendro::cli

#endif  // PENDRO_CLI_CLI_H_
