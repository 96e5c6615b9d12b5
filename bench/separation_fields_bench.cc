// Field reading on realistic OCR pages: a till receipt, an invoice, a letter
// and a bank statement. One iteration reads all fields of one page; items per
// second are pages per second on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "report.h"
#include "separation/fields.h"
#include "separation/js_regex.h"

namespace {

using pendro::PageSeparationFields::lese;

// A till receipt.
constexpr std::u16string_view kBon =
    uR"(REWE Markt GmbH
Musterstraße 12
10115 Berlin
Tel. 030 1234567
UID Nr.: DE812706034

BIO VOLLMILCH 3,8%          1,19 A
BANANEN                     1,49 A
  0,745 kg x 1,99 EUR/kg
BROT KRUSTE                 2,49 A
2 x 0,89
MINERALWASSER               1,78 A
PFAND                       0,50 A
--------------------------------
SUMME                EUR    7,45
================================
Geg. girocard        EUR    7,45

Steuer  %   Netto   Steuer  Brutto
A=  7,0%     6,96    0,49    7,45
Gesamtbetrag 6,96 0,49 7,45

TSE-Signatur: 4711
12.03.2024 14:05  Bon-Nr. 4711
Markt:0815 Kasse:3 Bed.:123
www.rewe.de
Vielen Dank für Ihren Einkauf!)";

// An invoice.
constexpr std::u16string_view kRechnung =
    uR"(Muster Webdesign GmbH · Hauptstraße 5 · 10115 Berlin

Meine Firma GmbH
Frau Erika Beispiel
Beispielweg 3
20095 Hamburg

Rechnung
Rechnungsnummer: RE-2024-0815
Rechnungsdatum: 12.03.2024
Lieferdatum: 10.03.2024
Kundennummer: 10042

Pos. Beschreibung                     Menge   Einzelpreis   Gesamt
1    Webseite Pflege März              1      450,00 €      450,00 €
2    Hosting (01.03.2024 - 31.03.2024) 1       19,90 €       19,90 €

Nettobetrag                                                469,90 €
zzgl. 19 % MwSt                                             89,28 €
Gesamtbetrag                                               559,18 €

Zahlbar bis 26.03.2024 ohne Abzug.
Bitte überweisen Sie den Betrag auf das unten genannte Konto.

Muster Webdesign GmbH · Geschäftsführer: Max Muster · Amtsgericht Berlin HRB 12345
Commerzbank · IBAN DE02 1204 0000 0000 1234 56 · BIC COBADEFFXXX
www.muster-webdesign.de · info@muster-webdesign.de · USt-IdNr. DE123456789
Seite 1 von 1)";

// A letter.
constexpr std::u16string_view kBrief =
    uR"(Stadtwerke Musterstadt GmbH
Postfach 12 34, 12345 Musterstadt

Herrn
Max Beispiel
Beispielstraße 7
12345 Musterstadt

Ihr Zeichen: MB
Unser Zeichen: KS-77
Musterstadt, 5. Februar 2024

Ihr Vertrag 123456789 - Anpassung der Abschläge

Sehr geehrter Herr Beispiel,

wir passen Ihre monatlichen Abschläge zum 01.04.2024 an. Der neue Abschlag
beträgt 85,00 EUR. Ihr Schreiben vom 20.01.2024 haben wir erhalten.

Mit freundlichen Grüßen

Ihre Stadtwerke Musterstadt

Stadtwerke Musterstadt GmbH · Sitz Musterstadt · Amtsgericht Musterstadt HRB 999
www.stadtwerke-musterstadt.de)";

// A bank statement.
constexpr std::u16string_view kKontoauszug =
    uR"(Sparkasse Musterstadt
Kontoauszug Nr. 3/2024                             Blatt 1 von 1
Girokonto 1234567890   IBAN DE12 3456 7890 1234 5678 90
Max Beispiel

Auszugsdatum 29.03.2024
Alter Kontostand vom 29.02.2024              1.234,56 H

Buchung  Valuta  Vorgang                          Betrag
01.03.   01.03.  Lastschrift Stadtwerke             85,00 S
04.03.   04.03.  Gehalt Muster Webdesign GmbH    2.345,67 H
12.03.   12.03.  Kartenzahlung REWE Markt            7,45 S
15.03.   15.03.  Miete Beispielweg 3               850,00 S
20.03.   20.03.  Überweisung Versicherung           45,90 S

Neuer Kontostand vom 29.03.2024              2.591,88 H
Sparkasse Musterstadt · BLZ 123 456 78 · BIC SPKADE1XXX)";

const std::vector<std::u16string> kEigene = {u"Meine Firma GmbH", u"A+B (Beispiel)"};

void leseSeite(benchmark::State& state, std::u16string_view seite) {
  // Patterns are compiled on first use; that is not part of the measurement.
  benchmark::DoNotOptimize(lese(seite, kEigene, u"2024-12-31"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(lese(seite, kEigene, u"2024-12-31"));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LeseKassenbon(benchmark::State& state) { leseSeite(state, kBon); }
void BM_LeseRechnung(benchmark::State& state) { leseSeite(state, kRechnung); }
void BM_LeseBrief(benchmark::State& state) { leseSeite(state, kBrief); }
void BM_LeseKontoauszug(benchmark::State& state) { leseSeite(state, kKontoauszug); }

// The four pages in turn, as a scan of mixed paperwork brings them.
void BM_LeseGemischt(benchmark::State& state) {
  const std::u16string_view seiten[] = {kBon, kRechnung, kBrief, kKontoauszug};
  for (std::u16string_view s : seiten) benchmark::DoNotOptimize(lese(s, kEigene, u"2024-12-31"));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lese(seiten[i++ % 4], kEigene, u"2024-12-31"));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LeseKassenbon);
BENCHMARK(BM_LeseRechnung);
BENCHMARK(BM_LeseBrief);
BENCHMARK(BM_LeseKontoauszug);
BENCHMARK(BM_LeseGemischt);

}  // namespace

int main(int argc, char** argv) {
  pendro::bench::Collector c;
  pendro::bench::runBenchmarks(argc, argv, c);
  pendro::bench::reportRates(c,
                             {
                                 {"BM_LeseGemischt", "field reading (lese): mixed pages"},
                                 {"BM_LeseKassenbon", "field reading (lese): till receipt"},
                                 {"BM_LeseRechnung", "field reading (lese): invoice"},
                                 {"BM_LeseBrief", "field reading (lese): letter"},
                                 {"BM_LeseKontoauszug", "field reading (lese): bank statement"},
                             },
                             "pages/s", "value >= 500");
  return 0;
}
