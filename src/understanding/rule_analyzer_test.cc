/*
 * Pins the results of the rule-based document analysis to exact values, from the constant tables
 * up to whole sample documents. The early tests hand-build a ReadDocument with just the fields one
 * function reads and compare its answer with a table of cases. The later ones send sample or
 * hostile text through readText and analyze and check the finished insight and its facts. Dates
 * are judged against a fixed `now` of 20 March 2024, so the document dates do not depend on the
 * day the tests run. A change to a weight, a word list or a tie rule will usually show up in
 * several of these tables at once.
 */
#include "understanding/rule_analyzer.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <tuple>

#include "base/text.h"
#include "understanding/fact_extractor.h"
#include "understanding/sample_documents_testing.h"

namespace pendro::RuleAnalyzer {
namespace {

using C = DocumentCategory;
using samples::berlinNoon;
using samples::readText;
using Strings = std::vector<std::string>;

// Seconds in a day, because plusSeconds is what moves a Date to the edges of the accepted window.
constexpr double kDay = 86400;

// Dereferences the parse result unchecked, so it must be given only well-formed decimal literals.
Decimal dec(std::string_view s) { return *Decimal::parse(s); }

// Looks the category up in the list from scores. The -1 for a category without an entry, such as
// `other`, stays distinct from 0, which means that the category was scored but no signal word
// occurred.
double scoreOf(const ReadDocument& d, C category) {
  for (const auto& [c, score] : scores(d)) {
    if (c == category) return score;
  }
  return -1;
}

// Fills only the text and the heading. E-mails, dates and amounts stay empty even if the text
// contains some, so a test that needs them has to set the fields itself.
ReadDocument withText(std::string text, std::optional<std::string> heading = {}) {
  ReadDocument d;
  d.text = std::move(text);
  d.heading = std::move(heading);
  return d;
}

TEST(RuleAnalyzer, TablesAndPatterns) {
  // A pattern that does not compile is reported here by name with its error, rather than surfacing
  // later as a missing match in some unrelated test.
  for (const auto& [name, regex] : patterns()) {
    EXPECT_TRUE(regex->valid()) << name << ": " << regex->error();
  }
  for (const auto& [name, regex] : FactExtractor::patterns()) {
    EXPECT_TRUE(regex->valid()) << name << ": " << regex->error();
  }
  for (const auto& [name, regex] : senderNamePatterns()) {
    EXPECT_TRUE(regex->valid()) << name << ": " << regex->error();
  }
  // The row order matters: entries are compared by index, so this also fixes the scoring order of
  // the categories. Adding or removing a signal word means changing the count here.
  const std::pair<C, size_t> sizes[] = {
      {C::invoice, 10}, {C::receipt, 16}, {C::hospitality, 41}, {C::travel, 21},
      {C::contract, 8}, {C::letter, 13},  {C::tax, 8},          {C::insurance, 6},
      {C::bank, 7},     {C::payslip, 7},  {C::health, 9},       {C::identity, 8},
  };
  // Must be an ASSERT: the loop below indexes `sizes` with the length of signals(), and a longer
  // table would read past the end of the array.
  ASSERT_EQ(signals().size(), std::size(sizes));
  for (size_t i = 0; i < signals().size(); ++i) {
    EXPECT_EQ(signals()[i].category, sizes[i].first);
    EXPECT_EQ(signals()[i].signals.size(), sizes[i].second) << rawValue(sizes[i].first);
    for (const Signal& s : signals()[i].signals) EXPECT_EQ(text::lower(s.word), s.word);
  }
  EXPECT_EQ(institutions().size(), 9u);
  EXPECT_EQ(dateCues().size(), 5u);
  EXPECT_EQ(totalCues().size(), 8u);
  // The version is written as a literal here and again in the whole-document and bad-input tests,
  // so raising it means editing all of these places.
  EXPECT_EQ(version, 12);
}

TEST(RuleAnalyzer, CarriesAmount) {
  const std::set<C> carrying{C::invoice, C::receipt,   C::hospitality, C::travel,
                             C::payslip, C::insurance, C::tax};
  // Runs over every category rather than just the listed ones, so a newly added category is
  // expected to carry no amount until it is put into the set.
  for (C c : allDocumentCategories()) {
    EXPECT_EQ(carriesAmount(c), carrying.count(c) > 0) << rawValue(c);
  }
}

TEST(RuleAnalyzer, Scores) {
  // Three lines of head first, so that the body alone is scored.
  const std::string head = "x\nx\nx\n";
  struct Case {
    ReadDocument document;
    C category;
    double score;
  };
  // The weights can be read off the numbers. 'Kassenbon' is worth 3, so three hits give 9 and five
  // hits still give 9. The same word in the heading adds twice its weight: 9 + 6 = 15. A hit in
  // the head earns the same bonus: 'Rechnung' on lines three and four gives 2 x 3 + 6 = 12, but on
  // line four alone only 3. 'Rechnungsnummer' gives 3 for itself and 3 for the 'Rechnung' inside
  // it.
  const Case cases[] = {
      {withText(head + "Kassenbon Kassenbon Kassenbon Summe"), C::receipt, 9},
      {withText(head + "Kassenbon Kassenbon Kassenbon", "Ihr Kassenbon"), C::receipt, 15},
      // Occurrences count up to three.
      {withText(head + "Kassenbon Kassenbon Kassenbon Kassenbon Kassenbon"), C::receipt, 9},
      // One word inside another counts for both.
      {withText(head + "Rechnungsnummer 4711"), C::invoice, 6},
      // The head is the first three lines, empty ones counted.
      {withText("\n\nRechnung\nRechnung"), C::invoice, 12},
      {withText("\n\n\nRechnung"), C::invoice, 3},
      {withText(head + "Tisch 4 Latte"), C::hospitality, 1.5},
      {withText(head + "بطاقة تحقيق الشخصية"), C::identity, 4},
      {withText(head + "CARTE D'IDENTITÉ"), C::identity, 4},
      {withText(""), C::invoice, 0},
  };
  for (const Case& c : cases) {
    // Compared exactly, which works because the expected scores are all multiples of 0.5 and a
    // double holds those without rounding.
    EXPECT_EQ(scoreOf(c.document, c.category), c.score) << c.document.text;
  }
}

TEST(RuleAnalyzer, Category) {
  // The lines of 'x' keep the head bonus out, so the sums stay small and traceable. 'Rechnung
  // Rechnungsnummer' scores 3 + 6 = 9 as an invoice, yet loses to 'Speisen Getränke' with 4 and
  // wins against 'Speisen Cola' with 2.5. The highest score therefore does not decide alone; the
  // overrides run on top of it. A best score of 1.5 is too weak for any category and ends as
  // `other`, as does a text without signal words.
  const std::pair<ReadDocument, C> cases[] = {
      {withText("Kassenbon\nSumme 3,50"), C::receipt},
      {withText("x\nx\nx\nTisch 4\nLatte"), C::other},  // best score 1.5
      {withText("Rechnung"), C::invoice},
      {withText("Rechnung zur Einschreiben\nSehr geehrte Frau Meier"), C::letter},
      {withText("Einschreiben\nSehr geehrte Frau Meier"), C::letter},
      // The letter override only replaces invoice, receipt and other.
      {withText("Steuerbescheid Einkommensteuer\nEinschreiben\nSehr geehrte Frau Meier"), C::tax},
      // Restaurant words worth 4 beat a higher invoice score.
      {withText("x\nx\nx\nRechnung Rechnungsnummer\nSpeisen Getränke"), C::hospitality},
      {withText("x\nx\nx\nRechnung Rechnungsnummer\nSpeisen Cola"), C::invoice},  // only 2.5
      {withText("x\nx\nx\nRechnung\nParkhaus Liter"), C::travel},
      {withText("x\nx\nx\nRechnung\nPersonalausweis"), C::identity},
      // Hospitality must not override a contract or a letter.
      {withText("x\nx\nx\nVertrag Vertragspartner Vertragsbeginn\nRestaurant Bewirtung"),
       C::contract},
      {withText("Kontoauszug Saldo\nKontostand"), C::bank},
      {withText("Gehaltsabrechnung Bruttobezüge"), C::payslip},
      {withText("Diagnose Befund Patient"), C::health},
      {withText("Versicherungsschein Police"), C::insurance},
      {withText(""), C::other},
      {withText("1234567890 %&/()= 0815 4711"), C::other},
  };
  for (const auto& [document, expected] : cases) {
    EXPECT_EQ(category(document), expected) << document.text;
  }
}

TEST(RuleAnalyzer, StoreName) {
  // Each row is text, heading, expected name. Legal forms and decoration such as '**' are dropped,
  // and capitals become normal case. In the third row 'Café Kranz' is the seventh line and
  // therefore out of reach; in the fourth it follows three rejected lines and is found. In the
  // fifth the heading 'Kassenbon' is rejected like any other line, and the search moves on to
  // 'Rewe'.
  const std::tuple<std::string, std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"REWE MARKT GMBH\nLindenstraße 20", std::nullopt, "Rewe Markt"},
      {"** Bäckerei Kunz **\nBrötchen 0,45", std::nullopt, "Bäckerei Kunz"},
      // Stop prefixes, addresses, phone and web lines, too short, mostly digits.
      {"Kassenbon\nLindenstraße 20\nwww.cafe.de\nTel. 030 1234\nAB\nFiliale 12/34/56 Nr 7\n"
       "Café Kranz",
       std::nullopt, std::nullopt},
      {"Kassenbon\nHauptstr. 5\ninfo@cafe-kranz.de\nCafé Kranz", std::nullopt, "Café Kranz"},
      // The heading comes first and counts among the six lines.
      {"Rewe\nAldi", "Kassenbon", "Rewe"},
      {"Aldi", "Edeka Center", "Edeka Center"},
      {"Ein sehr langer Name eines Geschäfts mit vielen Wörtern", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& [text, heading, expected] : cases) {
    EXPECT_EQ(storeName(withText(text, heading)), expected) << text;
  }
}

TEST(RuleAnalyzer, Issuer) {
  struct Case {
    std::string text;
    Strings emails;
    std::optional<std::string> expected;
  };
  std::string twentyFive;
  for (int i = 0; i < 25; ++i) twentyFive += "zeile\n";
  // A legal form ends the name, so everything from 'GmbH' onwards is cut, while an institution
  // such as the Finanzamt keeps its whole line. The overlong line has 75 + 11 = 86 characters
  // against the limit of 80. For e-mails the name is the label before the top-level domain, taken
  // after the last '@' and capitalised; subdomains like 'mail.' are ignored. A public mail
  // provider or a host without a dot gives no sender, and an unusable address such as '@@' does
  // not stop the search.
  const Case cases[] = {
      {"Sehr geehrte Kundin\nMusterfirma GmbH & Co. KG, Hauptstraße 1", {}, "Musterfirma"},
      {"Finanzamt Berlin-Mitte\nSteuernummer", {}, "Finanzamt Berlin-Mitte"},
      {"AOK\nIhre Krankenkasse Nordost", {}, "Ihre Krankenkasse Nordost"},
      // A legal-form line over 80 characters is passed over.
      {std::string(75, 'x') + " Alpha GmbH\nBeta AG", {}, "Beta"},
      // The first candidate that gives a name wins.
      {"Amtsgericht Köln AG HRB 1\nDelta GmbH", {}, "Delta"},
      // An organisation found by the tagger.
      {"Hotel Adlon Kempinski\nUnter den Linden 77", {}, "Hotel Adlon Kempinski"},
      // Not a heading that ends in a business word, but a sender line in
      // capitals; not a name in the recipient's address block.
      {"MUSTERLIEFERANT GMBH\nTeilrechnung Bau\nHerrn\nMax Mustermann", {}, "MUSTERLIEFERANT"},
      {"Herrn\nKarl Beispiel Service\nLindenweg 5\n22087 Hamburg\nHotel Adlon Kempinski",
       {},
       "Hotel Adlon Kempinski"},
      // E-mail domains.
      {"Hallo", {"info@mail.beispiel-shop.de"}, "Beispiel-shop"},
      {"Hallo", {"anna@gmail.com"}, std::nullopt},
      {"Hallo", {"@@", "team@Muster.de"}, "Muster"},
      {"Hallo", {"root@localhost"}, std::nullopt},
      {"Hallo", {"x@y@firma.de"}, "Firma"},
      // Only the first 25 non-empty lines are read.
      {twentyFive + "Omega GmbH", {}, std::nullopt},
      {"\n\n\n" + std::string(10, '\n') + "Omega GmbH", {}, "Omega"},
      {"", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    ReadDocument d = withText(c.text);
    // The domain fallback reads this list, so the addresses are set directly instead of being
    // written into the text.
    d.emails = c.emails;
    EXPECT_EQ(issuer(d), c.expected) << c.text;
  }
}

TEST(RuleAnalyzer, DocumentDate) {
  const Date now = berlinNoon(2024, 3, 20);
  struct Case {
    std::vector<ReadDocument::DateMention> mentions;
    C category;
    std::optional<Date> expected;
  };
  // 7300 days back from `now` is 25 March 2004, although the case lines say 20.03.2004. The result
  // comes from the mention's own date; the line is only checked for spelling a date and for date
  // words.
  const Date farPast = now.plusSeconds(-7300 * kDay);
  const Date nearFuture = now.plusSeconds(60 * kDay);
  const Date a = berlinNoon(2024, 1, 10);
  const Date b = berlinNoon(2024, 3, 18);
  // In the travel row 18 and 22 March are both two days from `now`; the tie goes to the 18th,
  // which is listed first and is also the earlier. The last two dated rows show that the till
  // receipt kinds accept a much shorter past: 1 January 2022 is 809 days back and is refused for
  // hospitality, yet accepted for `other`. For receipts 10 January, 70 days back, loses to the
  // nearer 18 March despite its 'Datum'.
  const Case cases[] = {
      // The window is inclusive at both ends.
      {{{farPast, "am 20.03.2004"}}, C::invoice, farPast},
      {{{farPast.plusSeconds(-1), "am 20.03.2004"}, {nearFuture.plusSeconds(1), "19.05.2024"}},
       C::invoice,
       std::nullopt},
      {{{nearFuture, "bis 19.05.2024"}}, C::letter, nearFuture},
      // The line must spell a date.
      {{{a, "morgen um 10 Uhr"}, {b, "Datum 18.03.2024"}}, C::invoice, b},
      {{{a, "am 10. Januar 2024"}}, C::invoice, a},
      {{{a, "2024-01-10"}}, C::invoice, a},
      // A date line wins over the first candidate; without one the first wins.
      {{{b, "Lieferung 18.03.2024"}, {a, "Rechnungsdatum: 10.01.2024"}}, C::invoice, a},
      {{{b, "Lieferung 18.03.2024"}, {a, "Zahlbar 10.01.2024"}}, C::invoice, b},
      // Till receipts take the date nearest to now, even beside 'Datum'.
      {{{a, "Datum 10.01.2024"}, {b, "18.03.2024 17:42"}}, C::receipt, b},
      {{{b, "18.03.2024"}, {berlinNoon(2024, 3, 22), "22.03.2024"}}, C::travel, b},
      {{{berlinNoon(2022, 1, 1), "Datum 01.01.2022"}}, C::hospitality, std::nullopt},
      {{{berlinNoon(2022, 1, 1), "Datum 01.01.2022"}}, C::other, berlinNoon(2022, 1, 1)},
      {{}, C::invoice, std::nullopt},
  };
  for (const Case& c : cases) {
    // Text and category words play no part here, since the category is passed in; filling the
    // mentions is enough.
    ReadDocument d;
    d.dates = c.mentions;
    EXPECT_EQ(documentDate(d, now, c.category), c.expected)
        << (c.mentions.empty() ? "" : c.mentions.front().line);
  }
}

TEST(RuleAnalyzer, TotalAmount) {
  using M = ReadDocument::Money;
  // Zero and negative amounts never count, not even on a total line; in the fifth row the zero
  // total is skipped and the 4 for bread is taken. A total line beats a larger plain amount: 20.30
  // wins over 99. The cue may sit inside a word, so 'Zwischensumme' is a total line too. Of two
  // equal totals the first is kept, and the currencies are not weighed against each other.
  const std::pair<std::vector<M>, std::optional<M>> cases[] = {
      {{{dec("0"), "EUR", "Summe 0,00"}, {dec("-5"), "EUR", "Gesamt -5,00"}}, std::nullopt},
      {{{dec("3.5"), "EUR", "Kaffee"}, {dec("12"), "EUR", "Kuchen"}},
       M{dec("12"), "EUR", "Kuchen"}},
      {{{dec("99"), "EUR", "Artikel"}, {dec("20.3"), "EUR", "SUMME EUR 20,30"}},
       M{dec("20.3"), "EUR", "SUMME EUR 20,30"}},
      {{{dec("10"), "EUR", "Zwischensumme"}, {dec("10"), "USD", "Total"}},
       M{dec("10"), "EUR", "Zwischensumme"}},
      {{{dec("0"), "EUR", "Zu zahlen 0,00"}, {dec("4"), "EUR", "Brot"}},
       M{dec("4"), "EUR", "Brot"}},
      {{}, std::nullopt},
  };
  for (const auto& [amounts, expected] : cases) {
    ReadDocument d;
    d.amounts = amounts;
    EXPECT_EQ(totalAmount(d), expected);
  }
}

TEST(RuleAnalyzer, UsableHeading) {
  using I = std::optional<std::string>;
  // The issuer check ignores case and works in both directions: 'Telekom Rechnung' contains the
  // issuer 'TELEKOM', and 'Telekom' is contained in 'Deutsche Telekom'. No issuer at all skips the
  // check, which is different from the empty issuer, where the containment always holds and the
  // heading is refused.
  const std::tuple<std::string_view, I, bool> cases[] = {
      {"Kündigung Mietvertrag", "Musterbau", true},
      {"Seite 1", I(), false},
      {"Mahnung", I(), true},
      {"Ab", I(), false},  // three letters at most
      {"Abc", I(), false},
      {"Abcd", I(), true},
      {"Eins zwei drei vier fünf", I(), true},
      {"Eins zwei drei vier fünf sechs", I(), false},
      {"Brief an A Meier", I(), false},  // a one-character word
      {"", I(), false},
      {"Telekom Rechnung", "TELEKOM", false},
      {"Telekom", "Deutsche Telekom", false},
      {"Vertrag", "", false},     // an empty issuer is inside every heading
      {"Zahlung ٣", I(), false},  // any decimal digit
  };
  for (const auto& [heading, issuer, expected] : cases) {
    EXPECT_EQ(isUsableHeading(heading, issuer), expected) << heading;
  }
}

TEST(RuleAnalyzer, Title) {
  using S = std::optional<std::string>;
  const Date date = berlinNoon(2024, 3, 5);
  // The parts are joined in the order label, issuer, date, and absent ones leave no gap. For
  // `other` a usable heading takes the place of the label; 'Seite 1' has a digit and falls back to
  // 'Dokument'.
  const std::tuple<C, S, std::optional<Date>, S, std::string> cases[] = {
      {C::invoice, "Telekom", date, S(), "Rechnung Telekom 2024-03-05"},
      {C::other, "Musterbau", date, "Kündigung Mietvertrag",
       "Kündigung Mietvertrag Musterbau 2024-03-05"},
      {C::other, "Musterbau", date, "Seite 1", "Dokument Musterbau 2024-03-05"},
      {C::other, S(), std::nullopt, S(), "Dokument"},
      {C::letter, S(), std::nullopt, "Kündigung", "Brief"},  // headings only for other
      {C::hospitality, "Da Luigi", std::nullopt, S(), "Bewirtung Da Luigi"},
      {C::travel, S(), date, S(), "Tanken & Fahrt 2024-03-05"},
  };
  for (const auto& [category, issuer, day, heading, expected] : cases) {
    EXPECT_EQ(title(category, issuer, day, heading, "Europe/Berlin"), expected);
  }
  // The date is the calendar day in the given zone.
  Date lateEvening = dates::fromCivil({2024, 3, 5, 23, 30, 0}, "UTC");
  // 23:30 UTC on 5 March is 00:30 on 6 March in Berlin, so the same instant gives two different
  // titles.
  EXPECT_EQ(title(C::bank, std::nullopt, lateEvening, std::nullopt, "Europe/Berlin"),
            "Bank 2024-03-06");
  EXPECT_EQ(title(C::bank, std::nullopt, lateEvening, std::nullopt, "UTC"), "Bank 2024-03-05");
  // This overload uses the machine's zone. A date at noon falls on the same calendar day in nearly
  // all zones, so the expectation holds almost wherever the test runs; `lateEvening` would not do
  // here.
  EXPECT_EQ(title(C::invoice, "Telekom", date, std::nullopt), "Rechnung Telekom 2024-03-05");
}

TEST(RuleAnalyzer, Keywords) {
  // In the first row 'Ärger' has three hits and 'Antrag' and 'Zahlung' two each; the tie is broken
  // by code point, not by position in the text. 'Haus' has four letters and is too short, while
  // five-letter words like 'Alpha' pass. An issuer that is already a keyword stays where it was
  // ranked. With 3996 blanks the limit of 4000 leaves just 'Mahn', which is too short; with 3993
  // 'Mahnung' ends exactly at the limit.
  const std::tuple<std::string, std::optional<std::string>, Strings> cases[] = {
      // Counted, then by code point; short, lowercase and function words left out.
      {"Zahlung Zahlung Antrag Antrag Bescheid Ärger Ärger Ärger Haus Sehr Dieser zahlung",
       std::nullopt,
       {"Ärger", "Antrag", "Zahlung", "Bescheid"}},
      {"Alpha Bravo Charlie Delta Echos Foxtrot Golfs",
       std::nullopt,
       {"Alpha", "Bravo", "Charlie", "Delta", "Echos"}},
      // The issuer goes in front once, making at most six.
      {"Alpha Bravo Charlie Delta Echos Foxtrot",
       "Telekom",
       {"Telekom", "Alpha", "Bravo", "Charlie", "Delta", "Echos"}},
      {"Alpha Bravo Charlie Delta Echos Foxtrot",
       "Charlie",
       {"Alpha", "Bravo", "Charlie", "Delta", "Echos"}},
      {"", "Telekom", {"Telekom"}},
      {"12345 ,,,, %%%", std::nullopt, {}},
      // Only the first 4000 characters are read.
      {std::string(3996, ' ') + "Mahnung Vertrag", std::nullopt, {}},
      {std::string(3993, ' ') + "Mahnung Vertrag", std::nullopt, {"Mahnung"}},
  };
  for (const auto& [text, issuer, expected] : cases) {
    EXPECT_EQ(keywords(withText(text), issuer), expected) << text.substr(0, 40);
  }
}

// One sample with its expected insight. `amount` is text that goes through dec; leaving it empty
// means that neither an amount nor a currency is expected.
struct WholeDocument {
  std::string_view name;
  std::string_view text;
  C category;
  std::optional<std::string> issuer;
  std::optional<Date> date;
  std::optional<std::string> amount;
  std::string title;
};

TEST(RuleAnalyzer, WholeDocuments) {
  const Date now = berlinNoon(2024, 3, 20);
  const WholeDocument cases[] = {
      {"invoice", samples::kInvoice, C::invoice, "Nordlicht Energie", berlinNoon(2024, 3, 5),
       "117.81", "Rechnung Nordlicht Energie 2024-03-05"},
      {"receipt", samples::kReceipt, C::receipt, "Rewe Markt", berlinNoon(2024, 3, 18), "20.30",
       "Beleg Rewe Markt 2024-03-18"},
      {"restaurant", samples::kRestaurantBill, C::hospitality, "Trattoria Da Luigi",
       berlinNoon(2024, 3, 15), "57", "Bewirtung Trattoria Da Luigi 2024-03-15"},
      // The first dated line has no date word, so it gives the date.
      {"contract", samples::kContract, C::contract, "Musterbau Wohnen", berlinNoon(2024, 4, 1),
       std::nullopt, "Vertrag Musterbau Wohnen 2024-04-01"},
      // Scores as an invoice; 'Einschreiben' and the salutation make it a
      // letter, dated by its 'vom' line.
      {"letter", samples::kLetter, C::letter, "Möbelhaus Sonnenschein", berlinNoon(2024, 3, 1),
       std::nullopt, "Brief Möbelhaus Sonnenschein 2024-03-01"},
      {"payslip", samples::kPayslip, C::payslip, "Muster Logistik", berlinNoon(2024, 3, 28),
       "2366.02", "Gehalt Muster Logistik 2024-03-28"},
      // Birth and expiry dates lie outside the window; no issuer for cards.
      {"identity", samples::kIdentityCard, C::identity, std::nullopt, berlinNoon(2021, 8, 2),
       std::nullopt, "Ausweis 2021-08-02"},
  };
  for (const WholeDocument& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the call, as a lower bound for analyzedAt, which comes from the clock and has
    // no fixed value to compare with.
    const Date before = Date::now();
    DocumentInsight insight = analyze(readText(c.text), now);
    EXPECT_EQ(insight.category, c.category);
    EXPECT_EQ(insight.issuer, c.issuer);
    EXPECT_EQ(insight.documentDate, c.date);
    // Amount and currency are present or absent together. The contract expects neither, because
    // its category carries no main amount, although its facts do list a monthly one.
    EXPECT_EQ(insight.amount, c.amount ? std::optional(dec(*c.amount)) : std::nullopt);
    EXPECT_EQ(insight.currency, c.amount ? std::optional<std::string>("EUR") : std::nullopt);
    EXPECT_EQ(insight.title, c.title);
    EXPECT_FALSE(insight.summary);
    EXPECT_FALSE(insight.categoryChosenByUser);
    EXPECT_EQ(insight.engine, DocumentInsight::Engine::rules);
    EXPECT_EQ(insight.version, 12);
    EXPECT_GE(insight.analyzedAt, before);  // the time of analysis, not `now`
    // An ASSERT, because the next check dereferences the facts; the one on the keywords below
    // protects front() in the same way.
    ASSERT_TRUE(insight.facts);
    EXPECT_FALSE(insight.facts->nextStep);
    ASSERT_FALSE(insight.keywords.empty());
    EXPECT_LE(insight.keywords.size(), 6u);
    if (c.issuer) {
      EXPECT_EQ(insight.keywords.front(), *c.issuer);
    }
  }
}

TEST(RuleAnalyzer, WholeDocumentFacts) {
  const Date now = berlinNoon(2024, 3, 20);
  using Labeled = DocumentFacts::Labeled;
  using Amount = DocumentFacts::Amount;
  using LineItem = DocumentFacts::LineItem;

  DocumentInsight invoice = analyze(readText(samples::kInvoice), now);
  // A reference into `invoice`, which has to stay alive for the checks that follow.
  const DocumentFacts& f = *invoice.facts;
  EXPECT_EQ(f.references,
            (std::vector<Labeled>{{"Rechnungsnr.", "R-2024-00815"}, {"Kundennr.", "K-471139"}}));
  // 19 March is one day before `now`: a deadline that has already passed is still reported.
  EXPECT_EQ(f.deadlines,
            (std::vector<DocumentFacts::Deadline>{{"Zahlung fällig", berlinNoon(2024, 3, 19)}}));
  // The figures belong together: 19 % of 99 is 18.81, and the sum of 117.81 is the main amount
  // that WholeDocuments expects for this sample.
  EXPECT_EQ(f.amounts, (std::vector<Amount>{{"Netto", dec("99"), "EUR"},
                                            {"Umsatzsteuer", dec("18.81"), "EUR"},
                                            {"Gesamt", dec("117.81"), "EUR"},
                                            {"monatlich", dec("98"), "EUR"}}));
  // The rate is held in percent, so 19 and not 0.19.
  EXPECT_EQ(f.taxRate, Decimal(19));
  EXPECT_EQ(f.iban, "DE89 3704 0044 0532 0130 00");
  EXPECT_EQ(f.paymentMethod, "Überweisung");
  EXPECT_EQ(f.lineItems.size(), 5u);
  EXPECT_EQ(f.lineItems.front(), (LineItem{"Grundpreis Strom Februar", dec("12.5")}));
  EXPECT_TRUE(f.parties.empty());
  // The issuer is left out of the ranked words only when a word equals it in full, so 'Energie'
  // and 'Nordlicht' still appear beside 'Nordlicht Energie'. The last three are in code point
  // order, as equal counts demand.
  EXPECT_EQ(invoice.keywords, (Strings{"Nordlicht Energie", "Energie", "Hamburg", "Arbeitspreis",
                                       "Kundenservice", "Nordlicht"}));

  // Copied, unlike `f` above: the insight is a temporary that ends with this statement, and a
  // reference into it would dangle.
  DocumentFacts bill = *analyze(readText(samples::kRestaurantBill), now).facts;
  EXPECT_EQ(bill.paymentMethod, "Visa");
  EXPECT_EQ(bill.taxRate, Decimal(19));
  // The amounts are line totals with the quantity already included: 19.80 + 13.50 + 7.90 + 13 +
  // 2.80 = 57, the total expected for this bill.
  EXPECT_EQ(bill.lineItems, (std::vector<LineItem>{{"2 x Pizza Margherita", dec("19.8")},
                                                   {"1 x Spaghetti Carbonara", dec("13.5")},
                                                   {"1 x Insalata Mista", dec("7.9")},
                                                   {"2 x Rotwein 0,2l", dec("13")},
                                                   {"1 x Espresso", dec("2.8")}}));

  DocumentFacts receipt = *analyze(readText(samples::kReceipt), now).facts;
  EXPECT_EQ(receipt.paymentMethod, "girocard");
  EXPECT_EQ(receipt.references, (std::vector<Labeled>{{"Belegnr.", "8152"}}));

  DocumentFacts contract = *analyze(readText(samples::kContract), now).facts;
  EXPECT_EQ(contract.parties, (Strings{"Musterbau Wohnen", "Lena Beispiel"}));
  EXPECT_EQ(contract.contractStart, berlinNoon(2024, 4, 1));
  EXPECT_EQ(contract.minimumTerm, "24 Monate");
  EXPECT_EQ(contract.noticePeriod, "3 Monate zum Monatsende");
  EXPECT_EQ(contract.iban, "DE02 1203 0000 0000 2020 51");
  EXPECT_EQ(contract.paymentMethod, "Lastschrift");
  EXPECT_EQ(contract.amounts, (std::vector<Amount>{{"monatlich", dec("950"), "EUR"}}));
  EXPECT_TRUE(contract.lineItems.empty());

  DocumentFacts payslip = *analyze(readText(samples::kPayslip), now).facts;
  // The facts keep gross and net side by side, while the main amount expected for this sample is
  // 2366.02 and not the larger 3530.
  EXPECT_EQ(payslip.amounts, (std::vector<Amount>{{"Gesamt", dec("3530"), "EUR"},
                                                  {"Netto", dec("2366.02"), "EUR"},
                                                  {"Auszahlung", dec("2366.02"), "EUR"}}));
  EXPECT_EQ(payslip.iban, "DE44 5001 0517 5407 3249 31");

  DocumentFacts card = *analyze(readText(samples::kIdentityCard), now).facts;
  // The expiry date lies far beyond the 60 days that documentDate accepts; that window does not
  // apply to deadlines.
  EXPECT_EQ(card.deadlines,
            (std::vector<DocumentFacts::Deadline>{{"Gültig bis", berlinNoon(2031, 8, 1)}}));
}

TEST(RuleAnalyzer, ThreadsShareTheTables) {
  const Date now = berlinNoon(2024, 3, 20);
  const std::vector<ReadDocument> documents{
      readText(samples::kInvoice), readText(samples::kReceipt), readText(samples::kContract),
      readText(samples::kLetter)};
  auto run = [&] {
    std::vector<DocumentInsight> out;
    for (const ReadDocument& d : documents) {
      out.push_back(analyze(d, now));
      // Cleared because it is clock time and would make otherwise equal insights compare as
      // different.
      out.back().analyzedAt = Date{};
    }
    return out;
  };
  // Sized up front so that the vector never reallocates while the threads write; each thread has
  // its own element and needs no lock.
  std::vector<std::vector<DocumentInsight>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = run(); });
  for (std::thread& t : threads) t.join();
  // Computed on this thread after the joins, as the serial reference for the parallel results.
  const std::vector<DocumentInsight> expected = run();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST(RuleAnalyzer, BadInputFallsBack) {
  const Date now = berlinNoon(2024, 3, 20);
  std::string megabyte;
  while (megabyte.size() < 1'000'000)
    megabyte += "Lorem ipsum dolor sit amet, 12,50 € 01.02.2024\n";
  std::string oneLine;
  while (oneLine.size() < 200'000) oneLine += "Lorem ipsum 12,50 € DE89 1234 5678 ";
  std::string symbols;
  while (symbols.size() < 100'000) symbols += "§$%&/()=?*+#-_.:,;<>|^°";
  // Most rows only have to get through analyze with a well-formed insight; what the analysis makes
  // of them is left open. The large ones expose patterns whose cost explodes on long input or long
  // runs of blanks. In the last row 0xff never occurs in valid UTF-8, and 0xc3 at the end starts a
  // character that is never completed.
  const std::pair<std::string_view, std::string> cases[] = {
      {"empty", ""},
      {"digits", "0123456789 4711 0815\n12.34.5678 99,99"},
      {"symbols", symbols},
      {"megabyte", megabyte},
      {"one long line", oneLine},
      {"blank runs", "Kaffee" + std::string(199'990, ' ') + "x 3,50"},
      {"arabic", "مرحبا بكم في المتجر\nالمجموع ١٢٫٥٠"},
      {"cyrillic and cjk", "Счёт на оплату № 15\n請求書 合計 ¥1,200"},
      {"invalid ibans", "IBAN DE00 0000 0000 0000 0000 00\nXX12 3456 7890 1234 5678\nDE89 3704"},
      {"broken utf-8", "Rechnung \xff\xfe\xfd Summe \xc3"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    DocumentInsight insight = analyze(readText(text), now);
    EXPECT_EQ(insight.version, 12);
    EXPECT_EQ(insight.engine, DocumentInsight::Engine::rules);
    ASSERT_TRUE(insight.facts);
    // Several rows hold text that looks like an IBAN. 'DE00' with zeros fails the mod-97 check,
    // and 'DE89 1234 5678' has 12 characters where a German IBAN has 22.
    EXPECT_FALSE(insight.facts->iban);
    EXPECT_FALSE(insight.title.empty());
    // Whether noise yields a category, an issuer or a date is not fixed, so the exact title is
    // checked only when all three are absent.
    if (insight.category == C::other && !insight.issuer && !insight.documentDate) {
      EXPECT_EQ(insight.title, "Dokument");
    }
  }
  // A default ReadDocument skips readText, so this covers analyze with every field untouched. The
  // facts are still present but empty, so callers can dereference them here as well.
  DocumentInsight empty = analyze(ReadDocument{}, now);
  EXPECT_EQ(empty.category, C::other);
  EXPECT_EQ(empty.title, "Dokument");
  EXPECT_FALSE(empty.issuer);
  EXPECT_FALSE(empty.documentDate);
  EXPECT_FALSE(empty.amount);
  EXPECT_TRUE(empty.keywords.empty());
  EXPECT_TRUE(empty.facts->isEmpty());
}

}  // namespace
}  // namespace pendro::RuleAnalyzer
