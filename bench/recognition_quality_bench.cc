// Reading quality of our text recognition on a corpus of our own: pages
// rendered from the sample documents' texts and degraded as real scans and
// photos are (a tilt of a few degrees, a quarter or half turn, blur,
// noise, JPEG artefacts, uneven light, a dark background around the
// paper, low resolution, and all of a phone photo's faults together),
// stored as image-only PDFs and drawn by the reader as it draws any scan.
//
// For every page it reads the same image twice: with our recognizer (the
// page prepared, then tesseract) and with plain tesseract as it was called
// before (German and English, automatic layout, the image as it stands,
// which is what the `tesseract` command does). It prints, as REPORT lines
// for the benchmark report (bench/README.md),
//   - the character error rate (edit distance over the length of the true
//     text, blanks and line breaks folded into one blank) of both, on the
//     clean and on the degraded pages, and per kind of degradation;
//   - the field accuracy of the whole rule analysis (kind, date, total,
//     sender) on the recognised text of both, against the analysis of the
//     true text;
//   - the median processor time per page of both.
// The corpus is made afresh on every run from a fixed pseudo-random
// sequence, so the figures are repeatable; `--corpus DIR` also writes its
// pages (PNG) with their true texts into DIR.
#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/page_preparation.h"
#include "platform/pdf_document.h"
#include "platform/pdf_image_testing.h"
#include "platform/pdf_writer_testing.h"
#include "platform/text_recognizer.h"
#include "report.h"
#include "understanding/document_reader.h"
#include "understanding/rule_analyzer.h"
#include "understanding/sample_documents_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

// ---- The corpus -------------------------------------------------------------

constexpr double kScanDpi = 300;
constexpr size_t kMostLines = 40;

struct Source {
  const char* name;
  std::string_view text;
  double pageWidth;  // points; the height follows the text
  bool fullPage;     // A4 letter paper rather than a till roll
};

const Source kSources[] = {
    {"invoice", samples::kInvoice, 595, true},
    {"receipt", samples::kReceipt, 227, false},
    {"restaurant", samples::kRestaurantBill, 260, false},
    {"letter", samples::kLetter, 595, true},
    {"payslip", samples::kPayslip, 595, true},
    {"contract", samples::kContract, 595, true},
};

enum class Fault { clean, tilt, quarter, half, blur, noise, jpeg, light, border, lowres, photo };

const std::pair<Fault, const char*> kFaults[] = {
    {Fault::clean, "clean"},   {Fault::tilt, "tilt"},   {Fault::quarter, "quarter"},
    {Fault::half, "half"},     {Fault::blur, "blur"},   {Fault::noise, "noise"},
    {Fault::jpeg, "jpeg"},     {Fault::light, "light"}, {Fault::border, "border"},
    {Fault::lowres, "lowres"}, {Fault::photo, "photo"},
};

const char* faultName(Fault f) {
  for (const auto& [fault, name] : kFaults) {
    if (fault == f) return name;
  }
  return "?";
}

struct Page {
  std::string name;
  Fault fault;
  const Source* source;
  std::string truth;  // the text as printed
  fs::path pdf;
};

// A fixed pseudo-random sequence.
struct Random {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  double uniform() { return (next() & 0xffff) / 65536.0; }
  // Roughly normal, mean 0 and deviation 1.
  double normal() {
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += uniform();
    return sum - 6;
  }
};

struct PixFree {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using Image = std::unique_ptr<PIX, PixFree>;
Image own(PIX* p) { return Image(p); }

// The lines of a sample as printed, and the PDF page that prints them.
std::vector<std::string> printedLines(const Source& source) {
  std::vector<std::string> lines = text::split(source.text, "\n");
  if (lines.size() > kMostLines) lines.resize(kMostLines);
  return lines;
}

testing::PdfPageSpec textPage(const Source& source, const std::vector<std::string>& lines) {
  size_t longest = 1;
  for (const std::string& l : lines) longest = std::max(longest, text::codePointCount(l));
  const double margin = source.fullPage ? 50 : 14;
  // Helvetica's average advance is about half the size.
  const double size = std::clamp((source.pageWidth - 2 * margin) / (0.52 * longest), 7.0, 11.0);
  const double step = size * 1.3;
  testing::PdfPageSpec page;
  double height = source.fullPage ? 842 : 2 * margin + step * lines.size() + 2 * size;
  page.mediaBox = {0, 0, source.pageWidth, height};
  double y = height - margin - size;
  for (const std::string& line : lines) {
    // A till slip prints the shop's name large and bold, as its logo.
    bool logo = !source.fullPage && page.runs.empty();
    if (logo) y -= size;
    page.runs.push_back({margin, y, logo ? 2 * size : size, line, logo});
    y -= step;
  }
  return page;
}

// The true text of a page: what was printed, WinAnsi's gaps as '?'.
std::string truthOf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    std::string printed = l;
    for (char& c : printed) {
      if (c == '\t') c = ' ';
    }
    out += printed + "\n";
  }
  return out;
}

Image scan(const testing::PdfPageSpec& page, const fs::path& scratch) {
  auto bitmap = testing::drawPage(page, kScanDpi / 72, scratch);
  if (!bitmap) throw std::runtime_error("cannot draw a corpus page");
  PixPointer grey = greyPix(*bitmap);
  return own(pixCopy(nullptr, grey.get()));
}

void addNoise(PIX* pix, Random& random, double deviation, int speckEvery) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
  l_uint32* data = pixGetData(pix);
  for (int y = 0; y < h; ++y) {
    l_uint32* line = data + y * wpl;
    for (int x = 0; x < w; ++x) {
      double v = GET_DATA_BYTE(line, x) + deviation * random.normal();
      if (speckEvery > 0 && random.next() % speckEvery == 0) v = random.next() % 100;
      SET_DATA_BYTE(line, x, static_cast<int>(std::clamp(v, 0.0, 255.0)));
    }
  }
}

// Light that falls off from one corner to the far one, with a soft shade.
void darkenUnevenly(PIX* pix, double darkest) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
  l_uint32* data = pixGetData(pix);
  for (int y = 0; y < h; ++y) {
    l_uint32* line = data + y * wpl;
    for (int x = 0; x < w; ++x) {
      double t = (0.6 * x / w + 0.4 * y / h);
      double light = 1.0 - (1.0 - darkest) * t * t;
      SET_DATA_BYTE(line, x, static_cast<int>(GET_DATA_BYTE(line, x) * light));
    }
  }
}

Image rotated(PIX* pix, double degrees, int incolor) {
  return own(pixRotate(pix, static_cast<float>(degrees * 3.14159265358979 / 180), L_ROTATE_AREA_MAP,
                       incolor, 0, 0));
}

// The paper, a little turned, lying on a dark desk or scanner lid: an A4
// scan of a small slip, or a photo with the desk around the page.
Image onDarkBackground(PIX* paper, Random& random, double degrees) {
  Image turned = rotated(paper, degrees, L_BRING_IN_BLACK);
  const int pw = pixGetWidth(turned.get()), ph = pixGetHeight(turned.get());
  const int w = std::max(static_cast<int>(8.27 * kScanDpi), pw + pw / 5);
  const int h = std::max(static_cast<int>(11.69 * kScanDpi), ph + ph / 6);
  Image desk = own(pixCreate(w, h, 8));
  pixSetAllArbitrary(desk.get(), 38);
  addNoise(desk.get(), random, 6, 0);
  const int x = (w - pw) / 3, y = (h - ph) / 4;
  // Only the paper's bright pixels are laid on the desk: the black corners
  // that the turn brought in stay desk.
  const int wpl = pixGetWpl(desk.get()), twpl = pixGetWpl(turned.get());
  for (int r = 0; r < ph; ++r) {
    l_uint32* d = pixGetData(desk.get()) + (r + y) * wpl;
    l_uint32* s = pixGetData(turned.get()) + r * twpl;
    for (int c = 0; c < pw; ++c) {
      int v = GET_DATA_BYTE(s, c);
      if (v > 0) SET_DATA_BYTE(d, c + x, v);
    }
  }
  return desk;
}

// The degraded image and the resolution it is stored at.
struct Degraded {
  Image image;
  double dpi = kScanDpi;
  bool jpeg = false;
  int jpegQuality = 0;
};

Degraded degrade(PIX* clean, Fault fault, const Source& source, Random& random) {
  Degraded out;
  switch (fault) {
    case Fault::clean:
      out.image = own(pixCopy(nullptr, clean));
      break;
    case Fault::tilt:
      out.image = rotated(clean, random.uniform() < 0.5 ? -3.5 : 4, L_BRING_IN_WHITE);
      addNoise(out.image.get(), random, 4, 0);
      break;
    case Fault::quarter:
      out.image = own(pixRotateOrth(clean, random.uniform() < 0.5 ? 1 : 3));
      break;
    case Fault::half:
      out.image = own(pixRotateOrth(clean, 2));
      break;
    case Fault::blur:
      out.image = own(pixBlockconv(clean, 2, 2));
      break;
    case Fault::noise:
      out.image = own(pixCopy(nullptr, clean));
      addNoise(out.image.get(), random, 35, 400);
      break;
    case Fault::jpeg:
      out.image = own(pixScaleAreaMap(clean, 0.5f, 0.5f));
      out.dpi = kScanDpi / 2;
      out.jpeg = true;
      out.jpegQuality = 12;
      break;
    case Fault::light:
      out.image = own(pixCopy(nullptr, clean));
      darkenUnevenly(out.image.get(), 0.35);
      addNoise(out.image.get(), random, 4, 0);
      break;
    case Fault::border:
      out.image = onDarkBackground(clean, random, source.fullPage ? 1.5 : -2);
      break;
    case Fault::lowres:
      out.image = own(pixScaleAreaMap(clean, 0.33f, 0.33f));
      out.dpi = kScanDpi * 0.33;
      break;
    case Fault::photo: {
      Image blurred = own(pixBlockconv(clean, 1, 1));
      darkenUnevenly(blurred.get(), 0.55);
      Image desk = onDarkBackground(blurred.get(), random, source.fullPage ? -2.5 : 3);
      addNoise(desk.get(), random, 8, 0);
      out.image = own(pixScaleAreaMap(desk.get(), 0.6f, 0.6f));
      out.dpi = kScanDpi * 0.6;
      out.jpeg = true;
      out.jpegQuality = 40;
      break;
    }
  }
  return out;
}

// An image-only PDF page of the degraded image, at its physical size.
testing::PdfPageSpec imagePage(const Degraded& d) {
  PIX* pix = d.image.get();
  testing::PdfImage image;
  image.width = pixGetWidth(pix);
  image.height = pixGetHeight(pix);
  image.colorSpace = "DeviceGray";
  if (d.jpeg) {
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMemJpeg(&data, &size, pix, d.jpegQuality, 0);
    image.filter = "DCTDecode";
    image.data.assign(reinterpret_cast<char*>(data), size);
    lept_free(data);
  } else {
    std::optional<testing::PdfImage> flate = testing::flateImage(pix);
    if (!flate) throw std::runtime_error("cannot compress a corpus page");
    image = *flate;
  }
  testing::PdfPageSpec page;
  page.mediaBox = {0, 0, image.width * 72 / d.dpi, image.height * 72 / d.dpi};
  page.image = image;
  return page;
}

// Every source on its clean page and on five of the faults, taken in turn,
// so that each fault meets three of the six sources.
std::vector<Page> makeCorpus(const fs::path& dir) {
  std::vector<Page> pages;
  Random random{20240318};
  const Fault faults[] = {Fault::tilt, Fault::quarter, Fault::half,   Fault::blur,   Fault::noise,
                          Fault::jpeg, Fault::light,   Fault::border, Fault::lowres, Fault::photo};
  const size_t kFaultsPerSource = 5;
  size_t nextFault = 0;
  for (const Source& source : kSources) {
    std::vector<std::string> lines = printedLines(source);
    testing::PdfPageSpec printed = textPage(source, lines);
    Image clean = scan(printed, dir / "scratch.pdf");
    std::vector<Fault> chosen{Fault::clean};
    for (size_t i = 0; i < kFaultsPerSource; ++i) {
      chosen.push_back(faults[nextFault++ % std::size(faults)]);
    }
    for (Fault fault : chosen) {
      Degraded d = degrade(clean.get(), fault, source, random);
      Page page;
      page.name = std::string(source.name) + "-" + faultName(fault);
      page.fault = fault;
      page.source = &source;
      page.truth = truthOf(lines);
      page.pdf = dir / (page.name + ".pdf");
      testing::PdfSpec spec;
      spec.pages = {imagePage(d)};
      std::ofstream(page.pdf, std::ios::binary) << testing::writePdf(spec);
      pages.push_back(std::move(page));
    }
  }
  return pages;
}

// ---- Measures ---------------------------------------------------------------

// Code points with every run of white space folded into one blank.
std::u32string folded(std::string_view s) {
  std::u32string out;
  bool blank = true;  // drops leading blanks
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp = c;
    int len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (len > 1) {
      cp = c & (0xff >> (len + 1));
      for (int k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3f);
    }
    i += len;
    bool space = cp == ' ' || cp == '\n' || cp == '\t' || cp == '\r' || cp == '\f' || cp == 0xa0;
    if (space) {
      if (!blank) out += U' ';
      blank = true;
    } else {
      out += cp;
      blank = false;
    }
  }
  if (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}

size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

double threadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Reading {
  std::string text;
  std::optional<std::string> heading;
  double cpuMs = 0;
};

// Plain tesseract as the recognizer called it before: German and English,
// automatic page layout, the image as it stands.
class PlainTesseract {
 public:
  PlainTesseract() {
    api_.SetVariable("debug_file", "/dev/null");
    if (api_.Init(nullptr, "deu+eng", tesseract::OEM_DEFAULT) != 0) {
      throw std::runtime_error("no tesseract language data");
    }
  }
  ~PlainTesseract() { api_.End(); }
  Reading read(const Bitmap& image) {
    Reading r;
    double start = threadCpuMs();
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    api_.SetImage(image.pixels.get(), image.width, image.height, Bitmap::kBytesPerPixel,
                  image.bytesPerRow);
    if (image.pixelsPerInch > 0) api_.SetSourceResolution(image.pixelsPerInch);
    char* text = api_.GetUTF8Text();
    r.text = text ? text : "";
    delete[] text;
    api_.Clear();
    r.cpuMs = threadCpuMs() - start;
    return r;
  }

 private:
  tesseract::TessBaseAPI api_;
};

Bitmap drawn(const fs::path& pdf) {
  auto doc = openPdf(pdf);
  auto bitmap = doc ? DocumentReader::render(*doc->page(0)) : std::nullopt;
  if (!bitmap) throw std::runtime_error("cannot draw " + pdf.string());
  return *bitmap;
}

struct Fields {
  DocumentCategory kind = DocumentCategory::other;
  std::optional<Date> date;
  std::optional<Decimal> total;
  std::optional<std::string> sender;
};

Fields fieldsOf(const std::string& text, const std::optional<std::string>& heading) {
  static const Date now = samples::berlinNoon(2024, 3, 20);
  ReadDocument doc = DocumentReader::facts(text::nfc(text), heading, true);
  DocumentInsight insight = RuleAnalyzer::analyze(doc, now);
  return {insight.category, insight.documentDate, insight.amount, insight.issuer};
}

int rightFields(const Fields& got, const Fields& truth) {
  return (got.kind == truth.kind) + (got.date == truth.date) + (got.total == truth.total) +
         (got.sender == truth.sender);
}

struct Tally {
  size_t errors = 0;
  size_t length = 0;
  void add(const std::string& truth, const std::string& read) {
    std::u32string t = folded(truth);
    errors += editDistance(t, folded(read));
    length += t.size();
  }
  double rate() const { return length ? 100.0 * errors / length : 0; }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void writeCorpus(const std::vector<Page>& pages, const fs::path& out) {
  fs::create_directories(out);
  for (const Page& page : pages) {
    Bitmap b = drawn(page.pdf);
    PixPointer grey = greyPix(b);
    pixWrite((out / (page.name + ".png")).c_str(), grey.get(), IFF_PNG);
    std::ofstream(out / (page.name + ".txt")) << page.truth;
  }
}

int run(const std::optional<fs::path>& corpusOut) {
  // One thread per engine; tesseract itself stays on one.
  setenv("OMP_THREAD_LIMIT", "1", 1);
  fs::path dir = fs::temp_directory_path() / ("pendro-ocr-corpus-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<Page> pages = makeCorpus(dir);
  if (corpusOut) writeCorpus(pages, *corpusOut);

  std::vector<Reading> ours(pages.size()), plain(pages.size());
  std::thread oursThread([&] {
    TesseractRecognizer recognizer;
    for (size_t i = 0; i < pages.size(); ++i) {
      Bitmap image = drawn(pages[i].pdf);
      double start = threadCpuMs();
      DocumentReader::Recognition r = DocumentReader::recognize(image, recognizer);
      ours[i] = {r.text, r.heading, threadCpuMs() - start};
    }
  });
  std::thread plainThread([&] {
    PlainTesseract engine;
    for (size_t i = 0; i < pages.size(); ++i) plain[i] = engine.read(drawn(pages[i].pdf));
  });
  oursThread.join();
  plainThread.join();
  fs::remove_all(dir);
  if (corpusOut) {
    for (size_t i = 0; i < pages.size(); ++i) {
      std::ofstream(*corpusOut / (pages[i].name + ".ours.txt")) << ours[i].text;
      std::ofstream(*corpusOut / (pages[i].name + ".plain.txt")) << plain[i].text;
    }
  }

  Tally oursClean, plainClean, oursDegraded, plainDegraded;
  std::map<std::string, std::pair<Tally, Tally>> perFault;
  int oursFields = 0, plainFields = 0, fieldCount = 0;
  std::vector<double> oursMs, plainMs;
  std::map<std::string, Fields> truths;
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    bool clean = page.fault == Fault::clean;
    (clean ? oursClean : oursDegraded).add(page.truth, ours[i].text);
    (clean ? plainClean : plainDegraded).add(page.truth, plain[i].text);
    perFault[faultName(page.fault)].first.add(page.truth, ours[i].text);
    perFault[faultName(page.fault)].second.add(page.truth, plain[i].text);
    if (!truths.count(page.source->name)) {
      truths[page.source->name] = fieldsOf(page.truth, std::nullopt);
    }
    const Fields& truth = truths[page.source->name];
    int oursRight = rightFields(fieldsOf(ours[i].text, ours[i].heading), truth);
    int plainRight = rightFields(fieldsOf(plain[i].text, std::nullopt), truth);
    oursFields += oursRight;
    plainFields += plainRight;
    fieldCount += 4;
    oursMs.push_back(ours[i].cpuMs);
    plainMs.push_back(plain[i].cpuMs);
    Tally oursPage, plainPage;
    oursPage.add(page.truth, ours[i].text);
    plainPage.add(page.truth, plain[i].text);
    std::printf("page %-22s CER ours %6.2f %%  plain %6.2f %%   fields ours %d/4  plain %d/4\n",
                page.name.c_str(), oursPage.rate(), plainPage.rate(), oursRight, plainRight);
  }

  std::printf("\nCorpus: %zu pages from %zu sample texts\n", pages.size(), std::size(kSources));
  for (const auto& [name, tallies] : perFault) {
    if (name == faultName(Fault::clean)) continue;  // reported below
    bench::report("recognition: character error rate, " + name + " pages", tallies.first.rate(),
                  "%", "plain tesseract", tallies.second.rate(), "%");
  }
  bench::report("recognition: character error rate, clean pages", oursClean.rate(), "%",
                "plain tesseract", plainClean.rate(), "%", "ratio <= 1");
  bench::report("recognition: character error rate, degraded pages", oursDegraded.rate(), "%",
                "plain tesseract", plainDegraded.rate(), "%", "ratio <= 0.5");
  bench::report("analysis of recognised pages: fields right (kind, date, total, sender)",
                100.0 * oursFields / fieldCount, "%", "plain tesseract",
                100.0 * plainFields / fieldCount, "%");
  bench::report("recognition: processor time per page (median)", median(oursMs), "ms",
                "plain tesseract", median(plainMs), "ms", "ratio <= 1.5");
  return 0;
}

}  // namespace
}  // namespace pendro

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--corpus" && i + 1 < argc) corpus = argv[++i];
  }
  try {
    return pendro::run(corpus);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
