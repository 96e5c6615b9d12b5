/*
 * Turns a command line into one call of a command function and an exit status. run() scans the
 * arguments, finds the library's location, packs both into an Invocation and calls the function
 * that the command table names. The same table supplies the syntax for scanning and the usage
 * text, so the three cannot drift apart. status() reports on access, on the host behind the socket
 * and on the library in use.
 */
#include "cli/cli.h"

#include <unistd.h>

#include <iostream>
#include <variant>

#include "access/served_library.h"
#include "access/socket_address.h"
#include "access/socket_bridge.h"
#include "commandline/version.h"
#include "library/document_model.h"
#include "platform/file_system.h"

namespace pendro::cli {

namespace {

using commandline::Command;
using commandline::ValueKind;

// Pairs each command's syntax with the function that runs it; a new command needs only an entry
// here to be scanned, listed and dispatched. The table is built at the first call and lives until
// the program ends, so references into it stay valid.
const std::vector<Command<Invocation>>& commands() {
  static const std::vector<Command<Invocation>> table = {
      {.syntax = {.name = "mcp",
                  .usage = {{"mcp [--as <name>]",
                             "MCP-Server \u00fcber stdio f\u00fcr KI-Programme "
                             "(--as: Name im Protokoll)"}},
                  .options = {{.name = "--as", .value = ValueKind::text, .placeholder = "<name>"}}},
       .run = mcpSession},
      {.syntax = {.name = "search",
                  .usage = {{"search <w\u00f6rter> [--limit N]",
                             "suchen (Absender, Art, Volltext)"}},
                  .arguments = {{.name = "w\u00f6rter", .repeated = true}},
                  .options = {{.name = "--limit", .value = ValueKind::number}}},
       .run = search},
      {.syntax =
           {.name = "list",
            .usage = {{"list [--category <art>] [--year <jahr>] [--limit N]", ""}},
            .options = {{.name = "--category", .value = ValueKind::category},
                        {.name = "--year", .value = ValueKind::number, .placeholder = "<jahr>"},
                        {.name = "--limit", .value = ValueKind::number}}},
       .run = list},
      {.syntax = {.name = "get",
                  .usage = {{"get <id>", "ein Dokument mit allen Angaben und Volltext"}},
                  .arguments = {{.name = "id", .kind = ValueKind::id}}},
       .run = get},
      {.syntax = {.name = "deadlines",
                  .usage = {{"deadlines [--days N]", "offene Fristen"}},
                  .options = {{.name = "--days", .value = ValueKind::number}}},
       .run = deadlines},
      {.syntax = {.name = "file",
                  .usage = {{"file <id>", "Pfad der PDF-Datei"}},
                  .arguments = {{.name = "id", .kind = ValueKind::id}}},
       .run = file},
      {.syntax = {.name = "status", .usage = {{"status", "Freigabe und Ort der Bibliothek"}}},
       .run = status},
  };
  return table;
}

}  // namespace

const commandline::Program& program() {
  static const commandline::Program p{
      .name = "pendro-cli",
      .title = std::string("pendro-cli ") + commandline::kVersion +
               " \u2014 Zugriff auf deine Dokumente in Pendro (nur lesen)",
      .footer = "Arten: " + categoryList() +
                "\n"
                "Freigabe: Pendro \u203A Einstellungen \u203A KI-Zugang (nur dort einschaltbar).",
      .strict = false,
      .commands = commandline::syntaxes(commands()),
  };
  return p;
}

const std::string& usage() {
  static const std::string text = commandline::usageText(program());
  return text;
}

// Without a known served library the answer is no. Places are compared with samePlace(), not as
// strings, since one folder can be written in several ways.
bool servesOwnLibrary(const Invocation& inv) {
  std::optional<std::filesystem::path> served = servedLibrary(inv.access);
  return served && samePlace(*served, inv.root);
}

int status(Invocation& inv) {
  std::ostream& out = inv.io.out;
  out << "Freigabe: "
      << (inv.access.isEnabled()
              ? "an"
              : "aus (einschalten in Pendro \u203A Einstellungen \u203A KI-Zugang)")
      << "\n";
  // The connection is only a probe for a listening host: nothing is sent, and the descriptor,
  // owned here, is closed at once.
  std::optional<int> fd = SocketBridge::connect(SocketBridge::socketPath(inv.access));
  if (fd) ::close(*fd);
  // A host that serves another library answers, but mcp reads this one.
  std::optional<std::filesystem::path> served = fd ? servedLibrary(inv.access) : std::nullopt;
  const bool other = served && !samePlace(*served, inv.root);
  out << "Pendro-App antwortet: "
      << (!fd ? "nein (mcp liest den Ordner selbst)"
          : other
              ? "ja, f\u00fcr die Bibliothek " + served->string() + " (mcp liest den Ordner selbst)"
              : "ja (mcp l\u00e4uft \u00fcber die App)")
      << "\n";
  // The host's library is shown only when it is the same place as this invocation's root;
  // otherwise the root is what mcp would read.
  out << "Bibliothek: " << (served && !other ? *served : inv.root).string() << "\n";
  out << "Protokoll: " << inv.access.logFile().string() << "\n";
  out.flush();
  return 0;
}

// Scanning comes before locate(), so an early exit needs no readable settings. Unreadable settings
// give status 1, a usage error gives the status of usageError(), and otherwise the command's own
// result is returned. Other exceptions pass to the caller.
int run(const std::vector<std::string>& args, const Environment& env, Streams io) {
  std::variant<commandline::ScannedArguments, commandline::EarlyExit> scanned =
      commandline::scanCommandLine(program(), args, env.workingDirectory);
  if (const auto* exit = std::get_if<commandline::EarlyExit>(&scanned)) return exit->print(io);
  commandline::Location location;
  try {
    location =
        commandline::locate(env, std::get<commandline::ScannedArguments>(scanned).libraryRoot);
  } catch (const commandline::SettingsError& e) {
    io.err << e.what() << "\n";
    return 1;
  }
  // The scan result is moved in only after locate() has used its library root. From here on
  // inv.scan is the one to read, which is why the command and its arguments are filled in
  // afterwards.
  Invocation inv{
      std::move(location), "", {}, std::move(std::get<commandline::ScannedArguments>(scanned)), io};
  // Needs at least one word, and the lookup below needs a known command; scanCommandLine() must
  // have settled both. The words "get", "X" give the command "get" and the single argument "X".
  inv.command = inv.scan.words.front();
  inv.commandArguments.assign(inv.scan.words.begin() + 1, inv.scan.words.end());
  try {
    return commandline::findCommand(commands(), inv.command)->run(inv);
  } catch (const commandline::UsageError& e) {
    return commandline::usageError(program(), e.what()).print(io);
  }
}

}  // namespace pendro::cli
