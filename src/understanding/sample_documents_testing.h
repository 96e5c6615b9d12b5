// German sample documents for the tests and benchmarks of the rule analysis,
// and a small stand-in for the reader's line reading that turns a text into
// a ReadDocument: numeric dates (dd.MM.yyyy, at noon in Berlin), German
// euro amounts ('12,50 €', 'EUR 1.234,00') and e-mail addresses, each with
// its trimmed line.
#ifndef PENDRO_UNDERSTANDING_SAMPLE_DOCUMENTS_TESTING_H_
#define PENDRO_UNDERSTANDING_SAMPLE_DOCUMENTS_TESTING_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/document_time_zone.h"
#include "base/regex.h"
#include "base/text.h"
#include "platform/pdf_writer_testing.h"
#include "understanding/read_document.h"

namespace pendro::samples {

// A short utility invoice as a PDF page with a text layer.
inline testing::PdfPageSpec stadtwerkeInvoicePage() {
  testing::PdfPageSpec page;
  // The runs stand in reading order, with the second number falling from 770 to 670. Only the
  // heading sets the fifth value; the other runs leave it at its default. The invoice date and the
  // later payment date are in separate runs, and the one amount is in a run of its own.
  page.runs = {{72, 770, 14, "Stadtwerke Musterstadt GmbH", true},
               {72, 740, 11, "Rechnung Nr. 4711"},
               {72, 725, 11, "Rechnungsdatum: 05.03.2024"},
               {72, 700, 11, "Strom März 2024, Abschlag"},
               {72, 685, 11, "Gesamtbetrag: 84,20 €"},
               {72, 670, 11, "Bitte überweisen Sie den Betrag bis zum 30.03.2024."}};
  return page;
}

// Noon in Berlin on the given day: how the reader stores dates.
inline Date berlinNoon(int year, int month, int day) {
  // Noon is far from both ends of the day, so a shift of an hour or two, as between Berlin time
  // and UTC, leaves the calendar day unchanged. Tests that compare dates with those of readText
  // need this same time of day, since a date at midnight would be a different instant.
  return dates::fromCivil({year, month, day, 12, 0, 0}, dates::documentTimeZone);
}

// Returns a copy of its own, so the result stays valid when the input goes away. Only blanks and
// tabs are removed; a carriage return at the end of a line would stay. The early return is needed
// because a text of nothing but blanks has no first or last character to cut at.
inline std::string trimBlanksAndTabs(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  // Both positions are inclusive, hence the + 1: for ' a b ' they are 1 and 3, which gives the
  // three characters 'a b'.
  return std::string(s.substr(b, e - b + 1));
}

// A ReadDocument of `text` with the dates, amounts and e-mail addresses of
// each line.
inline ReadDocument readText(std::string_view text, std::optional<std::string> heading = {}) {
  // The patterns are static, so they are built on the first call and reused by later ones. This
  // one takes one or two digits for day and month, at most one space after each dot, and a year of
  // four or two digits. The word boundaries keep a match from starting or ending inside a longer
  // number, so '105.03.2024' gives nothing. Dates written with hyphens, such as the TSE start time
  // on the receipt, do not match either.
  static const Regex kDate(R"(\b(\d{1,2})\.\s?(\d{1,2})\.\s?(\d{4}|\d{2})\b)");
  // The currency may stand before the number, which fills group 1, or after it, which fills group
  // 2. Exactly two decimals after a comma are required next to the currency, so in 'Rotwein 0,2l
  // 13,00 €' the volume is passed over and 13,00 is taken. The items on the till receipt carry no
  // currency on their lines and give no amount, while its 'SUMME EUR' line does, however many
  // blanks lie between.
  static const Regex kAmount(
      R"((?:EUR|€)\s*(-?\d{1,3}(?:\.\d{3})*,\d{2})|(-?\d{1,3}(?:\.\d{3})*,\d{2})\s*(?:EUR|€))");
  // The domain must end in a dot and at least two letters. A full stop that closes the sentence is
  // therefore left out of the match, as in the invoice's line about its customer service.
  static const Regex kEmail(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
  ReadDocument document;
  // The text is stored as given, with its blanks and empty lines; only the lines copied into the
  // facts are trimmed. The heading is stored too but not searched, so a date in it is found only
  // if the text contains it as well.
  document.text = std::string(text);
  document.heading = std::move(heading);
  // Facts are collected line by line, so none can span a line break, and they end up in text
  // order. Repeats are kept: the complaint letter names 01.03.2024 on two lines and yields that
  // date twice, each time with a different line.
  for (const std::string& raw : text::split(text, "\n")) {
    std::string line = trimBlanksAndTabs(raw);
    // A blank line can hold no fact, so it is skipped before the three searches.
    if (line.empty()) continue;
    // A line can give several dates, each with its own copy of the whole line. The service period
    // of the invoice, '01.02.2024 bis 29.02.2024', becomes two entries with the same line.
    for (const Regex::Match& m : kDate.findAll(line)) {
      // std::stoi reads base ten by default, so a leading zero does no harm: '08' is 8.
      int day = std::stoi(m.str(1));
      int month = std::stoi(m.str(2));
      int year = std::stoi(m.str(3));
      // A two-digit year is placed in the years 2000 to 2099, so '5.3.24' becomes 5 March 2024.
      if (year < 100) year += 2000;
      // The pattern lets through any one or two digits, from 0 to 99, so values such as month 13
      // are dropped here, before they reach the calendar conversion. Only this match is skipped;
      // later dates on the same line are still read.
      if (day < 1 || day > 31 || month < 1 || month > 12) continue;
      document.dates.push_back({berlinNoon(year, month, day), line});
    }
    // Unlike dates and e-mail addresses, at most one amount is taken from a line: the first match
    // from the left. A sample line with two prices would therefore yield only one of them.
    if (auto m = kAmount.find(line)) {
      // Only one of the two groups takes part in a match, depending on the side on which the
      // currency stands.
      std::string number = m->has(1) ? m->str(1) : m->str(2);
      // The order matters. '1.234,00' first loses its thousands dot and becomes '1234,00', then
      // the comma turns into the decimal point, '1234.00'. The other way round, the new decimal
      // point would be removed along with the thousands dots and leave '123400'.
      number = text::replaceAll(number, ".", "");
      number = text::replaceAll(number, ",", ".");
      // The currency can be fixed, since the pattern accepts only 'EUR' and '€'. A number that
      // Decimal cannot parse adds no entry, and the line is still searched for e-mail addresses.
      if (auto amount = Decimal::parse(number)) document.amounts.push_back({*amount, "EUR", line});
    }
    // Addresses are stored as bare text, without the line they came from, and every one on the
    // line is kept.
    for (const Regex::Match& m : kEmail.findAll(line)) document.emails.push_back(m.str());
  }
  return document;
}

// Two pages of an electricity bill.
inline constexpr std::string_view kInvoice =
    R"(Nordlicht Energie GmbH · Hafenstraße 12 · 20457 Hamburg
Herrn
Max Mustermann
Lindenweg 5
22087 Hamburg

Rechnung
Rechnungsnummer: R-2024-00815  Kundennummer: K-471139
Rechnungsdatum: 05.03.2024
Leistungszeitraum: 01.02.2024 bis 29.02.2024
Ihr Ansprechpartner: Frau Petersen, Telefon 040 123456-0

Sehr geehrter Herr Mustermann,

für Ihre Stromlieferung im Leistungszeitraum berechnen wir Ihnen die folgenden Positionen.
Die Abrechnung beruht auf dem abgelesenen Zählerstand vom 29.02.2024.

Position  Beschreibung  Betrag
Grundpreis Strom Februar  12,50 €
Arbeitspreis Strom 245 kWh  78,40 €
Messstellenbetrieb  3,20 €
Ökostrom-Zuschlag  4,90 €
Nettobetrag  99,00 €
zzgl. 19 % MwSt.  18,81 €
Rechnungsbetrag  117,81 €

Zahlbar bis 19.03.2024 ohne Abzug.
Zahlungsart: Überweisung
Bitte überweisen Sie den Rechnungsbetrag unter Angabe der Rechnungsnummer auf unser Konto:
IBAN: DE89 3704 0044 0532 0130 00  BIC: COBADEFFXXX

Ihr neuer Abschlag ab April beträgt monatlich 98,00 €.
Bei Fragen zu Ihrer Rechnung erreichen Sie unseren Kundenservice unter service@nordlicht-energie.de.

Mit freundlichen Grüßen
Ihr Kundenservice
Nordlicht Energie GmbH

Hinweise zu Ihrer Stromrechnung
Der Arbeitspreis richtet sich nach dem Verbrauch im Abrechnungszeitraum. Der Grundpreis wird
unabhängig vom Verbrauch berechnet. Der Messstellenbetrieb umfasst den Einbau, den Betrieb und
die Wartung Ihres Stromzählers. Der Ökostrom-Zuschlag deckt die Herkunftsnachweise für Strom aus
erneuerbaren Energien.
Preisänderungen teilen wir Ihnen mindestens einen Monat vor ihrem Wirksamwerden in Textform mit.
Sie haben in diesem Fall das Recht, den Vertrag ohne Einhaltung einer Frist zu kündigen.
Informationen zur Streitbeilegung: Verbraucher können sich an die Schlichtungsstelle Energie
wenden. Unser Kundenservice ist montags bis freitags von 8 bis 18 Uhr für Sie erreichbar.
Stromsteuer und Netzentgelte sind im Arbeitspreis enthalten. Die Zusammensetzung Ihres Stroms
finden Sie auf unserer Internetseite. Bitte prüfen Sie diese Rechnung sorgfältig und teilen
Sie uns Unstimmigkeiten innerhalb von vier Wochen nach Zugang mit.

Nordlicht Energie GmbH  Sitz Hamburg  Amtsgericht Hamburg HRB 123456
Geschäftsführung: Jens Hansen, Maria Lüders  USt-IdNr. DE 123456789)";

// A supermarket till receipt.
inline constexpr std::string_view kReceipt = R"(REWE MARKT GMBH
Lindenstraße 20
10969 Berlin
UID Nr.: DE812706034

                         EUR
BIO VOLLMILCH 3,8%        1,29 B
ROGGENBROT 750G           2,49 B
BANANEN                   1,79 B
KAFFEE CREMA 1KG         12,99 B
SPUELMITTEL               1,49 A
PFAND 0,25                0,25 A
--------------------------------
SUMME EUR                20,30
================================
Geg. Girocard  EUR       20,30

Steuer  %   Netto   Steuer  Brutto
A= 19,0%     1,46     0,28    1,74
B=  7,0%    17,35     1,21   18,56
Gesamtbetrag 18,81    1,49   20,30

TSE-Transaktion: 123456
TSE-Start: 2024-03-18T17:42:10.000
Datum: 18.03.2024  Uhrzeit: 17:42 Uhr
Bon-Nr.: 4711  Markt: 1234  Kasse: 3
Beleg-Nr. 8152
Vielen Dank für Ihren Einkauf!)";

// A restaurant bill.
inline constexpr std::string_view kRestaurantBill = R"(Trattoria Da Luigi
Via-Roma-Platz 3 · 80331 München
Tel. 089 987654

Tisch: 12   Bedienung: Giulia
Datum: 15.03.2024  20:14

2 x Pizza Margherita        19,80 €
1 x Spaghetti Carbonara     13,50 €
1 x Insalata Mista           7,90 €
2 x Rotwein 0,2l            13,00 €
1 x Espresso                 2,80 €
Summe                       57,00 €
MwSt 19 % enthalten          9,10 €

Bezahlt mit Visa
Trinkgeld nicht enthalten
Grazie e arrivederci!)";

// Two pages of a tenancy agreement.
inline constexpr std::string_view kContract = R"(Mietvertrag über Wohnraum
zwischen
Musterbau Wohnen GmbH, Hauptstraße 1, 10115 Berlin
- nachfolgend Vermieter -
und
Lena Beispiel, Ahornweg 7, 10247 Berlin
- nachfolgend Mieter -

§ 1 Mietsache
Der Vermieter vermietet dem Mieter die Wohnung im 2. Obergeschoss links des Hauses Ahornweg 7,
bestehend aus drei Zimmern, Küche, Bad und Balkon. Die Wohnfläche beträgt 78 Quadratmeter.
Mitvermietet werden ein Kellerraum und die Mitbenutzung des Fahrradkellers.

§ 2 Mietbeginn und Laufzeit
Das Mietverhältnis beginnt am 01.04.2024 und läuft auf unbestimmte Zeit.
Mindestlaufzeit: 24 Monate
Kündigungsfrist: 3 Monate zum Monatsende
Die Kündigung bedarf der Schriftform. Für die Rechtzeitigkeit der Kündigung kommt es auf den
Zugang des Kündigungsschreibens an.

§ 3 Miete und Nebenkosten
Die monatliche Grundmiete beträgt 950,00 €.
Die Vorauszahlung auf die Betriebskosten beträgt monatlich 180,00 €.
Die Miete ist monatlich im Voraus, spätestens am dritten Werktag eines Monats, auf das Konto
des Vermieters zu zahlen: IBAN DE02 1203 0000 0000 2020 51 bei der Deutschen Kreditbank.
Die Zahlung erfolgt per Lastschrift, sofern der Mieter ein Mandat erteilt.

§ 4 Mietsicherheit
Der Mieter leistet eine Kaution in Höhe von drei Monatsmieten, zahlbar in drei gleichen Raten.
Die Kaution wird getrennt vom Vermögen des Vermieters bei einem Kreditinstitut angelegt.

§ 5 Schönheitsreparaturen
Schönheitsreparaturen trägt der Mieter, soweit sie durch seine Nutzung erforderlich werden.
Die Wohnung wird in renoviertem Zustand übergeben; ein Übergabeprotokoll ist Teil dieses Vertrags.

§ 6 Tierhaltung und Untervermietung
Kleintiere dürfen ohne Zustimmung gehalten werden. Die Haltung von Hunden und Katzen sowie
die Untervermietung bedürfen der vorherigen Zustimmung des Vermieters.

§ 7 Hausordnung
Die Hausordnung ist Bestandteil dieses Vertrags. Der Mieter verpflichtet sich, sie einzuhalten.

§ 8 Schlussbestimmungen
Änderungen und Ergänzungen dieses Vertrags bedürfen der Schriftform. Sollte eine Bestimmung
unwirksam sein, bleibt die Wirksamkeit der übrigen Bestimmungen unberührt.

Berlin, den 10.03.2024

Unterschrift Vermieter                Unterschrift Mieter)";

// Two pages of a registered complaint letter about a bill.
inline constexpr std::string_view kLetter = R"(Einschreiben
Anna Schmidt · Gartenweg 3 · 50667 Köln

Möbelhaus Sonnenschein GmbH
Kundenservice
Industriestraße 40
50829 Köln

Köln, 12.03.2024

Reklamation zur Rechnung 2024-5531 vom 01.03.2024

Sehr geehrte Damen und Herren,

mit Ihrer Rechnung vom 01.03.2024 haben Sie mir die Lieferung eines Esstischs und von sechs
Stühlen in Rechnung gestellt. Bei der Lieferung am 04.03.2024 zeigte sich, dass die Tischplatte
an zwei Stellen deutlich zerkratzt ist und einer der Stühle ein lockeres Bein hat. Ich habe die
Schäden sofort gegenüber den Fahrern angezeigt; sie sind auf dem Lieferschein vermerkt.

Ich fordere Sie hiermit auf, die mangelhaften Teile bis zum 26.03.2024 auszutauschen. Bis zur
vollständigen Beseitigung der Mängel behalte ich einen angemessenen Teil des Rechnungsbetrags
ein. Die Rechnung ist daher derzeit nicht fällig.

Für einen Liefertermin erreichen Sie mich werktags ab 17 Uhr telefonisch oder per E-Mail unter
anna.schmidt@gmail.com. Bitte bestätigen Sie mir den Eingang dieses Schreibens.

Sollten Sie die Frist ungenutzt verstreichen lassen, werde ich vom Kaufvertrag hinsichtlich der
mangelhaften Teile zurücktreten und die Rückerstattung des anteiligen Kaufpreises verlangen.
Die Verbraucherzentrale habe ich bereits um Rat gefragt.

Mit freundlichen Grüßen

Anna Schmidt

Anlagen: Kopie der Rechnung, Kopie des Lieferscheins, Fotos der Schäden)";

// A payslip.
inline constexpr std::string_view kPayslip = R"(Muster Logistik GmbH · Speicherweg 8 · 28195 Bremen
Herrn Tim Beispiel
Deichstraße 14
28203 Bremen

Entgeltabrechnung März 2024
Personalnummer: 00471  Abrechnungsdatum: 28.03.2024
Steuerklasse 1  Kinderfreibeträge 0,0  Konfession: --
Krankenkasse: AOK Bremen/Bremerhaven

Bezeichnung                     Betrag
Gehalt                      3.450,00 €
Fahrtkostenzuschuss            80,00 €
Bruttobezüge                3.530,00 €
Lohnsteuer                    441,66 €
Solidaritätszuschlag            0,00 €
Krankenversicherung           288,13 €
Rentenversicherung            328,29 €
Arbeitslosenversicherung       45,89 €
Pflegeversicherung             60,01 €
Nettobezüge                 2.366,02 €
Auszahlungsbetrag           2.366,02 €

Überweisung auf IBAN DE44 5001 0517 5407 3249 31
Sozialversicherung und Lohnsteuer wurden abgeführt.)";

// The recognised text of an identity card.
inline constexpr std::string_view kIdentityCard = R"(BUNDESREPUBLIK DEUTSCHLAND
PERSONALAUSWEIS  IDENTITY CARD  CARTE D'IDENTITÉ
Name: MUSTERMANN
Vornamen: ERIKA
Geburtsdatum: 12.08.1983
Staatsangehörigkeit: DEUTSCH
Geburtsort: BERLIN
Gültig bis: 01.08.2031
Ausstellungsdatum: 02.08.2021
Behörde: Stadt Köln)";

}  // namespace pendro::samples

#endif  // PENDRO_UNDERSTANDING_SAMPLE_DOCUMENTS_TESTING_H_
