// The proposal of cuts for a scanned stack, on pages, page sizes and own
// company names of any content, written as the streams of the separation
// corpus (its files are the seeds): the cuts stand in ascending order
// between the pages, each with its reasons, and the page ranges of the
// cuts cover the stack once.
#include "fuzz/fuzz_support.h"
#include "separation/page_separation.h"
#include "separation/page_separation_corpus_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace separation = pendro::PageSeparation;
  std::string error;
  const separation::corpus::Stream stream =
      separation::corpus::parseStream("fuzz", std::string(pendro::fuzz::bytes(data, size)), &error);
  if (stream.pages.size() > 64) return 0;  // a stack, not a book
  std::optional<std::span<const separation::Size>> sizes;
  if (stream.sizes) sizes = *stream.sizes;
  const separation::Proposal proposal =
      separation::propose(stream.pages, sizes, stream.ownNames, "2024-06-30");

  const int pages = static_cast<int>(stream.pages.size());
  std::vector<int> cuts;
  for (const separation::Cut& cut : proposal.cuts) {
    PENDRO_FUZZ_CHECK(cut.beforePage >= 2 && cut.beforePage <= pages);
    PENDRO_FUZZ_CHECK(cuts.empty() || cuts.back() < cut.beforePage);
    PENDRO_FUZZ_CHECK(!cut.reasons.empty() && cut.reason == cut.reasons.front());
    cuts.push_back(cut.beforePage);
  }
  const std::vector<separation::PageRange> ranges = separation::ranges(pages, cuts);
  PENDRO_FUZZ_CHECK(ranges.size() == (pages == 0 ? 0 : cuts.size() + 1));
  int next = 1;
  for (const separation::PageRange& range : ranges) {
    PENDRO_FUZZ_CHECK(range.first == next && range.first <= range.last);
    next = range.last + 1;
  }
  PENDRO_FUZZ_CHECK(pages == 0 || next == pages + 1);
  return 0;
}
