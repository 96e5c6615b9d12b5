// Speed of the rule analysis on two-page German documents: an invoice, a
// till receipt, a tenancy agreement and a letter, each read into a
// ReadDocument once beforehand.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "report.h"
#include "understanding/rule_analyzer.h"
#include "understanding/sample_documents_testing.h"

namespace {

using namespace pendro;

// A second page of small print as it follows many letters and bills.
constexpr std::string_view kSmallPrint = R"(Allgemeine Hinweise und Datenschutz

1. Geltungsbereich
Diese Bedingungen gelten für alle Lieferungen und Leistungen, die wir gegenüber Verbrauchern und
Unternehmern erbringen. Abweichende Bedingungen des Kunden erkennen wir nicht an, es sei denn,
wir hätten ihrer Geltung ausdrücklich schriftlich zugestimmt.

2. Zahlung und Verzug
Unsere Rechnungen sind ohne Abzug innerhalb von 14 Tagen nach Zugang zur Zahlung fällig. Bei
Zahlungsverzug berechnen wir Verzugszinsen in gesetzlicher Höhe sowie eine Mahngebühr von 2,50 €
je Mahnung. Die Aufrechnung ist nur mit unbestrittenen oder rechtskräftig festgestellten Forderungen
zulässig.

3. Widerruf
Verbraucher haben das Recht, binnen vierzehn Tagen ohne Angabe von Gründen diesen Vertrag zu
widerrufen. Die Widerrufsfrist beträgt vierzehn Tage ab dem Tag des Vertragsschlusses. Um Ihr
Widerrufsrecht auszuüben, müssen Sie uns mittels einer eindeutigen Erklärung (zum Beispiel ein mit
der Post versandter Brief oder eine E-Mail) über Ihren Entschluss informieren.

4. Datenschutz
Wir verarbeiten Ihre personenbezogenen Daten ausschließlich zur Durchführung des Vertrags und zur
Erfüllung gesetzlicher Pflichten. Eine Weitergabe an Dritte erfolgt nur, soweit dies zur
Vertragserfüllung erforderlich ist, etwa an Zahlungsdienstleister oder Versandunternehmen. Sie
haben das Recht auf Auskunft, Berichtigung, Löschung und Einschränkung der Verarbeitung sowie das
Recht auf Datenübertragbarkeit. Beschwerden richten Sie bitte an die zuständige Aufsichtsbehörde.

5. Streitbeilegung
Die Europäische Kommission stellt eine Plattform zur Online-Streitbeilegung bereit. Wir sind nicht
verpflichtet und nicht bereit, an einem Streitbeilegungsverfahren vor einer
Verbraucherschlichtungsstelle teilzunehmen.

6. Schlussbestimmungen
Es gilt das Recht der Bundesrepublik Deutschland unter Ausschluss des UN-Kaufrechts. Ist der Kunde
Kaufmann, ist Gerichtsstand unser Geschäftssitz. Sollten einzelne Bestimmungen unwirksam sein,
bleibt die Wirksamkeit der übrigen Bestimmungen unberührt.

Seite 2 von 2)";

// A long supermarket receipt: forty items and the tax block.
std::string longReceipt() {
  // The sample is cut at its first "SUMME" so that the new items land above the total. The word
  // must occur in kReceipt: without it this substr would take the whole text and the one after the
  // loop would throw std::out_of_range.
  std::string text = std::string(samples::kReceipt.substr(0, samples::kReceipt.find("SUMME")));
  const char* items[] = {"BIO VOLLMILCH 3,8%", "ROGGENBROT 750G", "BANANEN",    "KAFFEE CREMA 1KG",
                         "SPUELMITTEL",        "TOMATEN RISPE",   "GOUDA JUNG", "BUTTER 250G",
                         "NUDELN FUSILLI",     "APFELSAFT 1L"};
  for (int i = 0; i < 40; ++i) {
    // Item 13, for example, takes name 13 % 10 = 3, 1 + 13 % 9 = 5 euros and 10 + 13 = 23 cents,
    // so "KAFFEE CREMA 1KG" costs 5,23 €. Cents run from 10 to 49 and need no padding; more than
    // 90 items would break that. The 10 in the index must match the length of `items`.
    text += std::string(items[i % 10]) + "          " + std::to_string(1 + i % 9) + "," +
            std::to_string(10 + i) + " € B\n";
  }
  text += samples::kReceipt.substr(samples::kReceipt.find("SUMME"));
  return text;
}

// Built on the first call and then kept, so references into the list stay valid while benchmarks
// run. The order matters: analyzeOne uses its argument as an index, and main labels 0 invoice, 1
// till receipt, 2 tenancy agreement and 3 letter.
const std::vector<ReadDocument>& documents() {
  static const std::vector<ReadDocument> all{
      samples::readText(std::string(samples::kInvoice) + "\n\n" + std::string(kSmallPrint)),
      samples::readText(longReceipt()),
      samples::readText(std::string(samples::kContract) + "\n\n" + std::string(kSmallPrint)),
      samples::readText(std::string(samples::kLetter) + "\n\n" + std::string(kSmallPrint)),
  };
  return all;
}

// The document is fetched ahead of the loop, so building the list is not timed here.
void analyzeOne(benchmark::State& state) {
  const ReadDocument& document = documents()[static_cast<size_t>(state.range(0))];
  // A fixed date, so that the input does not change with the day of the run.
  const Date now = samples::berlinNoon(2024, 3, 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RuleAnalyzer::analyze(document, now));
  }
  // One iteration is one analysis. This call also yields the "items_per_second" counter that
  // reportRates reads; without it Collector::counter would throw.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.text.size()));
}
// DenseRange includes both ends, giving runs 0 to 3, one per entry of documents(). ArgName becomes
// part of the run name, as in "analyzeOne/invoice_receipt_contract_letter:0", which main has to
// repeat exactly.
BENCHMARK(analyzeOne)->ArgName("invoice_receipt_contract_letter")->DenseRange(0, 3);

void analyzeMix(benchmark::State& state) {
  const Date now = samples::berlinNoon(2024, 3, 20);
  for (auto _ : state) {
    for (const ReadDocument& document : documents()) {
      benchmark::DoNotOptimize(RuleAnalyzer::analyze(document, now));
    }
  }
  // One iteration covers the whole list, so 500 iterations count as 2000 analyses and the rate
  // stays comparable with analyzeOne.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(documents().size()));
}
BENCHMARK(analyzeMix);

}  // namespace

int main(int argc, char** argv) {
  pendro::bench::Collector c;
  pendro::bench::runBenchmarks(argc, argv, c);
  // A name that matches no run is skipped silently by ifRan, so a renamed benchmark loses its
  // figure without an error. The goal is only printed with each figure; it does not affect the
  // exit status.
  pendro::bench::reportRates(
      c,
      {
          {"analyzeMix", "rule analysis: two-page documents, mixed"},
          {"analyzeOne/invoice_receipt_contract_letter:0", "rule analysis: invoice"},
          {"analyzeOne/invoice_receipt_contract_letter:1", "rule analysis: till receipt"},
          {"analyzeOne/invoice_receipt_contract_letter:2", "rule analysis: tenancy agreement"},
          {"analyzeOne/invoice_receipt_contract_letter:3", "rule analysis: letter"},
      },
      "analyses/s", "value >= 1000");
  return 0;
}
