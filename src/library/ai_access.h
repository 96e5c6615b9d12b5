// The AI-access switch ("KI-Zugang") and the log of what AI programs read.
// Both live in one small directory outside the library: the marker file
// `enabled` (access is allowed while it exists) and `access-log.jsonl`, one
// JSON object per served tool call.
#ifndef PENDRO_LIBRARY_AI_ACCESS_H_
#define PENDRO_LIBRARY_AI_ACCESS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/date.h"

namespace pendro {

class AIAccess {
 public:
  // One log line: who read what, when.
  struct Entry {
    Date at;
    std::string client;  // MCP client name, or "cli"
    std::string tool;
    std::string asked;
    std::vector<std::string> documents;  // "<UUID> <name>", at most 50
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  explicit AIAccess(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // <home>/Library/Application Support/Pendro AI Access
  static std::filesystem::path defaultDirectory(const std::filesystem::path& home);

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path logFile() const { return directory_ / "access-log.jsonl"; }
  std::filesystem::path markerFile() const { return directory_ / "enabled"; }

  // Whether the marker exists; read anew on every call.
  bool isEnabled() const;
  // Creates the directory and the marker, or removes the marker. Reports
  // file-system failures; switching off when already off is no error.
  std::error_code setEnabled(bool on) const;

  // Appends one line. Never fails visibly: a log that cannot be written
  // must not disturb the tool call it records.
  void record(const Entry& entry) const;
  // The last `limit` readable entries, oldest first; damaged lines skipped.
  std::vector<Entry> recent(size_t limit) const;
  // The stored lines of those entries, unchanged (without line feeds).
  std::vector<std::string> recentLines(size_t limit) const;
  // Removes the log; every failure is ignored.
  void clearLog() const;

  // The log line of an entry, without its line feed, and its reading.
  static std::string encode(const Entry& entry);
  static std::optional<Entry> decode(std::string_view line);

  static constexpr const char* kMarkerText =
      "Freigegeben in Pendro \u203A Einstellungen \u203A KI-Zugang\n";

 private:
  std::filesystem::path directory_;
};

// The current user's home folder: $HOME, else the password database.
std::filesystem::path homeDirectory();

}  // namespace pendro

#endif  // PENDRO_LIBRARY_AI_ACCESS_H_
