// The process's surroundings as both programs read them once at start-up,
// and the choice of the library folder and the AI-access directory from
// them. Plain functions over values; nothing here touches the library.
#ifndef PENDRO_COMMANDLINE_LOCATION_H_
#define PENDRO_COMMANDLINE_LOCATION_H_

#include <filesystem>
#include <optional>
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
  ModelSettings model;  // PENDRO_MODEL_*
  static Environment fromProcess();
};

// Where the library and the AI-access directory are.
struct Location {
  std::filesystem::path root;
  bool isUbiquitous = false;
  bool libraryGiven = false;          // --library was given
  bool accessDirectoryGiven = false;  // PENDRO_MCP_ACCESS_DIR was set
  AIAccess access{std::filesystem::path()};
  // Where the library's catalogue is kept between runs; empty: nowhere.
  std::filesystem::path cacheFolder;
};

// The --library folder; else the cloud container
// ~/Library/Mobile Documents/iCloud~<bundle id, "." as "~"> when it exists;
// else ~/Library/Application Support/<bundle id>/Library. The access
// directory is PENDRO_MCP_ACCESS_DIR when set, else the default one.
Location locate(const Environment& env, const std::optional<std::filesystem::path>& libraryRoot);

}  // namespace pendro::commandline

#endif  // PENDRO_COMMANDLINE_LOCATION_H_
