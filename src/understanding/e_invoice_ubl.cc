#include "understanding/e_invoice_ubl.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "understanding/e_invoice_xml.h"

namespace pendro::EInvoiceUbl {
namespace {

using EInvoiceXml::amountOf;
using EInvoiceXml::at;
using EInvoiceXml::child;
using EInvoiceXml::decimalOf;
using EInvoiceXml::eachChild;
using EInvoiceXml::ibanOf;
using EInvoiceXml::is;
using EInvoiceXml::isCurrencyCode;
using EInvoiceXml::textOf;

constexpr std::string_view kInvoice = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr std::string_view kCreditNote =
    "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
constexpr std::string_view cac =
    "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";
constexpr std::string_view cbc =
    "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";

// The element names in which an invoice and a credit note differ.
struct Dialect {
  std::string_view typeCode;
  std::string_view line;
  std::string_view quantity;
};
constexpr Dialect kInvoiceDialect{"InvoiceTypeCode", "InvoiceLine", "InvoicedQuantity"};
constexpr Dialect kCreditNoteDialect{"CreditNoteTypeCode", "CreditNoteLine", "CreditedQuantity"};

std::optional<Date> dateOf(pugi::xml_node node) {
  std::optional<std::string> t = textOf(node);
  return t ? EInvoiceXml::dateOf(*t, false, EInvoiceReader::timeZone) : std::nullopt;
}

// UBL writes a note's subject code in front of its text ("#ADU#Es gelten
// …"), CII in an element of its own; the text alone is the note.
std::string withoutSubjectCode(std::string_view note) {
  if (note.size() > 2 && note[0] == '#') {
    size_t end = note.find('#', 1);
    if (end != std::string_view::npos && end <= 4) return std::string(note.substr(end + 1));
  }
  return std::string(note);
}

EInvoice::Address addressOf(pugi::xml_node party) {
  pugi::xml_node a = child(party, {cac, "PostalAddress"});
  return {textOf(child(a, {cbc, "StreetName"})), textOf(child(a, {cbc, "PostalZone"})),
          textOf(child(a, {cbc, "CityName"})),
          textOf(at(a, {{cac, "Country"}, {cbc, "IdentificationCode"}}))};
}

// The legal name, else the trading name.
std::optional<std::string> nameOf(pugi::xml_node party) {
  if (auto legal = textOf(at(party, {{cac, "PartyLegalEntity"}, {cbc, "RegistrationName"}}))) {
    return legal;
  }
  return textOf(at(party, {{cac, "PartyName"}, {cbc, "Name"}}));
}

void readParties(pugi::xml_node root, EInvoice& invoice) {
  pugi::xml_node seller = at(root, {{cac, "AccountingSupplierParty"}, {cac, "Party"}});
  pugi::xml_node buyer = at(root, {{cac, "AccountingCustomerParty"}, {cac, "Party"}});
  invoice.sellerName = nameOf(seller);
  invoice.buyerName = nameOf(buyer);
  invoice.sellerAddress = addressOf(seller);
  invoice.buyerAddress = addressOf(buyer);
}

void readSums(pugi::xml_node root, EInvoice& invoice) {
  pugi::xml_node sums = child(root, {cac, "LegalMonetaryTotal"});
  auto amount = [&](std::string_view name) {
    return amountOf(sums, {cbc, name}, invoice.currency);
  };
  invoice.lineTotal = amount("LineExtensionAmount");
  invoice.taxBasisTotal = amount("TaxExclusiveAmount");
  invoice.grandTotal = amount("TaxInclusiveAmount");
  invoice.duePayable = amount("PayableAmount");
  invoice.allowanceTotal = amount("AllowanceTotalAmount");
  invoice.chargeTotal = amount("ChargeTotalAmount");
  invoice.prepaid = amount("PrepaidAmount");
  invoice.rounding = amount("PayableRoundingAmount");
}

// The tax total in the invoice's currency and its breakdown; a second
// TaxTotal in the currency of the tax accounting is left aside.
void readTaxes(pugi::xml_node root, EInvoice& invoice) {
  eachChild(root, {cac, "TaxTotal"}, [&](pugi::xml_node total) {
    pugi::xml_node amount = child(total, {cbc, "TaxAmount"});
    pugi::xml_attribute id = amount.attribute("currencyID");
    if (invoice.taxTotal || (id && invoice.currency && id.value() != *invoice.currency)) return;
    invoice.taxTotal = decimalOf(amount);
    eachChild(total, {cac, "TaxSubtotal"}, [&](pugi::xml_node sub) {
      pugi::xml_node category = child(sub, {cac, "TaxCategory"});
      std::optional<Decimal> rate = decimalOf(child(category, {cbc, "Percent"}));
      if (rate && std::find(invoice.taxRates.begin(), invoice.taxRates.end(), *rate) ==
                      invoice.taxRates.end()) {
        invoice.taxRates.push_back(*rate);
      }
      invoice.taxes.push_back({textOf(child(category, {cbc, "ID"})), rate,
                               decimalOf(child(sub, {cbc, "TaxableAmount"})),
                               decimalOf(child(sub, {cbc, "TaxAmount"}))});
    });
  });
  eachChild(root, {cac, "AllowanceCharge"}, [&](pugi::xml_node ac) {
    EInvoice::AllowanceCharge item;
    item.charge = textOf(child(ac, {cbc, "ChargeIndicator"})) == "true";
    item.amount = decimalOf(child(ac, {cbc, "Amount"}));
    item.reason = textOf(child(ac, {cbc, "AllowanceChargeReason"}));
    item.taxRate = decimalOf(at(ac, {{cac, "TaxCategory"}, {cbc, "Percent"}}));
    invoice.allowancesCharges.push_back(std::move(item));
  });
}

void readPayment(pugi::xml_node root, EInvoice& invoice) {
  invoice.dueDate = dateOf(child(root, {cbc, "DueDate"}));
  eachChild(root, {cac, "PaymentMeans"}, [&](pugi::xml_node means) {
    if (!invoice.paymentMeansCode)
      invoice.paymentMeansCode = textOf(child(means, {cbc, "PaymentMeansCode"}));
    if (!invoice.dueDate) invoice.dueDate = dateOf(child(means, {cbc, "PaymentDueDate"}));
    eachChild(means, {cac, "PayeeFinancialAccount"}, [&](pugi::xml_node account) {
      pugi::xml_node id = child(account, {cbc, "ID"});
      if (std::optional<std::string> iban = ibanOf(id)) {
        invoice.ibans.push_back(std::move(*iban));
      } else if (std::optional<std::string> written = textOf(id)) {
        invoice.rejectedIbans.push_back(std::move(*written));
      }
    });
  });
  eachChild(root, {cac, "PaymentTerms"}, [&](pugi::xml_node terms) {
    if (!invoice.paymentTerms) invoice.paymentTerms = textOf(child(terms, {cbc, "Note"}));
  });
}

void readLines(pugi::xml_node root, const Dialect& d, EInvoice& invoice) {
  Decimal sum;
  bool complete = true;
  eachChild(root, {cac, d.line}, [&](pugi::xml_node line) {
    ++invoice.lineCount;
    std::optional<Decimal> total = decimalOf(child(line, {cbc, "LineExtensionAmount"}));
    if (total) {
      sum = sum + *total;
    } else {
      complete = false;
    }
    if (invoice.lines.size() >= EInvoiceReader::maximumLines) return;
    pugi::xml_node item = child(line, {cac, "Item"});
    std::optional<std::string> name = textOf(child(item, {cbc, "Name"}));
    if (!name || !total) return;
    EInvoice::Line out{std::move(*name), *total};
    pugi::xml_node quantity = child(line, {cbc, d.quantity});
    out.quantity = decimalOf(quantity);
    if (pugi::xml_attribute unit = quantity.attribute("unitCode")) out.unitCode = unit.value();
    out.price = decimalOf(at(line, {{cac, "Price"}, {cbc, "PriceAmount"}}));
    out.taxRate = decimalOf(at(item, {{cac, "ClassifiedTaxCategory"}, {cbc, "Percent"}}));
    invoice.lines.push_back(std::move(out));
  });
  if (complete && invoice.lineCount > 0) invoice.lineSum = sum;
}

void readAttachments(pugi::xml_node root, EInvoice& invoice) {
  eachChild(root, {cac, "AdditionalDocumentReference"}, [&](pugi::xml_node ref) {
    pugi::xml_node binary = at(ref, {{cac, "Attachment"}, {cbc, "EmbeddedDocumentBinaryObject"}});
    if (!binary || invoice.attachments.size() >= EInvoiceReader::maximumAttachments) return;
    std::optional<std::string> data =
        EInvoiceXml::base64Decoded(binary.child_value(), EInvoiceReader::maximumBytes);
    if (!data) return;
    EInvoice::Attachment a;
    a.name = binary.attribute("filename").value();
    if (a.name.empty()) a.name = textOf(child(ref, {cbc, "ID"})).value_or("");
    a.mimeCode = binary.attribute("mimeCode").value();
    a.description = textOf(child(ref, {cbc, "DocumentDescription"}));
    a.data = std::move(*data);
    invoice.attachments.push_back(std::move(a));
  });
}

}  // namespace

bool isRoot(pugi::xml_node root) {
  return is(root, {kInvoice, "Invoice"}) || is(root, {kCreditNote, "CreditNote"});
}

std::optional<EInvoice> read(pugi::xml_node root) {
  if (!isRoot(root)) return std::nullopt;
  const bool creditNote = is(root, {kCreditNote, "CreditNote"});
  const Dialect& d = creditNote ? kCreditNoteDialect : kInvoiceDialect;
  std::optional<std::string> number = textOf(child(root, {cbc, "ID"}));
  if (!number) return std::nullopt;

  EInvoice invoice;
  invoice.syntax = EInvoice::Syntax::ubl;
  invoice.number = std::move(*number);
  invoice.typeCode = textOf(child(root, {cbc, d.typeCode}));
  if (!invoice.typeCode && creditNote) invoice.typeCode = "381";
  invoice.issueDate = dateOf(child(root, {cbc, "IssueDate"}));
  invoice.profile = textOf(child(root, {cbc, "CustomizationID"}));
  invoice.buyerReference = textOf(child(root, {cbc, "BuyerReference"}));
  eachChild(root, {cbc, "Note"}, [&](pugi::xml_node note) {
    if (std::optional<std::string> t = textOf(note)) {
      invoice.notes.push_back(withoutSubjectCode(*t));
    }
  });
  if (std::optional<std::string> code = textOf(child(root, {cbc, "DocumentCurrencyCode"}));
      code && isCurrencyCode(*code)) {
    invoice.currency = code;
  }
  readParties(root, invoice);
  readAttachments(root, invoice);
  readPayment(root, invoice);
  readTaxes(root, invoice);
  readSums(root, invoice);
  readLines(root, d, invoice);
  return invoice;
}

}  // namespace pendro::EInvoiceUbl
