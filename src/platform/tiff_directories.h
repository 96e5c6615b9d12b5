// The images of a TIFF file as its directories describe them, read
// without decoding anything: where each image's directory lies and the
// size it claims.
//
// Why: a reader that follows a TIFF's chain of directories by opening the
// file anew for each image (as leptonica's page-by-page reading does)
// never sees a chain that loops back, nor a next directory it cannot read:
// it reads the same image again and again, without end. Walking the chain
// here first, bounded in length and in the work per directory, leaves the
// decoder only files whose chain ends.
//
// Threading: pure functions; safe from any thread.
#ifndef PENDRO_PLATFORM_TIFF_DIRECTORIES_H_
#define PENDRO_PLATFORM_TIFF_DIRECTORIES_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pendro {

struct TiffImage {
  uint32_t directory = 0;  // byte offset of the image's directory in the file
  uint32_t width = 0;      // pixels; 0 where the directory names no single width
  uint32_t height = 0;     // likewise
};

// More images than this in one file are refused (a scanner's stack of a
// few hundred pages stays far below).
inline constexpr size_t kMaximumTiffImages = 2000;
// A directory of more entries than this is refused (an image's directory
// has a few dozen).
inline constexpr size_t kMaximumTiffEntries = 1000;

// The images of the classic TIFF `bytes`, in the order of the file's
// chain of directories. None when the header is not a TIFF's, a directory
// lies (even in part) outside the file, has no entries or more than
// kMaximumTiffEntries, comes a second time in the chain, or when the chain
// holds more than kMaximumTiffImages directories.
std::optional<std::vector<TiffImage>> tiffImages(std::string_view bytes);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_TIFF_DIRECTORIES_H_
