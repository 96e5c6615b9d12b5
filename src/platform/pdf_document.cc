#include "platform/pdf_document.h"

#include <poppler-document.h>
#include <poppler-embedded-file.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/text_rows.h"

#include "base/text.h"

namespace pendro {
namespace {

std::string utf8(const poppler::ustring& s) {
  poppler::byte_array bytes = s.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

// A file name as poppler-cpp hands it over: the raw bytes of a PDF text
// string up to the first zero byte. PDFDocEncoding is read as Latin-1 (the
// two differ only in rare punctuation); of a UTF-16 name only its byte
// order mark survives, which gives an empty name.
std::string fileName(const std::string& raw) {
  if (raw.starts_with("\xFE\xFF")) return "";
  std::string out;
  for (unsigned char c : raw) text::appendUtf8(out, c);
  return out;
}

// Poppler reports every oddity of a damaged file on standard error; the
// callers judge files by the results instead.
void silencePoppler() {
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

class PopplerPage : public PdfPage {
 public:
  explicit PopplerPage(std::unique_ptr<poppler::page> page) : page_(std::move(page)) {}

  // Poppler's words with their boxes (at 72 dpi, y downwards, turned as the
  // page is shown), put into printed rows.
  std::optional<std::string> text() const override {
    std::vector<PlacedWord> words;
    for (const poppler::text_box& box : page_->text_list()) {
      poppler::rectf r = box.bbox();
      words.push_back(
          {utf8(box.text()), r.left(), r.top(), r.right(), r.bottom(), box.has_space_after()});
    }
    std::string text = textRows(std::move(words));
    if (text.empty()) return std::nullopt;
    return text;
  }

  PdfBox mediaBox() const override {
    poppler::rectf r = page_->page_rect(poppler::media_box);
    return PdfBox{r.x(), r.y(), r.width(), r.height()};
  }

  std::optional<Bitmap> draw(int pixelWidth, int pixelHeight, double scale) const override {
    if (pixelWidth <= 0 || pixelHeight <= 0 || !(scale > 0)) return std::nullopt;
    if (!poppler::page_renderer::can_render()) return std::nullopt;
    // Poppler applies the page's own rotation, so a page turned by a
    // quarter is drawn into the transposed size.
    poppler::page::orientation_enum o = page_->orientation();
    bool turned = o == poppler::page::landscape || o == poppler::page::seascape;
    int w = turned ? pixelHeight : pixelWidth;
    int h = turned ? pixelWidth : pixelHeight;

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xffffffff);
    auto image = std::make_shared<poppler::image>(
        renderer.render_page(page_.get(), 72.0 * scale, 72.0 * scale, 0, 0, w, h));
    if (!image->is_valid() || image->width() != w || image->height() != h ||
        image->bytes_per_row() < w * Bitmap::kBytesPerPixel) {
      return std::nullopt;
    }

    // format_argb32 keeps each pixel as the native 32-bit word 0xAARRGGBB,
    // opaque on the white paper; turn the bytes into red, green, blue,
    // unused in place.
    Bitmap bitmap;
    bitmap.width = w;
    bitmap.height = h;
    bitmap.bytesPerRow = image->bytes_per_row();
    bitmap.pixelsPerInch = static_cast<int>(72.0 * scale + 0.5);
    auto* data = reinterpret_cast<uint8_t*>(image->data());
    bitmap.pixels = std::shared_ptr<uint8_t>(image, data);
    for (int y = 0; y < h; ++y) {
      uint8_t* p = bitmap.row(y);
      for (int x = 0; x < w; ++x, p += Bitmap::kBytesPerPixel) {
        uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        p[0] = static_cast<uint8_t>(word >> 16);
        p[1] = static_cast<uint8_t>(word >> 8);
        p[2] = static_cast<uint8_t>(word);
        p[3] = 0xff;
      }
    }
    return bitmap;
  }

 private:
  std::unique_ptr<poppler::page> page_;
};

class PopplerDocument : public PdfDocument {
 public:
  explicit PopplerDocument(std::unique_ptr<poppler::document> doc) : doc_(std::move(doc)) {}

  std::optional<std::string> creator() const override {
    poppler::ustring s = doc_->get_creator();
    if (s.empty()) return std::nullopt;
    return utf8(s);
  }

  int pageCount() const override { return doc_->pages(); }

  std::unique_ptr<PdfPage> page(int index) const override {
    if (index < 0 || index >= doc_->pages()) return nullptr;
    std::unique_ptr<poppler::page> p(doc_->create_page(index));
    if (!p) return nullptr;
    return std::make_unique<PopplerPage>(std::move(p));
  }

  std::vector<PdfAttachment> attachments() const override {
    std::vector<PdfAttachment> out;
    if (!doc_->has_embedded_files()) return out;
    for (poppler::embedded_file* file : doc_->embedded_files()) {
      PdfAttachment a;
      if (file && file->is_valid()) {
        a.name = fileName(file->name());
        if (file->size() >= 0) a.declaredSize = file->size();
      }
      out.push_back(std::move(a));
    }
    return out;
  }

  std::optional<std::string> attachmentData(size_t index, size_t maxBytes) const override {
    if (!doc_->has_embedded_files()) return std::nullopt;
    // The document owns the list and its entries.
    std::vector<poppler::embedded_file*> files = doc_->embedded_files();
    if (index >= files.size() || !files[index] || !files[index]->is_valid()) return std::nullopt;
    const int declared = files[index]->size();
    if (declared >= 0 && static_cast<size_t>(declared) > maxBytes) return std::nullopt;
    poppler::byte_array bytes = files[index]->data();
    if (bytes.size() > maxBytes) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  std::unique_ptr<poppler::document> doc_;
};

}  // namespace

std::unique_ptr<PdfDocument> openPdf(const std::filesystem::path& path) {
  silencePoppler();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  if (!doc || doc->is_locked()) return nullptr;
  return std::make_unique<PopplerDocument>(std::move(doc));
}

}  // namespace pendro
