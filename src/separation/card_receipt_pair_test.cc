/*
 * Checks the time reader alone against a table of texts, then the pairing decision on pages whose
 * fields are set by hand, and last on pages whose fields the real field reader extracts. Pairing
 * cases run in both argument orders, because the code under test first has to work out which side
 * is the slip. The hand-made pages start from one slip and one receipt that pair, and the failing
 * cases depart from that match.
 */
#include "separation/card_receipt_pair.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pendro::CardReceiptPair {
namespace {

using Zeiten = std::set<std::u16string>;

// Results are sets, so order and repetition in the text do not count: '08:05' and '8:05' reduce to
// one entry. That normal form lets a slip and a receipt that pad the hour differently still share
// a time.
TEST(CardReceiptPairTest, TimesOfDayDropLeadingZerosAndSkipWhatIsNoTime) {
  struct Fall {
    std::u16string text;
    Zeiten zeiten;
  };
  const Fall faelle[] = {
      {u"", {}},
      {u"Datum 12.03.2024 14:05 Uhr", {u"14:05"}},
      {u"08:05 und 8:05", {u"8:05"}},
      {u"00:00", {u"0:00"}},
      {u"Uhrzeit 14:05:32", {u"14:05"}},  // the seconds are no second time
      {u"Beleg 9:15, Storno 21:30", {u"9:15", u"21:30"}},
      {u"23:59 24:00 12:60 7:5", {u"23:59"}},
      {u"123:45", {}},  // a digit before the hour
      {u"1:234", {}},   // a digit after the minutes
      {u"Tel. 0341:12 34", {}},
      {u"１４:０５", {}},  // full-width digits are no digits here
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(uhrzeiten(f.text), f.zeiten) << jsToUtf8(f.text);
  }
}

// Sets only the two fields that belongTogether compares; the rest keep their defaults.
PageSeparationFields::Felder felder(std::optional<int64_t> cent,
                                    std::optional<std::u16string> datum) {
  PageSeparationFields::Felder f;
  f.betragCent = cent;
  f.datum = std::move(datum);
  return f;
}

constexpr std::u16string_view kBeleg =
    u"Kundenbeleg\ngirocard\nDatum 12.03.2024 Uhrzeit 14:05\nBetrag EUR 23,80";
constexpr std::u16string_view kBon =
    u"REWE Markt GmbH\nSUMME EUR 23,80\nGeg. girocard EUR 23,80\n12.03.2024 14:05:32 Bon 4711";

TEST(CardReceiptPairTest, PairsNeedOneSlipACardReceiptTheSameDateTotalAndTime) {
  // The fields are given apart from the text, and the pairing compares only the fields for date
  // and total. That is why kBon can stand for a receipt with another total although its text still
  // says 23,80.
  const auto seite = [](std::u16string_view text, std::optional<int64_t> cent,
                        std::optional<std::u16string> datum) {
    return Side{std::u16string(text), felder(cent, std::move(datum))};
  };
  const Side beleg = seite(kBeleg, 2380, u"2024-03-12");
  struct Fall {
    const char* name;
    Side andere;
    bool paar;
  };
  // Each row expecting false breaks just one condition and meets the others, so a failure points
  // at a single check. The receipt a minute later, for example, agrees in date, total and card
  // wording and differs only in 14:06 against 14:05.
  const Fall faelle[] = {
      {"receipt of the same sale", seite(kBon, 2380, u"2024-03-12"), true},
      {"second slip, merchant copy read without umlaut",
       seite(u"Handlerbeleg girocard 14:05", 2380, u"2024-03-12"), false},
      {"receipt a minute later",
       seite(u"SUMME 23,80\ngirocard\n12.03.2024 14:06", 2380, u"2024-03-12"), false},
      {"receipt without time", seite(u"SUMME 23,80\ngirocard\n12.03.2024", 2380, u"2024-03-12"),
       false},
      {"receipt without card payment",
       seite(u"SUMME 23,80\nBAR 25,00\n12.03.2024 14:05", 2380, u"2024-03-12"), false},
      {"receipt without date", seite(kBon, 2380, std::nullopt), false},
      {"receipt without total", seite(kBon, std::nullopt, u"2024-03-12"), false},
      {"other total", seite(kBon, 2390, u"2024-03-12"), false},
      {"other date", seite(kBon, 2380, u"2024-03-13"), false},
      {"second slip", seite(u"Händler-Beleg\nVISA\n14:05", 2380, u"2024-03-12"), false},
      {"second slip with a blank", seite(u"KUNDEN BELEG\nVISA\n14:05", 2380, u"2024-03-12"), false},
      {"receipt with the time written 14:05 and visa",
       seite(u"Total 23,80\nVISA\n14:05", 2380, u"2024-03-12"), true},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(belongTogether(beleg, f.andere), f.paar) << f.name;
    // With the slip as second argument the code takes its other branch when choosing the slip, so
    // both orders are needed to cover it.
    EXPECT_EQ(belongTogether(f.andere, beleg), f.paar) << f.name << " (swapped)";
  }
}

TEST(CardReceiptPairTest, SlipWithoutItsOwnFieldsOrTimeNeverPairs) {
  const Side bon{std::u16string(kBon), felder(2380, u"2024-03-12")};
  // The slip's text still shows a date, but the missing field alone must stop the pairing.
  const Side ohneDatum{std::u16string(kBeleg), felder(2380, std::nullopt)};
  // Here date and total agree, so the decision gets as far as the times; an empty set on the
  // slip's side gives false.
  const Side ohneZeit{u"Kundenbeleg\ngirocard\nBetrag EUR 23,80", felder(2380, u"2024-03-12")};
  for (const Side& beleg : {ohneDatum, ohneZeit}) {
    EXPECT_FALSE(belongTogether(beleg, bon));
    EXPECT_FALSE(belongTogether(bon, beleg));
  }
  // Two receipts without any slip.
  EXPECT_FALSE(belongTogether(bon, bon));
}

TEST(CardReceiptPairTest, PairsPagesWithTheFieldsTheReaderFinds) {
  const std::u16string bon =
      u"EDEKA Center Dresden\nWiener Platz 4\n01069 Dresden\n\nÄpfel Elstar 1kg 2,99 A\n"
      u"Olivenöl 0,75 l 8,99 A\n--------------------------------\nSumme EUR 11,98\n"
      u"Kartenzahlung EUR 11,98\n\n05.11.2024  17:48  Kasse 4  Bon 2271";
  const std::u16string beleg =
      u"EDEKA Center Dresden\nKUNDENBELEG\ngirocard\nDatum: 05.11.2024  Zeit: 17:48\n"
      u"Betrag EUR 11,98\nZahlung erfolgt";
  // The patterns see the trimmed text while the field reader gets the untrimmed one.
  const auto side = [](const std::u16string& text) {
    return Side{jsTrim(text), PageSeparationFields::lese(text, {}, u"2024-12-31")};
  };
  const Side a = side(bon);
  const Side b = side(beleg);
  // The totals are asserted first, so that a misread amount shows up here and not as an
  // unexplained missing pair. The dates need no assertion of their own, since a missing or
  // different date would make the pairing false.
  ASSERT_EQ(a.fields.betragCent, 1198);
  ASSERT_EQ(b.fields.betragCent, 1198);
  EXPECT_TRUE(belongTogether(a, b));
  EXPECT_TRUE(belongTogether(b, a));
}

}  // namespace
}  // namespace pendro::CardReceiptPair
