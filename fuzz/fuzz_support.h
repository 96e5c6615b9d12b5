// What the fuzz targets share: views of the input, splitting it into the
// pieces a target needs, a check that ends the run as a failure, a
// private folder for targets that need files, and the surroundings for
// targets that run a program.
#ifndef PENDRO_FUZZ_FUZZ_SUPPORT_H_
#define PENDRO_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commandline/location.h"

namespace pendro::fuzz {

// A property every input must keep; a broken one is a finding, reported
// like a crash.
#define PENDRO_FUZZ_CHECK(condition)                                                     \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

inline std::string_view bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input as UTF-16 code units, two bytes each (a last odd byte is
// dropped): lone surrogates and every other unit the readers of UTF-16 text
// may meet.
inline std::u16string units(std::string_view input) {
  std::u16string out(input.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(input[2 * i]) |
                                   static_cast<unsigned char>(input[2 * i + 1]) << 8);
  }
  return out;
}

// The pieces of `input` between the separators, empty ones included.
template <typename Char>
std::vector<std::basic_string<Char>> split(std::basic_string_view<Char> input, Char separator) {
  std::vector<std::basic_string<Char>> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = input.find(separator, start);
    pieces.emplace_back(input.substr(start, end - start));
    if (end == std::basic_string_view<Char>::npos) return pieces;
    start = end + 1;
  }
}
inline std::vector<std::string> split(std::string_view input, char separator) {
  return split<char>(input, separator);
}

// One folder under the temporary folder for the whole run of a target,
// removed when the program ends normally.
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pendro-fuzz-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  static const bool removedAtExit = [] {
    // Registered after `folder` was made, so it runs before its destructor.
    return std::atexit([] {
             std::error_code ec;
             std::filesystem::remove_all(scratchFolder(), ec);
           }) == 0;
  }();
  (void)removedAtExit;
  return folder;
}

// The surroundings a target runs a program in: its home, working folder
// and AI-access directory, nothing taken from the process's own.
inline commandline::Environment environment(const std::filesystem::path& home,
                                            const std::filesystem::path& work,
                                            const std::filesystem::path& access) {
  // Field by field: GCC warns about an aggregate initialiser that leaves
  // fields out.
  commandline::Environment env;
  env.home = home;
  env.workingDirectory = work;
  env.accessDirectory = access.string();
  env.bundleId = "app.pendro.Fuzz";
  return env;
}

// The example library of the repository, which the targets read only.
inline std::filesystem::path exampleLibrary() {
  return std::filesystem::path(PENDRO_SOURCE_DIR) / "examples" / "library";
}

}  // namespace pendro::fuzz

#endif  // PENDRO_FUZZ_FUZZ_SUPPORT_H_
