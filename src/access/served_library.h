// Which library the host serves on the socket of an AI-access directory:
// `pendro serve` writes the library's path into the file `served-library`
// beside the socket while it serves, so that pendro-cli hands a
// conversation over only to a host that answers from the library it would
// read itself, and `status` can name that library. The file is only
// believed while the socket answers (a killed host leaves both behind).
// Plain functions over the file system; thread-safe.
#ifndef PENDRO_ACCESS_SERVED_LIBRARY_H_
#define PENDRO_ACCESS_SERVED_LIBRARY_H_

#include <filesystem>
#include <optional>

#include "library/ai_access.h"

namespace pendro {

// <access directory>/served-library
std::filesystem::path servedLibraryFile(const AIAccess& access);

// Writes `root` as the served library (whole or not at all). Throws
// FileSystemError.
void recordServedLibrary(const AIAccess& access, const std::filesystem::path& root);

// Removes the record; a missing one is fine.
void forgetServedLibrary(const AIAccess& access);

// The recorded library; none when there is no readable record.
std::optional<std::filesystem::path> servedLibrary(const AIAccess& access);

}  // namespace pendro

#endif  // PENDRO_ACCESS_SERVED_LIBRARY_H_
