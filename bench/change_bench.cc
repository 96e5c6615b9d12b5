// The cost of the note a change writes before its steps: renaming a
// document (note, move, record, note removed) against the same change
// without a note (the record written and the file moved), over a library
// of 200 documents on disk; and adding the parts of a split in one change
// against adding each part and then storing its analysis.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "library/document_library.h"
#include "report.h"
#include "testing/fake_file_system.h"

namespace {

namespace fs = std::filesystem;
using namespace pendro;

struct Library {
  Library() {
    std::string pattern = (fs::temp_directory_path() / "pendro-change-bench-XXXXXX").string();
    root = fs::path(::mkdtemp(pattern.data()));
    store = std::make_unique<DocumentLibrary>(root, false);
    for (int n = 0; n < 200; ++n) {
      Uuid id = Uuid::random();
      store->add(minimalPdf(1, 4000), "Brief " + std::to_string(n), 1, Date{7.3e8}, id);
      ids.push_back(id);
    }
    machineFileSystem().writeAtomically(root / "Documents" / ".ablage", "x");
  }
  ~Library() {
    store.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::unique_ptr<DocumentLibrary> store;
  std::vector<Uuid> ids;
};

Library& library() {
  static Library instance;
  return instance;
}

void renameWithNote(benchmark::State& state) {
  Library& l = library();
  int n = 0;
  for (auto _ : state) {
    l.store->rename(l.ids[0], n++ % 2 == 0 ? "Umbenannt A" : "Umbenannt B");
  }
}

// The same steps without a note: the library's lock, the document looked
// up and its record written (markForwarded), and one file moved.
void sameStepsWithoutNote(benchmark::State& state) {
  Library& l = library();
  const fs::path a = l.root / "Documents" / ".ablage", b = l.root / "Documents" / ".ablage 2";
  for (auto _ : state) {
    l.store->markForwarded(l.ids[1], "Steuerbüro");
    if (fs::exists(a)) {
      machineFileSystem().move(a, b);
    } else {
      machineFileSystem().move(b, a);
    }
  }
}

// The three parts of a scanned stack, with their analyses.
std::vector<DocumentLibrary::NewPart> stackParts() {
  std::vector<DocumentLibrary::NewPart> parts;
  for (int n = 0; n < 3; ++n) {
    DocumentInsight insight;
    insight.category = DocumentCategory::invoice;
    insight.title = "Rechnung";
    insight.issuer = "Stadtwerke";
    parts.push_back({minimalPdf(1, 40000), 1, Uuid::random(), insight,
                     std::string(3000, 'x') + std::to_string(n)});
  }
  return parts;
}

// A split into the library: three parts added in one change with its note
// (split --into-library), against adding each and then storing its
// analysis, as it was done before, each in a library of 200 documents.
void splitPartsWithNote(benchmark::State& state) {
  Library l;
  for (auto _ : state) l.store->addParts(stackParts(), Date{7.3e8});
}

void eachPartAddedThenAnalysed(benchmark::State& state) {
  Library l;
  for (auto _ : state) {
    for (const DocumentLibrary::NewPart& p : stackParts()) {
      l.store->add(p.pdf, std::nullopt, p.pageCount, Date{7.3e8}, p.id);
      l.store->setInsight(p.insight, p.text, p.id);
    }
  }
}

BENCHMARK(splitPartsWithNote)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(eachPartAddedThenAnalysed)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(renameWithNote)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(sameStepsWithoutNote)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  bench::Collector collector;
  bench::runBenchmarks(argc, argv, collector);
  bench::ifRan(collector, {"renameWithNote/min_time:2.000", "sameStepsWithoutNote/min_time:2.000"},
               [&] {
                 bench::report("rename of a document with its note, 200 documents",
                               collector.realMs("renameWithNote/min_time:2.000"), "ms",
                               "the same steps without a note",
                               collector.realMs("sameStepsWithoutNote/min_time:2.000"), "ms",
                               "ratio <= 1.2");
               });
  bench::ifRan(collector,
               {"splitPartsWithNote/min_time:1.000", "eachPartAddedThenAnalysed/min_time:1.000"},
               [&] {
                 bench::report("split of 3 parts into the library in one change with its note",
                               collector.realMs("splitPartsWithNote/min_time:1.000"), "ms",
                               "each part added, then its analysis stored",
                               collector.realMs("eachPartAddedThenAnalysed/min_time:1.000"), "ms",
                               "ratio <= 1.2");
               });
  return 0;
}
