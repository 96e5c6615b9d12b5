#include "library/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "platform/file_system.h"

namespace pendro {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInfoSuffix = ".trashinfo";

// The cause of a failed call in German, as the programs' other messages
// name it; a move across devices fails here only for the trash's sake.
std::string errnoText(int error) {
  if (error == EXDEV) return "der Papierkorb liegt auf einem anderen Datentr\u00e4ger";
  return describeCause(std::error_code(error, std::generic_category()));
}

dev_t deviceOf(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0)
    throw TrashError("Konnte " + p.string() + " nicht finden: " + errnoText(errno) + ".");
  return st.st_dev;
}

// The top folder of the file system that holds `p`: the highest ancestor on
// the same device.
fs::path topOf(const fs::path& p) {
  const dev_t device = deviceOf(p);
  fs::path top = p;
  for (fs::path up = p.parent_path(); up != top; top = up, up = up.parent_path()) {
    struct stat st;
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
  }
  return top;
}

void makeFolder(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec || !fs::is_directory(p))
    throw TrashError("Konnte den Papierkorb " + p.parent_path().string() +
                     " nicht anlegen: " + errnoText(ec ? ec.value() : ENOTDIR) + ".");
  ::chmod(p.c_str(), 0700);
}

std::string formatDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The info text of a file trashed from `original` at `date`.
std::string infoText(const fs::path& original, const std::string& date) {
  return "[Trash Info]\nPath=" + encodeTrashPath(original.string()) + "\nDeletionDate=" + date +
         "\n";
}

// Creates info/<name>.trashinfo exclusively under the first free name
// ("Brief.pdf", "Brief 2.pdf", …) and writes `text` into it; the name.
std::string claimInfo(const fs::path& trash, const fs::path& original, const std::string& text) {
  const std::string stem = original.stem().string(), extension = original.extension().string();
  for (int n = 1; n < 10000; ++n) {
    std::string name =
        n == 1 ? original.filename().string() : stem + " " + std::to_string(n) + extension;
    fs::path info = trash / "info" / (name + kInfoSuffix);
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw TrashError("Konnte " + info.string() + " nicht anlegen: " + errnoText(errno) + ".");
    }
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (!written) {
      ::unlink(info.c_str());
      throw TrashError("Konnte " + info.string() + " nicht schreiben: " + errnoText(error) + ".");
    }
    // A file of that name may still lie in files/ without its info (left by
    // another program): leave it alone and take the next name.
    if (fs::exists(fs::symlink_status(trash / "files" / name))) {
      ::unlink(info.c_str());
      continue;
    }
    return name;
  }
  throw TrashError("Im Papierkorb " + trash.string() + " ist kein Name mehr frei.");
}

std::optional<TrashEntry> readInfo(const fs::path& trash, const fs::path& info) {
  // A regular file only (a FIFO would block), within the file system's
  // limit: anything may lie in info/.
  std::optional<std::string> bytes = machineFileSystem().read(info);
  if (!bytes) return std::nullopt;
  std::istringstream in(*bytes);
  TrashEntry entry;
  entry.info = info;
  std::string name = info.filename().string();
  entry.file = trash / "files" / name.substr(0, name.size() - std::strlen(kInfoSuffix));
  std::string line;
  bool header = false;
  while (std::getline(in, line)) {
    if (line == "[Trash Info]")
      header = true;
    else if (line.rfind("Path=", 0) == 0)
      entry.originalPath = decodeTrashPath(line.substr(5));
    else if (line.rfind("DeletionDate=", 0) == 0)
      entry.deletionDate = line.substr(13);
  }
  if (!header || entry.originalPath.empty()) return std::nullopt;
  // Paths in the trash of another file system may be written relative to
  // its top.
  if (entry.originalPath.is_relative())
    entry.originalPath = trash.parent_path() / entry.originalPath;
  if (!fs::exists(fs::symlink_status(entry.file))) return std::nullopt;
  return entry;
}

bool isBelow(const fs::path& p, const fs::path& folder) {
  auto [f, _] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
  return f == folder.end();
}

}  // namespace

std::string encodeTrashPath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-._~/", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string decodeTrashPath(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out += encoded[i];
      continue;
    }
    if (i + 2 >= encoded.size() || !std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(encoded[i + 2])))
      return "";
    out += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

Trash::Trash(fs::path homeTrash, uid_t uid) : homeTrash_(std::move(homeTrash)), uid_(uid) {}

fs::path Trash::trashFor(const fs::path& file, bool create) const {
  fs::path home = homeTrash_;
  if (create) makeFolder(home);
  std::error_code ec;
  fs::path existing = home;
  while (!fs::exists(existing, ec) && existing.has_parent_path() &&
         existing != existing.parent_path())
    existing = existing.parent_path();
  if (deviceOf(existing) == deviceOf(file)) return home;
  return topOf(file) / (".Trash-" + std::to_string(uid_));
}

TrashEntry Trash::put(const fs::path& file, std::time_t when) {
  fs::path trash = trashFor(file, true);
  makeFolder(trash / "files");
  makeFolder(trash / "info");
  TrashEntry entry;
  entry.originalPath = file;
  entry.deletionDate = formatDate(when);
  // The trash of another file system names paths from its top, so that the
  // volume's trash stays right wherever the volume is mounted.
  fs::path written = trash == homeTrash_ ? file : file.lexically_relative(trash.parent_path());
  std::string name = claimInfo(trash, file, infoText(written, entry.deletionDate));
  entry.info = trash / "info" / (name + kInfoSuffix);
  entry.file = trash / "files" / name;
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, entry.file.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    ::unlink(entry.info.c_str());
    throw TrashError("Konnte " + file.string() +
                     " nicht in den Papierkorb legen: " + errnoText(error) + ".");
  }
  return entry;
}

std::vector<TrashEntry> Trash::entries(const fs::path& below) const {
  std::vector<fs::path> trashes = {homeTrash_};
  std::error_code ec;
  if (fs::exists(below, ec)) {
    fs::path volume = trashFor(below, false);
    if (volume != homeTrash_) trashes.push_back(volume);
  }
  std::vector<TrashEntry> found;
  for (const fs::path& trash : trashes) {
    for (fs::directory_iterator it(trash / "info", ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& info = it->path();
      if (info.extension() != kInfoSuffix) continue;
      std::optional<TrashEntry> entry = readInfo(trash, info);
      if (entry && isBelow(entry->originalPath, below)) found.push_back(std::move(*entry));
    }
  }
  return found;
}

void Trash::restore(const TrashEntry& entry) { restore(entry, entry.originalPath); }

void Trash::restore(const TrashEntry& entry, const fs::path& to) {
  // link-then-unlink would replace nothing either, but a rename with
  // RENAME_NOREPLACE keeps the file's identity and works for folders too.
  if (::renameat2(AT_FDCWD, entry.file.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error == EEXIST)
      throw TrashError("Es gibt schon " + to.string() + "; nichts wurde zur\u00fcckgeholt.");
    throw TrashError("Konnte " + to.string() + " nicht zur\u00fcckholen: " + errnoText(error) +
                     ".");
  }
  ::unlink(entry.info.c_str());
}

}  // namespace pendro
