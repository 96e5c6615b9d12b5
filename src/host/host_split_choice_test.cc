// Black-box tests of the cuts a split applies: the user's own (--cuts),
// those confirmed one by one (--review), the guard against applying an
// unsafe proposal unseen, and the contact sheet (--preview).
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <fstream>

#include "base/json.h"
#include "host/host_testing.h"
#include "platform/file_system.h"
#include "platform/pdf_document.h"
#include "platform/pdf_writer_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::HostTest;
using testing::kExamples;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::show;

// Seven pages, for which the proposal cuts before pages 2, 3, 4, 6 and 7. The tests below choose
// cuts that partly agree with these, to see which reasons survive.
const std::string kStack = kExamples + "scan-stack.pdf";
// Expected on the error stream together with status 1 when an unsafe proposal is to be applied
// without --yes, --cuts or --review.
const std::string kUnsafe =
    "Der Vorschlag ist unsicher: pr\u00fcfen mit --review oder --cuts, oder \u00fcbernehmen mit "
    "--yes.\n";

class SplitChoiceTest : public HostTest {
 protected:
  // Runs pendro with all answers supplied beforehand as standard input; the input simply ends
  // after the last one.
  ProcessResult withInput(const std::vector<std::string>& args, const std::string& input) const {
    ProcessOptions o = options();
    o.input = input;
    return testing::runProcess(PENDRO_PATH, args, o);
  }
  // Sorted, because a listing has no order to rely on. A folder that cannot be listed gives the
  // same empty result as an empty one, so the tests create it first.
  std::vector<std::string> filesIn(const fs::path& folder) const {
    std::vector<std::string> names =
        machineFileSystem().listNames(folder).value_or(std::vector<std::string>());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Three pages with a text layer: two invoices of different senders and
  // between them a page with a scrap of text that no rule can judge.
  std::string unsafeStack() const {
    // Lays the lines out from top to bottom. y is lowered before each use, so the first line
    // stands at 754, the second at 738 and the third at 722.
    auto page = [](std::vector<std::string> lines) {
      testing::PdfPageSpec p;
      double y = 770;
      for (std::string& line : lines) p.runs.push_back({72, y -= 16, 11, std::move(line)});
      return p;
    };
    testing::PdfSpec spec;
    spec.creator = "Scanner";
    spec.pages = {page({"Elektro Brandt GmbH", "Rechnung", "Rechnungsnummer: 2026-0417",
                        "Gesamtbetrag 874,65 EUR"}),
                  page({"xq"}),
                  page({"Stadtwerke M\u00fcnchen GmbH", "Rechnung", "Rechnungsnummer: 77-1",
                        "Gesamtbetrag 12,00 EUR"})};
    // The file's stem comes back in the names of the parts, as in "stapel Teil 1.pdf".
    const fs::path path = fx_.dir() / "stapel.pdf";
    std::ofstream(path, std::ios::binary) << testing::writePdf(spec);
    return path.string();
  }
};

// Covers what --cuts accepts, what it refuses with status 1 because the page does not fit the
// scan, and what it refuses with status 2 because the command line is wrong.
TEST_F(SplitChoiceTest, CutsReplaceTheProposal) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  // A given cut that the proposal has as well keeps its reason, any other is "von Hand gesetzt":
  // with 3,5 page 3 keeps "Neuer Absender" and page 5 does not. Order and blanks do not matter,
  // and an empty list means one document of pages 1 to 7. In the JSON, "cuts" still lists the five
  // proposed ones, while "documents" and "confirmedCuts" follow the user. With seven pages a cut
  // can stand before 2 to 7; in "4,8" the 8 alone refuses the whole list.
  const std::vector<Case> cases = {
      {{"--cuts", "3,5"},
       "7 Seiten, 3 Dokumente\n"
       "Schnitt vor Seite 3: Neuer Absender\n"
       "Schnitt vor Seite 5: von Hand gesetzt\n"
       "Dokument 1: Seiten 1\u20132\n"
       "Dokument 2: Seiten 3\u20134\n"
       "Dokument 3: Seiten 5\u20137\n"
       "Die Schnitte sind best\u00e4tigt.\n",
       "",
       0},
      {{"--cuts", " 5, 3,5 "},
       "7 Seiten, 3 Dokumente\n"
       "Schnitt vor Seite 3: Neuer Absender\n"
       "Schnitt vor Seite 5: von Hand gesetzt\n"
       "Dokument 1: Seiten 1\u20132\n"
       "Dokument 2: Seiten 3\u20134\n"
       "Dokument 3: Seiten 5\u20137\n"
       "Die Schnitte sind best\u00e4tigt.\n",
       "",
       0},
      {{"--cuts", ""},
       "7 Seiten, 1 Dokument\nDokument 1: Seiten 1\u20137\nDie Schnitte sind best\u00e4tigt.\n",
       "",
       0},
      {{"--cuts", "3", "--json"},
       "{\"pages\":7,\"cuts\":[{\"beforePage\":2,\"reason\":\"neuer_absender\",\"reasons\":["
       "\"neuer_absender\",\"neue_rechnungsnummer\",\"neue_endsumme\"],\"uncertain\":false},"
       "{\"beforePage\":3,\"reason\":\"neuer_absender\",\"reasons\":[\"neuer_absender\"],"
       "\"uncertain\":false},{\"beforePage\":4,\"reason\":\"neuer_absender\",\"reasons\":["
       "\"neuer_absender\"],\"uncertain\":false},{\"beforePage\":6,\"reason\":\"neuer_absender\","
       "\"reasons\":[\"neuer_absender\"],\"uncertain\":false},{\"beforePage\":7,\"reason\":"
       "\"neuer_absender\",\"reasons\":[\"neuer_absender\"],\"uncertain\":false}],\"uncertain\":"
       "false,\"doubt\":false,\"documents\":[[1,2],[3,7]],\"confirmedCuts\":[3]}\n",
       "",
       0},
      {{"--cuts", "1"},
       "",
       "--cuts: Vor Seite 1 l\u00e4sst sich nicht schneiden; " + kStack + " hat 7 Seiten.\n",
       1},
      {{"--cuts", "4,8"},
       "",
       "--cuts: Vor Seite 8 l\u00e4sst sich nicht schneiden; " + kStack + " hat 7 Seiten.\n",
       1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"split", kStack};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_TRUE(hasStreams(pendro(args), c.out, c.err, c.status)) << show(args);
  }
  // Malformed lists and options that exclude each other. Only the status and the empty output are
  // checked, so the wording of the message is free to change.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--cuts", "3;5"},
                                             {"--cuts", "3,,5"},
                                             {"--cuts", "drei"},
                                             {"--cuts", "3", "--review"},
                                             {"--review", "--json"}}) {
    std::vector<std::string> all = {"split", kStack};
    all.insert(all.end(), args.begin(), args.end());
    ProcessResult r = pendro(all);
    EXPECT_EQ(r.status, 2) << show(all);
    EXPECT_EQ(r.out, "") << show(all);
  }
}

// Opens the written parts and compares them with the stack page by page, where the test above
// reads only the printed summary.
TEST_F(SplitChoiceTest, CutsGiveExactlyTheDocumentsAskedFor) {
  fs::create_directory(fx_.dir() / "teile");
  ProcessResult r = pendro({"split", kStack, "--cuts", "3,5", "--apply", "teile", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<json::Value> result = json::parse(r.out);
  ASSERT_TRUE(result) << r.out;
  const json::Value::Array& files = result->find("files")->arrayValue();
  ASSERT_EQ(files.size(), 3u);
  std::unique_ptr<PdfDocument> whole = openPdf(kStack);
  // Zero-based page ranges without their end: the cuts before pages 3 and 5 give pages 0 to 1, 2
  // to 3 and 4 to 6.
  const std::vector<std::pair<int, int>> ranges = {{0, 2}, {2, 4}, {4, 7}};
  for (size_t i = 0; i < files.size(); ++i) {
    std::unique_ptr<PdfDocument> part = openPdf(files[i].stringValue());
    ASSERT_TRUE(part) << files[i].stringValue();
    auto [from, to] = ranges[i];
    // Must hold before the loop below, which asks the part for exactly this many pages.
    ASSERT_EQ(part->pageCount(), to - from) << i;
    for (int p = from; p < to; ++p)
      EXPECT_EQ(part->page(p - from)->text(), whole->page(p)->text()) << i << " " << p;
  }
}

// Goes through the ways of applying an unsafe proposal. Both refusals come first, so that the
// empty folder and library can be checked before --yes and --cuts write anything.
TEST_F(SplitChoiceTest, GuardKeepsAnUnsafeProposalFromBeingApplied) {
  const std::string stack = unsafeStack();
  // Printed on the output in each of the three runs that follow and again with --yes; a refusal
  // only adds the error text and the status.
  const std::string proposal =
      "3 Seiten, 2 Dokumente\n"
      "Schnitt vor Seite 3: Neuer Absender, Neue Endsumme\n"
      "Dokument 1: Seiten 1\u20132\n"
      "Dokument 2: Seite 3\n"
      "Der Vorschlag ist unsicher: nicht jede Seite lie\u00df sich beurteilen.\n";
  const fs::path teile = fx_.dir() / "teile";
  fs::create_directory(teile);
  // Showing an unsafe proposal is no failure, so the status is 0 as long as nothing is to be
  // applied.
  EXPECT_TRUE(hasStreams(pendro({"split", stack}), proposal, "", 0));
  EXPECT_TRUE(hasStreams(pendro({"split", stack, "--apply", "teile"}), proposal, kUnsafe, 1));
  EXPECT_TRUE(hasStreams(onLibrary({"split", stack, "--into-library"}), proposal, kUnsafe, 1));
  EXPECT_EQ(filesIn(teile), std::vector<std::string>());
  EXPECT_TRUE(fx_.library()->documents().empty());

  const std::string t = teile.string() + "/stapel Teil ";
  // With --yes the proposal is applied as it stands, and its text still says that it is unsafe.
  EXPECT_TRUE(hasStreams(pendro({"split", stack, "--apply", "teile", "--yes"}),
                         proposal + "Geschrieben: " + t + "1.pdf (Seiten 1\u20132)\n" +
                             "Geschrieben: " + t + "2.pdf (Seite 3)\n",
                         "", 0));
  // Cuts given by hand need no --yes. The run before left parts 1 and 2 in the folder, so the new
  // ones become "1 2.pdf" and "2 2.pdf", while the third finds its name free.
  EXPECT_TRUE(hasStreams(pendro({"split", stack, "--apply", "teile", "--cuts", "2,3"}),
                         "3 Seiten, 3 Dokumente\n"
                         "Schnitt vor Seite 2: von Hand gesetzt\n"
                         "Schnitt vor Seite 3: Neuer Absender, Neue Endsumme\n"
                         "Dokument 1: Seite 1\nDokument 2: Seite 2\nDokument 3: Seite 3\n"
                         "Die Schnitte sind best\u00e4tigt.\n"
                         "Geschrieben: " +
                             t + "1 2.pdf (Seite 1)\nGeschrieben: " + t +
                             "2 2.pdf (Seite 2)\nGeschrieben: " + t + "3.pdf (Seite 3)\n",
                         "", 0));
  // Two files from the run with --yes and three from the one with --cuts.
  EXPECT_EQ(filesIn(teile).size(), 5u);
}

// The expected text contains the typed answers although the input is no terminal, so pendro itself
// writes each answer after its question. Page 9 is refused because the scan has 7 pages, and the
// question comes again. The cuts left are 3, 4 and 6; the one before page 6 was first dropped and
// then added by hand, yet it shows the proposal's reason, because the proposal had it too.
TEST_F(SplitChoiceTest, ReviewAsksAboutEveryCutThenForMore) {
  // Drops the first cut, keeps the second, answers a wrong word and then
  // keeps the third by Enter, drops the last two and adds one before page 6.
  EXPECT_TRUE(hasStreams(
      withInput({"split", kStack, "--review"}, "n\nj\nvielleicht\n\nn\nn\n9\n6\n"),
      "Schnitt vor Seite 2: Neuer Absender, Neue Rechnungsnummer, Neue Endsumme\n"
      "  Seite 1: Stadtwerke M\u00fcnchen GmbH \u00b7 Emmy-Noether-Stra\u00dfe 2, 80992 "
      "M\u00fcnchen\n"
      "  Seite 2: REWE Markt GmbH \u00b7 Leopoldstra\u00dfe 82, 80802 M\u00fcnchen\n"
      "Schnitt behalten? [J/n] n\n"
      "Schnitt vor Seite 3: Neuer Absender\n"
      "  Seite 2: REWE Markt GmbH \u00b7 Leopoldstra\u00dfe 82, 80802 M\u00fcnchen\n"
      "  Seite 3: Gasthaus Zum Goldenen Hirsch \u00b7 Marktplatz 3, 82319 Starnberg\n"
      "Schnitt behalten? [J/n] j\n"
      "Schnitt vor Seite 4: Neuer Absender\n"
      "  Seite 3: Gasthaus Zum Goldenen Hirsch \u00b7 Marktplatz 3, 82319 Starnberg\n"
      "  Seite 4: Telekom Deutschland GmbH \u00b7 Landgrabenweg 151, 53227 Bonn\n"
      "Schnitt behalten? [J/n] vielleicht\n"
      "Bitte j oder n eingeben.\n"
      "Schnitt behalten? [J/n] \n"
      "Schnitt vor Seite 6: Neuer Absender\n"
      "  Seite 5: Seite 2 von 2 \u00b7 Allgemeine Gesch\u00e4ftsbedingungen (Auszug)\n"
      "  Seite 6: Hausverwaltung Becker GmbH \u00b7 Sendlinger Stra\u00dfe 21, 80331 M\u00fcnchen\n"
      "Schnitt behalten? [J/n] n\n"
      "Schnitt vor Seite 7: Neuer Absender\n"
      "  Seite 6: Hausverwaltung Becker GmbH \u00b7 Sendlinger Stra\u00dfe 21, 80331 M\u00fcnchen\n"
      "  Seite 7: Muster Software GmbH \u00b7 Personalabteilung, Isartorplatz 1, 80331 "
      "M\u00fcnchen\n"
      "Schnitt behalten? [J/n] n\n"
      "Weitere Schnitte? (Seiten wie 4,6; leer: keine) 9\n"
      "Vor Seite 9 l\u00e4sst sich nicht schneiden; der Scan hat 7 Seiten.\n"
      "Weitere Schnitte? (Seiten wie 4,6; leer: keine) 6\n"
      "7 Seiten, 4 Dokumente\n"
      "Schnitt vor Seite 3: Neuer Absender\n"
      "Schnitt vor Seite 4: Neuer Absender\n"
      "Schnitt vor Seite 6: Neuer Absender\n"
      "Dokument 1: Seiten 1\u20132\n"
      "Dokument 2: Seite 3\n"
      "Dokument 3: Seiten 4\u20135\n"
      "Dokument 4: Seiten 6\u20137\n"
      "Die Schnitte sind best\u00e4tigt.\n",
      "", 0));
}

// A review that ends before its questions are answered changes nothing;
// a review answered in full passes the guard.
TEST_F(SplitChoiceTest, ReviewOfAnUnsafeProposal) {
  const std::string stack = unsafeStack();
  fs::create_directory(fx_.dir() / "teile");
  // The input ends before the first question is answered. This must not count as Enter, which
  // would keep the cut and go on to write the parts.
  ProcessResult r = withInput({"split", stack, "--review", "--apply", "teile"}, "");
  EXPECT_EQ(r.err, "Pr\u00fcfung abgebrochen: keine Antwort, nichts ge\u00e4ndert.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(filesIn(fx_.dir() / "teile"), std::vector<std::string>());

  // The proposal has a single cut, before page 3. "j" keeps it and the empty line answers the
  // question for further cuts with none, which leaves pages 1 to 2 and page 3, written without
  // --yes.
  r = withInput({"split", stack, "--review", "--apply", "teile"}, "j\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(filesIn(fx_.dir() / "teile"),
            (std::vector<std::string>{"stapel Teil 1.pdf", "stapel Teil 2.pdf"}));
}

// The contact sheet: one row per document, a red band per cut, and every
// page drawn in its place.
TEST_F(SplitChoiceTest, PreviewShowsEveryPageAndCut) {
  // The cuts before 3 and 5 give rows of 2, 2 and 3 pages with two bands between them; the image
  // is measured against these numbers below.
  EXPECT_TRUE(hasStreams(pendro({"split", kStack, "--cuts", "3,5", "--preview", "blatt.png"}),
                         "7 Seiten, 3 Dokumente\n"
                         "Schnitt vor Seite 3: Neuer Absender\n"
                         "Schnitt vor Seite 5: von Hand gesetzt\n"
                         "Dokument 1: Seiten 1\u20132\n"
                         "Dokument 2: Seiten 3\u20134\n"
                         "Dokument 3: Seiten 5\u20137\n"
                         "Die Schnitte sind best\u00e4tigt.\n"
                         "\u00dcbersicht: " +
                             (fx_.dir() / "blatt.png").string() + "\n",
                         "", 0));
  Pix* pix = pixRead((fx_.dir() / "blatt.png").c_str());
  ASSERT_TRUE(pix);
  // Converted to 32 bits so that pixGetPixel yields a packed RGB value whatever depth the PNG was
  // stored with. The result is an image of its own and is destroyed separately.
  Pix* rgb = pixConvertTo32(pix);
  // Thresholds in place of one exact colour, so that a slightly different red still counts as a
  // band.
  auto red = [&](int x, int y) {
    l_int32 r, g, b;
    l_uint32 v;
    pixGetPixel(rgb, x, y, &v);
    extractRGBValues(v, &r, &g, &b);
    return r > 150 && g < 80 && b < 80;
  };
  // Counts the pixels of a rectangle that are clearly darker than white: white sums to 765 over
  // its three channels, and anything under 600 counts as ink.
  auto inked = [&](int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        l_int32 r, g, b;
        l_uint32 v;
        pixGetPixel(rgb, x, y, &v);
        extractRGBValues(v, &r, &g, &b);
        n += r + g + b < 600;
      }
    return n;
  };
  // Layout: margin 20, title 40, thumbnails 220 high in cells of 155 with
  // gaps of 16, captions 26, row gap 16, bands 40.
  std::vector<int> bandRows;
  // Notes each row where red begins, so a band counts once however high it is. The loop starts at
  // 1 because it looks at the row above. x = 1025 lies in the sixth cell, which spans 875 to 1030
  // and stays empty in rows of at most three pages, so no page can be taken for a band.
  for (int y = 1; y < static_cast<int>(pixGetHeight(rgb)); ++y)
    if (red(1025, y) && !red(1025, y - 1)) bandRows.push_back(y);
  EXPECT_EQ(bandRows.size(), 2u);
  // Both margins, the title, three rows of 262 and two bands: 40 + 40 + 786 + 80 = 946.
  EXPECT_EQ(static_cast<int>(pixGetHeight(rgb)), 2 * 20 + 40 + 3 * (220 + 26 + 16) + 2 * 40);
  const std::vector<int> pagesPerRow = {2, 2, 3};
  // The first row begins below the margin of 20 and the title of 40. Each further row lies 262
  // lower plus a band of 40, so the tops are 60, 362 and 664.
  int top = 60;
  for (size_t row = 0; row < pagesPerRow.size(); ++row) {
    if (row > 0) top += 40;
    // Looks at all six cells of a row, so that a page drawn in the wrong row or one too many is
    // noticed as well.
    for (int i = 0; i < 6; ++i) {
      // Measures only the inside of a cell: 140 of its 155 across and 180 of the 220 down, clear
      // of the edges and the caption. For the third cell of the first row this is x from 366 and y
      // from 80.
      const int ink = inked(20 + i * (155 + 16) + 4, top + 20, 140, 180);
      if (i < pagesPerRow[row])
        EXPECT_GT(ink, 100) << "row " << row << " page " << i;
      else
        EXPECT_EQ(ink, 0) << "row " << row << " cell " << i;
    }
    top += 220 + 26 + 16;
  }
  pixDestroy(&rgb);
  pixDestroy(&pix);
}

}  // namespace
}  // namespace pendro
