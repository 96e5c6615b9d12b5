#include "host/adding.h"

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/parallel.h"
#include "base/text.h"
#include "host/analysis.h"
#include "host/input_error.h"
#include "host/messages.h"
#include "platform/recognition_threads.h"
#include "platform/text_recognizer.h"
#include "understanding/dossier.h"
#include "understanding/language_model.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// The PDFs written for the analysis of inputs that are no PDF file of their
// own (photos, standard input), in the system's temporary folder. Once
// closed, no more are written, so that a process ending at once leaves
// none behind.
class TemporaryPdfs {
 public:
  static TemporaryPdfs& shared() {
    static TemporaryPdfs* pdfs = new TemporaryPdfs();  // never destroyed: used at exit
    return *pdfs;
  }

  // A new file holding `pdf`; none when it cannot be written.
  std::optional<fs::path> write(std::string_view pdf) {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    std::string pattern = (fs::temp_directory_path() / "pendro-add-XXXXXX.pdf").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return std::nullopt;
    paths_.insert(pattern);
    bool written = true;
    for (size_t at = 0; written && at < pdf.size();) {
      ssize_t n = ::write(fd, pdf.data() + at, pdf.size() - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        written = false;
      }
    }
    ::close(fd);
    if (!written) {
      removeLocked(pattern);
      return std::nullopt;
    }
    return fs::path(pattern);
  }

  void remove(const fs::path& path) {
    std::lock_guard lock(mutex_);
    removeLocked(path);
  }

  void removeAllAndClose() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const fs::path& p : paths_) ::unlink(p.c_str());
    paths_.clear();
  }

 private:
  void removeLocked(const fs::path& path) {
    ::unlink(path.c_str());
    paths_.erase(path);
  }

  std::mutex mutex_;
  std::set<fs::path> paths_;
  bool closed_ = false;
};

// What makes an invoice the same invoice: seller, number and kind, as
// the analysis has them; none when one of them is missing.
std::optional<std::string> invoiceKey(const DocumentInsight& insight) {
  if (!insight.issuer || !insight.facts) return std::nullopt;
  for (const DocumentFacts::Labeled& r : insight.facts->references) {
    if (r.label == "Rechnungsnr.")
      return *insight.issuer + '\x1f' + r.value + '\x1f' + std::string(rawValue(insight.category));
  }
  return std::nullopt;
}

// The documents an input may be a copy of: those of the library (asked
// for by PDF size, then digest, which the library keeps) and those added
// in this run.
class KnownFiles {
 public:
  explicit KnownFiles(DocumentLibrary& library) : library_(library) {
    for (const StoredDocument& d : library.documents()) {
      if (d.sourceSha256) bySource_.emplace(*d.sourceSha256, KnownDocument{d.id, d.name});
      if (std::optional<std::string> key = d.insight ? invoiceKey(*d.insight) : std::nullopt)
        byInvoice_.emplace(*key, KnownDocument{d.id, d.name});
    }
  }

  // The document that is the same e-invoice (seller, number and kind).
  std::optional<KnownDocument> findInvoice(const DocumentAnalyzer::Analysis& analysis) {
    if (!analysis.eInvoice) return std::nullopt;
    std::optional<std::string> key = invoiceKey(analysis.insight);
    std::lock_guard lock(mutex_);
    auto it = key ? byInvoice_.find(*key) : byInvoice_.end();
    if (it == byInvoice_.end()) return std::nullopt;
    return it->second;
  }

  // The document the input is a copy of; with `inLibrary`, also asks the
  // library's PDFs (else only what this run added and the photos known).
  std::optional<KnownDocument> find(const PdfInput& input, const std::string& pdfSha256,
                                    bool inLibrary) {
    {
      std::lock_guard lock(mutex_);
      if (input.sourceSha256) {
        if (auto it = bySource_.find(*input.sourceSha256); it != bySource_.end()) return it->second;
      }
      if (auto it = byPdf_.find(pdfSha256); it != byPdf_.end()) return it->second;
    }
    if (!inLibrary) return std::nullopt;
    std::optional<KnownDocument> found;
    const auto size = static_cast<int64_t>(input.pdf.size());
    library_.read([&](DocumentLibrary::View& view) {
      for (size_t i = 0; i < view.documents().size() && !found; ++i) {
        if (view.pdfSize(i) == size && view.pdfSha256(i) == pdfSha256)
          found = KnownDocument{view.documents()[i].id, std::string(view.name(i))};
      }
    });
    return found;
  }

  void remember(const StoredDocument& added, const PdfInput& input, const std::string& pdfSha256) {
    std::lock_guard lock(mutex_);
    byPdf_.emplace(pdfSha256, KnownDocument{added.id, added.name});
    if (input.sourceSha256)
      bySource_.emplace(*input.sourceSha256, KnownDocument{added.id, added.name});
    if (std::optional<std::string> key = added.insight ? invoiceKey(*added.insight) : std::nullopt)
      byInvoice_.emplace(*key, KnownDocument{added.id, added.name});
  }

 private:
  DocumentLibrary& library_;
  std::mutex mutex_;
  std::unordered_map<std::string, KnownDocument> bySource_;
  std::unordered_map<std::string, KnownDocument> byPdf_;
  std::unordered_map<std::string, KnownDocument> byInvoice_;  // seller, number, kind
};

// One input on its way: read, made a PDF and analysed, or why not.
struct Prepared {
  std::optional<PdfInput> pdf;
  std::string pdfSha256;
  Date scannedAt;
  std::optional<DocumentAnalyzer::Analysis> analysis;
  AddResult result;
  bool photo = false;  // page images were decoded for it
};

std::string duplicateMessage(const KnownDocument& known) {
  return "schon in der Bibliothek als " + known.name + ".";
}

Prepared prepare(const AddInput& input, std::istream& in, KnownFiles& known,
                 const AddOptions& options, TextRecognizer& recognizer) {
  Prepared p;
  p.result.label = input.label;
  p.scannedAt = Date::now();
  const std::string fileName =
      input.fromStandardInput ? "e-rechnung.xml" : input.path.filename().string();
  try {
    p.pdf = pdfOfInput(readInput(input, in), fileName, recognizer);
  } catch (const std::exception& e) {
    auto* refused = dynamic_cast<const InputError*>(&e);
    p.result.skipped = refused && refused->problem() == InputProblem::otherKind;
    p.result.error = describeFailure(e);
    return p;
  }
  p.photo = p.pdf->madeFromImage && !p.pdf->eInvoiceXml;
  p.pdfSha256 = sha256Hex(p.pdf->pdf);
  if (!options.allowDuplicates) {
    if (std::optional<KnownDocument> copy = known.find(*p.pdf, p.pdfSha256, true)) {
      p.result.duplicateOf = copy;
      p.result.error = duplicateMessage(*copy);
      return p;
    }
  }
  if (p.pdf->eInvoiceXml) {
    // An e-invoice received as XML: its data come from the XML.
    try {
      std::unique_ptr<LanguageModel> model = defaultLanguageModel();
      p.analysis = DocumentAnalyzer::analyzeXml(*p.pdf->eInvoiceXml, fileName, p.scannedAt, *model);
      if (!p.analysis) p.result.error = describeFailure(InputError(InputProblem::notEInvoice));
    } catch (const std::exception& e) {
      p.result.error = describeFailure(e);
    }
    return p;
  }
  if (p.pdf->reading) {
    // A photo: its pages were read while its PDF was made.
    try {
      std::unique_ptr<LanguageModel> model = defaultLanguageModel();
      DocumentInsight insight = DocumentAnalyzer::analyze(*p.pdf->reading, p.scannedAt, *model);
      p.analysis = DocumentAnalyzer::Analysis{std::move(insight), p.pdf->reading->text, {}, {}};
    } catch (const std::exception& e) {
      p.result.error = describeFailure(e);
    }
    p.pdf->reading.reset();
    return p;
  }
  // A PDF file is analysed where it lies; anything else from a copy.
  std::optional<fs::path> path;
  const bool ownFile = !input.fromStandardInput && !p.pdf->madeFromImage;
  if (ownFile) {
    path = input.path;
  } else {
    path = TemporaryPdfs::shared().write(p.pdf->pdf);
  }
  if (!path) {
    p.result.error = "Konnte keine tempor\u00e4re Datei f\u00fcr die Analyse schreiben.";
    return p;
  }
  try {
    p.analysis = DocumentAnalyzer::analyze(*path, p.scannedAt);
  } catch (const std::exception& e) {
    p.result.error = describeFailure(e);
  }
  if (!ownFile) TemporaryPdfs::shared().remove(*path);
  return p;
}

// Adds a prepared input; its result.
AddResult store(Prepared& p, DocumentLibrary& library, KnownFiles& known, const AddOptions& options,
                const AddInput& input) {
  if (!p.analysis) return std::move(p.result);
  if (!options.allowDuplicates) {
    // A copy of an input added before in this run, or an e-invoice that
    // is there already in another file.
    std::optional<KnownDocument> copy = known.find(*p.pdf, p.pdfSha256, false);
    if (!copy) copy = known.findInvoice(*p.analysis);
    if (copy) {
      p.result.duplicateOf = copy;
      p.result.error = duplicateMessage(*copy);
      return std::move(p.result);
    }
  }
  DocumentLibrary::Origin origin{input.originalName, p.pdf->sourceSha256};
  try {
    // The PDF is not needed here afterwards: remembering it takes its hash.
    p.result.added = addAnalyzed(library, std::move(p.pdf->pdf), p.pdf->pageCount, p.scannedAt,
                                 options.name, *p.analysis, origin);
    known.remember(*p.result.added, *p.pdf, p.pdfSha256);
  } catch (const std::exception& e) {
    p.result.error = describeFailure(e);
  }
  return std::move(p.result);
}

// Page images (a megabyte and more each) get memory of their own from the
// system, given back whole when the image is freed. glibc would otherwise
// raise its threshold for that to the size of the first image freed and
// take every later one from a thread's arena, where the images of
// different sizes, photo after photo, leave gaps that the process keeps:
// its peak grew with the number of photos.
void pageImagesFromTheSystem() {
  static std::once_flag once;
  std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); });
}

}  // namespace

// "scan.jpg → Beleg REWE 2026-11-28 (Beleg, 2026-11-28, 23,47 €)".
std::string addedLine(const std::string& input, const StoredDocument& d) {
  std::vector<std::string> facts;
  if (const auto& i = d.insight) {
    facts.emplace_back(label(i->category));
    if (i->documentDate) facts.push_back(dates::format(*i->documentDate, "yyyy-MM-dd", "UTC"));
    if (i->amount) facts.push_back(Dossier::money(*i->amount, i->currency.value_or("EUR")));
  }
  std::string line = input + " \u2192 " + d.name;
  if (!facts.empty()) line += " (" + text::join(facts, ", ") + ")";
  return line;
}

void removeTemporaryPdfs() { TemporaryPdfs::shared().removeAllAndClose(); }

bool addInputs(DocumentLibrary& library, const std::vector<AddInput>& inputs,
               const AddOptions& options, std::istream& in, Interruption* interruption,
               const std::function<void(AddResult&&)>& onResult) {
  pageImagesFromTheSystem();
  KnownFiles known(library);
  const size_t count = inputs.size();
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(parallel::coreCount(), count));
  // Inputs taken up ahead of the oldest one not yet added: enough to keep
  // every core busy while one input takes long, few enough that memory
  // stays bounded.
  const size_t window = 2 * static_cast<size_t>(threads);

  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;    // the next input to take up
  size_t handed = 0;  // inputs handed to onResult
  std::vector<std::optional<Prepared>> slots(count);
  auto stopping = [&] { return interruption && interruption->requested(); };

  auto work = [&] {
    // One recognition engine per worker, kept from input to input; the
    // inputs are spread over the cores here, so each recognition stays on
    // its thread.
    TesseractRecognizer recognizer;
    std::optional<SerialRecognition> serial;
    if (threads > 1) serial.emplace();
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(100),
                         [&] { return next >= count || stopping() || next < handed + window; });
        if (next >= count || stopping()) return;
        if (next >= handed + window) continue;
        i = next++;
      }
      Prepared p;
      try {
        p = prepare(inputs[i], in, known, options, recognizer);
      } catch (const std::exception& e) {
        // Out of memory, a file system failing under the reader: this
        // input fails, the others go on.
        p = Prepared();
        p.result.label = inputs[i].label;
        p.result.error = describeFailure(e);
      }
      // The page images of a photo are freed now; glibc keeps such memory
      // in the thread's arena unless told to give it back, and the next
      // photo's images rarely fit the gaps. Only then: trimming locks
      // every arena, and a PDF or an e-invoice leaves no such gaps.
      if (p.photo) ::malloc_trim(0);
      std::lock_guard lock(mutex);
      slots[i].emplace(std::move(p));
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);

  bool complete = true;
  for (size_t i = 0; i < count; ++i) {
    std::optional<Prepared> p;
    {
      std::unique_lock lock(mutex);
      // Waits in steps, so that a request to stop is seen while nothing
      // finishes.
      while (!slots[i] && !(stopping() && i >= next))
        changed.wait_for(lock, std::chrono::milliseconds(100));
      if (!slots[i]) {
        complete = false;
        break;
      }
      p = std::move(slots[i]);
      slots[i].reset();
    }
    {
      // The change and the word of it (the line, the file moved on) are
      // one: a process ended at once ends before or after both.
      std::unique_lock<std::mutex> change;
      if (interruption) change = std::unique_lock(interruption->changeLock());
      onResult(store(*p, library, known, options, inputs[i]));
    }
    p.reset();  // the bytes go now
    std::lock_guard lock(mutex);
    handed = i + 1;
    changed.notify_all();
  }
  for (std::thread& t : pool) t.join();
  return complete;
}

}  // namespace pendro::host
