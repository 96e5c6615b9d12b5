/*
 * Checks the amount reader against fixed results, from the helpers for cents, groupings,
 * currencies and line splitting up to single lines and page texts. Expected findings come from
 * three small factories, one per outcome: reliable, ambiguous or malformed. They are compared with
 * BetragsFund's own equality, so value, currency, mark and raw text must agree, and so must the
 * order of the findings. The last tests turn to the pattern list and to very long or broken input.
 */
#include "separation/amounts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pendro {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of BetragsFund.
void PrintTo(const BetragsFund& f, std::ostream* os) {
  *os << "{cent=" << (f.cent ? std::to_string(*f.cent) : "-")
      << " waehrung=" << (f.waehrung ? *f.waehrung : "-") << " sperre="
      << (!f.sperre                                      ? "-"
          : *f.sperre == BetragsFund::Sperre::mehrdeutig ? "mehrdeutig"
                                                         : "fehlgebildet")
      << " roh=" << (f.roh ? jsToUtf8(*f.roh) : "-") << "}";
}

namespace PageSeparationAmounts {
namespace {

using S = std::u16string;
using Sperre = BetragsFund::Sperre;
using Funde = std::vector<BetragsFund>;

BetragsFund ok(int64_t cent, std::optional<std::string> w = std::nullopt) {
  return {cent, std::move(w), std::nullopt, std::nullopt};
}
BetragsFund zweideutig(int64_t cent, std::optional<std::string> w = std::nullopt) {
  return {cent, std::move(w), Sperre::mehrdeutig, std::nullopt};
}
// The raw text is a required argument because a malformed finding has no cents; for a loose group
// before the chain it includes that group.
BetragsFund kaputt(std::u16string roh, std::optional<std::string> w = std::nullopt) {
  return {std::nullopt, std::move(w), Sperre::fehlgebildet, std::move(roh)};
}

// The line is only a view: the strings built at run time must be named locals that outlive the
// table, not temporaries inside a row.
struct ZeilenFall {
  std::u16string_view zeile;
  Funde funde;
};

TEST(BetraegeInZeile, Readings) {
  // Whatever stands before an amount counts, however far away.
  const S summeWeitDavor = u"Summe" + S(260, u' ') + u"1 234,56";
  // The X makes EUR part of a longer word. kontextVor has to walk back over the blanks and the
  // whole word, or the look-behind would miss the X and EUR would wrongly rule out the second
  // reading.
  const S angehaengtesEurWeitDavor = u"XEUR" + S(253, u' ') + u"1 234,56";
  const S eurWeitDavor = u"EUR" + S(300, u' ') + u"12,34";
  // The total word pattern accepts any word characters after 'gesamt', so the context must reach
  // back over the whole run of x to find where the word begins.
  const S gesamtLangesWort = u"Gesamt" + S(300, u'x') + u": 1 234,56";
  // Order matters for ambiguous rows. A blank-separated chain gives its longest reading first
  // (123456, then 23456), while a dot or comma chain gives its own value first and then the one
  // with the loose group before it (23456789, then 123456789).
  const ZeilenFall faelle[] = {
      // Notations and currencies.
      {u"Summe 1.234,56 EUR", {ok(123456, "EUR")}},
      {u"Total: $ 12.50", {ok(1250, "USD")}},
      {u"€ 3,99", {ok(399, "EUR")}},
      {u"1,234.56", {ok(123456)}},
      {u"12,50 £", {ok(1250, "GBP")}},
      {u"12,50 CHF", {ok(1250, "CHF")}},
      {u"12,50- EUR", {ok(1250, "EUR")}},
      {u"12,50 - EUR", {ok(1250)}},  // a minus only directly after the amount
      {u"12,50 S EUR", {ok(1250, "EUR")}},
      {u"JPY - 12,50", {ok(1250, "JPY")}},
      {u"$ 1,00 12,00 €", {ok(100, "USD"), ok(1200, "EUR")}},
      {u"EURO 12,50", {ok(1250)}},
      {u"EURO12,50", {}},  // a letter is glued: 'EURO' is no currency code
      {u"EUR12,34", {ok(1234, "EUR")}},
      {u"ABC12,34", {}},
      // Percentages.
      {u"19,00 %", {}},
      {u"12,50%", {}},
      {u"MwSt 19,00 % 1,90", {ok(190)}},
      // Blank-separated chains.
      {u"Total 1 234,56", {ok(123456)}},
      {u"1 234,56", {zweideutig(123456), zweideutig(23456)}},
      {u"1\u00a0234,56", {zweideutig(123456), zweideutig(23456)}},
      {u"1\u202f234,56 €", {zweideutig(123456, "EUR"), zweideutig(23456, "EUR")}},
      {u"EUR 1\u2009234,56", {ok(123456, "EUR")}},
      {u"Menge 3 12,50", {ok(1250)}},
      {u"Summe 12 34,50", {kaputt(u"12 34,50")}},  // after a total word only the whole chain
      {u"Summe 012,50", {kaputt(u"012,50")}},
      {u"Summe 0,50", {ok(50)}},
      {u"1 2 345,00", {zweideutig(234500), zweideutig(34500)}},
      {u"07 345,00", {ok(34500)}},
      {u"A-12 345,00", {ok(34500)}},  // '12' belongs to the code before
      {u"Nr.12 345,00", {ok(34500)}},
      // Dates and codes.
      {u"am 12.03. fällig", {}},
      {u"Preis 12.03", {ok(1203)}},
      {u"12.03 EUR", {ok(1203, "EUR")}},
      {u"12.03", {}},
      {u"Nr. 4711-12,00", {}},
      {u"10:12,50", {}},
      {u"1.5.12,50", {}},
      {u"Kd/12,50", {}},
      // Malformed and ambiguous dot/comma chains.
      {u"1234.567,89", {kaputt(u"1234.567,89")}},
      {u"Gesamt 1 234.567,89", {kaputt(u"1 234.567,89")}},
      {u"EUR 1 234.567,89", {kaputt(u"1 234.567,89", "EUR")}},
      {u"Artikel 1 234.567,89", {zweideutig(23456789), zweideutig(123456789)}},
      {u"Artikel 1234 234.567,89", {ok(23456789)}},
      {u"Artikel 01 234.567,89", {ok(23456789)}},
      {u"Artikel 1 23.456,78", {ok(2345678)}},
      {u"Artikel-1 234.567,89", {ok(23456789)}},
      {u"1.2345,67", {}},
      {u"1.234.56", {ok(123456)}},
      // Far from the amount.
      {summeWeitDavor, {ok(123456)}},
      {angehaengtesEurWeitDavor, {zweideutig(123456), zweideutig(23456)}},
      {eurWeitDavor, {ok(1234, "EUR")}},
      {gesamtLangesWort, {ok(123456)}},
      // Nothing.
      {u"", {}},
      {u"    ", {}},
      {u"..,,.,", {}},
      {u"Keine Zahl hier", {}},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(betraegeInZeile(f.zeile), f.funde) << jsToUtf8(f.zeile);
  }
}

TEST(BetraegeInZeile, PositionsAreUtf16Units) {
  // Umlauts and an emoji before the chain do not disturb the reading or the
  // raw text.
  EXPECT_EQ(betraegeInZeile(u"Größe 😀 1 234.567,89"),
            (Funde{zweideutig(23456789), zweideutig(123456789)}));
  // The emoji takes two units, so the loose '1' sits at unit 10 and the chain at unit 12. Counting
  // characters instead would cut the raw text one unit too early.
  EXPECT_EQ(betraegeInZeile(u"😀 Gesamt 1 234.567,89"), (Funde{kaputt(u"1 234.567,89")}));
  EXPECT_EQ(betraegeInZeile(u"Straße 😀 1234.567,89 €"), (Funde{kaputt(u"1234.567,89", "EUR")}));
}

TEST(ZuCent, Values) {
  EXPECT_EQ(zuCent(u"1.234,56"), 123456);
  EXPECT_EQ(zuCent(u"1,234.56"), 123456);
  EXPECT_EQ(zuCent(u"1 234,56"), 123456);
  EXPECT_EQ(zuCent(u"1\u202f234\u2009567,00"), 123456700);
  EXPECT_EQ(zuCent(u",56"), 56);
  // A character that is neither digit nor separator voids the whole euro part, but the two cent
  // digits still count.
  EXPECT_EQ(zuCent(u"x,56"), 56);
  // The reverse case: '5x' is not two digits, so the cents become 0 and the 12 euros stay.
  EXPECT_EQ(zuCent(u"12,5x"), 1200);
  // 92233720368547758 * 100 + 7 is exactly the largest signed 64-bit value; one cent more
  // overflows in the final addition.
  EXPECT_EQ(zuCent(u"92233720368547758,07"), INT64_MAX);
  EXPECT_EQ(zuCent(u"92233720368547758,08"), std::nullopt);
  // Overflow depends on the value and not on the number of digits, as leading zeros keep the
  // running value at 0.
  EXPECT_EQ(zuCent(u"000000000000000000000000012,34"), 1234);
  EXPECT_EQ(zuCent(S(50000, u'9') + u",99"), std::nullopt);
}

TEST(LesartenDerKette, Readings) {
  const std::vector<S> eins234{u"1", u"234"};
  EXPECT_EQ(lesartenDerKette(eins234, u",56", u""), (std::vector<int64_t>{123456, 23456}));
  EXPECT_EQ(lesartenDerKette(eins234, u",56", u"Summe: "), (std::vector<int64_t>{123456}));
  // A minus between the currency and the chain does not cancel the currency's precedence.
  EXPECT_EQ(lesartenDerKette(eins234, u",56", u"EUR -"), (std::vector<int64_t>{123456}));
  const std::vector<S> drei{u"1", u"234", u"567"};
  // Each tail whose further groups have three digits is a reading, from the whole chain down to
  // the last group.
  EXPECT_EQ(lesartenDerKette(drei, u",00", u""),
            (std::vector<int64_t>{123456700, 23456700, 56700}));
  const std::vector<S> gleich{u"0", u"000"};
  // A single 0 is no leading zero, so '0 000' reads as 0. The tail '000' is refused for its
  // leading zero, which leaves one reading.
  EXPECT_EQ(lesartenDerKette(gleich, u",00", u""), (std::vector<int64_t>{0}));
  EXPECT_EQ(lesartenDerKette(std::vector<S>{u"05"}, u",00", u""), (std::vector<int64_t>{}));
  EXPECT_EQ(lesartenDerKette(std::vector<S>{u"05"}, u",00", u"€"), (std::vector<int64_t>{}));
  EXPECT_EQ(lesartenDerKette(std::vector<S>{u"12", u"34"}, u",00", u"€"), (std::vector<int64_t>{}));
  // No groups must return early, since the code after that looks at the last group.
  EXPECT_EQ(lesartenDerKette(std::vector<S>{}, u",00", u""), (std::vector<int64_t>{}));
}

TEST(IstGueltigeGruppierung, Rules) {
  EXPECT_TRUE(istGueltigeGruppierung(std::vector<S>{u"1", u"234"}));
  EXPECT_TRUE(istGueltigeGruppierung(std::vector<S>{u"0", u"234"}));
  EXPECT_TRUE(istGueltigeGruppierung(std::vector<S>{u"123", u"456", u"789"}));
  EXPECT_FALSE(istGueltigeGruppierung(std::vector<S>{u"1234"}));
  EXPECT_FALSE(istGueltigeGruppierung(std::vector<S>{u"01", u"234"}));
  EXPECT_FALSE(istGueltigeGruppierung(std::vector<S>{u"1234", u"567"}));
  EXPECT_FALSE(istGueltigeGruppierung(std::vector<S>{u"1", u"23"}));
  EXPECT_FALSE(istGueltigeGruppierung(std::vector<S>{u"", u"234"}));
}

TEST(Waehrung, CodesAndPlacement) {
  EXPECT_EQ(waehrungsCode(u"€"), "EUR");
  EXPECT_EQ(waehrungsCode(u"$"), "USD");
  EXPECT_EQ(waehrungsCode(u"£"), "GBP");
  EXPECT_EQ(waehrungsCode(u"CHF"), "CHF");
  EXPECT_EQ(waehrungsCode(std::nullopt), std::nullopt);
  EXPECT_EQ(leseWaehrungUmKette(u"$ ", u" EUR"), "EUR");  // after wins
  EXPECT_EQ(leseWaehrungUmKette(u"$ ", u""), "USD");
  // One S or H, set off by a blank, may stand between amount and currency.
  EXPECT_EQ(leseWaehrungUmKette(u"", u" H €"), "EUR");
  // Neither side counts: X precedes the code on the left, and the O on the right denies EUR its
  // word boundary.
  EXPECT_EQ(leseWaehrungUmKette(u"XEUR ", u" EURO"), std::nullopt);
  EXPECT_EQ(leseWaehrungUmKette(u"Preis", u" Stück"), std::nullopt);
}

TEST(FindeBetraege, PageText) {
  const S seite =
      u"Bäckerei Korn\r\nBrötchen 1,20\r\n1 234,56\nMwSt 19%\nSumme 12,50 EUR\n"
      u"Gesamt 1 234.567,89\n";
  // Only 1,20 and 12,50 remain: '1 234,56' has two readings, '19%' has no decimal part, and '1
  // 234.567,89' after a total word is malformed.
  EXPECT_EQ(findeBetraege(seite), (std::vector<int64_t>{120, 1250}));
  EXPECT_EQ(findeBetraege(std::string_view("Summe 12,50\nBar 20,00")),
            (std::vector<int64_t>{1250, 2000}));
  EXPECT_TRUE(findeBetraege(u"").empty());
}

TEST(ZeilenVon, Splits) {
  // Only a carriage return directly before a newline is dropped; the one at the end of the text
  // stays in its line.
  EXPECT_EQ(zeilenVon(u"a\r\nb\nc\r"), (std::vector<S>{u"a", u"b", u"c\r"}));
  // The text after the last newline is a line too, even when empty, so there is one more line than
  // there are newlines.
  EXPECT_EQ(zeilenVon(u""), (std::vector<S>{u""}));
  EXPECT_EQ(zeilenVon(u"\n"), (std::vector<S>{u"", u""}));
}

TEST(AmountPatterns, AllCompileWithTheirFlags) {
  const auto all = patterns();
  // Adding or removing an entry in patterns() means changing this count.
  EXPECT_EQ(all.size(), 16u);
  for (const auto& [name, regex] : all) {
    EXPECT_FALSE(regex->source().empty()) << name;
    regex->test(u"Summe 1.234,56 EUR");
  }
  // betraegeInZeile goes through a line with matchAll, which in JavaScript demands the global
  // flag.
  EXPECT_TRUE(ketteMuster().global());
  // The blank class holds exactly the four thousands blanks.
  const S quelle = ketteMuster().source();
  // The pattern joins groups at these blanks and istLeerZeichen splits them again, so both must
  // accept the same set.
  EXPECT_NE(quelle.find(u"[ \u00a0\u202f\u2009]"), S::npos);
  for (char16_t c : {u' ', u'\u00a0', u'\u202f', u'\u2009'}) EXPECT_TRUE(istLeerZeichen(c));
  for (char16_t c : {u'\t', u'\u2007', u'\u3000', u'.'}) EXPECT_FALSE(istLeerZeichen(c));
}

TEST(AmountsBadInput, LongAndBrokenLinesStaySafe) {
  // 50,000 digits with blank separators: the readings overflow and are dropped.
  S ziffern;
  for (int i = 0; i < 12500; ++i) ziffern += u"123 ";
  ziffern += u"456,78";
  const Funde f = betraegeInZeile(ziffern);
  // Tails of up to five groups fit. Six make about 1.2e17 euros, above the limit of roughly 9.2e16
  // that 64-bit cents allow. Several readings remain, so each is marked.
  for (const auto& x : f) EXPECT_TRUE(x.sperre.has_value());
  // 50,000 digits with dot separators: a chain that does not fit 64 bits.
  S punkte = u"1";
  for (int i = 0; i < 12500; ++i) punkte += u".234";
  punkte += u",56";
  const Funde p = betraegeInZeile(punkte);
  // The grouping itself is valid here; the chain is reported as malformed only because zuCent
  // finds no value that fits.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].sperre, Sperre::fehlgebildet);
  EXPECT_FALSE(p[0].cent.has_value());
  // One long digit run.
  EXPECT_EQ(betraegeInZeile(S(50000, u'7') + u",00").size(), 1u);
  // Many amounts in one very long line.
  S viele;
  for (int i = 0; i < 10000; ++i) viele += u"1,00 ";
  EXPECT_EQ(findeBetraege(viele).size(), 10000u);
  // A 100,000-unit page of ordinary lines.
  S seite;
  while (seite.size() < 100000) seite += u"Artikel 12 Stück à 3,49 EUR 41,88\n";
  // Only whole lines are appended and each holds two reliable amounts, 3,49 and 41,88, so the
  // count is even however many lines there are.
  EXPECT_EQ(findeBetraege(seite).size() % 2, 0u);
  // Only blanks or separators.
  EXPECT_TRUE(betraegeInZeile(S(50000, u' ')).empty());
  EXPECT_TRUE(betraegeInZeile(S(50000, u',')).empty());
  // Unpaired surrogates and invalid UTF-8.
  const S lone{static_cast<char16_t>(0xD800), u'1', u'2', u',', u'5', u'0',
               static_cast<char16_t>(0xDC00)};
  // Half a surrogate pair is neither a letter nor a separator, so it does not glue itself to the
  // chain.
  EXPECT_EQ(betraegeInZeile(lone), (Funde{ok(1250)}));
  EXPECT_EQ(findeBetraege(std::string_view("\xed\xa0\x80 12,50 \xff")),
            (std::vector<int64_t>{1250}));
}

}  // namespace
}  // namespace PageSeparationAmounts
}  // namespace pendro
