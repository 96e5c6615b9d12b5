// The reader of UBL 2.1 invoices and credit notes (XRechnung in UBL,
// Peppol BIS Billing, EN 16931 in UBL): the same fields as the CII readers
// give, each from its place in the UBL binding. Pure functions; the caller
// parses the XML safely and catches what memory shortage throws.
#ifndef PENDRO_UNDERSTANDING_E_INVOICE_UBL_H_
#define PENDRO_UNDERSTANDING_E_INVOICE_UBL_H_

#include <optional>
#include <pugixml.hpp>

#include "understanding/e_invoice.h"

namespace pendro::EInvoiceUbl {

// Whether `root` is the root element of a UBL Invoice or CreditNote.
bool isRoot(pugi::xml_node root);

// The invoice under `root`; none when the root is no UBL Invoice or
// CreditNote or the document has no number. A credit note without a type
// code counts as 381.
std::optional<EInvoice> read(pugi::xml_node root);

}  // namespace pendro::EInvoiceUbl

#endif  // PENDRO_UNDERSTANDING_E_INVOICE_UBL_H_
