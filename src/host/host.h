// The pendro program: the host application without a window. It serves the
// library to pendro-cli and AI programs over the socket bridge, switches AI
// access, reads the access log and makes the library store's changes.
//
// A command is one entry of the table in commands.cc (its usage lines,
// arguments, options and function); the functions live in one file per group of
// commands and get a Context. Runs in-process against given streams so that
// tests can drive it; main() passes the real ones.
#ifndef PENDRO_HOST_HOST_H_
#define PENDRO_HOST_HOST_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "commandline/arguments.h"
#include "commandline/command_table.h"
#include "commandline/location.h"
#include "commandline/streams.h"
#include "library/document_library.h"

namespace pendro::host {

// Ends a command with status 2: the message, a blank line and the usage.
using commandline::UsageError;

// Ends a command with status 1 and this German message (one line, without
// its line feed) on standard error.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws a Failure unless `folder` is a folder (links followed): that it
// does not exist, or that it is something else.
void requireFolder(const std::filesystem::path& folder);

// Everything a command gets. One per run, used on the main thread (the
// streams may be written from others by the command that owns them).
class Context {
 public:
  Context(const commandline::Environment& env, commandline::ScannedArguments scan,
          commandline::Streams io, bool errIsTerminal);

  const commandline::Environment& env;
  const commandline::ScannedArguments scan;
  std::vector<std::string> words;  // the arguments after the command word
  const commandline::Location location;
  commandline::Streams io;
  const bool errIsTerminal;  // standard error is a terminal: progress bars show

  bool flag(const std::string& name) const { return scan.flags.count(name) > 0; }
  std::optional<std::string> option(const std::string& name) const { return scan.option(name); }
  // A path named on the command line, relative ones taken from the working
  // directory.
  std::filesystem::path path(const std::string& word) const;
  // The calendar day of option `name` (yyyy-MM-dd), if given; a UsageError
  // when it is no real day.
  std::optional<CivilTime> day(const std::string& name) const;
  // Tells on standard error that `what` failed: "what: failure".
  void report(const std::string& what, const std::string& failure);

  // The store over the library, made on first use. A --library folder that
  // does not exist is a Failure (a mistyped path must not become a new
  // library); the default location is created by the first change.
  std::shared_ptr<DocumentLibrary> library();

 private:
  std::shared_ptr<DocumentLibrary> library_;
};

using Command = commandline::Command<Context>;

// Every command, in the order of the usage text (commands.cc).
const std::vector<Command>& commands();

// The program as its users see it, and its usage text.
const commandline::Program& program();
const std::string& usage();

// A command and the scan of its arguments, which fit it.
struct Call {
  const Command* command = nullptr;
  commandline::ScannedArguments scan;
};

// The command `args` (without the program name) call for, once its options
// and the number of its arguments fit it; else how the program ends: the
// help or the version (status 0), or a usage error (status 2, the message
// and the usage text on standard error). Touches nothing.
std::variant<Call, commandline::EarlyExit> resolve(const std::vector<std::string>& args,
                                                   const commandline::Environment& env);

// Runs the program on `args` (without the program name); the exit status.
int run(const std::vector<std::string>& args, const commandline::Environment& env,
        commandline::Streams io, bool errIsTerminal);

}  // namespace pendro::host

#endif  // PENDRO_HOST_HOST_H_
