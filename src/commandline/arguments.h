// The scan of a program's arguments into command words and options, the
// one usage error of both programs, and the parse of integer options.
// Plain functions over values; thread-safe.
#ifndef PENDRO_COMMANDLINE_ARGUMENTS_H_
#define PENDRO_COMMANDLINE_ARGUMENTS_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commandline/streams.h"

namespace pendro::commandline {

// A call that does not fit the program's syntax: ends the program with
// status 2 and this German message (one line, without its line feed); each
// program decides whether its usage text follows.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The options a program knows, with their leading "--". A value option
// takes the next argument as its value, whatever it looks like; --library
// is always one. -v/--version and -h/--help/help are always known.
struct ArgumentSyntax {
  std::set<std::string> valueOptions;
  std::set<std::string> flags;
  // Whether the usage text follows the messages of every argument error
  // (pendro), or only those of unknown options (pendro-cli).
  bool usageAfterEveryError = false;
  // Whether "--option=value" gives a value option its value and "--" ends
  // the options (everything after it is a word), as GNU programs do.
  bool gnuForms = false;
};

struct ScannedArguments {
  std::vector<std::string> words;  // neither options nor their values, in order
  // Value options by name without "--": every value given, in order.
  std::map<std::string, std::vector<std::string>> options;
  std::set<std::string> flags;                       // by name without "--"
  std::optional<std::filesystem::path> libraryRoot;  // --library, made absolute

  // The last value of option `name`, if given.
  std::optional<std::string> option(const std::string& name) const;
  bool flag(const std::string& name) const { return flags.count(name) > 0; }
  // The last value of option `name` as a decimal integer of at least
  // `minimum`, if given; a UsageError "--name erwartet eine Zahl" (with
  // " ab <minimum>" when one is set) otherwise.
  std::optional<int64_t> integer(const std::string& name,
                                 int64_t minimum = std::numeric_limits<int64_t>::min()) const;
};

// A decimal integer with an optional sign that fits 64 bits; none else.
std::optional<int64_t> parseInteger(std::string_view text);

// The texts the scan prints when it ends the program early.
struct ScanTexts {
  std::string usage;  // printed for help, and after usage errors
  // The help of the command named by `word`, printed for --help after that
  // word; none (or no function): the usage.
  std::function<std::optional<std::string>(const std::string& word)> commandHelp;
};

// Scans `args` (without the program name) from the left: --version/-v and
// --help/-h/help end the scan where they stand, as does the first error (a
// value option without value, an unknown option; status 2). No words at
// all prints the usage text. Relative --library folders are taken from
// `workingDirectory`.
std::variant<ScannedArguments, EarlyExit> scanArguments(
    const std::vector<std::string>& args, const ArgumentSyntax& syntax, const ScanTexts& texts,
    const std::filesystem::path& workingDirectory);

// A path as the program names it: relative paths are taken from `cwd`, "."
// and ".." segments resolved, no trailing slash.
std::filesystem::path absoluteFolder(const std::filesystem::path& p,
                                     const std::filesystem::path& cwd);

}  // namespace pendro::commandline

#endif  // PENDRO_COMMANDLINE_ARGUMENTS_H_
