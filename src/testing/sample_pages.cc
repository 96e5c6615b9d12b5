/*
 * Reads one sample page from the test data folder fixed at build time and converts it to UTF-16.
 */
#include "testing/sample_pages.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/text.h"

namespace pendro::testing {

std::u16string samplePage(std::string_view name) {
  const std::string path =
      std::string(PENDRO_TESTDATA_DIR) + "/pages/" + std::string(name) + ".txt";
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  std::string content = bytes.str();
  // Takes off one line feed at most: "a\n\n" keeps its first.
  if (content.ends_with('\n')) content.pop_back();
  return text::toU16(content);
}

}  // namespace pendro::testing
