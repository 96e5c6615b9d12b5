// Reading real-looking receipt scans (bench/receipt_set.h): each receipt
// is stored as a one-page PDF holding its scan (JPEG, colour), drawn by
// the reader as any scan is, and read twice: by our recognizer (the page
// prepared, then tesseract, the words laid out in rows) and by plain
// tesseract (German and English, automatic layout, the image as it
// stands). It prints, as REPORT lines (bench/README.md):
//   - the word recall (the share of the printed words found in what was
//     read, each word counted as often as it is printed), of both, over
//     the set, and the number of pages where ours falls more than 2 points
//     below plain's;
//   - how often the analysis of what was read finds the total, the date
//     and the store that it finds on the true text, analysed as if the
//     slip was scanned three days after purchase;
//   - the median processor time per page of both.
// `--write DIR` also stores every scan (PNG) with its true text and what
// both read (and, with `--generate-only`, only the scans as PDFs);
// `--count N` sets the number of receipts (default 24); `--only I,J,...`
// reads only those receipts of the set (counted from 0). With
// PENDRO_DEBUG=1 it prints, page by page, what our recognizer decided.
#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <time.h>
#include <unistd.h>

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
#include "platform/pdf_document.h"
#include "platform/pdf_writer_testing.h"
#include "platform/text_recognizer.h"
#include "receipt_set.h"
#include "report.h"
#include "understanding/document_reader.h"
#include "understanding/rule_analyzer.h"
#include "understanding/sample_documents_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeed = 20261218;

struct Page {
  bench::Receipt receipt;
  fs::path pdf;
  fs::path png;
};

fs::path storeScan(const bench::ScannedReceipt& scanned, const fs::path& dir) {
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMemJpeg(&data, &size, scanned.scan.get(), 85, 0) != 0) {
    throw std::runtime_error("cannot compress a receipt scan");
  }
  testing::PdfImage image;
  image.width = pixGetWidth(scanned.scan.get());
  image.height = pixGetHeight(scanned.scan.get());
  image.colorSpace = "DeviceRGB";
  image.filter = "DCTDecode";
  image.data.assign(reinterpret_cast<char*>(data), size);
  lept_free(data);
  testing::PdfPageSpec page;
  page.mediaBox = {0, 0, image.width * 72.0 / scanned.dpi, image.height * 72.0 / scanned.dpi};
  page.image = image;
  testing::PdfSpec spec;
  spec.pages = {page};
  fs::path pdf = dir / (scanned.receipt.name + ".pdf");
  std::ofstream(pdf, std::ios::binary) << testing::writePdf(spec);
  return pdf;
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

// Plain tesseract as the `tesseract` command calls it.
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

// ---- Measures -------------------------------------------------------------------

std::map<std::string, int> wordsOf(const std::string& text) {
  std::map<std::string, int> words;
  for (const std::string& w : text::split(text::nfc(text), " ")) {
    for (const std::string& piece : text::split(w, "\n")) {
      std::string t = text::trim(piece);
      if (!t.empty()) ++words[t];
    }
  }
  return words;
}

// The share of the printed words found in what was read, in %.
double wordRecall(const std::string& truth, const std::string& read) {
  std::map<std::string, int> printed = wordsOf(truth), found = wordsOf(read);
  int all = 0, hits = 0;
  for (const auto& [word, count] : printed) {
    all += count;
    auto it = found.find(word);
    if (it != found.end()) hits += std::min(count, it->second);
  }
  return all ? 100.0 * hits / all : 100;
}

struct Fields {
  std::optional<Date> date;
  std::optional<Decimal> total;
  std::optional<std::string> store;
};

Fields fieldsOf(const std::string& text, const std::optional<std::string>& heading,
                const bench::Receipt& r) {
  // Scanned three days after the purchase.
  const Date now = samples::berlinNoon(r.year, r.month, r.day).plusSeconds(3 * 86400);
  ReadDocument doc = DocumentReader::facts(text::nfc(text), heading, true);
  DocumentInsight insight = RuleAnalyzer::analyze(doc, now);
  return {insight.documentDate, insight.amount, insight.issuer};
}

struct FieldTally {
  int total = 0, date = 0, store = 0;
  void add(const Fields& got, const Fields& truth) {
    total += truth.total && got.total == truth.total;
    date += truth.date && got.date == truth.date;
    store += truth.store && got.store == truth.store;
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int run(int count, const std::vector<int>& only, const std::optional<fs::path>& out,
        bool generateOnly) {
  if (const char* debug = std::getenv("PENDRO_DEBUG"); debug && std::string(debug) == "1") {
    setRecognitionDiagnostics([](const std::string& m) { std::cerr << m << std::endl; });
  }
  fs::path dir = fs::temp_directory_path() / ("pendro-receipts-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  if (out) fs::create_directories(*out);
  std::vector<Page> pages;
  for (int i = 0; i < count; ++i) {
    if (!only.empty() && std::find(only.begin(), only.end(), i) == only.end()) continue;
    bench::ScannedReceipt scanned = bench::makeReceipt(kSeed, i);
    Page page{scanned.receipt, storeScan(scanned, out ? *out : dir), {}};
    if (out) {
      pixWrite((*out / (page.receipt.name + ".png")).c_str(), scanned.scan.get(), IFF_PNG);
      std::ofstream(*out / (page.receipt.name + ".txt")) << page.receipt.truth;
    }
    pages.push_back(std::move(page));
  }
  if (generateOnly) return 0;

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

  double oursRecall = 0, plainRecall = 0;
  int pagesBelow = 0;
  FieldTally oursFields, plainFields, truthFields;
  std::vector<double> oursMs, plainMs;
  for (size_t i = 0; i < pages.size(); ++i) {
    const bench::Receipt& r = pages[i].receipt;
    if (out) {
      std::ofstream(*out / (r.name + ".ours.txt")) << ours[i].text;
      std::ofstream(*out / (r.name + ".plain.txt")) << plain[i].text;
    }
    double o = wordRecall(r.truth, ours[i].text), p = wordRecall(r.truth, plain[i].text);
    oursRecall += o;
    plainRecall += p;
    pagesBelow += o < p - 2;
    Fields truth = fieldsOf(r.truth, std::nullopt, r);
    Fields o2 = fieldsOf(ours[i].text, ours[i].heading, r);
    Fields p2 = fieldsOf(plain[i].text, std::nullopt, r);
    oursFields.add(o2, truth);
    plainFields.add(p2, truth);
    truthFields.add(truth, truth);
    oursMs.push_back(ours[i].cpuMs);
    plainMs.push_back(plain[i].cpuMs);
    // Per field, ours then plain's: right (+), wrong (-), or not found on
    // the true text either (.).
    auto mark = [](const auto& truthField, const auto& got) {
      return !truthField ? "." : got == truthField ? "+" : "-";
    };
    std::printf(
        "page %-10s recall ours %5.1f %%  plain %5.1f %%  total %s%s date %s%s store %s%s  "
        "%6.0f ms %6.0f ms  (%s)\n",
        r.name.c_str(), o, p, mark(truth.total, o2.total), mark(truth.total, p2.total),
        mark(truth.date, o2.date), mark(truth.date, p2.date), mark(truth.store, o2.store),
        mark(truth.store, p2.store), ours[i].cpuMs, plain[i].cpuMs, r.faults.c_str());
  }
  const double n = static_cast<double>(pages.size());
  std::printf(
      "\nSet: %zu receipts; on the true text the rules find %d totals, %d dates, %d "
      "stores\n",
      pages.size(), truthFields.total, truthFields.date, truthFields.store);
  bench::report("receipts: word recall (mean per page)", oursRecall / n, "%", "plain tesseract",
                plainRecall / n, "%", "ratio >= 1");
  bench::report("receipts: pages read more than 2 points worse than plain tesseract", pagesBelow,
                "pages", "value <= 0");
  auto share = [&](int right) { return 100.0 * right / n; };
  bench::report("receipts: total as on the true text", share(oursFields.total), "%",
                "plain tesseract", share(plainFields.total), "%", "ratio >= 1");
  bench::report("receipts: date as on the true text", share(oursFields.date), "%",
                "plain tesseract", share(plainFields.date), "%", "ratio >= 1");
  bench::report("receipts: store as on the true text", share(oursFields.store), "%",
                "plain tesseract", share(plainFields.store), "%", "ratio >= 1");
  bench::report("receipts: processor time per page (median)", median(oursMs), "ms",
                "plain tesseract", median(plainMs), "ms", "ratio <= 1.5");
  return 0;
}

}  // namespace
}  // namespace pendro

int main(int argc, char** argv) {
  // Tesseract spreads part of its work over OpenMP helper threads, whose
  // time the per-thread clock does not see; the limit is read when the
  // library loads, so the program starts itself anew with it set, and each
  // engine does all its work on the thread that measures it.
  if (const char* limit = std::getenv("OMP_THREAD_LIMIT"); !limit || std::string(limit) != "1") {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    std::cerr << "receipt_recognition_bench kann sich nicht neu starten.\n";
    return 1;
  }
  std::optional<std::filesystem::path> out;
  int count = 24;
  bool generateOnly = false;
  std::vector<int> only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--write" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      for (const std::string& n : pendro::text::split(argv[++i], ","))
        only.push_back(std::atoi(n.c_str()));
    } else if (a == "--generate-only") {
      generateOnly = true;
    } else if (a == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else {
      std::cerr << "Aufruf: receipt_recognition_bench [--count N] [--only I,J,...] "
                   "[--write ORDNER] [--generate-only]\n";
      return 2;
    }
  }
  try {
    return pendro::run(std::max(1, count), only, out, generateOnly && out);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
