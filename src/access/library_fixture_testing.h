// Test support: a library folder in a temporary directory, filled with
// documents (PDF, record and text file) through the record format, and an
// AI-access directory beside it.
#ifndef PENDRO_ACCESS_LIBRARY_FIXTURE_TESTING_H_
#define PENDRO_ACCESS_LIBRARY_FIXTURE_TESTING_H_

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "library/ai_access.h"
#include "library/document_library.h"
#include "library/stored_document.h"
#include "platform/pdf_writer_testing.h"
#include "testing/temp_folder.h"

namespace pendro::testing {

// Builds a throwaway library on disk, so tests can run library and access code against actual
// files. The constructor creates the two folders, and add() fills them with a PDF, its record and,
// if asked, a text file named after the record's id. Access is switched on by a separate call to
// enableAccess(), not by the constructor. library() and access() build a new object on each call
// over the same paths, so what they share lives in the directory.
class LibraryFixture {
 public:
  LibraryFixture() {
    std::filesystem::create_directories(root() / "Documents");
    std::filesystem::create_directories(root() / "Records");
  }

  std::filesystem::path dir() const { return dir_.path(); }
  std::filesystem::path root() const { return dir() / "library"; }
  std::filesystem::path accessDir() const { return dir() / "access"; }
  AIAccess access() const { return AIAccess(accessDir()); }
  void enableAccess() const { access().setEnabled(true); }
  std::shared_ptr<DocumentLibrary> library() const {
    return std::make_shared<DocumentLibrary>(root(), false);
  }

  // Adds a one-page document with a record; `text` becomes its sidecar.
  StoredDocument add(const std::string& name, std::optional<DocumentInsight> insight,
                     std::optional<std::string> text = std::nullopt, Date scanned = Date{800000000},
                     std::optional<std::string> id = std::nullopt) {
    PdfSpec spec;
    spec.pages.push_back(PdfPageSpec{});
    spec.pages.back().runs.push_back(PdfTextRun{72, 770, 11, name, false});
    std::string pdf = writePdf(spec);
    std::filesystem::path file = root() / "Documents" / (name + ".pdf");
    // The unnamed stream closes at the end of the statement, so the bytes are written out before
    // add() goes on. Adding a name twice overwrites the PDF, while a new random id still makes a
    // second record.
    std::ofstream(file, std::ios::binary) << pdf;
    DocumentRecord r;
    // A given `id` must be valid UUID text, because the parse result is dereferenced directly.
    r.id = id ? *Uuid::parse(*id) : Uuid::random();
    r.filename = name + ".pdf";
    r.date = scanned;
    r.pageCount = 1;
    r.insight = std::move(insight);
    r.byteCount = static_cast<int64_t>(pdf.size());
    std::ofstream(root() / "Records" / (r.id.toString() + ".json"), std::ios::binary)
        << encodeRecord(r);
    if (text)
      std::ofstream(root() / "Records" / (r.id.toString() + ".txt"), std::ios::binary) << *text;
    StoredDocument d;
    d.id = r.id;
    d.name = name;
    d.date = scanned;
    d.pageCount = 1;
    d.url = file;
    // Taken from the record, since the parameter was moved into it above.
    d.insight = r.insight;
    d.hasRecord = true;
    return d;
  }

 private:
  TempDir dir_;
};

inline DocumentInsight makeInsight(DocumentCategory category, std::optional<std::string> issuer,
                                   std::optional<Date> documentDate = std::nullopt,
                                   std::optional<std::string> amount = std::nullopt) {
  DocumentInsight i;
  i.category = category;
  i.title = std::string(label(category));
  i.issuer = std::move(issuer);
  i.documentDate = documentDate;
  // The text must parse as a Decimal. Without an amount the currency is left unset too.
  if (amount) {
    i.amount = *Decimal::parse(*amount);
    i.currency = "EUR";
  }
  i.version = 12;
  return i;
}

}  // namespace pendro::testing

#endif  // PENDRO_ACCESS_LIBRARY_FIXTURE_TESTING_H_
