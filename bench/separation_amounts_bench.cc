// Amount reading and total selection on realistic OCR pages: a 40-line till
// receipt and a 60-line invoice. One iteration reads one page; items per
// second are pages per second on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "report.h"
#include "separation/amounts.h"
#include "separation/js_regex.h"
#include "separation/total_selection.h"

namespace {

using pendro::PageSeparationAmounts::findeBetraege;
using pendro::PageSeparationAmounts::leseBetrag;
using pendro::PageSeparationAmounts::zeilenVon;

// Converted to UTF-16 on the first call and kept for later ones. The figures agree with each
// other, so change them together: the eleven item prices add up to 22,62, the A items (0,25 + 1,45
// + 1,95) to 3,65 and the B items to 18,97. Weights, volumes, percentages, dates and the phone
// number stand among the prices as numbers that are not amounts.
const std::u16string& kassenbon() {
  static const std::u16string text = pendro::jsFromUtf8(
      "REWE Markt GmbH\n"
      "Hauptstraße 12\n"
      "10115 Berlin\n"
      "Tel.: 030 1234567\n"
      "UID Nr.: DE812706034\n"
      "\n"
      "EUR\n"
      "BIO VOLLMILCH 3,8%            1,19 B\n"
      "ROGGENBROT 500G               2,49 B\n"
      "BANANEN                       1,84 B\n"
      "  1,315 kg x 1,40 EUR/kg\n"
      "GOUDA JUNG SCHEIBEN           2,29 B\n"
      "PFAND 0,25                    0,25 A\n"
      "MINERALWASSER 1,5L            0,69 B\n"
      "  2 Stk x 0,69\n"
      "MINERALWASSER 1,5L            0,69 B\n"
      "KAFFEE GEMAHLEN 500G          6,99 B\n"
      "TOMATEN RISPEN                2,79 B\n"
      "SPÜLMITTEL                    1,45 A\n"
      "ZAHNPASTA                     1,95 A\n"
      "--------------------------------------\n"
      "SUMME                   EUR  22,62\n"
      "======================================\n"
      "Geg. girocard           EUR  22,62\n"
      "\n"
      "Steuer  %     Netto    Steuer   Brutto\n"
      "A=    19,0%    3,07     0,58     3,65\n"
      "B=     7,0%   17,73     1,24    18,97\n"
      "Gesamtbetrag  20,80     1,82    22,62\n"
      "\n"
      "TSE-Signatur: kR9xQ2m/abc+def==\n"
      "TSE-Start: 2024-03-12T10:15:22.000\n"
      "Datum: 12.03.2024  Uhrzeit: 10:15:31 Uhr\n"
      "Bon-Nr.: 4711   Markt: 1234   Kasse: 3\n"
      "Kundenbeleg\n"
      "girocard kontaktlos\n"
      "Nr. ############1234 0000\n"
      "Betrag EUR 22,62\n"
      "Zahlung erfolgt\n"
      "Vielen Dank für Ihren Einkauf!\n");
  return text;
}

// Assembled by a lambda because the item lines repeat, then kept like the receipt. The closing
// block is consistent in itself: 19 % of 3.094,05 is 587,87, together 3.681,92, and the 2 %
// discount on that is 73,64.
const std::u16string& rechnung() {
  static const std::u16string text = [] {
    std::string s =
        "Müller & Söhne Elektrotechnik GmbH · Industriestraße 7 · 80331 München\n"
        "\n"
        "Herrn\n"
        "Max Mustermann\n"
        "Lindenallee 23\n"
        "20095 Hamburg\n"
        "\n"
        "Rechnung Nr. RE-2024-0815                     Datum: 12.03.2024\n"
        "Kundennummer: 100234                          Lieferdatum: 08.03.2024\n"
        "Ihre Bestellung vom 01.03.2024, Auftrag 55123\n"
        "\n"
        "Sehr geehrter Herr Mustermann,\n"
        "wir berechnen Ihnen folgende Leistungen:\n"
        "\n"
        "Pos. Menge Einheit Bezeichnung                 Einzelpreis  Gesamtpreis\n";
    const char* posten[] = {
        "1    2     Stk.    Installationskabel NYM 3x1,5      45,90 €      91,80 €\n",
        "2    10    Stk.    Steckdose Unterputz weiß           4,35 €      43,50 €\n",
        "3    4     Std.    Montage Elektriker                58,00 €     232,00 €\n",
        "4    1     psch.   Anfahrt                           35,00 €      35,00 €\n",
        "5    3     Stk.    FI-Schutzschalter 40A             89,90 €     269,70 €\n",
        "6    1     Stk.    Unterverteilung 2-reihig         124,50 €     124,50 €\n",
        "7    25    m       Leerrohr M20                       0,89 €      22,25 €\n",
        "8    6     Stk.    Abzweigdose                        2,10 €      12,60 €\n",
    };
    // Three rounds of eight items give 24 lines; with 15 lines above and 19 below, the page has
    // 58. Position numbers start again at 1 in each round.
    for (int runde = 0; runde < 3; ++runde) {
      for (const char* p : posten) s += p;
    }
    s += "\n"
         "                                       Zwischensumme      3.094,05 €\n"
         "                                       zzgl. 19 % MwSt.     587,87 €\n"
         "                                       Gesamtbetrag       3.681,92 €\n"
         "\n"
         "Netto            MwSt 19 %         Brutto\n"
         "3.094,05 €       587,87 €          3.681,92 €\n"
         "\n"
         "Zahlbar innerhalb von 14 Tagen ohne Abzug bis zum 26.03.2024.\n"
         "Bei Zahlung bis 19.03.2024 gewähren wir 2 % Skonto (73,64 €).\n"
         "Bitte geben Sie bei Zahlung die Rechnungsnummer an.\n"
         "Öffnungszeiten: Mo-Fr 8.00 - 17.00 Uhr\n"
         "\n"
         "Bankverbindung: Stadtsparkasse München\n"
         "IBAN: DE89 3704 0044 0532 0130 00   BIC: COBADEFFXXX\n"
         "Geschäftsführer: Hans Müller · Amtsgericht München HRB 123456\n"
         "USt-IdNr.: DE123456789 · Steuernummer: 143/123/45678\n"
         "Telefon 089 123456-0 · info@mueller-elektro.de · www.mueller-elektro.de\n"
         "Seite 1 von 1\n";
    // Converted only once the page is complete, since the pieces are narrow strings while the
    // functions under test take UTF-16.
    return pendro::jsFromUtf8(s);
  }();
  return text;
}

// Times leseBetrag alone: the page is fetched and split into lines before the loop. `seite` is a
// function rather than a text, so a page is built only when a benchmark that uses it runs.
void BM_LeseBetrag(benchmark::State& state, const std::u16string& (*seite)()) {
  const std::vector<std::u16string> zeilen = zeilenVon(seite());
  for (auto _ : state) benchmark::DoNotOptimize(leseBetrag(zeilen));
  state.SetItemsProcessed(state.iterations());
  // A plain count shown beside the timings, not a rate, so that the time can be judged against the
  // page length.
  state.counters["lines"] = static_cast<double>(zeilen.size());
}

// Unlike BM_LeseBetrag, this hands over the whole page text, so whatever findeBetraege does to get
// from the text to its amounts is part of the time. The text itself is converted before the loop.
void BM_FindeBetraege(benchmark::State& state, const std::u16string& (*seite)()) {
  const std::u16string& text = seite();
  for (auto _ : state) benchmark::DoNotOptimize(findeBetraege(text));
  // Needed for the "items_per_second" counter that main reports. One iteration is one page, so 0.5
  // ms per iteration comes out as 2000 pages/s.
  state.SetItemsProcessed(state.iterations());
}

// The second argument is the label that completes the run name, here "BM_LeseBetrag/receipt40";
// the third is passed on as `seite`. The names in main must follow when a label changes.
BENCHMARK_CAPTURE(BM_LeseBetrag, receipt40, kassenbon);
BENCHMARK_CAPTURE(BM_LeseBetrag, invoice60, rechnung);
BENCHMARK_CAPTURE(BM_FindeBetraege, receipt40, kassenbon);
BENCHMARK_CAPTURE(BM_FindeBetraege, invoice60, rechnung);

}  // namespace

// The runs have to finish before the figures are printed, because reportRates looks them up in the
// collector that runBenchmarks fills.
int main(int argc, char** argv) {
  pendro::bench::Collector c;
  pendro::bench::runBenchmarks(argc, argv, c);
  // Runs left out by a command line filter, or ended with an error, are missing from the collector
  // and get no figure. No goal is given, so the last column of each line is "-".
  pendro::bench::reportRates(
      c,
      {
          {"BM_LeseBetrag/receipt40", "amount reading (leseBetrag): 40-line receipt"},
          {"BM_LeseBetrag/invoice60", "amount reading (leseBetrag): 60-line invoice"},
          {"BM_FindeBetraege/receipt40", "amount finding (findeBetraege): 40-line receipt"},
          {"BM_FindeBetraege/invoice60", "amount finding (findeBetraege): 60-line invoice"},
      },
      "pages/s");
  return 0;
}
