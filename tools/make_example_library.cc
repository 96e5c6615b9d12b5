// Writes the bundled example library: realistic German documents as small
// PDFs, each with its record and text file, and one scan without a record.
//
//   make_example_library <library folder>
//
// The output is committed under examples/library, with examples/scan-stack.pdf
// (all analysed documents' pages in one scan), examples/scans/scan-NN.pdf
// (each document once more as a fresh scan, for `pendro add`), and two
// image-only scans without any text layer: examples/scanned-stack.pdf (an
// invoice of two pages, a receipt with its card slip, a letter) and
// examples/scanned-receipt.pdf. Run this again only to change the examples.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "base/date.h"
#include "base/json.h"
#include "base/uuid.h"
#include "library/document_model.h"
#include "platform/pdf_writer_testing.h"
#include "platform/scanned_page_testing.h"

namespace fs = std::filesystem;
using namespace pendro;

namespace {

// The lines of one page, top to bottom.
struct Page {
  // An empty string is a blank line: it takes up its height in the PDF and stays as an empty line
  // in the text file.
  std::vector<std::string> lines;
};

// Helvetica 11 pt lines, 14 pt apart, from the top left of an A4 page.
std::string makePdf(const std::vector<Page>& pages) {
  testing::PdfSpec spec;
  spec.creator = "Pendro";
  for (const Page& page : pages) {
    testing::PdfPageSpec p;
    // Baseline of the first line, in points from the bottom of the page. Line k, counted from 0,
    // lies at 790 - 14k, so a page of 20 lines ends at 524. Nothing wraps or breaks to a new page:
    // a list of more than 57 lines would run below the edge and must be split into two Page
    // entries by hand.
    double y = 790;
    for (const std::string& line : page.lines) {
      p.runs.push_back(testing::PdfTextRun{56, y, 11, line, false});
      y -= 14;
    }
    spec.pages.push_back(std::move(p));
  }
  return testing::writePdf(spec);
}

// One document of the library together with the record an analysis would give it. The page text
// and the insight are written by hand side by side and nothing compares them, so a changed amount
// or date has to be changed in both.
struct Example {
  // Names the .json and .txt files under Records; empty for the document without a record.
  const char* id;
  const char* filename;
  const char* scanned;  // ISO 8601, UTC
  std::vector<Page> pages;
  // Decides whether main writes a record and a text file, and whether the pages join
  // scan-stack.pdf.
  std::optional<DocumentInsight> insight;
  // Written to the record under two keys, namedByUser and nameChosen.
  bool nameChosen = false;
};

// The result is dereferenced without a check, so the text must be a valid ISO 8601 time. The same
// goes for dec and its number.
Date at(const char* iso) { return *dates::parseIso8601(iso); }
// Noon keeps the calendar day the same in Berlin and in UTC: 12:00 is 11:00 UTC in winter and
// 10:00 UTC in summer. Midnight in Berlin would fall on the day before in UTC.
Date berlinNoon(int y, int m, int d) {
  return dates::fromCivil({y, m, d, 12, 0, 0}, "Europe/Berlin");
}
// Takes a point as the decimal sign, "125.40", while the page texts use the German comma.
Decimal dec(const char* s) { return *Decimal::parse(s); }

// Builds an insight from the parts that differ between the examples and fills in the same engine
// and version for each. Issuer, date and amount may be left empty.
DocumentInsight insight(DocumentCategory c, std::string title, std::optional<std::string> issuer,
                        std::optional<Date> date, std::optional<Decimal> amount,
                        std::string summary, std::vector<std::string> keywords, DocumentFacts facts,
                        const char* analyzed) {
  DocumentInsight i;
  i.category = c;
  i.title = std::move(title);
  i.issuer = std::move(issuer);
  i.documentDate = date;
  i.amount = amount;
  // The currency is set only along with an amount, so a document without one carries no stray
  // "EUR".
  if (amount) i.currency = "EUR";
  i.summary = std::move(summary);
  i.keywords = std::move(keywords);
  // Empty facts are left unset rather than stored as an empty object.
  if (!facts.isEmpty()) i.facts = std::move(facts);
  i.engine = DocumentInsight::Engine::rules;
  i.version = 12;
  i.analyzedAt = at(analyzed);
  return i;
}

// The order counts: it gives the scans their numbers and the stack its page order. main calls this
// three times and relies on getting the same list each time, which holds because it is built from
// constants alone.
std::vector<Example> examples() {
  std::vector<Example> out;

  // An invoice whose figures add up: 412 kWh x 0.2358 = 97.15, plus 8.23 gives 105.38 net; 19 % of
  // that is 20.02, and the total is 125.40.
  DocumentFacts strom;
  strom.references = {{"Rechnungsnummer", "2024-118734"}, {"Kundennummer", "40017731"}};
  strom.deadlines = {{"Zahlbar bis", berlinNoon(2027, 1, 29)}};
  // Only the parts of the sum stand here; the total goes into the insight's amount.
  strom.amounts = {{"Nettobetrag", dec("105.38"), "EUR"},
                   {"Umsatzsteuer 19 %", dec("20.02"), "EUR"}};
  strom.taxRate = dec("19");
  strom.iban = "DE89 3704 0044 0532 0130 00";
  strom.paymentMethod = "Überweisung";
  // The due date appears in the page text, the deadline, this step and the summary, and all four
  // must agree.
  strom.nextStep = "Bis 29.01.2027 überweisen.";
  out.push_back(
      {"6F1C2A9E-3B47-4D21-9A0C-1E5B7D3F8A42",
       "Rechnung Stadtwerke München 2026-12.pdf",
       "2026-12-10T08:12:44Z",
       {{{"Stadtwerke München GmbH",
          "Emmy-Noether-Straße 2, 80992 München",
          "",
          "Herrn Max Mustermann",
          "Lindenweg 7",
          "81375 München",
          "",
          "Rechnung                                   München, 08.12.2026",
          "Rechnungsnummer: 2024-118734      Kundennummer: 40017731",
          "",
          "Stromlieferung Abrechnungszeitraum 01.11.2026 - 30.11.2026",
          "Arbeitspreis 412 kWh x 0,2358 EUR           97,15 EUR",
          "Grundpreis                                    8,23 EUR",
          "Nettobetrag                                 105,38 EUR",
          "Umsatzsteuer 19 %                            20,02 EUR",
          "Gesamtbetrag                                125,40 EUR",
          "",
          "Bitte überweisen Sie den Betrag bis zum 29.01.2027 auf folgendes Konto:",
          "IBAN: DE89 3704 0044 0532 0130 00   BIC: COBADEFFXXX",
          "Mit freundlichen Grüßen, Ihre Stadtwerke München"}}},
       insight(DocumentCategory::invoice, "Rechnung Stadtwerke München", "Stadtwerke München",
               berlinNoon(2026, 12, 8), dec("125.40"),
               "Stromrechnung für November 2026 über 125,40 €, zahlbar bis 29.01.2027.",
               {"strom", "stadtwerke", "abrechnung", "kwh"}, strom, "2026-12-10T08:13:02Z")});

  // The items, deposit included, sum to the total: 1.19 + 2.49 + 3.29 + 14.99 + 1.51 = 23.47. The
  // printed time 18:32 in Berlin is 17:32 UTC, so the scan at 17:40 UTC comes eight minutes after
  // the purchase.
  DocumentFacts rewe;
  rewe.lineItems = {{"Vollmilch 1,5% 1L", dec("1.19")},
                    {"Bio Bananen", dec("2.49")},
                    {"Roggenbrot 750g", dec("3.29")},
                    {"Kaffee Crema 1kg", dec("14.99")},
                    {"Pfand", dec("1.51")}};
  rewe.paymentMethod = "Girocard";
  rewe.taxRate = dec("7");
  out.push_back(
      {"A3D5E7F9-1B2C-4D6E-8F01-23456789ABCD",
       "Beleg REWE 2026-11-28.pdf",
       "2026-11-28T17:40:05Z",
       {{{"REWE Markt GmbH", "Leopoldstraße 82, 80802 München", "",
          "Vollmilch 1,5% 1L                 1,19 B", "Bio Bananen                       2,49 B",
          "Roggenbrot 750g                   3,29 B", "Kaffee Crema 1kg                 14,99 B",
          "Pfand                             1,51 A", "--------------------------------------",
          "SUMME EUR                        23,47", "Geg. Girocard                EUR 23,47", "",
          "Datum: 28.11.2026   Uhrzeit: 18:32:10", "Bon-Nr.: 4711   Markt: 1234",
          "Vielen Dank für Ihren Einkauf!"}}},
       insight(DocumentCategory::receipt, "Beleg REWE", "REWE", berlinNoon(2026, 11, 28),
               dec("23.47"), "Einkauf bei REWE über 23,47 €, mit Girocard bezahlt.",
               {"lebensmittel", "einkauf", "rewe"}, rewe, "2026-11-28T17:40:21Z")});

  // The four dishes and drinks sum to 74.00. The tip of 6.50 is kept apart from the line items,
  // under amounts, and the insight's amount of 80.50 includes it.
  DocumentFacts hirsch;
  hirsch.lineItems = {{"2x Schweinebraten", dec("37.80")},
                      {"1x Käsespätzle", dec("14.50")},
                      {"3x Helles 0,5l", dec("14.70")},
                      {"2x Apfelschorle", dec("7.00")}};
  hirsch.paymentMethod = "Kreditkarte";
  hirsch.amounts = {{"Trinkgeld", dec("6.50"), "EUR"}};
  out.push_back(
      {"0B7E4C1D-9F2A-4E3B-8C5D-6A7B8C9D0E1F",
       "Bewirtung Gasthaus Zum Goldenen Hirsch.pdf",
       "2026-10-17T20:05:31Z",
       {{{"Gasthaus Zum Goldenen Hirsch", "Marktplatz 3, 82319 Starnberg",
          "Steuer-Nr. 117/123/45678", "", "Tisch 12          Bedienung: Anna",
          "2x Schweinebraten       37,80", "1x Käsespätzle          14,50",
          "3x Helles 0,5l          14,70", "2x Apfelschorle          7,00",
          "Summe                   74,00", "Trinkgeld                6,50",
          "Gesamt EUR              80,50", "Bezahlt mit Kreditkarte", "", "Datum: 17.10.2026 21:48",
          "", "Bewirtungsaufwand - Angaben nach § 4 Abs. 5 Ziff. 2 EStG",
          "Bewirtete Personen: M. Mustermann, S. Schmidt", "Anlass: Projektbesprechung"}}},
       insight(DocumentCategory::hospitality, "Bewirtung Gasthaus Zum Goldenen Hirsch",
               "Gasthaus Zum Goldenen Hirsch", berlinNoon(2026, 10, 17), dec("80.50"),
               "Bewirtung von zwei Personen zur Projektbesprechung, 80,50 € mit Trinkgeld.",
               {"bewirtung", "restaurant", "projektbesprechung"}, hirsch, "2026-10-17T20:05:50Z")});

  // The only example with two pages. Its date, 18.01.2026, stands on the second page alone, so a
  // reader of just the first would find the start of the contract but not the document date.
  DocumentFacts telekom;
  telekom.references = {{"Kundennummer", "5500 123 456"}, {"Vertragsnummer", "MF-99887766"}};
  telekom.parties = {"Telekom Deutschland GmbH", "Max Mustermann"};
  telekom.contractStart = berlinNoon(2026, 2, 1);
  telekom.minimumTerm = "24 Monate";
  telekom.noticePeriod = "3 Monate zum Ende der Mindestvertragslaufzeit";
  // Follows from the terms above: 24 months from 01.02.2026 end on 31.01.2028, and three months
  // before that is 31.10.2027. A change to the start, the term or the notice period moves this
  // date.
  telekom.deadlines = {{"Kündigung möglich bis", berlinNoon(2027, 10, 31)}};
  telekom.amounts = {{"Monatlicher Grundpreis", dec("39.95"), "EUR"}};
  telekom.paymentMethod = "Lastschrift";
  out.push_back(
      {"C9A8B7C6-D5E4-4F32-A1B0-9C8D7E6F5A4B",
       "Vertrag Telekom Mobilfunk.pdf",
       "2026-01-20T10:00:00Z",
       {{{"Telekom Deutschland GmbH", "Landgrabenweg 151, 53227 Bonn", "",
          "Auftragsbestätigung Mobilfunkvertrag MagentaMobil M", "",
          "Kundennummer: 5500 123 456   Vertragsnummer: MF-99887766",
          "Vertragspartner: Max Mustermann, Lindenweg 7, 81375 München", "",
          "Vertragsbeginn: 01.02.2026", "Mindestvertragslaufzeit: 24 Monate",
          "Kündigungsfrist: 3 Monate zum Ende der Mindestvertragslaufzeit",
          "Monatlicher Grundpreis: 39,95 EUR", "Zahlungsart: SEPA-Lastschrift"}},
        {{"Seite 2 von 2", "Allgemeine Geschäftsbedingungen (Auszug)",
          "Der Vertrag verlängert sich nach Ablauf der Mindestlaufzeit auf unbestimmte Zeit",
          "und ist dann mit einer Frist von einem Monat kündbar.", "",
          "Bonn, 18.01.2026   Telekom Deutschland GmbH"}}},
       insight(DocumentCategory::contract, "Vertrag Telekom Mobilfunk", "Telekom",
               berlinNoon(2026, 1, 18), dec("39.95"),
               "Mobilfunkvertrag MagentaMobil M ab 01.02.2026, 24 Monate Mindestlaufzeit.",
               {"mobilfunk", "vertrag", "telekom", "magentamobil"}, telekom,
               "2026-01-20T10:00:30Z"),
       true});

  // A letter that asks for money: its amount is the additional payment of 312.18, which appears
  // among the facts as well.
  DocumentFacts brief;
  brief.references = {{"Aktenzeichen", "HV-2026-0412"}};
  // The page speaks of "Einwendungen", not of "Widerspruch"; the label is the record's own
  // wording, but the date is the printed one.
  brief.deadlines = {{"Widerspruch bis", berlinNoon(2027, 2, 15)}};
  brief.amounts = {{"Nachzahlung", dec("312.18"), "EUR"}};
  brief.nextStep = "Abrechnung prüfen und bis 15.02.2027 widersprechen oder zahlen.";
  out.push_back(
      {"5E6F7A8B-9C0D-4E1F-A2B3-C4D5E6F7A8B9",
       "Brief Hausverwaltung Becker Nebenkosten.pdf",
       "2026-12-02T09:30:12Z",
       {{{"Hausverwaltung Becker GmbH",
          "Sendlinger Straße 21, 80331 München",
          "",
          "Einschreiben",
          "Herrn Max Mustermann",
          "Lindenweg 7",
          "81375 München",
          "",
          "München, 28.11.2026",
          "Aktenzeichen: HV-2026-0412",
          "",
          "Betriebskostenabrechnung 2025",
          "",
          "Sehr geehrter Herr Mustermann,",
          "anbei erhalten Sie die Betriebskostenabrechnung für das Jahr 2025.",
          "Es ergibt sich eine Nachzahlung von 312,18 EUR.",
          "Einwendungen gegen die Abrechnung richten Sie bitte bis zum 15.02.2027 an uns.",
          "",
          "Mit freundlichen Grüßen",
          "Hausverwaltung Becker GmbH"}}},
       insight(DocumentCategory::letter, "Brief Hausverwaltung Becker", "Hausverwaltung Becker",
               berlinNoon(2026, 11, 28), dec("312.18"),
               "Betriebskostenabrechnung 2025 mit Nachzahlung von 312,18 €; Widerspruch bis "
               "15.02.2027.",
               {"nebenkosten", "betriebskosten", "einschreiben", "hausverwaltung"}, brief,
               "2026-12-02T09:30:40Z")});

  // Gross pay less the deductions gives the payout: 4850.00 - 812.41 - 0.00 - 924.95 = 3112.64.
  // The payout is the insight's amount, and the gross figure is found only in the facts.
  DocumentFacts gehalt;
  gehalt.references = {{"Personalnummer", "00427"}};
  gehalt.amounts = {{"Gesamtbrutto", dec("4850.00"), "EUR"},
                    {"Auszahlungsbetrag", dec("3112.64"), "EUR"}};
  gehalt.iban = "DE02 1203 0000 0000 2020 51";
  out.push_back(
      {"D1E2F3A4-B5C6-4D7E-8F90-A1B2C3D4E5F6",
       "Gehalt Muster Software November 2026.pdf",
       "2026-11-30T16:20:00Z",
       {{{"Muster Software GmbH", "Personalabteilung, Isartorplatz 1, 80331 München", "",
          "Verdienstabrechnung November 2026", "Personalnummer: 00427   Steuerklasse: 1", "",
          "Grundgehalt                               4.850,00 EUR",
          "Gesamtbrutto                              4.850,00 EUR",
          "Lohnsteuer                                  812,41 EUR",
          "Solidaritätszuschlag                          0,00 EUR",
          "Sozialversicherung AN-Anteil                924,95 EUR",
          "Auszahlungsbetrag                         3.112,64 EUR", "",
          "Überweisung auf IBAN DE02 1203 0000 0000 2020 51 am 28.11.2026"}}},
       insight(DocumentCategory::payslip, "Gehalt Muster Software", "Muster Software",
               berlinNoon(2026, 11, 28), dec("3112.64"),
               "Verdienstabrechnung November 2026, Auszahlung 3.112,64 €.",
               {"gehalt", "verdienstabrechnung", "lohnsteuer"}, gehalt, "2026-11-30T16:20:15Z")});

  // A fresh scan the host application has not analysed yet: no record.
  out.push_back(
      {"",
       "Scan 2026-12-14 19.02.37.pdf",
       "2026-12-14T18:02:37Z",
       {{{"Deutsche Rentenversicherung Bund", "10704 Berlin", "", "Renteninformation 2026", "",
          "Ihre bisher erreichte Rentenanwartschaft entspräche einer monatlichen Rente von "
          "1.234,56 EUR."}}},
       std::nullopt});
  // Seven examples: six with an insight and, last, the one without.
  return out;
}

// Lines from the top left of a page of the given size: (text, size, bold,
// extra space above).
struct Line {
  std::string text;
  // In points. The defaults let a plain body line be written as its text alone.
  double size = 11;
  bool bold = false;
  // Points moved down before this line is drawn, on top of the distance the line before it leaves.
  double gapBefore = 0;
};

// Lays out one page of any size, where makePdf has one fixed layout. The result is a page
// description, which scannedPdf turns into an image. Lines are neither wrapped nor checked against
// the page's width or height, so the caller chooses texts and sizes that fit.
testing::PdfPageSpec textPage(double width, double height, double left,
                              const std::vector<Line>& lines) {
  testing::PdfPageSpec p;
  p.mediaBox = {0, 0, width, height};
  // The first baseline lies 48 points below the top edge, less that line's own gap.
  double y = height - 48;
  for (const Line& l : lines) {
    y -= l.gapBefore;
    p.runs.push_back({left, y, l.size, l.text, l.bold});
    // The step depends on the line just drawn: 11 points leave 15.95 below them. On the receipt of
    // height 420 the heading of size 12 sits at 372, the address of size 8 at 354.6, and the date,
    // with its gap of 10, at 333.
    y -= l.size * 1.45;
  }
  return p;
}

// Till rolls are 80 mm wide.
constexpr double kRollWidth = 226.8;

// The pages of a stack fed through a scanner in one go: an invoice of two
// pages with page counters, a bakery receipt paid by card with the card
// slip, and a letter.
std::vector<testing::PdfPageSpec> scannedStackPages() {
  // The position in this list matters: main takes the bakery receipt out again by its index 2.
  std::vector<testing::PdfPageSpec> pages;
  // The four items sum to the carried amount: 380 + 165 + 89 + 46 = 680.
  pages.push_back(
      textPage(595, 842, 64,
               {{"Elektro Brandt GmbH · Karl-Liebknecht-Straße 12 · 04107 Leipzig", 9},
                {"Herrn Max Mustermann", 11, false, 30},
                {"Lindenweg 7"},
                {"81375 München"},
                {"Rechnung", 22, true, 36},
                {"Rechnungsnummer: 2026-0417", 11, false, 8},
                {"Rechnungsdatum: 03.12.2026"},
                {"Seite 1 von 2"},
                {"Pos.  Leistung                                        Betrag", 11, true, 20},
                {"1     Austausch Sicherungskasten                  380,00 EUR"},
                {"2     Arbeitszeit Elektromeister, 3 Stunden       165,00 EUR"},
                {"3     Fehlerstromschutzschalter 40 A               89,00 EUR"},
                {"4     Kleinmaterial und Anfahrt                    46,00 EUR"},
                {"Übertrag                                          680,00 EUR", 11, true, 12}}));
  // Belongs to the page before by the invoice number, the page counter and the 680.00 carried
  // over. With item 5 the net sum is 735.00, 19 % tax is 139.65, and the total is 874.65.
  pages.push_back(
      textPage(595, 842, 64,
               {{"Elektro Brandt GmbH · Karl-Liebknecht-Straße 12 · 04107 Leipzig", 9},
                {"Rechnung 2026-0417", 11, true, 30},
                {"Seite 2 von 2"},
                {"Übertrag                                          680,00 EUR", 11, false, 20},
                {"5     Prüfung nach DGUV V3                        55,00 EUR"},
                {"Nettobetrag                                       735,00 EUR", 11, false, 12},
                {"Umsatzsteuer 19 %                                 139,65 EUR"},
                {"Gesamtbetrag                                      874,65 EUR", 12, true},
                {"Bitte überweisen Sie den Betrag bis zum 17.12.2026.", 11, false, 20},
                {"IBAN: DE44 8605 5592 1090 2233 44   BIC: WELADE8LXXX"}}));
  // 1.60 + 2.90 + 1.80 = 6.30. The tax is contained in that sum, not added: 6.30 x 7 / 107 = 0.41.
  pages.push_back(textPage(kRollWidth, 420, 14,
                           {{"Bäckerei Sonnenschein", 12, true},
                            {"Hauptstraße 5, 81375 München", 8},
                            {"Datum: 05.12.2026  08:14", 9, false, 10},
                            {"Bon-Nr.: 58213", 9},
                            {"2 x Laugenbrezel       1,60", 9, false, 10},
                            {"Cappuccino             2,90", 9},
                            {"Butter-Croissant       1,80", 9},
                            {"SUMME EUR              6,30", 10, true, 8},
                            {"Gegeben girocard       6,30", 9},
                            {"MwSt 7 %               0,41", 8, false, 8},
                            {"Vielen Dank für Ihren Einkauf!", 8, false, 10}}));
  // Repeats the shop, date, time and amount of the receipt before it. These shared details are
  // what mark the two pages as one document, so they must be changed together.
  pages.push_back(textPage(kRollWidth, 300, 14,
                           {{"Kundenbeleg", 12, true},
                            {"Bäckerei Sonnenschein", 9, false, 6},
                            {"Terminal-ID 68291735", 8},
                            {"Datum: 05.12.2026  08:14", 9, false, 8},
                            {"girocard kontaktlos", 9},
                            {"SUMME EUR              6,30", 10, true, 8},
                            {"Zahlung erfolgt", 10, true, 8}}));
  // Has the same addressee as the invoice, so the name and address alone do not tell the two
  // documents apart; the sender, the date and the reference do.
  pages.push_back(
      textPage(595, 842, 64,
               {{"Landeshauptstadt München", 12, true},
                {"Kreisverwaltungsreferat · Ruppertstraße 19 · 80466 München", 9},
                {"Herrn Max Mustermann", 11, false, 30},
                {"Lindenweg 7"},
                {"81375 München"},
                {"München, 08.12.2026", 11, false, 24},
                {"Aktenzeichen: KVR-II/23-7781"},
                {"Ihr Antrag auf einen Bewohnerparkausweis", 12, true, 20},
                {"Sehr geehrter Herr Mustermann,", 11, false, 14},
                {"Ihr Antrag vom 28.11.2026 ist bei uns eingegangen. Der Ausweis für das"},
                {"Parkgebiet Sendling wird Ihnen nach Zahlung der Gebühr zugesandt."},
                {"Bitte reichen Sie bis zum 05.01.2027 eine Kopie Ihrer Zulassung nach."},
                {"Mit freundlichen Grüßen", 11, false, 14},
                {"Ihr Kreisverwaltungsreferat"}}));
  return pages;
}

// Each page made an image, as a scanner without text recognition delivers
// it.
std::string scannedPdf(const std::vector<testing::PdfPageSpec>& pages) {
  testing::PdfSpec spec;
  spec.creator = "Pendro";
  // A fixed start, counted up per page, gives each page of a file its own seed and each run the
  // same ones. Counting restarts per file: the receipt gets 20261207 as the third page of the
  // stack, but 20261205 in its own file.
  uint32_t seed = 20261205;
  for (const testing::PdfPageSpec& page : pages)
    spec.pages.push_back(testing::scannedPage(page, seed++));
  return testing::writePdf(spec);
}

// Replaces an existing file, so the tool can run again over its own output. The folder must
// already be there; main creates each one before writing into it.
void writeFile(const fs::path& p, const std::string& bytes) {
  // Binary mode keeps line feeds inside the PDF bytes as they are, so the file's size matches the
  // byteCount in the record.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The text of a document for its .txt file, taken from the lines the PDF is drawn from, so both
// agree. No line feed follows the last line.
std::string pageText(const std::vector<Page>& pages) {
  std::string text;
  for (size_t p = 0; p < pages.size(); ++p) {
    // Pages are set apart by one blank line. A page may hold blank lines of its own, so this is no
    // unique mark of a page break.
    if (p > 0) text += "\n\n";
    for (size_t l = 0; l < pages[p].lines.size(); ++l) {
      if (l > 0) text += "\n";
      text += pages[p].lines[l];
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is taken; otherwise nothing is written and the exit status is 2.
  if (argc != 2) {
    std::cerr << "usage: make_example_library <library folder>\n";
    return 2;
  }
  fs::path root = argv[1];
  // Also creates missing folders above, so the parent of the library exists when the stacks are
  // written there.
  fs::create_directories(root / "Documents");
  fs::create_directories(root / "Records");
  // A stack of several documents in one scan, for the page separation.
  std::vector<Page> stack;
  // Joins the six analysed examples to seven pages, as the contract has two. The scan without an
  // insight stays out.
  for (const Example& e : examples()) {
    if (e.insight) stack.insert(stack.end(), e.pages.begin(), e.pages.end());
  }
  // Beside the library folder, not inside it: for examples/library this is
  // examples/scan-stack.pdf.
  writeFile(root.parent_path() / "scan-stack.pdf", makePdf(stack));
  std::vector<testing::PdfPageSpec> scannedStack = scannedStackPages();
  writeFile(root.parent_path() / "scanned-stack.pdf", scannedPdf(scannedStack));
  // Index 2 is the bakery receipt, after the two pages of the invoice; its card slip is left out.
  writeFile(root.parent_path() / "scanned-receipt.pdf", scannedPdf({scannedStack[2]}));
  fs::path scans = root.parent_path() / "scans";
  fs::create_directories(scans);
  int n = 0;
  // Here the example without an insight takes part as well. Numbers start at 01 and follow the
  // order of examples(), so the contract, fourth in the list, becomes scan-04.pdf, and inserting
  // an example renumbers those after it.
  for (const Example& e : examples()) {
    char name[32];
    std::snprintf(name, sizeof name, "scan-%02d.pdf", ++n);
    writeFile(scans / name, makePdf(e.pages));
  }
  for (const Example& e : examples()) {
    // Kept in a variable because the record needs its size in bytes.
    std::string pdf = makePdf(e.pages);
    writeFile(root / "Documents" / e.filename, pdf);
    // A document without an insight ends here, with its PDF in Documents and nothing in Records.
    if (!e.insight) continue;
    // "date" is the time of the scan; the date printed on the document is inside the insight. Page
    // and byte counts come from the PDF just made, so they cannot drift from it.
    json::Value record = json::Value::object({
        {"id", json::Value::string(e.id)},
        {"filename", json::Value::string(e.filename)},
        {"date", jsonform::date(at(e.scanned))},
        {"pageCount", json::Value::integer(static_cast<int64_t>(e.pages.size()))},
        {"insight", toJson(*e.insight)},
        {"namedByUser", json::Value::boolean(e.nameChosen)},
        {"nameChosen", json::Value::boolean(e.nameChosen)},
        {"byteCount", json::Value::integer(static_cast<int64_t>(pdf.size()))},
    });
    // The record and the text file share the id as their name, while the PDF goes by its file
    // name; the record's "filename" is the link between them.
    writeFile(root / "Records" / (std::string(e.id) + ".json"),
              json::write(record, {.escapeSlash = true}));
    writeFile(root / "Records" / (std::string(e.id) + ".txt"), pageText(e.pages));
  }
  return 0;
}
