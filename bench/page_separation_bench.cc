// The proposal of cuts for a stack of 200 scanned pages, built from the page
// streams of the separation corpus (invoices, receipts with card slips,
// letters, statements, blank pages, separator sheets). One iteration
// proposes the cuts for the whole stack; items per second are pages per
// second on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "report.h"
#include "separation/js_regex.h"
#include "separation/page_separation.h"
#include "separation/page_separation_corpus_testing.h"

namespace {

using namespace pendro::PageSeparation;

constexpr size_t kSeiten = 200;

struct Stapel {
  std::vector<std::u16string> seiten;
  std::vector<Size> groessen;
  std::vector<std::u16string> eigene;
};

std::filesystem::path corpusFolder() {
  return std::filesystem::path(PENDRO_SOURCE_DIR) / "src/separation/testdata/streams";
}

// The corpus streams one after the other, repeated until the stack holds
// 200 pages.
const Stapel& stapel() {
  static const Stapel s = [] {
    std::string error;
    const auto streams = corpus::loadStreams(corpusFolder(), &error);
    if (!error.empty() || streams.empty()) {
      std::fprintf(stderr, "cannot read the corpus in %s: %s\n", corpusFolder().c_str(),
                   error.c_str());
      std::exit(1);
    }
    Stapel st;
    st.eigene.push_back(u"Lindner Grafikdesign");
    while (st.seiten.size() < kSeiten) {
      for (const auto& stream : streams) {
        for (size_t i = 0; i < stream.pages.size() && st.seiten.size() < kSeiten; ++i) {
          st.seiten.push_back(pendro::jsFromUtf8(stream.pages[i]));
          st.groessen.push_back(stream.sizes ? (*stream.sizes)[i] : Size{595, 842});
        }
      }
    }
    return st;
  }();
  return s;
}

void BM_ProposeStackWithSizes(benchmark::State& state) {
  const Stapel& s = stapel();
  for (auto _ : state) {
    Proposal p = propose(s.seiten, std::span<const Size>(s.groessen), s.eigene, u"2024-12-31");
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.seiten.size()));
}
BENCHMARK(BM_ProposeStackWithSizes)->Unit(benchmark::kMillisecond);

void BM_ProposeStackWithoutSizes(benchmark::State& state) {
  const Stapel& s = stapel();
  for (auto _ : state) {
    Proposal p = propose(s.seiten, std::nullopt, s.eigene, u"2024-12-31");
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.seiten.size()));
}
BENCHMARK(BM_ProposeStackWithoutSizes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  pendro::bench::Collector c;
  pendro::bench::runBenchmarks(argc, argv, c);
  pendro::bench::reportRates(
      c,
      {
          {"BM_ProposeStackWithSizes", "page separation: 200-page stack, with page sizes"},
          {"BM_ProposeStackWithoutSizes", "page separation: 200-page stack, without page sizes"},
      },
      "pages/s", "value >= 500");
  return 0;
}
