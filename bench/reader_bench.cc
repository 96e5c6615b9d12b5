// Reading PDFs side by side with the poppler and tesseract command-line
// tools on the same input:
//   - the text layer of four pages (of six) against `pdftotext -l 4`;
//   - recognising one page image of 2400 pixels against `tesseract` on the
//     same image saved as PNG.
// The command runs include starting the process; ours include loading the
// document or the language data, except the "Warm" run, which keeps one
// recognizer loaded. Besides the wall time each run reports cpu_ms, the
// processor time of all threads (ours) or of the child process (commands)
// per iteration, which a busy machine disturbs less.
#include <allheaders.h>
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/pdf_document.h"
#include "platform/pdf_writer_testing.h"
#include "platform/text_recognizer.h"
#include "report.h"
#include "understanding/document_reader.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

const fs::path& workDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("pendro-reader-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Six full pages of invoice text.
const fs::path& textPdf() {
  static const fs::path path = [] {
    testing::PdfSpec spec;
    for (int page = 1; page <= 6; ++page) {
      testing::PdfPageSpec p;
      p.runs.push_back({72, 790, 16, "Rechnung Seite " + std::to_string(page) + " von 6", true});
      for (int line = 0; line < 48; ++line) {
        double y = 760 - line * 14.5;
        int n = page * 100 + line;
        p.runs.push_back({72, y, 10,
                          "Position " + std::to_string(n) + " Wartung der Anlage, " +
                              "Material und Arbeitszeit am 12.03.2024"});
        p.runs.push_back({450, y, 10, std::to_string(n % 97 + 3) + ",50 €"});
      }
      spec.pages.push_back(p);
    }
    fs::path out = workDir() / "six_text_pages.pdf";
    std::ofstream(out, std::ios::binary) << testing::writePdf(spec);
    return out;
  }();
  return path;
}

const fs::path kScan =
    fs::path(PENDRO_SOURCE_DIR) / "src/understanding/testdata/reader/scanned_invoice.pdf";

// The scanned invoice rendered as the reader renders it.
const Bitmap& pageImage() {
  static const Bitmap image = [] {
    auto doc = openPdf(kScan);
    if (!doc) throw std::runtime_error("missing " + kScan.string());
    auto bitmap = DocumentReader::render(*doc->page(0));
    if (!bitmap) throw std::runtime_error("cannot render the scan");
    return *bitmap;
  }();
  return image;
}

// The same image as a PNG for the tesseract command.
const fs::path& pagePng() {
  static const fs::path path = [] {
    const Bitmap& b = pageImage();
    PIX* pix = pixCreate(b.width, b.height, 32);
    for (int y = 0; y < b.height; ++y) {
      const uint8_t* p = b.row(y);
      for (int x = 0; x < b.width; ++x, p += 4) {
        l_uint32 v;
        composeRGBPixel(p[0], p[1], p[2], &v);
        pixSetPixel(pix, x, y, v);
      }
    }
    pixSetResolution(pix, b.pixelsPerInch, b.pixelsPerInch);
    fs::path out = workDir() / "page.png";
    pixWrite(out.c_str(), pix, IFF_PNG);
    pixDestroy(&pix);
    return out;
  }();
  return path;
}

// Processor time of the whole process so far, in milliseconds.
double processCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs a command with its output thrown away and adds its processor time
// to `cpuMs`; false when it fails.
bool run(std::vector<std::string> args, double& cpuMs) {
  std::optional<bench::ChildTimes> t = bench::runQuietly(std::move(args));
  if (t) cpuMs += t->cpuSeconds * 1e3;
  return t.has_value();
}

void BM_ReaderFourTextPages(benchmark::State& state) {
  const fs::path& pdf = textPdf();
  size_t chars = 0;
  double cpu = processCpuMs();
  for (auto _ : state) {
    ReadDocument doc = DocumentReader::read(pdf);
    chars = doc.text.size();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["cpu_ms"] = (processCpuMs() - cpu) / state.iterations();
  state.counters["text_bytes"] = static_cast<double>(chars);
}
BENCHMARK(BM_ReaderFourTextPages)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PdftotextFourPages(benchmark::State& state) {
  const std::string pdf = textPdf().string();
  const std::string out = (workDir() / "pdftotext.txt").string();
  double cpu = 0;
  for (auto _ : state) {
    if (!run({"pdftotext", "-l", "4", pdf, out}, cpu)) {
      state.SkipWithError("pdftotext failed");
      break;
    }
  }
  state.counters["cpu_ms"] = cpu / state.iterations();
}
BENCHMARK(BM_PdftotextFourPages)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RecognizePage(benchmark::State& state) {
  const Bitmap& image = pageImage();
  double cpu = processCpuMs();
  for (auto _ : state) {
    TesseractRecognizer recognizer;  // loads the language data, as the command does
    auto documents = recognizer.recognize(image);
    benchmark::DoNotOptimize(documents);
  }
  state.counters["cpu_ms"] = (processCpuMs() - cpu) / state.iterations();
  state.counters["pixels"] = static_cast<double>(image.width) * image.height;
}
BENCHMARK(BM_RecognizePage)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecognizePageWarm(benchmark::State& state) {
  const Bitmap& image = pageImage();
  TesseractRecognizer recognizer;
  recognizer.recognize(image);
  double cpu = processCpuMs();
  for (auto _ : state) {
    auto documents = recognizer.recognize(image);
    benchmark::DoNotOptimize(documents);
  }
  state.counters["cpu_ms"] = (processCpuMs() - cpu) / state.iterations();
}
BENCHMARK(BM_RecognizePageWarm)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TesseractCommand(benchmark::State& state) {
  const std::string png = pagePng().string();
  const std::string out = (workDir() / "tesseract-out").string();
  double cpu = 0;
  for (auto _ : state) {
    if (!run({"tesseract", png, out, "-l", "deu+eng"}, cpu)) {
      state.SkipWithError("tesseract failed");
      break;
    }
  }
  state.counters["cpu_ms"] = cpu / state.iterations();
}
BENCHMARK(BM_TesseractCommand)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pendro

int main(int argc, char** argv) {
  using pendro::bench::ifRan;
  using pendro::bench::report;
  pendro::bench::Collector c;
  pendro::bench::runBenchmarks(argc, argv, c);
  // Wall time beside the reference's, then both processor times.
  auto reportTimes = [&](const char* run, const std::string& figure, const char* reference,
                         const std::string& referenceName, const std::string& goal) {
    ifRan(c, {run, reference}, [&] {
      report(figure, c.realMs(run), "ms", referenceName, c.realMs(reference), "ms", goal);
      report(figure + ", processor time", c.counter(run, "cpu_ms"), "ms",
             referenceName + ", processor time", c.counter(reference, "cpu_ms"), "ms");
    });
  };
  reportTimes("BM_ReaderFourTextPages/real_time", "reader: text of 4 PDF pages",
              "BM_PdftotextFourPages/real_time", "pdftotext -l 4", "ratio <= 1.3");
  const char* warm = "BM_RecognizePageWarm/iterations:5/real_time";
  const char* tesseract = "BM_TesseractCommand/iterations:5/real_time";
  reportTimes("BM_RecognizePage/iterations:5/real_time", "recognition: one 2400-px page", tesseract,
              "tesseract command", "ratio <= 1.2");
  ifRan(c, {warm, tesseract}, [&] {
    report("recognition: one page, recognizer loaded", c.realMs(warm), "ms", "tesseract command",
           c.realMs(tesseract), "ms");
  });
  std::filesystem::remove_all(pendro::workDir());
  return 0;
}
