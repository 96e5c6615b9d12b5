/*
 * Fixes the extraction rules by example: most tests hold a table of inputs with the exact expected
 * result and run one FactExtractor function over it, so the tables show spelling, order and
 * limits. Functions that work on plain lines get them directly, while those that need amounts or
 * dates get a ReadDocument filled by hand, by withAmounts or a local helper. The tests of notice
 * period order, category and long lines go through facts instead, because the choice between rules
 * is made there. Expected lists are compared element by element, so a changed order fails as
 * surely as a changed value.
 */
#include "understanding/fact_extractor.h"

#include <gtest/gtest.h>

#include "understanding/sample_documents_testing.h"

namespace pendro::FactExtractor {
namespace {

using samples::berlinNoon;
using Labeled = DocumentFacts::Labeled;
using Deadline = DocumentFacts::Deadline;
using Amount = DocumentFacts::Amount;
using LineItem = DocumentFacts::LineItem;
using Lines = std::vector<std::string>;

// Dereferences the parse result without a check, so the text must be a number that Decimal::parse
// accepts. The tests write it with a dot, even where the document line beside it has a comma.
Decimal dec(std::string_view s) { return *Decimal::parse(s); }

// Fills the amounts alone, all in EUR, and leaves text and dates empty. Value and line are given
// separately, so a test can pair an amount with a line in which the rules find no price of their
// own.
ReadDocument withAmounts(const std::vector<std::pair<std::string, std::string>>& amounts) {
  ReadDocument d;
  for (const auto& [amount, line] : amounts) d.amounts.push_back({dec(amount), "EUR", line});
  return d;
}

TEST(FactExtractor, PatternsCompile) {
  // EXPECT rather than ASSERT lets the loop go on after a failure, so one run names each pattern
  // that does not compile.
  for (const auto& [name, regex] : patterns()) {
    EXPECT_TRUE(regex->valid()) << name << ": " << regex->error();
  }
}

TEST(FactExtractor, LinesAreTrimmedAndKeepEmptyOnes) {
  // The "\r" before a line break disappears along with the blanks and tabs, so text with "\r\n"
  // breaks gives the same lines. Empty text yields one empty line, not an empty list.
  EXPECT_EQ(lines("  a \t\n\n\tb\r\nc  "), (Lines{"a", "", "b", "c"}));
  EXPECT_EQ(lines(""), (Lines{""}));
}

// The expected labels are in the order in which their cells occur, and the comparison depends on
// that order.
struct ReferenceCase {
  Lines lines;
  std::vector<Labeled> expected;
};

TEST(FactExtractor, References) {
  // A single blank stays inside a value, as in "V 2024 77", since it takes two to end a cell.
  // Separators between label and value, such as a colon or "#", are not part of the value. Labels
  // are matched without regard to case, but the value keeps its own: "kundennr. ab-123" gives
  // "Kundennr." and "ab-123".
  const ReferenceCase cases[] = {
      // Two cells of one recognised row; a later label repeats are ignored.
      {{"Kundennummer: K-471  Rechnungsnr. R-2024-001", "Kundennummer: K-999"},
       {{"Kundennr.", "K-471"}, {"Rechnungsnr.", "R-2024-001"}}},
      {{"Versicherungsschein-Nr. AB 123/45"}, {{"Versicherungsnr.", "AB 123/45"}}},
      {{"Policennummer 998877"}, {{"Versicherungsnr.", "998877"}}},
      {{"kundennr. ab-123"}, {{"Kundennr.", "ab-123"}}},
      // A Kelvin sign folds to k: such cells still reach the pattern.
      {{"\u212Aundennummer: 12345"}, {{"Kundennr.", "12345"}}},
      {{"Steuer-ID: 12 345 678 901"}, {{"Steuer-ID", "12 345 678 901"}}},
      {{"Steuernummer 21/815/08150"}, {{"Steuernummer", "21/815/08150"}}},
      {{"Ihr Zeichen: MU/4711  Unser Zeichen: XY-12"},
       {{"Ihr Zeichen", "MU/4711"}, {"Unser Zeichen", "XY-12"}}},
      {{"Aktenzeichen 3 C 123/24"}, {{"Aktenzeichen", "3 C 123/24"}}},
      {{"Vertrags-Nr.: V 2024 77"}, {{"Vertragsnr.", "V 2024 77"}}},
      {{"Mitgliedsnummer #55501"}, {{"Mitgliedsnr.", "55501"}}},
      // A cell that does not begin with the label, a value that is too short.
      {{"Ihre Kundennummer: 123456"}, {}},
      {{"Kundennr. 12"}, {}},
      {{"", "    ", "Datum 12.03.2024"}, {}},
      // Three blanks still split; the value is trimmed.
      {{"Belegnummer 4711   Vorgangsnummer 9-9-9"},
       {{"Belegnr.", "4711"}, {"Vorgangsnr.", "9-9-9"}}},
  };
  for (const auto& c : cases) {
    // front() needs at least one element, so each case must have a line, even if it is an empty
    // one.
    EXPECT_EQ(references(c.lines), c.expected) << c.lines.front();
  }
}

TEST(FactExtractor, NormalizedLabel) {
  // Rules match anywhere in the label and ignore case. "Kundenrechnung" contains the words of two
  // rules and becomes "Rechnungsnr.", so moving the customer rule ahead of the invoice rule would
  // change the result. "Losnummer" meets no rule and comes back unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Rechnungs-Nr.", "Rechnungsnr."},   {"KUNDENNUMMER", "Kundennr."},
      {"Vertragsnummer", "Vertragsnr."},   {"Versicherungsschein", "Versicherungsnr."},
      {"Policen-Nr.", "Versicherungsnr."}, {"Bestellnr", "Bestellnr."},
      {"Auftragsnummer", "Auftragsnr."},   {"Mitglieds-Nr.", "Mitgliedsnr."},
      {"Belegnummer", "Belegnr."},         {"Vorgangsnr.", "Vorgangsnr."},
      {"Kontonummer", "Kontonr."},         {"Steuernummer", "Steuernummer"},
      {"steuer-id", "Steuer-ID"},          {"AKTENZEICHEN", "Aktenzeichen"},
      {"Ihr Zeichen", "Ihr Zeichen"},      {"unser zeichen", "Unser Zeichen"},
      {"Kundenrechnung", "Rechnungsnr."},  // the first rule that matches wins
      {"Losnummer", "Losnummer"},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(normalizedLabel(label), expected) << label;
}

TEST(FactExtractor, Deadlines) {
  ReadDocument d;
  // Appends a date and the line it stood in. The calls below are not in date order, so the
  // expected list also proves the sorting.
  auto mention = [&](int y, int m, int day, std::string line) {
    d.dates.push_back({berlinNoon(y, m, day), std::move(line)});
  };
  mention(2024, 4, 15, "Zahlbar bis 15.04.2024");
  mention(2024, 4, 15, "Zahlbar bis 15.04.2024 ohne Abzug");  // same label and day
  mention(2024, 9, 30, "Kündigung bis spätestens 30.09.2024");
  mention(2024, 3, 1, "Rechnungsdatum 01.03.2024");  // no cue
  mention(2024, 5, 2, "Abbuchung am 02.05.2024");
  mention(2024, 4, 1, "Einspruch bis 01.04.2024");
  mention(2024, 4, 2, "Widerspruch bis 02.04.2024");
  mention(2024, 12, 31, "Gültig bis 31.12.2024");
  mention(2030, 1, 1, "Endfällig am 01.01.2030");  // 'fällig' comes first
  mention(2024, 6, 30, "Der Vertrag endet am 30.06.2024");
  mention(2024, 4, 15, "Lastschrift am 15.04.2024");  // same day, other label
  // Eleven mentions leave nine deadlines: the invoice date has no cue, and the second payment line
  // repeats both label and day. Duplicates need both to agree, which is why "Lastschrift am" stays
  // twice, on 15 April and 2 May. The two entries of 15 April stand in the order they were
  // mentioned.
  const std::vector<Deadline> expected{
      {"Einspruch bis", berlinNoon(2024, 4, 1)},   {"Widerspruch bis", berlinNoon(2024, 4, 2)},
      {"Zahlung fällig", berlinNoon(2024, 4, 15)}, {"Lastschrift am", berlinNoon(2024, 4, 15)},
      {"Lastschrift am", berlinNoon(2024, 5, 2)},  {"Vertragsende", berlinNoon(2024, 6, 30)},
      {"Frist", berlinNoon(2024, 9, 30)},          {"Gültig bis", berlinNoon(2024, 12, 31)},
      {"Zahlung fällig", berlinNoon(2030, 1, 1)},
  };
  EXPECT_EQ(deadlines(d), expected);
}

TEST(FactExtractor, LabeledAmounts) {
  // The label comes from words in the line, and the order of the rules decides when several fit:
  // "Brutto/Netto" counts as "Gesamt". That takes the label, so the later "Summe 999,00 €" is
  // dropped although its value differs.
  ReadDocument d = withAmounts({
      {"3.50", "Kaffee 3,50 €"},  // no label
      {"100", "Nettobetrag 100,00 €"},
      {"119", "Brutto/Netto 119,00 €"},
      {"19", "MwSt 19 % 19,00 €"},
      {"12", "Beitrag mtl. 12,00 €"},
      {"144", "Jahresbeitrag 144,00 €"},
      {"500", "Auszahlung 500,00 €"},
      {"999", "Summe 999,00 €"},  // second total: the first wins
  });
  // Index 1 is the net amount. Its changed currency must reach the result, which shows that the
  // currency is taken from the amount and not assumed to be EUR.
  d.amounts[1].currency = "CHF";
  const std::vector<Amount> expected{
      {"Netto", dec("100"), "CHF"},       {"Gesamt", dec("119"), "EUR"},
      {"Umsatzsteuer", dec("19"), "EUR"}, {"monatlich", dec("12"), "EUR"},
      {"jährlich", dec("144"), "EUR"},    {"Auszahlung", dec("500"), "EUR"},
  };
  EXPECT_EQ(labeledAmounts(d), expected);
}

TEST(FactExtractor, TaxRate) {
  // The range excludes 0 and includes 25. A rate outside it ends the search in its own line but
  // not in the document: after "MwSt 30 %" the next line still gives 25. Comma and dot both work
  // as the decimal sign.
  const std::pair<Lines, std::optional<std::string>> cases[] = {
      {{"inkl. 19% MwSt."}, "19"},
      {{"USt 7,5 %"}, "7.5"},
      {{"Mehrwertsteuer 16.0 %"}, "16"},
      {{"MwSt 30 %"}, std::nullopt},
      {{"MwSt 30 % und 19 %"}, std::nullopt},  // a line stops at its first rate
      {{"MwSt 30 %", "Umsatzsteuer 25 %"}, "25"},
      {{"MwSt 0 %", "USt 7 %"}, "7"},
      {{"19 % Rabatt"}, std::nullopt},  // no tax word
      {{"MwSt 25,5 %"}, std::nullopt},
      {{"MwSt enthalten"}, std::nullopt},
  };
  for (const auto& [lines, expected] : cases) {
    auto rate = taxRate(lines);
    EXPECT_EQ(rate.has_value(), expected.has_value()) << lines.front();
    // Compares decimals and not text, so "16.0 %" equals 16. The check above has already reported
    // a rate that is present on one side only.
    if (rate && expected) {
      EXPECT_EQ(*rate, dec(*expected)) << lines.front();
    }
  }
}

TEST(FactExtractor, Iban) {
  // The result is regrouped in fours however the text was spaced, and a candidate that fails the
  // check does not stop the search. Only ASCII capitals and digits count, but the IBAN may begin
  // in the middle of a word, as after "XX".
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"IBAN: DE89 3704 0044 0532 0130 00  BIC: COBADEFFXXX", "DE89 3704 0044 0532 0130 00"},
      // Run on into more letters and digits: the 22-character prefix holds.
      {"DE89370400440532013000BIC123ABC", "DE89 3704 0044 0532 0130 00"},
      {"Konto DE88 3704 0044 0532 0130 00", std::nullopt},  // wrong check digits
      {"AT61 1904 3002 3457 3201", "AT61 1904 3002 3457 3201"},
      {"GB29 NWBK 6016 1331 9268 19", "GB29 NWBK 6016 1331 9268 19"},
      {"NO93 8601 1117 947", std::nullopt},  // country not accepted
      // The second candidate is the valid one.
      {"DE00 1111 2222 3333 4444 55\nDE89 3704 0044 0532 0130 00", "DE89 3704 0044 0532 0130 00"},
      {"de89 3704 0044 0532 0130 00", std::nullopt},
      {"XXDE89370400440532013000", "DE89 3704 0044 0532 0130 00"},
      {"ÄÖDE89 3704 0044 0532 0130 00 ÜÜ", "DE89 3704 0044 0532 0130 00"},
      {"DE٨٩370400440532013000", std::nullopt},  // Arabic-Indic digits
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(iban(text), expected) << text;
}

TEST(FactExtractor, IbanCheck) {
  // For the first case the check moves "DE89" to the end and writes D as 13 and E as 14, giving
  // 370400440532013000131489, which leaves 1 when divided by 97. A German IBAN has 22 characters,
  // so 21 or 23 fail, and a Belgian one has 16. Blanks are not skipped: a caller must remove them
  // first.
  const std::pair<std::string_view, bool> cases[] = {
      {"DE89370400440532013000", true},
      {"DE8937040044053201300", false},
      {"DE893704004405320130000", false},
      {"DE89 370400440532013000", false},
      {"DE89370400440532013-00", false},
      {"DE8937040044053201300ä", false},
      {"de89370400440532013000", false},
      {"", false},
      {"DE", false},
      {"BE68539007547034", true},
  };
  for (const auto& [candidate, expected] : cases) {
    EXPECT_EQ(isValidIBAN(candidate), expected) << candidate;
  }
  // The last group may be shorter than four, and a length that is a multiple of four gets no
  // trailing blank.
  EXPECT_EQ(grouped("ABCDEFGHIJ"), "ABCD EFGH IJ");
  EXPECT_EQ(grouped("ABCD"), "ABCD");
  EXPECT_EQ(grouped(""), "");
}

TEST(FactExtractor, PaymentMethod) {
  // The answer is the fixed display name and not the matched text, so "EC-Karte" and "Girocard"
  // both give "girocard".
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Bezahlt mit Girocard", "girocard"},
      {"EC-Karte 12,00", "girocard"},
      {"VISA ****1234", "Visa"},
      {"Mastercard", "Mastercard"},
      {"American Express", "American Express"},
      {"Apple Pay", "Apple Pay"},
      {"per PayPal", "PayPal"},
      {"Bar gegeben 20,00", "Bar"},
      {"Barzahlung", "Bar"},
      {"Zahlung per Überweisung", "Überweisung"},
      {"SEPA-Lastschrift, Visa", "Visa"},  // table order, not text order
      {"Vielen Dank", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(paymentMethod(text), expected) << text;
}

TEST(FactExtractor, Parties) {
  // A trigger word alone on its line takes the name from the next line; otherwise the name follows
  // on the same line. The name ends at a comma and loses a leading article and the legal form, so
  // "der Alpha GmbH" becomes "Alpha", while "Herrn" stays. "Gamma AG" would be a third party and
  // is left out. An "und" in the middle of a line triggers nothing.
  const std::pair<Lines, Lines> cases[] = {
      {{"Mietvertrag", "zwischen", "Musterbau GmbH, Hauptstraße 1, 10115 Berlin",
        "- nachfolgend Vermieter -", "und", "Lena Beispiel, Ahornweg 7", "- nachfolgend Mieter -"},
       {"Musterbau", "Lena Beispiel"}},
      {{"zwischen", "der Alpha GmbH", "und Herrn Bernd Beta", "und Gamma AG"},
       {"Alpha", "Herrn Bernd Beta"}},
      {{"Vermieter: Hausverwaltung Krause", "Mieter: Lena Beispiel"},
       {"Hausverwaltung Krause", "Lena Beispiel"}},
      // The same name twice counts once; a trailing trigger has no next line.
      {{"zwischen Alpha GmbH", "und Alpha GmbH", "und"}, {"Alpha"}},
      {{"Kaufvertrag", "Verkäufer und Käufer vereinbaren"}, {}},
  };
  for (const auto& [lines, expected] : cases) EXPECT_EQ(parties(lines), expected) << lines[0];
}

TEST(FactExtractor, ContractTerms) {
  // The term begins at the number, leaving out words such as "beträgt" or "von", and ends before a
  // semicolon or full stop. A line that names a term without a usable value is passed over, so
  // "Laufzeit: offen" does not hide the "2 Jahre" below it.
  const std::pair<Lines, std::optional<std::string>> terms[] = {
      {{"Mindestlaufzeit: 24 Monate"}, "24 Monate"},
      {{"Laufzeit: bis auf Weiteres"}, std::nullopt},
      {{"Die Vertragslaufzeit beträgt 12 Monate; danach monatlich"}, "12 Monate"},
      {{"Laufzeit: unbefristet."}, "unbefristet"},
      {{"Laufzeit von 6 Monaten."}, "6 Monaten"},
      {{"MINDESTLAUFZEIT: 24 Monate"}, std::nullopt},  // case-sensitive
      {{"Laufzeit: offen", "Mindestlaufzeit: 2 Jahre"}, "2 Jahre"},
  };
  for (const auto& [lines, expected] : terms) EXPECT_EQ(term(lines), expected) << lines[0];

  // In the third case the first line has nothing after the label and the second only "ab", which
  // is two characters and thus too short, so the search goes on to "1 Jahr". A closing full stop
  // is removed.
  const std::pair<Lines, std::optional<std::string>> phrases[] = {
      {{"Kündigungsfrist: 3 Monate zum Monatsende"}, "3 Monate zum Monatsende"},
      {{"Kündigungsfrist - 4 Wochen."}, "4 Wochen"},
      {{"Kündigungsfrist:", "Kündigungsfrist: ab", "Kündigungsfrist 1 Jahr"}, "1 Jahr"},
      {{"kündigungsfrist: 3 Monate"}, std::nullopt},  // case-sensitive
      {{"Kündigungsfrist: " + std::string(70, 'x')}, std::string(60, 'x')},
  };
  for (const auto& [lines, expected] : phrases) {
    EXPECT_EQ(phraseAfter("Kündigungsfrist", lines), expected) << lines[0];
  }

  // Unlike the two searches above, this one ignores case, including that of the umlaut in
  // "KÜNDIGUNG". The period may begin with a number word and runs on to the end of the line, so
  // "möglich" stays in the result.
  const std::pair<Lines, std::optional<std::string>> notices[] = {
      {{"Die Kündigung ist mit einer Frist von einem Monat zum Quartalsende möglich."},
       "einem Monat zum Quartalsende möglich"},
      {{"KÜNDIGUNG: 3 WOCHEN VOR ABLAUF"}, "3 WOCHEN VOR ABLAUF"},
      {{"Frist von drei Monaten zum Jahresende"}, std::nullopt},  // no 'kündig'
      {{"Kündbar jederzeit"}, std::nullopt},
  };
  for (const auto& [lines, expected] : notices) {
    EXPECT_EQ(noticeSearch(lines), expected) << lines[0];
  }
}

TEST(FactExtractor, NoticePeriodOrder) {
  // "kündigbar" contains "kündig" and "kündbar" does not, so two otherwise equal sentences differ
  // in their result. An excluded ordinary cancellation gives a fixed phrase; it is recognised
  // across a line break, but not when "Ausgeschlossen" belongs to the next sentence.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Kündigungsfrist: 3 Monate zum Monatsende\nkündbar mit 1 Monat zum Jahresende",
       "3 Monate zum Monatsende"},
      {"Der Vertrag ist mit 6 Wochen zum Quartalsende kündigbar",
       "6 Wochen zum Quartalsende kündigbar"},
      {"Der Vertrag ist mit 6 Wochen zum Quartalsende kündbar", std::nullopt},
      {"Die ordentliche Kündigung ist ausgeschlossen.", "Ordentliche Kündigung ausgeschlossen"},
      {"Die ORDENTLICHE Kündigung während der ersten\nzwei Jahre ist ausgeschlossen.",
       "Ordentliche Kündigung ausgeschlossen"},
      {"Die ordentliche Kündigung ist möglich. Ausgeschlossen ist nichts.", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(facts(samples::readText(text), DocumentCategory::contract).noticePeriod, expected)
        << text;
  }
}

TEST(FactExtractor, LineItems) {
  // Four of the twelve amounts give no item: the total, the negative one, the zero one and the
  // line without letters. For the others the text is cut at the price, together with what follows
  // it, so "2 x Pizza Margherita  19,80 €  A" loses the "A" too. The price itself is the reader's
  // amount and is not parsed again from the line.
  ReadDocument d = withAmounts({
      {"3.50", "Cappuccino 3,50 €"},
      {"3.50", "Summe 3,50 €"},
      {"-1.00", "Pfand zurück -1,00 €"},
      {"0", "Gratis Wasser 0,00 €"},
      {"19.80", "2 x Pizza Margherita  19,80 €  A"},
      {"2.80", "Espresso – 2,80 EUR"},
      {"5", "12 5,00"},  // no letters left
      {"1234.5", "Sofa Modell Oslo 1.234,50 € inkl. Lieferung"},
      {"7", "Salat 7.00 EUR"},  // not a German amount: nothing is cut
      {"9.99", "Ein sehr langer Artikelname, der über fünfzig Zeichen hinausgeht 9,99 €"},
      // '$' matches before a final line break only.
      {"2.5", "Tee 2,50 €\r"},
      {"3.5", "Kaffee 3,50 €\rmehr"},
  });
  // The long name ends at "Zeic" because the limit is 50 characters, not bytes: its two umlauts
  // take two bytes each in UTF-8 but count once.
  const std::vector<LineItem> expected{
      {"Cappuccino", dec("3.50")},
      {"2 x Pizza Margherita", dec("19.80")},
      {"Espresso", dec("2.80")},
      {"Sofa Modell Oslo", dec("1234.5")},
      {"Salat 7.00 EUR", dec("7")},
      {"Ein sehr langer Artikelname, der über fünfzig Zeic", dec("9.99")},
      {"Tee", dec("2.5")},
      {"Kaffee 3,50 €\rmehr", dec("3.5")},
  };
  EXPECT_EQ(lineItems(d), expected);

  // One line more than the limit of 20. The lines differ only in price, so each text is "Artikel",
  // and equal texts are not merged.
  ReadDocument many;
  for (int i = 1; i <= 21; ++i) {
    many.amounts.push_back({Decimal(i), "EUR", "Artikel " + std::to_string(i) + ",00 €"});
  }
  std::vector<LineItem> items = lineItems(many);
  // ASSERT ends the test on a wrong count, so back() below is never called on an empty list.
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items.back().text, "Artikel");
}

TEST(FactExtractor, FieldsDependOnCategory) {
  // One text with material for each category, so differences between the results below can come
  // only from the category passed to facts.
  ReadDocument d = samples::readText(
      "zwischen Alpha GmbH\nund Beta AG\nVertragsbeginn: 01.04.2024\n"
      "Mindestlaufzeit: 12 Monate\nKaffee 3,50 €\nKundennummer: 12345");
  DocumentFacts contract = facts(d, DocumentCategory::contract);
  EXPECT_EQ(contract.parties, (Lines{"Alpha", "Beta"}));
  EXPECT_EQ(contract.contractStart, berlinNoon(2024, 4, 1));
  EXPECT_EQ(contract.minimumTerm, "12 Monate");
  EXPECT_TRUE(contract.lineItems.empty());
  // References do not depend on the contract fields; the customer number is found beside them.
  EXPECT_EQ(contract.references, (std::vector<Labeled>{{"Kundennr.", "12345"}}));

  DocumentFacts receipt = facts(d, DocumentCategory::receipt);
  EXPECT_TRUE(receipt.parties.empty());
  EXPECT_FALSE(receipt.contractStart);
  EXPECT_FALSE(receipt.minimumTerm);
  EXPECT_EQ(receipt.lineItems, (std::vector<LineItem>{{"Kaffee", dec("3.5")}}));

  DocumentFacts letter = facts(d, DocumentCategory::letter);
  EXPECT_TRUE(letter.parties.empty());
  EXPECT_TRUE(letter.lineItems.empty());
  EXPECT_FALSE(letter.nextStep);

  // Even the category with the most fields of its own adds nothing to an empty document.
  EXPECT_TRUE(facts(ReadDocument{}, DocumentCategory::contract).isEmpty());
}

TEST(FactExtractor, LongLinesStayLinear) {
  // Shapes that make a backtracking search quadratic: long blank runs before
  // a non-amount, and long chains of thousands groups without a comma.
  std::string blanks = "Kaffee" + std::string(100000, ' ') + "x 3,50 €";
  // With 50000 groups the chain is about 200000 characters long. A search that started afresh at
  // each group and ran to the end would take over a billion steps.
  std::string groups = "1";
  for (int i = 0; i < 50000; ++i) groups += ".000";
  groups += " Tee 2,50 €";
  ReadDocument d = withAmounts({{"3.5", blanks}, {"2.5", groups}});
  std::vector<LineItem> items = lineItems(d);
  ASSERT_EQ(items.size(), 2u);
  // Six letters and 44 blanks make up the 50 characters. The text is trimmed before it is
  // shortened, so the blanks at the cut remain.
  EXPECT_EQ(items[0].text, "Kaffee" + std::string(44, ' '));
  EXPECT_EQ(items[1].text.substr(0, 5), "1.000");

  std::string oneLine;
  while (oneLine.size() < 200000) oneLine += "Kündigung 3 Monate zum Laufzeit: 12 MwSt 19 % DE89 ";
  // The whole text is a single line, so the contract rules and the VAT and IBAN searches each have
  // to cope with its full length. The amounts are cleared to keep the two lines above out of this
  // part.
  d.text = oneLine;
  d.amounts.clear();
  DocumentFacts f = facts(d, DocumentCategory::contract);
  EXPECT_EQ(f.taxRate, Decimal(19));
  EXPECT_TRUE(f.noticePeriod.has_value());
}

}  // namespace
}  // namespace pendro::FactExtractor
