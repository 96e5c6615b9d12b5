// The shell completions of a program, written from its command table: one
// script each for bash, zsh and fish. They offer the commands, each
// command's options, the values of options and arguments by their kind
// (fixed words, categories, folders, files of a pattern) and, for an
// argument that is a document id, the ids of the library, which they ask
// `pendro __complete ids` for at completion time (see completionIdsCommand).
// Pure functions of the table; thread-safe.
#ifndef PENDRO_COMMANDLINE_COMPLETION_SCRIPT_H_
#define PENDRO_COMMANDLINE_COMPLETION_SCRIPT_H_

#include <string>

#include "commandline/command_table.h"

namespace pendro::commandline {

enum class Shell { bash, zsh, fish };

// The command word of the hidden command that prints one line
// "<id>\t<name>" per document of the library, for the completions.
inline constexpr const char* kCompletionCommand = "__complete";

// The whole completion script of `program` for `shell`: for bash the file
// of bash-completion's completions folder, for zsh the function file
// `_<name>`, for fish `<name>.fish`. Ids are asked of the program
// `idsProgram` ("pendro"), found beside the one being completed when that
// was called with a path.
std::string completionScript(const Program& program, Shell shell,
                             const std::string& idsProgram = "pendro");

}  // namespace pendro::commandline

#endif  // PENDRO_COMMANDLINE_COMPLETION_SCRIPT_H_
