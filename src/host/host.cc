#include "host/host.h"

#include <iostream>
#include <variant>

#include "host/messages.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// Descriptions start in this column (counted from 0), as in pendro-cli's
// usage text; a longer synopsis puts its description on the next line.
constexpr size_t kDescriptionColumn = 42;

size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string buildUsage() {
  std::string u = std::string("pendro ") + cli::kVersion +
                  " \u2014 Pendro ohne Fenster: Bibliothek bereitstellen und \u00e4ndern, "
                  "KI-Zugang\n\n";
  for (const Command& c : commands()) {
    for (const auto& [synopsis, description] : c.usage) {
      std::string line = "  pendro " + synopsis;
      size_t width = codePoints(line);
      if (width + 2 > kDescriptionColumn) {
        line += "\n";
        width = 0;
      }
      u += line + std::string(kDescriptionColumn - width, ' ') + description + "\n";
    }
  }
  u += "\n"
       "Bibliothek: --library <ordner>, sonst wie bei pendro-cli (iCloud-Ordner oder lokale "
       "Bibliothek)\n"
       "KI-Zugang und Protokoll: PENDRO_MCP_ACCESS_DIR, sonst ~/Library/Application "
       "Support/Pendro AI Access\n"
       "Arten: " +
       categoryList();
  return u;
}

const cli::ArgumentSyntax& syntax() {
  static const cli::ArgumentSyntax s = [] {
    cli::ArgumentSyntax all;
    all.usageAfterEveryError = true;
    for (const Command& c : commands()) {
      all.valueOptions.insert(c.valueOptions.begin(), c.valueOptions.end());
      all.flags.insert(c.flags.begin(), c.flags.end());
    }
    return all;
  }();
  return s;
}

const Command* findCommand(const std::string& name) {
  for (const Command& c : commands()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The options given that `command` does not read; the first, if any.
std::optional<std::string> foreignOption(const Command& command,
                                         const cli::ScannedArguments& scan) {
  for (const auto& [name, values] : scan.options) {
    if (!command.valueOptions.count("--" + name)) return "--" + name;
  }
  for (const std::string& name : scan.flags) {
    if (!command.flags.count("--" + name)) return "--" + name;
  }
  return std::nullopt;
}

std::string synopses(const Command& command) {
  std::string s;
  for (const auto& line : command.usage) s += (s.empty() ? "pendro " : " | pendro ") + line.first;
  return s;
}

// The usage error of `command` with these arguments, if any.
std::optional<std::string> misuse(const Command& command, const cli::ScannedArguments& scan) {
  if (std::optional<std::string> option = foreignOption(command, scan))
    return "Die Option " + *option + " gilt nicht f\u00fcr pendro " + command.name;
  const size_t words = scan.words.size() - 1;
  if (words < command.minWords) return "Zu wenige Angaben: " + synopses(command);
  if (words > command.maxWords) return "Zu viele Angaben: " + synopses(command);
  return std::nullopt;
}

cli::EarlyExit usageError(const std::string& message) {
  return {2, "", message + "\n\n" + usage() + "\n"};
}

}  // namespace

Context::Context(const cli::Environment& environment, cli::ScannedArguments scanned,
                 cli::Streams streams, bool terminal)
    : env(environment),
      scan(std::move(scanned)),
      words(scan.words.begin() + 1, scan.words.end()),
      location(cli::locate(environment, scan.libraryRoot)),
      io(streams),
      errIsTerminal(terminal) {}

fs::path Context::path(const std::string& word) const {
  fs::path p(word);
  return (p.is_absolute() ? p : env.workingDirectory / p).lexically_normal();
}

std::optional<CivilTime> Context::day(const std::string& name) const {
  std::optional<std::string> value = option(name);
  if (!value) return std::nullopt;
  std::optional<CivilTime> day = dates::parseIsoDay(*value);
  if (!day) throw UsageError("--" + name + " erwartet ein Datum JJJJ-MM-TT");
  return day;
}

void Context::report(const std::string& what, const std::string& failure) {
  io.err << what << ": " << failure << "\n";
}

std::shared_ptr<DocumentLibrary> Context::library() {
  if (!library_) {
    std::error_code ec;
    if (location.libraryGiven && !fs::is_directory(location.root, ec))
      throw Failure("Den Ordner " + location.root.string() + " gibt es nicht.");
    library_ = std::make_shared<DocumentLibrary>(location.root, location.isUbiquitous);
    library_->useCatalogueCache(location.cacheFolder);
  }
  return library_;
}

const std::string& usage() {
  static const std::string text = buildUsage();
  return text;
}

std::variant<Call, cli::EarlyExit> resolve(const std::vector<std::string>& args,
                                           const cli::Environment& env) {
  std::variant<cli::ScannedArguments, cli::EarlyExit> scanned =
      cli::scanArguments(args, syntax(), usage(), env);
  if (cli::EarlyExit* exit = std::get_if<cli::EarlyExit>(&scanned)) return std::move(*exit);
  cli::ScannedArguments& scan = std::get<cli::ScannedArguments>(scanned);
  const Command* command = findCommand(scan.words.front());
  if (!command) return usageError("Unbekannter Befehl " + scan.words.front());
  if (std::optional<std::string> message = misuse(*command, scan)) return usageError(*message);
  return Call{command, std::move(scan)};
}

int run(const std::vector<std::string>& args, const cli::Environment& env, cli::Streams io,
        bool errIsTerminal) {
  std::variant<Call, cli::EarlyExit> resolved = resolve(args, env);
  if (const cli::EarlyExit* exit = std::get_if<cli::EarlyExit>(&resolved)) {
    io.out << exit->out;
    io.err << exit->err;
    return exit->status;
  }
  Call& call = std::get<Call>(resolved);
  Context ctx(env, std::move(call.scan), io, errIsTerminal);
  int status;
  try {
    status = call.command->run(ctx);
  } catch (const UsageError& e) {
    io.out.flush();
    io.err << usageError(e.what()).err;
    return 2;
  } catch (const std::exception& e) {
    io.out.flush();
    io.err << describeFailure(e) << "\n";
    return 1;
  }
  io.out.flush();
  return status;
}

}  // namespace pendro::host
