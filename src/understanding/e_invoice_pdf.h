// The readable form of an e-invoice received as XML alone: an A4 PDF with
// seller, buyer, number, dates, kind, line items, allowances and charges,
// tax breakdown, totals, payment terms and account, notes, the findings of
// its check and its supporting documents listed, in real text; the XML
// itself embedded unchanged under its own name as the PDF's associated
// file, so that the PDF is a hybrid e-invoice read from that XML.
//
// Pure functions, callable from any thread.
#ifndef PENDRO_UNDERSTANDING_E_INVOICE_PDF_H_
#define PENDRO_UNDERSTANDING_E_INVOICE_PDF_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/typeset_pdf.h"
#include "understanding/e_invoice.h"

namespace pendro::EInvoicePdf {

// The blocks of the readable form, in reading order.
std::vector<TypesetBlock> blocks(const EInvoice& invoice);
// The same with the first `maximumLines` lines of the invoice, and a row
// that says how many more there are.
std::vector<TypesetBlock> blocks(const EInvoice& invoice, size_t maximumLines);

// The text of the readable form: the blocks' lines, tabs as blanks.
std::string text(const EInvoice& invoice);
std::string text(const EInvoice& invoice, size_t maximumLines);

// The PDF of the e-invoice in `xml` with `xml` embedded as `fileName`
// (a name with a path keeps only its last part); none when `xml` is no
// e-invoice EInvoiceReader reads (at most EInvoiceReader::maximumFileBytes).
// Throws std::runtime_error when the PDF cannot be made.
std::optional<std::string> render(std::string_view xml, const std::string& fileName);

}  // namespace pendro::EInvoicePdf

#endif  // PENDRO_UNDERSTANDING_E_INVOICE_PDF_H_
