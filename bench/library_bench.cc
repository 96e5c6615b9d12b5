// Listing a library of 10,000 documents with DocumentLibrary::documents(),
// side by side with the floor of any such listing: reading every record file
// whole once (what `cat Records/*.json > /dev/null` does). The library is
// generated in a temporary folder first (records of about 1.5 KB with a full
// analysis, text sidecars of about 4 KB, small PDFs) and removed at the end.
// The floor is measured in process (list the folder, read each file) and as
// the shell command itself. Times are wall-clock times: documents() reads
// and decodes on several threads. The peak memory of the whole process is
// printed after the runs.
//
// Run: bash scripts/bench.sh library_bench (or build/bench/library_bench).
// PENDRO_BENCH_DOCUMENTS sets another library size; PENDRO_BENCH_LIBRARY
// names a folder to generate the library in (once) and keep. With the
// argument --generate-only the program only generates that library; the
// large-library benchmark makes its libraries so.
//
// Every 500th document has a payment deadline between 10 days before and
// 70 days after the time of generation, so that the deadline view of a large
// library has a page of lines to show; the others' deadlines lie in 2023.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/document_library.h"
#include "report.h"
#include "testing/fake_file_system.h"

namespace {

namespace fs = std::filesystem;
using namespace pendro;

fs::path gRoot;

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// An analysis as the rule analyzer writes it for an invoice.
DocumentInsight insightFor(int i, Date generated) {
  DocumentInsight in;
  in.category = static_cast<DocumentCategory>(i % 13);
  in.title = "Rechnung Stadtwerke Musterstadt Abschlag " + std::to_string(i);
  in.issuer = "Stadtwerke Musterstadt GmbH";
  in.documentDate = Date{7.0e8 + i * 3600.0};
  in.amount = Decimal::parse(std::to_string(10 + i % 990) + ".95");
  in.currency = "EUR";
  in.summary =
      "Abschlagsrechnung für Strom und Gas für den Zeitraum Mai bis Juni. Der Betrag wird "
      "zum Fälligkeitsdatum per Lastschrift vom angegebenen Konto eingezogen. Bei Fragen "
      "wenden Sie sich an den Kundenservice unter der angegebenen Rufnummer.";
  in.keywords = {"Strom", "Gas", "Abschlag", "Stadtwerke", "Lastschrift", "Energie", "Zähler"};
  DocumentFacts f;
  f.references = {{"Rechnungsnummer", "RE-2024-" + std::to_string(100000 + i)},
                  {"Kundennummer", "KD-" + std::to_string(4711000 + i)},
                  {"Vertragskonto", "VK 1234 5678 90"}};
  f.deadlines = {{"Zahlung fällig", Date{7.0e8 + (i % 5000) * 3600.0 + 14 * 86400.0}}};
  if (i % 500 == 0)
    f.deadlines[0].date = generated.plusSeconds(((i / 500 * 7) % 80 - 10) * 86400.0);
  f.amounts = {{"Nettobetrag", *Decimal::parse("42.00"), "EUR"},
               {"Umsatzsteuer", *Decimal::parse("7.98"), "EUR"},
               {"Gesamtbetrag", *Decimal::parse("49.98"), "EUR"}};
  f.taxRate = Decimal::parse("19");
  f.iban = "DE89370400440532013000";
  f.paymentMethod = "Lastschrift";
  f.lineItems = {{"Arbeitspreis Strom", *Decimal::parse("30.00")},
                 {"Grundpreis Strom", *Decimal::parse("12.00")}};
  f.nextStep = "Nichts zu tun: der Betrag wird abgebucht.";
  in.facts = f;
  in.engine = DocumentInsight::Engine::rules;
  in.version = 12;
  in.analyzedAt = Date{7.1e8 + i};
  return in;
}

std::string textFor(int i) {
  std::string text;
  while (text.size() < 4000) {
    text += "Stadtwerke Musterstadt GmbH · Hauptstraße 1 · 12345 Musterstadt. Rechnung Nr. " +
            std::to_string(i) + ". Abschlag Strom und Gas, fällig zum 15. des Monats.\n";
  }
  return text;
}

void generateLibrary(const fs::path& root, int count) {
  fs::create_directories(root / "Documents");
  fs::create_directories(root / "Records");
  const std::string pdfs[] = {minimalPdf(1), minimalPdf(2), minimalPdf(3)};
  const Date generated = Date::now();
  size_t recordBytes = 0;
  for (int i = 0; i < count; ++i) {
    const std::string filename = "Rechnung Stadtwerke " + std::to_string(i) + ".pdf";
    const std::string& pdf = pdfs[i % 3];
    writeFile(root / "Documents" / filename, pdf);
    DocumentRecord r;
    r.id = Uuid::random();
    r.filename = filename;
    r.date = Date{7.2e8 + i * 60.0};
    r.pageCount = i % 3 + 1;
    r.insight = insightFor(i, generated);
    r.nameChosen = false;
    r.namedByUser = false;
    r.originalName = "Scan 2024-05-01 10.00.00";
    r.byteCount = static_cast<int64_t>(pdf.size());
    std::string json = encodeRecord(r);
    recordBytes += json.size();
    writeFile(root / "Records" / (r.id.toString() + ".json"), json);
    writeFile(root / "Records" / (r.id.toString() + ".txt"), textFor(i));
  }
  std::printf("Library of %d documents in %s, records %.0f bytes on average\n", count, root.c_str(),
              static_cast<double>(recordBytes) / count);
}

// The floor: list Records and read every record file whole.
void BM_ReadEveryRecordFile(benchmark::State& state) {
  const fs::path records = gRoot / "Records";
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    size_t files = 0, bytes = 0;
    DIR* dir = ::opendir(records.c_str());
    while (struct dirent* d = ::readdir(dir)) {
      std::string_view name = d->d_name;
      if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
      int fd = ::openat(::dirfd(dir), d->d_name, O_RDONLY | O_CLOEXEC);
      ssize_t n;
      while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) bytes += static_cast<size_t>(n);
      ::close(fd);
      ++files;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(bytes);
    state.counters["files"] = static_cast<double>(files);
  }
}
BENCHMARK(BM_ReadEveryRecordFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same floor as a shell would measure it, process start included.
void BM_CatRecordFiles(benchmark::State& state) {
  const std::string command = "cd '" + gRoot.string() + "' && cat Records/*.json > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
}
BENCHMARK(BM_CatRecordFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// What every list, search and get call of the access service does first.
void BM_Documents(benchmark::State& state) {
  DocumentLibrary library(gRoot, false);
  for (auto _ : state) {
    std::vector<StoredDocument> docs = library.documents();
    benchmark::DoNotOptimize(docs.data());
    state.counters["documents"] = static_cast<double>(docs.size());
  }
}
BENCHMARK(BM_Documents)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh store each time, as one command-line call makes it.
void BM_DocumentsOfANewStore(benchmark::State& state) {
  for (auto _ : state) {
    DocumentLibrary library(gRoot, false);
    benchmark::DoNotOptimize(library.documents().size());
  }
}
BENCHMARK(BM_DocumentsOfANewStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a search does besides: the full texts of all documents.
void BM_TextsOfAllDocuments(benchmark::State& state) {
  DocumentLibrary library(gRoot, false);
  std::vector<Uuid> ids;
  for (const StoredDocument& d : library.documents()) ids.push_back(d.id);
  for (auto _ : state) {
    std::map<Uuid, std::string> texts = library.texts(ids);
    state.counters["texts"] = static_cast<double>(texts.size());
  }
}
BENCHMARK(BM_TextsOfAllDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

double peakMegabytes() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  int count = 10000;
  if (const char* env = std::getenv("PENDRO_BENCH_DOCUMENTS")) count = std::atoi(env);
  const char* keep = std::getenv("PENDRO_BENCH_LIBRARY");
  const bool generateOnly = argc > 1 && std::string(argv[1]) == "--generate-only";
  if (generateOnly && keep == nullptr) {
    std::fprintf(stderr, "--generate-only needs PENDRO_BENCH_LIBRARY\n");
    return 2;
  }
  if (keep != nullptr) {
    gRoot = keep;
    if (!fs::exists(gRoot / "Records")) generateLibrary(gRoot, count);
  } else {
    std::string pattern = (fs::temp_directory_path() / "pendro-library-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    gRoot = pattern;
    generateLibrary(gRoot, count);
  }
  if (generateOnly) return 0;
  std::printf("Peak memory after generating: %.1f MB\n", peakMegabytes());

  using pendro::bench::ifRan;
  using pendro::bench::report;
  pendro::bench::Collector c;
  pendro::bench::runBenchmarks(argc, argv, c);
  const std::string size = std::to_string(count / 1000) + "k";
  const char* floor = "BM_ReadEveryRecordFile/real_time";
  const char* warm = "BM_Documents/real_time";
  const char* fresh = "BM_DocumentsOfANewStore/real_time";
  const char* cat = "BM_CatRecordFiles/real_time";
  const char* texts = "BM_TextsOfAllDocuments/real_time";
  ifRan(c, {warm, floor}, [&] {
    report("store: documents() of " + size + " documents", c.realMs(warm), "ms",
           "reading every record file in process", c.realMs(floor), "ms", "ratio <= 2");
  });
  ifRan(c, {fresh, cat}, [&] {
    report("store: documents() of a new store, " + size + " documents", c.realMs(fresh), "ms",
           "cat Records/*.json", c.realMs(cat), "ms");
  });
  ifRan(c, {texts, floor}, [&] {
    report("store: texts of all " + size + " documents", c.realMs(texts), "ms",
           "reading every record file in process", c.realMs(floor), "ms");
  });
  ifRan(c, {warm}, [&] {
    report("store: peak memory of the benchmark process, " + size + " documents", peakMegabytes(),
           "MB", "value <= 100");
  });
  std::error_code ec;
  if (keep == nullptr) fs::remove_all(gRoot, ec);
  return 0;
}
