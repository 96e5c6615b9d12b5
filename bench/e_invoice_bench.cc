// What reading an attached e-invoice costs, side by side in one run: the
// analysis (rules) of one invoice page without attachment, of a scanned
// invoice page (recognised by tesseract), of the page with its CII XML, and
// of the page with hostile attachments in place of the XML: 50 MB stated
// honestly, 50 MB without a stated size (poppler unpacks it whole before the
// size can be seen), a sound XML of just under the 5 MB limit,
// broken XML, a document type declaration with an external entity, and a
// file that is no XML. Then parsing the XML alone, and an invoice of 1,000
// lines received as XML: analysed, and rendered as its readable PDF. The
// counter e_invoice tells whether the analysis used the XML.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "report.h"
#include "understanding/document_analyzer.h"
#include "understanding/e_invoice.h"
#include "understanding/e_invoice_pdf.h"
#include "understanding/e_invoice_testing.h"
#include "understanding/scripted_model_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::PdfFileAttachment;

// The PDFs of the run, removed at exit.
struct WorkDir {
  fs::path path =
      fs::temp_directory_path() / ("pendro-einvoice-bench-" + std::to_string(::getpid()));
  WorkDir() { fs::create_directories(path); }
  ~WorkDir() { fs::remove_all(path); }
};

const fs::path& workDir() {
  static const WorkDir dir;
  return dir.path;
}

PdfFileAttachment file(std::string name, std::string data, std::optional<int64_t> declared = {}) {
  PdfFileAttachment a;
  a.name = std::move(name);
  a.data = std::move(data);
  a.declaredSize = declared;
  return a;
}

// A sound invoice of as many lines as fit under the limit.
std::string bigXml() {
  testing::InvoiceXml x;
  x.lines.clear();
  std::string xml;
  for (int n = 16000;; n -= 1000) {
    x.lines.resize(n, {"Position mit einer etwas längeren Bezeichnung", "1.00", "19"});
    xml = testing::invoiceXml(x);
    if (xml.size() <= EInvoiceReader::maximumBytes) return xml;
  }
}

std::vector<PdfFileAttachment> attachments(const std::string& kind) {
  const std::string xml = testing::invoiceXml({});
  if (kind == "plain") return {};
  if (kind == "cii") return {file("factur-x.xml", xml)};
  if (kind == "50MB_stated") return {file("factur-x.xml", std::string(50u << 20, ' '))};
  if (kind == "50MB_unstated") return {file("factur-x.xml", std::string(50u << 20, ' '), -1)};
  if (kind == "5MB_xml") return {file("factur-x.xml", bigXml())};
  if (kind == "broken_xml") return {file("factur-x.xml", xml.substr(0, xml.size() / 2))};
  if (kind == "external_entity") {
    std::string hostile = xml;
    hostile.insert(
        hostile.find("<rsm:"),
        "<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>");
    return {file("factur-x.xml", hostile)};
  }
  return {file("factur-x.xml", std::string(4u << 20, '\x89'))};  // not_xml
}

const fs::path kScan =
    fs::path(PENDRO_SOURCE_DIR) / "src/understanding/testdata/reader/scanned_invoice.pdf";

const fs::path& pdfOf(const std::string& kind) {
  static std::map<std::string, fs::path> made = {{"scan", kScan}};
  auto [it, fresh] = made.try_emplace(kind, workDir() / (kind + ".pdf"));
  if (fresh) std::ofstream(it->second, std::ios::binary) << testing::eInvoicePdf(attachments(kind));
  return it->second;
}

void BM_Analyze(benchmark::State& state, const std::string& kind) {
  const fs::path& pdf = pdfOf(kind);
  testing::ScriptedModel rules(ModelAvailability::unavailable,
                               testing::ScriptedModel::answering("{}"));
  const Date scanned = Date::now();
  // Once untimed, so that the tables and patterns made on first use count
  // for none of the cases.
  bool used = DocumentAnalyzer::analyze(pdf, scanned, rules).eInvoice.has_value();
  for (auto _ : state) {
    DocumentAnalyzer::Analysis a = DocumentAnalyzer::analyze(pdf, scanned, rules);
    used = a.eInvoice.has_value();
    benchmark::DoNotOptimize(a);
  }
  state.counters["e_invoice"] = used ? 1 : 0;
}

BENCHMARK_CAPTURE(BM_Analyze, plain, std::string("plain"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, scan, std::string("scan"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, cii, std::string("cii"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, 50MB_stated, std::string("50MB_stated"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, 50MB_unstated, std::string("50MB_unstated"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, 5MB_xml, std::string("5MB_xml"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, broken_xml, std::string("broken_xml"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, external_entity, std::string("external_entity"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, not_xml, std::string("not_xml"))->Unit(benchmark::kMillisecond);

std::string invoiceXml() { return testing::invoiceXml(testing::InvoiceXml{}); }

void BM_Parse(benchmark::State& state, std::string (*make)()) {
  const std::string xml = make();
  for (auto _ : state) benchmark::DoNotOptimize(EInvoiceReader::parse(xml));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK_CAPTURE(BM_Parse, invoice, &invoiceXml)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Parse, 5MB, &bigXml)->Unit(benchmark::kMillisecond);

// An e-invoice of 1,000 lines received as XML alone.
std::string thousandLines() {
  testing::InvoiceXml x;
  x.lines.assign(1000, {"Schraube M4 x 20, verzinkt, 100 St\u00fcck", "4.95", "19.00"});
  x.lineTotal = x.taxBasisTotal = "4950.00";
  x.taxes = {{"4950.00", "940.50", "19.00"}};
  x.taxTotal = "940.50";
  x.grandTotal = x.duePayable = "5890.50";
  return testing::invoiceXml(x);
}

void BM_AnalyzeXml(benchmark::State& state) {
  const std::string xml = thousandLines();
  const Date scanned = Date::now();
  testing::ScriptedModel rules(ModelAvailability::unavailable,
                               testing::ScriptedModel::answering("{}"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(DocumentAnalyzer::analyzeXml(xml, "r.xml", scanned, rules));
  }
}
BENCHMARK(BM_AnalyzeXml)->Unit(benchmark::kMillisecond);

void BM_RenderXml(benchmark::State& state) {
  const std::string xml = thousandLines();
  for (auto _ : state) benchmark::DoNotOptimize(EInvoicePdf::render(xml, "r.xml"));
}
BENCHMARK(BM_RenderXml)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pendro

int main(int argc, char** argv) {
  using pendro::bench::report;
  pendro::bench::Collector c;
  pendro::bench::runBenchmarks(argc, argv, c);
  const char* plain = "BM_Analyze/plain";
  const std::pair<const char*, const char*> analyses[] = {
      {"BM_Analyze/cii", "with its CII XML"},
      {"BM_Analyze/scan", "scanned (recognised by tesseract)"},
      {"BM_Analyze/50MB_stated", "with a 50 MB attachment of stated size"},
      {"BM_Analyze/50MB_unstated", "with a 50 MB attachment of unstated size"},
      {"BM_Analyze/5MB_xml", "with a sound XML just under the size limit"},
      {"BM_Analyze/broken_xml", "with broken XML"},
      {"BM_Analyze/external_entity", "with an external entity in the XML"},
      {"BM_Analyze/not_xml", "with an attachment that is no XML"},
  };
  for (const auto& [run, what] : analyses) {
    pendro::bench::ifRan(c, {run, plain}, [&] {
      report(std::string("e-invoice: analysis of an invoice page ") + what, c.realMs(run), "ms",
             "the same page without attachment", c.realMs(plain), "ms");
    });
  }
  pendro::bench::ifRan(c, {"BM_Parse/invoice"}, [&] {
    report("e-invoice: parsing an invoice XML", c.realMs("BM_Parse/invoice"), "ms");
  });
  pendro::bench::ifRan(c, {"BM_Parse/5MB"}, [&] {
    report("e-invoice: parsing an XML of just under 5 MB", c.realMs("BM_Parse/5MB"), "ms");
  });
  pendro::bench::ifRan(c, {"BM_AnalyzeXml", plain}, [&] {
    report("e-invoice: analysis of a 1,000-line XML received alone", c.realMs("BM_AnalyzeXml"),
           "ms", "an invoice page without attachment", c.realMs(plain), "ms", "<= 50 ms");
  });
  pendro::bench::ifRan(c, {"BM_RenderXml", "BM_AnalyzeXml"}, [&] {
    report("e-invoice: rendering a 1,000-line XML as a PDF", c.realMs("BM_RenderXml"), "ms",
           "analysing the same XML", c.realMs("BM_AnalyzeXml"), "ms", "<= 1000 ms");
  });
  return 0;
}
