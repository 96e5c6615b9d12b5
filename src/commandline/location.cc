#include "commandline/location.h"

#include <cstdlib>

#include "commandline/arguments.h"

#ifndef APP_BUNDLE_ID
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
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    env.cacheDirectory = cache;
  } else if (!env.home.empty()) {
    env.cacheDirectory = env.home / ".cache";
  }
  env.model = {variable("PENDRO_MODEL_URL"), variable("PENDRO_MODEL_NAME"),
               variable("PENDRO_MODEL_API_KEY"), variable("PENDRO_MODEL_ALLOW_REMOTE"),
               variable("PENDRO_MODEL_TIMEOUT")};
  return env;
}

Location locate(const Environment& env, const std::optional<fs::path>& libraryRoot) {
  Location loc;
  loc.libraryGiven = libraryRoot.has_value();
  loc.isUbiquitous = !libraryRoot;
  if (libraryRoot) {
    loc.root = *libraryRoot;
  } else {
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
  loc.access =
      AIAccess(env.accessDirectory ? absoluteFolder(*env.accessDirectory, env.workingDirectory)
                                   : AIAccess::defaultDirectory(env.home));
  if (!env.cacheDirectory.empty()) loc.cacheFolder = env.cacheDirectory / "pendro";
  return loc;
}

}  // namespace pendro::commandline
