/*
 * Turns the text of a settings file into a map from key to value and line number. Each line is
 * trimmed, split at its equals sign, checked and stored, with a leading tilde replaced by the home
 * folder where it stands for it. The first faulty line throws, so the caller gets either all
 * settings or none.
 */
#include "base/settings_file.h"

#include "base/text.h"

namespace pendro {

namespace {

std::string_view trimBlanks(std::string_view s) {
  // Lines are split at \n alone, so a CRLF file would otherwise leave \r on the value.
  const char* blanks = " \t\r";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// Only ~ alone or before a slash stands for home: with home /h, ~/a gives /h/a, while ~name/a
// stays as it is.
std::string expandHome(std::string_view value, const std::filesystem::path& home) {
  if (value == "~") return home.string();
  if (value.substr(0, 2) == "~/") return (home / std::string(value.substr(2))).string();
  return std::string(value);
}

}  // namespace

SettingsFileError::SettingsFileError(const std::filesystem::path& file, size_t line,
                                     const std::string& why)
    : std::runtime_error("Die Einstellungsdatei " + file.string() + " ist in Zeile " +
                         std::to_string(line) + " fehlerhaft: " + why),
      line_(line) {}

std::map<std::string, Setting> parseSettings(std::string_view text,
                                             const std::filesystem::path& file,
                                             const std::set<std::string>& knownKeys,
                                             const std::filesystem::path& home) {
  std::map<std::string, Setting> settings;
  size_t number = 0;
  for (const std::string& raw : text::split(text, "\n")) {
    // Skipped lines count as well, so that errors name the line's place in the file.
    ++number;
    std::string_view line = trimBlanks(raw);
    if (line.empty() || line.front() == '#') continue;
    // The first = splits the line, so a value may hold more of them: a = b=c gives b=c.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      throw SettingsFileError(file, number, "erwartet wird \u201eName = Wert\u201c.");
    std::string key(trimBlanks(line.substr(0, equals)));
    std::string_view value = trimBlanks(line.substr(equals + 1));
    if (!knownKeys.count(key)) {
      std::string known;
      for (const std::string& k : knownKeys) known += (known.empty() ? "" : ", ") + k;
      throw SettingsFileError(
          file, number, "unbekannte Einstellung \u201e" + key + "\u201c (bekannt: " + known + ").");
    }
    if (value.empty())
      throw SettingsFileError(file, number, "\u201e" + key + "\u201c hat keinen Wert.");
    // emplace leaves an existing key alone and reports it, so a repeat is refused, not
    // overwritten.
    if (!settings.emplace(key, Setting{expandHome(value, home), number}).second)
      throw SettingsFileError(file, number, "\u201e" + key + "\u201c steht zweimal in der Datei.");
  }
  return settings;
}

}  // namespace pendro
