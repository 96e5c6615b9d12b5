/*
 * Checks how DocumentLibrary turns a Documents folder of PDFs and a Records folder of JSON records
 * and text files into a list of StoredDocument. Most tests fill a FakeFileSystem through the
 * fixture's helpers, open a library as local or cloud, and compare what it returns with the
 * download requests and PDF opens the fake has counted. The library reads the fixture's fake and
 * clock, so a test can change either between two calls and watch the next reading react. The last
 * two tests build real temporary folders instead, because links, FIFOs, devices and permissions
 * need a real system; the final one also bounds time and memory.
 */
#include "library/document_library.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "base/text.h"
#include "platform/deadline_testing.h"
#include "platform/pdf_writer_testing.h"
#include "testing/fake_file_system.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using Availability = StoredDocument::Availability;

const fs::path kRoot = "/Bibliothek";
// These ids are not derived from a file name. The difference matters below, where a record whose
// id equals uuidDerivedFromFilename of its own name ranks behind one with an independent id.
const Uuid kIdA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kIdB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");
const Uuid kIdC = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");

class LibraryTest : public ::testing::Test {
 protected:
  // The clock lambda captures the fixture, so moving `now` also moves the time of a library that
  // is already open, and the library must not outlive the test. Tests that replace `files` do so
  // before calling this.
  std::unique_ptr<DocumentLibrary> open(bool cloud) {
    return std::make_unique<DocumentLibrary>(kRoot, cloud, files, [this] { return now; });
  }

  fs::path pdfPath(const std::string& name) const { return kRoot / "Documents" / name; }
  fs::path recordPath(const Uuid& id, const char* ext = ".json") const {
    return kRoot / "Records" / (id.toString() + ext);
  }

  // A PDF of `pages` pages; returns its size.
  int64_t addPdf(const std::string& name, int pages = 1, size_t size = 0) {
    // Callers store the returned length as a record's byteCount, so it is measured on the bytes
    // actually written and not taken from the requested `size`.
    std::string pdf = minimalPdf(pages, size);
    files->addFile(pdfPath(name), pdf);
    return static_cast<int64_t>(pdf.size());
  }

  static DocumentRecord record(const Uuid& id, const std::string& filename, double date = 100) {
    DocumentRecord r;
    r.id = id;
    r.filename = filename;
    r.date = Date{date};
    // No PDF built in these tests has seven pages, so a count of 7 in a result can only have come
    // from the record.
    r.pageCount = 7;
    return r;
  }

  // Writes the record file of `r`, last modified at `modified`.
  void addRecord(const DocumentRecord& r, double modified = 0, const char* fileName = nullptr) {
    fs::path path = fileName ? kRoot / "Records" / fileName : recordPath(r.id);
    files->addFile(path, encodeRecord(r));
    files->values(path).modificationDate = Date{modified};
  }

  // Returns the first match as a pointer into `docs`, or null if there is none. The pointer dies
  // with the vector: calling it on a temporary documents() result works only when the value is
  // read within the same expression.
  static const StoredDocument* find(const std::vector<StoredDocument>& docs,
                                    const std::string& name) {
    for (const auto& d : docs) {
      if (d.name == name) return &d;
    }
    return nullptr;
  }

  // Keeps the order of the list, so a comparison with the result also checks the sorting.
  static std::vector<std::string> names(const std::vector<StoredDocument>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs) out.push_back(d.name);
    return out;
  }

  std::shared_ptr<FakeFileSystem> files = std::make_shared<FakeFileSystem>();
  Date now{7.3e8};
};

// With no record, each detail has to come from the file: the id from the full file name including
// its extension, the date from the file and the page count from opening the PDF. Nothing is
// awaited, because the library is local.
TEST_F(LibraryTest, APdfWithoutRecordInALocalLibrary) {
  // Set before the PDF is added, so that the file carries 7.2e8 while the library's clock stands
  // at 7.3e8. The date expected below therefore proves that the file's date is used and not the
  // time of reading.
  files->setNow(Date{7.2e8});
  addPdf("Scan 2024-05-01 10.00.00.pdf", 3);
  auto library = open(false);
  auto docs = library->documents();
  ASSERT_EQ(docs.size(), 1u);
  const StoredDocument& d = docs[0];
  EXPECT_EQ(d.id, uuidDerivedFromFilename("Scan 2024-05-01 10.00.00.pdf"));
  EXPECT_TRUE(d.hasDerivedID());
  EXPECT_EQ(d.name, "Scan 2024-05-01 10.00.00");
  EXPECT_EQ(d.date, Date{7.2e8});
  EXPECT_EQ(d.pageCount, 3);
  EXPECT_EQ(d.url, pdfPath("Scan 2024-05-01 10.00.00.pdf"));
  EXPECT_EQ(d.availability, Availability::deviceOnly());
  EXPECT_FALSE(d.isNamedByUser);
  EXPECT_FALSE(d.hasRecord);
  EXPECT_FALSE(d.isAwaitingRecord);
  EXPECT_FALSE(d.insight.has_value());
  EXPECT_TRUE(files->downloadRequests().empty());
}

TEST_F(LibraryTest, ARecordGivesIdentityDatePagesAndAnalysis) {
  addPdf("Rechnung Telekom.pdf", 2);
  DocumentRecord r = record(kIdA, "Rechnung Telekom.pdf", 12345.5);
  r.sentToAgent = "Steuerbüro";
  r.originalName = "Scan 2024-05-01 10.00.00";
  r.insight = DocumentInsight{};
  r.insight->category = DocumentCategory::invoice;
  r.insight->title = "Rechnung Telekom";
  r.nameChosen = false;
  addRecord(r);
  auto docs = open(false)->documents();
  ASSERT_EQ(docs.size(), 1u);
  // Comparing the whole struct also covers the fields that the other tests do not look at. The PDF
  // has 2 pages and the record says 7; the record wins.
  EXPECT_EQ(docs[0],
            (StoredDocument{kIdA, "Rechnung Telekom", Date{12345.5}, 7, "Steuerbüro",
                            pdfPath("Rechnung Telekom.pdf"), Availability::deviceOnly(), r.insight,
                            false, "Scan 2024-05-01 10.00.00", true, false, std::nullopt}));
  EXPECT_EQ(files->pdfOpenCount(), 0);  // the record's page count is taken as it is
}

// The rows fix an order of precedence. A set nameChosen decides alone; otherwise a stem that looks
// like a scan's default name means false, even if namedByUser is true; otherwise namedByUser
// decides; with nothing set, the name counts as the user's.
TEST_F(LibraryTest, WhoNamedTheDocument) {
  struct Case {
    const char* stem;
    bool hasRecord;
    std::optional<bool> nameChosen, namedByUser;
    bool isNamedByUser;
  } cases[] = {
      {"Telekom", true, false, true, false},  // nameChosen comes first
      {"Scan 2024-05-01 10.00.00", true, true, std::nullopt, true},
      {"Scan 2024-05-01 10.00.00", true, std::nullopt, true, false},
      {"Scan_2024-05-01_10-00-00", false, std::nullopt, std::nullopt, false},
      {"Telekom", true, std::nullopt, std::nullopt, true},  // an old record
      {"Telekom", true, std::nullopt, false, false},
      {"Telekom", false, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Each row starts with an empty file system, since rows repeat stems and the same record id;
    // leftovers of an earlier row would change the count or the chosen record.
    files = std::make_shared<FakeFileSystem>();
    std::string filename = std::string(c.stem) + ".pdf";
    addPdf(filename);
    if (c.hasRecord) {
      DocumentRecord r = record(kIdA, filename);
      r.nameChosen = c.nameChosen;
      r.namedByUser = c.namedByUser;
      addRecord(r);
    }
    auto docs = open(false)->documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].isNamedByUser, c.isNamedByUser)
        << c.stem << " record " << c.hasRecord << " nameChosen " << c.nameChosen.value_or(-1)
        << " namedByUser " << c.namedByUser.value_or(-1);
  }
}

// The rows rank the states. A file that is here and uploaded is synced, even with an upload error.
// Next come errors, upload before download, then a file that is not downloaded, then a running
// upload. Whatever remains, including wholly unknown values, is waiting to upload.
TEST_F(LibraryTest, CloudStatesGiveTheAvailability) {
  using S = DownloadingStatus;
  // The failure text is the first string followed by the second in brackets. `same` shows that a
  // second string equal to the first is not repeated, and `download` that a missing one leaves no
  // empty brackets.
  const CloudError upload{"Hochladen fehlgeschlagen", "Kein Speicherplatz in iCloud"};
  const CloudError same{"Netzwerkfehler", "Netzwerkfehler"};
  const CloudError download{"Laden fehlgeschlagen", std::nullopt};
  struct Case {
    const char* name;
    std::optional<S> status;
    std::optional<bool> uploaded, uploading;
    std::optional<CloudError> uploadError, downloadError;
    Availability expected;
  } cases[] = {
      {"current and uploaded", S::current, true, false, {}, {}, Availability::synced()},
      {"downloaded and uploaded", S::downloaded, true, {}, {}, {}, Availability::synced()},
      {"synced despite an error", S::current, true, {}, upload, {}, Availability::synced()},
      {"upload error",
       S::current,
       false,
       true,
       upload,
       {},
       Availability::failed("Hochladen fehlgeschlagen (Kein Speicherplatz in iCloud)")},
      {"same cause", S::current, false, {}, same, {}, Availability::failed("Netzwerkfehler")},
      {"download error",
       S::notDownloaded,
       {},
       {},
       {},
       download,
       Availability::failed("Laden fehlgeschlagen")},
      {"upload error first",
       S::current,
       false,
       {},
       upload,
       download,
       Availability::failed("Hochladen fehlgeschlagen (Kein Speicherplatz in iCloud)")},
      {"not downloaded", S::notDownloaded, true, {}, {}, {}, Availability::inCloud()},
      {"uploading", S::current, false, true, {}, {}, Availability::uploading()},
      {"waiting", S::current, false, false, {}, {}, Availability::waitingToUpload()},
      {"all unknown", {}, {}, {}, {}, {}, Availability::waitingToUpload()},
      {"status unknown, uploaded", {}, true, {}, {}, {}, Availability::synced()},
  };
  // The rows share one file system and their names double as file names, so each name must be
  // unique and usable as a file name.
  for (const auto& c : cases) {
    addPdf(std::string(c.name) + ".pdf");
    ResourceValues& v = files->values(pdfPath(std::string(c.name) + ".pdf"));
    v.downloadingStatus = c.status;
    v.isUploaded = c.uploaded;
    v.isUploading = c.uploading;
    v.uploadingError = c.uploadError;
    v.downloadingError = c.downloadError;
  }
  addPdf("unlesbar.pdf");
  // The file stays in the listing, but its values cannot be read. It must still appear as a
  // document, with the earliest date and the waiting state in place of the unknown values.
  files->makeValuesUnreadable(pdfPath("unlesbar.pdf"));

  auto cloud = open(true)->documents();
  // The same files, cloud values included, opened as a local library: the values are ignored and
  // each row becomes deviceOnly.
  auto local = open(false)->documents();
  ASSERT_EQ(cloud.size(), std::size(cases) + 1);
  for (const auto& c : cases) {
    const StoredDocument* d = find(cloud, c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->availability, c.expected) << c.name;
    EXPECT_EQ(find(local, c.name)->availability, Availability::deviceOnly()) << c.name;
  }
  const StoredDocument* unreadable = find(cloud, "unlesbar");
  EXPECT_EQ(unreadable->availability, Availability::waitingToUpload());
  EXPECT_EQ(unreadable->date, kEarliestDate);
  EXPECT_EQ(cloud.back().name, "unlesbar");  // an unknown date sorts last
}

TEST_F(LibraryTest, APlaceholderIsADocumentInTheCloud) {
  // The fake keeps this under the hidden name `.Brief.pdf.icloud`, and the library must show it as
  // Brief.pdf. The id is derived from that real name, so it stays the same once the file itself
  // arrives. The other hidden file, .DS_Store, must not show up.
  files->addPlaceholder(pdfPath("Brief.pdf"));
  files->addFile(kRoot / "Documents" / ".DS_Store", "x");
  auto library = open(true);
  auto docs = library->documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].name, "Brief");
  EXPECT_EQ(docs[0].url, pdfPath("Brief.pdf"));
  EXPECT_EQ(docs[0].availability, Availability::inCloud());
  EXPECT_EQ(docs[0].pageCount, 0);
  EXPECT_EQ(docs[0].id, uuidDerivedFromFilename("Brief.pdf"));
  EXPECT_FALSE(docs[0].isReadable(*files));
  // Listing a placeholder in a cloud library also asks for its download, and the request names the
  // placeholder's path, not the PDF's.
  EXPECT_EQ(files->downloadRequests(),
            std::vector<fs::path>{kRoot / "Documents" / ".Brief.pdf.icloud"});
  EXPECT_EQ(files->pdfOpenCount(), 0);

  // In a local library nothing is asked of the cloud.
  files->clearDownloadRequests();
  // Called only for its effect on the request list; the documents themselves do not matter here.
  open(false)->documents();
  EXPECT_TRUE(files->downloadRequests().empty());
}

// The extension matches in any letter case. A hidden PDF is left out, a file called just `pdf` has
// no extension, and `.pdf.icloud` is a placeholder for that same bare name, so it is no document
// either.
TEST_F(LibraryTest, OnlyPdfsAreDocuments) {
  addPdf("Beleg.PDF", 2);
  addPdf("Quittung.Pdf");
  files->addFile(pdfPath("notes.txt"), "x");
  files->addFile(pdfPath(".versteckt.pdf"), "x");
  files->addFile(pdfPath("pdf"), "x");
  files->addFile(pdfPath(".pdf.icloud"), "x");
  auto docs = open(false)->documents();
  EXPECT_EQ(names(docs), (std::vector<std::string>{"Quittung", "Beleg"}));
  EXPECT_EQ(find(docs, "Beleg")->pageCount, 2);
  EXPECT_EQ(find(docs, "Beleg")->url, pdfPath("Beleg.PDF"));
}

// Neu (500) and Alt (-500) are placed by their records' dates; the other three have no record and
// share creation date 100, so their names decide, descending. The comparison respects case: `a`
// comes before `B`, which it would not if case were ignored.
TEST_F(LibraryTest, SortsByDateThenNameDescending) {
  addPdf("A.pdf");
  addPdf("B.pdf");
  addPdf("a.pdf");
  addPdf("Neu.pdf");
  addPdf("Alt.pdf");
  addRecord(record(kIdA, "Neu.pdf", 500));
  addRecord(record(kIdB, "Alt.pdf", -500));
  files->values(pdfPath("A.pdf")).creationDate = Date{100};
  files->values(pdfPath("B.pdf")).creationDate = Date{100};
  files->values(pdfPath("a.pdf")).creationDate = Date{100};
  EXPECT_EQ(names(open(false)->documents()),
            (std::vector<std::string>{"Neu", "a", "B", "A", "Alt"}));
}

// The rows rank records that name the same PDF. For a PDF on the device, a byteCount that differs
// from its size puts a record last, below even a derived id. Then an independent id beats a
// derived one, then the later record file wins, then the first listed. A missing byteCount is as
// good as a matching one.
TEST_F(LibraryTest, ChoosesOneRecordAmongSeveral) {
  const std::string name = "Vertrag.pdf";
  const Uuid derived = uuidDerivedFromFilename(name);
  struct Rec {
    Uuid id;
    double modified;
    std::optional<int64_t> byteCount;  // -1: the PDF's own size
  };
  struct Case {
    const char* what;
    std::vector<Rec> records;
    bool downloaded;
    // Index into `records` of the one that must win.
    size_t chosen;
  } cases[] = {
      {"independent id wins over derived", {{derived, 900, {}}, {kIdA, 100, {}}}, true, 1},
      {"two independent: later file wins", {{kIdA, 100, {}}, {kIdB, 200, {}}}, true, 1},
      {"equal: the first listed", {{kIdA, 100, {}}, {kIdB, 100, {}}}, true, 0},
      {"wrong byte count loses to none", {{kIdA, 900, 3}, {derived, 100, {}}}, true, 1},
      {"wrong byte count loses to the right one", {{kIdA, 900, 3}, {kIdB, 100, -1}}, true, 1},
      {"right byte count and none rank alike", {{kIdA, 100, -1}, {kIdB, 200, {}}}, true, 1},
      {"byte counts count only on the device", {{kIdA, 900, 3}, {kIdB, 100, {}}}, false, 0},
  };
  for (const auto& c : cases) {
    files = std::make_shared<FakeFileSystem>();
    int64_t size = addPdf(name);
    if (!c.downloaded)
      files->values(pdfPath(name)).downloadingStatus = DownloadingStatus::notDownloaded;
    for (size_t i = 0; i < c.records.size(); ++i) {
      // The document date is the record's index, so the date check below shows which record
      // supplied the contents, independently of the id check.
      DocumentRecord r = record(c.records[i].id, name, static_cast<double>(i));
      if (c.records[i].byteCount) {
        // The real size is known only after addPdf, so the table uses -1 for it and the value is
        // filled in here. Rows without a byteCount leave the field unset, which ranks differently
        // from a wrong one.
        r.byteCount = *c.records[i].byteCount == -1 ? size : *c.records[i].byteCount;
      }
      // r0.json, r1.json are both added and named in row order, so the tie row's expected index 0
      // is first either way.
      addRecord(r, c.records[i].modified, ("r" + std::to_string(i) + ".json").c_str());
    }
    auto docs = open(true)->documents();
    ASSERT_EQ(docs.size(), 1u) << c.what;
    EXPECT_EQ(docs[0].id, c.records[c.chosen].id) << c.what;
    EXPECT_EQ(docs[0].date, Date{static_cast<double>(c.chosen)}) << c.what;
  }
}

// No record names either PDF, and the only record names a PDF that is gone. The matching byte
// count is what links that record to a PDF under a new name.
TEST_F(LibraryTest, AdoptsTheRecordOfAPdfRenamedElsewhere) {
  int64_t size = addPdf("Neuer Name.pdf", 1, 2000);
  addPdf("Gleich gross.pdf", 1, 2000);
  DocumentRecord r = record(kIdA, "Alter Name.pdf");
  r.byteCount = size;
  r.nameChosen = true;
  addRecord(r);
  auto library = open(true);
  auto docs = library->documents();
  ASSERT_EQ(docs.size(), 2u);
  const StoredDocument* renamed = find(docs, "Neuer Name");
  const StoredDocument* other = find(docs, "Gleich gross");
  // Listed first, the renamed PDF adopts the record; the second PDF of the
  // same size does not get it too.
  EXPECT_EQ(renamed->id, kIdA);
  EXPECT_TRUE(renamed->hasRecord);
  EXPECT_TRUE(renamed->isNamedByUser);
  EXPECT_FALSE(renamed->isAwaitingRecord);
  EXPECT_EQ(renamed->url, pdfPath("Neuer Name.pdf"));
  EXPECT_FALSE(other->hasRecord);
  EXPECT_EQ(other->id, uuidDerivedFromFilename("Gleich gross.pdf"));
  // The PDF left without a record is treated like a new arrival in a cloud library: its record may
  // still come.
  EXPECT_TRUE(other->isAwaitingRecord);
  // Reading adopts in memory only.
  EXPECT_EQ(decodeRecord(*files->read(recordPath(kIdA)))->filename, "Alter Name.pdf");
}

// The rows give the conditions and ranking for adoption. Size must match to the byte and the PDF
// must be on the device. Among matching records an independent id beats a derived one whatever the
// dates or listing order, then the later file wins. Whether an id is derived is judged against the
// record's own old file name, including one written with a combining mark.
TEST_F(LibraryTest, AdoptionNeedsTheSameSizeOnTheDevice) {
  struct Rec {
    Uuid id;
    std::string filename;
    double modified;
    // Added to the PDF's real size: 0 gives a match, 1 a record that is off by a single byte.
    int64_t sizeDelta;
  };
  struct Case {
    const char* what;
    std::vector<Rec> records;
    bool downloaded;
    std::optional<Uuid> adopted;
  } cases[] = {
      {"same size", {{kIdA, "Alt.pdf", 1, 0}}, true, kIdA},
      {"other size", {{kIdA, "Alt.pdf", 1, 1}}, true, std::nullopt},
      {"not downloaded", {{kIdA, "Alt.pdf", 1, 0}}, false, std::nullopt},
      {"independent id wins over a later derived one",
       {{kIdA, "Alt.pdf", 1, 0}, {uuidDerivedFromFilename("X.pdf"), "X.pdf", 9, 0}},
       true,
       kIdA},
      {"derived id gives way to an independent one",
       {{uuidDerivedFromFilename("X.pdf"), "X.pdf", 9, 0}, {kIdA, "Alt.pdf", 1, 0}},
       true,
       kIdA},
      {"a derived id of a decomposed name gives way",
       {{kIdA, "Alt.pdf", 1, 0}, {uuidDerivedFromFilename("A\xCC\x88.pdf"), "A\xCC\x88.pdf", 9, 0}},
       true,
       kIdA},
      {"later record file wins", {{kIdA, "Alt.pdf", 1, 0}, {kIdB, "Y.pdf", 2, 0}}, true, kIdB},
      {"a record naming a path stays a name",
       {{kIdC, "../../Records/geheim.pdf", 1, 0}},
       true,
       kIdC},
  };
  for (const auto& c : cases) {
    files = std::make_shared<FakeFileSystem>();
    int64_t size = addPdf("Neu.pdf", 1, 1500);
    if (!c.downloaded)
      files->values(pdfPath("Neu.pdf")).downloadingStatus = DownloadingStatus::notDownloaded;
    for (const Rec& rec : c.records) {
      DocumentRecord r = record(rec.id, rec.filename);
      r.byteCount = size + rec.sizeDelta;
      addRecord(r, rec.modified);
    }
    // Opened as a local library, while the previous test adopts in a cloud one; the rule holds for
    // both.
    auto docs = open(false)->documents();
    ASSERT_EQ(docs.size(), 1u) << c.what;  // a record without its PDF is no document
    EXPECT_EQ(docs[0].hasRecord, c.adopted.has_value()) << c.what;
    EXPECT_EQ(docs[0].id, c.adopted.value_or(uuidDerivedFromFilename("Neu.pdf"))) << c.what;
    // The URL must be the listed PDF. A path inside the record's filename, as in the row with
    // `../../Records`, never leads anywhere.
    EXPECT_EQ(docs[0].url, pdfPath("Neu.pdf")) << c.what;
  }
}

// Two record files carry the same id and both match both PDFs by size. If adoption tracked record
// files instead of ids, Eins would take one copy and Zwei the other, and two documents would share
// one id.
TEST_F(LibraryTest, OneRecordIdIsAdoptedOnce) {
  int64_t size = addPdf("Eins.pdf", 1, 1500);
  addPdf("Zwei.pdf", 1, 1500);
  DocumentRecord r = record(kIdA, "Alt.pdf");
  r.byteCount = size;
  addRecord(r, 1, "kopie1.json");
  addRecord(r, 2, "kopie2.json");
  auto docs = open(false)->documents();
  EXPECT_EQ(find(docs, "Eins")->id, kIdA);
  EXPECT_FALSE(find(docs, "Zwei")->hasRecord);
}

TEST_F(LibraryTest, AwaitsTheRecordForTheGracePeriod) {
  addPdf("Scan 2024-05-01 10.00.00.pdf");
  const Uuid derived = uuidDerivedFromFilename("Scan 2024-05-01 10.00.00.pdf");
  const Date start = now;
  auto library = open(true);
  // The wait ends at exactly 900 seconds: 899.9 still waits, 900 does not. One library serves all
  // steps, because the clock of a document starts when that library first sees it, here at step 0.
  struct Step {
    double after;
    bool awaiting;
  } steps[] = {{0, true}, {1, true}, {899.9, true}, {900, false}, {5000, false}};
  for (const auto& s : steps) {
    // Counted from `start`, not from the previous step.
    now = start.plusSeconds(s.after);
    auto docs = library->documents();
    EXPECT_EQ(docs[0].isAwaitingRecord, s.awaiting) << s.after;
    EXPECT_EQ(library->mayStillGetItsRecord(docs[0]), s.awaiting) << s.after;
  }
  // A new store starts over; a local library never waits.
  EXPECT_TRUE(open(true)->documents()[0].isAwaitingRecord);
  EXPECT_FALSE(open(false)->documents()[0].isAwaitingRecord);

  // Once a record was found, the clock starts again when it goes missing.
  addRecord(record(kIdA, "Scan 2024-05-01 10.00.00.pdf"));
  // This reading is more than a check: through it the library learns of the record before the file
  // is removed, and that is what resets the wait.
  EXPECT_EQ(library->documents()[0].id, kIdA);
  files->remove(recordPath(kIdA));
  // The clock is now 5010 seconds past the start, far beyond the first grace period. Waiting again
  // therefore shows that a new period has begun.
  now = now.plusSeconds(10);
  EXPECT_TRUE(library->documents()[0].isAwaitingRecord);
  EXPECT_THROW(library->settled(derived), DocumentLibraryError);
  now = now.plusSeconds(900);
  EXPECT_EQ(library->settled(derived).id, derived);
}

// settled() has three outcomes: the document, notFound for an unknown id, and recordPending for a
// document that is listed but may still get its record. `now` does not move here, so the PDF
// without a record stays within its grace period.
TEST_F(LibraryTest, SettledFindsOnlySettledDocuments) {
  addPdf("Brief.pdf");
  addRecord(record(kIdA, "Brief.pdf"));
  addPdf("Neu angekommen.pdf");
  auto library = open(true);
  EXPECT_EQ(library->settled(kIdA).name, "Brief");
  // Hands back the error as a value so it can be compared. Without a throw the result is empty and
  // equals no error; an exception of another type passes through and fails the test.
  auto thrown = [&](const Uuid& id) -> std::optional<DocumentLibraryError> {
    try {
      library->settled(id);
    } catch (const DocumentLibraryError& e) {
      return e;
    }
    return std::nullopt;
  };
  EXPECT_EQ(thrown(kIdB), DocumentLibraryError::notFound());
  EXPECT_EQ(thrown(uuidDerivedFromFilename("Neu angekommen.pdf")),
            DocumentLibraryError::recordPending());
}

TEST_F(LibraryTest, RecordsCompleteOnlyWhenEveryRecordFileIsHere) {
  addPdf("Brief.pdf");
  auto cloud = open(true);
  // recordsComplete() reports on a reading, so each check in this test comes after a documents()
  // call.
  cloud->documents();
  EXPECT_TRUE(cloud->recordsComplete());  // an empty Records folder

  files->addPlaceholder(recordPath(kIdA));
  // A missing text does not make the records incomplete and is not requested by the listing: the
  // request expected below is for the .json file alone.
  files->addPlaceholder(kRoot / "Records" / (kIdB.toString() + ".txt"));
  cloud->documents();
  EXPECT_FALSE(cloud->recordsComplete());
  EXPECT_EQ(files->downloadRequests(),
            std::vector<fs::path>{kRoot / "Records" / ("." + kIdA.toString() + ".json.icloud")});

  // Plays the arrival of the download: the placeholder goes and the real file takes its place.
  files->remove(kRoot / "Records" / ("." + kIdA.toString() + ".json.icloud"));
  addRecord(record(kIdA, "Brief.pdf"));
  EXPECT_EQ(cloud->documents()[0].id, kIdA);
  EXPECT_TRUE(cloud->recordsComplete());

  // A local library knows no placeholders, but a record file marked as not
  // downloaded still counts as missing; nothing is asked for.
  files->clearDownloadRequests();
  files->values(recordPath(kIdA)).downloadingStatus = DownloadingStatus::notDownloaded;
  auto local = open(false);
  EXPECT_FALSE(local->documents()[0].hasRecord);
  EXPECT_FALSE(local->recordsComplete());
  EXPECT_TRUE(files->downloadRequests().empty());

  // A folder that cannot be listed counts as empty, so nothing is missing from it, although the
  // record inside is still marked as not downloaded.
  files->denyListing(kRoot / "Records");
  local->documents();
  EXPECT_TRUE(local->recordsComplete());
}

TEST_F(LibraryTest, UnreadableRecordsAreNoRecords) {
  addPdf("Brief.pdf", 2);
  // Several entries name Brief.pdf and would attach to it if they were accepted: one cut off, one
  // with a date of the wrong type, one with an unknown category, one too long. The run of 10000
  // braces checks that deep nesting ends in a rejection and not in an exhausted stack. The binary
  // entry passes its length because it begins with a zero byte, where the string would otherwise
  // end.
  const std::string bad[] = {
      "",
      "kein JSON",
      R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","filename":"Brief.pdf","da)",
      R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","filename":"Brief.pdf","date":"gestern","pageCount":1})",
      R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","filename":"Brief.pdf","date":1,"pageCount":1,"insight":{"category":"unbekannt","title":"x","keywords":[],"engine":"rules","version":1,"analyzedAt":1}})",
      std::string("\0\x01\x02\xff\xfe", 5),
      std::string(10000, '{'),
      // Whole, but longer than a record may be.
      encodeRecord(record(kIdA, "Brief.pdf")) +
          std::string(DocumentLibrary::kMaximumRecordBytes, ' '),
  };
  for (size_t i = 0; i < std::size(bad); ++i) {
    files->addFile(kRoot / "Records" / ("bad" + std::to_string(i) + ".json"), bad[i]);
  }
  // A valid record for the PDF, so that only the refused read keeps it from being used.
  addRecord(record(kIdB, "Brief.pdf"), 0, "verweigert.json");
  files->denyReading(kRoot / "Records" / "verweigert.json");
  files->addFolder(kRoot / "Records" / "ordner.json");
  files->addDanglingLink(kRoot / "Records" / "weg.json");
  addRecord(record(kIdC, "Brief.pdf"), 0, "notiz.txt");  // not a .json file

  auto library = open(false);
  auto docs = library->documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_FALSE(docs[0].hasRecord);
  // The PDF's own count; the helper's records would have given 7.
  EXPECT_EQ(docs[0].pageCount, 2);
  // Bad contents do not make the records incomplete. What counts as missing is a record that has
  // not been downloaded, since only that one can still arrive.
  EXPECT_TRUE(library->recordsComplete());
}

TEST_F(LibraryTest, UnlistableFoldersAreEmpty) {
  addPdf("Brief.pdf");
  addRecord(record(kIdA, "Brief.pdf"));
  files->denyListing(kRoot / "Records");
  auto library = open(false);
  auto docs = library->documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_FALSE(docs[0].hasRecord);
  EXPECT_TRUE(library->texts({kIdA}).empty());

  // Denied while the library is open: the next reading returns an empty list instead of throwing.
  files->denyListing(kRoot / "Documents");
  EXPECT_TRUE(library->documents().empty());
}

TEST_F(LibraryTest, CreatesItsFoldersOnFirstReadOnly) {
  auto library = open(false);
  // Constructing a library must not touch the disk; the first documents() call creates both
  // folders, and nothing else in the root.
  EXPECT_FALSE(files->exists(kRoot / "Documents"));
  EXPECT_TRUE(library->documents().empty());
  EXPECT_TRUE(files->isDirectory(kRoot / "Documents"));
  EXPECT_TRUE(files->isDirectory(kRoot / "Records"));
  EXPECT_EQ(files->list(kRoot)->size(), 2u);
}

// Anything listed with a PDF name remains a document, even a folder or a link to nothing, so that
// the user still sees it; it just has 0 pages. The halved file loses its end, where a PDF keeps
// its trailer.
TEST_F(LibraryTest, BrokenPdfsHaveNoPages) {
  files->addFile(pdfPath("kaputt.pdf"), "kein PDF");
  std::string whole = minimalPdf(3);
  files->addFile(pdfPath("halb.pdf"), whole.substr(0, whole.size() / 2));
  files->addFolder(pdfPath("Ordner.pdf"));
  files->addDanglingLink(pdfPath("weg.pdf"));
  auto docs = open(false)->documents();
  ASSERT_EQ(docs.size(), 4u);
  for (const auto& d : docs) {
    EXPECT_EQ(d.pageCount, 0) << d.name;
    EXPECT_FALSE(d.hasRecord) << d.name;
  }
  EXPECT_EQ(find(docs, "weg")->date, kEarliestDate);
}

TEST_F(LibraryTest, CountsThePagesOfAFileOnce) {
  addPdf("Drei.pdf", 3);
  files->addFile(pdfPath("kaputt.pdf"), "kein PDF");
  auto library = open(false);
  EXPECT_EQ(find(library->documents(), "Drei")->pageCount, 3);
  EXPECT_EQ(library->documents().size(), 2u);
  // Two files over two readings would make four opens without the cache. The third open below is
  // for the replaced file alone.
  EXPECT_EQ(files->pdfOpenCount(), 2);  // unopenable files are cached too

  files->addFile(pdfPath("Drei.pdf"), minimalPdf(4));  // a new size is a new file
  EXPECT_EQ(find(library->documents(), "Drei")->pageCount, 4);
  EXPECT_EQ(files->pdfOpenCount(), 3);
}

TEST_F(LibraryTest, FileNamesMatchInCanonicalComposition) {
  // Each escape ends at the `r`, which is no hex digit. A letter from a to f in that place would
  // be read as part of the escape.
  const std::string composed = "\xC3\x84rztebrief.pdf";     // Ä
  const std::string decomposed = "A\xCC\x88rztebrief.pdf";  // A + combining diaeresis
  addPdf(decomposed);
  addRecord(record(kIdA, composed));
  auto docs = open(false)->documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].id, kIdA);
  EXPECT_EQ(docs[0].name, "\xC3\x84rztebrief");
  // Matching and display use the composed form, but the URL keeps the listed bytes, since on a
  // file system that does not normalise names the composed path would name no file.
  EXPECT_EQ(docs[0].url, pdfPath(decomposed));  // the file as it is listed
}

// Texts are looked up by id, with no PDF or record present. One that is not valid UTF-8, is still
// in the cloud or does not exist is left out of the map instead of appearing as an empty string.
TEST_F(LibraryTest, TextsAreTheReadableSidecarsOfTheAskedDocuments) {
  files->addFile(recordPath(kIdA, ".txt"), "Rechnung Nr. 4711");
  files->addFile(recordPath(kIdB, ".txt"), "\xff\xfe kein UTF-8");
  files->addPlaceholder(recordPath(kIdC, ".txt"));
  auto local = open(false);
  auto texts =
      local->texts({kIdA, kIdB, kIdC, *Uuid::parse("DDDDDDDD-0000-4000-8000-000000000004")});
  EXPECT_EQ(texts, (std::map<Uuid, std::string>{{kIdA, "Rechnung Nr. 4711"}}));
  EXPECT_EQ(local->text(kIdA), "Rechnung Nr. 4711");
  EXPECT_FALSE(local->text(kIdC).has_value());
  EXPECT_TRUE(files->downloadRequests().empty());

  auto cloud = open(true);
  EXPECT_FALSE(cloud->text(kIdC).has_value());
  // This request names the text's own path, unlike the listing above, which asks by the
  // placeholder's name.
  EXPECT_EQ(files->downloadRequests(), std::vector<fs::path>{recordPath(kIdC, ".txt")});
  // In a cloud library a text that exists but cannot be read is requested too, as if it had not
  // arrived.
  files->denyReading(recordPath(kIdA, ".txt"));
  EXPECT_FALSE(cloud->text(kIdA).has_value());
  EXPECT_EQ(files->downloadRequests().back(), recordPath(kIdA, ".txt"));
}

// The setup includes the case where writing would be most likely: a renamed PDF that adopts a
// record. Comparing the values as well as the names would also reveal a file rewritten under its
// old name.
TEST_F(LibraryTest, ReadingChangesNoFile) {
  addPdf("Brief.pdf");
  int64_t size = addPdf("Umbenannt.pdf", 1, 1800);
  DocumentRecord r = record(kIdA, "Vorher.pdf");
  r.byteCount = size;
  addRecord(r);
  files->addFile(recordPath(kIdA, ".txt"), "Text");
  auto before = *files->list(kRoot / "Records");
  auto library = open(true);
  library->documents();
  library->texts({kIdA});
  auto after = *files->list(kRoot / "Records");
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].name, after[i].name);
    EXPECT_EQ(before[i].values, after[i].values);
  }
  EXPECT_EQ(files->list(kRoot / "Documents")->size(), 2u);
}

// Large libraries are read on several threads; every file still counts
// exactly once.
TEST_F(LibraryTest, ReadsALargeLibraryWhole) {
  const std::string pdf = minimalPdf(1);
  std::vector<Uuid> ids;
  for (int i = 0; i < 700; ++i) {
    std::string name = "Dokument " + std::to_string(i) + ".pdf";
    files->addFile(pdfPath(name), pdf);
    Uuid id = Uuid::random();
    ids.push_back(id);
    // Every fiftieth record is broken: 14 of 700, which leaves the 686 expected below.
    if (i % 50 == 0) {
      files->addFile(recordPath(id), "{kaputt");
    } else {
      addRecord(record(id, name, i));
    }
    // Every fifth document, 140 in all, has no text, which leaves 560. Hence ids[3] has one and
    // ids[5] does not.
    if (i % 5 != 0) files->addFile(recordPath(id, ".txt"), "Text " + std::to_string(i));
  }
  auto library = open(false);
  auto docs = library->documents();
  ASSERT_EQ(docs.size(), 700u);
  size_t withRecord = 0;
  for (const auto& d : docs) withRecord += d.hasRecord;
  EXPECT_EQ(withRecord, 686u);
  // Record dates equal the index, so the last document is the newest; 699 is no multiple of 50, so
  // its record is intact.
  EXPECT_EQ(docs.front().name, "Dokument 699");
  auto texts = library->texts(ids);
  EXPECT_EQ(texts.size(), 560u);
  EXPECT_EQ(texts.at(ids[3]), "Text 3");
  EXPECT_FALSE(texts.count(ids[5]));
}

// The machine's own folders with the entries a real library may hold.
TEST(LibraryOnDiskTest, OddEntriesNeverStopTheListing) {
  // mkdtemp replaces the X's in place, so the pattern must be a writable string.
  std::string pattern = (fs::temp_directory_path() / "pendro-lib-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  fs::create_directories(root / "Documents");
  fs::create_directories(root / "Records");
  auto write = [](const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  };
  write(root / "Documents" / "Brief.pdf", minimalPdf(2));
  write(root / "Documents" / "kaputt.pdf", "%PDF-1.4 abgeschnitten");
  // File names on disk are plain bytes, while StoredDocument names must be valid UTF-8. Each of
  // the two bytes becomes one replacement character, which is the name the page count check below
  // looks for.
  write(root / "Documents" / "\xff\xfe.pdf", minimalPdf(1));  // not UTF-8
  testing::PdfSpec locked;
  locked.pages.resize(1);
  locked.userPassword = "geheim";
  write(root / "Documents" / "Gesperrt.pdf", testing::writePdf(locked));  // pages unknown
  fs::create_directory(root / "Documents" / "Ordner.pdf");
  fs::create_symlink(root / "fehlt.pdf", root / "Documents" / "weg.pdf");
  write(root / "Documents" / ".Versteckt.pdf.icloud", "x");
  DocumentRecord r;
  r.id = kIdA;
  r.filename = "Brief.pdf";
  r.date = Date{100};
  r.pageCount = 2;
  write(root / "Records" / (kIdA.toString() + ".json"), encodeRecord(r));
  write(root / "Records" / "binär.json", std::string("\0\xff", 2));
  fs::create_directory(root / "Records" / "ordner.json");
  write(root / "Records" / (kIdA.toString() + ".txt"), "Brieftext");
  fs::create_directory(root / "Closed");
  fs::permissions(root / "Closed", fs::perms::none);

  DocumentLibrary library(root, false);
  std::vector<StoredDocument> docs;
  ASSERT_NO_THROW(docs = library.documents());
  // Six entries named .pdf plus the placeholder for Versteckt.pdf, which is listed in a local
  // library as well.
  EXPECT_EQ(docs.size(), 7u);
  auto brief = std::find_if(docs.begin(), docs.end(), [](auto& d) { return d.id == kIdA; });
  ASSERT_NE(brief, docs.end());
  EXPECT_EQ(brief->url, root / "Documents" / "Brief.pdf");
  EXPECT_EQ(docs.back().name, "weg");  // a dangling link has no date
  EXPECT_EQ(library.text(kIdA), "Brieftext");
  for (const auto& d : docs) {
    EXPECT_TRUE(text::isValidUtf8(d.name));
    if (d.id == kIdA) continue;
    // Only the file whose name is not UTF-8 is a whole PDF besides the
    // one with a record.
    EXPECT_EQ(d.pageCount, d.name == "\xEF\xBF\xBD\xEF\xBF\xBD" ? 1 : 0) << d.name;
  }
  EXPECT_TRUE(library.recordsComplete());
  // Permission bits do not stop root, so when the tests run as root the list need not be empty.
  EXPECT_TRUE(DocumentLibrary(root / "Closed", false).documents().empty() || ::geteuid() == 0);

  // Restored first, since remove_all must list a folder to delete it and would fail on this one.
  fs::permissions(root / "Closed", fs::perms::owner_all);
  fs::remove_all(root);
}

// What a library folder may hold that another program put there: FIFOs,
// devices, endless or huge files, and links out of the library. Reading
// skips all of it without waiting and without filling the memory: each case
// runs in a child process that must be done within seconds, must not need
// more than 512 MiB, and cannot have more than 2 GiB.
TEST(LibraryOnDiskTest, HostileEntriesAreSkippedWithoutWaiting) {
  struct Layout {
    // `outside` lies next to `root` under the same `base`: a link into it leaves the library, yet
    // removing `base` clears everything.
    fs::path base, root, documents, records, outside;
  };
  auto write = [](const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  };
  auto recordOf = [](const Uuid& id, const std::string& filename, int pages) {
    DocumentRecord r;
    r.id = id;
    r.filename = filename;
    r.date = Date{100};
    r.pageCount = pages;
    return encodeRecord(r);
  };
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain read would hang.
  auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; };
  const std::string aText = kIdA.toString() + ".txt";
  const std::string bRecord = kIdB.toString() + ".json";
  // A megabyte of blanks after a record is still JSON.
  const std::string blanks(1 << 20, ' ');
  struct Case {
    const char* name;
    // Runs after the common layout of Brief.pdf with its record and text is in place, so a row
    // describes only what differs.
    std::function<void(const Layout&)> setUp;
    // `R` marks a document with a record, `-` one without. Records carry Date{100}, so a document
    // dated by its fresh file comes before Brief; Gross with a record ties with Brief and comes
    // first by descending name.
    std::string expected;  // the documents (name:pages:record) and the text of Brief
    // The folder under `base` to open. Only the last row changes it, to enter the library through
    // a link: rules about links leaving the library must not reject a root that is one itself.
    const char* opened = "Bibliothek";
  } cases[] = {
      {"nothing odd", [](const Layout&) {}, "Brief:2:R text=Brieftext"},
      {"a FIFO as a record", [&](const Layout& l) { fifo(l.records / bRecord); },
       "Brief:2:R text=Brieftext"},
      {"a FIFO as a text",
       [&](const Layout& l) {
         // The common layout has already written this text, and mkfifo fails on a path that
         // exists.
         fs::remove(l.records / aText);
         fifo(l.records / aText);
       },
       "Brief:2:R text=-"},
      {"a FIFO as a PDF", [&](const Layout& l) { fifo(l.documents / "Rohr.pdf"); },
       "Rohr:0:- Brief:2:R text=Brieftext"},
      {"a PDF that links to a FIFO",
       [&](const Layout& l) {
         fifo(l.outside / "rohr");
         fs::create_symlink(l.outside / "rohr", l.documents / "Rohr.pdf");
       },
       "Rohr:0:- Brief:2:R text=Brieftext"},
      {"a record that links to an endless device",
       [&](const Layout& l) { fs::create_symlink("/dev/zero", l.records / bRecord); },
       "Brief:2:R text=Brieftext"},
      {"a text that links to an endless device",
       [&](const Layout& l) {
         fs::remove(l.records / aText);
         fs::create_symlink("/dev/zero", l.records / aText);
       },
       "Brief:2:R text=-"},
      {"a record beyond the size limit",
       [&](const Layout& l) {
         // The PDF has 1 page and its record says 7, so the page count alone tells whether the
         // record was read. The other Gross rows use the same pair.
         write(l.documents / "Gross.pdf", minimalPdf(1));
         std::string record = recordOf(kIdB, "Gross.pdf", 7);
         while (record.size() <= DocumentLibrary::kMaximumRecordBytes) record += blanks;
         write(l.records / bRecord, record);
       },
       "Gross:1:- Brief:2:R text=Brieftext"},
      {"a record within the size limit",
       [&](const Layout& l) {
         write(l.documents / "Gross.pdf", minimalPdf(1));
         // Works only while the limit is above one mebibyte plus the record itself.
         write(l.records / bRecord, recordOf(kIdB, "Gross.pdf", 7) + blanks);
       },
       "Gross:7:R Brief:2:R text=Brieftext"},
      {"a text beyond the size limit, cut after its last whole character",
       [&](const Layout& l) {
         // The single `x` shifts the two-byte characters, so whole characters end at odd lengths.
         // An even limit then falls in the middle of one, and the text must stop one byte earlier,
         // hence the limit minus 1 below.
         std::string text = "x";
         while (text.size() <= DocumentLibrary::kMaximumTextBytes) text += "\u00E4";
         write(l.records / aText, text);
       },
       "Brief:2:R text=" + std::to_string(DocumentLibrary::kMaximumTextBytes - 1) + " bytes"},
      {"a record that links out of the library",
       [&](const Layout& l) {
         write(l.documents / "Gross.pdf", minimalPdf(1));
         write(l.outside / "gross.json", recordOf(kIdB, "Gross.pdf", 7));
         fs::create_symlink(l.outside / "gross.json", l.records / bRecord);
       },
       "Gross:1:- Brief:2:R text=Brieftext"},
      {"a text that links out of the library",
       [&](const Layout& l) {
         fs::remove(l.records / aText);
         write(l.outside / "geheim.txt", "Geheim");
         fs::create_symlink(l.outside / "geheim.txt", l.records / aText);
       },
       "Brief:2:R text=-"},
      {"a records folder that links out of the library",
       [&](const Layout& l) {
         // The folder moves with its contents intact, so the missing record and text are due to
         // the link alone.
         fs::rename(l.records, l.outside / "Records");
         fs::create_symlink(l.outside / "Records", l.records);
       },
       "Brief:2:- text=-"},
      {"a text that links to a file inside the library",
       [&](const Layout& l) {
         fs::create_directory(l.root / "Texte");
         fs::rename(l.records / aText, l.root / "Texte" / "brief.txt");
         // A relative target is resolved from the link's own folder, Records, so this one stays
         // inside the library and must be followed.
         fs::create_symlink("../Texte/brief.txt", l.records / aText);
       },
       "Brief:2:R text=Brieftext"},
      {"a PDF that links out of the library",
       [&](const Layout& l) {
         // PDFs follow a different rule from records and texts: a link out of the library is
         // opened and its 3 pages are counted.
         write(l.outside / "fremd.pdf", minimalPdf(3));
         fs::create_symlink(l.outside / "fremd.pdf", l.documents / "Fremd.pdf");
       },
       "Fremd:3:- Brief:2:R text=Brieftext"},
      {"a library that is itself a link",
       [&](const Layout& l) { fs::create_directory_symlink(l.root, l.base / "Verweis"); },
       "Brief:2:R text=Brieftext", "Verweis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern = (fs::temp_directory_path() / "pendro-lib-XXXXXX").string();
    Layout l;
    l.base = ::mkdtemp(pattern.data());
    l.root = l.base / "Bibliothek";
    l.documents = l.root / "Documents";
    l.records = l.root / "Records";
    l.outside = l.base / "Draussen";
    for (const fs::path& folder : {l.documents, l.records, l.outside})
      fs::create_directories(folder);
    write(l.documents / "Brief.pdf", minimalPdf(2));
    write(l.records / (kIdA.toString() + ".json"), recordOf(kIdA, "Brief.pdf", 2));
    write(l.records / aText, "Brieftext");
    c.setUp(l);
    // The limits and the usage figure belong to the child process and leave the test run alone.
    // Its findings come back as one string, or as nothing if the time runs out.
    std::optional<std::string> seen =
        testing::resultWithin(std::chrono::seconds(20), [&]() -> std::string {
#if !PENDRO_ADDRESS_SANITIZER
          // Not set under AddressSanitizer, which reserves far more address space than this for
          // its shadow memory.
          const rlimit memory{2ull << 30, 2ull << 30};
          ::setrlimit(RLIMIT_AS, &memory);
#endif
          DocumentLibrary library(l.base / c.opened, false);
          std::string out;
          for (const StoredDocument& d : library.documents()) {
            out += d.name + ":" + std::to_string(d.pageCount) + ":" + (d.hasRecord ? "R " : "- ");
          }
          std::optional<std::string> text = library.text(kIdA);
          if (!text) {
            out += "text=-";
          } else if (text->size() < 100) {
            // Short texts are shown whole so that a wrong text is visible; long ones are reduced
            // to their size.
            out += "text=" + *text;
          } else {
            out += "text=" + std::to_string(text->size()) + " bytes";
            if (!text::isValidUtf8(*text)) out += " not UTF-8";
          }
          rusage used;
          // Peak memory is taken in KiB, as Linux reports it, so 512 * 1024 is 512 MiB. Exceeding
          // it adds words to the result, which then no longer equals the expected string.
          if (::getrusage(RUSAGE_SELF, &used) == 0 && used.ru_maxrss > 512 * 1024) {
            out += " after " + std::to_string(used.ru_maxrss / 1024) + " MiB";
          }
          return out;
        });
    EXPECT_EQ(seen.value_or("(did not finish)"), c.expected);
    // remove_all deletes links themselves and does not follow them, so the targets outside `base`,
    // such as /dev/zero, are untouched.
    fs::remove_all(l.base);
  }
}

}  // namespace
}  // namespace pendro
