// Splitting a scanned stack side by side with the tesseract command:
//   - `pendro split` on a stack of 20 image-only pages (ten invoices of two
//     pages each, drawn as a scanner delivers them, no text layer), which
//     recognises every page;
//   - the `tesseract` command on the same 20 page images (as pdfimages takes
//     them out of the stack), one after the other, as a script would run it.
// Both include starting their processes and loading the language data. The
// two alternate for a few rounds (PENDRO_BENCH_ROUNDS, default 3); the
// medians of the wall times are compared, and the processor time of the
// child processes is shown beside them (a busy machine disturbs it less).
//
// Prints a line for a report collector:
//   REPORT split_20_image_pages | <s> s | tesseract_20_images_one_by_one | <s> s
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/pdf_writer_testing.h"
#include "platform/scanned_page_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

constexpr int kInvoices = 10;  // of two pages each

testing::PdfPageSpec invoicePage(int invoice, int page) {
  static const char* kSenders[kInvoices] = {
      "Elektro Brandt GmbH",        "Schreinerei Holzwurm GmbH", "Stadtwerke Musterstadt GmbH",
      "Malerbetrieb Farbenfroh KG", "Sanitär Wasserlauf GmbH",   "Dachdecker Ziegelrot GmbH",
      "Gartenbau Grünblatt GmbH",   "IT-Service Bitwerk GmbH",   "Fensterbau Klarsicht GmbH",
      "Heizungsbau Warmfuß GmbH"};
  testing::PdfPageSpec p;
  double y = 790;
  auto line = [&](const std::string& text, double size = 11, bool bold = false) {
    p.runs.push_back({64, y, size, text, bold});
    y -= size * 1.6;
  };
  const std::string number = "2026-" + std::to_string(4100 + invoice);
  line(std::string(kSenders[invoice]) + " \u00b7 Hauptstra\u00dfe " + std::to_string(invoice + 3) +
           " \u00b7 04107 Leipzig",
       9);
  y -= 30;
  if (page == 1) {
    line("Herrn Max Mustermann");
    line("Lindenweg 7");
    line("81375 M\u00fcnchen");
    y -= 24;
    line("Rechnung", 22, true);
  }
  line("Rechnungsnummer: " + number);
  line("Rechnungsdatum: " + std::to_string(10 + invoice) + ".11.2026");
  line("Seite " + std::to_string(page) + " von 2");
  y -= 16;
  for (int pos = 1; pos <= 14; ++pos) {
    int n = (page - 1) * 14 + pos;
    line(std::to_string(n) + "   Leistung " + std::to_string(n) +
         ": Arbeitszeit und Material vor Ort   " + std::to_string(40 + (n * 7 + invoice) % 90) +
         ",00 EUR");
  }
  if (page == 2) {
    y -= 12;
    line("Gesamtbetrag   " + std::to_string(1800 + invoice * 37) + ",00 EUR", 12, true);
    line("Zahlbar bis 15.12.2026 ohne Abzug.");
  }
  return p;
}

struct Work {
  fs::path dir;
  fs::path stack;
  std::vector<fs::path> images;
};

// Runs a command as runQuietly does; its wall and processor time in
// seconds. Throws when it fails.
std::pair<double, double> run(std::vector<std::string> args,
                              std::vector<std::string> extraEnv = {}) {
  const std::string name = args.front();
  std::optional<bench::ChildTimes> t = bench::runQuietly(std::move(args), std::move(extraEnv));
  if (!t) throw std::runtime_error(name + " failed");
  return {t->wallSeconds, t->cpuSeconds};
}

Work prepare() {
  Work w;
  w.dir = fs::temp_directory_path() / ("pendro-split-bench-" + std::to_string(::getpid()));
  fs::create_directories(w.dir);
  testing::PdfSpec spec;
  uint32_t seed = 1;
  for (int i = 0; i < kInvoices; ++i) {
    for (int page = 1; page <= 2; ++page)
      spec.pages.push_back(testing::scannedPage(invoicePage(i, page), seed++));
  }
  w.stack = w.dir / "stapel.pdf";
  std::ofstream(w.stack, std::ios::binary) << testing::writePdf(spec);
  run({"pdfimages", "-png", w.stack.string(), (w.dir / "seite").string()});
  for (const auto& e : fs::directory_iterator(w.dir)) {
    if (e.path().extension() == ".png") w.images.push_back(e.path());
  }
  std::sort(w.images.begin(), w.images.end());
  if (w.images.size() != 2 * kInvoices) throw std::runtime_error("pdfimages gave no 20 images");
  return w;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Wall and processor times of the runs of one contender, in seconds.
struct Times {
  std::vector<double> wall, cpu;
  void add(std::pair<double, double> t) {
    wall.push_back(t.first);
    cpu.push_back(t.second);
  }
};

}  // namespace
}  // namespace pendro

int main() {
  using namespace pendro;
  const char* env = std::getenv("PENDRO_BENCH_ROUNDS");
  const int rounds = std::max(1, env ? std::atoi(env) : 3);
  Work w = prepare();
  // What the split finds, once, untimed: ten documents of two pages.
  std::string command = std::string("'") + PENDRO_PATH + "' split '" + w.stack.string() + "'";
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, out)) std::printf("pendro split: %s", line);
    while (std::fgets(line, sizeof line, out)) {
    }
    ::pclose(out);
  }
  // The tesseract command as it comes, and once more kept to one thread
  // (its OpenMP teams cost more than they bring on a busy machine).
  const std::vector<std::pair<std::string, std::vector<std::string>>> contenders = {
      {"pendro split", {}},
      {"tesseract x20", {}},
      {"tesseract x20, 1 thread", {"OMP_THREAD_LIMIT=1"}}};
  std::vector<Times> times(contenders.size());
  for (int r = 1; r <= rounds; ++r) {
    times[0].add(run({PENDRO_PATH, "split", w.stack.string()}));
    for (size_t c = 1; c < contenders.size(); ++c) {
      std::pair<double, double> sum{0, 0};
      for (const fs::path& image : w.images) {
        auto [wall, cpu] =
            run({"tesseract", image.string(), "stdout", "-l", "deu+eng"}, contenders[c].second);
        sum.first += wall;
        sum.second += cpu;
      }
      times[c].add(sum);
    }
    std::printf("round %d:", r);
    for (size_t c = 0; c < contenders.size(); ++c) {
      std::printf("  %s %.2f s (cpu %.2f s)", contenders[c].first.c_str(), times[c].wall.back(),
                  times[c].cpu.back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  const double split = median(times[0].wall);
  for (size_t c = 0; c < contenders.size(); ++c) {
    std::printf("median %s: %.2f s wall, %.2f s cpu, split/this %.2f\n",
                contenders[c].first.c_str(), median(times[c].wall), median(times[c].cpu),
                split / median(times[c].wall));
  }
  std::printf("REPORT split_20_image_pages | %.2f s | tesseract_20_images_one_by_one | %.2f s\n",
              split, median(times[1].wall));
  std::printf(
      "REPORT split_20_image_pages | %.2f s | tesseract_20_images_one_by_one_one_thread | %.2f s\n",
      split, median(times[2].wall));
  fs::remove_all(w.dir);
  return 0;
}
