// Field reading on realistic OCR pages: a till receipt, an invoice, a letter
// and a bank statement. One iteration reads all fields of one page; items per
// second are pages per second on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "report.h"
#include "separation/fields.h"
#include "separation/js_regex.h"
#include "testing/sample_pages.h"

namespace {

using pendro::PageSeparationFields::lese;

// A till receipt.
const std::u16string kBon = pendro::testing::samplePage("kassenbon");

// An invoice.
const std::u16string kRechnung = pendro::testing::samplePage("rechnung");

// A letter.
const std::u16string kBrief = pendro::testing::samplePage("brief");

// A bank statement.
const std::u16string kKontoauszug = pendro::testing::samplePage("kontoauszug");

const std::vector<std::u16string> kEigene = {u"Meine Firma GmbH", u"A+B (Beispiel)"};

void leseSeite(benchmark::State& state, std::u16string_view seite) {
  // Patterns are compiled on first use; that is not part of the measurement.
  benchmark::DoNotOptimize(lese(seite, kEigene, u"2024-12-31"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(lese(seite, kEigene, u"2024-12-31"));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LeseKassenbon(benchmark::State& state) { leseSeite(state, kBon); }
void BM_LeseRechnung(benchmark::State& state) { leseSeite(state, kRechnung); }
void BM_LeseBrief(benchmark::State& state) { leseSeite(state, kBrief); }
void BM_LeseKontoauszug(benchmark::State& state) { leseSeite(state, kKontoauszug); }

// The four pages in turn, as a scan of mixed paperwork brings them.
void BM_LeseGemischt(benchmark::State& state) {
  const std::u16string_view seiten[] = {kBon, kRechnung, kBrief, kKontoauszug};
  for (std::u16string_view s : seiten) benchmark::DoNotOptimize(lese(s, kEigene, u"2024-12-31"));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lese(seiten[i++ % 4], kEigene, u"2024-12-31"));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LeseKassenbon);
BENCHMARK(BM_LeseRechnung);
BENCHMARK(BM_LeseBrief);
BENCHMARK(BM_LeseKontoauszug);
BENCHMARK(BM_LeseGemischt);

}  // namespace

int main(int argc, char** argv) {
  pendro::bench::Collector c;
  pendro::bench::runBenchmarks(argc, argv, c);
  pendro::bench::reportRates(c,
                             {
                                 {"BM_LeseGemischt", "field reading (lese): mixed pages"},
                                 {"BM_LeseKassenbon", "field reading (lese): till receipt"},
                                 {"BM_LeseRechnung", "field reading (lese): invoice"},
                                 {"BM_LeseBrief", "field reading (lese): letter"},
                                 {"BM_LeseKontoauszug", "field reading (lese): bank statement"},
                             },
                             "pages/s", "value >= 500");
  return 0;
}
