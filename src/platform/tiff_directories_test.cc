#include "platform/tiff_directories.h"

#include <gtest/gtest.h>

#include <string>

namespace pendro {
namespace {

// A TIFF of the given byte order whose directories lie at `directories`
// (in chain order; the last names `last` as the next), each with the
// image's width and height and nothing else.
std::string tiffFile(bool bigEndian, const std::vector<uint32_t>& directories, uint32_t last,
                     size_t size) {
  std::string bytes(size, '\0');
  auto put = [&](size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
      bytes[at + i] = static_cast<char>(value >> (8 * (bigEndian ? width - 1 - i : i)));
  };
  bytes.replace(0, 2, bigEndian ? "MM" : "II");
  put(2, 42, 2);
  put(4, directories.empty() ? 0 : directories[0], 4);
  for (size_t d = 0; d < directories.size(); ++d) {
    const uint32_t at = directories[d];
    put(at, 2, 2);
    put(at + 2, 256, 2);  // width, a short
    put(at + 4, 3, 2);
    put(at + 6, 1, 4);
    put(at + 10, 600 + d, 2);
    put(at + 14, 257, 2);  // height, a long
    put(at + 16, 4, 2);
    put(at + 18, 1, 4);
    put(at + 22, 900 + d, 4);
    put(at + 26, d + 1 < directories.size() ? directories[d + 1] : last, 4);
  }
  return bytes;
}

TEST(TiffDirectoriesTest, ImagesInChainOrderInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    std::optional<std::vector<TiffImage>> images =
        tiffImages(tiffFile(bigEndian, {200, 8, 100}, 0, 300));
    ASSERT_TRUE(images) << bigEndian;
    ASSERT_EQ(images->size(), 3u);
    EXPECT_EQ((*images)[0].directory, 200u);
    EXPECT_EQ((*images)[1].directory, 8u);
    EXPECT_EQ((*images)[2].width, 602u);
    EXPECT_EQ((*images)[2].height, 902u);
  }
}

// Chains a decoder would follow without end, or into bytes that are not
// there, are refused before any decoding.
TEST(TiffDirectoriesTest, BrokenChainsAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"loop back to the first", tiffFile(false, {8, 100}, 8, 200)},
      {"loop onto itself", tiffFile(true, {8}, 8, 100)},
      {"next directory outside the file", tiffFile(false, {8}, 5000, 100)},
      {"next directory runs past the end", tiffFile(false, {8}, 95, 100)},
      {"first directory outside the file",
       tiffFile(false, {}, 0, 100).replace(4, 4, "\xFF\0\0\0", 4)},
      {"no directory", tiffFile(false, {}, 0, 100)},
      {"cut short", tiffFile(false, {8}, 0, 100).substr(0, 30)},
      {"not a TIFF", std::string("II+\0\x08\0\0\0", 8)},
  };
  for (const Case& c : cases) EXPECT_FALSE(tiffImages(c.bytes)) << c.what;

  std::string empty = tiffFile(false, {8}, 0, 100);
  empty[8] = empty[9] = '\0';  // a directory of no entries
  EXPECT_FALSE(tiffImages(empty));
  std::string crowded = tiffFile(false, {8}, 0, 100);
  crowded[8] = '\xE9';  // 1001 entries (and far past the file's end)
  crowded[9] = '\x03';
  crowded.resize(8 + 2 + 1001 * 12 + 4);
  EXPECT_FALSE(tiffImages(crowded));
}

TEST(TiffDirectoriesTest, ChainIsBoundedInLength) {
  std::vector<uint32_t> directories;
  for (uint32_t i = 0; i <= kMaximumTiffImages; ++i) directories.push_back(8 + 30 * i);
  const size_t size = 8 + 30 * directories.size();
  EXPECT_FALSE(tiffImages(tiffFile(false, directories, 0, size)));
  directories.pop_back();
  std::optional<std::vector<TiffImage>> images = tiffImages(tiffFile(false, directories, 0, size));
  ASSERT_TRUE(images);
  EXPECT_EQ(images->size(), kMaximumTiffImages);
}

}  // namespace
}  // namespace pendro
