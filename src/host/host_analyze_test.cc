// Black-box tests of pendro analyze: the dossier and the insight of scans
// with a text layer and without, of e-invoices and of texts read
// elsewhere, and the files it cannot analyse.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "host/host_testing.h"
#include "platform/pdf_embedded_files.h"
#include "understanding/e_invoice_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::HostTest;
using testing::ProcessResult;

using testing::kExamples;

// Compares both output forms in full, so a changed heading, keyword or key order fails here. The
// dossier takes its title from the file name (scan-05), while the JSON title is built from kind,
// sender and date. The letter's 312,18 EUR and its date 15.02.2027 appear in the text block alone:
// the expected dossier has no betrag line and no Fristen section, and the JSON has empty amounts
// and deadlines. The engine version 12 also stands in the image and text tests below, so raising
// it means changing all of them together.
TEST_F(HostTest, AnalyzeScanWithTextLayer) {
  const std::string scan = kExamples + "scans/scan-05.pdf";
  EXPECT_TRUE(hasStreams(pendro({"analyze", scan, "--now", "2026-12-15"}),
                         "---\n"
                         "title: \"scan-05\"\n"
                         "art: Brief\n"
                         "absender: \"Hausverwaltung Becker\"\n"
                         "datum: 2026-11-28\n"
                         "seiten: 1\n"
                         "gescannt: 2026-12-15\n"
                         "---\n"
                         "\n"
                         "# scan-05\n"
                         "\n"
                         "## Eckdaten\n"
                         "\n"
                         "| Feld | Wert |\n"
                         "|---|---|\n"
                         "| Art | Brief |\n"
                         "| Absender | Hausverwaltung Becker |\n"
                         "| Datum | 28.11.2026 |\n"
                         "| Aktenzeichen | HV-2026-0412 |\n"
                         "\n"
                         "## Text (auf dem Ger\u00e4t erkannt)\n"
                         "\n"
                         "```text\n"
                         "Hausverwaltung Becker GmbH\n"
                         "Sendlinger Stra\u00dfe 21, 80331 M\u00fcnchen\n"
                         "Einschreiben\n"
                         "Herrn Max Mustermann\n"
                         "Lindenweg 7\n"
                         "81375 M\u00fcnchen\n"
                         "M\u00fcnchen, 28.11.2026\n"
                         "Aktenzeichen: HV-2026-0412\n"
                         "Betriebskostenabrechnung 2025\n"
                         "Sehr geehrter Herr Mustermann,\n"
                         "anbei erhalten Sie die Betriebskostenabrechnung f\u00fcr das Jahr 2025.\n"
                         "Es ergibt sich eine Nachzahlung von 312,18 EUR.\n"
                         "Einwendungen gegen die Abrechnung richten Sie bitte bis zum 15.02.2027 "
                         "an uns.\n"
                         "Mit freundlichen Gr\u00fc\u00dfen\n"
                         "Hausverwaltung Becker GmbH\n"
                         "```\n",
                         "", 0));
  // The insight exactly as a record stores it; --now fixes the time of the
  // analysis too (2026-12-15 12:00 in Berlin).
  EXPECT_TRUE(hasStreams(
      pendro({"analyze", "--json", scan, "--now", "2026-12-15"}),
      "{\"category\":\"letter\",\"title\":\"Brief Hausverwaltung Becker 2026-11-28\","
      "\"issuer\":\"Hausverwaltung "
      "Becker\",\"documentDate\":817556400,\"documentDateISO\":\"2026-11-28T11:00:00Z\","
      "\"keywords\":["
      "\"Hausverwaltung Becker\",\"M\u00fcnchen\",\"Becker\",\"Betriebskostenabrechnung\","
      "\"Hausverwaltung\",\"Mustermann\"],\"facts\":{\"references\":[{\"label\":"
      "\"Aktenzeichen\",\"value\":\"HV-2026-0412\"}],\"deadlines\":[],\"amounts\":[],"
      "\"parties\":[],\"lineItems\":[]},\"engine\":\"rules\",\"version\":12,"
      "\"analyzedAt\":819025200,\"analyzedAtISO\":\"2026-12-15T11:00:00Z\"}\n",
      "", 0));
}

// With no text layer to read, the words have to be recognised from the image, so this exact
// comparison also depends on the recognition: one misread character in a keyword or in the total
// breaks it. Dates are stored as seconds since 2001-01-01 UTC beside their ISO form, at noon in
// Berlin. 818161200 is 2026-12-05T11:00:00Z, exactly 7 * 86400 seconds after the 817556400 of the
// letter dated 2026-11-28 above. Amounts lose trailing zeros in JSON: 6.3, not 6.30.
TEST_F(HostTest, AnalyzeImageOnlyScan) {
  EXPECT_TRUE(hasStreams(
      pendro({"analyze", kExamples + "scanned-receipt.pdf", "--json", "--now", "2026-12-15"}),
      "{\"category\":\"receipt\",\"title\":\"Beleg B\u00e4ckerei Sonnenschein 2026-12-05\","
      "\"issuer\":\"B\u00e4ckerei "
      "Sonnenschein\",\"documentDate\":818161200,\"documentDateISO\":\"2026-12-05T11:00:00Z\","
      "\"amount\":6.3,"
      "\"currency\":\"EUR\",\"keywords\":[\"B\u00e4ckerei Sonnenschein\",\"Bon-Nr\","
      "\"Butter-Croissant\",\"B\u00e4ckerei\",\"Cappuccino\",\"Datum\"],\"facts\":{\"references\":["
      "],"
      "\"deadlines\":[],\"amounts\":[{\"label\":\"Gesamt\",\"amount\":6.3,\"currency\":\"EUR\"}],"
      "\"taxRate\":7,\"paymentMethod\":\"girocard\",\"parties\":[],\"lineItems\":[]},"
      "\"engine\":\"rules\",\"version\":12,\"analyzedAt\":819025200,\"analyzedAtISO\":\"2026-12-"
      "15T11:00:00Z\"}\n",
      "", 0));
}

// Runs the same PDF through both output forms: the dossier must name the attachment its data came
// from, the JSON must not.
TEST_F(HostTest, AnalyzeSaysWhenTheDataCameFromAnEInvoice) {
  testing::PdfFileAttachment xml;
  xml.name = "factur-x.xml";
  // No field is set here, so the issuer, number and amount expected below are the defaults of
  // InvoiceXml; changing those defaults means changing this test.
  xml.data = testing::invoiceXml(testing::InvoiceXml{});
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the program is started on it.
  std::ofstream(fx_.dir() / "rechnung.pdf", std::ios::binary) << testing::eInvoicePdf({xml});
  ProcessResult r = pendro({"analyze", "rechnung.pdf", "--now", "2024-03-20"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string note =
      "Daten aus der eingebetteten E-Rechnung factur-x.xml (ZUGFeRD 2 / Factur-X / XRechnung "
      "(CII))";
  // The line feeds around the note pin its place: directly below the heading and before the
  // Eckdaten.
  EXPECT_NE(r.out.find("\n# rechnung\n\n" + note + "\n\n## Eckdaten\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("| Rechnungsnr. | R-2024-0815 |\n"), std::string::npos) << r.out;

  // The JSON form is the insight alone, as the record stores it.
  r = pendro({"analyze", "rechnung.pdf", "--now", "2024-03-20", "--json"});
  EXPECT_EQ(r.status, 0);
  std::optional<json::Value> insight = json::parse(r.out);
  // Has to be an ASSERT, as the lines below dereference the optional.
  ASSERT_TRUE(insight) << r.out;
  EXPECT_EQ(insight->find("issuer")->stringValue(), "M\u00fcller");
  // Compared as text, so the digits must be exactly those written; no floating-point rounding can
  // blur the cents.
  EXPECT_EQ(insight->find("amount")->numberText(), "136.67");
  EXPECT_NE(r.out.find("{\"label\":\"Rechnungsnr.\",\"value\":\"R-2024-0815\"}"), std::string::npos)
      << r.out;
  // The search is case-sensitive and looks for the wording of the note, which belongs to the
  // dossier alone.
  EXPECT_EQ(r.out.find("E-Rechnung"), std::string::npos);
}

TEST_F(HostTest, AnalyzeTextsReadElsewhere) {
  // Pages separated by form feeds, each trimmed, as the reader takes them.
  testing::ProcessOptions o = options();
  // The input holds two form feeds but counts as two pages: nothing follows the last one, and that
  // empty rest adds no page. The space before "Seite 2" is trimmed, and the pages are joined by a
  // blank line in the text block.
  o.input =
      "Stadtwerke Musterstadt GmbH\nRechnung\nRechnungsnummer: RE-2024-0815\nDatum: "
      "12.03.2024\nGesamtbetrag 119,00 EUR\n\f Seite 2 von 2\nZahlbar bis 26.03.2024\n\f";
  // Standard input has no file name, so "Standardeingabe" serves as the title. The due date stands
  // on the second page and the amount on the first, which shows that facts are gathered across
  // pages. The amount is written as "119 EUR" in the front matter but as "119,00 €" in the table.
  EXPECT_TRUE(hasStreams(
      testing::runProcess(PENDRO_PATH, {"analyze", "--text", "-", "--now", "2024-03-20"}, o),
      "---\n"
      "title: \"Standardeingabe\"\n"
      "art: Rechnung\n"
      "absender: \"Stadtwerke Musterstadt\"\n"
      "datum: 2024-03-12\n"
      "betrag: 119 EUR\n"
      "seiten: 2\n"
      "gescannt: 2024-03-20\n"
      "---\n"
      "\n"
      "# Standardeingabe\n"
      "\n"
      "## Eckdaten\n"
      "\n"
      "| Feld | Wert |\n"
      "|---|---|\n"
      "| Art | Rechnung |\n"
      "| Absender | Stadtwerke Musterstadt |\n"
      "| Datum | 12.03.2024 |\n"
      "| Rechnungsnr. | RE-2024-0815 |\n"
      "| Gesamt | 119,00 \u20ac |\n"
      "\n"
      "## Fristen\n"
      "\n"
      "- Zahlung f\u00e4llig: 26.03.2024\n"
      "\n"
      "## Text (auf dem Ger\u00e4t erkannt)\n"
      "\n"
      "```text\n"
      "Stadtwerke Musterstadt GmbH\n"
      "Rechnung\n"
      "Rechnungsnummer: RE-2024-0815\n"
      "Datum: 12.03.2024\n"
      "Gesamtbetrag 119,00 EUR\n"
      "\n"
      "Seite 2 von 2\n"
      "Zahlbar bis 26.03.2024\n"
      "```\n",
      "", 0));

  std::ofstream(fx_.dir() / "bon.txt") << "REWE Markt GmbH\nSUMME EUR 23,47\nDatum: 28.11.2026\n";
  // Opening the stream and dropping it at once creates an empty file.
  std::ofstream(fx_.dir() / "leer.txt");
  // Several files give one JSON object per line, in the order of the arguments. An empty text is
  // no error here, unlike an empty file given to add: it yields the bare insight with the title
  // "Dokument" and status 0.
  EXPECT_TRUE(hasStreams(
      pendro({"analyze", "--text", "bon.txt", "leer.txt", "--json", "--now", "2026-12-15"}),
      "{\"category\":\"other\",\"title\":\"Dokument REWE Markt 2026-11-28\",\"issuer\":\"REWE "
      "Markt\",\"documentDate\":817556400,\"documentDateISO\":\"2026-11-28T11:00:00Z\","
      "\"keywords\":[\"REWE Markt\",\"Datum\",\"Markt\","
      "\"SUMME\"],\"facts\":{\"references\":[],\"deadlines\":[],\"amounts\":[{\"label\":"
      "\"Gesamt\",\"amount\":23.47,\"currency\":\"EUR\"}],\"parties\":[],\"lineItems\":[]},"
      "\"engine\":\"rules\",\"version\":12,\"analyzedAt\":819025200,\"analyzedAtISO\":\"2026-12-"
      "15T11:00:00Z\"}\n"
      "{\"category\":\"other\",\"title\":\"Dokument\",\"keywords\":[],\"facts\":{"
      "\"references\":[],\"deadlines\":[],\"amounts\":[],\"parties\":[],\"lineItems\":[]},"
      "\"engine\":\"rules\",\"version\":12,\"analyzedAt\":819025200,\"analyzedAtISO\":\"2026-12-"
      "15T11:00:00Z\"}\n",
      "", 0));
}

// What cannot be analysed is reported in German; the rest is analysed.
TEST_F(HostTest, AnalyzeReportsWhatItCannotReadAndGoesOn) {
  std::ofstream(fx_.dir() / "notiz.pdf") << "kein PDF";
  // The literal is split because a hex escape takes in all hex digits that follow: "\xdfe" would
  // be read as one escape too large for a char. The byte FC never occurs in UTF-8.
  std::ofstream(fx_.dir() / "latin1.txt") << "Gr\xfc\xdf"
                                             "e";
  // 1048577 bytes, one more than 1 MB. The file is also a single line far over 4000 characters, so
  // the message expected below shows that the size is checked before the lines.
  std::ofstream(fx_.dir() / "riesig.txt") << std::string((1 << 20) + 1, 'a');
  // Facts keep the line they stand in: a line of many amounts would cost
  // time and memory in the square of its length.
  std::ofstream(fx_.dir() / "zeile.txt") << "Kopf\n"
                                         << std::string(3999, 'a') << "\u00e4\n"
                                         << std::string(4001, 'a');
  fs::copy_file(testing::kLockedPdf, fx_.dir() / "gesperrt.pdf");
  fs::create_directory(fx_.dir() / "ordner");

  // The readable scan comes last, so its output proves that three failures before it did not end
  // the run.
  ProcessResult r = pendro({"analyze", "--json", "fehlt.pdf", "notiz.pdf", "gesperrt.pdf",
                            kExamples + "scans/scan-05.pdf", "--now", "2026-12-15"});
  EXPECT_EQ(r.err,
            "fehlt.pdf: Die Datei gibt es nicht.\n"
            "notiz.pdf: keine lesbare PDF-Datei.\n"
            "gesperrt.pdf: keine lesbare PDF-Datei.\n");
  EXPECT_EQ(r.out.rfind("{\"category\":\"letter\",", 0), 0u) << r.out;
  // One failed input is enough for status 1, even though another was analysed.
  EXPECT_EQ(r.status, 1);

  testing::ProcessOptions o = options();
  o.input = "\xff\xfe";
  EXPECT_TRUE(hasStreams(testing::runProcess(PENDRO_PATH,
                                             {"analyze", "--text", "fehlt.txt", "latin1.txt",
                                              "riesig.txt", "zeile.txt", "ordner", "-"},
                                             o),
                         "",
                         "fehlt.txt: Die Datei gibt es nicht.\n"
                         "latin1.txt: Der Text ist kein UTF-8.\n"
                         "riesig.txt: Die Datei ist zu gro\u00df (h\u00f6chstens 1 MB).\n"
                         "zeile.txt: Zeile 3 ist l\u00e4nger als 4000 Zeichen.\n"
                         "ordner: Das ist ein Ordner, keine Datei.\n"
                         "Standardeingabe: Der Text ist kein UTF-8.\n",
                         1));
}

// The PDF written for an XML invoice must carry the XML itself, so the source is read first and
// compared with the attachment byte for byte.
TEST_F(HostTest, AnalyzeAnEInvoiceInXmlAndWriteItsReadablePdf) {
  const fs::path cases = fs::path(PENDRO_SOURCE_DIR) / "src/understanding/testdata/xrechnung";
  fs::copy_file(cases / "01.01a-INVOICE_ubl.xml", fx_.dir() / "rechnung.xml");
  std::ifstream in(fx_.dir() / "rechnung.xml", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  ProcessResult r = pendro({"analyze", "rechnung.xml", "--now", "2024-03-20", "--pdf", "r.pdf"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n# rechnung\n\nDaten aus der E-Rechnung rechnung.xml (XRechnung / "
                       "Peppol (UBL))\n\n## Eckdaten\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("| Art | Rechnung |\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| Rechnungsnr. | 123456XX |\n"), std::string::npos) << r.out;
  // An invoice without findings gets no section about its check; the JSON below shows the same as
  // an empty findings list.
  EXPECT_EQ(r.out.find("Pr\u00fcfung der E-Rechnung"), std::string::npos) << r.out;
  PdfEmbeddedFiles files(fx_.dir() / "r.pdf");
  // Has to be an ASSERT, as the next lines access entry 0.
  ASSERT_EQ(files.list().size(), 1u);
  EXPECT_EQ(files.list()[0].name, "rechnung.xml");
  EXPECT_EQ(files.data(0, 1u << 20), xml);

  r = pendro({"analyze", "rechnung.xml", "--now", "2024-03-20", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(",\"eInvoice\":{\"syntax\":\"UBL\",\"profile\":\"urn:cen.eu:en16931:2017#"
                       "compliant#urn:xeinkauf.de:kosit:xrechnung_3.0\",\"typeCode\":\"380\","
                       "\"kind\":\"Rechnung\",\"file\":\"rechnung.xml\",\"findings\":[]},"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"amount\":336.9,"), std::string::npos) << r.out;

  // Nothing is overwritten; --pdf takes one file.
  r = pendro({"analyze", "rechnung.xml", "--now", "2024-03-20", "--pdf", "r.pdf"});
  EXPECT_EQ(r.err, "r.pdf: Die Datei gibt es schon; sie wird nicht \u00fcberschrieben.\n");
  EXPECT_EQ(r.status, 1);
  // Two inputs with one --pdf are a usage error (status 2), not a failed input (status 1), and no
  // PDF is left behind.
  r = pendro({"analyze", "rechnung.xml", "rechnung.xml", "--pdf", "s.pdf"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(fx_.dir() / "s.pdf"));
}

TEST_F(HostTest, AnalyzeRefusesAnEInvoiceOverTwentyMegabytes) {
  std::ofstream big(fx_.dir() / "gross.xml", std::ios::binary);
  // The root element and its UBL namespace come first, so the file begins like an e-invoice and is
  // refused with the message for one, not as an unknown kind of file.
  big << "<?xml version=\"1.0\"?>\n<Invoice "
         "xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\">";
  // 20 MB is 20 * 1048576 = 20971520 bytes; the padding alone is one byte more, so the file is
  // over the limit whatever the length of the tags.
  big << std::string((20u << 20) + 1, ' ') << "</Invoice>";
  // Closed by hand because the stream lives to the end of the test: without this, the program
  // could read a file whose last bytes are still in the buffer.
  big.close();
  ProcessResult r = pendro({"analyze", "gross.xml"});
  EXPECT_EQ(r.err, "gross.xml: Die E-Rechnung ist gr\u00f6\u00dfer als 20 MB.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace pendro
