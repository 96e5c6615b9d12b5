/*
 * Pins the total selection by example: pages go in as lines or text, and an amount in cents, or
 * none, must come out. The page tests check the final answer, the summenTreffer tests the ranked
 * candidates, and the line tests single predicates and parsers, so a failing page can be traced to
 * the step that changed. The last tests run the patterns themselves and feed in very long and
 * wrongly encoded pages.
 */
#include "separation/total_selection.h"

#include <gtest/gtest.h>

namespace pendro::PageSeparationAmounts {
namespace {

using S = std::u16string;
using Zeilen = std::vector<S>;
using Sperre = BetragsFund::Sperre;

struct SeitenFall {
  const char* name;
  Zeilen zeilen;
  // In cents; nullopt means the page must report no total rather than guess one.
  std::optional<int64_t> betrag;
};

// Neighbouring cases show where a rule ends. A tax table is found one blank line below its header
// but not three below, and 'Gesamt 10,00' with 'Total 12,00' gives no total while two equal
// amounts agree on 1000. In the tax rows 100,00 + 19,00 = 119,00, so the gross 11900 is expected.
TEST(LeseBetrag, Pages) {
  const SeitenFall faelle[] = {
      {"only the highest-ranked line counts",
       {u"Bäckerei", u"Summe 12,50", u"Gegeben bar 20,00", u"Rückgeld 7,50"},
       1250},
      {"strong sum word beats subtotal", {u"Zwischensumme 10,00", u"Gesamtbetrag 11,90"}, 1190},
      {"the only amount of an unranked page", {u"Zwischensumme 10,00"}, 1000},
      {"two amounts of an unranked page", {u"Zwischensumme 10,00", u"Versand 4,90"}, std::nullopt},
      {"tax table on a ranked line", {u"Summe 100,00 19,00 119,00"}, 11900},
      {"tax remark is no net line", {u"Summe inkl. 19% MwSt 119,00"}, 11900},
      {"tax table under a header", {u"Netto MwSt Brutto", u"", u"100,00 19,00 119,00"}, 11900},
      {"tax table too far below its header",
       {u"Netto MwSt Brutto", u"", u"", u"", u"100,00 19,00 119,00"},
       std::nullopt},
      {"misread strong word", {u"Zahlbetrog 45,10"}, 4510},
      {"misread word yields to an exact one", {u"Zahlbetrog 45,10", u"Summe 40,00"}, 4000},
      {"two different medium totals", {u"Gesamt 10,00", u"Total 12,00"}, std::nullopt},
      {"two equal medium totals", {u"Summe 10,00", u"Gesamt 10,00"}, 1000},
      {"opening hours hold no amount",
       {u"Öffnungszeit 10.00 - 12.00 Uhr", u"14:30 Uhr"},
       std::nullopt},
      {"clock times next to a price", {u"Abholung 10.00 - 12.00 Uhr", u"Preis 12.50"}, 1250},
      {"a time range without Uhr keeps its end",
       {u"Abholung 10.00 - 12.00", u"Preis 12.50"},
       std::nullopt},
      {"amount on the line below the sum word", {u"Zu zahlen:", u"", u"EUR 42,00"}, 4200},
      {"amount below is no pure number line: every amount counts",
       {u"Zu zahlen:", u"Artikel 42,00", u"Pfand 0,25"},
       std::nullopt},
      {"ambiguous chain blocks the total", {u"Summe 12,00", u"1 234,56"}, std::nullopt},
      {"a total word admits only the whole chain", {u"Betrag 1 234,56"}, 123456},
      {"ambiguous chain beside a weak total", {u"Artikel 1 234,56", u"Betrag 5,00"}, std::nullopt},
      {"malformed chain blocks the total", {u"Gesamtbetrag 1234.567,89"}, std::nullopt},
      {"weak word", {u"Artikel 3,00", u"Betrag 3,00"}, 300},
      {"net line is skipped", {u"Nettobetrag 100,00", u"Bruttobetrag 119,00"}, 11900},
      {"empty page", {}, std::nullopt},
      {"blank lines", {u"", u"   "}, std::nullopt},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure.
  for (const auto& f : faelle) {
    EXPECT_EQ(leseBetrag(f.zeilen), f.betrag) << f.name;
  }
}

// A card amount that differs from the total needs a line that explains the gap. Between 'Summe
// 30,00' and the card's 23,40 lie 6,60: 'Rabatt 6,60' closes the gap and 2340 wins, while
// 'Gutschein 6,60' is a payment of its own and leaves no total. Upwards, 20,00 + 'Trinkgeld 2,00'
// gives the card's 22,00.
TEST(LeseBetrag, CardReconciliation) {
  const SeitenFall faelle[] = {
      {"card amount matches the total", {u"Summe 23,40", u"", u"girocard", u"Betrag 23,40"}, 2340},
      {"card amount below the total",
       {u"Summe 30,00", u"", u"girocard", u"Betrag 23,40"},
       std::nullopt},
      {"discount explains the difference",
       {u"Summe 30,00", u"Rabatt 6,60", u"girocard", u"Betrag 23,40"},
       2340},
      {"a voucher is another payment",
       {u"Summe 30,00", u"Gutschein 6,60", u"girocard", u"Betrag 23,40"},
       std::nullopt},
      {"tip explains a higher card amount",
       {u"Summe 20,00", u"Trinkgeld 2,00", u"VISA", u"Betrag 22,00"},
       2200},
      {"higher card amount without explanation",
       {u"Summe 20,00", u"VISA", u"Betrag 22,00"},
       std::nullopt},
      {"card amount confirmed by two lines",
       {u"Artikel 22,00", u"Gesamt 20,00", u"Mastercard", u"Betrag 22,00"},
       2200},
      {"card line alone", {u"girocard", u"Betrag 23,40"}, 2340},
      {"card word in the line itself", {u"Kartenzahlung 15,99 EUR"}, 1599},
      {"card line without card remark nearby", {u"Betrag 23,40", u"", u"", u"", u"girocard"}, 2340},
      {"cash beside the card with other sum",
       {u"Summe 50,00", u"Bar 20,00", u"girocard", u"Betrag 30,00"},
       std::nullopt},
      {"other payment differs without a sum",
       {u"girocard", u"Betrag 30,00", u"Bar 20,00"},
       std::nullopt},
      {"partial card payments", {u"Summe 50,00", u"VISA 20,00", u"girocard 30,00"}, std::nullopt},
      {"percent line explains the card amount",
       {u"Summe 30,00", u"MwSt 19% 3,74 19,66", u"girocard", u"Betrag 23,40"},
       2340},
      {"masked card number", {u"VISA **** 1234", u"Betrag EUR 12,00"}, 1200},
      {"hint sign: no card line, but a weak sum line",
       {u"girocard", u"Betrag > 12,00", u"Summe 9,00"},
       900},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(leseBetrag(f.zeilen), f.betrag) << f.name;
  }
}

TEST(SummenTreffer, CardMarkersAndOtherPayments) {
  const Zeilen zeilen{u"Summe 30,00", u"Gutschein 6,60", u"girocard", u"Betrag 23,40"};
  const auto t = summenTreffer(zeilen);
  // ASSERT stops the test here, because the indexing below would run past the end of a shorter
  // vector.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].rang, 2);
  EXPECT_EQ(t[0].zeile, u"Summe 30,00");
  // The card line has the highest rank but comes second, since the vector follows the lines and
  // not the ranks.
  EXPECT_EQ(t[1].rang, 4);
  EXPECT_EQ(t[1].zeile, u"Betrag 23,40");
  // Doubt marker and the other payment as an ambiguous card amount; the
  // voucher also explains the difference, so no second marker follows.
  EXPECT_EQ(t[2].zeile, u"");
  // The marker repeats the card amount as a blocked fund; its empty text sets it apart from
  // candidates read off the page.
  EXPECT_EQ(t[2].funde, (std::vector<BetragsFund>{{2340, std::nullopt, Sperre::mehrdeutig, {}}}));
  EXPECT_EQ(t[3].zeile, u"Gutschein 6,60");
  EXPECT_EQ(t[3].funde, (std::vector<BetragsFund>{{660, std::nullopt, Sperre::mehrdeutig, {}}}));
}

// Five lines give four candidates, because the column header and the number row below it yield one
// together. The exact 'Summe' takes the misread word's fuzzy rank away.
TEST(SummenTreffer, RanksAndFuzzyFallback) {
  const auto t = summenTreffer({u"Zahlbetrog 45,10", u"Summe 40,00", u"Netto MwSt Brutto",
                                u"100,00 19,00 119,00", u"1 234,56"});
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].rang, 0);  // fell back to its exact rank
  EXPECT_EQ(t[0].exaktRang, 0);
  // The flag survives the drop in rank: it tells how the word was found, not how the line ranks
  // now.
  EXPECT_TRUE(t[0].nurUnscharf);
  EXPECT_EQ(t[1].rang, 2);
  EXPECT_EQ(t[2].rang, 1.5);
  EXPECT_EQ(t[2].funde, (std::vector<BetragsFund>{{11900, std::nullopt, std::nullopt, {}}}));
  EXPECT_EQ(t[3].rang, 0);
  // Both readings of '1 234,56' are kept, 234,56 and 1234,56.
  EXPECT_EQ(t[3].funde.size(), 2u);
}

// 'VAT 1,90' is a tax line, but behind 'inkl.' or 'incl.' the same word is a remark about a real
// total. 'Network' shows that 'Net' must not match as the start of a longer word.
TEST(LineTests, IstKeinGesamt) {
  EXPECT_TRUE(istKeinGesamt(u"Netto 100,00"));
  EXPECT_TRUE(istKeinGesamt(u"Zwischensumme 10,00"));
  EXPECT_TRUE(istKeinGesamt(u"Sub-Total 10,00"));
  EXPECT_TRUE(istKeinGesamt(u"VAT 1,90"));
  EXPECT_TRUE(istKeinGesamt(u"Summe Vormonat 12,00"));
  EXPECT_FALSE(istKeinGesamt(u"Summe inkl. 19% MwSt 119,00"));
  EXPECT_FALSE(istKeinGesamt(u"Total incl. VAT 119,00"));
  EXPECT_FALSE(istKeinGesamt(u"Network 12,00"));
  EXPECT_FALSE(istKeinGesamt(u"Summe 12,00"));
  // Case-insensitive matching folds case fully: a long s or a ligature
  // still spells the word.
  EXPECT_TRUE(istKeinGesamt(u"MWſT 1,90"));
  // U+FB06 is one character for 'st' and has to fold to two letters; a one-to-one case mapping
  // would miss it.
  EXPECT_TRUE(istKeinGesamt(u"Mw\uFB06 1,90"));
  EXPECT_TRUE(istKeinGesamt(u"ZWISCHENſUMME 1,90"));
  EXPECT_FALSE(istKeinGesamt(u"Summe INKL. MWſT 1,90"));
}

// 'EURO' is not taken for a currency, and 'S H' is one letter too many. An empty line passes, so a
// caller that needs an amount must look for it separately.
TEST(LineTests, IstReineZahlzeile) {
  EXPECT_TRUE(istReineZahlzeile(u"100,00 19,00 119,00"));
  EXPECT_TRUE(istReineZahlzeile(u"EUR 42,00"));
  EXPECT_TRUE(istReineZahlzeile(u"42,00 € H"));
  EXPECT_TRUE(istReineZahlzeile(u""));
  EXPECT_FALSE(istReineZahlzeile(u"Artikel 42,00"));
  EXPECT_FALSE(istReineZahlzeile(u"42,00 EURO"));
  EXPECT_FALSE(istReineZahlzeile(u"42,00 S H"));
}

// A result of 2 means 'too far' and is no exact count, because a length difference above 1 returns
// it whatever the real distance is.
TEST(LineTests, WortAbstand) {
  EXPECT_EQ(wortAbstand(u"zahlbetrog", u"zahlbetrag"), 1);
  EXPECT_EQ(wortAbstand(u"zahlbetrag", u"zahlbetrag"), 0);
  EXPECT_EQ(wortAbstand(u"ahlbetrag", u"zahlbetrag"), 1);
  EXPECT_EQ(wortAbstand(u"zahlbtrg", u"zahlbetrag"), 2);  // lengths differ by 2
  EXPECT_EQ(wortAbstand(u"zohlbetrog", u"zahlbetrag"), 2);
  EXPECT_EQ(wortAbstand(u"", u"a"), 1);
}

TEST(LineTests, HatVerlesenesStarkesSummenwort) {
  EXPECT_TRUE(hatVerlesenesStarkesSummenwort(u"Zahlbetrog 45,10"));
  EXPECT_TRUE(hatVerlesenesStarkesSummenwort(u"  GESAMTBETRAQ: - 45,10 EUR"));
  // A correctly spelled word passes too, so true alone does not prove a misreading.
  EXPECT_TRUE(hatVerlesenesStarkesSummenwort(u"Gesamtsumme 45,10"));
  EXPECT_FALSE(hatVerlesenesStarkesSummenwort(u"Zahlbetrog 45,10 Danke"));
  EXPECT_TRUE(hatVerlesenesStarkesSummenwort(u"Zahlbetrog45,10"));
  EXPECT_FALSE(hatVerlesenesStarkesSummenwort(u"Zahlbetrog 45,10 / 2"));
  EXPECT_FALSE(hatVerlesenesStarkesSummenwort(u"Bestellung 45,10"));
  EXPECT_FALSE(hatVerlesenesStarkesSummenwort(u"Betrag 45,10"));  // fewer than 8 letters
}

// 'Betrag' is accepted without a card word, so true says only that the line has the form of a card
// amount; 'Gegeben' needs the card word. An item name, a percentage or a trailing '/ 2' rules the
// line out.
TEST(LineTests, IstKartenbetragZeile) {
  EXPECT_TRUE(istKartenbetragZeile(u"Betrag 23,40"));
  EXPECT_TRUE(istKartenbetragZeile(u"Betrag EUR 23,40"));
  EXPECT_TRUE(istKartenbetragZeile(u"VISA / Mastercard 23,40"));
  EXPECT_TRUE(istKartenbetragZeile(u"Kartenzahlungen 23,40"));
  EXPECT_TRUE(istKartenbetragZeile(u"Zahlung mit girocard 23,40"));
  EXPECT_TRUE(istKartenbetragZeile(u"girocard ####1234 23,40"));
  EXPECT_TRUE(istKartenbetragZeile(u"Gegeben girocard 23,40"));
  EXPECT_FALSE(istKartenbetragZeile(u"Gegeben 23,40"));
  EXPECT_FALSE(istKartenbetragZeile(u"Betrag Brötchen 23,40"));
  EXPECT_FALSE(istKartenbetragZeile(u"Betrag 19% 23,40"));
  EXPECT_FALSE(istKartenbetragZeile(u"Betrag 23,40 / 2"));
}

// The collapse needs net + tax = gross, here 10000 + 1900 = 11900, over unblocked funds that agree
// in currency. Otherwise the input must come back unchanged.
TEST(LineTests, FasseSteuertabelleZusammen) {
  using F = std::vector<BetragsFund>;
  const BetragsFund n{10000, std::nullopt, std::nullopt, std::nullopt};
  // Only the tax names a currency, and the collapsed amount has to take it over.
  const BetragsFund t{1900, "EUR", std::nullopt, std::nullopt};
  const BetragsFund b{11900, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(fasseSteuertabelleZusammen(F{n, t, b}),
            (F{{11900, "EUR", std::nullopt, std::nullopt}}));
  EXPECT_EQ(fasseSteuertabelleZusammen(F{b, n, t}),
            (F{{11900, "EUR", std::nullopt, std::nullopt}}));
  EXPECT_EQ(fasseSteuertabelleZusammen(F{n, b}), (F{n, b}));
  const BetragsFund usd{1900, "USD", std::nullopt, std::nullopt};
  EXPECT_EQ(fasseSteuertabelleZusammen(F{n, t, usd, b}), (F{n, t, usd, b}));
  BetragsFund gesperrt = t;
  gesperrt.sperre = Sperre::mehrdeutig;
  EXPECT_EQ(fasseSteuertabelleZusammen(F{n, gesperrt, b}), (F{n, gesperrt, b}));
  const BetragsFund riesig{INT64_MAX, std::nullopt, std::nullopt, std::nullopt};
  // INT64_MAX + INT64_MAX leaves the range of int64_t, which is undefined for signed numbers, so
  // the sum must not simply be formed and compared.
  EXPECT_EQ(fasseSteuertabelleZusammen(F{riesig, riesig, riesig}), (F{riesig, riesig, riesig}));
}

// The index must name the header line itself; the blank line between it and the numbers is stepped
// over.
TEST(LineTests, SteuertabelleUnterKopf) {
  const Zeilen zeilen{u"Netto MwSt Brutto", u"  ", u"100,00 19,00 119,00 EUR"};
  EXPECT_EQ(steuertabelleUnterKopf(zeilen, 0),
            (BetragsFund{11900, "EUR", std::nullopt, std::nullopt}));
  EXPECT_EQ(steuertabelleUnterKopf(zeilen, 2), std::nullopt);
  // An index past the end returns none instead of reading out of range.
  EXPECT_EQ(steuertabelleUnterKopf(zeilen, 9), std::nullopt);
  EXPECT_EQ(steuertabelleUnterKopf({u"Netto MwSt Brutto", u"Summe 100,00 19,00 119,00"}, 0),
            std::nullopt);
  EXPECT_EQ(steuertabelleUnterKopf({u"MwSt Brutto", u"19,00 119,00"}, 0), std::nullopt);
}

struct SummenzeilenFall {
  std::u16string_view zeile;
  std::optional<int64_t> betrag;
};

// One currency may stand before or after the amount, so 'EUR 12,34 EUR' fails for having two. A
// dash needs a blank between it and the word, and a second dash rejects the line. '1 234,56'
// behind the sum word is read as a whole, 123456.
TEST(ReineSummenzeile, Readings) {
  const SummenzeilenFall faelle[] = {
      {u"Summe: 12,34 EUR", 1234},
      {u"  Gesamtsumme 12,34  ", 1234},
      {u"Summe der Belastungen: 1.234,56 S", 123456},
      {u"Total € 12,34", 1234},
      {u"Summe - 12,34 €", 1234},
      {u"Summe: EUR 12,34 EUR", std::nullopt},
      {u"Summe 12,34 / 13,00", std::nullopt},
      {u"Summe: EUR € 12,34", std::nullopt},
      {u"Summe 12,34 - EUR -", std::nullopt},
      {u"Summe - 12,34 -", std::nullopt},
      {u"Summe - 12,34 H", 1234},
      {u"Summe 12,34 Danke", std::nullopt},
      {u"Summen 12,34", std::nullopt},
      {u"Summe-12,34", std::nullopt},
      {u"Summe 1 234,56", 123456},
      {u"Zwischensumme 12,34", std::nullopt},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(reineSummenzeileBetrag(f.zeile), f.betrag) << jsToUtf8(f.zeile);
  }
}

// The page must hold exactly one pure sum line, and a given amount must equal it: 1234 passes,
// 1200 fails. Two such lines prove nothing, even with the same amount.
TEST(HatSummenzeilenNachweis, Pages) {
  EXPECT_FALSE(hatSummenzeilenNachweis(u"", std::nullopt));
  EXPECT_TRUE(hatSummenzeilenNachweis(u"Artikel 12,34\nSumme: 12,34 EUR", std::nullopt));
  EXPECT_TRUE(hatSummenzeilenNachweis(u"Artikel 12,34\r\nSumme: 12,34 EUR", int64_t{1234}));
  EXPECT_FALSE(hatSummenzeilenNachweis(u"Artikel 12,34\nSumme: 12,34 EUR", int64_t{1200}));
  EXPECT_FALSE(hatSummenzeilenNachweis(u"Summe 12,34\nSumme 12,34", std::nullopt));
  EXPECT_FALSE(hatSummenzeilenNachweis(u"Gesamtbetrag zu zahlen 12,34", std::nullopt));
  EXPECT_TRUE(hatSummenzeilenNachweis(std::string_view("Summe 4,50\n2 x 4,50"), int64_t{450}));
}

// '1 234.567,89' and 'Posten 1 234,56' can be read with or without the leading 1, which makes four
// amounts. '1234.567,89' has no valid grouping and is reported only as text, once although it
// stands on two lines.
TEST(UnsichereUndFehlgebildete, Pages) {
  const S seite =
      u"Artikel 1 234.567,89\nSumme 1 234,56\n1234.567,89\n1234.567,89\nPosten 1 234,56\n";
  EXPECT_EQ(unsichereBetraege(seite), (std::vector<int64_t>{23456, 123456, 23456789, 123456789}));
  EXPECT_EQ(fehlgebildeteBetraege(seite), (std::vector<S>{u"1234.567,89"}));
  // Behind 'Gesamt' the chain that was ambiguous on the 'Artikel' line is reported as malformed,
  // since a total word admits only the whole chain.
  EXPECT_EQ(fehlgebildeteBetraege(std::string_view("Gesamt 1 234.567,89 €")),
            (std::vector<std::string>{"1 234.567,89"}));
  // With a ranked total, only blocked funds of other lines remain.
  EXPECT_TRUE(unsichereBetraege(u"Summe 12,00\nArtikel 3,00").empty());
  EXPECT_EQ(unsichereBetraege(std::string_view("Summe 12,00\n1 234,56")),
            (std::vector<int64_t>{23456, 123456}));
}

TEST(TotalSelectionPatterns, AllCompile) {
  const auto all = summenPatterns();
  // The count has to change together with the list of patterns.
  EXPECT_EQ(all.size(), 29u);
  for (const auto& [name, regex] : all) {
    EXPECT_FALSE(regex->source().empty()) << name;
    regex->test(u"Summe 12,34 EUR girocard 10.00 Uhr");
  }
}

// Long runs of similar characters can drive a backtracking pattern into quadratic time or worse,
// so a careless pattern change shows here as a test that hardly ends.
TEST(TotalSelectionBadInput, LargeAndBrokenPagesStaySafe) {
  Zeilen seite;
  S lang;
  for (int i = 0; i < 12500; ++i) lang += u"123 ";
  lang += u"456,78";
  seite.push_back(u"Summe " + lang);
  seite.push_back(S(50000, u'.'));
  seite.push_back(S(50000, u' '));
  // Correctly grouped with dots, but more than 37,500 digits long, so the size alone has to rule
  // the amount out.
  S punkte = u"Gesamtbetrag 1";
  for (int i = 0; i < 12500; ++i) punkte += u".234";
  punkte += u",56";
  seite.push_back(punkte);
  EXPECT_EQ(leseBetrag(seite), std::nullopt);
  // A 100,000-unit receipt with one total.
  S text;
  while (text.size() < 100000) text += u"Artikel 12 Stück 3,49\n";
  // The loop above stops after 4546 lines of 22 units, 100,012 in all; the single 'Summe' line
  // must still win over their amounts.
  text += u"Summe 41,88\n";
  EXPECT_EQ(leseBetrag(zeilenVon(text)), 4188);
  // Invalid UTF-8 and unpaired surrogates.
  EXPECT_EQ(leseBetrag(std::vector<std::string>{"Summe 12,50 \xff\xfe", "\xed\xa0\x80"}), 1250);
  const S lone{u'S', u'u', u'm', u'm', u'e', u' ', static_cast<char16_t>(0xDBFF),
               u'1', u',', u'0', u'0'};
  EXPECT_EQ(leseBetrag(Zeilen{lone}), 100);
}

}  // namespace
}  // namespace pendro::PageSeparationAmounts
