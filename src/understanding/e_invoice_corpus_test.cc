// The XRechnung business cases, each in UBL and in CII: both readers give
// the same invoice field by field, every case reads completely, and the
// checks stay silent on these valid invoices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/document_dates.h"
#include "understanding/e_invoice.h"
#include "understanding/e_invoice_checks.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

// The folder hangs off PENDRO_SOURCE_DIR, which the build has to define; the second test reads its
// files from here too.
const fs::path kCases = fs::path(PENDRO_SOURCE_DIR) / "src/understanding/testdata/xrechnung";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, and the test notices it when parsing yields no invoice.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Lists the UBL files and derives the case name by cutting the 8 characters of "_ubl.xml":
// "01.01a-INVOICE_ubl.xml" becomes "01.01a-INVOICE". The CII partner is not looked for here; if it
// is missing, the reading of that case fails.
std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(kCases)) {
    std::string name = e.path().filename().string();
    if (name.ends_with("_ubl.xml")) names.push_back(name.substr(0, name.size() - 8));
  }
  // A directory iterator promises no order; sorting makes the cases run alike on every machine.
  std::sort(names.begin(), names.end());
  return names;
}

// One string in place of the list, so that a failed comparison with "" prints the rule and text of
// what was found.
std::string findings(const std::vector<EInvoiceChecks::Finding>& list) {
  std::string out;
  for (const auto& f : list) out += f.rule + ": " + f.text + "\n";
  return out;
}

TEST(EInvoiceCorpusTest, BothSyntaxesReadAlikeAndEveryCaseIsValid) {
  std::vector<std::string> names = caseNames();
  // Pins the size of the corpus: with an empty or half-copied folder the loop below would pass
  // without having checked much. Adding a case means raising this number.
  ASSERT_EQ(names.size(), 33u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string ublXml = contents(kCases / (name + "_ubl.xml"));
    std::string ciiXml = contents(kCases / (name + "_uncefact.xml"));
    EXPECT_TRUE(EInvoiceReader::looksLikeEInvoice(ublXml));
    EXPECT_TRUE(EInvoiceReader::looksLikeEInvoice(ciiXml));
    std::optional<EInvoice> ubl = EInvoiceReader::parse(ublXml);
    std::optional<EInvoice> cii = EInvoiceReader::parse(ciiXml);
    // Has to stop the test, since both optionals are dereferenced from here on. It ends the whole
    // loop, so the cases after a failing one stay unchecked in that run.
    ASSERT_TRUE(ubl && cii);
    EXPECT_EQ(ubl->syntax, EInvoice::Syntax::ubl);
    EXPECT_EQ(cii->syntax, EInvoice::Syntax::cii);

    // Complete.
    EXPECT_TRUE(ubl->issueDate && ubl->sellerName && ubl->buyerName && ubl->grandTotal &&
                ubl->duePayable && ubl->typeCode && ubl->profile);
    EXPECT_EQ(ubl->currency, "EUR");
    EXPECT_GT(ubl->lineCount, 0u);
    // lineCount also counts lines beyond the reader's limit, so equality shows that none was cut
    // off.
    EXPECT_EQ(ubl->lines.size(), ubl->lineCount);

    // Alike, field by field.
    EXPECT_EQ(ubl->number, cii->number);
    EXPECT_EQ(ubl->typeCode, cii->typeCode);
    EXPECT_EQ(ubl->issueDate, cii->issueDate);
    EXPECT_EQ(ubl->profile, cii->profile);
    EXPECT_EQ(ubl->buyerReference, cii->buyerReference);
    EXPECT_EQ(ubl->sellerName, cii->sellerName);
    EXPECT_EQ(ubl->buyerName, cii->buyerName);
    // Street and postcode differ between the two files of some cases (one
    // has city and postcode swapped).
    EXPECT_TRUE(ubl->sellerAddress.postcode && cii->sellerAddress.postcode);
    EXPECT_EQ(ubl->sellerAddress.country, cii->sellerAddress.country);
    EXPECT_TRUE(ubl->buyerAddress.postcode && cii->buyerAddress.postcode);
    EXPECT_EQ(ubl->buyerAddress.country, cii->buyerAddress.country);
    EXPECT_EQ(ubl->currency, cii->currency);
    EXPECT_EQ(ubl->lineTotal, cii->lineTotal);
    EXPECT_EQ(ubl->taxBasisTotal, cii->taxBasisTotal);
    EXPECT_EQ(ubl->taxTotal, cii->taxTotal);
    EXPECT_EQ(ubl->grandTotal, cii->grandTotal);
    EXPECT_EQ(ubl->duePayable, cii->duePayable);
    // For these four an absent value equals zero, as one file may write 0 where the other leaves
    // the element out. The totals above are compared as optionals, where absent and 0 differ.
    EXPECT_EQ(ubl->allowanceTotal.value_or(0), cii->allowanceTotal.value_or(0));
    EXPECT_EQ(ubl->chargeTotal.value_or(0), cii->chargeTotal.value_or(0));
    EXPECT_EQ(ubl->prepaid.value_or(0), cii->prepaid.value_or(0));
    EXPECT_EQ(ubl->rounding.value_or(0), cii->rounding.value_or(0));
    EXPECT_EQ(ubl->taxRates, cii->taxRates);
    EXPECT_EQ(ubl->taxes, cii->taxes);
    EXPECT_EQ(ubl->allowancesCharges, cii->allowancesCharges);
    EXPECT_EQ(ubl->dueDate, cii->dueDate);
    EXPECT_EQ(ubl->ibans, cii->ibans);
    EXPECT_EQ(ubl->paymentMeansCode, cii->paymentMeansCode);
    EXPECT_EQ(ubl->paymentTerms, cii->paymentTerms);
    EXPECT_EQ(ubl->lineCount, cii->lineCount);
    EXPECT_EQ(ubl->lineSum, cii->lineSum);
    EXPECT_EQ(ubl->notes, cii->notes);
    // Guards the loop, which uses one index for both lists; the attachments below get the same
    // guard.
    ASSERT_EQ(ubl->lines.size(), cii->lines.size());
    for (size_t i = 0; i < ubl->lines.size(); ++i) {
      EXPECT_EQ(ubl->lines[i].name, cii->lines[i].name);
      EXPECT_EQ(ubl->lines[i].total, cii->lines[i].total);
      EXPECT_EQ(ubl->lines[i].quantity, cii->lines[i].quantity);
      EXPECT_EQ(ubl->lines[i].taxRate, cii->lines[i].taxRate);
    }
    ASSERT_EQ(ubl->attachments.size(), cii->attachments.size());
    for (size_t i = 0; i < ubl->attachments.size(); ++i) {
      EXPECT_EQ(ubl->attachments[i].name, cii->attachments[i].name);
      EXPECT_EQ(ubl->attachments[i].mimeCode, cii->attachments[i].mimeCode);
      EXPECT_EQ(ubl->attachments[i].data, cii->attachments[i].data);
    }

    // Valid: no finding.
    EXPECT_EQ(findings(EInvoiceChecks::check(*ubl)), "");
    EXPECT_EQ(findings(EInvoiceChecks::check(*cii)), "");
  }
}

// The test above compares the two readers with each other and would miss an error they share. This
// one holds both against literal values.
TEST(EInvoiceCorpusTest, ReadsTheValuesAsWritten) {
  struct Case {
    std::string name;
    std::string number;
    Date issued;
    // Text as Decimal::toString writes it, without trailing zeros: an amount of 336.90 appears as
    // "336.9".
    std::string due;
    std::string kind;
    std::string iban;
  };
  const Case cases[] = {
      {"01.01a-INVOICE", "123456XX", testing::documentNoon(2016, 4, 4), "336.9", "Rechnung",
       "DE79000000001234567890"},
  };
  for (const Case& c : cases) {
    for (std::string syntax : {"_ubl.xml", "_uncefact.xml"}) {
      SCOPED_TRACE(c.name + syntax);
      std::optional<EInvoice> e = EInvoiceReader::parse(contents(kCases / (c.name + syntax)));
      ASSERT_TRUE(e);
      EXPECT_EQ(e->number, c.number);
      EXPECT_EQ(e->issueDate, c.issued);
      EXPECT_EQ(e->amountDue()->toString(), c.due);
      EXPECT_EQ(EInvoiceReader::kindName(*e), c.kind);
      // Compares the whole list, so a second account or a duplicate would fail as well.
      EXPECT_EQ(e->ibans, std::vector<std::string>{c.iban});
    }
  }
}

}  // namespace
}  // namespace pendro
