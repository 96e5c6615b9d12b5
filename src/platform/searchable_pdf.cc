#include "platform/searchable_pdf.h"

#include <leptonica/allheaders.h>

#define POINTERHOLDER_TRANSITION 4
#include <stdlib.h>
#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>

#include "platform/pdf_document.h"
#include "platform/work_folder.h"

namespace pendro {

namespace fs = std::filesystem;

namespace {

// Below this, tesseract's orientation guess is no better than chance on
// pages with little text; the page then stays as it stands.
constexpr float kOrientationConfidence = 4.0f;
// A page without an image is read at this resolution.
constexpr int kDefaultDpi = 300;

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct Engine {
  explicit Engine(const SearchableOptions& o) {
    // Tesseract's loading of language data is not safe on several threads
    // at once; recognising is.
    static std::mutex loading;
    std::lock_guard lock(loading);
    const char* data = o.dataPath.empty() ? nullptr : o.dataPath.c_str();
    ocr.SetVariable("debug_file", "/dev/null");
    if (ocr.Init(data, o.languages.c_str(), tesseract::OEM_DEFAULT) != 0)
      throw SearchablePdfError("Die Sprachdaten " + o.languages + " fehlen.");
    osd.SetVariable("debug_file", "/dev/null");
    hasOsd = osd.Init(data, "osd", tesseract::OEM_TESSERACT_ONLY) == 0;
    dataPath = ocr.GetDatapath();
  }
  ~Engine() {
    ocr.End();
    osd.End();
  }
  tesseract::TessBaseAPI ocr;
  tesseract::TessBaseAPI osd;
  bool hasOsd = false;
  std::string dataPath;
};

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

// Clockwise quarter turns that stand the page upright.
int quarterTurns(Engine& engine, Pix* pix) {
  if (!engine.hasOsd) return 0;
  engine.osd.SetPageSegMode(tesseract::PSM_OSD_ONLY);
  engine.osd.SetImage(pix);
  int degrees = 0;
  float confidence = 0, scriptConfidence = 0;
  const char* script = nullptr;
  const bool found =
      engine.osd.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
  engine.osd.Clear();
  if (!found || confidence < kOrientationConfidence) return 0;
  // Tesseract names the clockwise turn the page has had.
  return (4 - (degrees / 90) % 4) % 4;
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
  QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.getObjectHandle().replaceKey("/Resources", resources);
  }
  if (!resources.getKey("/XObject").isDictionary())
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  int suffix = 0;
  const std::string name = resources.getUniqueResourceName("/Fx", suffix);
  resources.getKey("/XObject").replaceKey(name, form);
  const std::string placement =
      page.placeFormXObject(form, name, page.getTrimBox().getArrayAsRectangle(), true, true, true);
  page.addPageContents(QPDFObjectHandle::newStream(&target, "q\n"), true);
  page.addPageContents(QPDFObjectHandle::newStream(&target, "\nQ\n" + placement), false);
}

}  // namespace

std::string makeSearchable(std::string_view pdf, const SearchableOptions& options) {
  std::optional<WorkFolder> work = WorkFolder::make("pendro-ocr");
  if (!work) throw SearchablePdfError("Kein Arbeitsordner f\u00fcr die Texterkennung.");
  const fs::path input = work->path() / "seiten.pdf";
  std::ofstream(input, std::ios::binary)
      .write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  std::unique_ptr<PdfDocument> document = openPdf(input);
  if (!document) throw SearchablePdfError("keine lesbare PDF-Datei.");

  try {
    QPDF target;
    // Small faults that qpdf repairs (scanners' PDFs have them) are no
    // news for the user.
    std::shared_ptr<QPDFLogger> silent = QPDFLogger::create();
    silent->setWarn(silent->discard());
    silent->setError(silent->discard());
    target.setLogger(silent);
    target.setSuppressWarnings(true);
    target.processMemoryFile("seiten.pdf", pdf.data(), pdf.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(target).getAllPages();
    if (static_cast<int>(pages.size()) != document->pageCount())
      throw SearchablePdfError("keine lesbare PDF-Datei.");

    Engine engine(options);
    const std::string textBase = (work->path() / "text").string();
    tesseract::TessPDFRenderer renderer(textBase.c_str(), engine.dataPath.c_str(), true);
    renderer.BeginDocument("");
    std::vector<int> turns;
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
      turns.push_back(quarterTurns(engine, shown.get()));
      PixPtr upright(turns.back() ? pixRotateOrth(shown.get(), turns.back())
                                  : pixClone(shown.get()));
      pixSetResolution(upright.get(), dpi, dpi);
      engine.ocr.SetImage(upright.get());
      // The renderer takes the page size from the input image, which the
      // engine owns from here on: it gets a reference of its own.
      engine.ocr.SetInputImage(pixClone(upright.get()));
      engine.ocr.SetSourceResolution(dpi);
      if (engine.ocr.Recognize(nullptr) != 0 || !renderer.AddImage(&engine.ocr))
        throw SearchablePdfError("Die Texterkennung von Seite " + std::to_string(i + 1) +
                                 " ist fehlgeschlagen.");
      engine.ocr.Clear();
    }
    renderer.EndDocument();

    QPDF text;
    text.setLogger(silent);
    text.setSuppressWarnings(true);
    text.processFile((textBase + ".pdf").c_str());
    std::vector<QPDFPageObjectHelper> textPages = QPDFPageDocumentHelper(text).getAllPages();
    for (size_t i = 0; i < pages.size() && i < textPages.size(); ++i) {
      if (turns[i]) pages[i].rotatePage(90 * turns[i], true);
      overlay(target, pages[i], textPages[i]);
    }
    QPDFObjectHandle trailer = target.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
      info = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Creator",
                    QPDFObjectHandle::newUnicodeString(std::string(kSearchableCreator)));
    QPDFWriter writer(target);
    writer.setOutputMemory();
    writer.setStaticID(false);
    writer.write();
    std::unique_ptr<Buffer> out(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
  } catch (const SearchablePdfError&) {
    throw;
  } catch (const std::exception& e) {
    throw SearchablePdfError(std::string("keine lesbare PDF-Datei (") + e.what() + ").");
  }
}

}  // namespace pendro
