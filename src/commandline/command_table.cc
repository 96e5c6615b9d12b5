/*
 * Derives help texts, man page parts and the argument syntax from one Program table, and checks a
 * command line against it. scanCommandLine first guesses the command from the raw arguments,
 * because the same option name may take a value in one command and none in another. It then scans
 * with the options of all commands and looks up the real command. For a strict program it finally
 * checks that the options and the number of arguments fit that command. The text builders share
 * usageLines and the roff helpers, and the table itself is only read.
 */
#include "commandline/command_table.h"

namespace pendro::commandline {

namespace {

// Descriptions start in this column (counted from 0); a longer synopsis
// puts its description on the next line.
constexpr size_t kDescriptionColumn = 42;

size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string usageLines(const Program& program, const std::vector<Usage>& usage) {
  std::string text;
  for (const auto& [synopsis, description] : usage) {
    std::string line = "  " + program.name + " " + synopsis;
    if (description.empty()) {
      text += line + "\n";
      continue;
    }
    size_t width = codePoints(line);
    // Keeps at least two spaces before the description: a width of 40 stays on the line, 41 wraps.
    // Wrapping also keeps the unsigned subtraction below from going under zero.
    if (width + 2 > kDescriptionColumn) {
      line += "\n";
      width = 0;
    }
    text += line + std::string(kDescriptionColumn - width, ' ') + description + "\n";
  }
  return text;
}

// An option's own placeholder wins over the one of its kind; a fixed set of words is shown as its
// choices, such as "a|b".
std::string placeholder(const Option& option) {
  if (!option.placeholder.empty()) return option.placeholder;
  switch (option.value) {
    case ValueKind::none:
      return "";
    case ValueKind::file:
      return "<datei>";
    case ValueKind::folder:
      return "<ordner>";
    case ValueKind::id:
      return "<id>";
    case ValueKind::category:
      return "<art>";
    case ValueKind::number:
      return "N";
    case ValueKind::date:
      return "JJJJ-MM-TT";
    case ValueKind::words: {
      std::string w;
      for (const std::string& word : option.words) w += (w.empty() ? "" : "|") + word;
      return w;
    }
    case ValueKind::text:
      return "<wert>";
  }
  return "";
}

// Escapes text for roff, where a bare "-" may print as a hyphen and a backslash starts an escape.
// Apply it before adding any roff escapes, or their backslashes are doubled.
std::string roff(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '-' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Roff text that groff breaks only between bracket groups and never
// hyphenates: a break inside "[--today JJJJ-MM-TT]" would leave a line
// that starts with the rest of an option.
std::string unbroken(const std::string& text) {
  std::string out = "\\%";
  int depth = 0;
  for (char c : text) {
    depth += c == '[' ? 1 : c == ']' ? -1 : 0;
    if (c == ' ')
      out += depth > 0 ? "\\ " : " \\%";
    else
      out += c;
  }
  return out;
}

// The synopses of `command` joined by " | ", as usage errors name them.
std::string synopses(const Program& program, const CommandSyntax& command) {
  std::string s;
  for (const Usage& u : command.usage)
    s += (s.empty() ? "" : " | ") + program.name + " " + u.synopsis;
  return s;
}

// The usage error of a strict program's `command` with these arguments.
std::optional<std::string> misuse(const Program& program, const CommandSyntax& command,
                                  const ScannedArguments& scan) {
  // The scan accepts the options of all commands, so one that belongs to another command is caught
  // only here. Names were stored without "--" but the table has them with it.
  for (const auto& [name, values] : scan.options) {
    if (!command.option("--" + name))
      return "Die Option --" + name + " gilt nicht f\u00fcr " + program.name + " " + command.name;
  }
  for (const std::string& name : scan.flags) {
    if (!command.option("--" + name))
      return "Die Option --" + name + " gilt nicht f\u00fcr " + program.name + " " + command.name;
  }
  // The first word is the command itself; the subtraction relies on the scan returning at least
  // one word.
  const size_t words = scan.words.size() - 1;
  if (words < command.minArguments()) return "Zu wenige Angaben: " + synopses(program, command);
  if (words > command.maxArguments()) return "Zu viele Angaben: " + synopses(program, command);
  return std::nullopt;
}

}  // namespace

size_t CommandSyntax::minArguments() const {
  size_t n = 0;
  // A repeated argument that is not optional counts once, so at least one value must be given for
  // it.
  for (const Argument& a : arguments) n += !a.optional;
  return n;
}

size_t CommandSyntax::maxArguments() const {
  for (const Argument& a : arguments) {
    // The largest size_t, which no word count can exceed, so the check for too many arguments
    // needs no special case.
    if (a.repeated) return kAnyNumber;
  }
  return arguments.size();
}

// The pointer leads into this command's own list and is valid only while that list is unchanged.
const Option* CommandSyntax::option(const std::string& name) const {
  for (const Option& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

const CommandSyntax* Program::find(const std::string& name) const {
  for (const CommandSyntax& c : commands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string usageText(const Program& program) {
  std::string text = program.title + "\n\n";
  for (const CommandSyntax& c : program.commands) {
    if (!c.hidden) text += usageLines(program, c.usage);
  }
  return text + "\n" + program.footer;
}

std::optional<std::string> commandHelp(const Program& program, const std::string& name) {
  // Hidden commands are found here too: they are left out of the overall usage text but still have
  // their own help.
  const CommandSyntax* command = program.find(name);
  if (!command) return std::nullopt;
  std::string text = usageLines(program, command->usage) + "\n";
  if (!command->options.empty()) {
    text += "Optionen:";
    for (const Option& o : command->options) {
      text += " " + o.name;
      if (o.value != ValueKind::none) text += " " + placeholder(o);
      if (o.repeatable) text += " (mehrfach)";
      // Recognises the last option by its address, which works only because the loop variable is a
      // reference into the list.
      text += &o == &command->options.back() ? "" : ",";
    }
    text += "\n";
  }
  return text + "Immer: --library <ordner>, --help, --version";
}

std::string manSynopsis(const Program& program) {
  std::string text;
  for (const CommandSyntax& c : program.commands) {
    if (c.hidden) continue;
    for (const Usage& u : c.usage) {
      size_t space = u.synopsis.find(' ');
      text += ".B " + roff(program.name + " " + u.synopsis.substr(0, space)) + "\n";
      // A synopsis of a single word has no argument line; substr above then took the whole of it,
      // as find gave npos.
      if (space != std::string::npos)
        text += ".RI \"" + unbroken(roff(u.synopsis.substr(space + 1))) + "\"\n";
      text += ".br\n";
    }
  }
  return text;
}

namespace {

bool isChoice(const CommandSyntax& command, const std::string& word) {
  for (const Argument& a : command.arguments) {
    for (const std::string& w : a.words) {
      if (w == word) return true;
    }
  }
  for (const Option& o : command.options) {
    for (const std::string& w : o.words) {
      if (w == word) return true;
    }
  }
  return false;
}

// One usage line as a tag: "--x" and the command's fixed words (and "-",
// standard input) in bold, "<name>" and the other words in italics.
std::string manTag(const CommandSyntax& command, const std::string& synopsis) {
  // "rename <id>" becomes "\\fBrename\\fR \\fIid\\fR": angle brackets are dropped, other
  // delimiters are copied, and only the pieces of text pass through roff(), so the font escapes
  // stay intact.
  std::string tag;
  const std::string delimiters = "[]| <";
  size_t i = 0;
  bool first = true;
  while (i < synopsis.size()) {
    char c = synopsis[i];
    if (c == '<') {
      size_t end = synopsis.find('>', i);
      if (end == std::string::npos) end = synopsis.size();
      tag += "\\fI" + roff(synopsis.substr(i + 1, end - i - 1)) + "\\fR";
      i = end + 1;
    } else if (delimiters.find(c) != std::string::npos) {
      tag += c;
      ++i;
    } else {
      size_t end = synopsis.find_first_of(delimiters, i);
      if (end == std::string::npos) end = synopsis.size();
      std::string word = synopsis.substr(i, end - i);
      std::string ellipsis;
      // The ellipsis is three bytes in UTF-8. It is split off so that the word before it can match
      // a fixed word, and is added back outside the font change; after "<id>" it stands alone and
      // the word is empty.
      if (word.size() >= 3 && word.compare(word.size() - 3, 3, "\u2026") == 0) {
        ellipsis = "\u2026";
        word.resize(word.size() - 3);
      }
      bool bold = first || word.rfind("--", 0) == 0 || word == "-" || isChoice(command, word);
      if (!word.empty()) tag += (bold ? "\\fB" : "\\fI") + roff(word) + "\\fR";
      tag += ellipsis;
      i = end;
    }
    first = false;
  }
  return tag;
}

}  // namespace

std::vector<std::string> manCommandTags(const Program& program) {
  std::vector<std::string> tags;
  for (const CommandSyntax& c : program.commands) {
    if (c.hidden) continue;
    for (const Usage& u : c.usage) tags.push_back(unbroken(manTag(c, u.synopsis)));
  }
  return tags;
}

// A name that is a flag in one command and a value option in another lands in both sets.
// scanArguments tests value options first, so syntaxFor has to settle such names for the command
// at hand.
ArgumentSyntax argumentSyntax(const Program& program) {
  ArgumentSyntax syntax;
  syntax.usageAfterEveryError = program.strict;
  syntax.gnuForms = program.strict;
  for (const CommandSyntax& c : program.commands) {
    for (const Option& o : c.options)
      (o.value == ValueKind::none ? syntax.flags : syntax.valueOptions).insert(o.name);
  }
  return syntax;
}

namespace {

// The command `args` name: their first word that is neither an option nor
// an option's value; none when there is none.
const CommandSyntax* namedCommand(const Program& program, const ArgumentSyntax& all,
                                  const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return i + 1 < args.size() ? program.find(args[i + 1]) : nullptr;
    // A name in both sets is treated as a flag here, since the command that would decide is not
    // known yet; the argument after it may then be taken for the command.
    if (a == "--library" || (all.valueOptions.count(a) && !all.flags.count(a))) {
      ++i;
    } else if (a.rfind("-", 0) != 0) {
      return program.find(a);
    }
  }
  return nullptr;
}

// The syntax for the arguments of `args`: every command's options (so that
// one of another command is named as such), the named command's own taking
// precedence where two commands use one name differently (a flag of one, a
// value option of another).
ArgumentSyntax syntaxFor(const Program& program, const std::vector<std::string>& args) {
  ArgumentSyntax syntax = argumentSyntax(program);
  if (const CommandSyntax* command = namedCommand(program, syntax, args)) {
    // Taking the name out of the other set keeps a flag of this command from swallowing the next
    // argument as its value.
    for (const Option& o : command->options) {
      if (o.value == ValueKind::none)
        syntax.valueOptions.erase(o.name);
      else
        syntax.flags.erase(o.name);
    }
  }
  return syntax;
}

}  // namespace

EarlyExit usageError(const Program& program, const std::string& message) {
  return {2, "", message + "\n" + (program.strict ? "\n" + usageText(program) + "\n" : "")};
}

std::variant<ScannedArguments, EarlyExit> scanCommandLine(
    const Program& program, const std::vector<std::string>& args,
    const std::filesystem::path& workingDirectory) {
  // Without commandHelp, as for a lenient program, --help after a command word prints the general
  // usage.
  ScanTexts texts{usageText(program), nullptr};
  if (program.strict)
    texts.commandHelp = [&program](const std::string& word) { return commandHelp(program, word); };
  std::variant<ScannedArguments, EarlyExit> scanned =
      scanArguments(args, syntaxFor(program, args), texts, workingDirectory);
  // Points into scanned, which is returned unchanged once the checks pass; an early exit from the
  // scan is handed on as it is.
  ScannedArguments* scan = std::get_if<ScannedArguments>(&scanned);
  if (!scan) return scanned;
  const CommandSyntax* command = program.find(scan->words.front());
  // An unknown command shows the usage text whether or not the program is strict, unlike the
  // errors that go through usageError.
  if (!command)
    return EarlyExit{2, "",
                     "Unbekannter Befehl " + scan->words.front() + "\n\n" + texts.usage + "\n"};
  if (program.strict) {
    if (std::optional<std::string> message = misuse(program, *command, *scan))
      return usageError(program, *message);
  }
  return scanned;
}

}  // namespace pendro::commandline
