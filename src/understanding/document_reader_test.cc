/*
 * Checks the reader at three levels: its single steps on hand-made input, whole reads through fake
 * services, and reads of real PDF files. A Scenario holds the pages, creator and recognition
 * results of one fake read and builds the Services that serve them. The fakes write what they were
 * asked into the Scenario's Log, so a test can check the pages requested, the bitmap sizes and how
 * many images were alive at once, besides the document returned. The prepared data must be set
 * before read() is called, because the fakes copy it when they are made.
 */
#include "understanding/document_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/text.h"
#include "platform/pdf_writer_testing.h"
#include "testing/document_dates.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using DocumentReader::Services;
using Kind = DetectedMatch::Kind;
using Money = ReadDocument::Money;
using Mention = ReadDocument::DateMention;

// PENDRO_SOURCE_DIR has to be defined by the build; the fixtures are then found whatever the
// working directory is.
const fs::path kFixtures = fs::path(PENDRO_SOURCE_DIR) / "src/understanding/testdata/reader";

// Dereferences the parse result unchecked, so it is for literals that are known to parse.
Decimal dec(const char* s) { return *Decimal::parse(s); }

// ---- Fakes ------------------------------------------------------------------

struct FakePage {
  // No value stands for a page without a text layer, which readPage() treats like an empty one.
  std::optional<std::string> text;
  // Portrait by default, which render() turns into a bitmap of 1695 by 2400: 595 × 2400 / 842 is
  // 1695.96, cut down.
  PdfBox box{0, 0, 595, 842};
  // When false, draw() fails although the box has an area, which is a different path from a box
  // that render() refuses itself.
  bool drawable = true;
};

// Shared by reference between the fake document, its pages and the deleters of the bitmaps, so it
// has to outlive them all.
struct Log {
  std::vector<int> pagesAsked;
  std::vector<std::pair<int, int>> drawn;  // bitmap sizes
  int recognizersMade = 0;
  int alive = 0;  // page images not yet released
  // The high-water mark of alive. A value of 1 after several drawings shows that each image was
  // released before the next was made.
  int mostAlive = 0;
};

class FakePdfPage : public PdfPage {
 public:
  FakePdfPage(FakePage page, Log& log) : page_(std::move(page)), log_(log) {}
  std::optional<std::string> text() const override { return page_.text; }
  PdfBox mediaBox() const override { return page_.box; }
  // The size is logged before drawable is looked at, so a failed drawing shows up in the log too.
  // The scale is ignored.
  std::optional<Bitmap> draw(int w, int h, double) const override {
    log_.drawn.push_back({w, h});
    if (!page_.drawable) return std::nullopt;
    // A token pixel buffer that counts the page images alive.
    Bitmap b;
    b.width = w;
    b.height = h;
    ++log_.alive;
    log_.mostAlive = std::max(log_.mostAlive, log_.alive);
    // The deleter takes the log's address and not the page, so a bitmap may outlive the page that
    // drew it.
    Log* log = &log_;
    // The deleter runs when the last copy of the pointer goes, so copies of one Bitmap count as a
    // single image. It also supplies the delete[] that an array needs.
    b.pixels = std::shared_ptr<uint8_t>(new uint8_t[4], [log](uint8_t* p) {
      --log->alive;
      delete[] p;
    });
    return b;
  }

 private:
  FakePage page_;
  Log& log_;
};

class FakePdf : public PdfDocument {
 public:
  FakePdf(std::vector<std::optional<FakePage>> pages, Log& log, std::optional<std::string> creator)
      : pages_(std::move(pages)), log_(log), creator_(std::move(creator)) {}
  std::optional<std::string> creator() const override { return creator_; }
  int pageCount() const override { return static_cast<int>(pages_.size()); }
  // Logs the request first, then returns null for an entry without a page. The index is not
  // checked, so the reader must stay below pageCount().
  std::unique_ptr<PdfPage> page(int i) const override {
    log_.pagesAsked.push_back(i);
    if (!pages_[i]) return nullptr;
    return std::make_unique<FakePdfPage>(*pages_[i], log_);
  }

 private:
  std::vector<std::optional<FakePage>> pages_;
  Log& log_;
  std::optional<std::string> creator_;
};

// Hands out the prepared results one recognition after the other.
class FakeRecognizer : public TextRecognizer {
 public:
  explicit FakeRecognizer(std::vector<std::vector<RecognizedDocument>> results)
      : results_(std::move(results)) {}
  // Ignores the image. Running out of results throws, so one recognition more than a test prepared
  // fails the read, and tests of the error path use exactly this.
  std::vector<RecognizedDocument> recognize(const Bitmap&) override {
    if (next_ >= results_.size()) throw TextRecognitionError("no more results");
    return results_[next_++];
  }

 private:
  std::vector<std::vector<RecognizedDocument>> results_;
  size_t next_ = 0;
};

// Returns the same matches whatever text it gets, so their ranges must be made for the text under
// test. Without matches, the dates and amounts in a document come from the reader's own line
// reading alone.
class FakeDetector : public DataDetector {
 public:
  explicit FakeDetector(std::vector<DetectedMatch> found = {}) : found_(std::move(found)) {}
  std::vector<DetectedMatch> matches(std::string_view) const override { return found_; }

 private:
  std::vector<DetectedMatch> found_;
};

// A single line passes through rows() unchanged, so the page text equals the given text. The
// transcript stays empty.
RecognizedDocument recognized(std::string text, std::optional<std::string> title = std::nullopt) {
  RecognizedDocument d;
  d.lines = {{std::move(text), {0.1, 0.8, 0.5, 0.02}}};
  d.title = std::move(title);
  return d;
}

// The functions made by services() capture this, so a Scenario must stay in place and alive while
// its Services are in use.
struct Scenario {
  Log log;
  FakeDetector detector;
  std::vector<std::optional<FakePage>> pages;
  std::optional<std::string> creator;
  std::vector<std::vector<RecognizedDocument>> recognitions;

  Services services() {
    Services s;
    s.openPdf = [this](const fs::path&) -> std::unique_ptr<PdfDocument> {
      return std::make_unique<FakePdf>(pages, log, creator);
    };
    // A new recognizer starts again at the first prepared result. If the reader made one per page,
    // the pages would repeat that result, and recognizersMade would show it.
    s.makeRecognizer = [this] {
      ++log.recognizersMade;
      return std::make_unique<FakeRecognizer>(recognitions);
    };
    s.detector = &detector;
    return s;
  }
  // The path is a placeholder, since the fake opener ignores it.
  ReadDocument read() { return DocumentReader::read("any.pdf", services()); }
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- Ordering recognised lines --------------------------------------------------

RecognizedLine box(std::string text, double x, double midY, double height) {
  // Takes the middle of the line and derives the lower edge: a middle of 0.510 and a height of
  // 0.02 give y = 0.500. The width is arbitrary, as rows() does not use it.
  return {std::move(text), {x, midY - height / 2, 0.2, height}};
}

// The row limit is 0.6 times the smaller height. B and D are 0.05 high, so a limit from the larger
// height would be 0.03 and would wrongly pull D into the row of C. In the third case "drei" is
// 0.010 from "zwei" but 0.020 from "eins", and the latter counts.
TEST(DocumentReaderRowsTest, GroupsLinesIntoRowsAgainstTheRowsFirstLine) {
  struct Case {
    const char* name;
    std::vector<RecognizedLine> lines;
    std::string text;
  } cases[] = {
      {"close middles share a row, left first",
       {box("12,00 €", 0.7, 0.500, 0.02), box("Summe", 0.1, 0.510, 0.02)},
       "Summe  12,00 €"},
      // 0.6 x 0.02 = 0.012: 0.011 joins, 0.013 does not.
      {"the smaller height decides",
       {box("A", 0.1, 0.5, 0.02), box("B", 0.5, 0.489, 0.05), box("C", 0.1, 0.4, 0.02),
        box("D", 0.5, 0.387, 0.05)},
       "A  B\nC\nD"},
      {"a line close to the second but not the first starts a row",
       {box("eins", 0.1, 0.500, 0.02), box("zwei", 0.4, 0.490, 0.02),
        box("drei", 0.7, 0.480, 0.02)},
       "eins  zwei\ndrei"},
      {"rows from top to bottom",
       {box("unten", 0.1, 0.1, 0.02), box("oben", 0.1, 0.9, 0.02), box("mitte", 0.1, 0.5, 0.02)},
       "oben\nmitte\nunten"},
      {"equal positions keep their order",
       {box("erst", 0.3, 0.5, 0.02), box("dann", 0.3, 0.5, 0.02)},
       "erst  dann"},
      {"no lines", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DocumentReader::rows(c.lines), c.text) << c.name;
}

// One recognizer serves three calls in turn: two documents with lines in the first, a transcript
// without lines, and no document at all. The blank title of the second must give no heading, not
// an empty one.
TEST(DocumentReaderRecognizeTest, UsesTheFirstDocumentsLinesTitleOrTranscript) {
  RecognizedDocument withLines;
  withLines.lines = {box("Rechnung", 0.1, 0.9, 0.03), box("Summe", 0.1, 0.5, 0.01)};
  withLines.title = "  Rechnung \n";
  withLines.transcript = "ignored";
  RecognizedDocument transcriptOnly;
  transcriptOnly.transcript = "Nur Transkript";
  transcriptOnly.title = " \n ";
  RecognizedDocument second = recognized("zweites Dokument", "Zweites");

  FakeRecognizer recognizer({{withLines, second}, {transcriptOnly}, {}});
  // An empty bitmap is enough, because the fake does not look at it.
  Bitmap image;
  DocumentReader::Recognition r = DocumentReader::recognize(image, recognizer);
  EXPECT_EQ(r.text, "Rechnung\nSumme");
  EXPECT_EQ(r.heading, "Rechnung");
  r = DocumentReader::recognize(image, recognizer);
  EXPECT_EQ(r.text, "Nur Transkript");
  EXPECT_EQ(r.heading, std::nullopt);
  r = DocumentReader::recognize(image, recognizer);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.heading, std::nullopt);
}

// ---- Line reading ---------------------------------------------------------------

TEST(DocumentReaderLineTest, LineAroundTakesTheWholeLineTrimmedOfBlanksAndTabs) {
  const std::string text = "Kopf\n\t Summe 12,00 €  \nFuß\r\n";
  auto at = [&](const std::string& part) {
    size_t b = text.find(part);
    return TextRange{b, b + part.size()};
  };
  EXPECT_EQ(DocumentReader::lineAround(at("12,00"), text), "Summe 12,00 €");
  EXPECT_EQ(DocumentReader::lineAround(at("Kopf"), text), "Kopf");
  EXPECT_EQ(DocumentReader::lineAround(at("Fuß"), text), "Fuß\r");  // only blanks and tabs go
  // Position 5 is just behind the first line feed, so it belongs to the second line although the
  // range is empty.
  EXPECT_EQ(DocumentReader::lineAround(TextRange{5, 5}, text), "Summe 12,00 €");
  // A range across a line feed yields both lines. The blanks inside stay, as trimming touches just
  // the two ends.
  EXPECT_EQ(DocumentReader::lineAround(at("Kopf\n\t Summe"), text), "Kopf\n\t Summe 12,00 €");
  // Both ends are pulled back to the end of the text, which lies behind a final line feed, so the
  // line there is empty.
  EXPECT_EQ(DocumentReader::lineAround(TextRange{400, 500}, text), "");
  EXPECT_EQ(DocumentReader::lineAround(TextRange{0, 0}, ""), "");
}

// The refusals cover separate rules: numeric dates need a day up to 31 and a month up to 12, month
// names need their capital, the day comes before the month, and a named month needs a four-digit
// year.
TEST(DocumentReaderLineTest, IsWrittenDate) {
  struct Case {
    const char* text;
    bool written;
  } cases[] = {
      {"12.03.2024", true},       {"am 1. 2. 24", true},       {"13.13.2024", false},
      {"32.01.2024", false},      {"00.01.2024", false},       {"2024-03-12", true},
      {"12. März 2024", true},    {"12 March 2024", true},     {"3. Okt. 2024", true},
      {"1. Dezember 2023", true}, {"12. märz 2024", false},    {"March 12, 2024", false},
      {"12. Dezember 24", false}, {"morgen um 10 Uhr", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DocumentReader::isWrittenDate(c.text), c.written) << c.text;
}

// The date 31.02.2024 passes the simple range test and is refused by the calendar check, whereas
// 29. 2. 2024 is a real leap day. In "112.03.20245" neither end of the date falls on a word
// boundary. The known date at 00:30 differs from noon but has the same calendar day.
TEST(DocumentReaderLineTest, SupplementReadsGermanDatesPerLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Mention> before;
    std::vector<Mention> added;
  } cases[] = {
      {"two-digit year",
       "Rechnungsdatum: 05.03.24",
       {},
       {{testing::documentNoon(2024, 3, 5), "Rechnungsdatum: 05.03.24"}}},
      {"every date of a line, trimmed line",
       "\t Zeitraum 01.02.2024 bis 29. 2. 2024  \r\nnichts",
       {},
       {{testing::documentNoon(2024, 2, 1), "Zeitraum 01.02.2024 bis 29. 2. 2024"},
        {testing::documentNoon(2024, 2, 29), "Zeitraum 01.02.2024 bis 29. 2. 2024"}}},
      {"impossible day or month", "am 13.13.2024 oder 31.02.2024 oder 00.05.2024", {}, {}},
      {"same line, same day: known",
       "Datum 12.03.2024",
       {{testing::documentTime(2024, 3, 12, 0, 30), "Datum 12.03.2024"}},
       {}},
      {"same day on another line: new",
       "Datum 12.03.2024",
       {{testing::documentNoon(2024, 3, 12), "anderes 12.03.2024"}},
       {{testing::documentNoon(2024, 3, 12), "Datum 12.03.2024"}}},
      {"same line, another day: new",
       "Datum 12.03.2024",
       {{testing::documentNoon(2024, 3, 13), "Datum 12.03.2024"}},
       {{testing::documentNoon(2024, 3, 12), "Datum 12.03.2024"}}},
      {"digits glued to the date", "Nr 112.03.20245", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Money> amounts;
    std::vector<Mention> dates = c.before;
    DocumentReader::supplementWrittenFacts(c.text, amounts, dates);
    // The entries from before must come first and unchanged, as the function appends.
    std::vector<Mention> expected = c.before;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(dates, expected) << c.name;
  }
}

// Cut-off numbers are the delicate cases. In "1234,50 €" the part "234,50" follows a digit, and in
// "7,234,50 €" it follows a digit and a comma, so both are refused. In "Betrag,12,50 €" the comma
// follows a letter, so the amount counts. Expected values such as -7.5 for "-7,50" rely on Decimal
// comparing by value.
TEST(DocumentReaderLineTest, SupplementReadsOneEuroAmountPerLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Money> before;
    std::vector<Money> added;
  } cases[] = {
      {"amount after", "Summe 1.234,50 €", {}, {{dec("1234.50"), "EUR", "Summe 1.234,50 €"}}},
      {"amount before, only the first",
       "EUR 12,00 und 13,00 €",
       {},
       {{dec("12.00"), "EUR", "EUR 12,00 und 13,00 €"}}},
      {"negative", "Gutschrift -7,50EUR", {}, {{dec("-7.5"), "EUR", "Gutschrift -7,50EUR"}}},
      {"a line that already has an amount",
       "Summe 5,00 €",
       {{dec("5"), "USD", "Summe 5,00 €"}},
       {}},
      {"a repeated line counts once",
       "Summe 5,00 €\n  Summe 5,00 €\nPorto 1,00 €",
       {},
       {{dec("5"), "EUR", "Summe 5,00 €"}, {dec("1"), "EUR", "Porto 1,00 €"}}},
      {"no cut-off thousands", "Summe 1234,50 €", {}, {}},
      {"after dot leaders",
       "Summe..........12,50 €",
       {},
       {{dec("12.50"), "EUR", "Summe..........12,50 €"}}},
      {"after a dot",
       "Zwischensumme.12,50 EUR",
       {},
       {{dec("12.50"), "EUR", "Zwischensumme.12,50 EUR"}}},
      {"after an abbreviation", "Art.-Nr.12,50 €", {}, {{dec("12.50"), "EUR", "Art.-Nr.12,50 €"}}},
      {"after a comma", "Betrag,12,50 €", {}, {{dec("12.50"), "EUR", "Betrag,12,50 €"}}},
      {"not inside a number with a separator", "Menge 7,234,50 €", {}, {}},
      {"not inside a grouped number", "Nr. 5.1234,50 €", {}, {}},
      {"no cut-off group", "Summe 1.1234,50 €", {}, {}},
      {"a comma after a word before it",
       "Porto,3,10 €",
       {},
       {{dec("3.10"), "EUR", "Porto,3,10 €"}}},
      {"no currency", "Summe 12,50", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Money> amounts = c.before;
    std::vector<Mention> dates;
    DocumentReader::supplementWrittenFacts(c.text, amounts, dates);
    std::vector<Money> expected = c.before;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(amounts, expected) << c.name;
  }
}

// ---- Facts ------------------------------------------------------------------

DetectedMatch found(Kind kind, const std::string& text, const std::string& part) {
  DetectedMatch m;
  m.kind = kind;
  size_t b = text.find(part);
  // Text that does not occur leaves the range unset; tests use this on purpose to get a match
  // without a place. Otherwise the first occurrence is taken.
  if (b != std::string::npos) m.range = TextRange{b, b + part.size()};
  return m;
}

// The expected lists hold the detector's finds in the order given, followed by those of the line
// reading. That pass adds the 7,00 € of the last line but nothing from the "Rabatt" line, which
// already has amounts.
TEST(DocumentReaderFactsTest, KeepsWrittenDatesRoundsAmountsAndAddsOwnReading) {
  const std::string text =
      "Termin am 12. März 2024\n"
      "morgen um 10 Uhr\n"
      "Rechnungsdatum 12.03.2024\n"
      "Rabatt 19,995 €\tSkonto -0,005 €\n"
      "Kontakt a@b.de, a@b.de\n"
      "Summe 7,00 €";
  DetectedMatch written = found(Kind::calendarEvent, text, "12. März 2024");
  written.startDate = testing::documentNoon(2024, 3, 12);
  // Has a start date but spells none out, so it must not appear in the result.
  DetectedMatch relative = found(Kind::calendarEvent, text, "morgen um 10 Uhr");
  relative.startDate = testing::documentNoon(2024, 3, 13);
  // Detected at midnight, yet expected at noon: facts() drops the detected numeric date and the
  // line reading supplies its own.
  DetectedMatch numeric = found(Kind::calendarEvent, text, "12.03.2024");
  numeric.startDate = testing::documentTime(2024, 3, 12, 0);
  // Spells out a date but has no start date to store, so it adds nothing to the first match.
  DetectedMatch noStart = found(Kind::calendarEvent, text, "12. März 2024");
  DetectedMatch noRange = found(Kind::calendarEvent, text, "nicht im Text");
  noRange.startDate = testing::documentNoon(2024, 1, 1);
  // Rounding to two places gives 20.00 here and -0.01 for the -0.005 below, so halves go away from
  // zero on both sides.
  DetectedMatch rounded = found(Kind::moneyAmount, text, "19,995 €");
  rounded.amount = dec("19.995");
  rounded.currency = "EUR";
  DetectedMatch small = found(Kind::moneyAmount, text, "-0,005 €");
  small.amount = dec("-0.005");
  small.currency = "EUR";
  // Amounts without a range are kept, unlike dates, and get an empty line.
  DetectedMatch dollars = found(Kind::moneyAmount, text, "nirgends");
  dollars.amount = dec("3");
  dollars.currency = "USD";
  DetectedMatch mail1 = found(Kind::emailAddress, text, "a@b.de");
  mail1.emailAddress = "a@b.de";
  DetectedMatch other = found(Kind::other, text, "Kontakt");

  // The same address is passed in twice and expected twice, as facts() does not remove duplicates.
  FakeDetector detector(
      {written, relative, numeric, noStart, noRange, rounded, small, dollars, mail1, mail1, other});
  ReadDocument doc = DocumentReader::facts(text, "Titel", true, detector);

  EXPECT_EQ(doc.text, text);
  EXPECT_EQ(doc.heading, "Titel");
  EXPECT_TRUE(doc.usedTextRecognition);
  EXPECT_EQ(doc.emails, (std::vector<std::string>{"a@b.de", "a@b.de"}));
  EXPECT_EQ(doc.dates, (std::vector<Mention>{
                           {testing::documentNoon(2024, 3, 12), "Termin am 12. März 2024"},
                           {testing::documentNoon(2024, 3, 12), "Rechnungsdatum 12.03.2024"}}));
  EXPECT_EQ(doc.amounts,
            (std::vector<Money>{{dec("20.00"), "EUR", "Rabatt 19,995 €\tSkonto -0,005 €"},
                                {dec("-0.01"), "EUR", "Rabatt 19,995 €\tSkonto -0,005 €"},
                                {dec("3"), "USD", ""},
                                {dec("7"), "EUR", "Summe 7,00 €"}}));

  ReadDocument empty = DocumentReader::facts("", std::nullopt, false, FakeDetector());
  EXPECT_EQ(empty, ReadDocument{});
}

// Uses the overload without a detector and thus the default one. The dollar amount has to come
// from detection, since the line reading knows euros only, while 18.03.2024 is left to the line
// reading. Both dates are expected at noon.
TEST(DocumentReaderFactsTest, ReadsAnInvoiceWithThePatternDetector) {
  const std::string text =
      "Müller & Söhne GmbH\n"
      "Rechnung vom 4. März 2024\n"
      "Leistung  Betrag\n"
      "Beratung  1.200,00 €\n"
      "Reisekosten  USD 80.50\n"
      "Gesamtbetrag  1.280,50 EUR\n"
      "Zahlbar bis 18.03.2024 an konto@mueller.de";
  ReadDocument doc = DocumentReader::facts(text, std::nullopt, false);
  EXPECT_EQ(doc.amounts,
            (std::vector<Money>{{dec("1200"), "EUR", "Beratung  1.200,00 €"},
                                {dec("80.5"), "USD", "Reisekosten  USD 80.50"},
                                {dec("1280.5"), "EUR", "Gesamtbetrag  1.280,50 EUR"}}));
  EXPECT_EQ(doc.dates,
            (std::vector<Mention>{{testing::documentNoon(2024, 3, 4), "Rechnung vom 4. März 2024"},
                                  {testing::documentNoon(2024, 3, 18),
                                   "Zahlbar bis 18.03.2024 an konto@mueller.de"}}));
  EXPECT_EQ(doc.emails, (std::vector<std::string>{"konto@mueller.de"}));
}

// ---- Reading with fake platform services -----------------------------------------

TEST(DocumentReaderReadTest, TakesTextLayersOfFortyCharactersAndRecognisesThinnerOnes) {
  Scenario s;
  // These are 41 code points but 40 characters, which is just enough. The layer is taken as it is,
  // and the accent comes out composed in the result.
  std::string forty = repeat("ä", 39) + "e\u0301";  // 40 characters, the last one composed
  // The first page has 39 characters once its blanks are trimmed, one too few, so it is
  // recognised. The last two pages lie beyond the limit of four and must not even be requested.
  s.pages = {FakePage{"  " + repeat("x", 39) + " \n"},
             FakePage{"\n" + forty + "\n"},
             FakePage{std::nullopt},
             FakePage{repeat("y", 50)},
             FakePage{repeat("z", 50)},
             FakePage{repeat("w", 50)}};
  s.recognitions = {{recognized("erkannt eins")}, {recognized("erkannt zwei", "Titel")}};
  ReadDocument doc = s.read();
  EXPECT_EQ(doc.text,
            "erkannt eins\n\n" + repeat("ä", 39) + "é" + "\n\nerkannt zwei\n\n" + repeat("y", 50));
  EXPECT_EQ(doc.heading, "Titel");
  EXPECT_TRUE(doc.usedTextRecognition);
  EXPECT_EQ(s.log.pagesAsked, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(s.log.recognizersMade, 1);
  // Two drawings for the two thin pages; the pages with a sufficient layer are not drawn.
  EXPECT_EQ(s.log.drawn, (std::vector<std::pair<int, int>>{{1695, 2400}, {1695, 2400}}));
  EXPECT_EQ(s.log.mostAlive, 1);  // one page image at a time
  EXPECT_EQ(s.log.alive, 0);
}

TEST(DocumentReaderReadTest, ObeysTheOwnRecognitionCreatorAndTheFirstHeading) {
  Scenario s;
  s.creator = "Pendro Texterkennung";
  // Each layer is long enough to be used, so the recognised text in the result shows that the
  // creator overrides it. The first page has no title, and the heading must come from the second,
  // not the third.
  s.pages = {FakePage{repeat("Textebene ", 10)}, FakePage{repeat("Textebene ", 10)},
             FakePage{repeat("Textebene ", 10)}};
  s.recognitions = {{recognized("eins")},
                    {recognized("zwei", "Erster Titel")},
                    {recognized("drei", "Zweiter Titel")}};
  ReadDocument doc = s.read();
  EXPECT_EQ(doc.text, "eins\n\nzwei\n\ndrei");
  EXPECT_EQ(doc.heading, "Erster Titel");
  EXPECT_TRUE(doc.usedTextRecognition);

  // Another creator, or none, leaves full text layers alone.
  for (std::optional<std::string> creator :
       {std::optional<std::string>("Pendro"), std::optional<std::string>("pendro texterkennung"),
        std::optional<std::string>()}) {
    // No recognition results are prepared, so a wrongly recognised page would throw instead of
    // passing unnoticed.
    Scenario t;
    t.creator = creator;
    t.pages = {FakePage{repeat("Textebene ", 10)}};
    ReadDocument plain = t.read();
    EXPECT_FALSE(plain.usedTextRecognition);
    EXPECT_EQ(plain.heading, std::nullopt);
    EXPECT_EQ(t.log.recognizersMade, 0);
  }
}

TEST(DocumentReaderReadTest, PagesWithoutImageOrRecognisedTextContributeAsTheyShould) {
  Scenario s;
  s.pages = {FakePage{"", {0, 0, 0, 842}},           // no area: nothing drawn
             std::nullopt,                           // cannot be obtained
             FakePage{"", {0, 0, 595, 842}, false},  // cannot be drawn
             FakePage{"kurz", {10, 10, 842, 595}}};  // recognised, no text found
  // One result without documents, for the fourth page: the other three never get as far as
  // recognition. The flag is still set, because that page was read from its image even though no
  // text came of it.
  s.recognitions = {{}};
  ReadDocument doc = s.read();
  EXPECT_EQ(doc.text, "");
  EXPECT_TRUE(doc.usedTextRecognition);
  // The page without area is missing, as render() refuses it before calling draw(), while the
  // undrawable one is logged. The landscape page has its width set to 2400.
  EXPECT_EQ(s.log.drawn, (std::vector<std::pair<int, int>>{{1695, 2400}, {2400, 1695}}));

  // Empty recognised pages still take their place between the others.
  Scenario t;
  t.pages = {FakePage{""}, FakePage{repeat("Text ", 10)}};
  t.recognitions = {{}};
  // The empty first page leaves its separator in front, and the second page loses its trailing
  // blank to trimming.
  EXPECT_EQ(t.read().text, "\n\n" + repeat("Text ", 9) + "Text");

  // A sliver of a page gives no bitmap and is never recognised.
  Scenario u;
  // At this scale 0.1 becomes 0.285 and is cut to 0 pixels; the negative width fails the check of
  // the box.
  u.pages = {FakePage{"", {0, 0, 0.1, 842}}, FakePage{"", {0, 0, -5, 842}}};
  ReadDocument none = u.read();
  EXPECT_FALSE(none.usedTextRecognition);
  EXPECT_TRUE(u.log.drawn.empty());
  EXPECT_EQ(u.log.recognizersMade, 0);
}

TEST(DocumentReaderReadTest, FailsOnUnopenableFilesAndRecognitionErrors) {
  // makeRecognizer stays unset, which works because the read fails before a page is looked at.
  Services unopenable;
  unopenable.openPdf = [](const fs::path&) { return std::unique_ptr<PdfDocument>(); };
  FakeDetector detector;
  unopenable.detector = &detector;
  EXPECT_THROW(DocumentReader::read("x.pdf", unopenable), CorruptFileError);

  Scenario s;
  s.pages = {FakePage{"kurz"}, FakePage{"auch kurz"}};
  // The first page succeeds, but the error of the second ends the read, and the text already
  // recognised is not returned.
  s.recognitions = {{recognized("eins")}};  // the second recognition throws
  EXPECT_THROW(s.read(), TextRecognitionError);

  Scenario empty;
  // A document without pages is no error and equals a default one.
  EXPECT_EQ(empty.read(), ReadDocument{});
}

TEST(DocumentReaderReadTest, ComposesTheTextCanonically) {
  Scenario s;
  // Eight words of six characters and the blanks between them make 55, so the layer suffices and
  // no recognition result is needed.
  s.pages = {FakePage{repeat("Mu\u0308ller ", 8)}};
  EXPECT_EQ(s.read().text, repeat("Müller ", 7) + "Müller");
}

// ---- Reading real files -----------------------------------------------------

Services realPdfFakeRecognition(Scenario& s) {
  // Starts from the Scenario's Services and replaces the opener alone, so its pages and creator
  // have no effect. The recognizer still refers to s, which must outlive the result.
  Services services = s.services();
  services.openPdf = [](const fs::path& p) { return openPdf(p); };
  return services;
}

TEST(DocumentReaderFilesTest, ReadsTheTextLayerOfAnInvoice) {
  ReadDocument doc = DocumentReader::read(kFixtures / "text_invoice.pdf");
  EXPECT_FALSE(doc.usedTextRecognition);
  EXPECT_EQ(doc.heading, std::nullopt);
  EXPECT_NE(doc.text.find("Müller & Söhne Büroservice GmbH"), std::string::npos) << doc.text;
  // Label and amount printed on one row stay on one line.
  EXPECT_NE(std::find(doc.amounts.begin(), doc.amounts.end(),
                      Money{dec("136.67"), "EUR", "Gesamtbetrag  136,67 €"}),
            doc.amounts.end())
      << doc.text;
  std::vector<Date> days;
  for (const Mention& m : doc.dates) days.push_back(m.date);
  // The whole list is compared, so order, repeats and the time of day count, not just the presence
  // of the dates.
  EXPECT_EQ(days, (std::vector<Date>{testing::documentNoon(2024, 2, 12),
                                     testing::documentNoon(2024, 3, 5),
                                     testing::documentNoon(2024, 3, 19)}));
  EXPECT_EQ(doc.emails, (std::vector<std::string>{"buchhaltung@mueller-soehne.de"}));
}

TEST(DocumentReaderFilesTest, ReadsOnlyTheFirstFourPages) {
  ReadDocument doc = DocumentReader::read(kFixtures / "six_pages.pdf");
  for (int n = 1; n <= 6; ++n) {
    bool present = doc.text.find("Seite " + std::to_string(n) + " von 6") != std::string::npos;
    EXPECT_EQ(present, n <= 4) << n;
  }
  // Pages are joined by an empty line, so the number of pieces equals the number of pages,
  // provided that no page text holds an empty line itself.
  EXPECT_EQ(text::split(doc.text, "\n\n").size(), 4u);

  // Ten thousand pages are no burden either.
  testing::PdfSpec huge;
  testing::PdfPageSpec page;
  // The run is 50 characters long, above the limit of 40, so no page of the large file needs
  // recognition.
  page.runs = {{72, 770, 11, "Eine von zehntausend Seiten mit genug Text darauf."}};
  huge.pages.assign(10000, page);
  testing::TempDir folder;
  const fs::path path = folder.path() / "gross.pdf";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path, std::ios::binary) << testing::writePdf(huge);
  ReadDocument big = DocumentReader::read(path);
  EXPECT_EQ(text::split(big.text, "\n\n").size(), 4u);
}

TEST(DocumentReaderFilesTest, RecognisesPagesOfOwnRecognitionFromTheirImage) {
  Scenario s;
  // A single prepared result: a second recognition would throw. The exact text below also shows
  // that nothing of the file's own layer gets in.
  s.recognitions = {{recognized("aus dem Bild")}};
  ReadDocument doc =
      DocumentReader::read(kFixtures / "own_recognition.pdf", realPdfFakeRecognition(s));
  EXPECT_EQ(doc.text, "aus dem Bild");
  EXPECT_TRUE(doc.usedTextRecognition);
}

TEST(DocumentReaderFilesTest, RefusesDamagedFilesAndSkipsPagesItCannotUse) {
  // A path that does not exist is reported in the same way as a damaged or encrypted file.
  for (const char* name : {"truncated.pdf", "encrypted.pdf", "jpeg_renamed.pdf", "missing.pdf"}) {
    EXPECT_THROW(DocumentReader::read(kFixtures / name), CorruptFileError) << name;
  }
  // Poppler mends a file cut off near its end; either outcome is fine, as
  // long as it is an answer.
  try {
    // The result is ignored on purpose, but an exception of another type than the one caught below
    // still fails the test.
    DocumentReader::read(kFixtures / "truncated_tail.pdf");
  } catch (const CorruptFileError&) {
  }

  Scenario s;
  ReadDocument thin =
      DocumentReader::read(kFixtures / "thin_media_box.pdf", realPdfFakeRecognition(s));
  // The unusable page leaves no empty line in front, unlike a page that was recognised as empty.
  EXPECT_EQ(thin.text, "Die zweite Seite trägt eine gewöhnliche Textebene mit Inhalt.");
  EXPECT_FALSE(thin.usedTextRecognition);
  EXPECT_EQ(s.log.recognizersMade, 0);

  // Requires the text around the damage to survive and makes no demand about the second page.
  ReadDocument broken = DocumentReader::read(kFixtures / "broken_page_tree.pdf");
  EXPECT_NE(broken.text.find("Erste Seite"), std::string::npos);
  EXPECT_NE(broken.text.find("Dritte Seite"), std::string::npos);
}

// The one end-to-end recognition: an image-only scan of an invoice.
TEST(DocumentReaderFilesTest, RecognisesAScannedInvoice) {
  // Runs with the system services, so it needs a working Tesseract with its language data.
  ReadDocument doc = DocumentReader::read(kFixtures / "scanned_invoice.pdf");
  EXPECT_TRUE(doc.usedTextRecognition);
  EXPECT_EQ(doc.heading, "Rechnung");
  // A position of 0 means that the first line starts with this text; what recognition reads after
  // it does not matter.
  EXPECT_EQ(text::split(doc.text, "\n").front().find("Elektro Brandt GmbH"), 0u) << doc.text;

  auto total = std::find_if(doc.amounts.begin(), doc.amounts.end(),
                            [](const Money& m) { return m.amount == dec("648.55"); });
  // An assertion, not an expectation, because the iterator is dereferenced in the next checks.
  ASSERT_NE(total, doc.amounts.end()) << doc.text;
  EXPECT_EQ(total->currency, "EUR");
  // The row's two columns, recognised apart, rejoined with two blanks.
  EXPECT_EQ(total->line, "Gesamtbetrag  648,55 €");

  // The days are collected without their lines, so a misread letter beside a date does not fail
  // the comparison.
  std::vector<Date> days;
  for (const Mention& m : doc.dates) days.push_back(m.date);
  EXPECT_EQ(days, (std::vector<Date>{testing::documentNoon(2024, 3, 14),
                                     testing::documentNoon(2024, 3, 28)}))
      << doc.text;
}

}  // namespace
}  // namespace pendro
