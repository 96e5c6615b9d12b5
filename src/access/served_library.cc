/*
 * Keeps the path of the served library as a single line in the access directory and reads it back
 * only if it has exactly that form.
 */
#include "access/served_library.h"

#include <unistd.h>

#include "platform/file_system.h"

namespace pendro {

namespace fs = std::filesystem;

fs::path servedLibraryFile(const AIAccess& access) { return access.directory() / "served-library"; }

void recordServedLibrary(const AIAccess& access, const fs::path& root) {
  machineFileSystem().writeAtomically(servedLibraryFile(access), root.string() + "\n");
}

void forgetServedLibrary(const AIAccess& access) { ::unlink(servedLibraryFile(access).c_str()); }

std::optional<fs::path> servedLibrary(const AIAccess& access) {
  std::optional<std::string> text = machineFileSystem().read(servedLibraryFile(access));
  // recordServedLibrary() ends the path with a newline, so a text without one is no complete
  // record.
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  text->pop_back();
  // A relative path would mean something different in each reader's working directory.
  if (text->empty() || text->front() != '/' || text->find('\n') != std::string::npos)
    return std::nullopt;
  return fs::path(*text);
}

}  // namespace pendro
