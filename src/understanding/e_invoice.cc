/*
 * Turns e-invoice XML, given as text or found among a PDF's attachments, into an EInvoice and
 * derives German labels from it. parse() and read() load the XML with pugixml and pass the
 * document to fromDocument(), which refuses document type declarations and picks a reader by the
 * root element. Both CII generations share readInvoice() and its helpers, steered by a Dialect
 * holding the names and namespaces that differ, while UBL goes to EInvoiceUbl. The helpers fill
 * one EInvoice passed by reference, and the currency must be settled before the totals are read.
 */
#include "understanding/e_invoice.h"

#include <algorithm>
#include <initializer_list>
#include <pugixml.hpp>
#include <string>

#include "base/text.h"
#include "understanding/e_invoice_ubl.h"
#include "understanding/e_invoice_xml.h"

namespace pendro::EInvoiceReader {
namespace {

using EInvoiceXml::amountOf;
using EInvoiceXml::at;
using EInvoiceXml::child;
using EInvoiceXml::decimalOf;
using EInvoiceXml::eachChild;
using EInvoiceXml::ibanOf;
using EInvoiceXml::is;
using EInvoiceXml::isCurrencyCode;
using EInvoiceXml::Name;
using EInvoiceXml::textOf;

// The generations' namespaces differ in the closing number: 12 against 100 for the aggregates, 15
// against 100 for the data types. Each lookup therefore takes its namespace from the dialect in
// use.
constexpr std::string_view kRam12 =
    "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:12";
constexpr std::string_view kUdt15 = "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:15";
constexpr std::string_view kRam100 =
    "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100";
constexpr std::string_view kUdt100 = "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100";

// Where the two generations keep the same data: the element names that
// differ, and the namespaces of the message (rsm), the aggregates (ram) and
// the data types (udt).
struct Dialect {
  EInvoice::Syntax syntax;
  std::string_view rsm;
  std::string_view root;
  // Holds the guideline identifier that becomes EInvoice::profile, on which isBookingAid() relies.
  std::string_view context;
  std::string_view ram;
  std::string_view udt;
  std::string_view document;
  std::string_view transaction;
  std::string_view agreement;
  std::string_view settlement;
  std::string_view summation;
  // Used at three places: the header's tax breakdown, the allowances and charges, and the tax of a
  // single line.
  std::string_view rate;
  std::string_view lineSettlement;
  // Looked up inside `lineSettlement`, not beside `summation`, so the early generation can use one
  // element name for both without the two being mixed up.
  std::string_view lineSummation;
  std::string_view lineDelivery;
  std::string_view lineAgreement;
};

// The initialisers are matched to the fields by position, and all but the first are string views.
// Two swapped names would still compile and merely make the affected fields come out absent, so
// keep the order of Dialect here and in kCii.
constexpr Dialect kZugferd1{EInvoice::Syntax::zugferd1,
                            "urn:ferd:CrossIndustryDocument:invoice:1p0",
                            "CrossIndustryDocument",
                            "SpecifiedExchangedDocumentContext",
                            kRam12,
                            kUdt15,
                            "HeaderExchangedDocument",
                            "SpecifiedSupplyChainTradeTransaction",
                            "ApplicableSupplyChainTradeAgreement",
                            "ApplicableSupplyChainTradeSettlement",
                            "SpecifiedTradeSettlementMonetarySummation",
                            "ApplicablePercent",
                            "SpecifiedSupplyChainTradeSettlement",
                            "SpecifiedTradeSettlementMonetarySummation",
                            "SpecifiedSupplyChainTradeDelivery",
                            "SpecifiedSupplyChainTradeAgreement"};

constexpr Dialect kCii{EInvoice::Syntax::cii,
                       "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
                       "CrossIndustryInvoice",
                       "ExchangedDocumentContext",
                       kRam100,
                       kUdt100,
                       "ExchangedDocument",
                       "SupplyChainTradeTransaction",
                       "ApplicableHeaderTradeAgreement",
                       "ApplicableHeaderTradeSettlement",
                       "SpecifiedTradeSettlementHeaderMonetarySummation",
                       "RateApplicablePercent",
                       "SpecifiedLineTradeSettlement",
                       "SpecifiedTradeSettlementLineMonetarySummation",
                       "SpecifiedLineTradeDelivery",
                       "SpecifiedLineTradeAgreement"};

// A date written as format 102 (YYYYMMDD) inside `dateTime`, at noon in
// Berlin.
std::optional<Date> dateOf(pugi::xml_node dateTime, const Dialect& d) {
  pugi::xml_node s = child(dateTime, {d.udt, "DateTimeString"});
  // An absent format attribute is accepted and the text is tried as a date; only a stated format
  // other than 102 is refused. The std::string makes this a comparison of text, since value()
  // returns a plain character pointer.
  if (pugi::xml_attribute format = s.attribute("format");
      format && format.value() != std::string("102")) {
    return std::nullopt;
  }
  std::optional<std::string> t = textOf(s);
  return t ? EInvoiceXml::dateOf(*t, true, timeZone) : std::nullopt;
}

// ---- The invoice ----

EInvoice::Address addressOf(pugi::xml_node party, const Dialect& d) {
  const std::string_view ram = d.ram;
  pugi::xml_node a = child(party, {ram, "PostalTradeAddress"});
  return {textOf(child(a, {ram, "LineOne"})), textOf(child(a, {ram, "PostcodeCode"})),
          textOf(child(a, {ram, "CityName"})), textOf(child(a, {ram, "CountryID"}))};
}

void readSums(pugi::xml_node sums, const Dialect& d, EInvoice& invoice) {
  const std::string_view ram = d.ram;
  // Every total is looked up as a direct child of `sums` together with the invoice's currency,
  // which is why readSettlement() settles the currency before it calls this method.
  auto amount = [&](std::string_view name) {
    return amountOf(sums, {ram, name}, invoice.currency);
  };
  invoice.lineTotal = amount("LineTotalAmount");
  invoice.taxBasisTotal = amount("TaxBasisTotalAmount");
  invoice.taxTotal = amount("TaxTotalAmount");
  invoice.grandTotal = amount("GrandTotalAmount");
  invoice.duePayable = amount("DuePayableAmount");
  invoice.allowanceTotal = amount("AllowanceTotalAmount");
  invoice.chargeTotal = amount("ChargeTotalAmount");
  invoice.prepaid = amount("TotalPrepaidAmount");
  invoice.rounding = amount("RoundingAmount");
}

void readTaxes(pugi::xml_node settlement, const Dialect& d, EInvoice& invoice) {
  const std::string_view ram = d.ram;
  eachChild(settlement, {ram, "ApplicableTradeTax"}, [&](pugi::xml_node tax) {
    std::optional<std::string> type = textOf(child(tax, {ram, "TypeCode"}));
    // A tax entry that states no type still counts; one that states a type other than VAT is left
    // out of both the breakdown and the rates.
    if (type && *type != "VAT") return;
    std::optional<Decimal> rate = decimalOf(child(tax, {ram, d.rate}));
    // Rates are kept once each, in order of first appearance, while `taxes` keeps every entry.
    // Entries at 19, 7 and 19 percent give the rates 19 and 7 but three taxes. The linear search
    // suffices for the handful of rates an invoice has.
    if (rate && std::find(invoice.taxRates.begin(), invoice.taxRates.end(), *rate) ==
                    invoice.taxRates.end()) {
      invoice.taxRates.push_back(*rate);
    }
    invoice.taxes.push_back({textOf(child(tax, {ram, "CategoryCode"})), rate,
                             decimalOf(child(tax, {ram, "BasisAmount"})),
                             decimalOf(child(tax, {ram, "CalculatedAmount"}))});
  });
  eachChild(settlement, {ram, "SpecifiedTradeAllowanceCharge"}, [&](pugi::xml_node ac) {
    EInvoice::AllowanceCharge item;
    // An absent indicator compares unequal to "true", so such an item is taken as an allowance.
    item.charge = textOf(at(ac, {{ram, "ChargeIndicator"}, {d.udt, "Indicator"}})) == "true";
    item.amount = decimalOf(child(ac, {ram, "ActualAmount"}));
    item.reason = textOf(child(ac, {ram, "Reason"}));
    item.taxRate = decimalOf(at(ac, {{ram, "CategoryTradeTax"}, {ram, d.rate}}));
    invoice.allowancesCharges.push_back(std::move(item));
  });
}

void readPayment(pugi::xml_node settlement, const Dialect& d, EInvoice& invoice) {
  const std::string_view ram = d.ram;
  eachChild(settlement, {ram, "SpecifiedTradePaymentTerms"}, [&](pugi::xml_node terms) {
    // Terms and payment means may occur repeatedly. For the due date, the terms' text and the
    // means code the first usable value wins, and each is sought on its own, so the date may come
    // from one terms element and the text from another. Accounts are instead collected from every
    // payment means.
    if (!invoice.dueDate) invoice.dueDate = dateOf(child(terms, {ram, "DueDateDateTime"}), d);
    if (!invoice.paymentTerms) invoice.paymentTerms = textOf(child(terms, {ram, "Description"}));
  });
  eachChild(settlement, {ram, "SpecifiedTradeSettlementPaymentMeans"}, [&](pugi::xml_node means) {
    if (!invoice.paymentMeansCode)
      invoice.paymentMeansCode = textOf(child(means, {ram, "TypeCode"}));
    eachChild(means, {ram, "PayeePartyCreditorFinancialAccount"}, [&](pugi::xml_node account) {
      pugi::xml_node id = child(account, {ram, "IBANID"});
      if (std::optional<std::string> iban = ibanOf(id)) {
        invoice.ibans.push_back(std::move(*iban));
      } else if (std::optional<std::string> written = textOf(id)) {
        invoice.rejectedIbans.push_back(std::move(*written));
      }
    });
  });
}

void readSettlement(pugi::xml_node settlement, const Dialect& d, EInvoice& invoice) {
  const std::string_view ram = d.ram;
  // A code that fails isCurrencyCode() is treated like a missing one, so the fallback below still
  // gets its chance.
  if (std::optional<std::string> code = textOf(child(settlement, {ram, "InvoiceCurrencyCode"}));
      code && isCurrencyCode(*code)) {
    invoice.currency = code;
  }
  pugi::xml_node sums = child(settlement, {ram, d.summation});
  if (!invoice.currency) {
    // The early generation often states the currency only at the amounts.
    std::string id = child(sums, {ram, "GrandTotalAmount"}).attribute("currencyID").value();
    if (isCurrencyCode(id)) invoice.currency = id;
  }
  readSums(sums, d, invoice);
  readTaxes(settlement, d, invoice);
  readPayment(settlement, d, invoice);
}

void readLines(pugi::xml_node transaction, const Dialect& d, EInvoice& invoice) {
  const std::string_view ram = d.ram;
  // `sum` and `complete` cover every line, including those that never reach `invoice.lines`. With
  // totals of 10, none and 5, lineCount is 3 and lineSum stays absent, because a partial sum of 15
  // would look like the real one.
  Decimal sum;
  bool complete = true;
  eachChild(transaction, {ram, "IncludedSupplyChainTradeLineItem"}, [&](pugi::xml_node line) {
    ++invoice.lineCount;
    pugi::xml_node settlement = child(line, {ram, d.lineSettlement});
    std::optional<Decimal> total =
        decimalOf(at(settlement, {{ram, d.lineSummation}, {ram, "LineTotalAmount"}}));
    if (total) {
      sum = sum + *total;
    } else {
      complete = false;
    }
    // The limit comes after counting and summing, so an invoice with 6000 lines stores at most
    // 5000 of them but still reports lineCount 6000 and a sum over all. The return ends the work
    // on this line only; the iteration goes on.
    if (invoice.lines.size() >= maximumLines) return;
    std::optional<std::string> name =
        textOf(at(line, {{ram, "SpecifiedTradeProduct"}, {ram, "Name"}}));
    // A line lacking a name has already entered the sum above; it is merely not listed.
    if (!name || !total) return;
    EInvoice::Line item{std::move(*name), *total};
    pugi::xml_node quantity = at(line, {{ram, d.lineDelivery}, {ram, "BilledQuantity"}});
    item.quantity = decimalOf(quantity);
    if (pugi::xml_attribute unit = quantity.attribute("unitCode")) item.unitCode = unit.value();
    item.price = decimalOf(at(
        line, {{ram, d.lineAgreement}, {ram, "NetPriceProductTradePrice"}, {ram, "ChargeAmount"}}));
    item.taxRate = decimalOf(at(settlement, {{ram, "ApplicableTradeTax"}, {ram, d.rate}}));
    invoice.lines.push_back(std::move(item));
  });
  // The count is checked too, since without any line `complete` is still true and the sum would be
  // reported as a total of zero lines.
  if (complete && invoice.lineCount > 0) invoice.lineSum = sum;
}

void readAttachments(pugi::xml_node agreement, const Dialect& d, EInvoice& invoice) {
  const std::string_view ram = d.ram;
  eachChild(agreement, {ram, "AdditionalReferencedDocument"}, [&](pugi::xml_node doc) {
    pugi::xml_node binary = child(doc, {ram, "AttachmentBinaryObject"});
    // The limit is tested before decoding, so that further documents cost no decoding work.
    // Entries that have no embedded content or cannot be decoded do not use up a place.
    if (!binary || invoice.attachments.size() >= maximumAttachments) return;
    std::optional<std::string> data =
        EInvoiceXml::base64Decoded(binary.child_value(), maximumBytes);
    if (!data) return;
    EInvoice::Attachment a;
    a.name = binary.attribute("filename").value();
    // The reference number stands in when no file name is given; with neither, the name stays
    // empty and the attachment is still kept.
    if (a.name.empty()) a.name = textOf(child(doc, {ram, "IssuerAssignedID"})).value_or("");
    a.mimeCode = binary.attribute("mimeCode").value();
    a.description = textOf(child(doc, {ram, "Name"}));
    a.data = std::move(*data);
    invoice.attachments.push_back(std::move(a));
  });
}

std::optional<EInvoice> readInvoice(pugi::xml_node root, const Dialect& d) {
  const std::string_view ram = d.ram;
  pugi::xml_node document = child(root, {d.rsm, d.document});
  std::optional<std::string> number = textOf(child(document, {ram, "ID"}));
  // The number is the one field an invoice cannot do without. Checking it first upholds the rule
  // that EInvoice::number is never empty and saves reading the rest.
  if (!number) return std::nullopt;

  EInvoice invoice;
  invoice.syntax = d.syntax;
  invoice.number = std::move(*number);
  invoice.typeCode = textOf(child(document, {ram, "TypeCode"}));
  invoice.issueDate = dateOf(child(document, {ram, "IssueDateTime"}), d);
  invoice.profile = textOf(
      at(root,
         {{d.rsm, d.context}, {ram, "GuidelineSpecifiedDocumentContextParameter"}, {ram, "ID"}}));
  eachChild(document, {ram, "IncludedNote"}, [&](pugi::xml_node note) {
    if (std::optional<std::string> t = textOf(child(note, {ram, "Content"}))) {
      invoice.notes.push_back(std::move(*t));
    }
  });

  pugi::xml_node transaction = child(root, {d.rsm, d.transaction});
  pugi::xml_node agreement = child(transaction, {ram, d.agreement});
  pugi::xml_node seller = child(agreement, {ram, "SellerTradeParty"});
  pugi::xml_node buyer = child(agreement, {ram, "BuyerTradeParty"});
  invoice.sellerName = textOf(child(seller, {ram, "Name"}));
  invoice.buyerName = textOf(child(buyer, {ram, "Name"}));
  invoice.sellerAddress = addressOf(seller, d);
  invoice.buyerAddress = addressOf(buyer, d);
  invoice.buyerReference = textOf(child(agreement, {ram, "BuyerReference"}));
  readAttachments(agreement, d, invoice);
  readSettlement(child(transaction, {ram, d.settlement}), d, invoice);
  readLines(transaction, d, invoice);
  return invoice;
}

// The invoice of a parsed document. pugixml resolves only the predefined
// entities and character references; a document type declaration is kept
// as a node so that it can be refused, never read.
std::optional<EInvoice> fromDocument(const pugi::xml_document& doc) {
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) return std::nullopt;
  }
  pugi::xml_node root = doc.document_element();
  // The root must match a dialect in namespace and name, so at most one of the two applies and
  // their order does not affect the result.
  for (const Dialect* d : {&kCii, &kZugferd1}) {
    if (is(root, {d->rsm, d->root})) return readInvoice(root, *d);
  }
  if (EInvoiceUbl::isRoot(root)) return EInvoiceUbl::read(root);
  return std::nullopt;
}

// Changes the ASCII letters A to Z only, whatever the locale, and leaves other bytes alone, so
// UTF-8 names stay intact.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isKnownName(std::string_view name) {
  // Both sides are lowered because the list itself contains capitals, as in "ZUGFeRD-invoice.xml".
  return std::any_of(knownNames.begin(), knownNames.end(),
                     [&](std::string_view known) { return lowered(name) == lowered(known); });
}

// Whether an attachment is XML by its name or its stated type: such a file
// is read up to the size of a standalone e-invoice.
bool isXmlLike(const PdfAttachment& file) {
  return isKnownName(file.name) || lowered(file.name).ends_with(".xml") ||
         (file.mimeType && lowered(*file.mimeType).find("xml") != std::string::npos);
}

// The invoice in `xml`, parsed in place: the buffer becomes pugixml's, so
// that the XML is not held twice.
std::optional<EInvoice> parseOwned(std::string& xml) {
  if (xml.size() > maximumFileBytes) return std::nullopt;
  try {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer_inplace(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed) return std::nullopt;
    return fromDocument(doc);
  } catch (...) {
    // Out of memory or anything else: no e-invoice.
  }
  return std::nullopt;
}

}  // namespace

// A cheap first look that ignores the namespace: true means the root's name fits, not that parse()
// will succeed.
bool looksLikeEInvoice(std::string_view xml) {
  // The root element's name and its namespace declarations stand within the
  // first few kilobytes, after the XML declaration and comments.
  std::string_view head = xml.substr(0, 8192);
  size_t at = 0;
  while ((at = head.find('<', at)) != std::string_view::npos) {
    std::string_view rest = head.substr(at + 1);
    ++at;
    // Skips the XML declaration, comments and other markup that is no element. For "<?xml
    // …?><rsm:CrossIndustryInvoice xmlns…" the first hit is passed over, the second is cut at the
    // blank to "rsm:CrossIndustryInvoice" and then loses its prefix. The first hit not skipped
    // decides the answer.
    if (rest.starts_with("?") || rest.starts_with("!")) continue;
    size_t end = rest.find_first_of(" \t\r\n/>");
    std::string_view name = rest.substr(0, end);
    if (size_t colon = name.find(':'); colon != std::string_view::npos) {
      name = name.substr(colon + 1);
    }
    return name == "Invoice" || name == "CreditNote" || name == "CrossIndustryInvoice" ||
           name == "CrossIndustryDocument";
  }
  return false;
}

std::optional<EInvoice> parse(std::string_view xml) { return parse(xml, maximumBytes); }

// Unlike parseOwned(), this loads with load_buffer(), which works on a copy, because the caller's
// view must not be changed. The size is checked before that copy is made.
std::optional<EInvoice> parse(std::string_view xml, size_t maxBytes) {
  if (xml.size() > maxBytes) return std::nullopt;
  try {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed) return std::nullopt;
    return fromDocument(doc);
  } catch (...) {
    // Out of memory or anything else: no e-invoice.
  }
  return std::nullopt;
}

std::optional<EInvoice> read(const PdfDocument& pdf) {
  // The list of attachments is fetched inside this try as well; the handler in the overload below
  // could not catch a failure there.
  try {
    return read(pdf.attachments(),
                [&](size_t index, size_t maxBytes) { return pdf.attachmentData(index, maxBytes); });
  } catch (...) {
    // A document that fails while its attachments are read carries none.
  }
  return std::nullopt;
}

std::optional<EInvoice> read(const std::vector<PdfAttachment>& files, const AttachmentData& data) {
  try {
    std::vector<size_t> order;
    for (size_t i = 0; i < files.size(); ++i) {
      // Files under known names come first and do not count towards the limit on others. For
      // a.pdf, factur-x.xml and b.xml the order becomes 1, 0, 2. Only indices are sorted out here,
      // so no content is read before its turn.
      if (isKnownName(files[i].name)) order.push_back(i);
    }
    size_t others = 0;
    for (size_t i = 0; i < files.size() && others < maximumOtherAttachments; ++i) {
      if (!isKnownName(files[i].name)) {
        order.push_back(i);
        ++others;
      }
    }
    for (size_t i : order) {
      std::optional<std::string> content =
          data(i, isXmlLike(files[i]) ? maximumFileBytes : maximumBytes);
      // Content that is absent or holds no invoice moves the search on to the next file, whereas
      // an exception from `data` ends it for all files.
      if (!content) continue;
      if (std::optional<EInvoice> invoice = parseOwned(*content)) {
        // Set only for attachments; invoices from parse() keep an empty file name, which
        // sourceNote() allows for.
        invoice->fileName = files[i].name;
        return invoice;
      }
    }
  } catch (...) {
    // A document that fails while its attachments are read carries none.
  }
  return std::nullopt;
}

std::optional<std::string> oversizedXml(const std::vector<PdfAttachment>& files) {
  for (const PdfAttachment& file : files) {
    // Relies on the stated size alone, so a file without one is never reported. A file of exactly
    // 20971520 bytes is within the limit.
    if (isXmlLike(file) && file.declaredSize &&
        static_cast<uint64_t>(*file.declaredSize) > maximumFileBytes) {
      return file.name;
    }
  }
  return std::nullopt;
}

std::string oversizedNote(const std::string& name) {
  // The shift turns the limit in bytes back into megabytes, 20971520 to 20, so the sentence
  // follows maximumFileBytes when it changes. Keep that a whole number of megabytes, as the shift
  // drops any remainder.
  return "Die angeh\u00e4ngte E-Rechnung " + name + " ist gr\u00f6\u00dfer als " +
         std::to_string(maximumFileBytes >> 20) + " MB und wurde nicht gelesen.";
}

std::string_view syntaxName(EInvoice::Syntax syntax) {
  // Without a default case, compilers can warn when a new syntax is added but not handled; the
  // return after the switch serves cii.
  switch (syntax) {
    case EInvoice::Syntax::zugferd1:
      return "ZUGFeRD 1.0";
    case EInvoice::Syntax::ubl:
      return "XRechnung / Peppol (UBL)";
    case EInvoice::Syntax::cii:
      break;
  }
  return "ZUGFeRD 2 / Factur-X / XRechnung (CII)";
}

std::string_view syntaxKey(EInvoice::Syntax syntax) {
  switch (syntax) {
    case EInvoice::Syntax::zugferd1:
      return "ZUGFeRD1";
    case EInvoice::Syntax::ubl:
      return "UBL";
    case EInvoice::Syntax::cii:
      break;
  }
  return "CII";
}

bool isBookingAid(const EInvoice& invoice) {
  if (invoice.typeCode == "751") return true;
  if (!invoice.profile) return false;
  std::string profile = lowered(*invoice.profile);
  // The leading colon makes the name start a part of the identifier, and the check below makes it
  // end one. In "urn:factur-x.eu:1p0:minimum" the match is at 19 and 8 long, so `after` is 27, the
  // length of the text, and the answer is true. A plain ":basic" profile matches none of the
  // three.
  for (std::string_view aid : {":minimum", ":basicwl", ":basic-wl"}) {
    size_t at = profile.find(aid);
    // The profile name ends the identifier or a part of it.
    if (at != std::string::npos) {
      size_t after = at + aid.size();
      if (after == profile.size() || profile[after] == '#' || profile[after] == ':') return true;
    }
  }
  return false;
}

std::string_view kindName(const EInvoice& invoice) {
  // Comes before the type code, so a booking aid bears this name even when its code is 380 or 381,
  // and isCreditNote() is then false.
  if (isBookingAid(invoice)) return "Buchungshilfe \u2013 keine Rechnung";
  // isCreditNote() tests whether the name begins with "Gutschrift", so these texts carry meaning
  // beyond display. Renaming an entry or adding one with that beginning changes which invoices
  // count as credit notes.
  static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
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
      // Further credit note codes of the list name the same direction.
      {"261", "Gutschrift"},
      {"262", "Gutschrift"},
      {"296", "Gutschrift"},
      {"308", "Gutschrift"},
      {"396", "Gutschrift"},
      {"420", "Gutschrift"},
      {"458", "Gutschrift"},
      {"532", "Gutschrift"},
  };
  for (const auto& [code, name] : kinds) {
    if (invoice.typeCode == code) return name;
  }
  // Also the answer when the invoice states no type code, since an absent one equals no entry of
  // the table.
  return "Rechnung";
}

std::string sourceNote(const EInvoice& invoice) {
  // The blank belongs to the name, so that without a file name the sentence reads "E-Rechnung (…"
  // with a single space.
  std::string name = invoice.fileName.empty() ? "" : invoice.fileName + " ";
  return "Daten aus der eingebetteten E-Rechnung " + name + "(" +
         std::string(syntaxName(invoice.syntax)) + ")";
}

}  // namespace pendro::EInvoiceReader

namespace pendro {

// The prefix also covers "Gutschrift im Gutschriftverfahren", the name for code 389.
bool EInvoice::isCreditNote() const {
  return EInvoiceReader::kindName(*this).starts_with("Gutschrift");
}

}  // namespace pendro

namespace pendro::EInvoiceReader {

// None tells the caller that the code has no name here, as opposed to guessing a method for it.
std::optional<std::string_view> paymentMethod(std::string_view meansCode) {
  if (meansCode == "30" || meansCode == "31" || meansCode == "42" || meansCode == "58") {
    return "Überweisung";
  }
  if (meansCode == "49" || meansCode == "59") return "Lastschrift";
  if (meansCode == "10") return "Bar";
  return std::nullopt;
}

}  // namespace pendro::EInvoiceReader
