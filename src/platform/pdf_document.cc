#include "platform/pdf_document.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/pdf_embedded_files.h"
#include "platform/text_rows.h"

namespace pendro {
namespace {

std::string utf8(const poppler::ustring& s) {
  poppler::byte_array bytes = s.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

// Poppler reports every oddity of a damaged file on standard error; the
// callers judge files by the results instead.
void silencePoppler() {
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Poppler's drawing shares colour-management state (lcms profiles) between
// documents, which two threads were seen to free at once. Pages, also of
// different documents, are therefore drawn one at a time. Reading a page's
// text needs no such lock: ThreadSanitizer finds nothing shared while
// many documents' texts are read at once beside drawing
// (pdf_document_test.cc), so that adding text PDFs runs on every core.
std::mutex& popplerPages() {
  static std::mutex mutex;
  return mutex;
}

class PopplerPage : public PdfPage {
 public:
  explicit PopplerPage(std::unique_ptr<poppler::page> page) : page_(std::move(page)) {}

  // Poppler's words with their boxes (at 72 dpi, y downwards, turned as the
  // page is shown), put into printed rows.
  std::optional<std::string> text() const override {
    std::vector<PlacedWord> words;
    const std::vector<poppler::text_box> boxes = page_->text_list();
    for (const poppler::text_box& box : boxes) {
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

    std::unique_lock lock(popplerPages());
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xffffffff);
    auto image = std::make_shared<poppler::image>(
        renderer.render_page(page_.get(), 72.0 * scale, 72.0 * scale, 0, 0, w, h));
    lock.unlock();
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
  PopplerDocument(std::unique_ptr<poppler::document> doc,
                  std::unique_ptr<PdfEmbeddedFiles> embedded)
      : doc_(std::move(doc)), embedded_(std::move(embedded)) {}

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

  // Through qpdf, which unpacks an attachment piece by piece and so stops
  // at the limit; poppler-cpp unpacks it whole first.
  std::vector<PdfAttachment> attachments() const override {
    return embedded_ ? embedded_->list() : std::vector<PdfAttachment>{};
  }

  std::optional<std::string> attachmentData(size_t index, size_t maxBytes) const override {
    return embedded_ ? embedded_->data(index, maxBytes) : std::nullopt;
  }

 private:
  std::unique_ptr<poppler::document> doc_;
  std::unique_ptr<PdfEmbeddedFiles> embedded_;  // null without embedded files
};

}  // namespace

std::unique_ptr<PdfDocument> openPdf(const std::filesystem::path& path) {
  silencePoppler();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  if (!doc || doc->is_locked()) return nullptr;
  // Opened a second time, by qpdf, only where there is something to read.
  std::unique_ptr<PdfEmbeddedFiles> embedded;
  if (doc->has_embedded_files()) embedded = std::make_unique<PdfEmbeddedFiles>(path);
  return std::make_unique<PopplerDocument>(std::move(doc), std::move(embedded));
}

}  // namespace pendro
