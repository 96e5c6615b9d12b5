// Runs the proposal over the corpus of page streams in testdata/streams and
// reports how well the proposed cuts match the true document boundaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "separation/page_separation.h"
#include "separation/page_separation_corpus_testing.h"

namespace pendro::PageSeparation::corpus {
namespace {

// The folder is built from the PENDRO_SOURCE_DIR macro, which the build has to define as the root
// above src.
std::filesystem::path corpusFolder() {
  return std::filesystem::path(PENDRO_SOURCE_DIR) / "src/separation/testdata/streams";
}

// The date the corpus is read on, so that its figures never change with the
// calendar.
constexpr std::string_view kHeute = "2024-12-31";

// A single text exercises a comment, an own name, a blank line inside a page, an empty page and a
// CR line end.
TEST(PageSeparationCorpusTest, ParsesTheStreamFormat) {
  std::string error;
  const Stream s = parseStream("probe",
                               "# comment\n"
                               "=== own Meine Firma GmbH ===\n"
                               "=== document ===\n"
                               "=== page 595x842 ===\n"
                               "Rechnung\n"
                               "\n"
                               "Summe 1,00\n"
                               "=== page 226.8x600 ===\n"
                               "=== document ===\n"
                               "=== page 595x842 ===\n"
                               "\f\r\n",
                               &error);
  EXPECT_EQ(error, "");
  // The inner blank line survives, the page marker with no lines below it gives an empty text, and
  // of "\f\r\n" only the form feed is left.
  EXPECT_EQ(s.pages, (std::vector<std::string>{"Rechnung\n\nSumme 1,00", "", "\f"}));
  ASSERT_TRUE(s.sizes.has_value());
  EXPECT_EQ(*s.sizes, (std::vector<Size>{{595, 842}, {226.8, 600}, {595, 842}}));
  EXPECT_EQ(s.ownNames, std::vector<std::string>{"Meine Firma GmbH"});
  // Two pages are complete when the second document marker is read, so its first page is 2 + 1 =
  // 3. The first document adds no cut.
  EXPECT_EQ(s.trueCuts, std::vector<int>{3});

  // Only the second page has a size, and a partial list is dropped as a whole.
  const Stream ohneGroesse =
      parseStream("probe", "=== document ===\n=== page ===\nA\n=== page 1x2 ===\nB\n", &error);
  EXPECT_FALSE(ohneGroesse.sizes.has_value());

  // In order: text outside a page, a page before the first document, a document without pages, an
  // unreadable size and an unknown marker.
  for (const char* kaputt :
       {"Text\n=== document ===\n=== page ===\n", "=== page ===\nA\n",
        "=== document ===\n=== document ===\n=== page ===\n", "=== document ===\n=== page 12 ===\n",
        "=== document ===\n=== seite ===\n"}) {
    // Each case needs a fresh string, because the parser writes a fault only while the string is
    // still empty.
    std::string fehler;
    parseStream("probe", kaputt, &fehler);
    EXPECT_NE(fehler, "") << kaputt;
  }
}

// Hits are 2 and 5, the wrong cut is 3, and 2 and 4 are missed. Precision is therefore 2/3, recall
// 2/4, and F1 is (2 * 2/3 * 1/2) / (7/6) = 4/7.
TEST(PageSeparationCorpusTest, ScoresCutPositions) {
  Score score;
  score.add({2, 5}, {2, 5});  // perfect
  score.add({3}, {2, 4});     // one wrong cut, two missed
  score.add({}, {});          // perfect
  EXPECT_EQ(score.streams, 3);
  EXPECT_EQ(score.perfect, 2);
  EXPECT_EQ(score.truePositives, 2);
  EXPECT_EQ(score.falsePositives, 1);
  EXPECT_EQ(score.falseNegatives, 2);
  EXPECT_DOUBLE_EQ(score.precision(), 2.0 / 3);
  EXPECT_DOUBLE_EQ(score.recall(), 0.5);
  EXPECT_DOUBLE_EQ(score.f1(), 4.0 / 7);
}

// Splits that miss the truth are printed but do not fail the test. Only load faults, too few
// streams, a stream without pages and the two floors at the end do.
TEST(PageSeparationCorpusTest, MeasuresTheProposalOnTheCorpus) {
  std::string error;
  const std::vector<Stream> streams = loadStreams(corpusFolder(), &error);
  ASSERT_EQ(error, "");
  // Without streams, precision, recall and F1 would all be 1, so the size of the corpus is checked
  // before any figure is trusted.
  ASSERT_GE(streams.size(), 30u);

  Score score;
  int pages = 0;
  for (const Stream& s : streams) {
    ASSERT_FALSE(s.pages.empty()) << s.name;
    pages += static_cast<int>(s.pages.size());
    std::optional<std::span<const Size>> sizes;
    // The span only points into the stream, which lives in `streams` until the test ends.
    if (s.sizes) sizes = std::span<const Size>(*s.sizes);
    const Proposal p = propose(s.pages, sizes, s.ownNames, kHeute);
    const std::vector<int> cuts = cutPositions(p);
    score.add(cuts, s.trueCuts);
    // Compared as sets, just as `Score::add` does, so the streams listed here are exactly those
    // not counted as perfect.
    if (std::set<int>(cuts.begin(), cuts.end()) !=
        std::set<int>(s.trueCuts.begin(), s.trueCuts.end())) {
      std::string line = "  not split as documented: " + s.name + " proposed";
      for (int c : cuts) line += " " + std::to_string(c);
      line += ", true";
      for (int c : s.trueCuts) line += " " + std::to_string(c);
      std::printf("%s\n", line.c_str());
    }
  }
  // A true cut is either hit or missed, so hits plus misses give the number of true cuts.
  std::printf(
      "Page separation corpus: %d streams, %d pages, %d true cuts\n"
      "  streams split perfectly: %d of %d (%.1f %%)\n"
      "  cut positions: precision %.3f, recall %.3f, F1 %.3f\n",
      score.streams, pages, score.truePositives + score.falseNegatives, score.perfect,
      score.streams, 100 * score.perfectShare(), score.precision(), score.recall(), score.f1());
  RecordProperty("perfect_share", std::to_string(score.perfectShare()));
  RecordProperty("f1", std::to_string(score.f1()));

  // A sanity floor only: a proposal that never cuts, or cuts everywhere,
  // stays far below it.
  EXPECT_GT(score.f1(), 0.5);
  // Never cutting gives F1 0 but is still perfect on single-document streams, so the two floors
  // measure different things.
  EXPECT_GT(score.perfectShare(), 0.3);
}

}  // namespace
}  // namespace pendro::PageSeparation::corpus
