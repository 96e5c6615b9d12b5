// pendro scan: pages from a scanner through SANE, blank backsides left
// out, made upright and searchable, written as one PDF or added to the
// library.
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <ostream>

#include "host/analysis.h"
#include "host/commands.h"
#include "host/messages.h"
#include "host/scan_pages.h"
#include "platform/file_system.h"
#include "platform/scanner.h"
#include "platform/searchable_pdf.h"
#include "platform/work_folder.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// Set by Ctrl-C (SIGINT) or SIGTERM while a scan runs; `interruptions`
// counts them.
std::atomic<bool> stopRequested{false};
std::atomic<int> interruptions{0};

void requestStop(int) {
  stopRequested = true;
  ++interruptions;
}

// Lets Ctrl-C end the scan between two reads instead of the process, for
// the lifetime of this object.
class StopOnInterrupt {
 public:
  StopOnInterrupt() {
    stopRequested = false;
    interruptions = 0;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
  }
  ~StopOnInterrupt() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
  }

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

// Scanner limits the option accepts; real scanners offer less, and SANE
// picks the nearest they offer.
constexpr int kLowestDpi = 50;
constexpr int kHighestDpi = 1200;

int numberOption(const Context& ctx, const std::string& name, int lowest, int highest,
                 int fallback) {
  std::optional<std::string> text = ctx.option(name);
  if (!text) return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value < lowest ||
      value > highest) {
    throw UsageError("--" + name + " erwartet eine Zahl von " + std::to_string(lowest) + " bis " +
                     std::to_string(highest));
  }
  return value;
}

ScanRequest requestOf(const Context& ctx) {
  ScanRequest r;
  r.device = ctx.option("device").value_or("");
  if (std::optional<std::string> s = ctx.option("source")) {
    if (*s == "flatbed") {
      r.source = ScanSource::flatbed;
    } else if (*s == "adf") {
      r.source = ScanSource::feeder;
    } else if (*s == "duplex") {
      r.source = ScanSource::duplex;
    } else {
      throw UsageError("--source erwartet flatbed, adf oder duplex");
    }
  }
  if (std::optional<std::string> m = ctx.option("mode")) {
    if (*m == "color") {
      r.mode = ScanMode::color;
    } else if (*m == "gray") {
      r.mode = ScanMode::gray;
    } else if (*m == "lineart") {
      r.mode = ScanMode::lineart;
    } else {
      throw UsageError("--mode erwartet color, gray oder lineart");
    }
  }
  r.resolution = numberOption(ctx, "resolution", kLowestDpi, kHighestDpi, 300);
  r.maximumPages = numberOption(ctx, "pages", 1, 10000, 0);
  return r;
}

std::string pageCount(size_t n) { return std::to_string(n) + (n == 1 ? " Seite" : " Seiten"); }

// The output file must be new, in a folder that exists.
void checkOutput(const fs::path& out) {
  std::error_code ec;
  if (fs::exists(out, ec)) throw Failure(out.string() + ": Die Datei gibt es schon.");
  if (!fs::is_directory(out.parent_path(), ec))
    throw Failure(out.string() + ": Den Ordner " + out.parent_path().string() + " gibt es nicht.");
}

// A private folder for the scan on its way into the library, removed with
// what it holds.
WorkFolder scanFolder() {
  std::optional<WorkFolder> work = WorkFolder::make("pendro-scan");
  if (!work) throw Failure("Kein Arbeitsordner f\u00fcr den Scan.");
  return std::move(*work);
}

// Adds the scanned PDF to the library, analysed as `pendro add` does.
void addToLibrary(Context& ctx, std::string pdf, int pages) {
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  WorkFolder work = scanFolder();
  const fs::path file = work.path() / "Scan.pdf";
  writeNewFile(file, pdf);
  const Date now = Date::now();
  std::vector<AnalysisOutcome> outcomes = analyzeAll(ctx, {{file, now, {}}});
  if (!outcomes[0].analysis) throw Failure(outcomes[0].failure);
  StoredDocument added =
      addAnalyzed(*library, std::move(pdf), pages, now, std::nullopt, *outcomes[0].analysis);
  ctx.io.out << documentLine(added) << "\n";
}

// Keeps the scan in the working directory, as "Scan.pdf" or the first
// "Scan <n>.pdf" that is free.
fs::path keptScan(Context& ctx, const std::string& pdf) {
  fs::path kept = ctx.path("Scan.pdf");
  for (int n = 2; fs::exists(kept); ++n) kept = ctx.path("Scan " + std::to_string(n) + ".pdf");
  writeNewFile(kept, pdf);
  return kept;
}

// Cuts the scanned stack as `pendro split --into-library` does, with its
// proposal, review and guard. When that fails (the guard refused, the
// review ended), the scan is kept in the working directory.
void splitIntoLibrary(Context& ctx, const std::string& pdf) {
  WorkFolder work = scanFolder();
  const fs::path file = work.path() / "Scan.pdf";
  writeNewFile(file, pdf);
  ctx.words = {file.string()};
  try {
    runSplit(ctx);
  } catch (const Failure& e) {
    const fs::path kept = keptScan(ctx, pdf);
    throw Failure(std::string(e.what()) + " Der Scan liegt in " + kept.string() + ".");
  }
}

int listScanners(Context& ctx) {
  Scanners scanners;
  std::vector<ScannerInfo> all = scanners.list();
  if (all.empty()) throw Failure("Kein Scanner gefunden.");
  for (const ScannerInfo& s : all)
    ctx.io.out << s.name << " \u00b7 " << s.vendor << " " << s.model << " \u00b7 " << s.type
               << "\n";
  return 0;
}

}  // namespace

int runScan(Context& ctx) {
  if (ctx.flag("list")) return listScanners(ctx);
  const std::optional<std::string> output = ctx.option("output");
  const bool intoLibrary = ctx.flag("into-library");
  if (output.has_value() == intoLibrary)
    throw UsageError("pendro scan braucht --output <datei.pdf> oder --into-library");
  if (ctx.flag("split") && !intoLibrary) throw UsageError("--split geht nur mit --into-library");
  if (!ctx.flag("split") && (ctx.flag("review") || ctx.flag("yes") || ctx.option("cuts")))
    throw UsageError("--review, --cuts und --yes gehen nur mit --split");
  const ScanRequest request = requestOf(ctx);
  const bool keepBlank = ctx.flag("keep-blank");
  if (output) checkOutput(ctx.path(*output));
  if (intoLibrary) ctx.library();

  // A Ctrl-C stops the scanner; one while only recognition runs ends
  // that too, and the pages not recognised by then are kept without text.
  ScanPages line(keepBlank);
  size_t scanned = 0, blank = 0;
  std::optional<std::string> interruption;
  ScanPages::Result result;
  {
    StopOnInterrupt interrupt;
    try {
      scanWatched(
          request,
          [&](ScannedPage&& page) {
            ++scanned;
            if (!line.add(std::move(page))) ++blank;
            if (ctx.errIsTerminal) ctx.io.err << "\rSeite " << scanned << " gescannt" << std::flush;
          },
          stopRequested);
    } catch (const ScanError& e) {
      // Pages scanned before a stop, a jam or a lost connection are kept.
      if (scanned == 0) throw Failure(e.what());
      interruption = e.what();
    }
    // Taken before the count of pages is printed: a Ctrl-C that answers
    // that line ends recognition, however soon it comes.
    const int interruptionsWhileScanning = interruptions;
    if (ctx.errIsTerminal && scanned) ctx.io.err << "\n";
    ctx.io.out << pageCount(scanned) << " gescannt"
               << (blank ? ", " + std::to_string(blank) + " leere weggelassen" : std::string())
               << ".\n"
               << std::flush;
    try {
      result = line.finish([&] {
        if (interruptions > interruptionsWhileScanning) line.cancelRecognition();
      });
    } catch (const SearchablePdfError& e) {
      throw Failure(std::string("Die Texterkennung der Scans ist fehlgeschlagen: ") + e.what());
    }
  }

  const size_t pages = result.pages.size();
  std::string problem;
  if (interruption)
    problem = *interruption + (pages ? " Die " + pageCount(pages) + " davor sind gesichert." : "");
  if (result.withoutText) {
    problem += (problem.empty() ? "" : " ") + std::string("Die Texterkennung wurde abgebrochen; ") +
               pageCount(result.withoutText) + " ohne Text gesichert.";
  }
  if (pages > 0) {
    std::string pdf;
    try {
      pdf = joinSearchable(result.pages);
    } catch (const SearchablePdfError& e) {
      throw Failure(
          std::string("Die gescannten Seiten lie\u00dfen sich nicht als PDF schreiben: ") +
          e.what());
    }
    if (output) {
      machineFileSystem().writeAtomically(ctx.path(*output), pdf);
      ctx.io.out << "Geschrieben: " << ctx.path(*output).string() << " (" << pageCount(pages)
                 << ")\n";
    } else if (result.withoutText) {
      // Adding would recognise the pages again, which the Ctrl-C ended.
      const fs::path kept = keptScan(ctx, pdf);
      throw Failure(problem + " Der Scan liegt in " + kept.string() + ".");
    } else if (ctx.flag("split")) {
      splitIntoLibrary(ctx, pdf);
    } else {
      addToLibrary(ctx, std::move(pdf), static_cast<int>(pages));
    }
  }
  if (!problem.empty()) throw Failure(problem);
  if (pages == 0) throw Failure("Alle gescannten Seiten sind leer; nichts geschrieben.");
  return 0;
}

}  // namespace pendro::host
