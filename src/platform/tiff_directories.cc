/*
 * Walks a TIFF's linked directories and collects each one's offset and claimed size. The header
 * fixes the byte order for every later read, and each range is checked before its numbers are
 * read, because the reading methods check nothing themselves. One bad link discards the whole
 * result, not just the images after it.
 */
#include "platform/tiff_directories.h"

#include <set>

namespace pendro {

namespace {

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr size_t kEntrySize = 12;

// Numbers of the file in its own byte order, read only inside the file.
class TiffBytes {
 public:
  TiffBytes(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  // Subtracting after the first test keeps offset + size from wrapping around.
  bool holds(uint64_t offset, uint64_t size) const {
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(number(at, 2)); }
  uint32_t u32(size_t at) const { return static_cast<uint32_t>(number(at, 4)); }

 private:
  uint64_t number(size_t at, int size) const {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t byte = static_cast<unsigned char>(bytes_[at + i]);
      // Bytes 01 02 give 0x0102 in big-endian order and 0x0201 in little-endian order.
      value |= byte << (8 * (bigEndian_ ? size - 1 - i : i));
    }
    return value;
  }

  std::string_view bytes_;
  bool bigEndian_;
};

// The single number of the entry at `at`, or 0 when it holds another
// kind or several.
uint32_t singleNumber(const TiffBytes& file, size_t at) {
  // An entry holds its tag at 0, type at 2, count at 4 and value at 8. A short fills the first two
  // value bytes in either byte order.
  const uint16_t type = file.u16(at + 2);
  if (file.u32(at + 4) != 1) return 0;
  if (type == kShort) return file.u16(at + 8);
  if (type == kLong) return file.u32(at + 8);
  return 0;
}

}  // namespace

std::optional<std::vector<TiffImage>> tiffImages(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const bool bigEndian = bytes.starts_with("MM");
  if (!bigEndian && !bytes.starts_with("II")) return std::nullopt;
  const TiffBytes file(bytes, bigEndian);
  if (file.u16(2) != 42) return std::nullopt;
  std::vector<TiffImage> images;
  std::set<uint32_t> seen;
  for (uint32_t directory = file.u32(4); directory != 0;) {
    // The insert fails on a repeated offset: a chain 8, 100, 8 stops at its third step.
    if (images.size() == kMaximumTiffImages || !seen.insert(directory).second ||
        !file.holds(directory, 2))
      return std::nullopt;
    const size_t entries = file.u16(directory);
    if (entries == 0 || entries > kMaximumTiffEntries ||
        !file.holds(directory + 2, entries * kEntrySize + 4))
      return std::nullopt;
    TiffImage image;
    image.directory = directory;
    for (size_t i = 0; i < entries; ++i) {
      const size_t at = directory + 2 + i * kEntrySize;
      const uint16_t tag = file.u16(at);
      // If a tag is repeated, the later entry wins.
      if (tag == kImageWidth) image.width = singleNumber(file, at);
      if (tag == kImageLength) image.height = singleNumber(file, at);
    }
    images.push_back(image);
    directory = file.u32(directory + 2 + entries * kEntrySize);
  }
  if (images.empty()) return std::nullopt;
  return images;
}

}  // namespace pendro
