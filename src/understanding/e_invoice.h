// The invoice data that an e-invoice PDF carries inside it: the XML in the
// syntax of the Cross Industry Invoice, attached to the PDF (ZUGFeRD 1.0 in
// its own early CII form; ZUGFeRD 2.x, Factur-X and XRechnung in CII D16B).
// Unlike the page text, the XML states seller, number, dates, totals, bank
// account and lines exactly, and it is the legally binding invoice.
//
// Reading is defensive throughout: attachments are read only up to
// `maximumBytes`, the XML is parsed by pugixml, which never loads DTDs,
// external entities or anything from the network, and a document with a
// document type declaration is refused outright. Whatever fails means "no
// e-invoice"; nothing here throws. Pure functions, callable from any
// thread.
#ifndef PENDRO_UNDERSTANDING_E_INVOICE_H_
#define PENDRO_UNDERSTANDING_E_INVOICE_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "platform/pdf_document.h"

namespace pendro {

struct EInvoice {
  // The two generations of the syntax.
  enum class Syntax {
    zugferd1,  // urn:ferd:CrossIndustryDocument:invoice:1p0
    cii,       // CII D16B: ZUGFeRD 2.x, Factur-X, XRechnung in CII
  };

  struct Line {
    std::string name;  // the product's name
    Decimal total;     // the line's net total
    friend bool operator==(const Line&, const Line&) = default;
  };

  Syntax syntax = Syntax::cii;
  std::string fileName;  // the attachment the XML came from
  std::optional<std::string> sellerName;
  std::optional<std::string> buyerName;
  std::string number;  // the invoice number; never empty
  // 380 invoice, 381 credit note, 384 corrected invoice, 326 partial
  // invoice, 389 self-billed invoice, or any other code the XML gives.
  std::optional<std::string> typeCode;
  std::optional<Date> issueDate;        // at 12:00 Europe/Berlin, as the analysis stores dates
  std::optional<std::string> currency;  // ISO 4217, the currency of every amount below
  // Totals, digit for digit as written.
  std::optional<Decimal> lineTotal;      // sum of the line totals
  std::optional<Decimal> taxBasisTotal;  // the net total the tax is computed on
  std::optional<Decimal> taxTotal;
  std::optional<Decimal> grandTotal;
  std::optional<Decimal> duePayable;
  std::vector<Decimal> taxRates;   // distinct rates of the tax breakdown, in document order
  std::optional<Date> dueDate;     // of the payment terms, at 12:00 Europe/Berlin
  std::vector<std::string> ibans;  // payee accounts, without blanks, in document order
  std::optional<std::string> paymentMeansCode;  // UNTDID 4461: 30, 58 transfer, 49, 59 debit …
  std::vector<Line> lines;

  // What is to be paid: DuePayableAmount, else GrandTotalAmount.
  std::optional<Decimal> amountDue() const { return duePayable ? duePayable : grandTotal; }
  bool isCreditNote() const { return typeCode == "381"; }

  friend bool operator==(const EInvoice&, const EInvoice&) = default;
};

namespace EInvoiceReader {

// Attachments larger than this are not read.
inline constexpr size_t maximumBytes = 5u << 20;
// Attachments under other names looked at for CII content, at most.
inline constexpr size_t maximumOtherAttachments = 8;
// Lines taken from one invoice, at most.
inline constexpr size_t maximumLines = 500;
// The names under which the standards attach the XML (compared without
// regard to case).
inline constexpr std::array<std::string_view, 4> knownNames = {
    "factur-x.xml", "zugferd-invoice.xml", "ZUGFeRD-invoice.xml", "xrechnung.xml"};
// Document dates lie at noon in this zone.
inline constexpr std::string_view timeZone = "Europe/Berlin";

// The invoice in `xml` (at most `maximumBytes`); none when it is no
// well-formed CII invoice of either generation with an invoice number, or
// when it declares a document type. A field that is missing or malformed
// is absent; the rest still counts.
std::optional<EInvoice> parse(std::string_view xml);

// The e-invoice attached to `pdf`: the attachments under the known names
// first, then up to `maximumOtherAttachments` others, the first that parses
// wins. None when there is none.
std::optional<EInvoice> read(const PdfDocument& pdf);

// "ZUGFeRD 1.0" or "ZUGFeRD 2 / Factur-X / XRechnung (CII)".
std::string_view syntaxName(EInvoice::Syntax syntax);
// The line for people that says where the data came from:
// 'Daten aus der eingebetteten E-Rechnung factur-x.xml (ZUGFeRD 2 / …)'.
std::string sourceNote(const EInvoice& invoice);

// The payment method a payment means code stands for: "Überweisung" (30,
// 31, 42, 58), "Lastschrift" (49, 59) or "Bar" (10); none for others.
std::optional<std::string_view> paymentMethod(std::string_view meansCode);

}  // namespace EInvoiceReader
}  // namespace pendro

#endif  // PENDRO_UNDERSTANDING_E_INVOICE_H_
