#include "cli/cli.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "access/socket_address.h"
#include "library/document_model.h"

#ifndef APP_BUNDLE_ID
#define APP_BUNDLE_ID "app.pendro.Pendro"
#endif

namespace pendro::cli {

namespace fs = std::filesystem;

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

bool isValueOption(const std::string& a) {
  return a == "--limit" || a == "--category" || a == "--year" || a == "--days" || a == "--as";
}

// A path as the program names it: relative paths are taken from the working
// directory, "." and ".." segments resolved, no trailing slash.
fs::path absoluteFolder(const fs::path& p, const fs::path& cwd) {
  fs::path full = (p.is_absolute() ? p : cwd / p).lexically_normal();
  std::string s = full.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string replaceDots(std::string s) {
  for (char& c : s) {
    if (c == '.') c = '~';
  }
  return s;
}

}  // namespace

Environment Environment::fromProcess() {
  Environment env;
  env.home = homeDirectory();
  std::error_code ec;
  env.workingDirectory = fs::current_path(ec);
  if (ec) env.workingDirectory = "/";
  if (const char* dir = std::getenv("PENDRO_MCP_ACCESS_DIR")) env.accessDirectory = dir;
  env.bundleId = APP_BUNDLE_ID;
  return env;
}

const std::string& usage() {
  static const std::string text = [] {
    std::string u = std::string("pendro-cli ") + kVersion + kUsageBody;
    bool first = true;
    for (DocumentCategory c : allDocumentCategories()) {
      if (!first) u += ", ";
      first = false;
      u += rawValue(c);
    }
    u += "\n";
    u += kUsageTail;
    return u;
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
  std::vector<std::string> words;
  Invocation inv;
  std::optional<fs::path> libraryRoot;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--library") {
      if (i + 1 >= args.size()) {
        io.err << "--library braucht einen Ordner\n";
        return 2;
      }
      libraryRoot = absoluteFolder(args[++i], env.workingDirectory);
    } else if (isValueOption(a)) {
      if (i + 1 >= args.size()) {
        io.err << a << " braucht einen Wert\n";
        return 2;
      }
      inv.options[a.substr(2)] = args[++i];
    } else if (a == "--version" || a == "-v") {
      io.out << kVersion << "\n";
      return 0;
    } else if (a == "--help" || a == "-h" || a == "help") {
      io.out << usage() << "\n";
      return 0;
    } else if (a.rfind("--", 0) == 0) {
      io.err << "Unbekannte Option " << a << "\n\n" << usage() << "\n";
      return 2;
    } else {
      words.push_back(a);
    }
  }

  if (words.empty()) {
    io.out << usage() << "\n";
    return 0;
  }
  inv.command = words.front();
  inv.commandArguments.assign(words.begin() + 1, words.end());

  inv.libraryGiven = libraryRoot.has_value();
  inv.isUbiquitous = !libraryRoot;
  if (libraryRoot) {
    inv.root = *libraryRoot;
  } else {
    fs::path container =
        env.home / "Library" / "Mobile Documents" / ("iCloud~" + replaceDots(env.bundleId));
    std::error_code ec;
    if (fs::exists(container, ec)) {
      inv.root = container;
    } else {
      inv.isUbiquitous = false;
      inv.root = env.home / "Library" / "Application Support" / env.bundleId / "Library";
    }
  }

  inv.accessDirectoryGiven = env.accessDirectory.has_value();
  inv.access =
      AIAccess(env.accessDirectory ? absoluteFolder(*env.accessDirectory, env.workingDirectory)
                                   : AIAccess::defaultDirectory());

  if (inv.command == "status") return status(inv, io);
  if (std::optional<int> code = runToolCommand(inv, io)) return *code;
  io.err << "Unbekannter Befehl " << inv.command << "\n\n" << usage() << "\n";
  return 2;
}

}  // namespace pendro::cli
