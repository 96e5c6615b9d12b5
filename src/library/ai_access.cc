/*
 * Keeps a switch and a log purely in the file system, holding nothing in memory but the directory,
 * so separate processes see the same state. record() appends what encode() produces; recentLines()
 * reads the whole log and keeps the lines decode() accepts, and recent() turns those into entries.
 * Recording neither checks the switch nor needs it to have been set: a caller who wants that rule
 * must ask isEnabled() first.
 */
#include "library/ai_access.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/json.h"

namespace pendro {

namespace fs = std::filesystem;

fs::path homeDirectory() {
  // An empty HOME counts as unset, since it would make the paths built on it relative.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

fs::path AIAccess::defaultDirectory(const fs::path& home) {
  return home / "Library" / "Application Support" / "Pendro AI Access";
}

bool AIAccess::isEnabled() const {
  std::error_code ec;
  return fs::exists(markerFile(), ec);
}

std::error_code AIAccess::setEnabled(bool on) const {
  std::error_code ec;
  if (!on) {
    // Looks at the entry itself without following a link, so a marker that is a dangling link is
    // removed too, although isEnabled() reports it as off.
    fs::file_status st = fs::symlink_status(markerFile(), ec);
    if (!fs::exists(st)) return {};
    fs::remove(markerFile(), ec);
    return ec;
  }
  fs::create_directories(directory_, ec);
  if (ec) return ec;
  std::ofstream out(markerFile(), std::ios::binary | std::ios::trunc);
  out << kMarkerText;
  // Buffered text may reach the file only on closing, so the stream is checked after this and not
  // before.
  out.close();
  if (!out) return std::make_error_code(std::errc::io_error);
  return {};
}

std::string AIAccess::encode(const Entry& e) {
  json::Value::Array docs;
  for (const auto& d : e.documents) docs.push_back(json::Value::string(d));
  json::Value o = json::Value::object({
      {"at", json::Value::string(dates::iso8601(e.at))},
      {"client", json::Value::string(e.client)},
      {"tool", json::Value::string(e.tool)},
      {"asked", json::Value::string(e.asked)},
      {"documents", json::Value::array(std::move(docs))},
  });
  // Unsorted keys keep the order given above, and a slash is written escaped: claude/desktop
  // becomes claude\/desktop. The stored bytes depend on both options.
  return json::write(o, {.sortKeys = false, .escapeSlash = true});
}

std::optional<AIAccess::Entry> AIAccess::decode(std::string_view line) {
  auto v = json::parse(line);
  if (!v || !v->isObject()) return std::nullopt;
  // The pointer leads into `v` and is valid only as long as it. Null means missing or not a
  // string; an empty string is accepted.
  auto str = [&](const char* key) -> const std::string* {
    const json::Value* m = v->find(key);
    return m && m->isString() ? &m->stringValue() : nullptr;
  };
  const std::string *at = str("at"), *client = str("client"), *tool = str("tool"),
                    *asked = str("asked");
  const json::Value* docs = v->find("documents");
  if (!at || !client || !tool || !asked || !docs || !docs->isArray()) return std::nullopt;
  auto when = dates::parseIso8601(*at);
  if (!when) return std::nullopt;
  Entry e{*when, *client, *tool, *asked, {}};
  for (const auto& d : docs->arrayValue()) {
    // One document that is not a string rejects the whole line, not just that item.
    if (!d.isString()) return std::nullopt;
    e.documents.push_back(d.stringValue());
  }
  return e;
}

void AIAccess::record(const Entry& entry) const {
  std::error_code ec;
  fs::create_directories(directory_, ec);
  std::string line = encode(entry) + "\n";
  // One write on an O_APPEND descriptor: lines of concurrent writers never
  // interleave, and nobody needs a lock.
  int fd = ::open(logFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written;
  do {
    // A result of -1 with EINTR means nothing was written, so repeating cannot duplicate part of a
    // line.
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

std::vector<std::string> AIAccess::recentLines(size_t limit) const {
  std::ifstream in(logFile(), std::ios::binary);
  if (!in) return {};
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string content = buffer.str();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    // A last line without a line feed is still examined; start then lands past the end and stops
    // the loop.
    if (end == std::string::npos) end = content.size();
    std::string_view line = std::string_view(content).substr(start, end - start);
    if (!line.empty() && decode(line)) lines.emplace_back(line);
    start = end + 1;
  }
  // Trimmed after filtering, so damaged lines do not use up the limit: ten good lines with a limit
  // of 5 lose the first five.
  if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - static_cast<long>(limit));
  return lines;
}

std::vector<AIAccess::Entry> AIAccess::recent(size_t limit) const {
  std::vector<Entry> entries;
  // The dereference relies on recentLines() returning only lines that decode() has accepted.
  for (const std::string& line : recentLines(limit)) entries.push_back(*decode(line));
  return entries;
}

void AIAccess::clearLog() const {
  std::error_code ec;
  fs::remove(logFile(), ec);
}

}  // namespace pendro
