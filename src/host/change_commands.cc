// The library store's changing operations, one command each.
#include <ostream>

#include "base/text.h"
#include "host/commands.h"
#include "host/messages.h"
#include "library/file_naming.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// The desktop's trash of this user.
const fs::path& trashFolder(const Context& ctx) {
  if (ctx.env.trashDirectory.empty())
    throw Failure(
        "Ohne Heimatordner gibt es keinen Papierkorb; endg\u00fcltig l\u00f6schen mit "
        "--permanently.");
  return ctx.env.trashDirectory;
}

// The document named by `word` as the library holds it now. An id that
// never named a document is told apart from one that vanishes while the
// change runs (the store's own text then).
// Only that document is taken in full, not the whole library.
StoredDocument existingDocument(Context& ctx, const std::string& word) {
  std::optional<StoredDocument> found;
  if (std::optional<Uuid> id = Uuid::parse(word)) {
    ctx.library()->read([&](DocumentLibrary::View& view) {
      found.reset();  // read() may run this again
      if (std::optional<size_t> i = view.find(*id)) found = view.document(*i);
    });
  }
  if (!found) throw Failure("Kein Dokument mit der Kennung " + word + ".");
  return std::move(*found);
}

Uuid documentId(Context& ctx, const std::string& word) { return existingDocument(ctx, word).id; }

// The category named by its raw value ("receipt") or by its German name as
// lists show it ("Beleg", in any case).
std::optional<DocumentCategory> categoryNamed(const std::string& word) {
  if (std::optional<DocumentCategory> c = documentCategory(word)) return c;
  const std::string folded = naming::folded(word);
  for (DocumentCategory c : allDocumentCategories()) {
    if (naming::folded(label(c)) == folded) return c;
  }
  return std::nullopt;
}

// "invoice (Rechnung), receipt (Beleg), …"
std::string categoryChoices() {
  std::string list;
  for (DocumentCategory c : allDocumentCategories()) {
    if (!list.empty()) list += ", ";
    list += std::string(rawValue(c)) + " (" + std::string(label(c)) + ")";
  }
  return list;
}

int printDocument(Context& ctx, const StoredDocument& document) {
  ctx.io.out << documentLine(document) << "\n";
  return 0;
}

// A device id becomes a file name under .sync: only a plain name will do.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

int runRename(Context& ctx) {
  // The store keeps a name that cleans to nothing as it is; saying nothing
  // would look like success.
  const std::string stem = DocumentLibrary::sanitized(ctx.words[1]);
  if (stem.empty()) {
    throw Failure("Der Name \u201E" + ctx.words[1] +
                  "\u201C bleibt als Dateiname leer; das Dokument wurde nicht umbenannt.");
  }
  const StoredDocument doc = existingDocument(ctx, ctx.words[0]);
  // Renamed all the same: the record may still lack the chosen name when
  // an earlier run was stopped between moving the file and writing it. A
  // document whose record may still arrive is refused by the rename.
  if (!doc.isAwaitingRecord && naming::sameName(stem, doc.name)) {
    ctx.io.err << "Das Dokument hei\u00dft schon \u201E" << stem
               << "\u201C; nichts ge\u00e4ndert.\n";
  }
  return printDocument(ctx, ctx.library()->rename(doc.id, ctx.words[1]));
}

int runCategory(Context& ctx) {
  std::optional<DocumentCategory> category = categoryNamed(ctx.words[1]);
  if (!category) {
    // A mistyped kind needs the kinds, not the whole usage text.
    ctx.io.err << "Unbekannte Art \u201E" << ctx.words[1]
               << "\u201C. M\u00f6glich: " << categoryChoices() << ".\n";
    return 2;
  }
  return printDocument(ctx, ctx.library()->setCategory(*category, documentId(ctx, ctx.words[0])));
}

int runRestoreName(Context& ctx) {
  StoredDocument doc = existingDocument(ctx, ctx.words[0]);
  if (!doc.originalName) {
    throw Failure("F\u00fcr \u201E" + doc.name +
                  "\u201C ist kein Name von vor der Umbenennung bekannt; nichts ge\u00e4ndert.");
  }
  if (naming::sameName(DocumentLibrary::sanitized(*doc.originalName), doc.name)) {
    ctx.io.out << "Das Dokument hei\u00dft schon wie vor der Umbenennung: \u201E" << doc.name
               << "\u201C; nichts ge\u00e4ndert.\n";
    return 0;
  }
  return printDocument(ctx, ctx.library()->restoreOriginalName(doc.id));
}

int runForward(Context& ctx) {
  Uuid id = documentId(ctx, ctx.words[0]);
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  library->markForwarded(id, ctx.words[1]);
  ctx.io.out << "Weitergeleitet an " << ctx.words[1] << ": " << documentLine(library->settled(id))
             << "\n";
  return 0;
}

int runDelete(Context& ctx) {
  StoredDocument gone = existingDocument(ctx, ctx.words[0]);
  if (ctx.flag("permanently")) {
    ctx.library()->deleteDocument(gone.id);
    ctx.io.out << "Gel\u00f6scht: " << documentLine(gone) << "\n";
    return 0;
  }
  ctx.library()->trashDocument(gone.id, trashFolder(ctx));
  ctx.io.out << "In den Papierkorb gelegt: " << documentLine(gone) << "\n";
  return 0;
}

int runRestore(Context& ctx) {
  const std::string& word = ctx.words[0];
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  if (std::optional<DocumentLibrary::TrashedDocument> d =
          library->latestTrashed(word, trashFolder(ctx))) {
    ctx.io.out << "Zur\u00fcckgeholt: "
               << documentLine(library->restoreFromTrash(*d, trashFolder(ctx))) << "\n";
    return 0;
  }
  throw Failure("Im Papierkorb liegt kein Dokument \u201E" + word + "\u201C dieser Bibliothek.");
}

int runAdoptNames(Context& ctx) {
  int renamed = ctx.library()->adoptSuggestedNames();
  ctx.io.out << documentCount(static_cast<size_t>(renamed)) << " umbenannt.\n";
  return 0;
}

int runAbsorb(Context& ctx) {
  fs::path folder = ctx.path(ctx.words[0]);
  requireFolder(folder);
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  DocumentLibrary other(folder, false);
  DocumentLibrary::Failures failures;
  int moved = library->absorb(other, &failures);
  ctx.io.out << documentCount(static_cast<size_t>(moved)) << " \u00fcbernommen.\n";
  for (const auto& [name, error] : failures) {
    try {
      std::rethrow_exception(error);
    } catch (const UnfinishedChange& e) {
      ctx.report(name, describeFailure(e));  // moved, its record still to come
    } catch (const std::exception& e) {
      ctx.report(name, "nicht \u00fcbernommen: " + describeFailure(e));
    }
  }
  return failures.empty() ? 0 : 1;
}

int runImportLegacy(Context& ctx) {
  fs::path history = ctx.path(ctx.words[0]);
  fs::path pdfs = ctx.path(ctx.words[1]);
  std::error_code ec;
  if (!fs::is_regular_file(history, ec)) {
    throw Failure(fs::exists(history, ec) ? history.string() + " ist keine Datei."
                                          : "Die Datei " + history.string() + " gibt es nicht.");
  }
  requireFolder(pdfs);
  int imported = ctx.library()->importLegacyHistory(history, pdfs);
  ctx.io.out << documentCount(static_cast<size_t>(imported)) << " eingelesen.\n";
  return 0;
}

int runSync(Context& ctx) {
  const std::string& device = ctx.words[0];
  if (!isPlainName(device)) throw UsageError("Die Ger\u00e4te-id muss ein einfacher Name sein");
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  if (!library->isUbiquitous()) {
    ctx.io.out << "Die Bibliothek liegt nicht in iCloud; es gibt nichts abzugleichen.\n";
    return 0;
  }
  library->requestSync(device);
  // The store reports nothing: whether the marker is there tells.
  fs::path marker = library->root() / ".sync" / device;
  std::error_code ec;
  if (!fs::exists(marker, ec)) throw Failure("Konnte " + marker.string() + " nicht schreiben.");
  ctx.io.out << "Abgleich angefordert.\n";
  return 0;
}

}  // namespace pendro::host
