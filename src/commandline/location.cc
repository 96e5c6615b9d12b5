/*
 * Settles which folders and files a run works with. Environment::fromProcess takes one snapshot of
 * the variables, the home and the working folder; locate decides from that snapshot, the library
 * option and the configuration file, and notes where a given value came from. For the library the
 * option wins over the variable, the variable over the file and the file over the built-in place;
 * the access directory follows the same order without an option. The file is read and checked
 * before any choice, so a fault in it throws SettingsError even when an option or variable would
 * have decided.
 */
#include "commandline/location.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/settings_file.h"
#include "commandline/arguments.h"
#include "platform/file_system.h"

#ifndef APP_BUNDLE_ID
// A build may define its own id; it becomes part of both default library paths in locate.
#define APP_BUNDLE_ID "app.pendro.Pendro"
#endif

namespace pendro::commandline {

namespace fs = std::filesystem;

namespace {

// The variable's value; none when it is unset or empty.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// "app.pendro.Pendro" becomes "app~pendro~Pendro", the form in which macOS names the folders of
// iCloud containers.
std::string replaceDots(std::string s) {
  for (char& c : s) {
    if (c == '.') c = '~';
  }
  return s;
}

// The settings of the configuration file; none when it does not exist.
std::map<std::string, Setting> readConfiguration(const Environment& env) {
  if (env.configFile.empty()) return {};
  std::error_code ec;
  // Only a missing file counts as no settings. Any other failure of the status goes on to the read
  // below and ends in an error instead of being passed over.
  if (fs::status(env.configFile, ec).type() == fs::file_type::not_found) return {};
  // Only a regular file, opened without waiting (a FIFO in its place would
  // hold up every start); an empty one is read as such.
  std::optional<std::string> text = machineFileSystem().read(env.configFile);
  if (!text) {
    throw SettingsError("Die Einstellungsdatei " + env.configFile.string() + " ist nicht lesbar.");
  }
  // Every fault of a line, the parser's and the check of the paths here,
  // is a SettingsFileError that names file and line; callers know only
  // SettingsError.
  try {
    std::map<std::string, Setting> settings =
        parseSettings(*text, env.configFile, {"access-dir", "library"}, env.home);
    for (const auto& [key, setting] : settings) {
      // A relative path would have no clear base in a file that applies from every folder. The
      // check is also why locate can pass "/" as the base for these values.
      if (!fs::path(setting.value).is_absolute()) {
        throw SettingsFileError(
            env.configFile, setting.line,
            "\u201e" + key + "\u201c braucht einen absoluten Pfad oder ~/\u2026.");
      }
    }
    return settings;
  } catch (const SettingsFileError& e) {
    throw SettingsError(e.what());
  }
}

}  // namespace

Environment Environment::fromProcess() {
  Environment env;
  env.home = homeDirectory();
  std::error_code ec;
  env.workingDirectory = fs::current_path(ec);
  // The current folder may have been deleted or be unreadable; relative paths are then resolved
  // from the root.
  if (ec) env.workingDirectory = "/";
  if (const char* dir = std::getenv("PENDRO_MCP_ACCESS_DIR")) env.accessDirectory = dir;
  env.bundleId = APP_BUNDLE_ID;
  // The XDG rules tell programs to ignore relative paths, hence the test for a leading slash here
  // and for the other two folders. Without a home as well, the path stays empty, which
  // readConfiguration and locate check for.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    env.cacheDirectory = cache;
  } else if (!env.home.empty()) {
    env.cacheDirectory = env.home / ".cache";
  }
  env.libraryVariable = variable("PENDRO_LIBRARY");
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    env.configFile = fs::path(config) / "pendro" / "config";
  } else if (!env.home.empty()) {
    env.configFile = env.home / ".config" / "pendro" / "config";
  }
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    env.trashDirectory = fs::path(data) / "Trash";
  } else if (!env.home.empty()) {
    env.trashDirectory = env.home / ".local" / "share" / "Trash";
  }
  env.model = {variable("PENDRO_MODEL_URL"), variable("PENDRO_MODEL_NAME"),
               variable("PENDRO_MODEL_API_KEY"), variable("PENDRO_MODEL_ALLOW_REMOTE"),
               variable("PENDRO_MODEL_TIMEOUT")};
  return env;
}

Location locate(const Environment& env, const std::optional<fs::path>& libraryRoot) {
  using Kind = SettingOrigin::Kind;
  Location loc;
  loc.configFile = env.configFile;
  const std::map<std::string, Setting> config = readConfiguration(env);
  loc.libraryGiven = libraryRoot.has_value();
  if (libraryRoot) {
    loc.root = *libraryRoot;
    loc.libraryOrigin = {Kind::option};
  } else if (env.libraryVariable) {
    loc.root = absoluteFolder(*env.libraryVariable, env.workingDirectory);
    loc.libraryOrigin = {Kind::environment};
  } else if (auto it = config.find("library"); it != config.end()) {
    loc.root = absoluteFolder(it->second.value, "/");
    loc.libraryOrigin = {Kind::configFile, it->second.line};
  } else {
    // Assumed first and taken back below if the container folder does not exist. A failed check
    // counts as missing, so the library is then the local one under Application Support.
    loc.isUbiquitous = true;
    fs::path container =
        env.home / "Library" / "Mobile Documents" / ("iCloud~" + replaceDots(env.bundleId));
    std::error_code ec;
    if (fs::exists(container, ec)) {
      loc.root = container;
    } else {
      loc.isUbiquitous = false;
      loc.root = env.home / "Library" / "Application Support" / env.bundleId / "Library";
    }
  }
  loc.accessDirectoryGiven = env.accessDirectory.has_value();
  if (env.accessDirectory) {
    loc.access = AIAccess(absoluteFolder(*env.accessDirectory, env.workingDirectory));
    loc.accessOrigin = {Kind::environment};
  } else if (auto it = config.find("access-dir"); it != config.end()) {
    loc.access = AIAccess(absoluteFolder(it->second.value, "/"));
    loc.accessOrigin = {Kind::configFile, it->second.line};
  } else {
    // The default leaves accessOrigin untouched, as the default library does with libraryOrigin.
    loc.access = AIAccess(AIAccess::defaultDirectory(env.home));
  }
  // Appending to an empty path would give the relative folder "pendro", so the cache folder is
  // left unset instead.
  if (!env.cacheDirectory.empty()) loc.cacheFolder = env.cacheDirectory / "pendro";
  return loc;
}

}  // namespace pendro::commandline
