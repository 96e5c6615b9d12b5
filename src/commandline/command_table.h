// One declarative table of a program's commands, from which its usage
// text, each command's help (`pendro <command> --help`), the man page's
// synopsis, its shell completions (completion_script.h) and its argument
// syntax all come. A program lists its commands once, with designated initialisers:
//
//   {.syntax = {.name = "rename",
//               .usage = {{"rename <id> <name>", "umbenennen"}},
//               .arguments = {{.name = "id", .kind = ValueKind::id},
//                             {.name = "name", .kind = ValueKind::text}}},
//    .run = runRename},
//
// Every argument and option says what kind of value it takes, so that
// completions for other shells can be written from the same table.
// Everything here is made once at start-up and read-only after; thread-safe.
#ifndef PENDRO_COMMANDLINE_COMMAND_TABLE_H_
#define PENDRO_COMMANDLINE_COMMAND_TABLE_H_

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commandline/arguments.h"
#include "commandline/streams.h"

namespace pendro::commandline {

// What a value on the command line is, for help texts and completion.
enum class ValueKind {
  none,      // a flag takes no value
  file,      // an existing file ("-" for standard input where allowed)
  folder,    // an existing folder
  id,        // a document id of the library
  category,  // a document kind (invoice, receipt, …)
  words,     // one of a fixed set of words
  number,    // a decimal integer
  date,      // a calendar day JJJJ-MM-TT
  text,      // anything else: a name, a label
};

struct Option {
  std::string name{};                 // with "--"
  ValueKind value = ValueKind::none;  // none: a flag
  std::string placeholder{};          // in help texts; empty: the kind's
  bool repeatable = false;            // every value given counts
  std::vector<std::string> words{};   // the values of ValueKind::words
  // Given, the command's file arguments are files of this pattern instead
  // of the argument's own (completion: `analyze --text` takes "*.txt").
  std::string argumentPattern{};
};

struct Argument {
  std::string name{};  // as the usage shows it, without "<>"
  ValueKind kind = ValueKind::text;
  bool optional = false;
  bool repeated = false;             // any number from here on
  std::vector<std::string> words{};  // the values of ValueKind::words
  // The files a completion offers, e.g. "*.pdf" or "*.pdf *.xml" (letter
  // case aside); empty: every file.
  std::string pattern{};
};

// One line of the usage text: what follows the program name, and what it
// does (German; empty: the line stands alone).
struct Usage {
  std::string synopsis{};
  std::string description{};
};

struct CommandSyntax {
  std::string name{};
  std::vector<Usage> usage{};
  std::vector<Argument> arguments{};  // after the command word
  std::vector<Option> options{};      // those it reads besides --library
  // Left out of the usage text, the man page and the completions: a
  // command for programs (the completions' own questions), not people.
  bool hidden = false;

  static constexpr size_t kAnyNumber = std::numeric_limits<size_t>::max();
  size_t minArguments() const;
  size_t maxArguments() const;  // kAnyNumber when the last one repeats
  const Option* option(const std::string& name) const;
};

// A command and the function that runs it with the program's context.
template <class Context>
struct Command {
  CommandSyntax syntax{};
  int (*run)(Context&) = nullptr;
};

// A program as its users see it.
struct Program {
  std::string name{};    // "pendro"
  std::string title{};   // the usage text's first line
  std::string footer{};  // the usage text's lines after the commands
  // pendro's rules: every error shows the usage text, "--option=value" and
  // "--" work, a command takes only its own options and the number of
  // arguments it names. pendro-cli is lenient in all of these.
  bool strict = false;
  std::vector<CommandSyntax> commands{};

  const CommandSyntax* find(const std::string& name) const;
};

// The syntaxes of a command table, in its order.
template <class Context>
std::vector<CommandSyntax> syntaxes(const std::vector<Command<Context>>& table) {
  std::vector<CommandSyntax> all;
  for (const Command<Context>& c : table) all.push_back(c.syntax);
  return all;
}

// The table's entry for `name`, if any.
template <class Context>
const Command<Context>* findCommand(const std::vector<Command<Context>>& table,
                                    const std::string& name) {
  for (const Command<Context>& c : table) {
    if (c.syntax.name == name) return &c;
  }
  return nullptr;
}

// The usage text (without its final line feed): the title, a blank line,
// one line per usage with the descriptions in one column, a blank line and
// the footer.
std::string usageText(const Program& program);

// The help of one command: its usage lines and its options. None when the
// program has no such command.
std::optional<std::string> commandHelp(const Program& program, const std::string& name);

// The man page's synopsis in roff, one ".B" line and one argument line per
// usage line.
std::string manSynopsis(const Program& program);

// The tags of the man page's list of commands, one line of roff per usage
// line (without the program name): the command, options and fixed words
// in bold, values to fill in in italics, brackets and bars in roman.
std::vector<std::string> manCommandTags(const Program& program);

// Every option of every command, for the argument scan.
ArgumentSyntax argumentSyntax(const Program& program);

// Scans `args` (without the program name) for `program`: the words (the
// command word first) and options, once the command exists and (for a
// strict program) its options and the number of its arguments fit it;
// else how the program ends: help, version, or a usage error (status 2).
std::variant<ScannedArguments, EarlyExit> scanCommandLine(
    const Program& program, const std::vector<std::string>& args,
    const std::filesystem::path& workingDirectory);

// The usage error with `message` as `program` prints it.
EarlyExit usageError(const Program& program, const std::string& message);

}  // namespace pendro::commandline

#endif  // PENDRO_COMMANDLINE_COMMAND_TABLE_H_
