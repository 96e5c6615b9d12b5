#include "platform/searchable_pdf.h"

#include <leptonica/allheaders.h>

#define POINTERHOLDER_TRANSITION 4
#include <stdlib.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/renderer.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <sstream>
#include <vector>

#include "platform/pdf_document.h"
#include "platform/searchable_writing.h"
#include "platform/text_recognizer.h"
#include "platform/work_folder.h"

namespace pendro {

namespace fs = std::filesystem;

// Tesseract's text engine of one thread and the folder for the text
// layers it writes. The orientation engine, much the larger, is the one
// the process shares (platform/text_recognizer.h).
struct RecognitionEngine {
  // `into`: a private folder its owner keeps while the engine lives; a
  // folder of the engine's own when empty.
  explicit RecognitionEngine(const SearchableOptions& o, fs::path into = {})
      : orientationData(o.dataPath), folder(std::move(into)) {
    // Tesseract's loading of language data is not safe on several threads
    // at once; recognising is. The lock is the one every tesseract engine
    // of the process is made under.
    std::lock_guard lock(tesseractEngineCreation());
    const char* data = o.dataPath.empty() ? nullptr : o.dataPath.c_str();
    ocr.SetVariable("debug_file", "/dev/null");
    if (ocr.Init(data, o.languages.c_str(), tesseract::OEM_DEFAULT) != 0)
      throw SearchablePdfError("Die Sprachdaten " + o.languages + " fehlen.");
    dataPath = ocr.GetDatapath();
    if (folder.empty()) {
      std::optional<WorkFolder> made = WorkFolder::make("pendro-ocr");
      if (!made) throw SearchablePdfError("Kein Arbeitsordner f\u00fcr die Texterkennung.");
      own.emplace(std::move(*made));
      folder = own->path();
    }
  }
  ~RecognitionEngine() { ocr.End(); }
  tesseract::TessBaseAPI ocr;
  std::string orientationData;  // the tessdata folder as the options name it
  std::string dataPath;         // the one tesseract reads, for its renderer
  std::optional<WorkFolder> own;
  fs::path folder;
  int written = 0;  // text layers written, which names the next one
};

namespace {

// A page without an image is read at this resolution.
constexpr int kDefaultDpi = 300;

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

PixPtr pixOf(const Bitmap& b) {
  PixPtr pix(pixCreate(b.width, b.height, 32));
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* from = b.row(y);
    l_uint32* line = pixGetData(pix.get()) + static_cast<size_t>(y) * pixGetWpl(pix.get());
    for (int x = 0; x < b.width; ++x, from += Bitmap::kBytesPerPixel)
      composeRGBPixel(from[0], from[1], from[2], line + x);
  }
  return pix;
}

// The resolution of the page's largest image, at most `maximum`.
int pageDpi(QPDFPageObjectHelper& page, int maximum) {
  const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
  const double side = std::max(box.urx - box.llx, box.ury - box.lly);
  long long pixels = 0;
  for (auto& [name, image] : page.getImages()) {
    QPDFObjectHandle dict = image.getDict();
    if (dict.getKey("/Width").isInteger() && dict.getKey("/Height").isInteger()) {
      pixels = std::max(
          {pixels, dict.getKey("/Width").getIntValue(), dict.getKey("/Height").getIntValue()});
    }
  }
  if (pixels <= 0 || side <= 0) return std::min(kDefaultDpi, maximum);
  return std::clamp(static_cast<int>(pixels * 72.0 / side + 0.5), 72, maximum);
}

// Overlays page `text` (from another file) onto `page`, as it reads upright.
void overlay(QPDF& target, QPDFPageObjectHelper& page, QPDFPageObjectHelper& text) {
  QPDFObjectHandle form = target.copyForeignObject(text.getFormXObjectForPage());
  QPDFObjectHandle resources = pageResources(page, "/XObject");
  int suffix = 0;
  const std::string name = resources.getUniqueResourceName("/Fx", suffix);
  resources.getKey("/XObject").replaceKey(name, form);
  const std::string placement =
      page.placeFormXObject(form, name, page.getTrimBox().getArrayAsRectangle(), true, true, true);
  page.addPageContents(QPDFObjectHandle::newStream(&target, "q\n"), true);
  page.addPageContents(QPDFObjectHandle::newStream(&target, "\nQ\n" + placement), false);
}

// The documents whose pages or layers go into a target. qpdf reads them
// only when it writes the target, from the data they were opened on,
// which are not copied: the caller keeps them until then.
struct Sources {
  QPDF& open(std::string_view data) {
    pdfs_.push_back(quietPdf());
    pdfs_.back()->processMemoryFile("seite.pdf", data.data(), data.size());
    return *pdfs_.back();
  }

 private:
  std::vector<std::unique_ptr<QPDF>> pdfs_;
};

// Turns `page` upright and lays the text of `text` over it; `text` is
// read when the target is written.
void addLayer(QPDF& target, QPDFPageObjectHelper& page, const RecognizedPage& text,
              Sources& sources) {
  std::vector<QPDFPageObjectHelper> layer =
      QPDFPageDocumentHelper(sources.open(text.textLayer)).getAllPages();
  if (layer.empty()) return;
  if (text.quarterTurns) page.rotatePage(90 * text.quarterTurns, true);
  overlay(target, page, layer.front());
}

bool cancelled(void* flag, int) { return static_cast<const std::atomic<bool>*>(flag)->load(); }

// What PageRecognizer::recognize says, with `engine`.
std::optional<RecognizedPage> recognizeWith(RecognitionEngine& engine, Pix* image, int dpi,
                                            const std::atomic<bool>* cancel) {
  RecognizedPage found;
  found.quarterTurns = uprightQuarterTurns(engine.orientationData, image);
  PixPtr upright(found.quarterTurns ? pixRotateOrth(image, found.quarterTurns) : pixClone(image));
  pixSetResolution(upright.get(), dpi, dpi);
  engine.ocr.SetImage(upright.get());
  // The renderer takes the page size from the input image, which the
  // engine owns from here on: it gets a reference of its own.
  engine.ocr.SetInputImage(pixClone(upright.get()));
  engine.ocr.SetSourceResolution(dpi);
  tesseract::ETEXT_DESC monitor;
  if (cancel) {
    monitor.cancel = cancelled;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel);
  }
  const bool recognized = engine.ocr.Recognize(cancel ? &monitor : nullptr) == 0;
  if (cancel && *cancel) {
    engine.ocr.Clear();
    return std::nullopt;
  }
  const std::string base = (engine.folder / ("text-" + std::to_string(engine.written++))).string();
  bool added = false;
  {
    tesseract::TessPDFRenderer renderer(base.c_str(), engine.dataPath.c_str(), true);
    renderer.BeginDocument("");
    added = recognized && renderer.AddImage(&engine.ocr);
    renderer.EndDocument();
  }
  engine.ocr.Clear();
  if (!added) throw SearchablePdfError("Die Texterkennung einer Seite ist fehlgeschlagen.");
  std::ifstream in(base + ".pdf", std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  found.textLayer = data.str();
  std::error_code ec;
  fs::remove(base + ".pdf", ec);
  return found;
}

}  // namespace

PageRecognizer::PageRecognizer(const SearchableOptions& options)
    : engine_(std::make_unique<RecognitionEngine>(options)) {}

PageRecognizer::~PageRecognizer() = default;

std::optional<RecognizedPage> PageRecognizer::recognize(Pix* image, int dpi,
                                                        const std::atomic<bool>* cancel) {
  return recognizeWith(*engine_, image, dpi, cancel);
}

std::string makeSearchable(std::string_view pdf, const SearchableOptions& options) {
  std::optional<WorkFolder> work = WorkFolder::make("pendro-ocr");
  if (!work) throw SearchablePdfError("Kein Arbeitsordner f\u00fcr die Texterkennung.");
  const fs::path input = work->path() / "seiten.pdf";
  std::ofstream(input, std::ios::binary)
      .write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  std::unique_ptr<PdfDocument> document = openPdf(input);
  if (!document) throw SearchablePdfError("keine lesbare PDF-Datei.");

  return readingPdf([&] {
    std::unique_ptr<QPDF> target = quietPdf();
    target->processMemoryFile("seiten.pdf", pdf.data(), pdf.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*target).getAllPages();
    if (static_cast<int>(pages.size()) != document->pageCount())
      throw SearchablePdfError("keine lesbare PDF-Datei.");

    // The engine writes its text layers beside the input, in one folder.
    RecognitionEngine engine(options, work->path());
    // The pages' text layers, kept until the target is written.
    std::deque<RecognizedPage> recognized;
    Sources layers;
    for (size_t i = 0; i < pages.size(); ++i) {
      const int dpi = pageDpi(pages[i], options.maximumDpi);
      std::unique_ptr<PdfPage> page = document->page(static_cast<int>(i));
      const PdfBox box = page->mediaBox();
      const double scale = dpi / 72.0;
      std::optional<Bitmap> image =
          page->draw(std::max(1, static_cast<int>(box.width * scale + 0.5)),
                     std::max(1, static_cast<int>(box.height * scale + 0.5)), scale);
      if (!image) throw SearchablePdfError("Seite " + std::to_string(i + 1) + " ist unlesbar.");
      PixPtr shown = pixOf(*image);
      std::optional<RecognizedPage> text;
      try {
        text = recognizeWith(engine, shown.get(), dpi, nullptr);
      } catch (const SearchablePdfError&) {
        throw SearchablePdfError("Die Texterkennung von Seite " + std::to_string(i + 1) +
                                 " ist fehlgeschlagen.");
      }
      recognized.push_back(std::move(*text));
      addLayer(*target, pages[i], recognized.back(), layers);
    }
    return writtenSearchable(*target);
  });
}

std::string joinSearchable(const std::vector<SearchablePage>& pages) {
  return readingPdf([&] {
    std::unique_ptr<QPDF> target = quietPdf();
    target->emptyPDF();
    QPDFPageDocumentHelper joined(*target);
    Sources sources;
    for (const SearchablePage& p : pages) {
      std::vector<QPDFPageObjectHelper> one =
          QPDFPageDocumentHelper(sources.open(p.imagePdf)).getAllPages();
      if (one.size() != 1) throw SearchablePdfError("keine lesbare Seite.");
      joined.addPage(one.front(), false);
    }
    std::vector<QPDFPageObjectHelper> all = joined.getAllPages();
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i].text) addLayer(*target, all[i], *pages[i].text, sources);
    return writtenSearchable(*target);
  });
}

}  // namespace pendro
