/*
 * Draws secrets from OpenSSL's generator, compares them without stopping at the first difference,
 * and stores one by writing a temporary file beside the target and renaming it. The functions
 * share no state and report failures as exceptions, the file's built from errno.
 */
#include "web/secrets.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace pendro::web {

namespace fs = std::filesystem;

std::string randomSecret() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("Kein Zufall verf\u00fcgbar");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
  // Only a difference in length returns early; after that the loop visits each byte and gathers
  // the differences in `diff`.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void writeSecretFile(const fs::path& file, const std::string& secret) {
  auto fail = [&](const fs::path& where) {
    throw fs::filesystem_error("write", where, std::error_code(errno, std::generic_category()));
  };
  const fs::path folder = file.parent_path();
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  // mkdir sets 0700 at creation; a folder that already exists keeps its mode.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(folder);
  // A temporary file made with the right mode from the start, renamed over
  // the old one: no moment in which another user could read the secret.
  const fs::path temporary = folder / (".web-token." + std::to_string(::getpid()));
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail(temporary);
  const std::string line = secret + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // Flushed before the rename, and tried even after a failed write because it stands left of &&.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
    // unlink may overwrite errno, which `fail` reads.
    int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    fail(file);
  }
}

}  // namespace pendro::web
