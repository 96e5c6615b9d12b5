// The kinds of e-invoices and the checks of an invoice's sums and fields,
// on the fixture invoice with one thing changed at a time.
#include "understanding/e_invoice_checks.h"

#include <gtest/gtest.h>

#include "understanding/e_invoice_testing.h"

namespace pendro {
namespace {

// Runs the fixture through the real parser before checking it. "none" marks XML that was not read
// as an invoice, distinct from the empty string of an invoice without findings.
std::string findings(const testing::InvoiceXml& x) {
  std::optional<EInvoice> e = EInvoiceReader::parse(testing::invoiceXml(x));
  if (!e) return "none";
  std::string out;
  for (const auto& f : EInvoiceChecks::check(*e)) out += f.rule + ": " + f.text + "\n";
  return out;
}

TEST(EInvoiceKindTest, NamesEveryTypeCodeAndBookingAids) {
  const std::pair<const char*, const char*> kinds[] = {
      {"380", "Rechnung"},
      {"381", "Gutschrift"},
      {"383", "Belastungsanzeige"},
      {"384", "Rechnungskorrektur"},
      {"386", "Vorauszahlungsrechnung"},
      {"389", "Gutschrift im Gutschriftverfahren"},
      {"326", "Teilrechnung"},
      {"875", "Abschlagsrechnung"},
      {"876", "Teilschlussrechnung"},
      {"877", "Schlussrechnung"},
      {"751", "Buchungshilfe \u2013 keine Rechnung"}};
  // Only the type code is set, so the name must come from it alone, with no profile to help.
  for (const auto& [code, kind] : kinds) {
    EInvoice e;
    e.typeCode = code;
    EXPECT_EQ(EInvoiceReader::kindName(e), kind) << code;
  }
  // The type code stays 380 throughout, so the profile alone decides what is a booking aid here.
  EInvoice e;
  e.typeCode = "380";
  for (const char* profile : {"urn:factur-x.eu:1p0:minimum", "urn:factur-x.eu:1p0:basicwl",
                              "urn:zugferd.de:2p0:basicwl"}) {
    e.profile = profile;
    EXPECT_TRUE(EInvoiceReader::isBookingAid(e)) << profile;
  }
  // Shares the "urn:factur-x.eu:1p0:" piece with the booking aids above, so that piece alone must
  // not be enough to count as one.
  e.profile = "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended";
  EXPECT_FALSE(EInvoiceReader::isBookingAid(e));
}

TEST(EInvoiceChecksTest, FindsSumsThatDoNotAddUpAndMissingFields) {
  const std::string buyer = "BR-10: Die Anschrift des K\u00e4ufers fehlt.\n";
  testing::InvoiceXml x;
  // The unchanged fixture names no buyer address, so BR-10 is its one finding and turns up in
  // every case below.
  EXPECT_EQ(findings(x), buyer);
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(testing::InvoiceXml&);
    std::string expected;
  };
  // A changed total can break two sums. A tax of 21.83 contradicts the tax entries (21.82) and
  // also the grand total, since 114.85 + 21.83 = 136.68 and not 136.67.
  const Case cases[] = {
      {[](testing::InvoiceXml& x) { x.lineTotal = "114.86"; },
       "BR-CO-10: Die Summe der Positionen ist mit 114,86 \u20ac angegeben, ergibt sich aber zu "
       "114,85 \u20ac.\n"
       "BR-CO-13: Der Gesamtbetrag ohne Umsatzsteuer ist mit 114,85 \u20ac angegeben, ergibt "
       "sich aber zu 114,86 \u20ac.\n"},
      {[](testing::InvoiceXml& x) { x.taxTotal = "21.83"; },
       "BR-CO-14: Die Umsatzsteuer ist mit 21,83 \u20ac angegeben, ergibt sich aber zu 21,82 "
       "\u20ac.\n"
       "BR-CO-15: Der Gesamtbetrag mit Umsatzsteuer ist mit 136,67 \u20ac angegeben, ergibt "
       "sich aber zu 136,68 \u20ac.\n"},
      {[](testing::InvoiceXml& x) { x.duePayable = "100.00"; },
       "BR-CO-16: Der f\u00e4llige Betrag ist mit 100,00 \u20ac angegeben, ergibt sich aber zu "
       "136,67 \u20ac.\n"},
      {[](testing::InvoiceXml& x) { x.issueDate = ""; }, "BR-03: Das Rechnungsdatum fehlt.\n"},
      {[](testing::InvoiceXml& x) { x.seller = ""; },
       "BR-06: Der Name des Verk\u00e4ufers fehlt.\n"},
      {[](testing::InvoiceXml& x) {
         x.lines = {};
         // The line total has to go as well for BR-12 to appear; without it the checks BR-CO-10
         // and BR-CO-13 have nothing to compare and stay silent.
         x.lineTotal = "";
       },
       "BR-12: Die Summe der Positionen fehlt.\nBR-16: Die Rechnung hat keine Position.\n"},
      {[](testing::InvoiceXml& x) { x.ibans = {"DE89 3704 0044 0532 0130 01"}; },
       "BR-DE-19: Die IBAN DE89 3704 0044 0532 0130 01 ist ung\u00fcltig (Pr\u00fcfziffern).\n"},
      {[](testing::InvoiceXml& x) { x.dueDate = "20240301"; },
       "DUE-DATE: Das F\u00e4lligkeitsdatum 01.03.2024 liegt vor dem Rechnungsdatum "
       "05.03.2024.\n"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh fixture, so changes do not add up.
    testing::InvoiceXml changed;
    c.change(changed);
    std::string got = findings(changed);
    // The missing buyer address stands in its place among the rules.
    size_t at = got.find(buyer);
    // Must stop the test here, since erasing at npos would throw; it also catches a fixture that
    // no longer parses.
    ASSERT_NE(at, std::string::npos) << got;
    got.erase(at, buyer.size());
    // Compares the whole text, so an additional finding or another order fails as much as a
    // missing one.
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace pendro
