/*
 * Runs the page-field reader from its parts up to whole pages: tables of small texts with expected
 * results for numbers, kinds and totals come first, then `lese` reads four sample pages. Except
 * where the default day is under test, `lese` gets a fixed day, so results do not move with the
 * calendar. The table loops print the failing text or case name, which makes a new case one more
 * row. The last tests read from several threads at once and feed very large or odd input.
 */
#include "separation/fields.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "separation/total_selection.h"
#include "testing/sample_pages.h"

namespace pendro::PageSeparationFields {
namespace {

using Zeilen = std::vector<std::u16string>;

// A narrow stream cannot print char16_t text, so the tables convert a row's text to UTF-8 for the
// failure message.
std::string u8(std::u16string_view s) { return jsToUtf8(s); }

// Lies after the dates the sample pages are expected to give, 2024-03-12 and 2024-02-05.
constexpr std::u16string_view kHeute = u"2024-12-31";

// A till receipt.
const std::u16string kBon = testing::samplePage("kassenbon");

// An invoice with a letterhead, a recipient of the user's own company, a
// delivery date and a service period.
const std::u16string kRechnung = testing::samplePage("rechnung");

// A letter about a contract.
const std::u16string kBrief = testing::samplePage("brief");

// A bank statement.
const std::u16string kKontoauszug = testing::samplePage("kontoauszug");

// The JSRegex constructor aborts the process on a pattern that does not compile, so getting the
// list back already shows that its patterns compiled.
TEST(PageSeparationFieldsPatterns, AllCompileUnderTheirNames) {
  const auto alle = patterns();
  // An exact count: adding a pattern to `patterns()` or dropping one fails here until the sum, now
  // 37, is changed with it.
  EXPECT_EQ(alle.size(), 32u + 5u);
  for (const auto& [name, regex] : alle) {
    // ASSERT leaves the test at a null pointer, before the next line would dereference it.
    ASSERT_NE(regex, nullptr) << name;
    EXPECT_FALSE(regex->source().empty()) << name;
  }
}

TEST(PageSeparationFields, KindsHaveTheirRawValues) {
  // The kinds are listed by hand, so a new Belegart value is covered only once it is added here.
  for (Belegart art : {Belegart::rechnung, Belegart::kontoauszug, Belegart::vertrag,
                       Belegart::protokoll, Belegart::sonstiges}) {
    EXPECT_EQ(belegartAus(rawValue(art)), art);
  }
  EXPECT_EQ(rawValue(Belegart::kontoauszug), "kontoauszug");
  // The lookup is case-sensitive: the raw value is "rechnung", and a capital letter gives none.
  EXPECT_EQ(belegartAus("Rechnung"), std::nullopt);
}

TEST(PageSeparationFields, LinesOfAText) {
  // Only "\r\n" counts as a line end together with "\n"; the lone "\r" at the end stays part of
  // its line.
  EXPECT_EQ(zeilenVon(u"a\r\nb\nc\r"), (Zeilen{u"a", u"b", u"c\r"}));
  EXPECT_EQ(zeilenVon(u"\n"), (Zeilen{u"", u""}));
  // A text has one line more than it has line feeds, so an empty text is one empty line and not an
  // empty list.
  EXPECT_EQ(zeilenVon(u""), (Zeilen{u""}));
}

TEST(PageSeparationFields, DocumentNumbers) {
  struct Fall {
    std::u16string_view text;
    std::optional<std::u16string> nummer;
  };
  // Neighbouring rows mark the limits: "Quittung 4711" gives none but "Quittung 47110" is read,
  // and "Receipt reference:" accepts eight digits but not seven. Rows that expect none look like a
  // date, a quarter, an amount or a tax identifier, or carry another label such as "Kundennummer".
  // In "INV-2024/17." the final full stop is dropped while the inner slash stays.
  const Fall faelle[] = {
      {u"Rechnungsnummer: RE-2024-0815", u"RE-2024-0815"},
      {u"Rechnung Nr. 12.03.2024", std::nullopt},
      {u"Rechnung Nr. 1.234", std::nullopt},
      {u"Rechnungsnr. 12,50 EUR", std::nullopt},
      {u"Rechnungsnr. 1250 EUR", std::nullopt},
      {u"Quittung 4711", std::nullopt},
      {u"Quittung 47110", u"47110"},
      {u"Rechnung DE123456789", std::nullopt},
      {u"Rechnung ATU12345678", std::nullopt},
      {u"Rechnung Q3/2024", std::nullopt},
      {u"Beleg-Nr.: 2024-07", std::nullopt},
      {u"Rechnung 12/2024/1", std::nullopt},
      {u"Invoice # INV-2024/17.", u"INV-2024/17"},
      {u"Belegnummer 0042", u"0042"},
      {u"Siehe RE-ABC", u"RE-ABC"},
      {u"Rechnung: 4711", u"4711"},
      {u"Rechnung 4711 Seite 1", u"4711"},
      {u"Rechnung 471", std::nullopt},
      {u"Rechnung 4711234", u"4711234"},
      {u"Receipt reference: 12345678", u"12345678"},
      {u"Receipt reference: 1234567", std::nullopt},
      {u"Auftragsnr. 98765", u"98765"},
      {u"Kundennummer: 10042", std::nullopt},
      {u"Nummer: 123456", u"123456"},
      {u"Text\nbezahlt am 12.03.2024\nBon-Nr. 4711", u"4711"},
      {u"1 von 2 12.03.2024 14:05 Rechnungsnr. 4711", std::nullopt},
      // The strong label wins over an earlier weak one.
      {u"Rechnung 99887766\nRechnungsnummer: 4711", u"4711"},
      {u"", std::nullopt},
  };
  for (const Fall& f : faelle) EXPECT_EQ(leseNummer(f.text), f.nummer) << u8(f.text);
}

TEST(PageSeparationFields, KindOfDocument) {
  struct Fall {
    std::u16string_view text;
    std::optional<Belegart> art;
  };
  // The filler lines A to E push the word in question out of the head, so the whole text decides;
  // there "Rechnungsnummer" still makes an invoice, but "bezüglich der Rechnung" does not. Blank
  // lines do not use up the head: "Invoice" counts as the fifth non-blank line and no longer as
  // the sixth. A page of blanks has no kind at all, unlike "Hallo Welt", which is sonstiges.
  const Fall faelle[] = {
      {u"Kontoauszug 3/2024\nText\nText\nText\nText\nRechnung", Belegart::kontoauszug},
      {u"Muster GmbH\nRechnung\nText", Belegart::rechnung},
      {u"Muster GmbH\nIhre Vereinbarung\nRechnung", Belegart::vertrag},
      {u"Sitzungsprotokoll\nText", Belegart::protokoll},
      {u"A\nB\nC\nD\nE\nIhr Mietvertrag endet", Belegart::vertrag},
      {u"A\nB\nC\nD\nE\nNiederschrift der Sitzung", Belegart::protokoll},
      {u"A\nB\nC\nD\nE\nRechnungsnummer: 4711", Belegart::rechnung},
      {u"A\nB\nC\nD\nE\nbezüglich der Rechnung", Belegart::sonstiges},
      {u"A\nB\nC\nD\nE\nDie Vertragsbedingungen", Belegart::vertrag},
      {u"A\n\n\nB\nC\nD\nE\nInvoice", Belegart::sonstiges},
      {u"A\n\n\nB\nC\nD\nInvoice", Belegart::rechnung},
      {u"Hallo Welt", Belegart::sonstiges},
      {u"  \n \n", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Fall& f : faelle) {
    // The function takes the lines and the text separately, so both have to come from the same
    // string.
    EXPECT_EQ(leseBelegart(zeilenVon(f.text), f.text), f.art) << u8(f.text);
  }
}

TEST(PageSeparationFields, TotalFromNetAndTax) {
  struct Fall {
    std::u16string_view text;
    std::optional<int64_t> cent;
  };
  // Taxes are added to the net amount: 2000 + 70 + 190 = 2260. The same tax amount under two names
  // counts once, giving 11900 and not 13800. A tax of 25 on 100 is accepted and one of 30 is not.
  // Without net and tax the positions are summed, as in 3 x 199 + 2 x 50 = 697. A page that names
  // its total gives none, because nothing needs replacing.
  const Fall faelle[] = {
      {u"Nettobetrag 100,00\nMwSt 19,00", 11900},
      {u"Nettobetrag 100,00\nMwSt 25,00", 12500},
      {u"Nettobetrag 100,00\nMwSt 30,00", std::nullopt},
      {u"Nettobetrag 100,00\nMwSt 19,00\nGesamtbetrag 119,00", std::nullopt},
      {u"Zu zahlen 119,00\nNetto 100,00\nMwSt 19,00", std::nullopt},
      {u"Netto\n100,00\nMwSt 19,00", 11900},
      {u"Netto\n100,00 EUR\nMwSt 19,00", 11900},
      {u"Netto\nPosten 100,00\nMwSt 19,00", std::nullopt},
      {u"Zwischensumme 10,00\nGesamt netto 100,00\nUSt 19,00", 11900},
      {u"MwSt 7% 0,70\nMwSt 19% 1,90\nNetto 20,00", 2260},
      {u"MwSt 19,00\nUSt 19,00\nNetto 100,00", 11900},
      {u"Summe netto 50,00", 5000},
      {u"Summe netto 50,00\nMwSt", std::nullopt},
      {u"Netto 50,00", std::nullopt},
      {u"2 x 4,50\n1 x 2,00", 1100},
      {u"3 Stk. à 1,99\n2 St à 0,50", 697},
      {u"2 x 4,50\nzzgl. MwSt", std::nullopt},
      {u"0 x 4,50", std::nullopt},
      {u"19 %\n19,00 %", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Fall& f : faelle) EXPECT_EQ(bruttoErsatz(f.text), f.cent) << u8(f.text);
}

TEST(PageSeparationFields, PositionSumInsteadOfUnitPrice) {
  struct Fall {
    std::u16string_view text;
    int64_t betrag;
    std::optional<int64_t> cent;
  };
  // In the first row 450 is the price of a position with quantity 2, so the sum 2 x 450 + 200 =
  // 1100 replaces it. The amount 200 belongs to quantity 1 and gives none, as does 450 once its
  // own quantity is 1, even though another position has quantity 2. A named net amount or total
  // also blocks the replacement.
  const Fall faelle[] = {
      {u"Betrag 4,50\n2 x 4,50\n1 x 2,00", 450, 1100},
      {u"Betrag 4,50\n2 x 4,50\n1 x 2,00", 200, std::nullopt},
      {u"Betrag 11,00\n2 x 4,50\n1 x 2,00", 1100, std::nullopt},
      {u"Netto 4,50\n2 x 4,50\n1 x 2,00", 450, std::nullopt},
      {u"Summe 4,50\n2 x 4,50\n1 x 2,00", 450, std::nullopt},
      {u"Betrag 4,50\n1 x 4,50\n2 x 2,00", 450, std::nullopt},
      {u"Betrag 4,50", 450, std::nullopt},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(positionStattEinzelpreis(f.text, f.betrag), f.cent) << u8(f.text);
  }
}

// The total as the separate operations of the total selection define it.
std::optional<int64_t> betragEinzeln(std::u16string_view text) {
  namespace Betraege = PageSeparationAmounts;
  if (const auto b = Betraege::leseBetrag(zeilenVon(text))) {
    // An amount backed by a total line is final. Without that backing a position sum may replace
    // it, and `value_or` keeps the amount when there is no such sum.
    if (Betraege::hatSummenzeilenNachweis(text, b)) return b;
    return positionStattEinzelpreis(text, *b).value_or(*b);
  }
  // Reached only when no amount was chosen. An unsafe or malformed amount on the page then means
  // none; `bruttoErsatz` is asked only if both lists are empty.
  if (!Betraege::unsichereBetraege(text).empty() ||
      !Betraege::fehlgebildeteBetraege(text).empty()) {
    return std::nullopt;
  }
  return bruttoErsatz(text);
}

TEST(PageSeparationFields, PageTotal) {
  struct Fall {
    std::u16string_view text;
    std::optional<int64_t> cent;
  };
  // The first two rows differ in one word: "Betrag 4,50" gives way to the position sum 1100, while
  // "Summe 4,50" stands. Two totals that disagree, 10,00 and 12,00, give none; two that agree give
  // their common value.
  const Fall faelle[] = {
      {u"Betrag 4,50\n2 x 4,50\n1 x 2,00", 1100},
      {u"Summe 4,50\n2 x 4,50\n1 x 2,00", 450},
      {u"Summe: 4,50\n2 x 4,50\n1 x 2,00", 450},
      {u"Nettobetrag 100,00\nMwSt 19,00", 11900},
      {u"Nettobetrag 100,00\nMwSt 30,00", std::nullopt},
      {u"Gesamt 10,00\nTotal 12,00", std::nullopt},
      {u"Summe 10,00\nGesamt 10,00", 1000},
      {u"Artikel 1 234,56", std::nullopt},
      {u"Artikel 1234.567,89\nNetto 10,00", std::nullopt},
      {u"Gesamtbetrag 559,18 €", 55918},
      {u"Hallo", std::nullopt},
      {u"", std::nullopt},
      {kBon, 745},
      {kRechnung, 55918},
      {kBrief, 8500},
      {kKontoauszug, std::nullopt},
  };
  for (const Fall& f : faelle) {
    const Felder felder = lese(f.text, {}, kHeute);
    EXPECT_EQ(felder.betragCent, f.cent) << u8(f.text);
    // Checks `lese` against the step-by-step function as well as the fixed number, so a change to
    // only one of the two paths shows up.
    EXPECT_EQ(felder.betragCent, betragEinzeln(f.text)) << u8(f.text);
  }
}

TEST(PageSeparationFields, WholePages) {
  struct Fall {
    const char* was;
    std::u16string_view text;
    Felder felder;
  };
  // The inner braces fill Felder by position: amount, date, number, sender, kind. Reordering the
  // members of the struct changes what these rows mean.
  const Fall faelle[] = {
      {"receipt", kBon, {745, u"2024-03-12", u"4711", u"REWE", Belegart::sonstiges}},
      {"invoice",
       kRechnung,
       {55918, u"2024-03-12", u"RE-2024-0815", u"Muster Webdesign GmbH", Belegart::rechnung}},
      {"letter",
       kBrief,
       {8500, u"2024-02-05", std::nullopt, u"Stadtwerke Musterstadt GmbH", Belegart::vertrag}},
      // Two balances 'vom' a date rank alike; the bank's own lines are bank
      // details, so a booking line with a legal form names the sender.
      {"bank statement",
       kKontoauszug,
       {std::nullopt, std::nullopt, std::nullopt, u"04.03.  Gehalt Muster Webdesign GmbH",
        Belegart::kontoauszug}},
      {"blank page", u"  \n\n ", {}},
  };
  const std::vector<std::u16string> eigene = {u"Meine Firma GmbH"};
  for (const Fall& f : faelle) {
    const Felder felder = lese(f.text, eigene, kHeute);
    // Comparing field by field lets a failure name the field that differs, which the `==` of
    // Felder would not.
    EXPECT_EQ(felder.betragCent, f.felder.betragCent) << f.was;
    EXPECT_EQ(felder.datum, f.felder.datum) << f.was;
    EXPECT_EQ(felder.nummer, f.felder.nummer) << f.was;
    EXPECT_EQ(felder.absender, f.felder.absender) << f.was;
    EXPECT_EQ(felder.belegart, f.felder.belegart) << f.was;
  }
}

TEST(PageSeparationFields, OwnCompanyIsNeverTheSender) {
  const std::u16string text = u"Meine Firma GmbH\nMuster Handel GmbH · Musterweg 1\nBetrag 12,00";
  // With no own names the first company line wins. With that name excluded, the next call moves on
  // to the second line and returns the company without the address after the dot.
  EXPECT_EQ(lese(text, {}, kHeute).absender, u"Meine Firma GmbH");
  EXPECT_EQ(lese(text, {u"Meine Firma GmbH"}, kHeute).absender, u"Muster Handel GmbH");
}

TEST(PageSeparationFields, Utf8AndDefaultDay) {
  const std::string text = jsToUtf8(kRechnung);
  const Felder utf8 = lese(std::string_view(text), {"Meine Firma GmbH"}, "2024-12-31");
  // Both overloads must agree in every field, as the defaulted `==` of Felder compares them all.
  EXPECT_EQ(utf8, lese(kRechnung, {u"Meine Firma GmbH"}, kHeute));
  EXPECT_EQ(lese(std::string_view("Datum: 12.03.2024"), {}).datum, u"2024-03-12");
  // A repaired year depends on today: without a date the current day counts.
  EXPECT_EQ(lese(u"Datum: 12.03.2024", {}).datum, u"2024-03-12");
}

TEST(PageSeparationFields, ConcurrentReadersAgree) {
  const std::u16string_view seiten[] = {kBon, kRechnung, kBrief, kKontoauszug};
  // The second name contains characters with a meaning in patterns, so it only works if names are
  // escaped before they become part of one.
  const std::vector<std::u16string> eigene = {u"Meine Firma GmbH", u"A+B (Beispiel)"};
  std::vector<Felder> erwartet;
  // The expected results are computed on this thread before any other starts, so they are only
  // read afterwards.
  for (std::u16string_view s : seiten) erwartet.push_back(lese(s, eigene, kHeute));
  std::vector<std::thread> threads;
  std::atomic<int> abweichungen = 0;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it; the remaining captures are
    // references to locals that outlive the joined threads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // The offset t starts each thread on a different page: thread 1 reads pages 1, 2, 3, 0 and
        // so on. In 20 rounds each thread reads each page five times.
        const size_t k = static_cast<size_t>(t + i) % 4;
        // Each thread brings other own names, so the name patterns are built concurrently.
        const std::vector<std::u16string> namen = {eigene[0], eigene[1],
                                                   u"Firma " + jsFromUtf8(std::to_string(t))};
        if (lese(seiten[k], namen, kHeute) != erwartet[k]) ++abweichungen;
      }
    });
  }
  // Joining comes before the counter is read and before the captured locals are destroyed.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(abweichungen, 0);
}

TEST(PageSeparationFields, HugeAndDegenerateInput) {
  // Names that are dangerous as pattern text: unescaped, "((" and a lone backslash would not
  // compile and would abort the process, "[x]" would match the letter x, and an empty name could
  // match anywhere.
  const std::vector<std::u16string> eigene = {u"A+B (GmbH)", u"[x]", u"\\", u"", u"(("};
  const std::u16string punkte(10000, u'.');
  EXPECT_EQ(lese(punkte, eigene, kHeute), (Felder{{}, {}, {}, {}, Belegart::sonstiges}));

  std::u16string rechnungen;
  while (rechnungen.size() < 100000) {
    rechnungen += kRechnung;
    rechnungen += u"\n";
  }
  // The repeated invoice has to give the same number, kind and date as a single one.
  const Felder viele = lese(rechnungen, eigene, kHeute);
  EXPECT_EQ(viele.nummer, u"RE-2024-0815");
  EXPECT_EQ(viele.belegart, Belegart::rechnung);
  EXPECT_EQ(viele.datum, u"2024-03-12");

  std::u16string zeile;
  while (zeile.size() < 100000) zeile += u"Summe 1.234,56 Rechnung Nr. 4711 ";
  // Here the size sits in one line of at least 100,000 units, so splitting into lines does not
  // make the work smaller.
  const Felder eine = lese(zeile, eigene, kHeute);
  EXPECT_EQ(eine.belegart, Belegart::rechnung);

  std::u16string ziffern(100000, u'9');
  ziffern += u",99";
  // A net amount with 100,000 digits before the comma cannot fit 64-bit cents, so it is not read
  // and no total is built from it.
  EXPECT_EQ(lese(u"Netto " + ziffern + u"\nMwSt 1,00", eigene, kHeute).betragCent, std::nullopt);
  // A position that does not fit is dropped instead of wrapping round to a plausible amount.
  EXPECT_EQ(bruttoErsatz(u"9999 x 99999999999999999,99"), std::nullopt);
}

}  // namespace
}  // namespace pendro::PageSeparationFields
