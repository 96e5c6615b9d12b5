#include "cli/cli.h"

#include <unistd.h>

#include <iostream>
#include <variant>

#include "access/socket_address.h"
#include "library/document_model.h"

namespace pendro::cli {

namespace {

constexpr const char* kUsageBody =
    " \u2014 Zugriff auf deine Dokumente in Pendro (nur lesen)\n"
    "\n"
    "  pendro-cli mcp [--as <name>]            MCP-Server \u00fcber stdio f\u00fcr KI-Programme "
    "(--as: Name im Protokoll)\n"
    "  pendro-cli search <w\u00f6rter> [--limit N]  suchen (Absender, Art, Volltext)\n"
    "  pendro-cli list [--category <art>] [--year <jahr>] [--limit N]\n"
    "  pendro-cli get <id>                     ein Dokument mit allen Angaben und Volltext\n"
    "  pendro-cli deadlines [--days N]         offene Fristen\n"
    "  pendro-cli file <id>                    Pfad der PDF-Datei\n"
    "  pendro-cli status                       Freigabe und Ort der Bibliothek\n"
    "\n"
    "Arten: ";

constexpr const char* kUsageTail =
    "Freigabe: Pendro \u203A Einstellungen \u203A KI-Zugang (nur dort einschaltbar).";

const ArgumentSyntax& syntax() {
  static const ArgumentSyntax s{{"--limit", "--category", "--year", "--days", "--as"}, {}, false};
  return s;
}

}  // namespace

const std::string& usage() {
  static const std::string text = [] {
    return std::string("pendro-cli ") + kVersion + kUsageBody + categoryList() + "\n" + kUsageTail;
  }();
  return text;
}

int status(const Invocation& inv, Streams io) {
  io.out << "Freigabe: "
         << (inv.access.isEnabled()
                 ? "an"
                 : "aus (einschalten in Pendro \u203A Einstellungen \u203A KI-Zugang)")
         << "\n";
  std::optional<int> fd = SocketBridge::connect(SocketBridge::socketPath(inv.access));
  if (fd) ::close(*fd);
  io.out << "Pendro-App antwortet: "
         << (fd ? "ja (mcp l\u00e4uft \u00fcber die App)" : "nein (mcp liest den Ordner selbst)")
         << "\n";
  io.out << "Bibliothek: " << inv.root.string() << "\n";
  io.out << "Protokoll: " << inv.access.logFile().string() << "\n";
  io.out.flush();
  return 0;
}

int run(const std::vector<std::string>& args, const Environment& env, Streams io) {
  std::variant<ScannedArguments, EarlyExit> scanned = scanArguments(args, syntax(), usage(), env);
  if (const EarlyExit* exit = std::get_if<EarlyExit>(&scanned)) {
    io.out << exit->out;
    io.err << exit->err;
    return exit->status;
  }
  const ScannedArguments& scan = std::get<ScannedArguments>(scanned);
  Invocation inv;
  inv.command = scan.words.front();
  inv.commandArguments.assign(scan.words.begin() + 1, scan.words.end());
  for (const auto& [name, values] : scan.options) inv.options[name] = values.back();
  static_cast<Location&>(inv) = locate(env, scan.libraryRoot);

  if (inv.command == "status") return status(inv, io);
  if (std::optional<int> code = runToolCommand(inv, io)) return *code;
  io.err << "Unbekannter Befehl " << inv.command << "\n\n" << usage() << "\n";
  return 2;
}

}  // namespace pendro::cli
