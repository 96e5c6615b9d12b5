// Test support: the XML of e-invoices in both generations of the Cross
// Industry Invoice, written from the published structure (ZUGFeRD 1.0 with
// its own root and aggregate names; CII D16B as ZUGFeRD 2.x, Factur-X and
// XRechnung use it), and e-invoice PDFs made of a visible page and the
// attached XML.
#ifndef PENDRO_UNDERSTANDING_E_INVOICE_TESTING_H_
#define PENDRO_UNDERSTANDING_E_INVOICE_TESTING_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf_writer_testing.h"
#include "understanding/e_invoice.h"

namespace pendro::testing {

// The values of one invoice as the XML writes them; an empty text leaves
// its element out.
struct InvoiceXml {
  struct Line {
    std::string name;
    std::string total;
    std::string rate;
  };
  struct Tax {
    std::string basis;
    std::string amount;
    std::string rate;
  };

  EInvoice::Syntax syntax = EInvoice::Syntax::cii;
  std::string number = "R-2024-0815";
  std::string typeCode = "380";
  std::string issueDate = "20240305";  // format 102
  std::string seller = "Müller & Söhne Büroservice GmbH";
  std::string buyer = "Erika Mustermann";
  std::string currency = "EUR";
  std::vector<Line> lines = {{"Druckerpapier A4, 5 Pakete", "24.95", "19.00"},
                             {"Toner schwarz", "89.90", "19.00"}};
  std::vector<Tax> taxes = {{"114.85", "21.82", "19.00"}};
  std::string lineTotal = "114.85";
  std::string taxBasisTotal = "114.85";
  std::string taxTotal = "21.82";
  std::string grandTotal = "136.67";
  std::string prepaid = "0.00";
  std::string duePayable = "136.67";
  std::string dueDate = "20240319";
  std::string meansCode = "58";
  std::vector<std::string> ibans = {"DE89 3704 0044 0532 0130 00"};
};

namespace e_invoice_detail {

inline std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// <ram:name attributes>value</ram:name>, or nothing for an empty value.
inline std::string element(std::string_view name, std::string_view value,
                           std::string_view attributes = "") {
  if (value.empty()) return "";
  return "<" + std::string(name) + std::string(attributes) + ">" + escaped(value) + "</" +
         std::string(name) + ">";
}

inline std::string date102(std::string_view wrapper, std::string_view value) {
  if (value.empty()) return "";
  return "<" + std::string(wrapper) + "><udt:DateTimeString format=\"102\">" + std::string(value) +
         "</udt:DateTimeString></" + std::string(wrapper) + ">";
}

}  // namespace e_invoice_detail

// The XML of `invoice` with the usual prefixes rsm, ram and udt.
inline std::string invoiceXml(const InvoiceXml& x) {
  namespace d = e_invoice_detail;
  const bool early = x.syntax == EInvoice::Syntax::zugferd1;
  // ZUGFeRD 1.0 states the currency at every amount.
  const std::string cur = early ? " currencyID=\"" + x.currency + "\"" : "";
  auto amount = [&](std::string_view name, std::string_view value) {
    return d::element("ram:" + std::string(name), value, cur);
  };

  std::string lines;
  int n = 0;
  for (const InvoiceXml::Line& l : x.lines) {
    lines += "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>" +
             d::element("ram:LineID", std::to_string(++n)) +
             "</ram:AssociatedDocumentLineDocument>";
    std::string tax =
        "<ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode>"
        "<ram:CategoryCode>S</ram:CategoryCode>" +
        d::element(early ? "ram:ApplicablePercent" : "ram:RateApplicablePercent", l.rate) +
        "</ram:ApplicableTradeTax>";
    std::string product = "<ram:SpecifiedTradeProduct>" + d::element("ram:Name", l.name) +
                          "</ram:SpecifiedTradeProduct>";
    if (early) {
      lines += "<ram:SpecifiedSupplyChainTradeSettlement>" + tax +
               "<ram:SpecifiedTradeSettlementMonetarySummation>" +
               amount("LineTotalAmount", l.total) +
               "</ram:SpecifiedTradeSettlementMonetarySummation>"
               "</ram:SpecifiedSupplyChainTradeSettlement>" +
               product;
    } else {
      lines += product +
               "<ram:SpecifiedLineTradeAgreement/><ram:SpecifiedLineTradeDelivery>"
               "<ram:BilledQuantity unitCode=\"C62\">1</ram:BilledQuantity>"
               "</ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement>" +
               tax + "<ram:SpecifiedTradeSettlementLineMonetarySummation>" +
               amount("LineTotalAmount", l.total) +
               "</ram:SpecifiedTradeSettlementLineMonetarySummation>"
               "</ram:SpecifiedLineTradeSettlement>";
    }
    lines += "</ram:IncludedSupplyChainTradeLineItem>";
  }

  const std::string agreement =
      "<ram:SellerTradeParty>" + d::element("ram:Name", x.seller) +
      "<ram:PostalTradeAddress><ram:PostcodeCode>10115</ram:PostcodeCode>"
      "<ram:CityName>Berlin</ram:CityName><ram:CountryID>DE</ram:CountryID>"
      "</ram:PostalTradeAddress></ram:SellerTradeParty>"
      "<ram:BuyerTradeParty>" +
      d::element("ram:Name", x.buyer) + "</ram:BuyerTradeParty>";

  std::string means;
  if (!x.meansCode.empty() || !x.ibans.empty()) {
    means = "<ram:SpecifiedTradeSettlementPaymentMeans>" + d::element("ram:TypeCode", x.meansCode);
    for (const std::string& iban : x.ibans) {
      means += "<ram:PayeePartyCreditorFinancialAccount>" + d::element("ram:IBANID", iban) +
               "</ram:PayeePartyCreditorFinancialAccount>";
    }
    means += "</ram:SpecifiedTradeSettlementPaymentMeans>";
  }
  std::string taxes;
  for (const InvoiceXml::Tax& t : x.taxes) {
    taxes += "<ram:ApplicableTradeTax>" + amount("CalculatedAmount", t.amount) +
             "<ram:TypeCode>VAT</ram:TypeCode>" + amount("BasisAmount", t.basis) +
             "<ram:CategoryCode>S</ram:CategoryCode>" +
             d::element(early ? "ram:ApplicablePercent" : "ram:RateApplicablePercent", t.rate) +
             "</ram:ApplicableTradeTax>";
  }
  std::string terms;
  if (!x.dueDate.empty()) {
    terms =
        "<ram:SpecifiedTradePaymentTerms><ram:Description>Zahlbar ohne Abzug"
        "</ram:Description>" +
        d::date102("ram:DueDateDateTime", x.dueDate) + "</ram:SpecifiedTradePaymentTerms>";
  }
  // D16B writes the tax total with its currency; the other totals take the
  // invoice currency.
  const std::string taxCur = " currencyID=\"" + x.currency + "\"";
  const std::string sums =
      amount("LineTotalAmount", x.lineTotal) + amount("TaxBasisTotalAmount", x.taxBasisTotal) +
      d::element("ram:TaxTotalAmount", x.taxTotal, taxCur) +
      amount("GrandTotalAmount", x.grandTotal) + amount("TotalPrepaidAmount", x.prepaid) +
      amount("DuePayableAmount", x.duePayable);
  const std::string settlement =
      d::element("ram:InvoiceCurrencyCode", x.currency) + means + taxes + terms;

  const std::string header =
      d::element("ram:ID", x.number) + (early ? "<ram:Name>RECHNUNG</ram:Name>" : "") +
      d::element("ram:TypeCode", x.typeCode) + d::date102("ram:IssueDateTime", x.issueDate);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (early) {
    out +=
        "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\" "
        "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
        "ReusableAggregateBusinessInformationEntity:12\" "
        "xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:15\">\n"
        "<rsm:SpecifiedExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
        "<ram:ID>urn:ferd:CrossIndustryDocument:invoice:1p0:comfort</ram:ID>"
        "</ram:GuidelineSpecifiedDocumentContextParameter></"
        "rsm:SpecifiedExchangedDocumentContext>\n"
        "<rsm:HeaderExchangedDocument>" +
        header +
        "</rsm:HeaderExchangedDocument>\n"
        "<rsm:SpecifiedSupplyChainTradeTransaction>\n"
        "<ram:ApplicableSupplyChainTradeAgreement>" +
        agreement +
        "</ram:ApplicableSupplyChainTradeAgreement>\n"
        "<ram:ApplicableSupplyChainTradeDelivery/>\n"
        "<ram:ApplicableSupplyChainTradeSettlement>" +
        settlement + "<ram:SpecifiedTradeSettlementMonetarySummation>" + sums +
        "</ram:SpecifiedTradeSettlementMonetarySummation></"
        "ram:ApplicableSupplyChainTradeSettlement>\n" +
        lines + "\n</rsm:SpecifiedSupplyChainTradeTransaction>\n</rsm:CrossIndustryDocument>\n";
  } else {
    out +=
        "<rsm:CrossIndustryInvoice "
        "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
        "xmlns:qdt=\"urn:un:unece:uncefact:data:standard:QualifiedDataType:100\" "
        "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
        "ReusableAggregateBusinessInformationEntity:100\" "
        "xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\">\n"
        "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
        "<ram:ID>urn:cen.eu:en16931:2017</ram:ID>"
        "</ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>\n"
        "<rsm:ExchangedDocument>" +
        header +
        "</rsm:ExchangedDocument>\n"
        "<rsm:SupplyChainTradeTransaction>\n" +
        lines + "\n<ram:ApplicableHeaderTradeAgreement>" + agreement +
        "</ram:ApplicableHeaderTradeAgreement>\n"
        "<ram:ApplicableHeaderTradeDelivery/>\n"
        "<ram:ApplicableHeaderTradeSettlement>" +
        settlement + "<ram:SpecifiedTradeSettlementHeaderMonetarySummation>" + sums +
        "</ram:SpecifiedTradeSettlementHeaderMonetarySummation>"
        "</ram:ApplicableHeaderTradeSettlement>\n"
        "</rsm:SupplyChainTradeTransaction>\n</rsm:CrossIndustryInvoice>\n";
  }
  return out;
}

// The visible page of the invoice the default InvoiceXml describes.
inline PdfPageSpec invoicePage() {
  PdfPageSpec p;
  p.runs = {{72, 790, 9, "Müller & Söhne Büroservice GmbH · Hauptstraße 12 · 10115 Berlin"},
            {72, 720, 22, "Rechnung", true},
            {72, 690, 11, "Rechnungsnummer: R-2024-0815"},
            {72, 674, 11, "Rechnungsdatum: 05.03.2024"},
            {72, 620, 11, "Druckerpapier A4, 5 Pakete"},
            {420, 620, 11, "24,95 €"},
            {72, 604, 11, "Toner schwarz"},
            {420, 604, 11, "89,90 €"},
            {72, 580, 11, "Nettobetrag"},
            {420, 580, 11, "114,85 €"},
            {72, 564, 11, "Umsatzsteuer 19 %"},
            {420, 564, 11, "21,82 €"},
            {72, 540, 11, "Gesamtbetrag", true},
            {420, 540, 11, "136,67 €", true},
            {72, 500, 11, "Zahlbar bis 19.03.2024 ohne Abzug."},
            {72, 484, 11, "IBAN DE89 3704 0044 0532 0130 00 · Überweisung"}};
  return p;
}

// A PDF of one visible page with these files attached.
inline std::string eInvoicePdf(std::vector<PdfFileAttachment> attachments,
                               PdfPageSpec page = invoicePage()) {
  PdfSpec spec;
  spec.pages = {std::move(page)};
  spec.attachments = std::move(attachments);
  return writePdf(spec);
}

}  // namespace pendro::testing

#endif  // PENDRO_UNDERSTANDING_E_INVOICE_TESTING_H_
