/*
 * Compares the dossier's output with exact expected strings: money and date formats first, then
 * single dossiers from bare to full, and last the list of several documents. The fixture sets TZ
 * to Berlin for each test and puts the old value back, because the German dates follow the
 * machine's zone. The helpers build documents with fixed dates and page counts, so the expected
 * front matter can be written out literally.
 */
#include "understanding/dossier.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/document_dates.h"

namespace pendro {
namespace {

// Noon as the default hour stays well away from midnight, where a difference between zones would
// change the printed day.
Date berlin(int y, int m, int d, int h = 12) { return testing::documentTime(y, m, d, h); }

// Has no insight, so a test adds just the parts it wants to see. The date and the page count
// reappear in the expected texts as "gescannt: 2026-01-14" and "seiten: 2"; changing them here
// breaks those.
StoredDocument document(std::string name) {
  StoredDocument d;
  d.id = *Uuid::parse("6F1C2B9E-0D3A-4B8E-9C1F-2A7D5E4B3C21");
  d.name = std::move(name);
  d.date = berlin(2026, 1, 14, 9);
  d.pageCount = 2;
  d.url = "/lib/Documents/" + d.name + ".pdf";
  return d;
}

class DossierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied into a string, since the pointer from getenv may no longer hold after setenv. An
    // unset variable is kept apart from an empty one, so that TearDown can unset it again.
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
  }
  std::optional<std::string> saved_;
};

TEST_F(DossierTest, MoneyInGermanNotation) {
  // The amounts are strings so that they reach Decimal exactly as written. Together they cover
  // padding to two digits (84.2), the sign, grouping by thousands, rounding (.891 to ,89) and a
  // currency shown by its code for want of a symbol (CHF).
  struct Case {
    const char* amount;
    const char* currency;
    const char* want;
  } cases[] = {
      {"1234.5", "EUR", "1.234,50 \u20AC"},
      {"84.2", "EUR", "84,20 \u20AC"},
      {"-3", "EUR", "-3,00 \u20AC"},
      {"1234567.891", "EUR", "1.234.567,89 \u20AC"},
      {"1234.5", "JPY", "1.234 \u00A5"},  // JPY has no fraction digits (half-even rounding)
      {"0.1", "USD", "0,10 $"},
      {"12", "CHF", "12,00 CHF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Dossier::money(*Decimal::parse(c.amount), c.currency), c.want) << c.amount;
}

TEST_F(DossierTest, DatesInBerlinAndInTheMachineZone) {
  // Half past eleven at night in UTC is 00:30 on the next day in Berlin, which is an hour ahead in
  // January, so the two zones print different days.
  Date lateWinter = *dates::parseIso8601("2026-01-14T23:30:00Z");
  EXPECT_EQ(Dossier::iso(lateWinter), "2026-01-15");
  EXPECT_EQ(Dossier::german(lateWinter), "15.01.2026");
  // Switching the zone in the middle of the test shows that german looks it up afresh on each
  // call, while iso keeps to the documents' zone. TearDown undoes the change.
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(Dossier::german(lateWinter), "14.01.2026");
  EXPECT_EQ(Dossier::iso(lateWinter), "2026-01-15");
}

TEST_F(DossierTest, DocumentWithoutInsightOrText) {
  // The line break at the very end comes from the empty line after the heading, which is the last
  // element joined.
  EXPECT_EQ(Dossier::markdown(document("Scan 2026-01-14 09.00.00"), std::nullopt),
            "---\ntitle: \"Scan 2026-01-14 09.00.00\"\nseiten: 2\ngescannt: 2026-01-14\n---\n\n"
            "# Scan 2026-01-14 09.00.00\n");
  // An empty text adds nothing; a text of blanks is shown.
  EXPECT_EQ(Dossier::markdown(document("a"), std::string()),
            Dossier::markdown(document("a"), std::nullopt));
  EXPECT_NE(Dossier::markdown(document("a"), std::string("  ")).find("```text\n  \n```"),
            std::string::npos);
  // Notes stand under the heading, before the text.
  EXPECT_EQ(Dossier::markdown(document("a"), std::string("Text"), {"Hinweis eins", "zwei"}),
            "---\ntitle: \"a\"\nseiten: 2\ngescannt: 2026-01-14\n---\n\n# a\n\n"
            "Hinweis eins\n\nzwei\n\n## Text (auf dem Ger\u00e4t erkannt)\n\n```text\nText\n```");
}

TEST_F(DossierTest, FullDocument) {
  // Quotes and a backslash in the name show that the title in the front matter is escaped while
  // the heading repeats the name as it is.
  StoredDocument d = document("Stadtwerke \"Januar\" \\ 1");
  DocumentInsight i;
  i.category = DocumentCategory::invoice;
  i.title = "Rechnung Stadtwerke";
  i.issuer = "Stadtwerke";
  i.documentDate = berlin(2026, 1, 12);
  // Comes out as "84.2 EUR" in the front matter, without the trailing zero. No currency is set on
  // the insight, so the EUR there and the euro sign on the line item are the fallback.
  i.amount = *Decimal::parse("84.20");
  i.summary = "Abschlag Januar.";
  DocumentFacts f;
  f.nextStep = "Bis 26.01. zahlen.";
  // The pipe and the line break would each tear the table row apart; the expected cell reads
  // "R\|17 B".
  f.references = {{"Rechnungsnummer", "R|17\nB"}};
  f.amounts = {{"Netto", *Decimal::parse("70.76"), "EUR"}};
  f.taxRate = Decimal(19);
  f.iban = "DE89 3704 0044 0532 0130 00";
  f.parties = {"Stadtwerke", "Max"};
  f.deadlines = {{"Zahlung", berlin(2026, 1, 26)}};
  f.lineItems = {{"Strom", *Decimal::parse("84.2")}};
  // The facts are copied into the insight here and the insight into the document below, so later
  // changes to f or i wouldn't reach the output.
  i.facts = f;
  d.insight = i;
  // The three backticks inside the text must not end the fence early; the expected text has three
  // modifier apostrophes in their place.
  std::string md = Dossier::markdown(d, std::string("Text mit ``` drin"));
  EXPECT_EQ(md,
            "---\n"
            "title: \"Stadtwerke \\\"Januar\\\" \\\\ 1\"\n"
            "art: Rechnung\n"
            "absender: \"Stadtwerke\"\n"
            "datum: 2026-01-12\n"
            "betrag: 84.2 EUR\n"
            "seiten: 2\n"
            "gescannt: 2026-01-14\n"
            "---\n"
            "\n"
            "# Stadtwerke \"Januar\" \\ 1\n"
            "\n"
            "Abschlag Januar.\n"
            "\n"
            "**N\u00e4chster Schritt:** Bis 26.01. zahlen.\n"
            "\n"
            "## Eckdaten\n"
            "\n"
            "| Feld | Wert |\n"
            "|---|---|\n"
            "| Art | Rechnung |\n"
            "| Absender | Stadtwerke |\n"
            "| Datum | 12.01.2026 |\n"
            "| Rechnungsnummer | R\\|17 B |\n"
            "| Netto | 70,76 \u20AC |\n"
            "| USt-Satz | 19 % |\n"
            "| IBAN | DE89 3704 0044 0532 0130 00 |\n"
            "| Parteien | Stadtwerke \u00B7 Max |\n"
            "\n"
            "## Fristen\n"
            "\n"
            "- Zahlung: 26.01.2026\n"
            "\n"
            "## Positionen\n"
            "\n"
            "- Strom: 84,20 \u20AC\n"
            "\n"
            "## Text (auf dem Ger\u00e4t erkannt)\n"
            "\n"
            "```text\n"
            "Text mit \u02BC\u02BC\u02BC drin\n"
            "```");
}

TEST_F(DossierTest, SeveralDocumentsWithOverviewAndSum) {
  // Sets neither summary nor facts, so each of these dossiers has only the details table below its
  // heading.
  auto withAmount = [](std::string name, const char* amount, const char* currency) {
    StoredDocument d = document(std::move(name));
    DocumentInsight i;
    i.title = "t";
    i.amount = *Decimal::parse(amount);
    i.currency = currency;
    d.insight = i;
    return d;
  };
  std::string md = Dossier::markdown({{withAmount("A", "10", "EUR"), std::nullopt},
                                      {withAmount("B", "5", "USD"), std::nullopt},
                                      {document("C"), std::nullopt}});
  // Searching backwards from position 0 can only match at the very start, so this checks a prefix
  // and leaves the rest of the dossiers open. Of the four line breaks before the dashes, three
  // come from joining the two empty lines and one from the replacement at the end.
  EXPECT_EQ(md.rfind("# 3 Dokumente\n\n- A \u2014 10,00 \u20AC\n- B \u2014 5,00 $\n- C\n\n"
                     "Summe der erkannten Betr\u00e4ge: 15,00 \u20AC\n\n\n\n---\ntitle: \"A\"",
                     0),
            0u)
      << md;
  // The second dossier's front matter must also have an empty line above it.
  EXPECT_NE(md.find("\n\n---\ntitle: \"B\""), std::string::npos);

  std::string one = Dossier::markdown({{withAmount("N", "-4", "EUR"), std::nullopt}});
  // The amount is listed although it is negative, but a total of -4 isn't above zero, so the line
  // with the sum is missing.
  EXPECT_EQ(one.rfind("# 1 Dokumente\n\n- N \u2014 -4,00 \u20AC\n\n\n\n---", 0), 0u) << one;
  EXPECT_EQ(one.find("Summe"), std::string::npos);
}

}  // namespace
}  // namespace pendro
