/*
 * Loads a whole input into memory under a byte limit, and checks in an order that settles the
 * cheap questions first: kind of file, then reading, then size, then UTF-8.
 */
#include "host/input.h"

#include <fstream>
#include <istream>
#include <optional>

#include "base/text.h"
#include "host/input_error.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// Up to `limit` + 1 bytes of `in`, so that the caller sees when there are
// more than `limit`; none when reading fails.
std::optional<std::string> readAtMost(std::istream& in, size_t limit) {
  std::string content;
  char buffer[1 << 16];
  // A short last block sets failbit yet still counts through gcount(); the next read then yields 0
  // and ends the loop. Whole blocks are appended, so the result can pass `limit` by up to 65,536
  // bytes.
  while (content.size() <= limit && in.read(buffer, sizeof buffer).gcount() > 0) {
    content.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return content;
}

}  // namespace

std::string inputName(const std::string& word) { return word == "-" ? "Standardeingabe" : word; }

std::string sizeForPeople(size_t bytes) {
  // Only whole multiples become MB: 10,485,760 gives "10 MB", but 1,572,864 gives "1536 kB".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes >> 10) + " kB";
}

std::string readText(Context& ctx, const std::string& word, size_t maxBytes) {
  std::optional<std::string> content;
  if (word == "-") {
    content = readAtMost(ctx.io.in, maxBytes);
  } else {
    const fs::path path = ctx.path(word);
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) throw InputError(InputProblem::missing);
    if (fs::is_directory(status)) throw InputError(InputProblem::folder);
    std::ifstream file(path, std::ios::binary);
    if (file) content = readAtMost(file, maxBytes);
  }
  if (!content) throw InputError(InputProblem::unreadable);
  // Comes before the UTF-8 check because content cut off at the limit may end inside a character.
  if (content->size() > maxBytes) throw InputError(InputProblem::tooLarge, maxBytes);
  if (!text::isValidUtf8(*content)) throw InputError(InputProblem::notUtf8);
  return std::move(*content);
}

}  // namespace pendro::host
