/*
 * Tests the e-invoice reader on XML that a fixture generates: the default invoice is changed in
 * one respect, parsed, and compared with the expected struct or with single fields. The cases
 * cover both CII generations, exact amounts, namespaces, malformed fields, input that must be
 * refused, and the texts shown for payment methods and sources. The last test moves from parsing
 * to choosing the right attachment, with a fake PDF document that records which attachments were
 * read. expectedDefault() has to stay in step with the fixture's defaults, as several tests
 * compare against the whole struct.
 */
#include "understanding/e_invoice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/document_dates.h"
#include "understanding/e_invoice_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using Syntax = EInvoice::Syntax;
using testing::InvoiceXml;
using testing::invoiceXml;

// For literals known to be valid: the result is dereferenced without a look, so a text that
// parse() refuses must not be passed.
Decimal dec(const char* s) { return *Decimal::parse(s); }
// Gives an absent amount a text of its own, so that a failed comparison stays readable.
std::string digits(const std::optional<Decimal>& d) { return d ? d->toString() : "none"; }

// What the default fixture states, in either generation.
EInvoice expectedDefault(Syntax syntax) {
  EInvoice e;
  e.syntax = syntax;
  e.sellerName = "Müller & Söhne Büroservice GmbH";
  e.buyerName = "Erika Mustermann";
  e.number = "R-2024-0815";
  e.typeCode = "380";
  e.issueDate = testing::documentNoon(2024, 3, 5);
  e.currency = "EUR";
  // The amounts fit together: 24.95 + 89.90 = 114.85, 19 % of that is 21.82 rounded, and the sum
  // is 136.67. Whoever changes a line in the fixture has to change all of them.
  e.lineTotal = dec("114.85");
  e.taxBasisTotal = dec("114.85");
  e.taxTotal = dec("21.82");
  e.grandTotal = dec("136.67");
  e.duePayable = dec("136.67");
  e.taxRates = {dec("19")};
  e.dueDate = testing::documentNoon(2024, 3, 19);
  e.ibans = {"DE89370400440532013000"};
  e.paymentMeansCode = "58";
  e.lines = {{"Druckerpapier A4, 5 Pakete", dec("24.95")}, {"Toner schwarz", dec("89.90")}};
  for (EInvoice::Line& line : e.lines) {
    line.taxRate = dec("19");
    // Quantity and unit are expected for the newer generation only; for ZUGFeRD 1 both stay
    // absent.
    if (syntax == Syntax::cii) {
      line.quantity = dec("1");
      line.unitCode = "C62";
    }
  }
  // The number of lines in the XML, which can exceed the number of lines kept; here the two agree.
  e.lineCount = 2;
  e.lineSum = dec("114.85");
  e.sellerAddress = {std::nullopt, "10115", "Berlin", "DE"};
  // The profile differs by generation, as each names its guideline with its own identifier.
  e.profile = syntax == Syntax::cii ? "urn:cen.eu:en16931:2017"
                                    : "urn:ferd:CrossIndustryDocument:invoice:1p0:comfort";
  e.prepaid = dec("0");
  e.taxes = {{"S", dec("19"), dec("114.85"), dec("21.82")}};
  e.paymentTerms = "Zahlbar ohne Abzug";
  return e;
}

InvoiceXml of(Syntax syntax) {
  InvoiceXml x;
  x.syntax = syntax;
  return x;
}

TEST(EInvoiceTest, ReadsEveryFieldOfBothGenerations) {
  for (Syntax syntax : {Syntax::cii, Syntax::zugferd1}) {
    SCOPED_TRACE(EInvoiceReader::syntaxName(syntax));
    std::optional<EInvoice> e = EInvoiceReader::parse(invoiceXml(of(syntax)));
    ASSERT_TRUE(e);
    // Compares the whole struct, so a field that the reader newly fills fails here until
    // expectedDefault() states it.
    EXPECT_EQ(*e, expectedDefault(syntax));
    EXPECT_EQ(e->amountDue(), dec("136.67"));
    EXPECT_FALSE(e->isCreditNote());
  }
}

TEST(EInvoiceTest, KeepsAmountsDigitForDigit) {
  InvoiceXml x;
  x.lines = {{"Anlage", "9999999999999999999.99", "19"}, {"Rabatt", "-0.10", "19"}};
  // 23 significant digits, more than a double can hold, so any detour through floating point would
  // show in the text.
  x.grandTotal = "12345678901234567890.123";
  // A plus sign, a point without decimals and a point without a leading digit are all valid
  // decimals. They come back in plain form: "+5." as "5", ".5" as "0.5".
  x.duePayable = "+5.";
  x.taxTotal = ".5";
  std::optional<EInvoice> e = EInvoiceReader::parse(invoiceXml(x));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->lines[0].total.toString(), "9999999999999999999.99");
  EXPECT_EQ(e->lines[1].total.toString(), "-0.1");
  EXPECT_EQ(digits(e->grandTotal), "12345678901234567890.123");
  EXPECT_EQ(digits(e->duePayable), "5");
  EXPECT_EQ(digits(e->taxTotal), "0.5");
}

TEST(EInvoiceTest, CreditNotesSeveralRatesAndMissingDueAmount) {
  for (Syntax syntax : {Syntax::cii, Syntax::zugferd1}) {
    SCOPED_TRACE(EInvoiceReader::syntaxName(syntax));
    InvoiceXml x = of(syntax);
    x.typeCode = "381";
    // Three lines, but two rates: "19.00" and "19" are the same number and must appear once in
    // taxRates.
    x.lines = {{"Buch", "20.00", "7.00"}, {"Lampe", "100.00", "19.00"}, {"Kabel", "5.00", "19"}};
    // 7 % of 20.00 is 1.40 and 19 % of 105.00 is 19.95; with the net of 125.00 this makes the
    // grand total of 146.35 below.
    x.taxes = {{"20.00", "1.40", "7.00"}, {"105.00", "19.95", "19.00"}};
    // Without an amount due, amountDue() has to fall back on the grand total, while duePayable
    // itself stays absent.
    x.duePayable = "";
    x.grandTotal = "146.35";
    std::optional<EInvoice> e = EInvoiceReader::parse(invoiceXml(x));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isCreditNote());
    EXPECT_EQ(e->taxRates, (std::vector<Decimal>{dec("7"), dec("19")}));
    EXPECT_EQ(e->duePayable, std::nullopt);
    EXPECT_EQ(e->amountDue(), dec("146.35"));
    EXPECT_EQ(e->lines.size(), 3u);
  }
}

TEST(EInvoiceTest, TakesTheFirstLinesOnly) {
  InvoiceXml x;
  // One line above the limit, the smallest invoice that gets cut.
  x.lines.assign(EInvoiceReader::maximumLines + 1, {"Schraube", "0.10", "19"});
  // Marks the first line, to show that the cut takes the end of the list and not its start.
  x.lines.front().name = "Erste";
  std::optional<EInvoice> e = EInvoiceReader::parse(invoiceXml(x));
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lines.size(), EInvoiceReader::maximumLines);
  EXPECT_EQ(e->lines.front().name, "Erste");
  EXPECT_EQ(e->lines.front().total, dec("0.1"));
  // The count goes on past the limit, so that the readable form can say how many lines are left
  // out.
  EXPECT_EQ(e->lineCount, EInvoiceReader::maximumLines + 1);
}

// The same invoice under other prefixes, a default namespace, or the
// prefixes of one generation bound to the other's namespaces.
TEST(EInvoiceTest, MatchesNamespacesNotPrefixes) {
  const std::string xml = invoiceXml(InvoiceXml{});
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    // Searching goes on behind the inserted text, so a replacement that contains the searched text
    // cannot loop for ever.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
    return s;
  };
  std::string renamed =
      replaced(replaced(replaced(xml, "rsm:", "inv:"), "ram:", "a:"), "udt:", "u:");
  // The declarations need a pass of their own: they read "xmlns:rsm=" with an equals sign, which
  // the search for "rsm:" above does not match.
  renamed = replaced(renamed, "xmlns:rsm=", "xmlns:inv=");
  renamed = replaced(renamed, "xmlns:ram=", "xmlns:a=");
  renamed = replaced(renamed, "xmlns:udt=", "xmlns:u=");
  // The aggregates in the default namespace, the root under its own prefix.
  std::string defaulted = replaced(replaced(xml, "ram:", ""), "xmlns:ram=", "xmlns=");
  // Makes sure the replacement took effect; otherwise the comparison below could pass on an
  // unchanged document.
  EXPECT_NE(defaulted.find("xmlns=\"urn:un:unece:uncefact:data:standard:Reusable"),
            std::string::npos);

  EXPECT_EQ(EInvoiceReader::parse(renamed), expectedDefault(Syntax::cii));
  EXPECT_EQ(EInvoiceReader::parse(defaulted), expectedDefault(Syntax::cii));

  // A declaration deeper down binds the prefix anew for its subtree.
  std::string rebound = replaced(xml, "<ram:SellerTradeParty>",
                                 "<ram:SellerTradeParty xmlns:ram=\"urn:example:other\">");
  std::optional<EInvoice> e = EInvoiceReader::parse(rebound);
  ASSERT_TRUE(e);
  // Inside the seller's element the prefix now means another namespace, so the name there no
  // longer counts. The buyer stands outside that subtree and is read as before.
  EXPECT_EQ(e->sellerName, std::nullopt);
  EXPECT_EQ(e->buyerName, "Erika Mustermann");

  // Right names in the wrong namespaces are no invoice.
  EXPECT_EQ(
      EInvoiceReader::parse(replaced(xml, "CrossIndustryInvoice:100", "CrossIndustryInvoice:99")),
      std::nullopt);
  std::string undeclared = replaced(xml, "xmlns:ram=", "xmlns:other=");
  EXPECT_EQ(EInvoiceReader::parse(undeclared), std::nullopt);  // the number is unbound
  // The root keeps the namespace of the early generation while the version number of its
  // aggregates changes. A matching root alone must not be enough.
  std::string mixed = replaced(invoiceXml(of(Syntax::zugferd1)), "BusinessInformationEntity:12",
                               "BusinessInformationEntity:100");
  EXPECT_EQ(EInvoiceReader::parse(mixed), std::nullopt);
}

TEST(EInvoiceTest, AMalformedFieldIsAbsentAndTheRestCounts) {
  // Each case spoils or varies one field and looks at that field alone. The lambdas capture
  // nothing, which is what lets them convert to plain function pointers.
  struct Case {
    const char* name;
    void (*change)(InvoiceXml&);
    void (*check)(const EInvoice&);
  };
  const std::vector<Case> cases = {
      {"German decimal comma", [](InvoiceXml& x) { x.duePayable = "136,67"; },
       [](const EInvoice& e) {
         // "136,67" must not be read as 136 or 13667; the field is dropped, and amountDue() takes
         // the grand total.
         EXPECT_EQ(e.duePayable, std::nullopt);
         EXPECT_EQ(e.amountDue(), dec("136.67"));  // the grand total
       }},
      {"exponent", [](InvoiceXml& x) { x.grandTotal = "1e3"; },
       [](const EInvoice& e) { EXPECT_EQ(e.grandTotal, std::nullopt); }},
      {"impossible day", [](InvoiceXml& x) { x.issueDate = "20230229"; },
       [](const EInvoice& e) { EXPECT_EQ(e.issueDate, std::nullopt); }},
      {"short date", [](InvoiceXml& x) { x.dueDate = "202403"; },
       [](const EInvoice& e) { EXPECT_EQ(e.dueDate, std::nullopt); }},
      {"wrong check digits",
       [](InvoiceXml& x) {
         // The first account has 88 where the check digits should be 89. It is left out without
         // taking the valid second one with it.
         x.ibans = {"DE88370400440532013000", "AT611904300234573201"};
       },
       [](const EInvoice& e) {
         EXPECT_EQ(e.ibans, std::vector<std::string>{"AT611904300234573201"});
       }},
      {"any country", [](InvoiceXml& x) { x.ibans = {"pl61 1090 1014 0000 0712 1981 2874"}; },
       [](const EInvoice& e) {
         // Blanks are removed and letters raised before the IBAN is kept.
         EXPECT_EQ(e.ibans, std::vector<std::string>{"PL61109010140000071219812874"});
       }},
      {"lowercase currency", [](InvoiceXml& x) { x.currency = "eur"; },
       [](const EInvoice& e) { EXPECT_EQ(e.currency, std::nullopt); }},
      {"line without name", [](InvoiceXml& x) { x.lines[0].name = ""; },
       [](const EInvoice& e) { EXPECT_EQ(e.lines.size(), 1u); }},
      {"blank seller", [](InvoiceXml& x) { x.seller = " \n\t "; },
       [](const EInvoice& e) { EXPECT_EQ(e.sellerName, std::nullopt); }},
      {"folded name", [](InvoiceXml& x) { x.seller = "  Müller\n   & Söhne  "; },
       [](const EInvoice& e) { EXPECT_EQ(e.sellerName, "Müller & Söhne"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so that no change carries over to the next.
    InvoiceXml x;
    c.change(x);
    std::optional<EInvoice> e = EInvoiceReader::parse(invoiceXml(x));
    ASSERT_TRUE(e);
    c.check(*e);
    // Holds for every case: the invoice number is still read, so the odd field did not cost the
    // rest.
    EXPECT_EQ(e->number, "R-2024-0815");
  }

  // The early generation names the currency at the amounts only.
  InvoiceXml early = of(Syntax::zugferd1);
  std::string xml = invoiceXml(early);
  // The literal has to match what the fixture writes: if it is not found, replace() throws for the
  // position npos.
  xml.replace(xml.find("<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>"),
              std::string("<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>").size(), "");
  // The result is the full default with "EUR" still in it, which can now come from the amounts
  // alone.
  EXPECT_EQ(EInvoiceReader::parse(xml), expectedDefault(Syntax::zugferd1));
}

TEST(EInvoiceTest, TakesTheTaxTotalInTheInvoiceCurrency) {
  std::string xml = invoiceXml(InvoiceXml{});
  const std::string total = "<ram:TaxTotalAmount currencyID=\"EUR\">21.82</ram:TaxTotalAmount>";
  // The total in dollars is put in front of the one in euros, so a reader that takes the first
  // would give 23.50.
  xml.replace(xml.find(total), total.size(),
              "<ram:TaxTotalAmount currencyID=\"USD\">23.50</ram:TaxTotalAmount>" + total);
  EXPECT_EQ(EInvoiceReader::parse(xml)->taxTotal, dec("21.82"));
}

TEST(EInvoiceTest, AnythingButACiiInvoiceIsNone) {
  const std::string good = invoiceXml(InvoiceXml{});
  InvoiceXml unnumbered;
  unnumbered.number = "";
  // The "too large" case is a valid invoice followed by blanks, which XML allows after the root,
  // so its size is the only reason to refuse it. "truncated" and "unclosed element" start out well
  // formed and fail at the end.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not XML", "%PDF-1.4 binary \x01\x02\xff"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"unclosed element", "<rsm:CrossIndustryInvoice xmlns:rsm=\"x\"><a>"},
      {"other XML",
       "<?xml version=\"1.0\"?><Invoice xmlns=\"urn:oasis:names:specification:ubl:"
       "schema:xsd:Invoice-2\"><ID>1</ID></Invoice>"},
      {"no invoice number", invoiceXml(unnumbered)},
      {"too large", good + std::string(EInvoiceReader::maximumBytes, ' ')},
  };
  for (const auto& [name, xml] : cases) {
    EXPECT_EQ(EInvoiceReader::parse(xml), std::nullopt) << name;
  }
}

// A file whose content must never show up anywhere.
class SecretFile {
 public:
  SecretFile()
      : path_(fs::temp_directory_path() / ("pendro-secret-" + std::to_string(::getpid()))) {
    // The unnamed stream closes at the end of the statement, so the text is on disk before a test
    // uses the path.
    std::ofstream(path_) << "GEHEIMNIS-4711";
  }
  ~SecretFile() { fs::remove(path_); }
  std::string uri() const { return "file://" + path_.string(); }

 private:
  fs::path path_;
};

TEST(EInvoiceTest, RefusesDocumentTypeDeclarations) {
  SecretFile secret;
  const std::string good = invoiceXml(InvoiceXml{});
  // A document type declaration belongs between the XML declaration and the root. The position is
  // taken from the default fixture and holds for the altered ones too, as the seller's name comes
  // after it.
  const size_t root = good.find("<rsm:CrossIndustryInvoice");
  auto withDoctype = [&](const std::string& doctype, const std::string& seller) {
    InvoiceXml x;
    // The seller is left empty in the fixture and written by hand below, so that "&c;" gets into
    // the XML as an entity reference and not as escaped text.
    x.seller = "";
    std::string xml = invoiceXml(x);
    xml.insert(root, doctype);
    const std::string party = "<ram:SellerTradeParty>";
    xml.insert(xml.find(party) + party.size(), "<ram:Name>" + seller + "</ram:Name>");
    return xml;
  };
  // The second case uses no entity at all, so the declaration itself must be the reason to refuse.
  // The third would grow to no more than 640 characters (10, then 8 times 10, then 8 times 80),
  // far too few for a size limit to explain the refusal.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"external entity", withDoctype("<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY xxe SYSTEM \"" +
                                          secret.uri() + "\">]>\n",
                                      "&xxe;")},
      {"external DTD",
       withDoctype("<!DOCTYPE rsm:CrossIndustryInvoice SYSTEM \"http://192.0.2.1/cii.dtd\">\n",
                   "Muster")},
      {"entity expansion",
       withDoctype("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                   "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n",
                   "&c;")},
  };
  for (const auto& [name, xml] : cases) {
    EXPECT_EQ(EInvoiceReader::parse(xml), std::nullopt) << name;
  }

  // Without a declaration an entity reference stays what it is.
  InvoiceXml bare;
  bare.seller = "";
  std::string xml = invoiceXml(bare);
  const std::string party = "<ram:SellerTradeParty>";
  xml.insert(xml.find(party) + party.size(), "<ram:Name>&xxe;</ram:Name>");
  std::optional<EInvoice> e = EInvoiceReader::parse(xml);
  // Leaves open whether the reader gives an invoice or a name here; if there is a name, the
  // content of the file must not be in it.
  if (e && e->sellerName) {
    EXPECT_EQ(e->sellerName->find("GEHEIMNIS"), std::string::npos);
  }
}

TEST(EInvoiceTest, PaymentMethodsAndTheSourceNote) {
  // A code without a mapping, such as 48 or an empty one, gives no method instead of a guess.
  const std::vector<std::pair<const char*, std::optional<std::string_view>>> codes = {
      {"30", "Überweisung"}, {"31", "Überweisung"}, {"42", "Überweisung"}, {"58", "Überweisung"},
      {"49", "Lastschrift"}, {"59", "Lastschrift"}, {"10", "Bar"},         {"48", std::nullopt},
      {"1", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& [code, method] : codes) {
    EXPECT_EQ(EInvoiceReader::paymentMethod(code), method) << code;
  }
  EInvoice e = expectedDefault(Syntax::cii);
  e.fileName = "factur-x.xml";
  EXPECT_EQ(EInvoiceReader::sourceNote(e),
            "Daten aus der eingebetteten E-Rechnung factur-x.xml "
            "(ZUGFeRD 2 / Factur-X / XRechnung (CII))");
  e.syntax = Syntax::zugferd1;
  e.fileName = "ZUGFeRD-invoice.xml";
  EXPECT_EQ(EInvoiceReader::sourceNote(e),
            "Daten aus der eingebetteten E-Rechnung ZUGFeRD-invoice.xml (ZUGFeRD 1.0)");
  // Without a name the note closes the gap as well: no double blank before the bracket.
  e.fileName = "";  // a name poppler could not hand over
  EXPECT_EQ(EInvoiceReader::sourceNote(e), "Daten aus der eingebetteten E-Rechnung (ZUGFeRD 1.0)");
}

// A document that stands in for a PDF: attachments by name, each read
// counted.
class FakeAttachments : public PdfDocument {
 public:
  struct File {
    std::string name;
    std::string data;
  };
  explicit FakeAttachments(std::vector<File> files) : files_(std::move(files)) {}
  // The reader is tested on attachments alone, so the members for creator and pages return empty
  // answers.
  std::optional<std::string> creator() const override { return std::nullopt; }
  int pageCount() const override { return 0; }
  std::unique_ptr<PdfPage> page(int) const override { return nullptr; }
  std::vector<PdfAttachment> attachments() const override {
    std::vector<PdfAttachment> out;
    for (const File& f : files_)
      out.push_back({f.name, static_cast<int64_t>(f.data.size()), std::nullopt});
    return out;
  }
  std::optional<std::string> attachmentData(size_t index, size_t maxBytes) const override {
    // Noted before the size is checked, so a refused attachment counts as read too.
    reads.push_back(files_[index].name);
    if (files_[index].data.size() > maxBytes) return std::nullopt;
    return files_[index].data;
  }
  // Mutable because attachmentData() is const in the interface and still has to keep its record.
  mutable std::vector<std::string> reads;

 private:
  std::vector<File> files_;
};

TEST(EInvoiceTest, FindsTheInvoiceAmongTheAttachments) {
  InvoiceXml other;
  other.number = "ANDERE";
  const std::string invoice = invoiceXml(InvoiceXml{});

  // Known names first, whatever their place and case.
  FakeAttachments pdf({{"anlage.xml", invoiceXml(other)},
                       {"bild.png", "\x89PNG"},
                       {"ZUGFERD-INVOICE.XML", "kaputt"},
                       {"Factur-X.xml", invoice}});
  std::optional<EInvoice> e = EInvoiceReader::read(pdf);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, "R-2024-0815");
  EXPECT_EQ(e->fileName, "Factur-X.xml");
  // The broken file under a known name is tried and passed over, and the search goes on.
  // "anlage.xml" holds a valid invoice but is never opened, as a known name has delivered before
  // its turn.
  EXPECT_EQ(pdf.reads, (std::vector<std::string>{"ZUGFERD-INVOICE.XML", "Factur-X.xml"}));

  // Else CII content under another name, looking at a few others only.
  std::vector<FakeAttachments::File> files;
  // One picture fewer than the limit, so "rechnung.xml" is the last attachment that may still be
  // looked at.
  for (size_t i = 0; i < EInvoiceReader::maximumOtherAttachments - 1; ++i) {
    files.push_back({"bild" + std::to_string(i) + ".png", "\x89PNG"});
  }
  files.push_back({"rechnung.xml", invoice});
  files.push_back({"spaet.xml", invoice});
  FakeAttachments renamed(files);
  e = EInvoiceReader::read(renamed);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->fileName, "rechnung.xml");

  // One more picture in front moves the invoice just past the limit, and it is no longer found.
  files.insert(files.begin(), {"noch-ein-bild.png", "\x89PNG"});
  FakeAttachments crowded(files);
  EXPECT_EQ(EInvoiceReader::read(crowded), std::nullopt);
  // Shows that the search stopped at the limit, and did not read everything and then give up.
  EXPECT_EQ(crowded.reads.size(), EInvoiceReader::maximumOtherAttachments);

  // An XML is read up to the size of a standalone e-invoice, not beyond.
  FakeAttachments large(
      {{"factur-x.xml", invoice + std::string(EInvoiceReader::maximumBytes, ' ')}});
  // The blanks push the file above maximumBytes, where parse() by default refuses it; read() must
  // apply the larger maximumFileBytes.
  EXPECT_TRUE(EInvoiceReader::read(large));
  FakeAttachments big(
      {{"factur-x.xml", invoice + std::string(EInvoiceReader::maximumFileBytes, ' ')}});
  EXPECT_EQ(EInvoiceReader::read(big), std::nullopt);
  FakeAttachments none({});
  EXPECT_EQ(EInvoiceReader::read(none), std::nullopt);
}

}  // namespace
}  // namespace pendro
