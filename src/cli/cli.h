// The pendro-cli program: the usage text, the status report and the
// dispatch to the commands (argument scanning and the choice of the library
// and the AI-access directory are in location.h). Runs in-process against given streams so that
// tests can drive it; main() passes the real ones.
#ifndef PENDRO_CLI_CLI_H_
#define PENDRO_CLI_CLI_H_

#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/location.h"
#include "library/ai_access.h"

namespace pendro::cli {

// Everything start-up decided, handed to the commands.
struct Invocation : Location {
  std::string command;
  std::vector<std::string> commandArguments;
  std::map<std::string, std::string> options;  // limit, category, year, days, as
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
