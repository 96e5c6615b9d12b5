/*
 * Turns an argument list into words, option values and flags, or into the text and status with
 * which the program ends at once. The scan runs once from the left and returns its syntax errors
 * as an EarlyExit. Numbers are checked later, when a command asks for one through integer(), and a
 * bad one is thrown as a UsageError instead. Option names are stored without their leading "--",
 * so lookups take the bare name.
 */
#include "commandline/arguments.h"

#include "commandline/version.h"

namespace pendro::commandline {

namespace fs = std::filesystem;

namespace {

EarlyExit usageError(const std::string& message, const std::string& usage, bool withUsage) {
  return {2, "", message + "\n" + (withUsage ? "\n" + usage + "\n" : "")};
}

// --help after a command word shows that command's help where there is one.
EarlyExit help(const ScannedArguments& scan, const ScanTexts& texts) {
  // Only words left of --help count: "rename --help" can show that command's help, while "--help
  // rename" has no word yet and shows the general usage.
  if (!scan.words.empty() && texts.commandHelp) {
    if (std::optional<std::string> text = texts.commandHelp(scan.words.front()))
      return EarlyExit{0, *text + "\n", ""};
  }
  return EarlyExit{0, texts.usage + "\n", ""};
}

}  // namespace

fs::path absoluteFolder(const fs::path& p, const fs::path& cwd) {
  // Works on the text alone: the folder need not exist and links are not followed. "/a/b/../c/"
  // becomes "/a/c/", and the loop below drops the slash but leaves the root "/" whole.
  fs::path full = (p.is_absolute() ? p : cwd / p).lexically_normal();
  std::string s = full.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate negatively so that the smallest value parses too.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero:
    // after 922337203685477580 a digit 8 passes and gives exactly the minimum, while a digit 9
    // makes the bound -922337203685477579 and is refused.
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // 9223372036854775808 without a minus sign gets this far, but its positive value does not fit
  // and negating it would overflow.
  if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return -value;
}

std::optional<std::string> ScannedArguments::option(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::optional<int64_t> ScannedArguments::integer(const std::string& name, int64_t minimum) const {
  std::optional<std::string> value = option(name);
  if (!value) return std::nullopt;
  std::optional<int64_t> n = parseInteger(*value);
  if (n && *n >= minimum) return n;
  const bool bounded = minimum != std::numeric_limits<int64_t>::min();
  throw UsageError("--" + name + " erwartet eine Zahl" +
                   (bounded ? " ab " + std::to_string(minimum) : ""));
}

std::variant<ScannedArguments, EarlyExit> scanArguments(const std::vector<std::string>& args,
                                                        const ArgumentSyntax& syntax,
                                                        const ScanTexts& texts,
                                                        const fs::path& workingDirectory) {
  ScannedArguments scan;
  const bool withUsage = syntax.usageAfterEveryError;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> attached;  // the value of "--option=value"
    if (optionsEnded) {
      scan.words.push_back(a);
      continue;
    }
    if (syntax.gnuForms && a == "--") {
      optionsEnded = true;
      continue;
    }
    // Splits at the first "=", so a value may contain more of them. A flag or unknown name keeps
    // its "=value" and ends below as an unknown option.
    if (size_t eq = a.find('=');
        syntax.gnuForms && a.rfind("--", 0) == 0 && eq != std::string::npos) {
      std::string name = a.substr(0, eq);
      if (name == "--library" || syntax.valueOptions.count(name)) {
        attached = a.substr(eq + 1);
        a = name;
      }
    }
    // Moves i past a value taken from the next argument, so call it at most once per option.
    auto value = [&]() -> std::optional<std::string> {
      if (attached) return attached;
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--library") {
      std::optional<std::string> folder = value();
      if (!folder) return usageError("--library braucht einen Ordner", texts.usage, withUsage);
      scan.libraryRoot = absoluteFolder(*folder, workingDirectory);
    } else if (syntax.valueOptions.count(a)) {
      std::optional<std::string> v = value();
      if (!v) return usageError(a + " braucht einen Wert", texts.usage, withUsage);
      scan.options[a.substr(2)].push_back(*v);
    } else if (a == "--version" || a == "-v") {
      return EarlyExit{0, std::string(kVersion) + "\n", ""};
    } else if (a == "--help" || a == "-h") {
      return help(scan, texts);
    } else if (a == "help") {
      return EarlyExit{0, texts.usage + "\n", ""};
    } else if (syntax.flags.count(a)) {
      scan.flags.insert(a.substr(2));
    } else if (a.rfind("--", 0) == 0) {
      return usageError("Unbekannte Option " + a, texts.usage, true);
    } else {
      scan.words.push_back(a);
    }
  }
  // Options alone also end here, with status 0; a returned scan therefore has at least one word,
  // and callers may use words.front().
  if (scan.words.empty()) return EarlyExit{0, texts.usage + "\n", ""};
  return scan;
}

}  // namespace pendro::commandline
