// Checking an e-invoice as its recipient would before paying or booking
// it: do the sums add up, are the required fields there, does the bank
// account hold, and does the visible page say what the XML says. Each
// finding names the rule of EN 16931 (BR-…, BR-CO-…) or of XRechnung
// (BR-DE-…) it is about; checks of the project's own carry a word
// ("DUE-DATE", "PAGE-NUMBER", "PAGE-TOTAL"). A finding never stops the
// analysis. Pure functions, callable from any thread.
#ifndef PENDRO_UNDERSTANDING_E_INVOICE_CHECKS_H_
#define PENDRO_UNDERSTANDING_E_INVOICE_CHECKS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "library/document_model.h"
#include "understanding/e_invoice.h"

namespace pendro::EInvoiceChecks {

using Finding = EInvoiceSource::Finding;

// The findings of the XML alone, in the order of the rules: the required
// fields (BR-01 … BR-16; a booking aid is not asked for addresses and
// lines), XRechnung's buyer reference (BR-DE-15) and payment instructions
// (BR-DE-1), the sums (BR-CO-10, -13, -14, -15, -16; exact, digit for
// digit), the IBAN's check digits (BR-DE-19) and the due date against the
// issue date. Empty for a valid invoice.
std::vector<Finding> check(const EInvoice& invoice);

// What the visible page of a PDF with an e-invoice said, as the analysis
// of its text found it.
struct Page {
  std::string text;
  std::optional<std::string> number;  // the invoice number it shows
  std::optional<Decimal> total;       // the total it shows
};

// The findings of the page against the XML: another invoice number
// (PAGE-NUMBER) or another total (PAGE-TOTAL) than the XML states. Silent
// where the page says nothing of its own or the XML's value stands on it.
std::vector<Finding> compare(const EInvoice& invoice, const Page& page);

}  // namespace pendro::EInvoiceChecks

#endif  // PENDRO_UNDERSTANDING_E_INVOICE_CHECKS_H_
