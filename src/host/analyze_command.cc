// pendro analyze: the analysis of scans, or of texts read elsewhere, as
// `pendro add` makes it, printed without touching any library.
#include <algorithm>
#include <ostream>

#include "base/document_time_zone.h"
#include "base/text.h"
#include "host/analysis.h"
#include "host/commands.h"
#include "host/input.h"
#include "host/input_error.h"
#include "host/json_dates.h"
#include "host/messages.h"
#include "platform/file_system.h"
#include "understanding/attached_files.h"
#include "understanding/document_reader.h"
#include "understanding/dossier.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// A text larger than this, or with a longer line, is refused. The analysis
// reads a document, not a book; and the facts it finds each keep the line
// they stand in, so that many facts on one very long line would cost time
// and memory in the square of its length.
constexpr size_t kMaximumTextBytes = 1u << 20;
constexpr size_t kMaximumLineCharacters = 4000;

// The number (from 1) of the first line longer than kMaximumLineCharacters,
// or 0.
size_t overlongLine(std::string_view text) {
  size_t number = 1;
  for (size_t start = 0; start <= text.size(); ++number) {
    size_t end = std::min(text.find('\n', start), text.size());
    if (text::codePointCount(text.substr(start, end - start)) > kMaximumLineCharacters)
      return number;
    start = end + 1;
  }
  return 0;
}

// One input that could be read, with what its dossier shows of it.
struct Input {
  std::string word;
  std::string name;  // the dossier's heading
  int pageCount = 0;
  AnalysisJob job;
  std::string pdf;  // the PDF's bytes (an e-invoice in XML: its readable PDF)
  bool fromXml = false;
  std::vector<AttachedFile> attached = {};  // once analysed
};

// The scan time of --now: that day at noon in Berlin, where the analysis
// puts document dates; else now.
std::optional<Date> fixedNow(const Context& ctx) {
  std::optional<CivilTime> day = ctx.day("now");
  if (!day) return std::nullopt;
  day->hour = 12;
  return dates::fromCivil(*day, dates::documentTimeZone);
}

std::optional<Input> pdfInput(Context& ctx, const std::string& word, Date now) {
  Scan scan;
  try {
    scan = readScan(ctx, word);
  } catch (const InputError& e) {
    ctx.report(word, describeFailure(e));
    return std::nullopt;
  }
  return Input{word,
               scan.path.stem().string(),
               scan.pageCount,
               {scan.path, now, {}},
               std::move(scan.bytes),
               scan.fromXml};
}

// A text's pages, trimmed as the reader trims a page's text layer: the form
// feeds between them become the empty line that the reader puts between
// the pages of a PDF.
std::vector<std::string> textPages(std::string_view text) {
  std::vector<std::string> pages;
  for (const std::string& page : text::split(text, "\f")) pages.push_back(text::trim(page));
  while (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

std::optional<Input> textInput(Context& ctx, const std::string& word, Date now) {
  std::optional<std::string> content;
  try {
    content = readText(ctx, word, kMaximumTextBytes);
  } catch (const InputError& e) {
    ctx.report(inputName(word), describeFailure(e));
    return std::nullopt;
  }
  if (size_t line = overlongLine(*content)) {
    ctx.report(inputName(word), "Zeile " + std::to_string(line) + " ist l\u00e4nger als " +
                                    std::to_string(kMaximumLineCharacters) + " Zeichen.");
    return std::nullopt;
  }
  std::vector<std::string> pages = textPages(*content);
  std::string name = word == "-" ? "Standardeingabe" : ctx.path(word).stem().string();
  auto read = [text = text::nfc(text::join(pages, "\n\n"))] {
    return DocumentReader::facts(text, std::nullopt, false);
  };
  return Input{word, name, static_cast<int>(pages.size()), {{}, now, read}, {}, false};
}

// The dossier of an analysis, with a line saying so when the data came from
// an e-invoice.
std::string dossier(const Input& input, const DocumentAnalyzer::Analysis& analysis) {
  StoredDocument d;
  d.name = input.name;
  d.date = input.job.scannedAt;
  d.pageCount = input.pageCount;
  d.url = input.job.pdf;
  d.insight = analysis.insight;
  std::vector<std::string> notes;
  if (analysis.eInvoice) {
    // A file of XML alone is no embedded e-invoice.
    notes.push_back(!input.fromXml
                        ? EInvoiceReader::sourceNote(*analysis.eInvoice)
                        : "Daten aus der E-Rechnung " + analysis.eInvoice->fileName + " (" +
                              std::string(EInvoiceReader::syntaxName(analysis.eInvoice->syntax)) +
                              ")");
  }
  notes.insert(notes.end(), analysis.notes.begin(), analysis.notes.end());
  std::vector<std::string> attached;
  for (const AttachedFile& f : input.attached) attached.push_back(describe(f));
  return Dossier::markdown(d, analysis.text, notes, {{"Anh\u00e4nge", std::move(attached)}});
}

// The files the input carries: attached to the PDF, and inside the XML of
// its e-invoice (as the analysis read it).
std::vector<AttachedFile> attachedFiles(const Input& input,
                                        const DocumentAnalyzer::Analysis& analysis) {
  const EInvoice* invoice = analysis.eInvoice ? &*analysis.eInvoice : nullptr;
  if (input.fromXml) return AttachedFiles::listOf({}, invoice);
  if (input.job.pdf.empty()) return {};
  return AttachedFiles::listOf(input.job.pdf, invoice);
}

// Writes the PDF of the only input to `target` (--pdf): the readable form
// of an e-invoice in XML, or the PDF as it is. Never overwrites a file.
int writePdf(Context& ctx, const Input& input, const std::string& target) {
  fs::path path = ctx.path(target);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    ctx.report(target, "Die Datei gibt es schon; sie wird nicht \u00fcberschrieben.");
    return 1;
  }
  try {
    machineFileSystem().writeAtomically(path, input.pdf);
  } catch (const std::exception& e) {
    ctx.report(target, describeFailure(e));
    return 1;
  }
  return 0;
}

}  // namespace

int runAnalyze(Context& ctx) {
  const std::optional<Date> fixed = fixedNow(ctx);
  const Date now = fixed.value_or(Date::now());
  const bool texts = ctx.flag("text");
  const std::optional<std::string> pdfTarget = ctx.option("pdf");
  if (pdfTarget && (texts || ctx.words.size() != 1)) {
    throw UsageError("--pdf nimmt genau eine Datei (keine Texte mit --text)");
  }
  int status = 0;
  std::vector<Input> inputs;
  for (const std::string& word : ctx.words) {
    std::optional<Input> input = texts ? textInput(ctx, word, now) : pdfInput(ctx, word, now);
    if (input) {
      inputs.push_back(std::move(*input));
    } else {
      status = 1;
    }
  }
  std::vector<AnalysisJob> jobs;
  for (const Input& input : inputs) jobs.push_back(input.job);
  std::vector<AnalysisOutcome> outcomes = analyzeAll(ctx, jobs);
  bool first = true;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!outcomes[i].analysis) {
      ctx.report(inputName(inputs[i].word), outcomes[i].failure);
      status = 1;
      continue;
    }
    DocumentAnalyzer::Analysis& analysis = *outcomes[i].analysis;
    // Fixed, so that the same input gives the same output.
    if (fixed) analysis.insight.analyzedAt = *fixed;
    inputs[i].attached = attachedFiles(inputs[i], analysis);
    if (ctx.flag("json")) {
      json::Value insight = toJson(analysis.insight);
      addIsoDates(insight);
      if (!inputs[i].attached.empty()) insight.set("attachments", toJson(inputs[i].attached));
      ctx.io.out << json::write(insight) << "\n";
    } else {
      std::string markdown = dossier(inputs[i], analysis);
      if (markdown.back() != '\n') markdown += '\n';
      ctx.io.out << (first ? "" : "\n") << markdown;
    }
    first = false;
    if (pdfTarget && writePdf(ctx, inputs[i], *pdfTarget) != 0) status = 1;
  }
  return status;
}

}  // namespace pendro::host
