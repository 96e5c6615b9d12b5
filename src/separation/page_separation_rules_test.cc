/*
 * Checks the rules that judge a single page: paper formats, readability, company names,
 * continuation pages and the sender a page counts under. Apart from the check of the word list,
 * the tests walk tables of inputs with their expected results. They use EXPECT, so a failing row
 * is reported with its input and the rows after it still run. Field values are put into Felder by
 * hand instead of being read from the page text, so a row can pair a text with fields that the
 * text itself does not contain.
 */
#include "separation/page_separation_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace pendro::PageSeparation {
namespace {

using PageSeparationFields::Belegart;

// Failure messages go to a byte stream, so UTF-16 text is converted before it is printed. The name
// is an ordinary identifier here; it acts as a literal prefix only directly before a quote.
std::string u8(std::u16string_view s) { return jsToUtf8(s); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PageSeparationRulesTest, StandardFormatsWithinFourPercentInBothOrientations) {
  struct Fall {
    Size size;
    bool standard;
  };
  // Both sides must fit the same format. For A4 the width limit is 595 * 1.04 = 618.8, so 595 *
  // 1.039 = 618.2 passes and 595 * 1.041 = 619.4 does not. That last width would still suit Letter
  // (612), but the height 842 exceeds 792 * 1.04 = 823.7, so no format accepts the page.
  const Fall faelle[] = {
      {{595, 842}, true},           // A4
      {{842, 595}, true},           // A4 landscape
      {{612, 792}, true},           // US Letter
      {{792, 612}, true},           //
      {{420, 595}, true},           // A5
      {{595, 420}, true},           //
      {{595 * 1.039, 842}, true},   // just within 4 %
      {{595 * 0.961, 842}, true},   //
      {{595 * 1.041, 842}, false},  // just beyond
      {{595, 842 * 1.041}, false},  //
      {{612, 842}, true},           // Letter width within 4 % of A4 width
      {{227, 600}, false},          // till receipt
      {{160, 340}, false},          // card slip
      {{0, 0}, false},
      {{-595, -842}, false},
      {{kNaN, 842}, false},
      {{595, kInf}, false},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(istStandardFormat(f.size), f.standard) << f.size.width << "x" << f.size.height;
  }
}

TEST(PageSeparationRulesTest, SameFormatWithinThreePercentOfTheSecondSize) {
  struct Fall {
    Size a;
    Size b;
    bool gleich;
  };
  // The tolerance is taken from b, so swapping the sizes can change the answer: 97 against 100
  // allows 3 and passes, while 100 against 97 allows only 2.91 and fails. The rows without real
  // sizes matter because a bare difference test would accept some of them: 0 against 0 differs by
  // 0, and an infinite side has an infinite tolerance.
  const Fall faelle[] = {
      {{227, 600}, {227, 600}, true},
      {{600, 227}, {227, 600}, true},  // turned
      {{103, 100}, {100, 100}, true},  // 3 % of b
      {{100, 103}, {100, 100}, true},
      {{97, 100}, {100, 100}, true},
      {{103.5, 100}, {100, 100}, false},
      {{100, 100}, {97, 100}, false},  // 3/97 is beyond 3 % of b
      {{227, 600}, {160, 340}, false},
      {{227, 600}, {227, 640}, false},
      {{0, 0}, {0, 0}, false},  // no real sizes
      {{-100, -100}, {-100, -100}, false},
      {{100, 100}, {-100, 100}, false},
      {{kNaN, 100}, {kNaN, 100}, false},
      {{100, 100}, {100, kInf}, false},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(gleichesFormat(f.a, f.b), f.gleich)
        << f.a.width << "x" << f.a.height << " vs " << f.b.width << "x" << f.b.height;
  }
}

TEST(PageSeparationRulesTest, ReadablePagesNeedSomethingToJudge) {
  // Builds a Felder with a single field set, so that a row shows whether that field alone is
  // enough to make a page readable.
  const auto mit = [](auto setze) {
    Felder f;
    setze(f);
    return f;
  };
  const Felder keine;
  const Felder nummer = mit([](Felder& f) { f.nummer = u"4711"; });
  const Felder datum = mit([](Felder& f) { f.datum = u"2024-03-12"; });
  const Felder betrag = mit([](Felder& f) { f.betragCent = 1250; });
  const Felder rechnung = mit([](Felder& f) { f.belegart = Belegart::rechnung; });
  const Felder sonstiges = mit([](Felder& f) { f.belegart = Belegart::sonstiges; });
  struct Fall {
    std::u16string text;
    Felder felder;
    bool lesbar;
  };
  // The rows show which condition wins. An empty text or an unreadable mark beats a number, and a
  // page counter suffices without words or fields. Otherwise the text needs two words of at least
  // three letters and also something to judge: a number, date, amount, a kind other than
  // sonstiges, or an amount or document word in the text itself.
  const Fall faelle[] = {
      {u"", nummer, false},
      {u"Rechnung 4711 unleserlich", nummer, false},  // marked unreadable
      {u"Seite NICHT LESBAR", datum, false},
      {u"Seite 1 von 2", keine, true},  // a counter needs no words
      {u"2 von 3", keine, true},
      {u"Ab 12", nummer, false},  // fewer than two words of three letters
      {u"Hallo Ab", nummer, false},
      {u"Liebe Eltern", keine, false},
      {u"Liebe Eltern", nummer, true},
      {u"Liebe Eltern", datum, true},
      {u"Liebe Eltern", betrag, true},
      {u"Liebe Eltern", rechnung, true},
      {u"Liebe Eltern", sonstiges, false},
      {u"Liebe Eltern, bitte 5,00 Euro mitbringen", keine, true},  // an amount
      {u"Liebe Eltern\nDatum", keine, true},                       // a document word
      {u"Liebe Eltern, Fortsetzung folgt", keine, true},
      {u"Liebe Eltern, Positionen folgen", keine, false},  // no whole word
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(istSeiteLesbar(f.text, f.felder), f.lesbar) << u8(f.text);
  }
}

TEST(PageSeparationRulesTest, NormalisedNamesAndIdentifyingWords) {
  struct Fall {
    std::u16string name;
    std::u16string normal;
    std::vector<std::u16string> kennWoerter;
  };
  // Normalising lower-cases, replaces full-width letters and ligatures by plain ones, and turns
  // punctuation into single spaces, while umlauts and accents stay. The identifying words are what
  // remains without legal forms, short pieces and common words, in their original order: 'abc' and
  // 'fix' stay with three characters, '2024' stays as a number, but 'die', 'dr' and 'apotheke'
  // drop out.
  const Fall faelle[] = {
      {u"  Müller & Söhne OHG ", u"müller söhne ohg", {u"müller", u"söhne"}},
      {u"ＡＢＣ　Ｈａｎｄｅｌ　ＧｍｂＨ", u"abc handel gmbh", {u"abc", u"handel"}},  // full width
      {u"Druckerei ﬁx GmbH", u"druckerei fix gmbh", {u"druckerei", u"fix"}},         // ligature
      {u"STRASSE", u"strasse", {u"strasse"}},
      {u"Zahnarztpraxis Dr. Roth", u"zahnarztpraxis dr roth", {u"roth"}},
      {u"Die Apotheke am Markt", u"die apotheke am markt", {u"markt"}},
      {u"1&1 Telecom GmbH", u"1 1 telecom gmbh", {u"telecom"}},
      {u"Werk 2024 GmbH", u"werk 2024 gmbh", {u"werk", u"2024"}},
      {u"Café Mahler", u"café mahler", {u"café", u"mahler"}},
      {u"---", u"", {}},
      {u"", u"", {}},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(normalisiere(f.name), f.normal) << u8(f.name);
    EXPECT_EQ(kennWoerter(f.name), f.kennWoerter) << u8(f.name);
  }
}

TEST(PageSeparationRulesTest, SameSenderWhenEqualOrSharingAnIdentifyingWord) {
  struct Fall {
    std::u16string a;
    std::u16string b;
    bool gleich;
  };
  // Equality after normalising is enough even where no identifying word is left, as with 'GmbH'
  // and 'gmbh.' or two empty names. 'GmbH' and 'AG' have nothing to share and differ. One common
  // identifying word outweighs different towns, as the two Stadtwerke show.
  const Fall faelle[] = {
      {u"REWE", u"Rewe", true},
      {u"REWE Markt GmbH", u"REWE", true},
      {u"Müller & Söhne OHG", u"MÜLLER SÖHNE", true},
      {u"Praxis Dr. Roth", u"Zahnarztpraxis Dr. Roth", true},
      {u"Stadtwerke Leipzig GmbH", u"Stadtwerke Dresden GmbH", true},  // shares 'stadtwerke'
      {u"Apotheke am Markt", u"Apotheke am Dom", false},
      {u"Deutsche Bahn", u"DB Vertrieb GmbH", false},
      {u"Hamburg Service GmbH", u"Berlin Service GmbH", false},  // everyday words only
      {u"GmbH", u"AG", false},
      {u"GmbH", u"gmbh.", true},  // equal after normalising
      {u"", u"", true},
      {u"", u"REWE", false},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(gleicherAbsender(f.a, f.b), f.gleich) << u8(f.a) << " / " << u8(f.b);
    // The comparison must not depend on which page comes first, so each pair is also checked the
    // other way round.
    EXPECT_EQ(gleicherAbsender(f.b, f.a), f.gleich) << u8(f.b) << " / " << u8(f.a);
  }
}

TEST(PageSeparationRulesTest, EverydayWords) {
  // Pins the size of the list, so adding or removing a word fails here until the count is changed
  // as well.
  EXPECT_EQ(ALLERWELT().size(), 42u);
  for (std::u16string_view wort : {u"gmbh", u"dentallabor", u"münchen", u"potsdam"}) {
    EXPECT_NE(std::find(ALLERWELT().begin(), ALLERWELT().end(), wort), ALLERWELT().end());
  }
}

TEST(PageSeparationRulesTest, ContinuationPagesByTheirHeadAndNumber) {
  struct Fall {
    std::u16string text;
    std::optional<std::u16string> eigeneNummer;
    std::optional<std::u16string> laufendeNummer;
    bool fortsetzung;
  };
  // Without a number of its own a page is judged by its head alone, even if a running number is
  // given. With one it also needs an equal running number: 'RE-1' matches 're 1' because spelling
  // differences are levelled, but a missing running number does not match.
  const Fall faelle[] = {
      {u"Fortsetzung Rechnung\nPos. 7", std::nullopt, std::nullopt, true},
      {u"Seite 2 von 3\nPos. 7", std::nullopt, u"RE-1", true},
      {u"Seite 2/3", std::nullopt, std::nullopt, true},
      {u"Seite 20 von 31", std::nullopt, std::nullopt, true},
      {u"Page 3", std::nullopt, std::nullopt, true},
      {u"Uebertrag 384,65", std::nullopt, std::nullopt, true},
      {u"Seite 1 von 3", std::nullopt, std::nullopt, false},
      {u"Seiten 2", std::nullopt, std::nullopt, false},
      {u"Muster GmbH\nRechnung", std::nullopt, std::nullopt, false},
      // Only the first three lines that are not empty count.
      {u"\n\n  \nA\n\nB\n\n\nSeite 2 von 3", std::nullopt, std::nullopt, true},
      {u"A\nB\nC\nSeite 2 von 3", std::nullopt, std::nullopt, false},
      // A page with a number of its own continues only the same number.
      {u"Seite 2 von 3", u"RE-1", u"re 1", true},
      {u"Seite 2 von 3", u"RE-1", u"RE-2", false},
      {u"Seite 2 von 3", u"RE-1", std::nullopt, false},
  };
  for (const Fall& f : faelle) {
    Felder felder;
    felder.nummer = f.eigeneNummer;
    // The view points into the row's own string, which lives in the table until the loop ends. An
    // absent number stays nullopt and does not become an empty view, which would be a number of
    // its own kind.
    const std::optional<std::u16string_view> laufend =
        f.laufendeNummer ? std::optional<std::u16string_view>(*f.laufendeNummer) : std::nullopt;
    EXPECT_EQ(istFortsetzungsSeite(f.text, felder, laufend), f.fortsetzung) << u8(f.text);
  }
}

TEST(PageSeparationRulesTest, SenderThatCountsForSeparation) {
  struct Fall {
    const char* name;
    std::u16string text;
    std::optional<std::u16string> absender;
    std::optional<Belegart> belegart;
    bool mitNummer;
    bool mitDatum;
    std::optional<std::u16string> erkannt;
  };
  // A plain letterhead without amount, page counter or business word, so the result in the rows
  // using it depends on the name, the kind and the two flags.
  const std::u16string brief = u"Elektro Schubert\nBautzner Straße 120\n01099 Dresden";
  // A name counts if the page has a proper kind, a number or a date, or if the name itself holds a
  // legal form or a business word as a whole word. Headings, sum lines and names with an amount
  // are refused even with all three present. The continuation row leaves the number out on
  // purpose: with a number and no running number, the page would not be a continuation.
  const Fall faelle[] = {
      {"no sender", brief, std::nullopt, Belegart::rechnung, true, true, std::nullopt},
      {"empty sender", brief, u"", Belegart::rechnung, true, true, std::nullopt},
      {"invoice", brief, u"Elektro Schubert", Belegart::rechnung, false, false,
       u"Elektro Schubert"},
      {"other kind with a number", brief, u"Elektro Schubert", Belegart::sonstiges, true, false,
       u"Elektro Schubert"},
      {"no kind with a date", brief, u"Elektro Schubert", std::nullopt, false, true,
       u"Elektro Schubert"},
      {"nothing but a name", brief, u"Elektro Schubert", Belegart::sonstiges, false, false,
       std::nullopt},
      {"legal form", brief, u"Muster Handel GmbH", Belegart::sonstiges, false, false,
       u"Muster Handel GmbH"},
      {"business word", brief, u"Löwen-Apotheke", std::nullopt, false, false, u"Löwen-Apotheke"},
      {"business word inside a word", brief, u"Stadtbibliothek", std::nullopt, false, false,
       std::nullopt},
      {"heading taken for a name", brief, u"Seite 2", Belegart::rechnung, true, true, std::nullopt},
      {"sum line taken for a name", brief, u"Summe", Belegart::rechnung, true, true, std::nullopt},
      {"name holding an amount", brief, u"Muster GmbH 12,50 EUR", Belegart::rechnung, true, true,
       std::nullopt},
      {"continuation page", u"Seite 2 von 3\nMuster GmbH", u"Muster GmbH", Belegart::rechnung,
       false, true, std::nullopt},
  };
  for (const Fall& f : faelle) {
    Felder felder;
    felder.absender = f.absender;
    felder.belegart = f.belegart;
    if (f.mitNummer) felder.nummer = u"RE-4711";
    if (f.mitDatum) felder.datum = u"2024-03-12";
    EXPECT_EQ(erkannterSeitenAbsender(f.text, felder, std::nullopt), f.erkannt) << f.name;
  }
}

}  // namespace
}  // namespace pendro::PageSeparation
