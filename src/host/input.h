// Reading the text and JSON files that commands take, "-" standing for
// standard input: bounded in size, so that a wrong file (a disk image, a
// device) ends in a German message instead of filling the memory.
#ifndef PENDRO_HOST_INPUT_H_
#define PENDRO_HOST_INPUT_H_

#include <cstddef>
#include <string>

#include "host/host.h"

namespace pendro::host {

// The content of the file named by `word` ("-": standard input). Throws
// InputError (input_error.h) for a missing or unreadable file, a folder,
// more than `maxBytes` bytes, or text that is not UTF-8.
std::string readText(Context& ctx, const std::string& word, size_t maxBytes);

// How messages name the input `word`: "Standardeingabe" for "-".
std::string inputName(const std::string& word);

// "10 MB", "1 MB", "512 kB": a size limit for people.
std::string sizeForPeople(size_t bytes);

}  // namespace pendro::host

#endif  // PENDRO_HOST_INPUT_H_
