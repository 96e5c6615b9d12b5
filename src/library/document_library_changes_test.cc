/*
 * Drives the changing operations of DocumentLibrary and compares three things: the value a call
 * returns, what a fresh listing shows, and the files left in the Documents and Records folders.
 * The tests built on ChangesTest put PDFs and records straight into a FakeFileSystem, open a
 * library over it and make disk or permission failures happen on demand. Where a test replaces
 * `files` to start from an empty volume, it opens a library again before going on. The
 * LibraryProcessesTest tests use a real temporary folder instead and fork child processes, to show
 * that readers, a killed writer and parallel writers leave whole files behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "base/text.h"
#include "library/document_library.h"
#include "testing/fake_file_system.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using Availability = StoredDocument::Availability;
using Category = DocumentCategory;

// The fake volume's main library. Most helpers of the fixture fall back to this root when no other
// is given.
const fs::path kRoot = "/Bibliothek";
// A second library on the same fake volume, used as the source that absorb() empties.
const fs::path kOther = "/Alte Bibliothek";
const Uuid kIdA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kIdB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");
const Uuid kIdC = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");
const Uuid kIdD = *Uuid::parse("DDDDDDDD-0000-4000-8000-000000000004");
const Uuid kIdE = *Uuid::parse("EEEEEEEE-0000-4000-8000-000000000005");
const Uuid kIdF = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000006");
// Seconds count from 2001-01-01 UTC: 736257600 / 86400 is 8521.5 days, which ends at noon on the
// day named here. Noon keeps the date in a generated name the same in time zones a few hours
// either side of UTC.
const Date kMay1{736257600};  // 2024-05-01 12:00 UTC

// Engine, version and time of analysis are fixed, so two insights built apart from the same
// arguments compare equal. The tests rely on this when they compare a stored insight with one
// built for the expectation.
DocumentInsight makeInsight(Category category, std::string title,
                            std::optional<std::string> issuer = std::nullopt,
                            std::optional<Date> documentDate = std::nullopt) {
  DocumentInsight i;
  i.category = category;
  i.title = std::move(title);
  i.issuer = std::move(issuer);
  i.documentDate = documentDate;
  i.engine = DocumentInsight::Engine::rules;
  i.version = 12;
  i.analyzedAt = Date{7.2e8};
  return i;
}

// Turns the enumerator into the std::error_code that fileSystemFailure() returns, so both sides of
// a comparison have the same kind of value.
std::error_code codeOf(std::errc e) { return std::make_error_code(e); }

// Runs `change` and gives the code of the FileSystemError it throws.
template <typename Change>
std::optional<std::error_code> fileSystemFailure(Change change) {
  try {
    change();
  } catch (const FileSystemError& e) {
    return e.code();
  }
  // A change that goes through yields no code, so comparing with an expected code fails.
  // Exceptions of another type are not caught here and end the test.
  return std::nullopt;
}

// The counterpart of fileSystemFailure() for refusals by the library's own rules, such as an
// unknown id, rather than by the disk. It too gives nullopt when nothing is thrown.
template <typename Change>
std::optional<DocumentLibraryError::Code> libraryFailure(Change change) {
  try {
    change();
  } catch (const DocumentLibraryError& e) {
    return e.code();
  }
  return std::nullopt;
}

// A volume that finds names without regard to letter case, as exFAT, SMB
// shares and ext4 folders with case folding do.
class CaseInsensitiveFileSystem : public FakeFileSystem {
 public:
  // Looks for the name in the listing of its parent folder and compares both sides composed and in
  // lower case, so "rechnung.pdf" is found where "Rechnung.pdf" lies. The parent path itself is
  // passed on as given, and a folder that cannot be listed counts as empty.
  bool exists(const fs::path& path) override {
    const std::string wanted = text::lower(text::nfc(path.filename().string()));
    for (const DirectoryEntry& e :
         list(path.parent_path()).value_or(std::vector<DirectoryEntry>{})) {
      if (text::lower(text::nfc(e.name)) == wanted) return true;
    }
    return false;
  }
};

// Holds the volume and the clock that the libraries of a test share. The helpers that add files
// write to the volume directly, past the library, which lets a test set up states the library
// would not produce itself.
class ChangesTest : public ::testing::Test {
 protected:
  // The clock is a lambda that reads `now` at each call, so a test can move the time on under a
  // library that is already open. It captures the fixture, so a library must not be used after the
  // fixture is gone.
  std::unique_ptr<DocumentLibrary> open(bool cloud, const fs::path& root = kRoot) {
    return std::make_unique<DocumentLibrary>(root, cloud, files, [this] { return now; });
  }

  static fs::path pdfPath(const std::string& name, const fs::path& root = kRoot) {
    return root / "Documents" / name;
  }
  // The record and the full text of a document share the id as their stem and differ only in the
  // extension: ".json" for the record, ".txt" for the text.
  static fs::path recordPath(const Uuid& id, const char* ext = ".json",
                             const fs::path& root = kRoot) {
    return root / "Records" / (id.toString() + ext);
  }

  // A PDF of `pages` pages; returns its content.
  std::string addPdf(const std::string& name, int pages = 1, const fs::path& root = kRoot) {
    // The size asked for grows with the bytes of the name: "Rechnung.pdf" has 12, which gives 720.
    // PDFs under names of different length therefore do not get the same size by accident.
    std::string pdf = minimalPdf(pages, 600 + 10 * name.size());
    files->addFile(pdfPath(name, root), pdf);
    return pdf;
  }

  // Leaves the optional fields at their defaults, so nobody is recorded as having named the
  // document. The page count is 2 while addPdf() makes one page by default, so the record and the
  // file may disagree on it.
  static DocumentRecord record(const Uuid& id, const std::string& filename, Date date = kMay1) {
    DocumentRecord r;
    r.id = id;
    r.filename = filename;
    r.date = date;
    r.pageCount = 2;
    return r;
  }

  // Written as a plain file without the library's lock. A record of the same id is stored under
  // the same path.
  void addRecord(const DocumentRecord& r, const fs::path& root = kRoot) {
    files->addFile(recordPath(r.id, ".json", root), encodeRecord(r));
  }

  // A PDF with a record carrying `insight`.
  void addDocument(const Uuid& id, const std::string& filename,
                   std::optional<DocumentInsight> insight = std::nullopt,
                   const fs::path& root = kRoot) {
    addPdf(filename, 1, root);
    DocumentRecord r = record(id, filename);
    r.insight = std::move(insight);
    addRecord(r, root);
  }

  // Reads the file itself, not the library's view of it. A missing record and one that cannot be
  // decoded both give nullopt, so a test that needs to tell them apart has to ask exists() as
  // well.
  std::optional<DocumentRecord> storedRecord(const Uuid& id, const fs::path& root = kRoot) {
    std::optional<std::string> bytes = files->read(recordPath(id, ".json", root));
    return bytes ? decodeRecord(*bytes) : std::nullopt;
  }

  // The visible entries of a folder, in listing order.
  std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const DirectoryEntry& e : files->list(folder).value_or(std::vector<DirectoryEntry>{})) {
      // Dot files such as ".sync" are left out, but a placeholder like ".Brief.pdf.icloud" is
      // kept, because it stands for a document that is still in the cloud. An empty result
      // therefore also means that no placeholder is left.
      if (!text::startsWith(e.name, ".") || text::endsWith(e.name, ".icloud"))
        out.push_back(e.name);
    }
    return out;
  }

  // The pointer leads into `docs`. When a test passes the result of documents() directly, it is
  // valid only until the end of that statement; to use it longer, keep the vector in a variable
  // first.
  static const StoredDocument* find(const std::vector<StoredDocument>& docs, const Uuid& id) {
    for (const auto& d : docs) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }

  std::shared_ptr<FakeFileSystem> files = std::make_shared<FakeFileSystem>();
  // Lies before kMay1, so a default name made from the clock differs from one made from the scan's
  // date.
  Date now{7.3e8};
};

// Names are compared without regard to case or composition, but the new file keeps the spelling
// that was asked for. Numbers start at 2 and the first gap is taken: with "Scan", "Scan 2" and
// "Scan 4" present, the next is "Scan 3". In "../a:b/c.PDF" the leading dots go, the slashes and
// the colon become hyphens and the ending is normalised, which leaves "-a-b-c.pdf".
TEST_F(ChangesTest, FreeNamesAreComparedInCompositionAndWithoutCase) {
  struct Case {
    std::vector<std::string> present;  // in Documents
    std::string name;
    std::string expected;
  } cases[] = {
      {{"Rechnung.pdf", "rechnung 2.PDF"}, "Rechnung", "Rechnung 3.pdf"},
      {{"Scan.pdf", "Scan 2.pdf", "Scan 4.pdf"}, "Scan", "Scan 3.pdf"},
      // Decomposed on disk, composed when asked, and the other way round.
      {{"A\xCC\x88rger.pdf"}, "\xC3\x84rger", "\xC3\x84rger 2.pdf"},
      {{"\xC3\x84rger.pdf"}, "A\xCC\x88rger", "A\xCC\x88rger 2.pdf"},
      {{"\xC3\x84RGER.pdf"}, "\xC3\xA4rger", "\xC3\xA4rger 2.pdf"},
      // A file still in the cloud blocks its name; so does any file.
      {{".Brief.pdf.icloud"}, "Brief", "Brief 2.pdf"},
      {{"Notiz.pdf"}, "Notiz.PDF", "Notiz 2.pdf"},
      {{}, "../a:b/c.PDF", "-a-b-c.pdf"},
      {{}, "...", DocumentLibrary::defaultName(Date{7.3e8}) + ".pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files = std::make_shared<FakeFileSystem>();
    // The content "alt" marks the files that were there before, so the check at the end of the
    // loop notices if the new PDF replaced one of them.
    for (const std::string& name : c.present) files->addFile(kRoot / "Documents" / name, "alt");
    StoredDocument doc = open(false)->add(minimalPdf(1), c.name, 1, kMay1, kIdA);
    EXPECT_EQ(doc.filename(), c.expected);
    EXPECT_EQ(files->read(pdfPath(c.expected)), minimalPdf(1));
    for (const std::string& name : c.present) {
      EXPECT_EQ(files->read(kRoot / "Documents" / name), "alt");  // nothing written over
    }
  }
}

// The library shows a name without its extension, while the record keeps the whole filename. The
// record also gets the size of the PDF as it was written.
TEST_F(ChangesTest, AddStoresThePdfWithItsRecord) {
  auto library = open(false);
  std::string pdf = minimalPdf(3);
  StoredDocument doc = library->add(pdf, "Mietvertrag", 3, kMay1, kIdA, "Steuerbüro");
  EXPECT_EQ(doc, (StoredDocument{kIdA, "Mietvertrag", kMay1, 3, "Steuerbüro",
                                 pdfPath("Mietvertrag.pdf"), Availability::deviceOnly(),
                                 std::nullopt, true, std::nullopt, true, false, std::nullopt}));
  EXPECT_EQ(library->documents(), std::vector<StoredDocument>{doc});
  // Read from the file, so the fields are known to be on disk and not just in the returned value.
  std::optional<DocumentRecord> r = storedRecord(kIdA);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->filename, "Mietvertrag.pdf");
  EXPECT_EQ(r->byteCount, static_cast<int64_t>(pdf.size()));
  EXPECT_EQ(r->nameChosen, true);
  EXPECT_EQ(r->namedByUser, true);

  // Who named it: nobody for a default name, or for one that cleans away.
  struct Case {
    // No name at all takes the default for the scan's date, kMay1. A name that cleans to nothing,
    // such as "...", takes the default for the current time instead, and neither counts as given
    // by a person.
    std::optional<std::string> name;
    std::string expectedName;
    bool namedByUser;
  } cases[] = {
      {std::nullopt, DocumentLibrary::defaultName(kMay1), false},
      {"Scan 2024-05-01 14.03.09", "Scan 2024-05-01 14.03.09", false},
      // The given name decides, not what it cleans to.
      {"  Scan 2024-05-01 14.03.09", "Scan 2024-05-01 14.03.09", true},
      {"Scan 2024-05-01 14.03.09.pdf", "Scan 2024-05-01 14.03.09", true},
      {"...", DocumentLibrary::defaultName(now), false},
      {"Vertrag", "Vertrag", true},
  };
  for (const Case& c : cases) {
    // Each case needs an empty volume: two of the names clean to the same text, and the later one
    // would otherwise get a number.
    files = std::make_shared<FakeFileSystem>();
    StoredDocument added = open(true)->add(pdf, c.name, 3, kMay1, kIdB);
    EXPECT_EQ(added.name, c.expectedName);
    EXPECT_EQ(added.isNamedByUser, c.namedByUser) << c.expectedName;
    EXPECT_EQ(added.availability, Availability::waitingToUpload());
    // A second library has to get the flag from the stored record, which shows that it outlives
    // the object that set it.
    EXPECT_EQ(open(true)->documents().front().isNamedByUser, c.namedByUser);
  }
}

// The PDF is written before its record. A failure at the first step leaves nothing behind, and a
// failure at the second leaves a PDF that can still be listed, never a record without its file.
TEST_F(ChangesTest, FailedAddsLeaveTheLibraryReadable) {
  addDocument(kIdA, "Alt.pdf");
  auto library = open(false);
  std::vector<StoredDocument> before = library->documents();

  files->denyWriting(kRoot / "Documents");
  EXPECT_EQ(fileSystemFailure([&] { library->add(minimalPdf(1), "Neu", 1, kMay1, kIdB); }),
            codeOf(std::errc::permission_denied));
  // With the PDF refused, the record must not have been written either, or it would name a file
  // that does not exist.
  EXPECT_FALSE(files->exists(recordPath(kIdB)));
  EXPECT_EQ(library->documents(), before);

  files = std::make_shared<FakeFileSystem>();
  addDocument(kIdA, "Alt.pdf");
  library = open(false);
  // The limit applies to the volume as a whole. The small document already there fits, the PDF of
  // 5000 bytes does not.
  files->setCapacity(2000);  // a full disk
  EXPECT_EQ(fileSystemFailure([&] { library->add(minimalPdf(1, 5000), "Neu", 1, kMay1, kIdB); }),
            codeOf(std::errc::no_space_on_device));
  // `before` was taken on the first volume. It can be compared here because addDocument() builds
  // the same document again on the new one.
  EXPECT_EQ(library->documents(), before);

  // A folder that cannot be listed: what is there is still not written over.
  files = std::make_shared<FakeFileSystem>();
  files->addFile(pdfPath("Neu.pdf"), "alt");
  // The free name cannot come from the listing alone now: "Neu.pdf" has to be noticed although the
  // folder does not show it.
  files->denyListing(kRoot / "Documents");
  EXPECT_EQ(open(false)->add(minimalPdf(1), "Neu", 1, kMay1, kIdB).filename(), "Neu 2.pdf");
  EXPECT_EQ(files->read(pdfPath("Neu.pdf")), "alt");

  // The PDF is written, its record is not: the PDF stays as a document
  // without record.
  files = std::make_shared<FakeFileSystem>();
  library = open(false);
  library->documents();
  files->denyWriting(kRoot / "Records");
  EXPECT_EQ(fileSystemFailure([&] { library->add(minimalPdf(1), "Neu", 1, kMay1, kIdB); }),
            codeOf(std::errc::permission_denied));
  std::vector<StoredDocument> docs = library->documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].name, "Neu");
  EXPECT_FALSE(docs[0].hasRecord);
}

// Three files belong to a document: the PDF, its record and its text. Deleting takes the three
// away and leaves the other document alone; a second deletion of the same id is an error, unlike a
// second removeRecord().
TEST_F(ChangesTest, DeleteRemovesThePdfItsRecordAndItsText) {
  addDocument(kIdA, "Rechnung.pdf");
  files->addFile(recordPath(kIdA, ".txt"), "Volltext");
  addDocument(kIdB, "Brief.pdf");
  auto library = open(false);
  library->deleteDocument(kIdA);
  EXPECT_FALSE(files->exists(pdfPath("Rechnung.pdf")));
  EXPECT_FALSE(files->exists(recordPath(kIdA)));
  EXPECT_FALSE(files->exists(recordPath(kIdA, ".txt")));
  ASSERT_EQ(library->documents().size(), 1u);
  EXPECT_EQ(libraryFailure([&] { library->deleteDocument(kIdA); }),
            DocumentLibraryError::Code::notFound);

  // The counted pages of a deleted file are forgotten: a new file of the
  // same name and size is counted anew.
  std::string onePage = minimalPdf(1, 3000), threePages = minimalPdf(3, 3000);
  // The check needs equal sizes. If they differed, a remembered page count would not match the new
  // file anyway and the test would prove nothing.
  ASSERT_EQ(onePage.size(), threePages.size());
  files->addFile(pdfPath("Scan.pdf"), onePage);
  // A PDF without record is known by an id derived from its filename, so the second "Scan.pdf"
  // comes back under the same id as the deleted one.
  Uuid scanId = uuidDerivedFromFilename("Scan.pdf");
  // This listing makes the library count the pages once, which gives it something to forget on
  // deletion.
  EXPECT_EQ(find(library->documents(), scanId)->pageCount, 1);
  library->deleteDocument(scanId);
  files->addFile(pdfPath("Scan.pdf"), threePages);
  EXPECT_EQ(find(library->documents(), scanId)->pageCount, 3);

  // In the cloud: a PDF still awaiting its record, and one only in the
  // cloud, whose placeholder goes.
  files = std::make_shared<FakeFileSystem>();
  addPdf("Neu.pdf");
  files->addPlaceholder(pdfPath("Fern.pdf"));
  addRecord(record(kIdC, "Fern.pdf"));
  auto cloud = open(true);
  Uuid newId = uuidDerivedFromFilename("Neu.pdf");
  // A PDF without record in a cloud library counts as awaiting one at first. Deleting it is
  // allowed in that state, while renaming it is refused with recordPending.
  ASSERT_TRUE(find(cloud->documents(), newId)->isAwaitingRecord);
  cloud->deleteDocument(newId);
  cloud->deleteDocument(kIdC);
  EXPECT_TRUE(cloud->documents().empty());
  EXPECT_TRUE(entries(kRoot / "Documents").empty());
  EXPECT_TRUE(entries(kRoot / "Records").empty());
}

// A name given by a person is cleaned, made unique and marked as theirs, and the remembered
// original name is dropped, so there is nothing left to restore. A name that amounts to the
// present one must leave the files as they are.
TEST_F(ChangesTest, RenameGivesThePersonsName) {
  addPdf("Scan 2024-05-01 10.00.00.pdf");
  DocumentRecord r = record(kIdA, "Scan 2024-05-01 10.00.00.pdf");
  // An earlier original name, put there so that the rename has something to clear.
  r.originalName = "Früher";
  addRecord(r);
  addDocument(kIdB, "Rechnung.pdf");
  addDocument(kIdC, "Mietvertrag.pdf");
  auto library = open(false);

  // The blanks around the name go first. "Mietvertrag.pdf" then belongs to another document, so
  // this one becomes "Mietvertrag 2.pdf".
  StoredDocument doc = library->rename(kIdA, "  Mietvertrag  ");
  EXPECT_EQ(doc.filename(), "Mietvertrag 2.pdf");
  EXPECT_EQ(doc.name, "Mietvertrag 2");
  EXPECT_TRUE(doc.isNamedByUser);
  EXPECT_FALSE(doc.originalName.has_value());
  EXPECT_EQ(*find(library->documents(), kIdA), doc);
  EXPECT_EQ(storedRecord(kIdA)->nameChosen, true);
  EXPECT_FALSE(files->exists(pdfPath("Scan 2024-05-01 10.00.00.pdf")));

  // Its own name does not block a change of case.
  EXPECT_EQ(library->rename(kIdB, "rechnung").filename(), "rechnung.pdf");

  // A file without record keeps its identity under the new name.
  addPdf("Notiz.pdf");
  Uuid derived = uuidDerivedFromFilename("Notiz.pdf");
  // The id came from "Notiz.pdf" and no longer follows from the new filename, so the rename has to
  // store it in a record. Without that the document would reappear under another id.
  EXPECT_EQ(library->rename(derived, "Einkaufszettel").filename(), "Einkaufszettel.pdf");
  EXPECT_EQ(find(library->documents(), derived)->name, "Einkaufszettel");

  // The same name, or one that cleans to nothing, writes nothing.
  addPdf("Skizze.pdf");
  Uuid sketch = uuidDerivedFromFilename("Skizze.pdf");
  // The current name with and without extension, one that is nothing but dots, and a blank one. A
  // record written for any of them would show in hasRecord.
  for (const char* name : {"Skizze", "Skizze.pdf", "...", " "}) {
    StoredDocument same = library->rename(sketch, name);
    EXPECT_EQ(same.filename(), "Skizze.pdf") << name;
    EXPECT_FALSE(same.hasRecord) << name;
  }
  EXPECT_FALSE(files->exists(recordPath(sketch)));
  // Nor does the same name typed decomposed: the automatic rename can
  // still be undone.
  addPdf("\xC3\x84rztebrief.pdf");
  DocumentRecord automatic = record(kIdE, "\xC3\x84rztebrief.pdf");
  // A rename by a person clears this field. Taking the decomposed spelling for a new name would
  // therefore lose the way back that restoreOriginalName() uses below.
  automatic.originalName = "Scan 2024-05-01 09.00.00";
  automatic.namedByUser = false;
  addRecord(automatic);
  StoredDocument unchanged = library->rename(kIdE, "A\xCC\x88rztebrief");
  EXPECT_EQ(unchanged.filename(), "\xC3\x84rztebrief.pdf");
  EXPECT_FALSE(unchanged.isNamedByUser);
  EXPECT_EQ(storedRecord(kIdE), automatic);
  EXPECT_EQ(library->restoreOriginalName(kIdE).name, "Scan 2024-05-01 09.00.00");

  EXPECT_EQ(libraryFailure([&] { library->rename(kIdD, "X"); }),
            DocumentLibraryError::Code::notFound);
  addPdf("Angekommen.pdf");
  // The same folder opened as a cloud library: the local one would rename a PDF without record,
  // this one first waits for the record to arrive from elsewhere.
  auto cloud = open(true);
  EXPECT_EQ(libraryFailure([&] { cloud->rename(uuidDerivedFromFilename("Angekommen.pdf"), "X"); }),
            DocumentLibraryError::Code::recordPending);

  // Where the volume finds names without regard to case, the file being
  // renamed still does not block its own name.
  files = std::make_shared<CaseInsensitiveFileSystem>();
  addDocument(kIdA, "Rechnung.pdf");
  // On this volume exists() answers yes for "rechnung.pdf" because of the very file being renamed.
  // Taken for another document, it would turn the name into "rechnung 2.pdf".
  EXPECT_EQ(open(false)->rename(kIdA, "rechnung").filename(), "rechnung.pdf");
}

// An analysis renames a document when nobody has named it, the insight yields a name and, in a
// cloud library, the id is not derived from the filename. The scan's date is appended unless the
// insight has a document date or the title already holds one. The insight and the text are stored
// in each case, renamed or not.
TEST_F(ChangesTest, AnAnalysisNamesTheDocumentWhereItMay) {
  // A date on the paper that differs from the scan's date, so a mix-up of the two would show in
  // the name.
  const Date printed{736000000};
  struct Case {
    const char* what;
    bool cloud;
    bool record;  // else: a PDF without record
    // The record exists but carries the id that follows from the filename. In the cloud this
    // blocks the rename just as a missing record does.
    bool derivedId;
    bool namedByUser;
    DocumentInsight insight;
    std::string expected;  // the name afterwards
  } cases[] = {
      {"scan date added", false, true, false, false,
       makeInsight(Category::invoice, "Rechnung Telekom"), "Rechnung Telekom 2024-05-01"},
      {"document date", false, true, false, false,
       makeInsight(Category::invoice, "Rechnung Telekom", std::nullopt, printed),
       "Rechnung Telekom"},
      {"date in the title", false, true, false, false,
       makeInsight(Category::invoice, "Abschlag 2024-04"), "Abschlag 2024-04"},
      {"no record, local", false, false, false, false, makeInsight(Category::letter, "Brief AOK"),
       "Brief AOK 2024-05-01"},
      {"no record, cloud", true, false, false, false, makeInsight(Category::letter, "Brief AOK"),
       "Scan 2024-05-01 10.00.00"},
      {"derived id, cloud", true, true, true, false, makeInsight(Category::letter, "Brief AOK"),
       "Scan 2024-05-01 10.00.00"},
      {"own id, cloud", true, true, false, false, makeInsight(Category::letter, "Brief AOK"),
       "Brief AOK 2024-05-01"},
      {"named by a person", false, true, false, true, makeInsight(Category::letter, "Brief AOK"),
       "Scan 2024-05-01 10.00.00"},
      {"names nothing", false, true, false, false, makeInsight(Category::other, "Dokument"),
       "Scan 2024-05-01 10.00.00"},
      {"an empty issuer names it", false, true, false, false,
       makeInsight(Category::other, "Notiz", ""), "Notiz 2024-05-01"},
      {"a title that cleans away", false, true, false, false, makeInsight(Category::invoice, ".."),
       "Scan 2024-05-01 10.00.00"},
  };
  const std::string filename = "Scan 2024-05-01 10.00.00.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = std::make_shared<FakeFileSystem>();
    // The volume has a clock of its own, apart from `now`, which the library reads.
    files->setNow(kMay1);
    addPdf(filename);
    // Without a record the document can be addressed only by the derived id. With one, the case
    // decides which of the two ids it gets.
    Uuid id = c.derivedId || !c.record ? uuidDerivedFromFilename(filename) : kIdA;
    if (c.record) {
      DocumentRecord r = record(id, filename);
      // Set to false explicitly in the cases not named by a person, rather than left unset.
      r.nameChosen = c.namedByUser;
      addRecord(r);
    }
    auto library = open(c.cloud);
    // Listed before the clock moves on, so the library has already seen a PDF without record when
    // the grace period runs out. In the other order a cloud library would still be waiting for the
    // record.
    library->documents();
    now.seconds += DocumentLibrary::recordGracePeriod;  // no longer awaiting a record

    StoredDocument doc = library->setInsight(c.insight, "Volltext", id);
    EXPECT_EQ(doc.name, c.expected);
    // The original name is expected only where the name changed; otherwise it has to stay empty,
    // since there is nothing to go back to.
    bool renamed = c.expected != "Scan 2024-05-01 10.00.00";
    EXPECT_EQ(doc.originalName,
              renamed ? std::optional<std::string>("Scan 2024-05-01 10.00.00") : std::nullopt);
    EXPECT_EQ(doc.isNamedByUser, c.namedByUser);
    EXPECT_EQ(*find(library->documents(), id), doc);
    // Exactly one file may be left: the old name has to disappear with a rename, and no second
    // copy may stay.
    EXPECT_EQ(entries(kRoot / "Documents"), std::vector<std::string>{c.expected + ".pdf"});
    EXPECT_EQ(library->text(id), "Volltext");
    std::optional<DocumentRecord> r = storedRecord(id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->filename, c.expected + ".pdf");
    EXPECT_EQ(r->insight, c.insight);
  }
}

// After two automatic renames the original name is still that of the scan, not "Rechnung Telekom
// 2024-05-01" from the step between. Restoring it counts as naming by a person, which stops later
// analyses from renaming.
TEST_F(ChangesTest, TheFirstOriginalNameIsKeptAcrossRenames) {
  addDocument(kIdA, "Scan 2024-05-01 10.00.00.pdf");
  auto library = open(false);
  library->setInsight(makeInsight(Category::invoice, "Rechnung Telekom"), std::nullopt, kIdA);
  StoredDocument doc =
      library->setInsight(makeInsight(Category::invoice, "Rechnung Vodafone"), std::nullopt, kIdA);
  EXPECT_EQ(doc.name, "Rechnung Vodafone 2024-05-01");
  EXPECT_EQ(doc.originalName, "Scan 2024-05-01 10.00.00");
  EXPECT_FALSE(files->exists(recordPath(kIdA, ".txt")));  // no text given, none written

  doc = library->restoreOriginalName(kIdA);
  EXPECT_EQ(doc.name, "Scan 2024-05-01 10.00.00");
  EXPECT_TRUE(doc.isNamedByUser);
  EXPECT_FALSE(doc.originalName.has_value());
  EXPECT_EQ(*find(library->documents(), kIdA), doc);
  // Named by a person now: a new analysis leaves the name alone, and
  // there is nothing to restore.
  EXPECT_EQ(library->setInsight(makeInsight(Category::invoice, "X"), std::nullopt, kIdA).name,
            "Scan 2024-05-01 10.00.00");
  EXPECT_EQ(library->restoreOriginalName(kIdA).name, "Scan 2024-05-01 10.00.00");

  // A restored name that is taken meanwhile gets the next free one.
  addDocument(kIdB, "Scan 2024-05-01 11.00.00.pdf");
  library->setInsight(makeInsight(Category::letter, "Brief"), std::nullopt, kIdB);
  // Added only after the analysis has moved the document to a new name. The old name is then free
  // for this file, and the restored document has to take the number 2.
  addPdf("Scan 2024-05-01 11.00.00.pdf");
  EXPECT_EQ(library->restoreOriginalName(kIdB).name, "Scan 2024-05-01 11.00.00 2");
}

// A category set by a person outlasts an analysis that found another one, together with its mark,
// and the title still begins with the word for that category. Where the analysis agrees on the
// category, its new title is taken. Without the mark, or with no insight stored, the analysis
// replaces what was there.
TEST_F(ChangesTest, ACategoryChosenByAPersonSurvivesANewAnalysis) {
  struct Case {
    std::optional<DocumentInsight> stored;
    DocumentInsight analysis;
    DocumentInsight expected;
  } cases[5];
  DocumentInsight chosen = makeInsight(Category::invoice, "Rechnung Telekom");
  chosen.categoryChosenByUser = true;
  cases[0] = {chosen, makeInsight(Category::receipt, "Beleg Telekom"),
              makeInsight(Category::invoice, "Rechnung Telekom")};
  cases[1] = {chosen, makeInsight(Category::other, "Telekom"),
              makeInsight(Category::invoice, "Rechnung Telekom")};
  cases[2] = {chosen, makeInsight(Category::invoice, "Rechnung Telekom Mai"),
              makeInsight(Category::invoice, "Rechnung Telekom Mai")};
  // The first three cases start from a chosen category, so their results keep the mark. The last
  // two must come out without it.
  for (int i = 0; i < 3; ++i) cases[i].expected.categoryChosenByUser = true;
  cases[3] = {makeInsight(Category::invoice, "Rechnung Telekom"),
              makeInsight(Category::receipt, "Beleg Telekom"),
              makeInsight(Category::receipt, "Beleg Telekom")};
  cases[4] = {std::nullopt, makeInsight(Category::receipt, "Beleg Telekom"),
              makeInsight(Category::receipt, "Beleg Telekom")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.analysis.title);
    files = std::make_shared<FakeFileSystem>();
    addDocument(kIdA, "Telekom.pdf", c.stored);
    auto library = open(false);
    EXPECT_EQ(library->setInsight(c.analysis, std::nullopt, kIdA).insight, c.expected);
    EXPECT_EQ(storedRecord(kIdA)->insight, c.expected);
  }
}

// For an identity document the issuer is the holder, so it is cut out of the title and then
// dropped. In "Pass Max Muster Kopie Max Muster" it goes at both places and the gaps close, which
// leaves "Pass Kopie". An empty issuer cuts nothing from the title but is dropped as well, and
// other categories keep both.
TEST_F(ChangesTest, AnIdentityDocumentIsNotNamedAfterItsHolder) {
  struct Case {
    const char* what;
    // The same rule has to hold on both ways into an identity document: a new analysis, and a
    // person changing the category of a stored insight.
    bool viaCategory;  // else via a new analysis
    DocumentInsight insight;
    std::string title;
    std::optional<std::string> issuer;
    std::string name;
  } cases[] = {
      {"analysis", false,
       makeInsight(Category::identity, "Personalausweis Max Muster", "Max Muster"),
       "Personalausweis", std::nullopt, "Personalausweis 2024-05-01"},
      {"every occurrence", false,
       makeInsight(Category::identity, "Pass Max Muster Kopie Max Muster", "Max Muster"),
       "Pass Kopie", std::nullopt, "Pass Kopie 2024-05-01"},
      {"empty issuer", false, makeInsight(Category::identity, "Führerschein Klasse B", ""),
       "Führerschein Klasse B", std::nullopt, "Führerschein Klasse B 2024-05-01"},
      {"other kinds keep the issuer", false,
       makeInsight(Category::letter, "Brief Max Muster", "Max Muster"), "Brief Max Muster",
       "Max Muster", "Brief Max Muster 2024-05-01"},
      {"category chosen", true, makeInsight(Category::letter, "Brief Max Muster", "Max Muster"),
       "Ausweis", std::nullopt, "Ausweis 2024-05-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = std::make_shared<FakeFileSystem>();
    // Opened while the volume is still empty. The calls below have to find the document that is
    // added afterwards without a listing in between.
    auto library = open(false);
    StoredDocument doc;
    if (c.viaCategory) {
      addDocument(kIdA, "Scan 2024-05-01 10.00.00.pdf", c.insight);
      // The word of the old category is exchanged and the holder is removed in the same step:
      // "Brief Max Muster" ends as "Ausweis".
      doc = library->setCategory(Category::identity, kIdA);
    } else {
      addDocument(kIdA, "Scan 2024-05-01 10.00.00.pdf");
      doc = library->setInsight(c.insight, std::nullopt, kIdA);
    }
    ASSERT_TRUE(doc.insight.has_value());
    EXPECT_EQ(doc.insight->title, c.title);
    EXPECT_EQ(doc.insight->issuer, c.issuer);
    EXPECT_EQ(doc.name, c.name);
    // The holder must be gone from the record on disk too, not just from the value returned.
    EXPECT_EQ(storedRecord(kIdA)->insight, doc.insight);
  }
}

// A leading word for the old category is exchanged for that of the new one, and a missing word is
// put in front: "Rechnung Telekom" becomes "Beleg Telekom", and "Telekom" becomes "Rechnung
// Telekom". For `other` the word is exchanged but not added, so a plain "Telekom" stays as it is.
TEST_F(ChangesTest, SetCategoryRetitlesAndMarksTheChoice) {
  struct Case {
    DocumentInsight stored;
    Category category;
    std::string title;
  } cases[] = {
      {makeInsight(Category::invoice, "Telekom"), Category::invoice, "Rechnung Telekom"},
      {makeInsight(Category::invoice, "Rechnung Telekom"), Category::receipt, "Beleg Telekom"},
      {makeInsight(Category::invoice, "Rechnung Telekom"), Category::other, "Dokument Telekom"},
      {makeInsight(Category::invoice, "Telekom"), Category::other, "Telekom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    files = std::make_shared<FakeFileSystem>();
    addDocument(kIdA, "Scan 2024-05-01 10.00.00.pdf", c.stored);
    auto library = open(false);
    StoredDocument doc = library->setCategory(c.category, kIdA);
    EXPECT_EQ(doc.insight->category, c.category);
    EXPECT_EQ(doc.insight->title, c.title);
    EXPECT_EQ(doc.insight->categoryChosenByUser, true);
    // An insight of `other` without issuer names nothing.
    EXPECT_EQ(doc.name,
              c.category == Category::other ? "Scan 2024-05-01 10.00.00" : c.title + " 2024-05-01");
    EXPECT_EQ(*find(library->documents(), kIdA), doc);
  }
  files = std::make_shared<FakeFileSystem>();
  addDocument(kIdA, "Ohne Analyse.pdf");
  // The document exists but has no insight whose category could change, and this is reported with
  // the same code as an unknown id.
  EXPECT_EQ(libraryFailure([&] { open(false)->setCategory(Category::invoice, kIdA); }),
            DocumentLibraryError::Code::notFound);
}

// Goes over the documents once and renames those that an analysis could have renamed. Names given
// by a person, files that are not on the device and insights that name nothing are passed over
// without an error.
TEST_F(ChangesTest, AdoptingSuggestedNamesSkipsWhatMayNotBeRenamed) {
  const DocumentInsight telekom = makeInsight(Category::invoice, "Rechnung Telekom");
  addDocument(kIdA, "Scan 2024-05-01 10.00.00.pdf", telekom);
  addDocument(kIdB, "Scan 2024-05-01 11.00.00.pdf", telekom);
  // Named by a person.
  addPdf("Mein Name.pdf");
  DocumentRecord mine = record(kIdC, "Mein Name.pdf");
  mine.insight = telekom;
  mine.nameChosen = true;
  addRecord(mine);
  // Only in the cloud.
  files->addPlaceholder(pdfPath("Scan 2024-05-01 12.00.00.pdf"));
  DocumentRecord away = record(kIdD, "Scan 2024-05-01 12.00.00.pdf");
  away.insight = telekom;
  addRecord(away);
  // Without analysis, and with one that names nothing.
  addDocument(kIdE, "Scan 2024-05-01 13.00.00.pdf");
  addDocument(*Uuid::parse("FFFFFFFF-0000-4000-8000-000000000006"), "Scan 2024-05-01 14.00.00.pdf",
              makeInsight(Category::other, "Dokument"));
  // Named as suggested already, only decomposed.
  addPdf("A\xCC\x88rztebrief 2024-05-01.pdf");
  DocumentRecord doctor = record(kIdF, "A\xCC\x88rztebrief 2024-05-01.pdf");
  doctor.insight = makeInsight(Category::letter, "\xC3\x84rztebrief");
  doctor.namedByUser = false;
  addRecord(doctor);
  // A record file still on its way.
  files->addPlaceholder(kRoot / "Records" / "12345678-0000-4000-8000-000000000007.json");

  auto library = open(true);
  // The two plain scans suggest the same name, "Rechnung Telekom 2024-05-01". The scan of 11.00.00
  // comes first in the listing and gets it, the one of 10.00.00 gets the number 2.
  EXPECT_EQ(library->adoptSuggestedNames(), 2);
  // The record file that is still a placeholder makes the records incomplete, but it did not keep
  // the other documents from being renamed.
  EXPECT_FALSE(library->recordsComplete());
  std::vector<StoredDocument> docs = library->documents();
  // In the order of the documents: equal dates, names descending.
  EXPECT_EQ(find(docs, kIdB)->name, "Rechnung Telekom 2024-05-01");
  EXPECT_EQ(find(docs, kIdA)->name, "Rechnung Telekom 2024-05-01 2");
  EXPECT_EQ(find(docs, kIdA)->originalName, "Scan 2024-05-01 10.00.00");
  EXPECT_EQ(find(docs, kIdC)->name, "Mein Name");
  EXPECT_EQ(find(docs, kIdD)->name, "Scan 2024-05-01 12.00.00");
  EXPECT_EQ(find(docs, kIdE)->name, "Scan 2024-05-01 13.00.00");
  EXPECT_EQ(find(docs, kIdF)->name, "\xC3\x84rztebrief 2024-05-01");
  EXPECT_TRUE(files->exists(pdfPath("A\xCC\x88rztebrief 2024-05-01.pdf")));
  EXPECT_EQ(storedRecord(kIdA)->filename, "Rechnung Telekom 2024-05-01 2.pdf");
  // A second run must leave the numbered name alone too: "Rechnung Telekom 2024-05-01 2" already
  // is the suggestion as far as the taken name allows, and renaming it again would make each run
  // count it anew.
  EXPECT_EQ(library->adoptSuggestedNames(), 0);  // done
}

TEST_F(ChangesTest, MarkForwardedAndTheRecordPrimitives) {
  std::string pdf = addPdf("Rechnung.pdf");
  auto library = open(false);
  Uuid derived = uuidDerivedFromFilename("Rechnung.pdf");
  // The PDF has no record yet, so marking it has to write one, which then holds the agent's name.
  library->markForwarded(derived, "Steuerbüro");
  EXPECT_EQ(library->documents().front().sentToAgent, "Steuerbüro");
  EXPECT_TRUE(library->documents().front().hasRecord);
  EXPECT_EQ(libraryFailure([&] { library->markForwarded(kIdA, "x"); }),
            DocumentLibraryError::Code::notFound);

  // byteCount is the PDF's size when it is there, and kept otherwise.
  DocumentRecord r = record(kIdA, "Rechnung.pdf");
  // A wrong size on purpose: it shows whether write() measured the PDF or kept the value it was
  // given.
  r.byteCount = 5;
  library->write(r);
  EXPECT_EQ(storedRecord(kIdA)->byteCount, static_cast<int64_t>(pdf.size()));
  r.filename = "Fehlt.pdf";
  library->write(r);
  EXPECT_EQ(storedRecord(kIdA)->byteCount, 5);
  // Joined to the Documents folder this path leads to the record just written, a file that exists.
  // Its size would replace the 5 if the name were followed out of the folder.
  r.filename = "../Records/" + kIdA.toString() + ".json";  // names no PDF of the library
  library->write(r);
  EXPECT_EQ(storedRecord(kIdA)->byteCount, 5);

  // A record that could not be read back is not written.
  r.sentToAgent = std::string("M\xFCller");
  EXPECT_EQ(fileSystemFailure([&] { library->write(r); }),
            codeOf(std::errc::illegal_byte_sequence));
  EXPECT_TRUE(storedRecord(kIdA).has_value());

  files->addFile(recordPath(kIdA, ".txt"), "Text");
  files->denyWriting(kRoot / "Records");
  EXPECT_EQ(fileSystemFailure([&] { library->removeRecord(kIdA); }),
            codeOf(std::errc::permission_denied));
  // When the record cannot be removed, its text must not be lost either.
  EXPECT_TRUE(files->exists(recordPath(kIdA, ".txt")));
  files = std::make_shared<FakeFileSystem>();
  addRecord(record(kIdA, "x.pdf"));
  files->addFile(recordPath(kIdA, ".txt"), "Text");
  open(false)->removeRecord(kIdA);
  // Removing what is not there is no error, in contrast to deleteDocument() with an unknown id.
  open(false)->removeRecord(kIdA);  // nothing left to remove
  EXPECT_TRUE(entries(kRoot / "Records").empty());
}

// setInsight() writes the text first, then renames the PDF, then writes the record. A failure at
// one step leaves the later ones undone, so the listing stays as it was.
TEST_F(ChangesTest, TextsAndRecordsOnAFullDiskOrReadOnlyFolder) {
  addDocument(kIdA, "Scan 2024-05-01 10.00.00.pdf");
  auto library = open(false);
  std::vector<StoredDocument> before = library->documents();

  // The text fails first: nothing else changes.
  files->setCapacity(5000);
  EXPECT_EQ(fileSystemFailure([&] {
              library->setInsight(makeInsight(Category::invoice, "Rechnung"),
                                  std::string(10000, 'x'), kIdA);
            }),
            codeOf(std::errc::no_space_on_device));
  EXPECT_EQ(library->documents(), before);
  files->setCapacity(std::nullopt);

  // A read-only Documents folder: the rename fails, the text is written.
  files->denyWriting(kRoot / "Documents");
  EXPECT_EQ(fileSystemFailure([&] {
              library->setInsight(makeInsight(Category::invoice, "Rechnung"), "Text", kIdA);
            }),
            codeOf(std::errc::permission_denied));
  EXPECT_EQ(library->documents(), before);
  // The text was written before the rename failed and is kept, although the listing above still
  // shows the document unchanged.
  EXPECT_EQ(library->text(kIdA), "Text");

  // Invalid bytes in a text become replacement characters.
  files = std::make_shared<FakeFileSystem>();
  addDocument(kIdA, "Brief.pdf");
  open(false)->setInsight(makeInsight(Category::other, "Brief"), std::string("M\xFCller"), kIdA);
  // The single invalid byte becomes U+FFFD, the three bytes EF BF BD, and the letters around it
  // are untouched.
  EXPECT_EQ(open(false)->text(kIdA), "M\xEF\xBF\xBDller");
}

// A request is a small file in ".sync" that is named after the device and holds the current time.
// A local library writes none.
TEST_F(ChangesTest, SyncRequestsOnlyInTheCloudAndOnlyInsideTheLibrary) {
  open(false)->requestSync("Mac-1");
  EXPECT_FALSE(files->exists(kRoot / ".sync"));

  auto cloud = open(true);
  cloud->requestSync("Mac-1");
  EXPECT_EQ(files->read(kRoot / ".sync" / "Mac-1"), dates::iso8601(now));
  // A device name has to be one plain path component, and others are ignored without an error.
  // Followed as a path, "../../etc/x" would climb out of ".sync" and the library and end at
  // "/etc/x".
  for (const char* device : {"", ".", "..", "../../etc/x", "a/b"}) cloud->requestSync(device);
  EXPECT_EQ(entries(kRoot / ".sync"), std::vector<std::string>{"Mac-1"});
  EXPECT_FALSE(files->exists("/etc/x"));
  EXPECT_FALSE(files->exists(kRoot / "a"));

  files->denyWriting(kRoot / ".sync");
  // Moved on by a minute, so the old time in the file can be told from the one that could not be
  // written.
  now.seconds += 60;
  cloud->requestSync("Mac-1");  // fails quietly
  EXPECT_EQ(files->read(kRoot / ".sync" / "Mac-1"), dates::iso8601(Date{now.seconds - 60}));
}

// Runs through the changing calls on one volume, which counts the locks taken and the changes made
// without one. A new operation that changes files should be added to this sequence.
TEST_F(ChangesTest, EveryChangeHoldsTheLibraryLock) {
  auto library = open(true);
  library->add(minimalPdf(1), std::nullopt, 1, kMay1, kIdA);
  // Has to come before setCategory(), which fails on a document without an insight.
  library->setInsight(makeInsight(Category::invoice, "Rechnung"), "Text", kIdA);
  library->setCategory(Category::receipt, kIdA);
  library->rename(kIdA, "Quittung");
  library->restoreOriginalName(kIdA);
  library->markForwarded(kIdA, "Agent");
  library->adoptSuggestedNames();
  library->requestSync("Mac");
  library->write(record(kIdB, "x.pdf"));
  library->removeRecord(kIdB);
  // Test files put on the volume with addFile() do not count as changes, so this needs no lock.
  addDocument(kIdC, "Andere.pdf", std::nullopt, kOther);
  library->absorb(*open(false, kOther));
  library->deleteDocument(kIdA);
  // Twelve changing calls are made on the library, and absorb() works on two libraries, which
  // makes thirteen the least to expect.
  EXPECT_GE(files->lockCount(), 13);
  EXPECT_EQ(files->changesWithoutLock(), 0);
  EXPECT_TRUE(files->exists(kRoot / DocumentLibrary::kLockFileName));
}

// A moved document keeps its id, insight, text, date, agent and original name; just the filename
// gives way when it is taken here. The source ends with no documents and no records.
TEST_F(ChangesTest, AbsorbMovesEveryDocumentUnderAFreeName) {
  addPdf("Rechnung.pdf");
  // The other library: a named document with analysis and text, and a PDF
  // without record.
  DocumentInsight insight = makeInsight(Category::invoice, "Rechnung Telekom");
  addPdf("Rechnung.pdf", 2, kOther);
  DocumentRecord r = record(kIdA, "Rechnung.pdf");
  r.insight = insight;
  r.nameChosen = true;
  r.originalName = "Scan 2024-05-01 10.00.00";
  r.sentToAgent = "Agent";
  addRecord(r, kOther);
  files->addFile(recordPath(kIdA, ".txt", kOther), "Volltext");
  addPdf("Brief.pdf", 1, kOther);

  auto here = open(false);
  auto other = open(false, kOther);
  EXPECT_EQ(here->absorb(*other), 2);

  std::vector<StoredDocument> docs = here->documents();
  ASSERT_EQ(docs.size(), 3u);
  const StoredDocument* moved = find(docs, kIdA);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->name, "Rechnung 2");
  EXPECT_EQ(moved->insight, insight);
  EXPECT_TRUE(moved->isNamedByUser);
  EXPECT_EQ(moved->originalName, "Scan 2024-05-01 10.00.00");
  EXPECT_EQ(moved->sentToAgent, "Agent");
  EXPECT_EQ(moved->date, kMay1);
  EXPECT_EQ(here->text(kIdA), "Volltext");
  // "Brief.pdf" was free here and kept its name, so the id derived from it is still the same after
  // the move.
  EXPECT_NE(find(docs, uuidDerivedFromFilename("Brief.pdf")), nullptr);
  EXPECT_TRUE(other->documents().empty());
  EXPECT_TRUE(entries(kOther / "Records").empty());

  EXPECT_EQ(here->absorb(*other), 0);  // nothing left
  EXPECT_EQ(here->absorb(*here), 0);   // a library into itself
  // The same folder spelled "/Bibliothek/./". It has to be recognised as this library, or its
  // documents would be moved onto themselves under new names.
  EXPECT_EQ(here->absorb(*open(false, kRoot / "." / "")), 0);
  EXPECT_EQ(here->documents().size(), 3u);
  EXPECT_TRUE(files->exists(recordPath(kIdA)));
}

// An error is thrown when no document could be moved. As soon as one has moved, the count is
// returned and the rest stay in the source for a later try.
TEST_F(ChangesTest, AbsorbFailsOnlyWhenNothingMoved) {
  addDocument(kIdA, "Eins.pdf", std::nullopt, kOther);
  addDocument(kIdB, "Zwei.pdf", std::nullopt, kOther);
  auto here = open(false);
  here->documents();
  files->denyWriting(kRoot / "Documents");
  EXPECT_EQ(fileSystemFailure([&] { here->absorb(*open(false, kOther)); }),
            codeOf(std::errc::permission_denied));
  // Neither document may be lost or half moved: both are still complete in the library they came
  // from.
  EXPECT_EQ(open(false, kOther)->documents().size(), 2u);

  // One only in the cloud cannot move; the other does.
  files = std::make_shared<FakeFileSystem>();
  addDocument(kIdA, "Eins.pdf", std::nullopt, kOther);
  files->addPlaceholder(pdfPath("Zwei.pdf", kOther));
  addRecord(record(kIdB, "Zwei.pdf"), kOther);
  here = open(true);
  EXPECT_EQ(here->absorb(*open(true, kOther)), 1);
  // Into a cloud library the file is handed to the cloud service.
  EXPECT_EQ(files->ubiquitousMoves(), (std::vector<std::pair<fs::path, fs::path>>{
                                          {pdfPath("Eins.pdf", kOther), pdfPath("Eins.pdf")}}));
  EXPECT_EQ(here->documents().front().availability, Availability::waitingToUpload());
  EXPECT_TRUE(files->exists(recordPath(kIdB, ".json", kOther)));  // stays with its document
}

// The legacy history of the fixture: one JSON array.
std::string legacyEntry(const Uuid& id, double date, const std::string& pdf,
                        const std::string& extra = "") {
  // `extra` goes in right before the closing brace and so has to start with its own comma. The
  // filename is not escaped, so it must not contain quotes or backslashes. The date is written
  // with six decimals, as in 736257600.000000.
  return "{\"id\":\"" + text::lower(id.toString()) + "\",\"date\":" + std::to_string(date) +
         ",\"pageCount\":2,\"pdfFilename\":\"" + pdf + "\"" + extra + "}";
}

// Two of the entries can be imported. The others name a file that is missing, lies outside the
// folder, is a folder, has an odd name or is the history itself; they are skipped and do not stop
// the import.
TEST_F(ChangesTest, ImportsTheLegacyHistory) {
  const fs::path legacy = "/Alt/Scans";
  const fs::path history = legacy / "scan-history.json";
  std::string pdfA = minimalPdf(2, 700);
  files->addFile(legacy / "a.pdf", pdfA);
  files->addFile(legacy / "b.pdf", minimalPdf(2, 800));
  // Lies beside the legacy folder. "../geheim.pdf" reaches it from inside, and so does the
  // absolute path, since joining an absolute path to a folder discards the folder.
  files->addFile("/Alt/geheim.pdf", "geheim");
  // The file exists, so it is the ".." in its name that keeps it from being imported.
  files->addFile(legacy / "x..y.pdf", "x");
  files->addFolder(legacy / "Ordner");
  files->addFile(legacy / DocumentLibrary::kMigratedHistoryName, "alt");
  // Takes the name the first entry asks for, so the imported scan has to become "Mietvertrag 2".
  addPdf("Mietvertrag.pdf");
  files->addFile(history,
                 "[" +
                     legacyEntry(kIdA, kMay1.seconds, "a.pdf",
                                 ",\"customName\":\"Mietvertrag\",\"sentToAgent\":\"Agent\"") +
                     "," + legacyEntry(kIdB, kMay1.seconds, "b.pdf", ",\"customName\":null") + "," +
                     legacyEntry(kIdC, kMay1.seconds, "fehlt.pdf") + "," +
                     legacyEntry(kIdD, kMay1.seconds, "../geheim.pdf") + "," +
                     legacyEntry(kIdD, kMay1.seconds, "/Alt/geheim.pdf") + "," +
                     legacyEntry(kIdD, kMay1.seconds, "x..y.pdf") + "," +
                     legacyEntry(kIdD, kMay1.seconds, "Ordner") + "," +
                     legacyEntry(kIdD, kMay1.seconds, "..") + "," +
                     legacyEntry(kIdD, kMay1.seconds, "") + "," +
                     // The history and an earlier one are no scans.
                     legacyEntry(kIdD, kMay1.seconds, "scan-history.json") + "," +
                     legacyEntry(kIdD, kMay1.seconds, DocumentLibrary::kMigratedHistoryName) + "]");

  auto library = open(false);
  EXPECT_EQ(library->importLegacyHistory(history, legacy), 2);

  std::vector<StoredDocument> docs = library->documents();
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(find(docs, kIdA)->name, "Mietvertrag 2");
  EXPECT_TRUE(find(docs, kIdA)->isNamedByUser);
  EXPECT_EQ(find(docs, kIdA)->sentToAgent, "Agent");
  EXPECT_EQ(find(docs, kIdA)->pageCount, 2);
  // A null customName counts as no name: the default is made from the entry's own date, and nobody
  // is recorded as having chosen it.
  EXPECT_EQ(find(docs, kIdB)->name, DocumentLibrary::defaultName(kMay1));
  EXPECT_FALSE(find(docs, kIdB)->isNamedByUser);
  std::optional<DocumentRecord> a = storedRecord(kIdA);
  EXPECT_EQ(a->namedByUser, true);
  // An import fills namedByUser alone, while add() sets both fields.
  EXPECT_FALSE(a->nameChosen.has_value());
  EXPECT_EQ(a->byteCount, static_cast<int64_t>(pdfA.size()));
  EXPECT_EQ(storedRecord(kIdB)->namedByUser, false);

  // Unsafe or odd names are left where they are.
  EXPECT_TRUE(files->exists("/Alt/geheim.pdf"));
  EXPECT_TRUE(files->exists(legacy / "x..y.pdf"));
  EXPECT_TRUE(files->isDirectory(legacy / "Ordner"));
  // The eight entries to be refused share this id, so one missing record covers them together.
  EXPECT_FALSE(files->exists(recordPath(kIdD)));
  // The history is renamed over the older migrated file.
  EXPECT_FALSE(files->exists(history));
  // The older file held "alt"; a leading bracket shows that the JSON array has taken its place.
  EXPECT_EQ(files->read(legacy / DocumentLibrary::kMigratedHistoryName)->substr(0, 1), "[");
  EXPECT_EQ(library->importLegacyHistory(history, legacy), 0);  // no history any more
}

TEST_F(ChangesTest, AFolderAtTheMigratedNameDoesNotStopTheImport) {
  const fs::path legacy = "/Alt";
  const fs::path history = legacy / "scan-history.json";
  const fs::path migrated = legacy / DocumentLibrary::kMigratedHistoryName;
  files->addFile(legacy / "a.pdf", minimalPdf(1));
  const std::string json = "[" + legacyEntry(kIdA, kMay1.seconds, "a.pdf") + "]";
  files->addFile(history, json);
  // A file below the migrated name turns that name into a folder, which cannot be replaced as a
  // plain file can. With the number 2 taken by the next line, the history has to go to number 3.
  files->addFile(migrated / "Notiz.txt", "fremd");
  files->addFile(legacy / "scan-history.migrated 2.json", "auch fremd");

  EXPECT_EQ(open(false)->importLegacyHistory(history, legacy), 1);
  // The history is moved aside under the next free name; the folder and
  // what else is there stay.
  EXPECT_FALSE(files->exists(history));
  EXPECT_EQ(files->read(legacy / "scan-history.migrated 3.json"), json);
  EXPECT_EQ(files->read(migrated / "Notiz.txt"), "fremd");
  EXPECT_EQ(files->read(legacy / "scan-history.migrated 2.json"), "auch fremd");
  EXPECT_TRUE(files->exists(recordPath(kIdA)));
}

// The history is decoded as a whole before the first file is moved. One bad entry is enough to
// refuse it, even after a good one, and the PDF and the history then stay in place for another
// try.
TEST_F(ChangesTest, AnUndecodableHistoryStaysWhereItIs) {
  const fs::path history = "/Alt/scan-history.json";
  files->addFile("/Alt/a.pdf", minimalPdf(1));
  // In turn: no JSON, an object instead of an array, an entry that is no object, a bad id after a
  // good entry, a missing filename, a page count of 1.5 and a customName that is a number.
  for (std::string bad : {
           std::string("kein JSON"),
           std::string("{}"),
           std::string("[1]"),
           "[" + legacyEntry(kIdA, 1, "a.pdf") + ",{\"id\":\"x\",\"date\":1,\"pageCount\":1," +
               "\"pdfFilename\":\"a.pdf\"}]",
           "[{\"id\":\"" + kIdA.toString() + "\",\"date\":1,\"pageCount\":1}]",
           "[{\"id\":\"" + kIdA.toString() +
               "\",\"date\":1,\"pageCount\":1.5,\"pdfFilename\":\"a.pdf\"}]",
           "[" + legacyEntry(kIdA, 1, "a.pdf", ",\"customName\":5") + "]",
       }) {
    SCOPED_TRACE(bad);
    files->addFile(history, bad);
    try {
      open(false)->importLegacyHistory(history, "/Alt");
      // Reached only when the import returns normally, which would mean that the bad history was
      // accepted.
      ADD_FAILURE() << "no error";
    } catch (const LegacyHistoryError& e) {
      EXPECT_TRUE(text::startsWith(e.what(), "Die Scan-Historie kann nicht gelesen werden"))
          << e.what();
    }
    EXPECT_EQ(files->read(history), bad);
    EXPECT_TRUE(files->exists("/Alt/a.pdf"));
  }
  // A missing history is no error: there is nothing to import.
  EXPECT_EQ(open(false)->importLegacyHistory("/Alt/keine.json", "/Alt"), 0);
}

// When the disk fills up midway, the finished entry stays, the current one is undone and the
// history is kept. The next run recognises the finished entry by its record and goes on with the
// other.
TEST_F(ChangesTest, APartialLegacyImportIsTakenUpAgain) {
  const fs::path legacy = "/Alt";
  const fs::path history = legacy / "scan-history.json";
  std::string pdfA = minimalPdf(1, 700), pdfB = minimalPdf(1, 900);
  files->addFile(legacy / "a.pdf", pdfA);
  files->addFile(legacy / "b.pdf", pdfB);
  std::string json = "[" + legacyEntry(kIdA, kMay1.seconds, "a.pdf", ",\"customName\":\"Eins\"") +
                     "," + legacyEntry(kIdB, kMay1.seconds, "b.pdf", ",\"customName\":\"Zwei\"") +
                     "]";
  files->addFile(history, json);

  // The disk fills up after the first record.
  DocumentRecord first = record(kIdA, "Eins.pdf");
  first.pageCount = 2;
  first.namedByUser = true;
  first.byteCount = static_cast<int64_t>(pdfA.size());
  // Each import first notes what it is about to do; the note of the
  // second entry is as long as the first's.
  IntentNote note;
  note.kind = IntentNote::Kind::import;
  note.id = kIdA;
  note.from = (legacy / "a.pdf").string();
  note.to = "Eins.pdf";
  note.record = first;
  // The note is made without the size of the PDF. Leaving the field in would make the note longer
  // than the one the import writes, and the capacity would be off.
  note.record->byteCount.reset();
  // The PDFs are moved, so they count once. The first entry fits exactly with its note and its
  // record. Once that note is gone, the second note fills the same room, and no byte is left for
  // the second record.
  files->setCapacity(static_cast<int64_t>(json.size() + pdfA.size() + pdfB.size() +
                                          encodeRecord(first).size() + encodeIntent(note).size()));
  auto library = open(false);
  EXPECT_EQ(fileSystemFailure([&] { library->importLegacyHistory(history, legacy); }),
            codeOf(std::errc::no_space_on_device));
  EXPECT_EQ(storedRecord(kIdA), first);
  EXPECT_TRUE(files->exists(history));
  EXPECT_TRUE(files->exists(legacy / "b.pdf"));  // put back for the next try
  EXPECT_FALSE(files->exists(pdfPath("Zwei.pdf")));

  files->setCapacity(std::nullopt);
  // One rather than two: the count covers what this run imported.
  EXPECT_EQ(library->importLegacyHistory(history, legacy), 1);  // the first is done already
  std::vector<StoredDocument> docs = library->documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(find(docs, kIdA)->name, "Eins");
  EXPECT_EQ(find(docs, kIdB)->name, "Zwei");
  EXPECT_FALSE(files->exists(history));
}

// --- Several processes over one library on disk.

// A temporary folder that holds a library on disk.
class TempLibrary {
 public:
  const fs::path& root() const { return folder_.path(); }

 private:
  // The folder belongs to this object, so it has to outlive the libraries and child processes that
  // use its path.
  testing::TempDir folder_;
};

// Runs `work` in a child process; its exit status is 0 when it returns.
template <typename Work>
pid_t spawn(Work work) {
  pid_t pid = ::fork();
  // The child must not return into the test, or the rest of the suite would run twice. Leaving
  // through _exit skips the destructors and exit handlers of the objects copied from the parent,
  // among them the one that owns the temporary folder. Status 3 stands for an exception.
  if (pid == 0) {
    int status = 0;
    try {
      work();
    } catch (...) {
      status = 3;
    }
    ::_exit(status);
  }
  return pid;
}

// Gives -1 both when waiting fails and when a signal ended the child, so comparing with 0 covers
// these as well as an exception in the work.
int exitStatus(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two alternating states of one document, of different sizes, each
// recognisable as a whole in its record and its text.
struct Variant {
  DocumentInsight insight;
  std::string text;
};

Variant variant(int n) {
  char c = n % 2 == 0 ? 'a' : 'b';
  // Even states have a text of 48000 bytes and a summary of 12000, odd ones 90000 and 22500.
  // looksWhole() has these four numbers written out, so they must be changed together.
  size_t size = n % 2 == 0 ? 48000 : 90000;
  Variant v{makeInsight(Category::letter, "Brief"), std::string(size, c)};
  v.insight.summary = std::string(size / 4, c);
  return v;
}

// Checks the length and that no other letter occurs, so a file cut short and one mixed from both
// states are both caught.
bool isWhole(const std::string& s, size_t size, char c) {
  return s.size() == size && s.find_first_not_of(c) == std::string::npos;
}

// Whether the record and the text of the document are each one of the
// variants (or, for the text, not there yet).
bool looksWhole(const fs::path& root, const Uuid& id) {
  // Reads the file directly, without the library or its lock, as an outside reader would. A
  // missing record gives no bytes, does not decode and so counts as not whole.
  std::ifstream recordFile(root / "Records" / (id.toString() + ".json"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(recordFile)), std::istreambuf_iterator<char>());
  std::optional<DocumentRecord> r = decodeRecord(bytes);
  if (!r || !r->insight || !r->insight->summary) return false;
  const std::string& summary = *r->insight->summary;
  // Record and text are judged apart. They are two files written one after the other, so a new
  // text beside an old record is a state a reader may meet, not a torn one.
  if (!isWhole(summary, 12000, 'a') && !isWhole(summary, 22500, 'b')) return false;
  std::ifstream textFile(root / "Records" / (id.toString() + ".txt"), std::ios::binary);
  if (!textFile) return true;
  std::string text((std::istreambuf_iterator<char>(textFile)), std::istreambuf_iterator<char>());
  return isWhole(text, 48000, 'a') || isWhole(text, 90000, 'b');
}

TEST(LibraryProcessesTest, ReadersSeeOnlyWholeFilesWhileAnotherProcessRewrites) {
  TempLibrary dir;
  DocumentLibrary library(dir.root(), false);
  library.add(minimalPdf(1), "Brief", 1, kMay1, kIdA);
  // Needed before the writer starts: without an insight in the record the first check would
  // already count as torn.
  library.setInsight(variant(0).insight, variant(0).text, kIdA);

  pid_t writer = spawn([&] {
    // The child works through its own library object, so the two processes meet only in the files.
    DocumentLibrary own(dir.root(), false);
    for (int n = 1; n <= 1000; ++n) {
      Variant v = variant(n);
      own.setInsight(v.insight, v.text, kIdA);
    }
  });
  int checks = 0, torn = 0;
  while (true) {
    int status = 0;
    // Asked before the checks, not after them, so the last pass still looks at the state the
    // finished writer left behind.
    pid_t done = ::waitpid(writer, &status, WNOHANG);
    if (!looksWhole(dir.root(), kIdA)) ++torn;
    std::vector<StoredDocument> docs = library.documents();
    if (docs.size() != 1 || !docs[0].hasRecord) ++torn;
    ++checks;
    if (done == writer) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      break;
    }
  }
  EXPECT_EQ(torn, 0) << "of " << checks << " checks";
  // With a single check the writer would already have been done at the first look, and nothing
  // would have been read while it was at work.
  EXPECT_GT(checks, 1);
}

// The writer is stopped at an arbitrary point of a rewrite or an add. Whatever it was doing, the
// files that can be seen have to be whole, though a scan may lack its record.
TEST(LibraryProcessesTest, AKilledWriterLeavesNoTornFile) {
  TempLibrary dir;
  DocumentLibrary library(dir.root(), false);
  library.add(minimalPdf(1), "Brief", 1, kMay1, kIdA);
  pid_t writer = spawn([&] {
    DocumentLibrary own(dir.root(), false);
    // Has no end of its own; the kill below is what stops it.
    for (int n = 0;; ++n) {
      Variant v = variant(n);
      own.setInsight(v.insight, v.text, kIdA);
      own.add(minimalPdf(1 + n % 3, 20000), "Scan", 1, kMay1, Uuid::random());
    }
  });
  // Let it write for a while: until a few of its scans are there.
  while (library.documents().size() < 8) ::usleep(1000);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);

  // The wait above ends at eight documents, the first one and seven scans. The writer sets the
  // insight before each add, so the record is known to have carried one by now.
  EXPECT_TRUE(looksWhole(dir.root(), kIdA));
  std::vector<StoredDocument> docs = library.documents();
  for (const StoredDocument& d : docs) {
    // Holds for scans without record too, whose pages have to be counted from the PDF itself.
    EXPECT_GE(d.pageCount, 1) << d.name;
    if (d.id == kIdA) continue;
    // A scan killed between its PDF and its record shows without record,
    // but its PDF is whole.
    std::ifstream pdf(d.url, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(pdf)), std::istreambuf_iterator<char>());
    // The marker stands at the very end of a PDF made by minimalPdf(), so a file that was cut
    // short would lack it.
    EXPECT_TRUE(text::endsWith(bytes, "%%EOF\n")) << d.name;
  }
  // Every visible record file is a record.
  for (const auto& entry : fs::directory_iterator(dir.root() / "Records")) {
    std::string name = entry.path().filename().string();
    if (text::startsWith(name, ".") || !text::endsWith(name, ".json")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(decodeRecord(bytes).has_value()) << name;
  }
}

TEST(LibraryProcessesTest, ChangesOfSeveralProcessesDoNotInterleave) {
  TempLibrary dir;
  // Each process adds its scans under one name: without the lock, two
  // could take the same free name and one PDF would replace the other.
  constexpr int kProcesses = 3, kScans = 20;
  std::vector<pid_t> writers;
  for (int p = 0; p < kProcesses; ++p) {
    writers.push_back(spawn([&, p] {
      DocumentLibrary own(dir.root(), false);
      for (int n = 0; n < kScans; ++n) {
        // The size differs by process, 1000, 1010 and 1020, so a PDF written over by another
        // process would not be the same file by chance.
        own.add(minimalPdf(1, 1000 + 10 * p), "Rechnung", 1, kMay1, Uuid::random());
      }
    }));
  }
  // Waits for each writer before the folder is read, so the count below is final.
  for (pid_t w : writers) EXPECT_EQ(exitStatus(w), 0);
  DocumentLibrary library(dir.root(), false);
  std::vector<StoredDocument> docs = library.documents();
  // Three processes with twenty scans each make 60. Each PDF that replaced another would lower
  // this number by one.
  EXPECT_EQ(docs.size(), static_cast<size_t>(kProcesses * kScans));
  size_t withRecord =
      std::count_if(docs.begin(), docs.end(), [](const StoredDocument& d) { return d.hasRecord; });
  // A scan whose record was missing or tied to another file would show here, even if the number of
  // PDFs is right.
  EXPECT_EQ(withRecord, docs.size());
}

}  // namespace
}  // namespace pendro
