#include "platform/image_pdf.h"

#include <allheaders.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/tiff_directories.h"

namespace pendro {

namespace {

constexpr int kDefaultResolution = 300;  // ppi assumed when the image names none
constexpr int kReadingResolution = 300;  // ppi at which recognition reads best
// Images of more pixels than this (a 600 ppi A3 scan has 70 million) are
// refused before they are decoded: a file of a few kilobytes may claim
// a picture of gigabytes.
constexpr double kMaximumPixels = 250e6;

bool sizeAllowed(double width, double height) {
  return width > 0 && height > 0 && width * height <= kMaximumPixels;
}

// What an image file's header says of its (first) image.
struct ImageHeader {
  int width = 0;
  int height = 0;
};

// The header of the image file, when it is readable and every image of
// the file names a size that may be decoded. Of a TIFF each image is
// checked: every one of them is decoded.
std::optional<ImageHeader> decodableHeader(std::string_view bytes) {
  l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
  if (pixReadHeaderMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size(), &format,
                       &width, &height, &bps, &spp, &colormap) != 0 ||
      !sizeAllowed(width, height))
    return std::nullopt;
  if (imageKindOf(bytes) == ImageKind::tiff) {
    std::optional<std::vector<TiffImage>> images = tiffImages(bytes);
    if (!images || !std::all_of(images->begin(), images->end(), [](const TiffImage& image) {
          return sizeAllowed(image.width, image.height);
        }))
      return std::nullopt;
  }
  return ImageHeader{width, height};
}

// A JPEG decoded smaller keeps the resolution of the full picture (or
// none, where the file names none): set it to what the decoded picture
// has, the full picture taken at kDefaultResolution where it names none.
void keepResolution(PIX* pix, const ImageHeader& header) {
  if (!pix || header.width <= pixGetWidth(pix)) return;
  const int full = pixGetXRes(pix) > 0 ? pixGetXRes(pix) : kDefaultResolution;
  const int resolution = std::max(1, full * pixGetWidth(pix) / header.width);
  pixSetResolution(pix, resolution, resolution);
}

// The largest reduction a JPEG decoder offers (1, 2, 4 or 8) that still
// leaves the longer side at least `longSide` pixels.
int jpegReduction(const ImageHeader& header, int longSide) {
  int reduction = 1;
  while (reduction < 8 && std::max(header.width, header.height) / (2 * reduction) >= longSide)
    reduction *= 2;
  return reduction;
}

struct PixFree {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
struct PixaFree {
  void operator()(PIXA* p) const { pixaDestroy(&p); }
};
struct CidFree {
  void operator()(L_COMP_DATA* c) const { l_CIDataDestroy(&c); }
};
using CidPtr = std::unique_ptr<L_COMP_DATA, CidFree>;

const l_uint8* dataOf(std::string_view bytes) {
  return reinterpret_cast<const l_uint8*>(bytes.data());
}

// Leptonica's writer gives pages without resolution 300 ppi too, but says
// so on standard error; set it here.
void fillResolution(L_COMP_DATA* cid) {
  if (cid->res <= 0) cid->res = kDefaultResolution;
}

// The page of one decoded image, losslessly compressed.
CidPtr losslessData(PIX* pix) {
  if (pixGetXRes(pix) <= 0) pixSetResolution(pix, kDefaultResolution, kDefaultResolution);
  const int encoding = pixGetDepth(pix) == 1 ? L_G4_ENCODE : L_FLATE_ENCODE;
  L_COMP_DATA* cid = nullptr;
  if (pixGenerateCIData(pix, encoding, 0, 0, &cid) != 0) return nullptr;
  return CidPtr(cid);
}

// One page of PDF from compressed image data, which the writer consumes.
std::optional<std::string> pageOf(CidPtr cid) {
  fillResolution(cid.get());
  l_uint8* data = nullptr;
  size_t size = 0;
  if (cidConvertToPdfData(cid.release(), nullptr, &data, &size) != 0 || !data) return std::nullopt;
  std::string pdf(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return pdf;
}

std::optional<std::string> pdfOfJpeg(std::string_view bytes) {
  // Leptonica takes the buffer over (and frees it on failure), so it gets
  // a copy of its own allocator's.
  auto* copy = static_cast<l_uint8*>(LEPT_MALLOC(bytes.size()));
  if (!copy) return std::nullopt;
  std::memcpy(copy, bytes.data(), bytes.size());
  CidPtr cid(l_generateJpegDataMem(copy, bytes.size(), 0));
  if (!cid) return std::nullopt;
  return pageOf(std::move(cid));
}

std::optional<std::string> pdfOfPng(std::string_view bytes) {
  if (!decodableHeader(bytes)) return std::nullopt;
  std::unique_ptr<PIX, PixFree> pix(pixReadMem(dataOf(bytes), bytes.size()));
  if (!pix) return std::nullopt;
  CidPtr cid = losslessData(pix.get());
  if (!cid) return std::nullopt;
  return pageOf(std::move(cid));
}

// The TIFF's image whose directory is `image`: opened anew and set to that
// directory, so that a chain of directories the file walk has checked is
// all the decoder follows.
std::unique_ptr<PIX, PixFree> tiffImage(std::string_view bytes, const TiffImage& image) {
  size_t offset = image.directory;
  return std::unique_ptr<PIX, PixFree>(
      pixReadMemFromMultipageTiff(dataOf(bytes), bytes.size(), &offset));
}

// Every image of the TIFF as one page, the pages joined into one PDF.
std::optional<std::string> pdfOfTiff(std::string_view bytes) {
  std::optional<std::vector<TiffImage>> images = tiffImages(bytes);
  if (!images || !decodableHeader(bytes)) return std::nullopt;
  std::vector<std::string> pages;
  for (const TiffImage& image : *images) {
    std::unique_ptr<PIX, PixFree> pix = tiffImage(bytes, image);
    CidPtr cid = pix ? losslessData(pix.get()) : nullptr;
    std::optional<std::string> page = cid ? pageOf(std::move(cid)) : std::nullopt;
    if (!page) return std::nullopt;
    pages.push_back(std::move(*page));
  }
  if (pages.size() == 1) return pages.front();
  L_PTRA* parts = ptraCreate(static_cast<l_int32>(pages.size()));
  for (const std::string& page : pages) {
    L_BYTEA* part = l_byteaInitFromMem(dataOf(page), page.size());
    ptraAdd(parts, part);
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  const bool joined = ptraConcatenatePdfToData(parts, nullptr, &data, &size) == 0 && data;
  // The parts are byte arrays; the joining leaves them in place.
  for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
    L_BYTEA* part = static_cast<L_BYTEA*>(ptraRemove(parts, i, L_NO_COMPACTION));
    l_byteaDestroy(&part);
  }
  ptraDestroy(&parts, 0, 0);
  if (!joined) return std::nullopt;
  std::string pdf(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return pdf;
}

// The image as a bitmap whose longer side is at most `longSide` pixels: a
// larger image is made smaller, a smaller one of less than
// kReadingResolution enlarged up to that (recognition reads print best
// there), any other kept at its own size (enlarging adds nothing to read).
std::optional<Bitmap> bitmapOf(std::unique_ptr<PIX, PixFree> image, int longSide) {
  const int resolution = pixGetXRes(image.get()) > 0 ? pixGetXRes(image.get()) : kDefaultResolution;
  // Each step lets go of the image before it as soon as it has its own:
  // a photo's pixels are the largest thing a reading holds. Grey and
  // colour images are sized before they are widened to the bitmap's four
  // bytes a pixel; others (black and white, a palette) after.
  const int depth = pixGetDepth(image.get());
  const bool sizeFirst = (depth == 8 || depth == 32) && !pixGetColormap(image.get());
  if (!sizeFirst) image.reset(pixConvertTo32(image.get()));
  if (!image) return std::nullopt;
  const int width = pixGetWidth(image.get()), height = pixGetHeight(image.get());
  if (width <= 0 || height <= 0) return std::nullopt;
  const float fit = static_cast<float>(longSide) / static_cast<float>(std::max(width, height));
  const float factor =
      std::min(fit, std::max(1.0f, static_cast<float>(kReadingResolution) / resolution));
  // Made smaller by averaging, larger by interpolation, without sharpening
  // (which would hold the picture in floating point once more).
  if (factor < 1) {
    image.reset(pixScaleAreaMap(image.get(), factor, factor));
  } else if (factor > 1) {
    image.reset(pixScaleLI(image.get(), factor, factor));
  }
  if (image && pixGetDepth(image.get()) != 32) image.reset(pixConvertTo32(image.get()));
  if (!image) return std::nullopt;
  // The bitmap takes the pixels over: leptonica keeps a pixel in one
  // machine word, which in memory reads red, green, blue, unused once the
  // bytes of each word are in big-endian order.
  if (pixEndianByteSwap(image.get()) != 0) return std::nullopt;
  Bitmap bitmap;
  bitmap.width = pixGetWidth(image.get());
  bitmap.height = pixGetHeight(image.get());
  bitmap.bytesPerRow = pixGetWpl(image.get()) * 4;
  bitmap.pixelsPerInch = static_cast<int>(resolution * factor + 0.5f);
  PIX* owner = image.release();
  bitmap.pixels = std::shared_ptr<uint8_t>(reinterpret_cast<uint8_t*>(pixGetData(owner)),
                                           [owner](uint8_t*) mutable { pixDestroy(&owner); });
  return bitmap;
}

// Decoding holds a photo at its full size (a scanner's A4 page at 300 ppi
// takes 36 MB) for a moment; threads that read photos side by side take
// turns with it, so that no two full-size images are held at once.
std::mutex& decoding() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

bool forEachImagePage(std::string_view bytes, int longSide,
                      const std::function<void(const Bitmap&)>& page) {
  std::optional<ImageKind> kind = imageKindOf(bytes);
  if (!kind || longSide <= 0) return false;
  std::optional<ImageHeader> header = decodableHeader(bytes);
  if (!header) return false;
  if (*kind != ImageKind::tiff) {
    std::optional<Bitmap> bitmap;
    {
      std::lock_guard lock(decoding());
      // Of a JPEG only the brightness is decoded (recognition reads
      // nothing else, and a colour photo takes a quarter of the memory),
      // made smaller by the decoder where it is much larger than needed.
      std::unique_ptr<PIX, PixFree> pix(*kind == ImageKind::jpeg
                                            ? pixReadMemJpeg(dataOf(bytes), bytes.size(), 0,
                                                             jpegReduction(*header, longSide),
                                                             nullptr, L_JPEG_READ_LUMINANCE)
                                            : pixReadMem(dataOf(bytes), bytes.size()));
      keepResolution(pix.get(), *header);
      if (pix) bitmap = bitmapOf(std::move(pix), longSide);
    }
    if (!bitmap) return false;
    page(*bitmap);
    return true;
  }
  // A TIFF's images are read one at a time, along the checked chain.
  std::optional<std::vector<TiffImage>> images = tiffImages(bytes);
  if (!images) return false;
  for (const TiffImage& image : *images) {
    std::optional<Bitmap> bitmap;
    {
      std::lock_guard lock(decoding());
      std::unique_ptr<PIX, PixFree> pix = tiffImage(bytes, image);
      if (pix) bitmap = bitmapOf(std::move(pix), longSide);
    }
    if (!bitmap) return false;
    page(*bitmap);
  }
  return true;
}

std::optional<ImageKind> imageKindOf(std::string_view bytes) {
  auto startsWith = [&](std::string_view signature) {
    return bytes.substr(0, signature.size()) == signature;
  };
  if (startsWith("\xFF\xD8\xFF")) return ImageKind::jpeg;
  if (startsWith("\x89PNG\r\n\x1A\n")) return ImageKind::png;
  if (startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4)))
    return ImageKind::tiff;
  return std::nullopt;
}

std::optional<std::string> pdfOfImage(std::string_view bytes) {
  std::optional<ImageKind> kind = imageKindOf(bytes);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case ImageKind::jpeg:
      return pdfOfJpeg(bytes);
    case ImageKind::png:
      return pdfOfPng(bytes);
    case ImageKind::tiff:
      return pdfOfTiff(bytes);
  }
  return std::nullopt;
}

}  // namespace pendro
