// The process's surroundings as both programs read them once at start-up,
// and the choice of the library folder and the AI-access directory from
// them. Plain functions over values; nothing here touches the library.
#ifndef PENDRO_COMMANDLINE_LOCATION_H_
#define PENDRO_COMMANDLINE_LOCATION_H_

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/model_settings.h"
#include "library/ai_access.h"

namespace pendro::commandline {

// The process's surroundings, gathered once by main().
struct Environment {
  std::filesystem::path home;
  std::filesystem::path workingDirectory;
  std::optional<std::string> accessDirectory;  // PENDRO_MCP_ACCESS_DIR
  std::string bundleId;                        // APP_BUNDLE_ID
  // XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty: none.
  std::filesystem::path cacheDirectory;
  std::optional<std::string> libraryVariable;  // PENDRO_LIBRARY, when set and not empty
  // The configuration file: $XDG_CONFIG_HOME/pendro/config when
  // XDG_CONFIG_HOME is an absolute path, else ~/.config/pendro/config.
  std::filesystem::path configFile;
  // The desktop's trash: $XDG_DATA_HOME/Trash when XDG_DATA_HOME is an
  // absolute path, else ~/.local/share/Trash; empty: none.
  std::filesystem::path trashDirectory;
  ModelSettings model;  // PENDRO_MODEL_*
  static Environment fromProcess();
};

// Where a setting in force comes from, strongest first.
struct SettingOrigin {
  enum class Kind { option, environment, configFile, fallback };
  Kind kind = Kind::fallback;
  size_t line = 0;  // configFile: the line that sets it
};

// The configuration file cannot be read or has a malformed line; what() is
// a German sentence that names the file (and the line).
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the library and the AI-access directory are.
struct Location {
  std::filesystem::path root;
  bool isUbiquitous = false;
  bool libraryGiven = false;          // --library was given
  bool accessDirectoryGiven = false;  // PENDRO_MCP_ACCESS_DIR was set
  SettingOrigin libraryOrigin;
  SettingOrigin accessOrigin;
  std::filesystem::path configFile;  // the one read (it may not exist)
  AIAccess access{std::filesystem::path()};
  // Where the library's catalogue is kept between runs; empty: nowhere.
  std::filesystem::path cacheFolder;
};

// The --library folder; else PENDRO_LIBRARY; else `library` of the
// configuration file; else the cloud container
// ~/Library/Mobile Documents/iCloud~<bundle id, "." as "~"> when it exists;
// else ~/Library/Application Support/<bundle id>/Library. The access
// directory is PENDRO_MCP_ACCESS_DIR when set, else `access-dir` of the
// configuration file, else the default one. Reads the configuration file
// (a missing one sets nothing); throws SettingsError.
Location locate(const Environment& env, const std::optional<std::filesystem::path>& libraryRoot);

}  // namespace pendro::commandline

#endif  // PENDRO_COMMANDLINE_LOCATION_H_
