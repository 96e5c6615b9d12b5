// pendro split, pendro page: page separation of multi-page scans, from the
// scan itself or from page texts read elsewhere, and the parts written as
// PDFs of their own or added to the library.
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <span>

#include "base/json.h"
#include "base/parallel.h"
#include "base/text.h"
#include "base/uuid.h"
#include "host/analysis.h"
#include "host/commands.h"
#include "host/input.h"
#include "host/input_error.h"
#include "host/messages.h"
#include "host/progress.h"
#include "host/split_choice.h"
#include "library/file_naming.h"
#include "platform/contact_sheet.h"
#include "platform/file_system.h"
#include "platform/pdf_document.h"
#include "platform/pdf_pages.h"
#include "platform/searchable_pdf.h"
#include "separation/fields.h"
#include "separation/page_counter.h"
#include "separation/page_separation.h"
#include "understanding/scan_reader.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// A page text longer than this is refused: a printed page holds a few
// thousand characters, and the page readers' patterns are not made for
// megabytes.
constexpr size_t kMaximumPageTextBytes = 256u << 10;
// A --pages file longer than this is refused.
constexpr size_t kMaximumPagesFileBytes = 64u << 20;

// The pages of a stack to separate.
struct Stack {
  std::vector<std::string> texts;
  std::optional<std::vector<PageSeparation::Size>> sizes;  // one per page, or none
  std::vector<ScanReader::Page> read;                      // when read from a PDF
  // The SHA-256 (hex) of the scan, when it is read for --into-library: its
  // parts' ids are made from it (partId).
  std::optional<std::string> scanSha256;
};

std::vector<std::string> ownNames(const Context& ctx) {
  auto it = ctx.scan.options.find("own");
  if (it == ctx.scan.options.end()) return {};
  std::vector<std::string> names;
  for (const std::string& name : it->second) {
    names.push_back(text::trim(name));
    if (names.back().empty()) throw UsageError("--own erwartet einen Namen");
  }
  return names;
}

// --today as the page readers take it (checked); none for the current day.
std::optional<std::string> today(const Context& ctx) {
  return ctx.day("today") ? ctx.option("today") : std::nullopt;
}

void checkPageText(const std::string& where, size_t page, const std::string& text) {
  if (text.size() > kMaximumPageTextBytes) {
    throw Failure(where + ": Seite " + std::to_string(page) + " tr\u00e4gt mehr als " +
                  sizeForPeople(kMaximumPageTextBytes) + " Text; so viel steht auf keiner Seite.");
  }
}

// The pages of the scan `word`; with `hashed`, its digest too.
Stack readScanStack(Context& ctx, const std::string& word, bool hashed) {
  const fs::path path = ctx.path(word);
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Failure(word + ": Die Datei gibt es nicht.");
  Stack stack;
  if (hashed) {
    // The parts' ids come from the scan's content: taken with its pages,
    // so that applying need not read the whole scan once more.
    if (std::optional<std::string> scan = machineFileSystem().read(path))
      stack.scanSha256 = sha256Hex(*scan);
  }
  try {
    ScanReader reader(path, DocumentReader::Services::system());
    ProgressBar progress(ctx.io.err, ctx.errIsTerminal, "Seiten", reader.pageCount());
    stack.read = reader.readPages([&] { progress.step(); });
  } catch (const std::exception& e) {
    throw Failure(word + ": " + describeFailure(e));
  }
  stack.sizes.emplace();
  for (const ScanReader::Page& page : stack.read) {
    stack.texts.push_back(page.reading ? text::nfc(page.reading->text) : std::string());
    checkPageText(word, stack.texts.size(), stack.texts.back());
    stack.sizes->push_back({page.mediaBox.width, page.mediaBox.height});
  }
  return stack;
}

// The number of page `index` (from 0) in a message.
std::string pageNumber(size_t index) { return "Seite " + std::to_string(index + 1); }

// The text of `word`; a Failure naming it and why when it is not taken.
std::string readTextOf(Context& ctx, const std::string& word, size_t maxBytes) {
  try {
    return readText(ctx, word, maxBytes);
  } catch (const InputError& e) {
    throw Failure(inputName(word) + ": " + describeFailure(e));
  }
}

Stack readPagesFile(Context& ctx, const std::string& word) {
  const std::string name = inputName(word);
  const std::string content = readTextOf(ctx, word, kMaximumPagesFileBytes);
  std::optional<json::Value> root = json::parse(content, nullptr, 64);
  if (!root) throw Failure(name + ": kein g\u00fcltiges JSON.");
  const json::Value* pages = root->find("pages");
  if (!pages || !pages->isArray()) {
    throw Failure(name + ": erwartet wird ein Objekt {\"pages\":[{\"text\":\"\u2026\"},\u2026]}.");
  }
  Stack stack;
  std::vector<PageSeparation::Size> sizes;
  for (const json::Value& page : pages->arrayValue()) {
    const std::string where = name + ": " + pageNumber(stack.texts.size());
    const json::Value* text = page.find("text");
    if (!text || !text->isString())
      throw Failure(where + " hat keinen Text (\"text\" muss eine Zeichenkette sein).");
    checkPageText(name, stack.texts.size() + 1, text->stringValue());
    stack.texts.push_back(text->stringValue());
    const json::Value* width = page.find("width");
    const json::Value* height = page.find("height");
    if ((width && !width->isNumber()) || (height && !height->isNumber()))
      throw Failure(where + ": \"width\" und \"height\" m\u00fcssen Zahlen sein.");
    if (width && height) sizes.push_back({width->doubleValue(), height->doubleValue()});
  }
  // Sizes count only when every page has one.
  if (sizes.size() == stack.texts.size()) stack.sizes = std::move(sizes);
  return stack;
}

std::string pages(const PageSeparation::PageRange& r) {
  return r.first == r.last
             ? "Seite " + std::to_string(r.first)
             : "Seiten " + std::to_string(r.first) + "\u2013" + std::to_string(r.last);
}

std::string reasonLabels(const PageSeparation::Cut& cut) {
  std::vector<std::string> labels;
  for (PageSeparation::Reason r : cut.reasons) labels.emplace_back(PageSeparation::label(r));
  return text::join(labels, ", ");
}

// The proposed cut before `page`, if any.
const PageSeparation::Cut* proposedCut(const PageSeparation::Proposal& proposal, int page) {
  for (const PageSeparation::Cut& cut : proposal.cuts)
    if (cut.beforePage == page) return &cut;
  return nullptr;
}

// The line of a cut: its reasons when it was proposed, else that the user set it.
std::string cutLine(const PageSeparation::Proposal& proposal, int page) {
  const PageSeparation::Cut* cut = proposedCut(proposal, page);
  return "Schnitt vor Seite " + std::to_string(page) + ": " +
         (cut ? reasonLabels(*cut) + (cut->uncertain ? " (unsicher)" : "") : "von Hand gesetzt");
}

// `confirmed`: the cuts the user gave or confirmed; none shows the proposal.
void printProposal(Context& ctx, size_t pageCount, const PageSeparation::Proposal& proposal,
                   const std::optional<std::vector<int>>& confirmed,
                   const std::vector<PageSeparation::PageRange>& documents) {
  std::ostream& out = ctx.io.out;
  out << pageCount << (pageCount == 1 ? " Seite, " : " Seiten, ") << documentCount(documents.size())
      << "\n";
  if (confirmed) {
    for (int page : *confirmed) out << cutLine(proposal, page) << "\n";
  } else {
    for (const PageSeparation::Cut& cut : proposal.cuts)
      out << cutLine(proposal, cut.beforePage) << "\n";
  }
  for (size_t i = 0; i < documents.size(); ++i)
    out << "Dokument " << i + 1 << ": " << pages(documents[i]) << "\n";
  if (confirmed) {
    out << "Die Schnitte sind best\u00e4tigt.\n";
    return;
  }
  if (proposal.uncertain) {
    out << "Der Vorschlag ist unsicher: nicht jede Seite lie\u00df sich beurteilen.\n";
  } else if (!proposal.doubt) {
    out << "Der Vorschlag ist sicher.\n";
  }
  if (proposal.doubt) {
    out << "Vielleicht fehlt ein Schnitt: ein Briefkopf nennt eine andere Firma, w\u00e4hrend die "
           "Seitenz\u00e4hlung weiterl\u00e4uft.\n";
  }
}

json::Value proposalJson(size_t pageCount, const PageSeparation::Proposal& proposal,
                         const std::vector<PageSeparation::PageRange>& documents) {
  json::Value cuts = json::Value::array();
  for (const PageSeparation::Cut& cut : proposal.cuts) {
    json::Value reasons = json::Value::array();
    for (PageSeparation::Reason r : cut.reasons)
      reasons.arrayValue().push_back(json::Value::string(std::string(PageSeparation::rawValue(r))));
    cuts.arrayValue().push_back(json::Value::object({
        {"beforePage", json::Value::integer(cut.beforePage)},
        {"reason", json::Value::string(std::string(PageSeparation::rawValue(cut.reason)))},
        {"reasons", std::move(reasons)},
        {"uncertain", json::Value::boolean(cut.uncertain)},
    }));
  }
  json::Value ranges = json::Value::array();
  for (const PageSeparation::PageRange& r : documents) {
    ranges.arrayValue().push_back(
        json::Value::array({json::Value::integer(r.first), json::Value::integer(r.last)}));
  }
  return json::Value::object({
      {"pages", json::Value::integer(static_cast<int64_t>(pageCount))},
      {"cuts", std::move(cuts)},
      {"uncertain", json::Value::boolean(proposal.uncertain)},
      {"doubt", json::Value::boolean(proposal.doubt)},
      {"documents", std::move(ranges)},
  });
}

// Writes `data` into `folder` under the first free name for `stem`: the
// store's sequence of names, skipping those the folder holds in any letter
// case, and the next one when another process takes a name first.
fs::path writeFreeFile(const fs::path& folder, const std::string& stem, const std::string& data) {
  std::set<std::string> taken;
  for (const std::string& name :
       machineFileSystem().listNames(folder).value_or(std::vector<std::string>()))
    taken.insert(naming::folded(name));
  for (int n = 1;; ++n) {
    fs::path candidate = folder / naming::candidateFilename(stem, n);
    if (taken.count(naming::folded(candidate.filename().string()))) continue;
    try {
      writeNewFile(candidate, data);
      return candidate;
    } catch (const FileSystemError& e) {
      if (e.code() != std::errc::file_exists) throw;
    }
  }
}

// What --apply and --into-library did.
struct Applied {
  std::vector<fs::path> files;
  std::vector<DocumentLibrary::AddedPart> added;
  std::optional<std::string> failure;
};

// The id of the part `range` of the scan whose content has the SHA-256
// `scanSha256`: the same part of the same scan gets the same id, so that
// adding it again, after an interruption too, finds it in the library.
Uuid partId(const std::string& scanSha256, PageSeparation::PageRange range) {
  return Uuid::fromDigest(
      sha256(scanSha256 + " " + std::to_string(range.first) + "-" + std::to_string(range.last)),
      Uuid::Mark::version8);
}

// The document of the pages `range` of a scan read already, as the reader
// would read the part on its own.
std::function<ReadDocument()> partReader(const Stack& stack, PageSeparation::PageRange range) {
  std::vector<std::optional<DocumentReader::PageReading>> readings;
  for (int p = range.first; p <= range.last && p < range.first + DocumentReader::maximumPages; ++p)
    readings.push_back(stack.read[p - 1].reading);
  return [readings] {
    return DocumentReader::fromPages(readings, DocumentReader::Services::system());
  };
}

// Whether the scan was made searchable here already: its parts keep the
// text layer they are copied with.
bool isOwnRecognition(const fs::path& pdf) {
  std::unique_ptr<PdfDocument> doc = openPdf(pdf);
  return doc && doc->creator() == std::string(kSearchableCreator);
}

// Whether every page of `range` was read from its image: the part gets a
// text layer of its own.
bool imageOnly(const Stack& stack, PageSeparation::PageRange range) {
  if (stack.read.empty()) return false;
  for (int p = range.first; p <= range.last; ++p) {
    const std::optional<DocumentReader::PageReading>& r = stack.read[p - 1].reading;
    if (!r || !r->recognized) return false;
  }
  return true;
}

void applyParts(Context& ctx, const std::string& word, const Stack& stack,
                const std::vector<PageSeparation::PageRange>& documents, Applied& applied) {
  const std::optional<std::string> folder = ctx.option("apply");
  const std::string stem = ctx.path(word).stem().string();
  PdfPageCopier copier(ctx.path(word));
  std::vector<std::string> parts;
  const bool layered = isOwnRecognition(ctx.path(word));
  for (const PageSeparation::PageRange& r : documents)
    parts.push_back(copier.copy(r.first, r.last));
  // Parts of an image-only scan get a text layer, on all cores: each is
  // recognised once more, which is the slow part of applying.
  parallel::forEachIndex(parts.size(), [&](size_t i) {
    if (!layered && imageOnly(stack, documents[i])) parts[i] = makeSearchable(parts[i]);
  });
  if (folder) {
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string name = naming::sanitized(stem + " Teil " + std::to_string(i + 1));
      applied.files.push_back(writeFreeFile(ctx.path(*folder), name, parts[i]));
    }
  }
  if (!ctx.flag("into-library")) return;
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  const Date now = Date::now();
  std::vector<AnalysisJob> jobs;
  for (const PageSeparation::PageRange& r : documents)
    jobs.push_back({ctx.path(word), now, partReader(stack, r)});
  std::vector<AnalysisOutcome> outcomes = analyzeAll(ctx, jobs);
  const std::string scanSha256 = stack.scanSha256.value_or(Uuid::random().toString());
  std::vector<DocumentLibrary::NewPart> newParts;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!outcomes[i].analysis) throw Failure(outcomes[i].failure);
    const DocumentAnalyzer::Analysis& a = *outcomes[i].analysis;
    newParts.push_back({std::move(parts[i]), documents[i].last - documents[i].first + 1,
                        partId(scanSha256, documents[i]), a.insight, a.text});
  }
  // All parts in one change: a stop half-way leaves all or none of them.
  applied.added = library->addParts(newParts, now);
}

void checkApplyTargets(Context& ctx) {
  if (std::optional<std::string> folder = ctx.option("apply")) requireFolder(ctx.path(*folder));
  if (ctx.flag("into-library")) ctx.library();
}

// --cuts, checked for its form; none when not given.
std::optional<std::vector<int>> cutsOption(const Context& ctx) {
  std::optional<std::string> text = ctx.option("cuts");
  if (!text) return std::nullopt;
  std::optional<std::vector<int>> cuts = parseCuts(*text);
  if (!cuts) throw UsageError("--cuts erwartet Seitenzahlen mit Kommas, etwa 3,5 (leer: keine)");
  return cuts;
}

// Pages with less text than this are framed in the preview: blank,
// unreadable or hard to judge.
constexpr size_t kLittleText = 20;

size_t visibleCharacters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return c != ' ' && c != '\n' && c != '\t' && c != '\r';
  }));
}

// Draws the contact sheet of the stack with the cuts that apply into `to`.
void writePreview(Context& ctx, const std::string& word, const Stack& stack,
                  const PageSeparation::Proposal& proposal, const std::vector<int>& cuts,
                  const fs::path& to) {
  ContactSheet sheet;
  std::unique_ptr<PdfDocument> pdf = stack.read.empty() ? nullptr : openPdf(ctx.path(word));
  for (size_t i = 0; i < stack.texts.size(); ++i) {
    ContactSheet::Page page;
    page.caption = pageNumber(i);
    if (visibleCharacters(stack.texts[i]) < kLittleText) {
      page.marked = true;
      page.caption += " \u00b7 kaum Text";
    }
    if (pdf && static_cast<int>(i) < pdf->pageCount()) {
      std::unique_ptr<PdfPage> p = pdf->page(static_cast<int>(i));
      const PdfBox box = p->mediaBox();
      if (box.height > 0 && box.width > 0) {
        const double scale = kContactSheetThumbnailHeight / box.height;
        page.thumbnail = p->draw(std::max(1, static_cast<int>(box.width * scale)),
                                 kContactSheetThumbnailHeight, scale);
      }
    }
    sheet.pages.push_back(std::move(page));
  }
  for (int c : cuts) {
    const PageSeparation::Cut* proposed = proposedCut(proposal, c);
    sheet.cuts.push_back({c, cutLine(proposal, c), proposed && proposed->uncertain});
  }
  const std::vector<PageSeparation::PageRange> documents =
      PageSeparation::ranges(static_cast<int>(stack.texts.size()), cuts);
  sheet.title = (stack.read.empty() ? inputName(word) : ctx.path(word).filename().string()) + ": " +
                std::to_string(stack.texts.size()) + " Seiten, " + documentCount(documents.size());
  if (needsReview(proposal)) sheet.title += " \u00b7 Der Vorschlag ist unsicher.";
  machineFileSystem().writeAtomically(to, drawContactSheet(sheet));
}

}  // namespace

int runSplit(Context& ctx) {
  const bool fromPages = ctx.flag("pages");
  const bool applying = ctx.option("apply") || ctx.flag("into-library");
  if (fromPages && applying)
    throw UsageError("--apply und --into-library brauchen die PDF-Datei, nicht --pages");
  const std::optional<std::vector<int>> givenCuts = cutsOption(ctx);
  if (givenCuts && ctx.flag("review"))
    throw UsageError("--cuts und --review schlie\u00dfen einander aus");
  if (ctx.flag("review") && ctx.flag("json"))
    throw UsageError("--review fragt im Terminal und passt nicht zu --json");
  const std::vector<std::string> own = ownNames(ctx);
  const std::optional<std::string> day = today(ctx);
  const std::string& word = ctx.words.front();
  if (applying) checkApplyTargets(ctx);

  Stack stack =
      fromPages ? readPagesFile(ctx, word) : readScanStack(ctx, word, ctx.flag("into-library"));
  std::optional<std::span<const PageSeparation::Size>> sizes;
  if (stack.sizes) sizes = *stack.sizes;
  PageSeparation::Proposal proposal = PageSeparation::propose(stack.texts, sizes, own, day);
  const size_t pageCount = stack.texts.size();
  std::optional<std::vector<int>> confirmed = givenCuts;
  if (confirmed) {
    if (std::optional<int> bad = misplacedCut(*confirmed, static_cast<int>(pageCount))) {
      throw Failure("--cuts: Vor Seite " + std::to_string(*bad) +
                    " l\u00e4sst sich nicht schneiden; " + word + " hat " +
                    std::to_string(pageCount) + (pageCount == 1 ? " Seite." : " Seiten."));
    }
  } else if (ctx.flag("review")) {
    try {
      confirmed =
          reviewCuts(ctx.io.in, ctx.io.out, proposal, stack.texts, ::isatty(STDIN_FILENO) != 1);
    } catch (const std::runtime_error& e) {
      throw Failure(e.what());
    }
  }
  std::vector<int> cuts;
  if (confirmed) {
    cuts = *confirmed;
  } else {
    for (const PageSeparation::Cut& cut : proposal.cuts) cuts.push_back(cut.beforePage);
  }
  std::vector<PageSeparation::PageRange> documents =
      PageSeparation::ranges(static_cast<int>(pageCount), cuts);
  // An unsafe proposal is shown, never applied unseen.
  const bool refused = applying && !confirmed && !ctx.flag("yes") && needsReview(proposal);

  Applied applied;
  std::optional<fs::path> previewFile;
  if (std::optional<std::string> preview = ctx.option("preview")) {
    try {
      writePreview(ctx, word, stack, proposal, cuts, ctx.path(*preview));
      previewFile = ctx.path(*preview);
    } catch (const std::exception& e) {
      applied.failure = *preview + ": " + describeFailure(e);
    }
  }
  if (applying && !refused && !applied.failure) {
    try {
      applyParts(ctx, word, stack, documents, applied);
    } catch (const std::exception& e) {
      applied.failure = dynamic_cast<const CorruptFileError*>(&e)
                            ? word + ": keine lesbare PDF-Datei."
                            : describeFailure(e);
    }
  }

  if (ctx.flag("json")) {
    json::Value result = proposalJson(pageCount, proposal, documents);
    if (confirmed) {
      json::Value list = json::Value::array();
      for (int c : *confirmed) list.arrayValue().push_back(json::Value::integer(c));
      result.set("confirmedCuts", std::move(list));
    }
    if (ctx.option("apply")) {
      json::Value files = json::Value::array();
      for (const fs::path& f : applied.files)
        files.arrayValue().push_back(json::Value::string(f.string()));
      result.set("files", std::move(files));
    }
    if (ctx.flag("into-library")) {
      json::Value added = json::Value::array();
      for (const DocumentLibrary::AddedPart& p : applied.added)
        added.arrayValue().push_back(json::Value::string(p.document.id.toString()));
      result.set("added", std::move(added));
    }
    ctx.io.out << json::write(result) << "\n";
  } else {
    printProposal(ctx, pageCount, proposal, confirmed, documents);
    if (previewFile) ctx.io.out << "\u00dcbersicht: " << previewFile->string() << "\n";
    for (size_t i = 0; i < applied.files.size(); ++i)
      ctx.io.out << "Geschrieben: " << applied.files[i].string() << " (" << pages(documents[i])
                 << ")\n";
    for (const DocumentLibrary::AddedPart& p : applied.added) {
      ctx.io.out << documentLine(p.document) << (p.wasThere ? " (schon in der Bibliothek)" : "")
                 << "\n";
    }
  }
  if (applied.failure) throw Failure(*applied.failure);
  if (refused) throw Failure(std::string(kUnsafeProposal));
  return 0;
}

int runPage(Context& ctx) {
  const std::vector<std::string> own = ownNames(ctx);
  const std::optional<std::string> day = today(ctx);
  const std::string& word = ctx.words.front();
  const std::string text = readTextOf(ctx, word, kMaximumPageTextBytes);

  PageSeparationFields::Felder f = PageSeparationFields::lese(text, own, day);
  json::Value result = json::Value::object();
  if (f.betragCent) result.set("betragCent", json::Value::integer(*f.betragCent));
  if (f.datum) result.set("datum", json::Value::string(text::fromU16(*f.datum)));
  if (f.nummer) result.set("nummer", json::Value::string(text::fromU16(*f.nummer)));
  if (f.absender) result.set("absender", json::Value::string(text::fromU16(*f.absender)));
  if (f.belegart) {
    result.set("belegart",
               json::Value::string(std::string(PageSeparationFields::rawValue(*f.belegart))));
  }
  if (std::optional<PageCounter::Count> c = PageCounter::read(text::trim(text))) {
    result.set("zaehler", json::Value::object({{"page", json::Value::integer(c->page)},
                                               {"of", json::Value::integer(c->of)}}));
  }
  ctx.io.out << json::write(result) << "\n";
  return 0;
}

}  // namespace pendro::host
