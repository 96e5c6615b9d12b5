// The library store's changing operations, one command each.
#include <ostream>

#include "base/text.h"
#include "host/commands.h"
#include "host/messages.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// The id named by `word`; a word that is no id names no document.
Uuid documentId(const std::string& word) {
  std::optional<Uuid> id = Uuid::parse(word);
  if (!id) throw DocumentLibraryError::notFound();
  return *id;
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
  if (DocumentLibrary::sanitized(ctx.words[1]).empty()) {
    throw Failure("Der Name \u201E" + ctx.words[1] +
                  "\u201C bleibt als Dateiname leer; das Dokument wurde nicht umbenannt.");
  }
  const Uuid id = documentId(ctx.words[0]);
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  const std::string stem = DocumentLibrary::sanitized(ctx.words[1]);
  if (text::nfc(stem) == text::nfc(library->settled(id).name)) {
    ctx.io.err << "Das Dokument hei\u00dft schon \u201E" << stem
               << "\u201C; nichts ge\u00e4ndert.\n";
  }
  return printDocument(ctx, library->rename(id, ctx.words[1]));
}

int runCategory(Context& ctx) {
  std::optional<DocumentCategory> category = documentCategory(ctx.words[1]);
  if (!category) {
    throw UsageError("Unbekannte Art \u201E" + ctx.words[1] +
                     "\u201C. M\u00f6glich: " + categoryList() + ".");
  }
  return printDocument(ctx, ctx.library()->setCategory(*category, documentId(ctx.words[0])));
}

int runRestoreName(Context& ctx) {
  return printDocument(ctx, ctx.library()->restoreOriginalName(documentId(ctx.words[0])));
}

int runForward(Context& ctx) {
  Uuid id = documentId(ctx.words[0]);
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  library->markForwarded(id, ctx.words[1]);
  ctx.io.out << "Weitergeleitet an " << ctx.words[1] << ": " << documentLine(library->settled(id))
             << "\n";
  return 0;
}

int runDelete(Context& ctx) {
  Uuid id = documentId(ctx.words[0]);
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  std::optional<StoredDocument> gone;
  for (StoredDocument& d : library->documents()) {
    if (d.id == id) {
      gone = std::move(d);
      break;
    }
  }
  if (!gone) throw DocumentLibraryError::notFound();
  library->deleteDocument(id);
  ctx.io.out << "Gel\u00f6scht: " << documentLine(*gone) << "\n";
  return 0;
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
