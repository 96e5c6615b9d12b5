// Laying the exact data of an e-invoice over an insight the analysis made
// from the page text: where the XML states something, it wins (it is the
// legally binding invoice); everything else the analysis found stays. Pure
// functions, callable from any thread.
#ifndef PENDRO_UNDERSTANDING_E_INVOICE_INSIGHT_H_
#define PENDRO_UNDERSTANDING_E_INVOICE_INSIGHT_H_

#include "library/document_model.h"
#include "understanding/e_invoice.h"

namespace pendro::EInvoiceInsight {

// `insight` with the e-invoice's data: category invoice; the seller as
// issuer, shortened as sender names are; the issue date; the amount due
// and its currency; the reference "Rechnungsnr."; the deadline "Zahlung
// fällig" (not for a credit note, which the reader does not pay); the tax
// rate when the XML has exactly one; the amounts "Netto", "Umsatzsteuer"
// and "Gesamt"; the line items; the first payee IBAN; the payment method;
// the buyer as the party. The title is formed anew from the kind
// ("Gutschrift"), issuer and date as the analysis forms titles; summary,
// keywords, next step, engine, version and the moment of analysis stay.
// A booking aid keeps the category the page's analysis gave. The insight's
// `eInvoice` says where the data came from, with the findings of checking
// the XML and, given the text of the visible page, the page against the XML.
DocumentInsight overlaid(DocumentInsight insight, const EInvoice& invoice,
                         const std::optional<std::string>& pageText);
// The same without a page (a file of XML alone).
DocumentInsight overlaid(DocumentInsight insight, const EInvoice& invoice);

// The provenance of `invoice` with its findings (none from a page).
EInvoiceSource source(const EInvoice& invoice);

}  // namespace pendro::EInvoiceInsight

#endif  // PENDRO_UNDERSTANDING_E_INVOICE_INSIGHT_H_
