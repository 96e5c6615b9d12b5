// The invoice data of an e-invoice: the XML in the syntax of the Cross
// Industry Invoice (ZUGFeRD 1.0 in its own early CII form; ZUGFeRD 2.x,
// Factur-X and XRechnung in CII D16B) or of UBL 2.1 (Invoice and
// CreditNote: XRechnung, Peppol BIS, EN 16931), attached to a PDF or
// received as a file of its own. Unlike the page text, the XML states
// seller, number, dates, totals, bank account and lines exactly, and it is
// the legally binding invoice.
//
// Reading is defensive throughout: attachments are read only up to
// `maximumFileBytes` (others than XML `maximumBytes`), the XML is parsed by pugixml, which never
// loads DTDs, external entities or anything from the network, and a document with a document type
// declaration is refused outright. Whatever fails means "no e-invoice"; nothing here throws. Pure
// functions, callable from any thread.
#ifndef PENDRO_UNDERSTANDING_E_INVOICE_H_
#define PENDRO_UNDERSTANDING_E_INVOICE_H_

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/document_time_zone.h"
#include "platform/pdf_document.h"

namespace pendro {

struct EInvoice {
  // The two generations of the syntax.
  enum class Syntax {
    zugferd1,  // urn:ferd:CrossIndustryDocument:invoice:1p0
    cii,       // CII D16B: ZUGFeRD 2.x, Factur-X, XRechnung in CII
    ubl,       // UBL 2.1 Invoice or CreditNote
  };

  struct Line {
    Line() = default;
    Line(std::string name, Decimal total) : name(std::move(name)), total(total) {}
    std::string name;  // the product's name
    Decimal total;     // the line's net total
    std::optional<Decimal> quantity;
    std::optional<std::string> unitCode;  // UN/ECE recommendation 20 ("H87", "XPP")
    std::optional<Decimal> price;         // net price of one unit
    std::optional<Decimal> taxRate;
    friend bool operator==(const Line&, const Line&) = default;
  };

  struct Address {
    std::optional<std::string> street;
    std::optional<std::string> postcode;
    std::optional<std::string> city;
    std::optional<std::string> country;  // ISO 3166-1 alpha-2
    bool empty() const { return !street && !postcode && !city && !country; }
    friend bool operator==(const Address&, const Address&) = default;
  };

  // One line of the tax breakdown.
  struct Tax {
    std::optional<std::string> category;  // UNTDID 5305: S, Z, E, AE, K, G, O, L, M
    std::optional<Decimal> rate;
    std::optional<Decimal> basis;
    std::optional<Decimal> amount;
    friend bool operator==(const Tax&, const Tax&) = default;
  };

  // An allowance or charge on the whole document.
  struct AllowanceCharge {
    bool charge = false;
    std::optional<Decimal> amount;
    std::optional<std::string> reason;
    std::optional<Decimal> taxRate;
    friend bool operator==(const AllowanceCharge&, const AllowanceCharge&) = default;
  };

  // A supporting document the XML carries as base64.
  struct Attachment {
    std::string name;  // the file name as the XML gives it, else the reference
    std::string mimeCode;
    std::optional<std::string> description;
    std::string data;
    friend bool operator==(const Attachment&, const Attachment&) = default;
  };

  Syntax syntax = Syntax::cii;
  std::string fileName;  // the attachment the XML came from
  std::optional<std::string> sellerName;
  std::optional<std::string> buyerName;
  Address sellerAddress;
  Address buyerAddress;
  // The specification identifier: CustomizationID, or the guideline of the
  // document context ("urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:
  // kosit:xrechnung_3.0", "urn:factur-x.eu:1p0:basicwl").
  std::optional<std::string> profile;
  std::optional<std::string> buyerReference;  // Leitweg-ID and the like
  std::string number;                         // the invoice number; never empty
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
  std::optional<Decimal> allowanceTotal;
  std::optional<Decimal> chargeTotal;
  std::optional<Decimal> prepaid;
  std::optional<Decimal> rounding;
  std::vector<Tax> taxes;                          // the tax breakdown
  std::vector<AllowanceCharge> allowancesCharges;  // on the whole document
  std::vector<Decimal> taxRates;   // distinct rates of the tax breakdown, in document order
  std::optional<Date> dueDate;     // of the payment terms, at 12:00 Europe/Berlin
  std::vector<std::string> ibans;  // payee accounts, without blanks, in document order
  // Payee accounts that are no valid IBAN (form or check digits), as written.
  std::vector<std::string> rejectedIbans;
  std::optional<std::string> paymentMeansCode;  // UNTDID 4461: 30, 58 transfer, 49, 59 debit …
  std::optional<std::string> paymentTerms;      // the terms' text
  std::vector<Line> lines;                      // the first `maximumLines` with a name and a total
  size_t lineCount = 0;                         // every line of the invoice
  // The sum of every line's net total; none when a line states none.
  std::optional<Decimal> lineSum;
  std::vector<std::string> notes;
  std::vector<Attachment> attachments;

  // What is to be paid: DuePayableAmount, else GrandTotalAmount.
  std::optional<Decimal> amountDue() const { return duePayable ? duePayable : grandTotal; }
  // Whether money goes to the reader, who thus has nothing to pay: a credit
  // note (381 and the other credit note codes of UNTDID 1001) or a
  // credit note in the self-billing procedure (389), which the buyer issues
  // to the seller who reads it.
  bool isCreditNote() const;

  friend bool operator==(const EInvoice&, const EInvoice&) = default;
};

namespace EInvoiceReader {

// Attachments that are no XML by their name or type are read only up to
// this; base64 documents inside the XML, each, too.
inline constexpr size_t maximumBytes = 5u << 20;
// Attachments under other names looked at for CII content, at most.
inline constexpr size_t maximumOtherAttachments = 8;
// Lines taken from one invoice, at most.
inline constexpr size_t maximumLines = 5000;
// A standalone XML file larger than this is refused; attachments under the
// known names, or named or typed as XML, are read up to this.
inline constexpr size_t maximumFileBytes = 20u << 20;
// Supporting documents inside the XML, at most, and their size each.
inline constexpr size_t maximumAttachments = 32;
// The names under which the standards attach the XML (compared without
// regard to case).
inline constexpr std::array<std::string_view, 4> knownNames = {
    "factur-x.xml", "zugferd-invoice.xml", "ZUGFeRD-invoice.xml", "xrechnung.xml"};
// Document dates lie at noon in this zone.
inline constexpr std::string_view timeZone = dates::documentTimeZone;

// Whether `xml` is, by its root element, an invoice of one of the known
// syntaxes (CII of either generation, UBL Invoice or CreditNote); looks
// only at the beginning.
bool looksLikeEInvoice(std::string_view xml);

// The invoice in `xml` (at most `maximumBytes`, or `maxBytes`); none when
// it is no well-formed invoice of a known syntax with an invoice number, or
// when it declares a document type. A field that is missing or malformed
// is absent; the rest still counts.
std::optional<EInvoice> parse(std::string_view xml);
std::optional<EInvoice> parse(std::string_view xml, size_t maxBytes);

// The e-invoice attached to `pdf`: the attachments under the known names
// first, then up to `maximumOtherAttachments` others, the first that parses
// wins. None when there is none. An XML is parsed in the buffer it was
// read into, so that it is held once.
std::optional<EInvoice> read(const PdfDocument& pdf);
// The same over the files attached to any PDF, as listed, and `data`, which
// gives the content of the file at an index of `files` up to a size (none
// when it cannot or is larger).
using AttachmentData = std::function<std::optional<std::string>(size_t index, size_t maxBytes)>;
std::optional<EInvoice> read(const std::vector<PdfAttachment>& files, const AttachmentData& data);

// The name of an attachment read() passes over for its size: one under a
// known name, or named or typed as XML, whose stated size is larger than
// maximumFileBytes. None when there is none.
std::optional<std::string> oversizedXml(const std::vector<PdfAttachment>& files);
// The sentence that says so: 'Die angehängte E-Rechnung factur-x.xml ist
// größer als 20 MB und wurde nicht gelesen.'
std::string oversizedNote(const std::string& name);

// "ZUGFeRD 1.0", "ZUGFeRD 2 / Factur-X / XRechnung (CII)" or
// "XRechnung / Peppol (UBL)".
std::string_view syntaxName(EInvoice::Syntax syntax);
// "CII", "UBL" or "ZUGFeRD1": the syntax as records name it.
std::string_view syntaxKey(EInvoice::Syntax syntax);

// Whether the document is a booking aid and no invoice under German law:
// type code 751, or the profile MINIMUM or BASIC WL.
bool isBookingAid(const EInvoice& invoice);
// The German name of its kind: "Rechnung" (380 and unknown codes),
// "Gutschrift" (381 and the other credit note codes), "Belastungsanzeige"
// (383), "Rechnungskorrektur" (384), "Vorauszahlungsrechnung" (386),
// "Gutschrift im Gutschriftverfahren" (389), "Teilrechnung" (326),
// "Abschlagsrechnung" (875), "Teilschlussrechnung" (876),
// "Schlussrechnung" (877); "Buchungshilfe – keine Rechnung" for a booking
// aid.
std::string_view kindName(const EInvoice& invoice);

// The line for people that says where the data came from:
// 'Daten aus der eingebetteten E-Rechnung factur-x.xml (ZUGFeRD 2 / …)'.
std::string sourceNote(const EInvoice& invoice);

// The payment method a payment means code stands for: "Überweisung" (30,
// 31, 42, 58), "Lastschrift" (49, 59) or "Bar" (10); none for others.
std::optional<std::string_view> paymentMethod(std::string_view meansCode);

}  // namespace EInvoiceReader
}  // namespace pendro

#endif  // PENDRO_UNDERSTANDING_E_INVOICE_H_
