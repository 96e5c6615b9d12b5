/*
 * Runs one command line from its words to an exit status. run() has resolve() scan the words and
 * find the command, builds a Context from the result, and calls the command's function with it.
 * Status 2 stands for wrong usage and 1 for a failure caught here; otherwise the command's own
 * status is returned. The Context carries the scanned words, the resolved locations and the
 * streams, and opens the library only when a command first asks for it.
 */
#include "host/host.h"

#include <iostream>
#include <streambuf>
#include <variant>

#include "commandline/version.h"
#include "host/messages.h"
#include "understanding/language_model.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// The list of categories must stay on the line that begins with "Arten: ", as docs_test.cc finds
// it by that prefix.
std::string footer() {
  return "Bibliothek: --library <ordner>, sonst PENDRO_LIBRARY, sonst library = <ordner> in "
         "~/.config/pendro/config, sonst iCloud-Ordner oder lokale Bibliothek\n"
         "KI-Zugang und Protokoll: PENDRO_MCP_ACCESS_DIR, sonst access-dir = <ordner> in "
         "~/.config/pendro/config, sonst ~/Library/Application Support/Pendro AI Access\n"
         "Arten: " +
         categoryList();
}

// A stream buffer that takes everything and keeps nothing.
class Discard : public std::streambuf {
 protected:
  // Returning eof would mark the stream as failed; not_eof() never does, whatever c is.
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

// Follows symbolic links, so a link to a folder passes. Both tests use one status query and
// therefore judge the same moment.
void requireFolder(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status)) return;
  if (fs::exists(status)) throw Failure(folder.string() + " ist kein Ordner.");
  throw Failure("Den Ordner " + folder.string() + " gibt es nicht.");
}

// The words are taken from scan because scanned has already been moved from; scan must therefore
// stay declared before words and location. The command's own name is skipped, which needs at least
// one scanned word.
Context::Context(const commandline::Environment& environment, commandline::ScannedArguments scanned,
                 commandline::Streams streams, bool terminal)
    : env(environment),
      scan(std::move(scanned)),
      words(scan.words.begin() + 1, scan.words.end()),
      location(commandline::locate(environment, scan.libraryRoot)),
      io(streams),
      errIsTerminal(terminal) {}

// Resolves against the environment's working directory, not the process's. In /home/u/scans,
// "../a.pdf" becomes /home/u/a.pdf, without looking at the disk.
fs::path Context::path(const std::string& word) const {
  fs::path p(word);
  return (p.is_absolute() ? p : env.workingDirectory / p).lexically_normal();
}

// An option not given yields nullopt; an unreadable date ends the command with status 2 through
// run().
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

// Later calls share the instance made by the first. A command that never calls this, such as
// runConfig(), works even when the named folder is missing.
std::shared_ptr<DocumentLibrary> Context::library() {
  if (!library_) {
    // A library someone named (option, variable, configuration file) must
    // exist; only the default location is made by the first change.
    if (location.libraryOrigin.kind != commandline::SettingOrigin::Kind::fallback)
      requireFolder(location.root);
    library_ = std::make_shared<DocumentLibrary>(location.root, location.isUbiquitous);
    library_->useCatalogueCache(location.cacheFolder);
  }
  return library_;
}

const commandline::Program& program() {
  static const commandline::Program p{
      .name = "pendro",
      .title = std::string("pendro ") + commandline::kVersion +
               " \u2014 Pendro ohne Fenster: Bibliothek bereitstellen und \u00e4ndern, KI-Zugang",
      .footer = footer(),
      .strict = true,
      .commands = commandline::syntaxes(commands()),
  };
  return p;
}

const std::string& usage() {
  static const std::string text = commandline::usageText(program());
  return text;
}

std::variant<Call, commandline::EarlyExit> resolve(const std::vector<std::string>& args,
                                                   const commandline::Environment& env) {
  std::variant<commandline::ScannedArguments, commandline::EarlyExit> scanned =
      commandline::scanCommandLine(program(), args, env.workingDirectory);
  if (auto* exit = std::get_if<commandline::EarlyExit>(&scanned)) return std::move(*exit);
  auto& scan = std::get<commandline::ScannedArguments>(scanned);
  // Braces evaluate from left to right, so the command's name is read before scan is moved.
  return Call{commandline::findCommand(commands(), scan.words.front()), std::move(scan)};
}

int run(const std::vector<std::string>& args, const commandline::Environment& env,
        commandline::Streams io, bool errIsTerminal) {
  std::variant<Call, commandline::EarlyExit> resolved = resolve(args, env);
  if (const auto* exit = std::get_if<commandline::EarlyExit>(&resolved)) return exit->print(io);
  Call& call = std::get<Call>(resolved);
  useModelSettings(env.model);
  // --quiet: the command's result lines go nowhere (its JSON still comes),
  // progress is not shown.
  const bool quiet = call.command->syntax.option("--quiet") != nullptr && call.scan.flag("quiet");
  if (quiet && call.scan.flag("review")) {
    io.err << commandline::usageError(program(), "--quiet und --review passen nicht zusammen").err;
    return 2;
  }
  // Declared before the Context, so that it outlives the streams the command writes to.
  Discard discard;
  std::ostream silent(&discard);
  // Asked-for JSON is no result line to keep quiet about.
  const bool silenced = quiet && !call.scan.flag("json");
  const commandline::Streams streams{io.in, silenced ? silent : io.out, io.err};
  std::optional<Context> ctx;
  try {
    // Moves call.scan away: flags needed here must be read before this line.
    ctx.emplace(env, std::move(call.scan), streams, errIsTerminal && !quiet);
  } catch (const commandline::SettingsError& e) {
    io.err << e.what() << "\n";
    return 1;
  }
  int status;
  try {
    status = call.command->run(*ctx);
  } catch (const UsageError& e) {
    // Flushed first, so that results already written come before the error message.
    io.out.flush();
    io.err << commandline::usageError(program(), e.what()).err;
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
