// pendro config: the settings in force and where each comes from.
#include <ostream>

#include "host/commands.h"

namespace pendro::host {

namespace {

// Where a setting comes from, as a comment line of the configuration file:
// the output of `pendro config` can be saved as one.
std::string origin(const commandline::Location& location, commandline::SettingOrigin origin,
                   const std::string& option, const std::string& variable) {
  using Kind = commandline::SettingOrigin::Kind;
  switch (origin.kind) {
    case Kind::option:
      return "# aus " + option;
    case Kind::environment:
      return "# aus " + variable;
    case Kind::configFile:
      return "# aus " + location.configFile.string() + ", Zeile " + std::to_string(origin.line);
    case Kind::fallback:
      break;
  }
  return "# Voreinstellung";
}

}  // namespace

int runConfig(Context& ctx) {
  const commandline::Location& location = ctx.location;
  std::error_code ec;
  const bool exists =
      !location.configFile.empty() && std::filesystem::exists(location.configFile, ec);
  ctx.io.out << "# Einstellungsdatei: "
             << (location.configFile.empty()
                     ? std::string("keine")
                     : location.configFile.string() + (exists ? "" : " (gibt es nicht)"))
             << "\n"
             << origin(location, location.libraryOrigin, "--library", "PENDRO_LIBRARY")
             << (location.isUbiquitous ? " (iCloud-Ordner)" : "") << "\n"
             << "library = " << location.root.string() << "\n"
             << origin(location, location.accessOrigin, "", "PENDRO_MCP_ACCESS_DIR") << "\n"
             << "access-dir = " << location.access.directory().string() << "\n";
  return 0;
}

}  // namespace pendro::host
