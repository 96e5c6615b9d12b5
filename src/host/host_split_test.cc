// Black-box tests of pendro split and pendro page: proposals for stacks
// with a text layer and without, page texts read elsewhere, the parts
// written as PDFs or added to the library, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "base/json.h"
#include "host/host_testing.h"
#include "platform/file_system.h"
#include "platform/pdf_document.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::HostTest;
using testing::ProcessResult;
using testing::show;

using testing::kExamples;

// The proposal for examples/scan-stack.pdf: the analysed example documents
// one after the other, the two pages of the contract counted as one.
const std::string kTextStackProposal =
    "7 Seiten, 6 Dokumente\n"
    "Schnitt vor Seite 2: Neuer Absender, Neue Rechnungsnummer, Neue Endsumme\n"
    "Schnitt vor Seite 3: Neuer Absender\n"
    "Schnitt vor Seite 4: Neuer Absender\n"
    "Schnitt vor Seite 6: Neuer Absender\n"
    "Schnitt vor Seite 7: Neuer Absender\n"
    "Dokument 1: Seite 1\n"
    "Dokument 2: Seite 2\n"
    "Dokument 3: Seite 3\n"
    "Dokument 4: Seiten 4\u20135\n"
    "Dokument 5: Seite 6\n"
    "Dokument 6: Seite 7\n"
    "Der Vorschlag ist sicher.\n";

// What the tests compare of a PDF, copied out so that the document can be closed. texts and boxes
// run in parallel, with one entry for each page.
struct PdfPages {
  std::vector<std::string> texts;
  std::vector<PdfBox> boxes;
  std::optional<std::string> creator;
};

PdfPages pagesOf(const fs::path& pdf) {
  PdfPages out;
  std::unique_ptr<PdfDocument> doc = openPdf(pdf);
  // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
  // here, and the empty result returned below keeps the null document from being used.
  EXPECT_TRUE(doc) << pdf;
  if (!doc) return out;
  out.creator = doc->creator();
  for (int i = 0; i < doc->pageCount(); ++i) {
    std::unique_ptr<PdfPage> page = doc->page(i);
    // A page without text adds an empty string, which keeps texts in step with boxes.
    out.texts.push_back(page->text().value_or(""));
    out.boxes.push_back(page->mediaBox());
  }
  return out;
}

// Sorts the names, since a listing has no order to rely on. A folder that cannot be listed looks
// like an empty one.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names =
      machineFileSystem().listNames(folder).value_or(std::vector<std::string>());
  std::sort(names.begin(), names.end());
  return names;
}

// Checks that the text and the JSON output tell of the same proposal. Page numbers in the JSON
// count from 1 and ranges include their end, so pages 4 and 5 appear as [4,5] and there is no cut
// before 5.
TEST_F(HostTest, SplitStackWithTextLayer) {
  const std::string stack = kExamples + "scan-stack.pdf";
  EXPECT_TRUE(hasStreams(pendro({"split", stack}), kTextStackProposal, "", 0));
  EXPECT_TRUE(hasStreams(
      pendro({"split", stack, "--json"}),
      "{\"pages\":7,\"cuts\":[{\"beforePage\":2,\"reason\":\"neuer_absender\",\"reasons\":["
      "\"neuer_absender\",\"neue_rechnungsnummer\",\"neue_endsumme\"],\"uncertain\":false},"
      "{\"beforePage\":3,\"reason\":\"neuer_absender\",\"reasons\":[\"neuer_absender\"],"
      "\"uncertain\":false},{\"beforePage\":4,\"reason\":\"neuer_absender\",\"reasons\":["
      "\"neuer_absender\"],\"uncertain\":false},{\"beforePage\":6,\"reason\":\"neuer_absender\","
      "\"reasons\":[\"neuer_absender\"],\"uncertain\":false},{\"beforePage\":7,\"reason\":"
      "\"neuer_absender\",\"reasons\":[\"neuer_absender\"],\"uncertain\":false}],\"uncertain\":"
      "false,\"doubt\":false,\"documents\":[[1,1],[2,2],[3,3],[4,5],[6,6],[7,7]]}\n",
      "", 0));
}

// The image-only stack: every page recognised. The invoice's two counted
// pages stay together, and so do the receipt and its card slip (small
// formats that pair); the parts are the scan's own pages, not redrawn,
// with a text layer added.
TEST_F(HostTest, SplitImageOnlyStackAndWriteItsParts) {
  fs::create_directory(fx_.dir() / "teile");
  // The command gets the relative name "teile", but the paths it reports are absolute, so the
  // expected JSON needs the full path.
  const std::string teile = (fx_.dir() / "teile").string();
  // Every page is recognised twice (to read it, and for its part's text
  // layer): more time than the usual limit on a busy machine.
  testing::ChildProcess split(
      PENDRO_PATH, {"split", kExamples + "scanned-stack.pdf", "--json", "--apply", "teile"},
      options());
  EXPECT_TRUE(hasStreams(
      split.finish(std::chrono::minutes(3)),
      "{\"pages\":5,\"cuts\":[{\"beforePage\":3,\"reason\":\"neue_rechnungsnummer\",\"reasons\":["
      "\"neue_rechnungsnummer\",\"seitenzaehlung\",\"neue_endsumme\"],"
      "\"uncertain\":false},{\"beforePage\":5,\"reason\":\"neuer_absender\",\"reasons\":["
      "\"neuer_absender\"],\"uncertain\":false}],\"uncertain\":false,\"doubt\":false,"
      "\"documents\":[[1,2],[3,4],[5,5]],\"files\":[\"" +
          teile + "/scanned-stack Teil 1.pdf\",\"" + teile + "/scanned-stack Teil 2.pdf\",\"" +
          teile + "/scanned-stack Teil 3.pdf\"]}\n",
      "", 0));
  PdfPages whole = pagesOf(kExamples + "scanned-stack.pdf");
  // Zero-based and without their end, where the JSON above counts from 1 and includes it: [3,4]
  // there is {2, 4} here.
  const std::vector<std::pair<int, int>> ranges = {{0, 2}, {2, 4}, {4, 5}};
  for (int part = 1; part <= 3; ++part) {
    PdfPages p =
        pagesOf(fx_.dir() / "teile" / ("scanned-stack Teil " + std::to_string(part) + ".pdf"));
    auto [from, to] = ranges[part - 1];
    // The part's page sizes must be those of the pages it was cut from, in the same order.
    EXPECT_EQ(p.boxes, std::vector<PdfBox>(whole.boxes.begin() + from, whole.boxes.begin() + to))
        << part;
    // Made searchable: a text layer over the scan's own page images.
    ASSERT_EQ(p.texts.size(), static_cast<size_t>(to - from)) << part;
    // The stack has images only, so any text here comes from recognition. A minimum length is
    // asked for because the exact wording of a recognised page is not what this test is about.
    for (const std::string& text : p.texts) EXPECT_GT(text.size(), 40u) << part;
    EXPECT_EQ(p.creator, "Pendro Texterkennung");
  }
}

// Puts two files in the way of the parts and checks that they survive, that the parts move to free
// names, and that their pages are unchanged.
TEST_F(HostTest, SplitApplyNeverOverwrites) {
  const fs::path teile = fx_.dir() / "teile";
  fs::create_directory(teile);
  std::ofstream(teile / "scan-stack Teil 1.pdf") << "alt";
  // Differs from the second part's name only in case. A file system that ignores case, as macOS
  // usually has, would take both for the same file, so this name must count as taken too.
  std::ofstream(teile / "SCAN-STACK TEIL 2.PDF") << "alt";
  const std::string t = teile.string() + "/scan-stack Teil ";
  // Parts 1 and 2 meet existing files and get a 2 after their number; the other four keep their
  // plain names.
  EXPECT_TRUE(hasStreams(pendro({"split", kExamples + "scan-stack.pdf", "--apply", "teile"}),
                         kTextStackProposal + "Geschrieben: " + t + "1 2.pdf (Seite 1)\n" +
                             "Geschrieben: " + t + "2 2.pdf (Seite 2)\n" + "Geschrieben: " + t +
                             "3.pdf (Seite 3)\n" + "Geschrieben: " + t +
                             "4.pdf (Seiten 4\u20135)\n" + "Geschrieben: " + t +
                             "5.pdf (Seite 6)\n" + "Geschrieben: " + t + "6.pdf (Seite 7)\n",
                         "", 0));
  EXPECT_EQ(machineFileSystem().read(teile / "scan-stack Teil 1.pdf"), "alt");
  EXPECT_EQ(machineFileSystem().read(teile / "SCAN-STACK TEIL 2.PDF"), "alt");
  // Each part holds its pages of the stack, text layer and size as they were.
  PdfPages whole = pagesOf(kExamples + "scan-stack.pdf");
  // Maps the ending of each file name to its zero-based page range without its end. The fourth
  // part, {3, 5}, is the one with two pages.
  const std::vector<std::pair<std::string, std::pair<int, int>>> parts = {
      {"1 2", {0, 1}}, {"2 2", {1, 2}}, {"3", {2, 3}}, {"4", {3, 5}}, {"5", {5, 6}}, {"6", {6, 7}}};
  for (const auto& [name, range] : parts) {
    PdfPages p = pagesOf(t + name + ".pdf");
    auto [from, to] = range;
    EXPECT_EQ(p.texts,
              std::vector<std::string>(whole.texts.begin() + from, whole.texts.begin() + to))
        << name;
    EXPECT_EQ(p.boxes, std::vector<PdfBox>(whole.boxes.begin() + from, whole.boxes.begin() + to))
        << name;
  }
  // The two old files and the six parts, so nothing was replaced and nothing else was left behind.
  EXPECT_EQ(filesIn(teile).size(), 8u);
}

// Each part comes into the library analysed as `pendro add` would add the
// part's own PDF.
TEST_F(HostTest, SplitIntoLibrary) {
  fs::create_directory(fx_.dir() / "teile");
  // One run does both: it adds the parts to the library and writes them as files. The files are
  // what the second library below is filled from.
  ProcessResult r = onLibrary(
      {"split", kExamples + "scan-stack.pdf", "--into-library", "--apply", "teile", "--json"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::optional<json::Value> result = json::parse(r.out);
  ASSERT_TRUE(result) << r.out;
  const json::Value::Array& added = result->find("added")->arrayValue();
  const json::Value::Array& files = result->find("files")->arrayValue();
  ASSERT_EQ(added.size(), 6u) << r.out;
  ASSERT_EQ(files.size(), 6u) << r.out;

  // A second library of its own, filled by `pendro add` from the written parts, serves as the
  // standard for what the split should have stored.
  testing::LibraryFixture other;
  std::vector<std::string> add = {"--library", other.root().string(), "add"};
  for (const json::Value& f : files) add.push_back(f.stringValue());
  ProcessResult added2 = pendro(add);
  ASSERT_EQ(added2.status, 0) << added2.err;

  // The first library is looked up by the ids that the split reported. The second gave its
  // documents ids of its own, so the name is what links the two; two parts with the same name
  // would overwrite each other in this map.
  std::map<std::string, StoredDocument> byId, byName;
  for (StoredDocument& d : fx_.library()->documents()) byId[d.id.toString()] = d;
  for (StoredDocument& d : other.library()->documents()) byName[d.name] = d;
  // In the order of the parts; the fourth is the contract with its two pages.
  const std::vector<int64_t> pageCounts = {1, 1, 1, 2, 1, 1};
  for (size_t i = 0; i < added.size(); ++i) {
    ASSERT_TRUE(byId.count(added[i].stringValue())) << added[i].stringValue();
    const StoredDocument& d = byId[added[i].stringValue()];
    EXPECT_EQ(d.pageCount, pageCounts[i]) << d.name;
    ASSERT_TRUE(byName.count(d.name)) << d.name;
    const StoredDocument& same = byName[d.name];
    // Copies, so that the time of the analysis can be made equal. The two runs happened one after
    // the other, and every other field has to match.
    DocumentInsight a = *d.insight, b = *same.insight;
    a.analyzedAt = b.analyzedAt;
    EXPECT_EQ(a, b) << d.name;
    EXPECT_EQ(fx_.library()->text(d.id), other.library()->text(same.id)) << d.name;
    // Compares the bytes: the PDF kept in the library is the very one that --apply wrote for this
    // part.
    EXPECT_EQ(machineFileSystem().read(d.url), machineFileSystem().read(files[i].stringValue()));
  }
}

TEST_F(HostTest, SplitPageTextsReadElsewhere) {
  // A receipt and its card slip on small paper pair up; without the sizes
  // (the third page has none) they are cut apart.
  const std::string pages =
      "{\"pages\":[{\"text\":\"B\u00e4ckerei Sonnenschein\\nDatum: 05.12.2026  08:14\\n2 x "
      "Laugenbrezel  1,60\\nCappuccino  2,90\\nSUMME EUR  4,50\\nGegeben girocard  4,50\","
      "\"width\":226.8,\"height\":420},{\"text\":\"Kundenbeleg\\nTerminal 4711\\nDatum: "
      "05.12.2026  08:14\\ngirocard kontaktlos\\nSUMME EUR  4,50\\nZahlung erfolgt\",\"width\":"
      "226.8,\"height\":300},{\"text\":\"Elektro Brandt GmbH\\nRechnung\\nRechnungsnummer: "
      "2026-0417\\nSeite 1 von 1\\nGesamtbetrag 874,65 EUR\",\"width\":595,\"height\":842}]}";
  std::ofstream(fx_.dir() / "seiten.json") << pages;
  // --today pins the day against which dates are read, so the result does not depend on when the
  // test runs.
  EXPECT_TRUE(hasStreams(pendro({"split", "--pages", "seiten.json", "--today", "2026-12-15"}),
                         "3 Seiten, 2 Dokumente\n"
                         "Schnitt vor Seite 3: Neuer Absender, Neue Endsumme\n"
                         "Dokument 1: Seiten 1\u20132\n"
                         "Dokument 2: Seite 3\n"
                         "Der Vorschlag ist sicher.\n",
                         "", 0));
  testing::ProcessOptions o = options();
  // Cuts the text off before the third page's width and closes the page, the list and the object
  // again. That one page without a size is enough for the first two to be cut apart, although they
  // still have theirs.
  o.input = pages.substr(0, pages.rfind(",\"width\":595")) + "}]}";
  EXPECT_TRUE(hasStreams(
      testing::runProcess(PENDRO_PATH, {"split", "--pages", "-", "--json", "--today", "2026-12-15"},
                          o),
      "{\"pages\":3,\"cuts\":[{\"beforePage\":2,\"reason\":\"neuer_absender\",\"reasons\":["
      "\"neuer_absender\"],\"uncertain\":false},{\"beforePage\":3,\"reason\":\"neuer_absender\","
      "\"reasons\":[\"neuer_absender\",\"neue_endsumme\"],\"uncertain\":false}],\"uncertain\":"
      "false,\"doubt\":false,\"documents\":[[1,1],[2,2],[3,3]]}\n",
      "", 0));

  // A letterhead of another company while the counter runs on; a blank
  // last page.
  o.input =
      "{\"pages\":[{\"text\":\"Elektro Brandt GmbH\\nRechnung\\nRechnungsnummer: 2026-0417\\n"
      "Seite 1 von 2\\nPosition 1  100,00 EUR\"},{\"text\":\"Schreinerei Holzwurm GmbH\\nSeite 2 "
      "von 2\\nGesamtbetrag 119,00 EUR\"},{\"text\":\"Sehr geehrte Damen und Herren,\\nanbei die "
      "Unterlagen.\\nSeite 1 von 1\"},{\"text\":\"  \"}]}";
  // Page 2 carries another company's letterhead but counts "Seite 2 von 2", so the counter wins:
  // no cut, only the hint that one may be missing. Page 3 starts a new count and is cut off, and
  // the blank page 4 stays with it. The status is 0 even for an unsafe proposal.
  EXPECT_TRUE(hasStreams(
      testing::runProcess(PENDRO_PATH, {"split", "--pages", "-"}, o),
      "4 Seiten, 2 Dokumente\n"
      "Schnitt vor Seite 3: Neue Seitenz\u00e4hlung\n"
      "Dokument 1: Seiten 1\u20132\n"
      "Dokument 2: Seiten 3\u20134\n"
      "Der Vorschlag ist unsicher: nicht jede Seite lie\u00df sich beurteilen.\n"
      "Vielleicht fehlt ein Schnitt: ein Briefkopf nennt eine andere Firma, w\u00e4hrend die "
      "Seitenz\u00e4hlung weiterl\u00e4uft.\n",
      "", 0));
  o.input = "{\"pages\":[]}";
  // A list without pages is valid input and gives an empty proposal, not an error.
  EXPECT_TRUE(hasStreams(testing::runProcess(PENDRO_PATH, {"split", "--pages", "-", "--json"}, o),
                         "{\"pages\":0,\"cuts\":[],\"uncertain\":false,\"doubt\":false,"
                         "\"documents\":[]}\n",
                         "", 0));
}

TEST_F(HostTest, PageFields) {
  testing::ProcessOptions o = options();
  o.input =
      "Rechnung Nr. RE-1 vom 12.03.2024\nREWE Markt GmbH\nSeite 1 von 2\nSumme 11,90 \u20ac\n";
  // The amount comes in cents, so 11,90 becomes 1190, and the date is read with the day first. The
  // sender is given in its short form, REWE, not as printed.
  EXPECT_TRUE(hasStreams(testing::runProcess(PENDRO_PATH, {"page", "-"}, o),
                         "{\"betragCent\":1190,\"datum\":\"2024-03-12\",\"nummer\":\"RE-1\","
                         "\"absender\":\"REWE\",\"belegart\":\"rechnung\",\"zaehler\":{\"page\":1,"
                         "\"of\":2}}\n",
                         "", 0));
  // Own names are never the sender; --today is the day the dates are read
  // against (an 8 in a year's last place may be a misread 6 or 3).
  std::ofstream(fx_.dir() / "seite.txt")
      << "Schreinerei Holzwurm GmbH\nAm Anger 3, 80331 M\u00fcnchen\nDatum: 28.11.2028\n"
         "Gesamtbetrag 119,00 EUR\n";
  // Both cases read the same page, dated 28.11.2028. Seen from 2029 that day is past and stands;
  // seen from December 2026 it would lie ahead, so the 8 is read as a 6. "Holzwurm" is only a part
  // of the printed name, yet it is enough to drop the sender, and the key is then left out
  // altogether.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--today", "2029-01-01"},
       "{\"betragCent\":11900,\"datum\":\"2028-11-28\",\"absender\":\"Schreinerei Holzwurm "
       "GmbH\",\"belegart\":\"sonstiges\"}\n"},
      {{"--today", "2026-12-15", "--own", "Holzwurm", "--own", "Max Mustermann"},
       "{\"betragCent\":11900,\"datum\":\"2026-11-28\",\"belegart\":\"sonstiges\"}\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"page", "seite.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_TRUE(hasStreams(pendro(args), c.out, "", 0)) << show(args);
  }
  // Empty input is no error; every field is missing, even belegart.
  o.input = "";
  EXPECT_TRUE(hasStreams(testing::runProcess(PENDRO_PATH, {"page", "-"}, o), "{}\n", "", 0));
}

// Bad input ends in a German message and status 1 (2 for the command line
// itself), never in a crash, and nothing is written.
TEST_F(HostTest, SplitAndPageRefuseBadInput) {
  const fs::path d = fx_.dir();
  std::ofstream(d / "notiz.pdf") << "kein PDF";
  fs::copy_file(testing::kLockedPdf, d / "gesperrt.pdf");
  fs::create_directory(d / "teile");
  // Parentheses make this a count and a character: 10,485,760 times "a", far above the limit of
  // 256 kB.
  const std::string tenMegabytes(10 << 20, 'a');
  std::ofstream(d / "gross.txt") << tenMegabytes;
  // Well-formed JSON around the long text, so that the limit for a page is what refuses it and not
  // the parser.
  std::ofstream(d / "gross.json") << "{\"pages\":[{\"text\":\"" << tenMegabytes << "\"}]}";
  // Lacks the closing bracket and brace.
  std::ofstream(d / "kaputt.json") << "{\"pages\":[{\"text\":\"a\"}";
  // Balanced but nested 100,000 deep. A parser that recursed without a limit would run out of
  // stack here, so it has to come back as invalid JSON.
  std::ofstream(d / "tief.json") << std::string(100000, '[') << std::string(100000, ']');
  // The first page is fine, so the message must name page 2.
  std::ofstream(d / "zahl.json") << "{\"pages\":[{\"text\":\"a\"},{\"text\":17}]}";
  std::ofstream(d / "liste.json") << "[{\"text\":\"a\"}]";
  std::ofstream(d / "text.json") << "{\"pages\":\"a\"}";
  std::ofstream(d / "breite.json") << "{\"pages\":[{\"text\":\"a\",\"width\":\"595\"}]}";
  // Shared by the two files that parse but have the wrong shape: a list at the top, and "pages" as
  // a string.
  const std::string kObject =
      ": erwartet wird ein Objekt {\"pages\":[{\"text\":\"\u2026\"},\u2026]}.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"split", "fehlt.pdf"}, "fehlt.pdf: Die Datei gibt es nicht.\n"},
      {{"split", "notiz.pdf"}, "notiz.pdf: keine lesbare PDF-Datei.\n"},
      {{"split", "gesperrt.pdf", "--apply", "teile"}, "gesperrt.pdf: keine lesbare PDF-Datei.\n"},
      {{"split", kExamples + "scan-stack.pdf", "--apply", "fehlt"},
       "Den Ordner " + (d / "fehlt").string() + " gibt es nicht.\n"},
      {{"split", "--pages", "fehlt.json"}, "fehlt.json: Die Datei gibt es nicht.\n"},
      {{"split", "--pages", "kaputt.json"}, "kaputt.json: kein g\u00fcltiges JSON.\n"},
      {{"split", "--pages", "tief.json"}, "tief.json: kein g\u00fcltiges JSON.\n"},
      {{"split", "--pages", "liste.json"}, "liste.json" + kObject},
      {{"split", "--pages", "text.json"}, "text.json" + kObject},
      {{"split", "--pages", "zahl.json"},
       "zahl.json: Seite 2 hat keinen Text (\"text\" muss eine Zeichenkette sein).\n"},
      {{"split", "--pages", "breite.json"},
       "breite.json: Seite 1: \"width\" und \"height\" m\u00fcssen Zahlen sein.\n"},
      {{"split", "--pages", "gross.json"},
       "gross.json: Seite 1 tr\u00e4gt mehr als 256 kB Text; so viel steht auf keiner Seite.\n"},
      {{"page", "gross.txt"}, "gross.txt: Die Datei ist zu gro\u00df (h\u00f6chstens 256 kB).\n"},
      {{"page", "teile"}, "teile: Das ist ein Ordner, keine Datei.\n"},
  };
  // Every case must leave the output empty and end with status 1. The messages name a file as it
  // was typed, whereas a missing target folder is named with its full path.
  for (const Case& c : cases) EXPECT_TRUE(hasStreams(pendro(c.args), "", c.err, 1)) << show(c.args);
  // Two of the cases ask for --apply, one of them into this folder with a locked PDF; nothing may
  // be left there.
  EXPECT_TRUE(filesIn(d / "teile").empty());
  testing::ProcessOptions o = options();
  // The first byte opens a two-byte UTF-8 sequence, but the second is a plain "(" and cannot
  // continue it.
  o.input = "\xc3\x28";
  EXPECT_TRUE(hasStreams(testing::runProcess(PENDRO_PATH, {"split", "--pages", "-"}, o), "",
                         "Standardeingabe: Der Text ist kein UTF-8.\n", 1));
}

}  // namespace
}  // namespace pendro
