/*
 * Turns the process environment and the raw arguments into plain values: scanned words and
 * options, or an early exit with its texts and status, and then the folders to work with. Relative
 * paths are resolved against the working directory captured in Environment, so that has to be
 * gathered before scanning and locating. The scan makes --library absolute, and locate() takes the
 * resulting path as it is.
 */
#include "cli/location.h"

#include <cstdlib>

#ifndef APP_BUNDLE_ID
#define APP_BUNDLE_ID "app.pendro.Pendro"
#endif

namespace pendro::cli {

namespace fs = std::filesystem;

namespace {

// A path as the program names it: relative paths are taken from the working
// directory, "." and ".." segments resolved, no trailing slash.
fs::path absoluteFolder(const fs::path& p, const fs::path& cwd) {
  // With the working directory "/home/u", "./lib/" becomes "/home/u/lib/" here, and the loop below
  // removes the slash but leaves a bare "/" alone.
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

// The message already ends in a newline, so the one added here leaves a blank line before the
// usage text.
EarlyExit usageError(const std::string& message, const std::string& usage, bool withUsage) {
  return {2, "", message + (withUsage ? "\n" + usage + "\n" : "")};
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
  return env;
}

// Repeated options resolve to the last one: "--limit 5 --limit 9" yields "9".
std::optional<std::string> ScannedArguments::option(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::variant<ScannedArguments, EarlyExit> scanArguments(const std::vector<std::string>& args,
                                                        const ArgumentSyntax& syntax,
                                                        const std::string& usage,
                                                        const Environment& env) {
  ScannedArguments scan;
  const bool withUsage = syntax.usageAfterEveryError;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--library") {
      if (i + 1 >= args.size())
        return usageError("--library braucht einen Ordner\n", usage, withUsage);
      scan.libraryRoot = absoluteFolder(args[++i], env.workingDirectory);
    } else if (syntax.valueOptions.count(a)) {
      if (i + 1 >= args.size()) return usageError(a + " braucht einen Wert\n", usage, withUsage);
      scan.options[a.substr(2)].push_back(args[++i]);
    } else if (a == "--version" || a == "-v") {
      return EarlyExit{0, std::string(kVersion) + "\n", ""};
    } else if (a == "--help" || a == "-h" || a == "help") {
      return EarlyExit{0, usage + "\n", ""};
    } else if (syntax.flags.count(a)) {
      scan.flags.insert(a.substr(2));
    } else if (a.rfind("--", 0) == 0) {
      // Comes after the known options, and also catches a lone "--". Arguments with a single dash
      // fall through to the words.
      return usageError("Unbekannte Option " + a + "\n", usage, true);
    } else {
      scan.words.push_back(a);
    }
  }
  // Options alone are not enough: "--library x" without a command prints the usage with status 0.
  if (scan.words.empty()) return EarlyExit{0, usage + "\n", ""};
  return scan;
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
      // Without the container the library is an ordinary local folder, so the flag set above is
      // taken back.
      loc.isUbiquitous = false;
      loc.root = env.home / "Library" / "Application Support" / env.bundleId / "Library";
    }
  }
  loc.accessDirectoryGiven = env.accessDirectory.has_value();
  loc.access =
      AIAccess(env.accessDirectory ? absoluteFolder(*env.accessDirectory, env.workingDirectory)
                                   : AIAccess::defaultDirectory());
  if (!env.cacheDirectory.empty()) loc.cacheFolder = env.cacheDirectory / "pendro";
  return loc;
}

}  // namespace pendro::cli
