// A settings file of the plain form people write by hand:
//
//   # comment
//   library = ~/Papiere
//
// One `key = value` per line; blank lines and lines starting with `#` are
// skipped; blanks around key and value are dropped; a value starting with
// "~/" (or a value that is "~") is taken from the home folder. Keys are
// checked against the ones the caller knows.
#ifndef PENDRO_BASE_SETTINGS_FILE_H_
#define PENDRO_BASE_SETTINGS_FILE_H_

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pendro {

// A line that is not `key = value`, or names an unknown key, or repeats
// one. `line()` counts from 1; what() is a German sentence naming the file
// and the line.
class SettingsFileError : public std::runtime_error {
 public:
  SettingsFileError(const std::filesystem::path& file, size_t line, const std::string& why);
  size_t line() const { return line_; }

 private:
  size_t line_;
};

// One setting as the file gives it: its value and its line (from 1).
struct Setting {
  std::string value;
  size_t line = 0;
  friend bool operator==(const Setting&, const Setting&) = default;
};

// The settings in `text` (the contents of `file`, named in errors) by key.
// Throws SettingsFileError.
std::map<std::string, Setting> parseSettings(std::string_view text,
                                             const std::filesystem::path& file,
                                             const std::set<std::string>& knownKeys,
                                             const std::filesystem::path& home);

}  // namespace pendro

#endif  // PENDRO_BASE_SETTINGS_FILE_H_
