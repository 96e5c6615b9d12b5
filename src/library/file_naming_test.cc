/*
 * Checks the naming functions mostly through tables that pair an input with the exact result, each
 * row standing for one rule or edge case. Failing rows print their input. Time zones are given by
 * name wherever a literal date or time is expected, so the results do not depend on the machine;
 * only the comparison of the overloads uses its own zone. Umlauts are spelled in composed and
 * decomposed form on purpose, because many rules differ only there.
 */
#include "library/file_naming.h"

#include <gtest/gtest.h>

#include "library/document_library.h"

namespace pendro::naming {
namespace {

TEST(FileNamingTest, DefaultNameIsTheScanTimeOnTheLocalClock) {
  // Berlin is two hours ahead of UTC in May, so 14:03:09 there is 12:03:09 in UTC.
  Date may1 = dates::fromCivil({2024, 5, 1, 14, 3, 9}, "Europe/Berlin");
  EXPECT_EQ(defaultName(may1, "Europe/Berlin"), "Scan 2024-05-01 14.03.09");
  EXPECT_EQ(defaultName(may1, "UTC"), "Scan 2024-05-01 12.03.09");
  // The machine's zone is not known here, so both sides are computed instead of compared with a
  // literal. The next check ties the writer of default names to their recognition.
  EXPECT_EQ(DocumentLibrary::defaultName(may1), defaultName(may1, dates::machineTimeZone()));
  EXPECT_TRUE(isDefaultName(defaultName(may1)));
}

TEST(FileNamingTest, CandidateNamesAndFoldedComparison) {
  EXPECT_EQ(candidateFilename("Scan Teil 1", 1), "Scan Teil 1.pdf");
  // The 1 belongs to the stem and is not counted up: the collision number is added after it.
  EXPECT_EQ(candidateFilename("Scan Teil 1", 2), "Scan Teil 1 2.pdf");
  EXPECT_EQ(candidateFilename("Scan Teil 1", 10), "Scan Teil 1 10.pdf");
  EXPECT_EQ(folded("Scan TEIL 1.PDF"), "scan teil 1.pdf");
  // A decomposed umlaut and an upper-case one fold alike.
  EXPECT_EQ(folded("U\u0308bersicht.pdf"), folded("\u00dcbersicht.pdf"));
  // Pins the composed form as the result; the comparison above would also hold if both names were
  // folded to a decomposed one.
  EXPECT_EQ(folded("\u00dcbersicht.pdf"), "\u00fcbersicht.pdf");
}

TEST(FileNamingTest, SameNameInEitherCompositionButNotInEitherCase) {
  EXPECT_TRUE(sameName("M\u00fcller", "Mu\u0308ller"));
  EXPECT_TRUE(sameName("Brief", "Brief"));
  EXPECT_FALSE(sameName("Brief", "brief"));
  EXPECT_FALSE(sameName("M\u00fcller", "Muller"));
}

TEST(FileNamingTest, RecognisesDefaultNames) {
  // Seconds may be missing in the current form but not in the older one. A trailing blank fails
  // because the optional number needs a digit after its blank, and any further word makes the name
  // a person's own.
  struct Case {
    const char* stem;
    bool isDefault;
  } cases[] = {
      {"Scan 2024-05-01 14.03.09", true},
      {"Scan 2024-05-01 14.03", true},
      {"Scan 2024-05-01 14.03.09 2", true},
      {"Scan 2024-05-01 14.03 17", true},
      {"Scan_2024-05-01_14-03-09", true},
      {"scan 2024-05-01 14.03.09", false},
      {"Scan 2024-05-01", false},
      {"Scan 2024-05-01 14.03.09 ", false},
      {"Scan 2024-05-01 14.03.09 Telekom", false},
      {"Scan_2024-05-01_14-03", false},
      {"Mein Scan 2024-05-01 14.03.09", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDefaultName(c.stem), c.isDefault) << c.stem;
}

TEST(FileNamingTest, SanitizedCleansAnyNameIntoAStem) {
  const std::string long130(130, 'x');
  const std::string a_umlaut_nfd = "a\xCC\x88";  // one character, two code points
  std::string umlauts;
  // 125 characters are 250 code points and 375 bytes here. A limit counted in either of those
  // would cut far earlier than the 120 characters expected.
  for (int i = 0; i < 125; ++i) umlauts += a_umlaut_nfd;
  std::string umlauts120;
  for (int i = 0; i < 120; ++i) umlauts120 += a_umlaut_nfd;
  // Many rows depend on the order of the steps. "../a:b/c.PDF" first becomes "..-a-b-c.PDF", then
  // loses the extension and last the two dots. "...pdf" loses ".pdf", and the two dots left over
  // go as leading dots.
  struct Case {
    std::string name;
    std::string stem;
  } cases[] = {
      {"../a:b/c.PDF", "-a-b-c"},
      {"c.pdf ", "c.pdf"},  // the extension test comes before the trimming
      {"  Rechnung Telekom.pdf", "Rechnung Telekom"},
      {"...", ""},
      {"...pdf", ""},
      {". . .pdf", "."},  // dots go only before the trimming of blanks
      {"", ""},
      {"Zeile\nzwei\tdrei", "Zeilezweidrei"},        // control characters go
      {"Be\xE2\x80\x8Bleg\xC2\xAD", "Beleg"},        // format characters go
      {"\xE2\x80\x83 Brief \xE2\x80\xA8", "Brief"},  // em space, line separator
      {long130, std::string(120, 'x')},
      {std::string(119, 'x') + "  yz", std::string(119, 'x')},  // trimmed after the cut
      {umlauts, umlauts120},                                    // characters, not code points
      {"Tür.pdf.pdf", "Tür.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitized(c.name), c.stem) << c.name;
}

TEST(FileNamingTest, DatedNameAddsTheScanDateOnlyWhenNothingDatesTheName) {
  // 23:30 in Berlin is 21:30 in UTC, the same day in both zones. One hour later Berlin has reached
  // 00:30 on May 2, which the last check uses.
  const Date scanned = dates::fromCivil({2024, 5, 1, 23, 30, 0}, "Europe/Berlin");
  DocumentInsight undated;
  undated.title = "Stadtwerke Abschlag";
  DocumentInsight dated = undated;
  // Zero is a date like others: what counts is that the optional is set, not its value.
  dated.documentDate = Date{0};
  struct Case {
    const char* name;
    // The rows hold references, so both insights have to outlive the table.
    const DocumentInsight& insight;
    const char* expected;
  } cases[] = {
      {"Stadtwerke Abschlag", undated, "Stadtwerke Abschlag 2024-05-01"},
      {"Abschlag 2024-04", undated, "Abschlag 2024-04"},
      {"Abschlag 2023-12-31 Strom", undated, "Abschlag 2023-12-31 Strom"},
      {"Stadtwerke Abschlag", dated, "Stadtwerke Abschlag"},
      {"", undated, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datedName(c.name, c.insight, scanned, "Europe/Berlin"), c.expected) << c.name;
  }
  // The calendar day of the scan on the local clock.
  EXPECT_EQ(datedName("Brief", undated, scanned, "UTC"), "Brief 2024-05-01");
  EXPECT_EQ(datedName("Brief", undated, scanned.plusSeconds(3600), "Europe/Berlin"),
            "Brief 2024-05-02");
}

TEST(FileNamingTest, RetitledSwapsOrAddsTheCategoryLabel) {
  using C = DocumentCategory;
  // "Rechnungsprüfung" shows that the label is matched by its letters and not as a word:
  // "Rechnung" gives way to "Steuer" and "sprüfung" stays. With equal categories a title that has
  // the label is unchanged, and one without it gains it.
  struct Case {
    const char* title;
    C from, to;
    const char* expected;
  } cases[] = {
      {"Rechnung Telekom", C::invoice, C::receipt, "Beleg Telekom"},
      {"Telekom", C::invoice, C::receipt, "Beleg Telekom"},
      {"Telekom", C::invoice, C::other, "Telekom"},
      {"Rechnung Telekom", C::invoice, C::other, "Dokument Telekom"},
      {"Telekom", C::invoice, C::invoice, "Rechnung Telekom"},
      {"Rechnung Telekom", C::invoice, C::invoice, "Rechnung Telekom"},
      {"Dokument Miete", C::other, C::contract, "Vertrag Miete"},
      {"Rechnungsprüfung", C::invoice, C::tax, "Steuersprüfung"},
      {"Tanken & Fahrt Aral", C::travel, C::receipt, "Beleg Aral"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retitled(c.title, c.from, c.to), c.expected) << c.title;
  }
}

TEST(FileNamingTest, PlainNamesStayInTheirFolder) {
  EXPECT_TRUE(isPlainName("Brief.pdf"));
  // Only the exact names "." and ".." are refused; leading dots before other text are allowed.
  EXPECT_TRUE(isPlainName("..Brief"));
  for (std::string_view name : {"", ".", "..", "a/b.pdf", "/"}) EXPECT_FALSE(isPlainName(name));
  // The length is given because a view made from the bare literal would end at the NUL and hold
  // just "a", a plain name.
  EXPECT_FALSE(isPlainName(std::string_view("a\0b.pdf", 7)));
}

TEST(FileNamingTest, StemsLoseThePdfExtensionOrTheLastOne) {
  EXPECT_EQ(stemOf("Brief 2.pdf"), "Brief 2");
  EXPECT_EQ(stemOf("Brief.v1.pdf"), "Brief.v1");
  EXPECT_EQ(stemOf("Brief.json"), "Brief");
  // Nothing stands before the extension, so the name is kept whole and the stem does not become
  // empty.
  EXPECT_EQ(stemOf(".pdf"), ".pdf");
}

}  // namespace
}  // namespace pendro::naming
