// The pendro-cli program: its command table, the status report and the
// dispatch to the commands (the command-line toolkit is in
// src/commandline). Runs in-process against given streams so that tests
// can drive it; main() passes the real ones.
#ifndef PENDRO_CLI_CLI_H_
#define PENDRO_CLI_CLI_H_

#include <string>
#include <vector>

#include "commandline/arguments.h"
#include "commandline/command_table.h"
#include "commandline/location.h"
#include "commandline/streams.h"

namespace pendro::cli {

using commandline::Environment;
using commandline::Streams;

// Everything start-up decided, handed to the commands.
struct Invocation : commandline::Location {
  std::string command;
  std::vector<std::string> commandArguments;
  commandline::ScannedArguments scan;  // options: limit, category, year, days, as
  Streams io;
};

// pendro-cli's commands and usage.
const commandline::Program& program();
const std::string& usage();

// Runs the program on `args` (without the program name); the exit status.
int run(const std::vector<std::string>& args, const Environment& env, Streams io);

// Whether the host that answers on the socket serves the library this
// invocation reads.
bool servesOwnLibrary(const Invocation& inv);

// Prints the four lines of `status`.
int status(Invocation& inv);

// The commands of the access service (tool_commands.cc). A UsageError
// ends them with status 2.
int mcpSession(Invocation& inv);
int search(Invocation& inv);
int list(Invocation& inv);
int get(Invocation& inv);
int file(Invocation& inv);
int deadlines(Invocation& inv);

}  // namespace pendro::cli

#endif  // PENDRO_CLI_CLI_H_
