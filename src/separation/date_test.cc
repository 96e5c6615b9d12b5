/*
 * Tests the stages of the date reader one by one and then the whole path on small pages. The
 * tables pair an input with its exact result, and failure messages print the input as UTF-8.
 * Today's date is passed in as a fixed text wherever it influences a result, so these cases do not
 * depend on the clock; only the check of isoHeute reads the real time. The last test feeds very
 * long lines and many lines through the same functions.
 */
#include "separation/date.h"

#include <gtest/gtest.h>

#include <set>

namespace pendro::PageSeparationDate {
namespace {

using Zeilen = std::vector<std::u16string>;
using Daten = std::vector<std::u16string>;

std::string u8(std::u16string_view s) { return jsToUtf8(s); }

// Puts each line in brackets, so that empty lines and blanks at the edges remain visible in a
// failure message.
std::string u8(const Zeilen& zeilen) {
  std::string out;
  for (const auto& z : zeilen) {
    out += '[';
    out += u8(z);
    out += ']';
  }
  return out;
}

TEST(PageSeparationDatePatterns, AllCompileUnderTheirNames) {
  const auto alle = patterns();
  // A pattern added to or taken from patterns() must change this number. The set of names below
  // catches a name used twice.
  EXPECT_EQ(alle.size(), 24u);
  std::set<std::string_view> namen;
  for (const auto& [name, regex] : alle) {
    ASSERT_NE(regex, nullptr) << name;
    EXPECT_FALSE(regex->source().empty()) << name;
    namen.insert(name);
  }
  EXPECT_EQ(namen.size(), alle.size());
  EXPECT_EQ(MONATE().size(), 37u);
}

TEST(PageSeparationDate, ValidCalendarDates) {
  struct Fall {
    int jahr, monat, tag;
    bool gueltig;
  };
  // The rows sit on the edges: leap days with the century rule, the ends of months, month and day
  // 0, and the first and last year allowed on either side.
  const Fall faelle[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2024, 4, 31, false}, {2024, 12, 31, true}, {2024, 13, 1, false}, {2024, 0, 1, false},
      {2024, 1, 0, false},  {999, 1, 1, false},   {1000, 1, 1, true},   {9999, 12, 31, true},
      {10000, 1, 1, false},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(istGueltigesKalenderdatum(f.jahr, f.monat, f.tag), f.gueltig)
        << f.jahr << "-" << f.monat << "-" << f.tag;
  }
}

TEST(PageSeparationDate, DatesOfOneLine) {
  struct Fall {
    std::u16string_view zeile;
    Daten daten;
  };
  const Fall faelle[] = {
      {u"Datum: 12.03.2024", {u"2024-03-12"}},
      {u"1.2.2024", {u"2024-02-01"}},
      {u"2024-03-12", {u"2024-03-12"}},
      {u"12. März 2024", {u"2024-03-12"}},
      {u"12 MAERZ 2024", {u"2024-03-12"}},
      {u"3 Sept. 2024", {u"2024-09-03"}},
      {u"12 Foo 2024", {}},
      {u"March 14, 2024", {u"2024-03-14"}},
      {u"Dez. 24 2023", {u"2023-12-24"}},
      {u"12.03.24", {u"2024-03-12"}},
      {u"12.03.45", {}},
      {u"1.2.20.5", {}},
      {u"12,03,2024", {u"2024-03-12"}},
      {u"12.03. 2024", {u"2024-03-12"}},
      {u"12. 03.2024", {u"2024-03-12"}},
      {u"12-03-2024", {u"2024-03-12"}},
      {u"12-03-2024-1", {}},
      {u"12-Mar-2024", {u"2024-03-12"}},
      {u"12-Mar-24", {u"2024-03-12"}},
      {u"12-Xyz-24", {}},
      {u"03/14/2024", {u"2024-03-14"}},
      {u"14/03/2024", {u"2024-03-14"}},
      {u"14/03/24", {u"2024-03-14"}},
      {u"03/04/2024", {}},
      {u"Datum 03/04/2024", {u"2024-04-03"}},
      {u"Schreiben vom 03/04/2024", {u"2024-04-03"}},
      {u"Vomit 03/04/2024", {}},
      {u"13/13/2024", {}},
      {u"31.02.2024", {}},
      {u"29.02.2024", {u"2024-02-29"}},
      {u"29.02.2023", {}},
      // Arabic-Indic and full-width digits are no digits here.
      {u"١٢.٠٣.٢٠٢٤", {}},
      {u"１２.０３.２０２４", {}},
      {u"ab 2024-01-05 bis 12.03.2024", {u"2024-01-05", u"2024-03-12"}},
      {u"12.03.2024 und 15.03.24", {u"2024-03-12", u"2024-03-15"}},
      {u"Keine Zahl hier", {}},
      {u"", {}},
  };
  for (const Fall& f : faelle) {
    Daten gefunden;
    for (const Fund& fund : fundeInZeile(f.zeile)) gefunden.push_back(fund.iso);
    EXPECT_EQ(gefunden, f.daten) << u8(f.zeile);
  }
}

TEST(PageSeparationDate, FindPositionsAreUtf16Units) {
  // 'ü' is one unit, '𝔘' two: the find starts after 1 + 1 + 2 + 1 units.
  const auto funde = fundeInZeile(u"ü 𝔘 12.03.2024");
  ASSERT_EQ(funde.size(), 1u);
  // The end is exclusive: 5 plus the ten units of the date gives 15.
  EXPECT_EQ(funde[0], (Fund{u"2024-03-12", 5, 15}));
}

// Input and output are compared line by line, so the test also fixes that no line disappears.
TEST(PageSeparationDate, StampsAndPrintHeadersAreRemoved) {
  const Zeilen ein = {
      u"bezahlt am 12.03.2024",
      u"Rechnung bezahlt: 12.03.2024 danke",
      u"Gescannt 12. März 2024",
      u"EINGANG 3.4.24 erledigt",
      u"1 von 2  12.03.2024 14:05",
      u"https://example.de/rechnung",
      u"Fax 030 1234 10:15",
      u"10:15 FAX",
      u"Datum 12.03.2024",
      u"Termin 10:15",
      u"",
  };
  // A removed stamp leaves one blank between those already there, hence three in 'Rechnung
  // danke'. 'erledigt' stays in the fourth line because no date follows it. 'Termin 10:15' has a
  // colon and digits but no header word and passes unchanged.
  const Zeilen aus = {
      u" ",
      u"Rechnung   danke",
      u" ",
      u"  erledigt",
      u"",
      u"",
      u"",
      u"",
      u"Datum 12.03.2024",
      u"Termin 10:15",
      u"",
  };
  EXPECT_EQ(ohneStempelUndDruck(ein), aus);
}

TEST(PageSeparationDate, LabelLinesJoinTheirDate) {
  struct Fall {
    Zeilen ein, aus;
  };
  // In the rows that stay unchanged a condition for joining is missing: two dates on the second
  // line, a second line too long to be a bare date ('Zahlbar bis zum 12.03.2024' has 26
  // characters, the limit is 22), no digit at all, or no next line. Joined lines are trimmed, as
  // the row with blanks around 'Datum' shows.
  const Fall faelle[] = {
      {{u"Rechnungsdatum", u"/Lieferdatum 12.03.2024"},
       {u"", u"Rechnungs-/Lieferdatum 12.03.2024"}},
      {{u"Rechnungsdatum:", u"12.03.2024"}, {u"", u"Rechnungsdatum: 12.03.2024"}},
      {{u"  Datum  ", u"  12.03.2024 ", u"Rest"}, {u"", u"Datum 12.03.2024", u"Rest"}},
      {{u"Invoice date:", u"March 14, 2024"}, {u"", u"Invoice date: March 14, 2024"}},
      {{u"Datum:", u"12.03.2024 und 13.03.2024"}, {u"Datum:", u"12.03.2024 und 13.03.2024"}},
      {{u"Datum:", u"Zahlbar bis zum 12.03.2024"}, {u"Datum:", u"Zahlbar bis zum 12.03.2024"}},
      {{u"Datum:", u"Kein Datum"}, {u"Datum:", u"Kein Datum"}},
      {{u"Datum:"}, {u"Datum:"}},
      {{}, {}},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(etikettenZusammen(f.ein), f.aus) << u8(f.ein);
  }
}

// The counts are passed in directly, so each row can set the evidence independently of any page
// text.
TEST(PageSeparationDate, MisreadYearRepair) {
  struct Fall {
    std::u16string_view iso;
    JahresZaehlung jahre;
    std::u16string_view heute;
    std::u16string_view erwartet;
  };
  // Two rules are at work. A future date falls back to 6, 3 or 0 even without support, but stays
  // when the page supports two candidates. In the row with 2026 counted three times, 2026-05-10
  // still lies after the today of 2026-05-01, so 2023 is taken although the page does not show it.
  // A date equal to today is not in the future and needs the stronger count.
  const Fall faelle[] = {
      // A date in the future: the candidate year seen on the page wins.
      {u"2028-05-10", {{u"2026", 1}, {u"2028", 1}}, u"2026-06-01", u"2026-05-10"},
      {u"2028-05-10", {{u"2023", 1}, {u"2028", 1}}, u"2026-06-01", u"2023-05-10"},
      {u"2028-05-10", {{u"2028", 1}}, u"2026-06-01", u"2026-05-10"},
      {u"2028-05-10", {}, u"2026-06-01", u"2026-05-10"},
      {u"2028-05-10", {{u"2026", 1}, {u"2023", 1}, {u"2028", 1}}, u"2026-06-01", u"2028-05-10"},
      // A candidate after today is never taken.
      {u"2028-05-10", {{u"2028", 1}}, u"2026-05-01", u"2023-05-10"},
      {u"2028-05-10", {{u"2026", 3}}, u"2026-05-01", u"2023-05-10"},
      {u"2028-05-10", {}, u"2019-01-01", u"2028-05-10"},
      // Not in the future: only a year seen more often than the read one.
      {u"2018-05-10", {{u"2018", 1}}, u"2026-06-01", u"2018-05-10"},
      {u"2018-05-10", {{u"2016", 2}, {u"2018", 1}}, u"2026-06-01", u"2016-05-10"},
      {u"2018-05-10", {{u"2016", 1}, {u"2018", 1}}, u"2026-06-01", u"2018-05-10"},
      {u"2018-05-10", {{u"2013", 1}}, u"2026-06-01", u"2013-05-10"},
      {u"2018-05-10", {{u"2016", 2}, {u"2013", 2}, {u"2018", 1}}, u"2026-06-01", u"2018-05-10"},
      {u"2018-05-10", {{u"2010", 2}, {u"2018", 1}}, u"2026-06-01", u"2010-05-10"},
      {u"2018-05-10", {{u"2016", 2}}, u"2018-05-10", u"2016-05-10"},
      // Candidates that are no calendar date drop out.
      {u"2028-02-29", {{u"2020", 2}, {u"2028", 1}}, u"2030-01-01", u"2020-02-29"},
      {u"2028-02-29", {{u"2026", 2}, {u"2028", 1}}, u"2030-01-01", u"2028-02-29"},
      // Only an 8 in the last digit of the year is repaired.
      {u"2024-05-10", {{u"2026", 5}}, u"2023-01-01", u"2024-05-10"},
      {u"2088-05-10", {}, u"2026-06-01", u"2088-05-10"},
      {u"1988-05-10", {{u"1986", 5}}, u"2026-06-01", u"1986-05-10"},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(jahrBerichtigt(f.iso, f.jahre, f.heute), f.erwartet)
        << u8(f.iso) << " heute " << u8(f.heute);
  }
}

TEST(PageSeparationDate, DocumentDateOfAPage) {
  struct Fall {
    const char* was;
    Zeilen zeilen;
    std::optional<std::u16string> datum;
    // Matters only for dates whose year ends in 8, so rows without a year repair can leave it at
    // the default.
    std::u16string_view heute = u"2024-12-31";
  };
  // The bare 'Berlin, ...' lines get rank 4 and serve as the rival: a row shows whether the other
  // date ranks better or worse than that. A rank 5 date is used only if nothing better exists, as
  // in the row with just a due date, while a lone period fails because both its ends have rank 5
  // and differ. In the row about coinciding dates, 2028-05-10 is repaired to 2026-05-10 and merges
  // with the second line, which leaves one date.
  const Fall faelle[] = {
      {"invoice date beats delivery date",
       {u"Rechnungsdatum: 12.03.2024", u"Lieferdatum: 10.03.2024"},
       u"2024-03-12"},
      {"label beats due date", {u"Datum: 05.02.2024", u"Fällig am 19.02.2024"}, u"2024-02-05"},
      {"rank 5 when nothing else", {u"Fällig am 19.02.2024"}, u"2024-02-19"},
      {"two unlabelled dates", {u"12.03.2024", u"15.03.2024"}, std::nullopt},
      {"the same date twice", {u"12.03.2024", u"Berlin, 12.03.2024"}, u"2024-03-12"},
      {"two invoice dates",
       {u"Rechnungsdatum 12.03.2024", u"Belegdatum: 13.03.2024"},
       std::nullopt},
      {"period with a word",
       {u"Zeitraum 01.03.2024 - 31.03.2024", u"Berlin, 02.04.2024"},
       u"2024-04-02"},
      {"period with a dash", {u"01.03.2024 – 31.03.2024", u"Berlin, 02.04.2024"}, u"2024-04-02"},
      {"period with bis", {u"12.01.2024 bis 15.01.2024", u"Berlin, 02.04.2024"}, u"2024-04-02"},
      {"period only", {u"Zeitraum 01.03.2024 - 31.03.2024"}, std::nullopt},
      {"stamp removed", {u"bezahlt am 12.03.2024", u"Berlin, 01.03.2024"}, u"2024-03-01"},
      {"print header removed",
       {u"1 von 2  12.03.2024 14:05", u"Berlin, 01.03.2024"},
       u"2024-03-01"},
      {"label on the line above",
       {u"Rechnungsdatum", u"/Lieferdatum 12.03.2024", u"Berlin 01.03.2024"},
       u"2024-03-12"},
      {"bare label above the date",
       {u"Datum:", u"12.03.2024", u"Berlin, 01.03.2024"},
       u"2024-03-12"},
      {"German a/b/year", {u"Datum: 03/04/2024"}, u"2024-04-03"},
      {"US a/b/year", {u"Date 03/14/2024"}, u"2024-03-14"},
      {"mail header ranks 2",
       {u"Von: Max <max@example.de> 12.03.2024", u"Berlin 01.03.2024"},
       u"2024-03-12"},
      {"date word ranks 3",
       {u"Berlin, 01.03.2024", u"Ihr Schreiben vom 12.03.2024"},
       u"2024-03-12"},
      {"label after the date", {u"12.03.2024 Rechnungsdatum", u"Berlin 01.03.2024"}, u"2024-03-12"},
      {"non-date context in the line",
       {u"Bestellung 01.03.2024", u"Berlin 02.03.2024"},
       u"2024-03-02"},
      {"receipt label", {u"Bon 4711 12.03.2024 14:05", u"Gedruckt 13.03.2024"}, u"2024-03-12"},
      {"misread year repaired",
       {u"Datum: 10.05.2028", u"© 2026 Muster GmbH"},
       u"2026-05-10",
       u"2026-06-01"},
      {"misread year with both candidates seen",
       {u"Datum: 10.05.2028", u"seit 2023", u"© 2026"},
       u"2028-05-10",
       u"2026-06-01"},
      {"repaired dates that coincide",
       {u"Datum: 10.05.2028", u"Datum: 10.05.2026", u"2026"},
       u"2026-05-10",
       u"2026-06-01"},
      {"no dates", {u"Sehr geehrte Damen und Herren,", u"vielen Dank."}, std::nullopt},
      {"no lines", {}, std::nullopt},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(leseDatum(f.zeilen, f.heute), f.datum) << f.was;
  }
}

// The value changes daily, so only the form is tested: length, hyphens and a real calendar day.
TEST(PageSeparationDate, TodayIsAnIsoDate) {
  const std::u16string heute = isoHeute();
  ASSERT_EQ(heute.size(), 10u);
  const auto zahl = [&](size_t von, size_t n) {
    return std::stoi(u8(std::u16string_view(heute).substr(von, n)));
  };
  EXPECT_EQ(heute[4], u'-');
  EXPECT_EQ(heute[7], u'-');
  EXPECT_TRUE(istGueltigesKalenderdatum(zahl(0, 4), zahl(5, 2), zahl(8, 2)));
  // The lower bound would catch a year that lacks the 1900 offset, which would come out as 0124 or
  // similar.
  EXPECT_GE(zahl(0, 4), 2024);
}

TEST(PageSeparationDate, HugeAndDegenerateInput) {
  const std::u16string punkte(10000, u'.');
  // Without a digit the line is left before any pattern runs.
  EXPECT_TRUE(fundeInZeile(punkte).empty());
  std::u16string ziffernUndPunkte;
  for (int i = 0; i < 5000; ++i) ziffernUndPunkte += u"1.";
  // This line does reach the patterns with 5000 possible starts, but no run of digits is long
  // enough for a year.
  EXPECT_TRUE(fundeInZeile(ziffernUndPunkte).empty());

  std::u16string lang;
  while (lang.size() < 100000) lang += u"Datum 12.03.2024 Fax 10:15 bis ";
  EXPECT_EQ(leseDatum({lang}, u"2024-12-31"), std::nullopt);  // a print header line

  Zeilen seite;
  // The 4000 equal dates all get rank 4, and a single labelled date on the last line must still
  // win with rank 0.
  for (int i = 0; i < 4000; ++i) seite.push_back(u"Position 12.03.2024 Text");
  seite.push_back(punkte);
  seite.push_back(u"Rechnungsdatum: 11.03.2024");
  EXPECT_EQ(leseDatum(seite, u"2024-12-31"), u"2024-03-11");

  std::u16string stempel;
  for (int i = 0; i < 20000; ++i) stempel += u"bezahlt ";
  // Stamp words without any digit or colon are passed through before the stamp pattern is tried,
  // so the line comes back unchanged.
  EXPECT_EQ(ohneStempelUndDruck({stempel}), Zeilen{stempel});
}

}  // namespace
}  // namespace pendro::PageSeparationDate
