/*
 * Checks that PatternDataDetector finds amounts of money, calendar dates and email addresses in
 * German and English text, and that parseAmount reads bare number notations. Table cases pair an
 * input with the value and the exact piece of text the match must cover, so a right value with a
 * range that is too wide or too narrow still fails. Each table of expected matches is backed by
 * inputs that must give nothing, which keeps the patterns from growing too greedy. Money cases run
 * through expectOneAmount, and covered turns a match's range back into text.
 */
#include "platform/data_detector.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/document_dates.h"

namespace pendro {
namespace {

using Kind = DetectedMatch::Kind;

// The range counts bytes, not characters: in "Summe 1.234,50 €" it runs from 6 to 18, because the
// euro sign takes three bytes in UTF-8. It is dereferenced unchecked, so pass only a match that
// has one.
std::string covered(std::string_view text, const DetectedMatch& m) {
  return std::string(text.substr(m.range->begin, m.range->end - m.range->begin));
}

// The defaults state a rule for the detector: a date without a time starts at noon. Cases with a
// time pass it, and "um 9 Uhr" needs only the hour, since the minute falls back to zero.
Date berlin(int y, int mo, int d, int h = 12, int mi = 0) {
  return testing::documentTime(y, mo, d, h, mi);
}

// `text` holds one match: the amount in the currency, covering `part`.
void expectOneAmount(const PatternDataDetector& detector, const std::string& text,
                     const std::string& amount, const std::string& currency,
                     const std::string& part) {
  // `amount` must be in the plain form that Decimal::parse accepts ("1234.5", not "1.234,50"), as
  // its result is dereferenced unchecked below.
  auto found = detector.matches(text);
  // A failed ASSERT leaves only this helper, so the caller's loop goes on with its next case. It
  // also guards the found[0] accesses that follow.
  ASSERT_EQ(found.size(), 1u) << text;
  EXPECT_EQ(found[0].kind, Kind::moneyAmount) << text;
  EXPECT_EQ(found[0].amount, *Decimal::parse(amount)) << text;
  EXPECT_EQ(found[0].currency, currency) << text;
  EXPECT_EQ(covered(text, found[0]), part) << text;
}

TEST(PatternDataDetectorTest, FindsMoneyInGermanAndEnglishNotation) {
  // A single mark followed by exactly three digits is grouping in either notation, so "1.234 €" is
  // 1234 and "19,995 €" is 19995, while "12.5 USD" keeps its decimal point. The covered text takes
  // in the currency and a minus sign, but not the words or punctuation around them.
  struct Case {
    std::string text;
    std::string amount;
    std::string currency;
    std::string covered;
  } cases[] = {
      {"Summe 1.234,50 €", "1234.5", "EUR", "1.234,50 €"},
      {"Betrag: EUR 12,00 netto", "12", "EUR", "EUR 12,00"},
      {"Preis 12,- Euro", "12", "EUR", "12,- Euro"},
      {"Total: $1,234.56", "1234.56", "USD", "$1,234.56"},
      {"Fee US$ 20 per month", "20", "USD", "US$ 20"},
      {"Amount due 12.5 USD", "12.5", "USD", "12.5 USD"},
      {"Ticket £ 9.99", "9.99", "GBP", "£ 9.99"},
      {"Kosten 45,00 GBP", "45", "GBP", "45,00 GBP"},
      {"Miete CHF 1'250.00", "1250", "CHF", "CHF 1'250.00"},
      {"Gutschrift -25,00 €", "-25", "EUR", "-25,00 €"},
      {"Saldo −3,10 EUR", "-3.1", "EUR", "−3,10 EUR"},
      {"Gesamt 1.234.567,89 EUR", "1234567.89", "EUR", "1.234.567,89 EUR"},
      {"Anzahlung 3\u00A0500,00 €", "3500", "EUR", "3\u00A0500,00 €"},
      {"Preis 1.234 €", "1234", "EUR", "1.234 €"},
      {"Rabatt 19,995 €", "19995", "EUR", "19,995 €"},
      {"Summe 1234,50 €", "1234.5", "EUR", "1234,50 €"},
      {"Summe..........12,50 €", "12.5", "EUR", "12,50 €"},
      {"Art.-Nr.12,50 €", "12.5", "EUR", "12,50 €"},
      {"Betrag,12,50 EUR", "12.5", "EUR", "12,50 EUR"},
  };
  PatternDataDetector detector;
  for (const Case& c : cases) expectOneAmount(detector, c.text, c.amount, c.currency, c.covered);
  // Numbers without a currency stay unreported, even one with decimals such as "12,50", and
  // "EUROPA" must not count as EUR followed by more letters.
  for (std::string text :
       {"Artikel 4711, Menge 3", "EUROPA 12", "Seite 1 von 2", "12,50", "Nr. 5.1234,50 €"}) {
    EXPECT_TRUE(detector.matches(text).empty()) << text;
  }
}

// Currency words before and after in any letter case, recognition slips,
// and the tail of a longer number.
TEST(PatternDataDetectorTest, ReadsMoneyFormsConsistently) {
  // In the cases without an amount, a partial match is a failure too: "1234,567 €" must not yield
  // "567 €".
  struct Case {
    std::string text;
    std::optional<std::string> amount;  // none: no amount at all
    std::string currency;
    std::string covered;
  } cases[] = {
      // A currency word before the number.
      {"ZU ZAHLEN EURO 24,23", "24.23", "EUR", "EURO 24,23"},
      {"Euro 24,23", "24.23", "EUR", "Euro 24,23"},
      {"summe eur 7,10", "7.1", "EUR", "eur 7,10"},
      {"Preis Dollar 3.50", "3.5", "USD", "Dollar 3.50"},
      {"Gebühr Franken 12.00", "12", "CHF", "Franken 12.00"},
      {"Betrag sfr. 8,40", "8.4", "CHF", "sfr. 8,40"},
      // And after it.
      {"Summe 12,50 EURO", "12.5", "EUR", "12,50 EURO"},
      {"Summe 12,50 euro", "12.5", "EUR", "12,50 euro"},
      {"Total 9.99 usd", "9.99", "USD", "9.99 usd"},
      // German and English grouping.
      {"Total EUR 1.129,00", "1129", "EUR", "EUR 1.129,00"},
      {"Total EUR 1,129.00", "1129", "EUR", "EUR 1,129.00"},
      {"Miete 12.345.678,90 €", "12345678.9", "EUR", "12.345.678,90 €"},
      // A misread decimal mark: the one reading with groups of three.
      {"Total EUR 1,129,00", "1129", "EUR", "EUR 1,129,00"},
      {"Summe 1.129.00 €", "1129", "EUR", "1.129.00 €"},
      // Numbers that fit no reading give no amount, nor a piece of one.
      {"Total EUR 1.234,567", std::nullopt, "", ""},
      {"Summe 1234,567 €", std::nullopt, "", ""},
      {"Summe 1.234,5.6 €", std::nullopt, "", ""},
      {"EUR 12,5,00", std::nullopt, "", ""},
      {"EUROPA 12,00", std::nullopt, "", ""},
      {"Posten € 1.2.3", std::nullopt, "", ""},
      // What stands right before a number: a digit, or a digit and a dot or
      // comma, make it the tail of a longer one; other marks do not.
      {"Summe..........12,50 €", "12.5", "EUR", "12,50 €"},
      {"Summe:12,50 €", "12.5", "EUR", "12,50 €"},
      {"Summe,12,50 €", "12.5", "EUR", "12,50 €"},
      {"Summe 1234,50 €", "1234.5", "EUR", "1234,50 €"},
      {"Nr. 4711.12,50 €", std::nullopt, "", ""},
      {"Nr. 4711,12,50 €", std::nullopt, "", ""},
  };
  PatternDataDetector detector;
  for (const Case& c : cases) {
    auto found = detector.matches(c.text);
    if (!c.amount) {
      // The message is evaluated only when the expectation fails, that is when `found` has an
      // element, so front() is never called on an empty result.
      EXPECT_TRUE(found.empty()) << c.text << " gave " << found.front().amount.toString();
      // Skips the comparison below, which dereferences the absent amount.
      continue;
    }
    expectOneAmount(detector, c.text, *c.amount, c.currency, c.covered);
  }
}

TEST(PatternDataDetectorTest, FindsWrittenAndNumericDatesWithTheirStart) {
  // A span of days gives its first day as the start, though the match covers the whole span:
  // "12.–14. März 2024" starts on the 12th. A two-digit year such as "5.3.24" means 2024, and a
  // time after the date belongs to the match, including "Uhr".
  struct Case {
    std::string text;
    Date start;
    std::string covered;
  } cases[] = {
      {"am 12. März 2024 fällig", berlin(2024, 3, 12), "12. März 2024"},
      {"Termin 1. MAI 2025.", berlin(2025, 5, 1), "1. MAI 2025"},
      {"due on March 12, 2024", berlin(2024, 3, 12), "March 12, 2024"},
      {"from 1st of May 2024", berlin(2024, 5, 1), "1st of May 2024"},
      {"vom 12.–14. März 2024", berlin(2024, 3, 12), "12.–14. März 2024"},
      {"Abholung 3. Okt. 2024 um 10:30 Uhr bitte", berlin(2024, 10, 3, 10, 30),
       "3. Okt. 2024 um 10:30 Uhr"},
      {"Sitzung 14 December 2023, 09:15", berlin(2023, 12, 14, 9, 15), "14 December 2023, 09:15"},
      {"Beginn 2. Januar 2024 um 9 Uhr", berlin(2024, 1, 2, 9), "2. Januar 2024 um 9 Uhr"},
      {"Datum 12.03.2024", berlin(2024, 3, 12), "12.03.2024"},
      {"Datum 5.3.24", berlin(2024, 3, 5), "5.3.24"},
      {"Stand 2024-03-12", berlin(2024, 3, 12), "2024-03-12"},
  };
  PatternDataDetector detector;
  for (const Case& c : cases) {
    auto found = detector.matches(c.text);
    // Unlike in expectOneAmount, a failure here ends the whole test, so later cases and the
    // negative list below do not run.
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].kind, Kind::calendarEvent) << c.text;
    EXPECT_EQ(found[0].startDate, c.start) << c.text;
    EXPECT_EQ(covered(c.text, found[0]), c.covered) << c.text;
  }
  // A date needs a day, a month and a year that exist in the calendar. Relative words, a month
  // without a day, 31 February and month 13 give nothing, and "Mailand" must not be read as "Mai".
  for (std::string text : {"morgen um 10 Uhr", "nächsten Montag", "next Friday", "im März 2024",
                           "31. Februar 2024", "Rechnung 13.13.2024", "Art. 12. Mailand 2024"}) {
    EXPECT_TRUE(detector.matches(text).empty()) << text;
  }
}

TEST(PatternDataDetectorTest, FindsEmailAddressesAndReportsAllInTextOrder) {
  // Punctuation touches several matches on purpose: the full stop after the first address and the
  // comma after the euro sign must stay outside the match.
  std::string text =
      "Fragen an buchhaltung@mueller-soehne.de.\n"
      "Rechnung vom 12. März 2024 über 136,67 €, Kopie an max.muster+beleg@post.example.com";
  PatternDataDetector detector;
  auto found = detector.matches(text);
  // Stops the test on a wrong count, because the lines below index up to found[3]. They also rely
  // on matches being ordered by position across kinds, not grouped by kind.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].kind, Kind::emailAddress);
  EXPECT_EQ(found[0].emailAddress, "buchhaltung@mueller-soehne.de");
  EXPECT_EQ(found[1].kind, Kind::calendarEvent);
  EXPECT_EQ(covered(text, found[1]), "12. März 2024");
  EXPECT_EQ(found[2].kind, Kind::moneyAmount);
  EXPECT_EQ(covered(text, found[2]), "136,67 €");
  EXPECT_EQ(found[3].emailAddress, "max.muster+beleg@post.example.com");
  EXPECT_EQ(covered(text, found[3]), found[3].emailAddress);

  // Both sides of the @ are required, and a domain without a dot, as in "a@b", is not enough.
  for (std::string none : {"a@b", "@example.com", "name@", "Preis @ 3 Stück"}) {
    EXPECT_TRUE(detector.matches(none).empty()) << none;
  }
  EXPECT_TRUE(detector.matches("").empty());
}

TEST(PatternDataDetectorTest, ReadsAmountNotations) {
  // When the same mark appears twice, the last group decides: "1.129.00" ends in two digits, so
  // these are decimals and the value is 1129, while "1.234.567" is all grouping. "12,5,00" fails
  // because its middle group has one digit, and "1234,567" because four digits precede a group of
  // three. A trailing mark needs a dash after it: "12,-" is 12, but "12," is nothing.
  struct Case {
    std::string text;
    std::optional<std::string> value;
  } cases[] = {
      {"12", "12"},
      {"12,50", "12.5"},
      {"12.50", "12.5"},
      {"1.234", "1234"},
      {"1,234", "1234"},
      {"1.234,5", "1234.5"},
      {"1,234.56", "1234.56"},
      {"1'234.56", "1234.56"},
      {"12,-", "12"},
      {"12.–", "12"},
      {"1.234.567", "1234567"},
      {"1,129,00", "1129"},
      {"1.129.00", "1129"},
      {"3\u00A0500,00", "3500"},
      {"1.234,567", std::nullopt},
      {"1234,567", std::nullopt},
      {"1234.567", std::nullopt},
      {"12,5,00", std::nullopt},
      {"1,23,456", std::nullopt},
      {"1..2", std::nullopt},
      {"12,", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {",50", std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = PatternDataDetector::parseAmount(c.text);
    if (!c.value) {
      EXPECT_EQ(v, std::nullopt) << c.text;
    } else {
      // Must come before the dereference below; a notation that is wrongly refused then fails with
      // its text instead of reading an empty optional.
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(*v, *Decimal::parse(*c.value)) << c.text;
    }
  }
}

}  // namespace
}  // namespace pendro
