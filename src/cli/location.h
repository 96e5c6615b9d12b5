// What the command-line programs (pendro-cli and pendro) share at start-up:
// the scan of their arguments into words and options, and the choice of the
// library folder and the AI-access directory. Plain functions over values;
// nothing here touches the library.
#ifndef PENDRO_CLI_LOCATION_H_
#define PENDRO_CLI_LOCATION_H_

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "library/ai_access.h"

namespace pendro::cli {

inline constexpr const char* kVersion = "1.1.0";

// The process's surroundings, gathered once by main().
struct Environment {
  std::filesystem::path home;
  std::filesystem::path workingDirectory;
  std::optional<std::string> accessDirectory;  // PENDRO_MCP_ACCESS_DIR
  std::string bundleId;                        // APP_BUNDLE_ID
  // XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty: none.
  std::filesystem::path cacheDirectory;
  static Environment fromProcess();
};

// The options a program knows, with their leading "--". A value option
// takes the next argument as its value, whatever it looks like; --library
// is always one. -v/--version and -h/--help/help are always known.
struct ArgumentSyntax {
  std::set<std::string> valueOptions;
  std::set<std::string> flags;
  // Whether the usage text follows the messages of every argument error
  // (pendro), or only those of unknown options (pendro-cli).
  bool usageAfterEveryError = false;
};

struct ScannedArguments {
  std::vector<std::string> words;  // neither options nor their values, in order
  // Value options by name without "--": every value given, in order.
  std::map<std::string, std::vector<std::string>> options;
  std::set<std::string> flags;                       // by name without "--"
  std::optional<std::filesystem::path> libraryRoot;  // --library, made absolute

  // The last value of option `name`, if given.
  std::optional<std::string> option(const std::string& name) const;
};

// How the scan ended the program early: the texts to print and the status.
struct EarlyExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Scans `args` (without the program name) from the left: --version/-v and
// --help/-h/help end the scan where they stand, as does the first error (a
// value option without value, an unknown option; status 2). No words at
// all prints the usage text.
std::variant<ScannedArguments, EarlyExit> scanArguments(const std::vector<std::string>& args,
                                                        const ArgumentSyntax& syntax,
                                                        const std::string& usage,
                                                        const Environment& env);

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

}  // namespace pendro::cli

#endif  // PENDRO_CLI_LOCATION_H_
