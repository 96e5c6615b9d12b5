// The analysis of whole PDFs with and without an attached e-invoice: every
// field the XML states, and PDFs without one or with hostile attachments
// analysed exactly as before.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/pdf_writer_testing.h"
#include "testing/document_dates.h"
#include "testing/temp_folder.h"
#include "understanding/document_analyzer.h"
#include "understanding/e_invoice_testing.h"
#include "understanding/sample_documents_testing.h"
#include "understanding/scripted_model_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
namespace DA = DocumentAnalyzer;
using testing::ScriptedModel;

const fs::path kSource = PENDRO_SOURCE_DIR;
const fs::path kReaderFixtures = kSource / "src/understanding/testdata/reader";
const fs::path kUnchanged = kSource / "src/understanding/testdata/e_invoice/without_attachment.txt";

Date scanned() { return testing::documentNoon(2024, 3, 10); }

constexpr const char* kReading =
    R"({"kind":"invoice","issuer":"MÜLLER & SÖHNE GMBH","title":"Büromaterial",)"
    R"("summary":"Rechnung über Büromaterial.","keywords":["Toner","Papier"],)"
    R"("nextStep":"Bis 19.03.2024 überweisen"})";

class EInvoiceAnalysisTest : public testing::TempFolderTest {};

// What an analysis stored, the moment of analysis left out.
std::string stored(DA::Analysis analysis) {
  analysis.insight.analyzedAt = Date{};
  return json::write(toJson(analysis.insight)) + "\n" + analysis.text + "\n";
}

// A letter written by the fixture writer: the writer's output for PDFs
// without attachments must not change either.
testing::PdfSpec letter() {
  testing::PdfSpec spec;
  spec.pages = {samples::stadtwerkeInvoicePage()};
  return spec;
}

// The analyses of PDFs without attachments, by the rules and by a model,
// compared with what they gave before e-invoices were read. Set
// PENDRO_WRITE_REFERENCE=1 to write the reference anew.
TEST_F(EInvoiceAnalysisTest, PdfsWithoutAttachmentAreAnalysedAsBefore) {
  const std::vector<fs::path> pdfs = {kReaderFixtures / "text_invoice.pdf",
                                      kReaderFixtures / "six_pages.pdf",
                                      save("letter.pdf", testing::writePdf(letter()))};
  std::string all;
  for (const fs::path& pdf : pdfs) {
    ScriptedModel rules(ModelAvailability::unavailable, ScriptedModel::answering(kReading));
    ScriptedModel model(ModelAvailability::available, ScriptedModel::answering(kReading));
    all += "== " + pdf.filename().string() + " (rules)\n" +
           stored(DA::analyze(pdf, scanned(), rules)) + "== " + pdf.filename().string() +
           " (model)\n" + stored(DA::analyze(pdf, scanned(), model));
  }
  if (const char* write = getenv("PENDRO_WRITE_REFERENCE"); write && std::string(write) == "1") {
    fs::create_directories(kUnchanged.parent_path());
    std::ofstream(kUnchanged, std::ios::binary) << all;
  }
  std::ifstream in(kUnchanged, std::ios::binary);
  ASSERT_TRUE(in) << kUnchanged;
  std::stringstream reference;
  reference << in.rdbuf();
  EXPECT_EQ(all, reference.str());
}

// The insight the analysis of `pdf` gave, with the e-invoice it used.
struct Analysed {
  DA::Analysis analysis;
  std::string stored;
};

DocumentInsight withoutMoment(DocumentInsight insight) {
  insight.analyzedAt = Date{};
  return insight;
}

Decimal dec(const char* s) { return *Decimal::parse(s); }

// The insight of the page alone, with the fields the default e-invoice
// states set as the overlay must set them.
DocumentInsight expectedOverlay(DocumentInsight plain,
                                EInvoice::Syntax syntax = EInvoice::Syntax::cii,
                                std::string file = "factur-x.xml") {
  DocumentInsight e = withoutMoment(std::move(plain));
  const bool early = syntax == EInvoice::Syntax::zugferd1;
  // The fixture names no address of the buyer.
  e.eInvoice = EInvoiceSource{
      early ? "ZUGFeRD1" : "CII",
      early ? "urn:ferd:CrossIndustryDocument:invoice:1p0:comfort" : "urn:cen.eu:en16931:2017",
      "380",
      "Rechnung",
      std::move(file),
      {{"BR-10", "Die Anschrift des K\u00e4ufers fehlt."}}};
  e.category = DocumentCategory::invoice;
  e.issuer = "Müller";  // the short name cuts at "&" as for every sender
  e.title = "Rechnung Müller 2024-03-05";
  e.documentDate = testing::documentNoon(2024, 3, 5);
  e.amount = dec("136.67");
  e.currency = "EUR";
  DocumentFacts& f = *e.facts;
  // The pages carry no other references and deadlines than these.
  for (const auto& r : f.references) EXPECT_EQ(r.label, "Rechnungsnr.");
  for (const auto& d : f.deadlines) EXPECT_EQ(d.label, "Zahlung fällig");
  f.references = {{"Rechnungsnr.", "R-2024-0815"}};
  f.deadlines = {{"Zahlung fällig", testing::documentNoon(2024, 3, 19)}};
  f.taxRate = dec("19");
  std::vector<DocumentFacts::Amount> amounts = {{"Netto", dec("114.85"), "EUR"},
                                                {"Umsatzsteuer", dec("21.82"), "EUR"},
                                                {"Gesamt", dec("136.67"), "EUR"}};
  for (const auto& a : f.amounts) {
    if (a.label != "Netto" && a.label != "Umsatzsteuer" && a.label != "Gesamt")
      amounts.push_back(a);
  }
  f.amounts = amounts;
  f.lineItems = {{"Druckerpapier A4, 5 Pakete", dec("24.95")}, {"Toner schwarz", dec("89.9")}};
  f.iban = "DE89 3704 0044 0532 0130 00";
  f.paymentMethod = "Überweisung";
  f.parties = {"Erika Mustermann"};
  return e;
}

testing::PdfFileAttachment attached(std::string name, std::string data) {
  testing::PdfFileAttachment a;
  a.name = std::move(name);
  a.data = std::move(data);
  return a;
}

testing::InvoiceXml ofSyntax(EInvoice::Syntax syntax) {
  testing::InvoiceXml x;
  x.syntax = syntax;
  return x;
}

TEST_F(EInvoiceAnalysisTest, TheXmlOfBothGenerationsGivesEveryField) {
  const fs::path plain = save("plain.pdf", testing::eInvoicePdf({}));
  struct Case {
    EInvoice::Syntax syntax;
    const char* name;
  };
  for (const Case& c :
       {Case{EInvoice::Syntax::cii, "factur-x.xml"}, Case{EInvoice::Syntax::cii, "xrechnung.xml"},
        Case{EInvoice::Syntax::zugferd1, "ZUGFeRD-invoice.xml"},
        Case{EInvoice::Syntax::cii, "zugferd-invoice.xml"}}) {
    SCOPED_TRACE(c.name);
    const fs::path pdf =
        save(c.name + std::string(".pdf"),
             testing::eInvoicePdf({attached(c.name, testing::invoiceXml(ofSyntax(c.syntax)))}));
    for (ModelAvailability availability :
         {ModelAvailability::unavailable, ModelAvailability::available}) {
      SCOPED_TRACE(rawValue(availability));
      ScriptedModel model(availability, ScriptedModel::answering(kReading));
      const DA::Analysis before = DA::analyze(plain, scanned(), model);
      const DA::Analysis after = DA::analyze(pdf, scanned(), model);
      ASSERT_TRUE(after.eInvoice);
      EXPECT_EQ(after.eInvoice->syntax, c.syntax);
      EXPECT_EQ(after.eInvoice->fileName, c.name);
      EXPECT_FALSE(before.eInvoice);
      EXPECT_EQ(after.text, before.text);
      EXPECT_EQ(withoutMoment(after.insight), expectedOverlay(before.insight, c.syntax, c.name));
      // The engine that ran stays, and so do its summary and keywords.
      EXPECT_EQ(after.insight.engine, before.insight.engine);
      EXPECT_EQ(after.insight.version, before.insight.version);
    }
  }
}

TEST_F(EInvoiceAnalysisTest, TheXmlWinsOverAPageThatSaysOtherwise) {
  testing::PdfPageSpec page;
  double y = 790;
  for (const char* line :
       {"Falsche Firma GmbH · Nebenweg 1 · 20095 Hamburg", "Rechnung", "Rechnungsnummer: F-2024-1",
        "Rechnungsdatum: 01.02.2024", "Nettobetrag 10,00 €", "MwSt 7 % 0,70 €",
        "Gesamtbetrag 10,70 €", "Monatlich 5,00 €", "Zahlbar bis 15.02.2024 per Lastschrift.",
        "IBAN AT61 1904 3002 3457 3201"}) {
    page.runs.push_back({72, y -= 16, 11, line});
  }
  const fs::path plain = save("plain.pdf", testing::eInvoicePdf({}, page));
  const fs::path pdf = save(
      "e.pdf", testing::eInvoicePdf({attached("factur-x.xml", testing::invoiceXml({}))}, page));
  ScriptedModel rules(ModelAvailability::unavailable, ScriptedModel::answering(kReading));
  const DA::Analysis before = DA::analyze(plain, scanned(), rules);
  ASSERT_EQ(before.insight.facts->references.size(), 1u);
  ASSERT_EQ(before.insight.facts->taxRate, dec("7"));
  const DA::Analysis after = DA::analyze(pdf, scanned(), rules);
  DocumentInsight expected = expectedOverlay(before.insight);
  // The page against the XML.
  expected.eInvoice->findings.push_back(
      {"PAGE-NUMBER", "Die Seite nennt die Rechnungsnummer F-2024-1, die E-Rechnung R-2024-0815."});
  expected.eInvoice->findings.push_back(
      {"PAGE-TOTAL", "Die Seite nennt den Betrag 10,70 \u20ac, die E-Rechnung 136,67 \u20ac."});
  EXPECT_EQ(json::write(toJson(withoutMoment(after.insight))), json::write(toJson(expected)));
  EXPECT_EQ(withoutMoment(after.insight), expected);
  // Labelled amounts the XML does not state stay behind its totals.
  EXPECT_EQ(after.insight.facts->amounts.back().label, "monatlich");
}

TEST_F(EInvoiceAnalysisTest, CreditNotesAndSeveralRates) {
  testing::PdfPageSpec page = testing::invoicePage();
  std::erase_if(page.runs, [](const auto& r) { return r.text.starts_with("Zahlbar"); });
  testing::InvoiceXml x;
  x.typeCode = "381";
  x.lines = {{"Buch", "20.00", "7.00"}, {"Lampe", "105.00", "19.00"}};
  x.taxes = {{"20.00", "1.40", "7.00"}, {"105.00", "19.95", "19.00"}};
  x.lineTotal = "125.00";
  x.taxBasisTotal = "125.00";
  x.taxTotal = "21.35";
  x.grandTotal = "146.35";
  x.duePayable = "";
  x.meansCode = "59";
  x.ibans = {};
  const fs::path plain = save("plain.pdf", testing::eInvoicePdf({}, page));
  const fs::path pdf =
      save("e.pdf", testing::eInvoicePdf({attached("factur-x.xml", testing::invoiceXml(x))}, page));
  ScriptedModel rules(ModelAvailability::unavailable, ScriptedModel::answering(kReading));
  const DA::Analysis before = DA::analyze(plain, scanned(), rules);
  const DA::Analysis after = DA::analyze(pdf, scanned(), rules);
  ASSERT_TRUE(after.eInvoice);
  EXPECT_TRUE(after.eInvoice->isCreditNote());

  DocumentInsight expected = expectedOverlay(before.insight);
  expected.amount = dec("146.35");  // no amount due: the grand total
  DocumentFacts& f = *expected.facts;
  f.deadlines.clear();  // the reader pays nothing
  f.taxRate.reset();    // two rates: none, not the page's 19
  ASSERT_EQ(before.insight.facts->taxRate, dec("19"));
  f.amounts[0].amount = dec("125");
  f.amounts[1].amount = dec("21.35");
  f.amounts[2].amount = dec("146.35");
  f.lineItems = {{"Buch", dec("20")}, {"Lampe", dec("105")}};
  f.iban = before.insight.facts->iban;  // the XML names no payee account
  f.paymentMethod = "Lastschrift";
  expected.title = "Gutschrift M\u00fcller 2024-03-05";
  expected.eInvoice->typeCode = "381";
  expected.eInvoice->kind = "Gutschrift";
  expected.eInvoice->findings.push_back({"BR-15", "Der f\u00e4llige Betrag fehlt."});
  expected.eInvoice->findings.push_back(
      {"PAGE-TOTAL", "Die Seite nennt den Betrag 136,67 \u20ac, die E-Rechnung 146,35 \u20ac."});
  EXPECT_EQ(json::write(toJson(withoutMoment(after.insight))), json::write(toJson(expected)));
  EXPECT_EQ(withoutMoment(after.insight), expected);
}

// A secret file that an external entity points at.
class Secret {
 public:
  explicit Secret(const fs::path& dir) : path_(dir / "secret.txt") {
    std::ofstream(path_) << "GEHEIMNIS-4711";
  }
  std::string uri() const { return "file://" + path_.string(); }

 private:
  fs::path path_;
};

// Hostile or useless attachments leave the analysis exactly as it is
// without them.
TEST_F(EInvoiceAnalysisTest, HostileAttachmentsChangeNothing) {
  Secret secret(dir_);
  const std::string xml = testing::invoiceXml({});
  std::string withEntity = xml;
  withEntity.insert(
      withEntity.find("<rsm:CrossIndustryInvoice"),
      "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY xxe SYSTEM \"" + secret.uri() + "\">]>\n");
  const std::string seller = "<ram:Name>Müller &amp; Söhne Büroservice GmbH</ram:Name>";
  withEntity.replace(withEntity.find(seller), seller.size(), "<ram:Name>&xxe;</ram:Name>");

  // Invoice XML beyond the limit: 50 MB stated honestly (never unpacked),
  // and a little over the limit stated as small or not at all (unpacked,
  // then refused by its real size).
  auto padded = [&](size_t bytes) {
    std::string big = xml;
    big.insert(big.find("<rsm:ExchangedDocument>"), std::string(bytes, ' '));
    return big;
  };
  const std::string over = padded(EInvoiceReader::maximumFileBytes + 1);
  testing::PdfFileAttachment lying = attached("factur-x.xml", over);
  lying.declaredSize = 2000;
  testing::PdfFileAttachment unstated = attached("zugferd-invoice.xml", over);
  unstated.declaredSize = -1;

  const std::vector<std::pair<const char*, std::vector<testing::PdfFileAttachment>>> cases = {
      {"broken XML", {attached("factur-x.xml", xml.substr(0, xml.size() - 40))}},
      {"external entity", {attached("factur-x.xml", withEntity)}},
      {"not XML", {attached("factur-x.xml", std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR")}},
      {"other XML",
       {attached("daten.xml", "<?xml version=\"1.0\"?><Bestellung><ID>7</ID></Bestellung>")}},
      {"50 MB", {attached("factur-x.xml", padded(50u << 20))}},
      {"over the limit, said to be small", {lying}},
      {"over the limit without a size", {unstated}},
  };
  const fs::path plain = save("plain.pdf", testing::eInvoicePdf({}));
  ScriptedModel rules(ModelAvailability::unavailable, ScriptedModel::answering(kReading));
  const std::string expected = stored(DA::analyze(plain, scanned(), rules));
  for (const auto& [name, attachments] : cases) {
    SCOPED_TRACE(name);
    const fs::path pdf = save("hostile.pdf", testing::eInvoicePdf(attachments));
    const DA::Analysis analysis = DA::analyze(pdf, scanned(), rules);
    EXPECT_FALSE(analysis.eInvoice);
    // Only the size stated honestly can be named.
    EXPECT_EQ(analysis.notes,
              std::string(name) == "50 MB"
                  ? std::vector<std::string>{"Die angeh\u00e4ngte E-Rechnung factur-x.xml ist "
                                             "gr\u00f6\u00dfer als 20 MB und wurde nicht gelesen."}
                  : std::vector<std::string>{});
    const std::string got = stored(analysis);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.find("GEHEIMNIS"), std::string::npos);
  }

  // Beside hostile ones, a sound e-invoice is still found.
  const fs::path mixed =
      save("mixed.pdf", testing::eInvoicePdf({attached("factur-x.xml", "kaputt"), lying,
                                              attached("rechnung-4711.xml", xml)}));
  const DA::Analysis found = DA::analyze(mixed, scanned(), rules);
  ASSERT_TRUE(found.eInvoice);
  EXPECT_EQ(found.eInvoice->fileName, "rechnung-4711.xml");
  EXPECT_EQ(found.insight.amount, dec("136.67"));

  // An XML over the size of other attachments, as long invoices are, is
  // read up to the size of a standalone e-invoice.
  const fs::path large = save(
      "large.pdf",
      testing::eInvoicePdf({attached("factur-x.xml", padded(EInvoiceReader::maximumBytes + 1))}));
  const DA::Analysis read = DA::analyze(large, scanned(), rules);
  ASSERT_TRUE(read.eInvoice);
  EXPECT_EQ(read.insight.amount, dec("136.67"));
  EXPECT_TRUE(read.notes.empty());
}

}  // namespace
}  // namespace pendro
