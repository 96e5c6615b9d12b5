// A library on disk under concurrent and interrupted changes: analyses
// never land on another document, and every interrupted change is
// completed or undone by the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <thread>

#include "library/document_library.h"
#include "testing/fake_file_system.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

const Uuid kIdA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kIdB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");
const Date kMay1{736257600};  // 2024-05-01 12:00 UTC

// A temporary folder that holds a library on disk.
class DiskLibrary {
 public:
  const fs::path& root() const { return folder_.path(); }

 private:
  testing::TempDir folder_;
};

DocumentInsight insightNamed(std::string summary) {
  DocumentInsight i;
  i.category = DocumentCategory::letter;
  i.title = "Brief";
  i.summary = std::move(summary);
  i.engine = DocumentInsight::Engine::rules;
  i.version = 12;
  i.analyzedAt = Date{7.2e8};
  return i;
}

// What an analysis does without the lock: stamp, read, stamp again, then
// store the result under the id only where the file is still the one read.
// Gives which PDF was read ("A", "B"), or nothing when it was not stored.
std::optional<std::string> analyzeOnce(DocumentLibrary& library, const std::string& pdfA) {
  FileSystem& files = library.fileSystem();
  fs::path url;
  for (const StoredDocument& d : library.documents()) {
    if (d.id == kIdA) url = d.url;
  }
  std::optional<FileStamp> before = files.stamp(url);
  std::optional<std::string> bytes = files.read(url);
  std::optional<FileStamp> after = files.stamp(url);
  if (!before || !bytes || !after || !DocumentLibrary::sameVersion(*before, *after)) return {};
  std::string seen = *bytes == pdfA ? "A" : "B";
  try {
    library.setInsight(insightNamed(seen), seen, kIdA, before);
  } catch (const DocumentLibraryError& e) {
    EXPECT_EQ(e.code(), DocumentLibraryError::Code::changed);
    return {};
  }
  return seen;
}

TEST(AnalysisIdentityTest, AnAnalysisIsStoredOnlyOnTheFileItWasMadeFrom) {
  DiskLibrary dir;
  DocumentLibrary library(dir.root(), false);
  const std::string pdfA = minimalPdf(1, 1000), pdfB = minimalPdf(2, 2000);
  library.add(pdfA, "Alpha", 1, kMay1, kIdA);
  library.add(pdfB, "Beta", 2, kMay1, kIdB);
  const fs::path alpha = dir.root() / "Documents" / "Alpha.pdf";
  std::optional<FileStamp> ofA = library.fileSystem().stamp(alpha);

  // A renamed away and B renamed to A's old name: a stamp of the old path
  // now names B, and A's result goes nowhere.
  library.rename(kIdA, "Getauscht Alpha");
  library.rename(kIdB, "Alpha");
  std::optional<FileStamp> ofB = library.fileSystem().stamp(alpha);
  EXPECT_EQ(fs::file_size(alpha), pdfB.size());
  try {
    library.setInsight(insightNamed("B"), "B", kIdA, ofB);
    ADD_FAILURE() << "B's analysis was stored on A";
  } catch (const DocumentLibraryError& e) {
    EXPECT_EQ(e.code(), DocumentLibraryError::Code::changed);
  }
  EXPECT_FALSE(fs::exists(dir.root() / "Records" / (kIdA.toString() + ".txt")));
  // A's own result, from before its rename, still finds it.
  EXPECT_EQ(library.setInsight(insightNamed("A"), "A", kIdA, ofA).insight->summary, "A");
}

TEST(AnalysisIdentityTest, RacingRenamesNeverCrossAnalyses) {
  DiskLibrary dir;
  DocumentLibrary library(dir.root(), false);
  const std::string pdfA = minimalPdf(1, 1000), pdfB = minimalPdf(2, 2000);
  library.add(pdfA, "Alpha", 1, kMay1, kIdA);
  library.add(pdfB, "Beta", 2, kMay1, kIdB);
  std::atomic<bool> done = false;
  std::thread renamer([&] {
    DocumentLibrary own(dir.root(), false);
    while (!done) {
      own.rename(kIdA, "Getauscht Alpha");
      own.rename(kIdB, "Alpha");
      own.rename(kIdB, "Beta");
      own.rename(kIdA, "Alpha");
    }
  });
  int stored = 0;
  for (int run = 0; run < 40; ++run) {
    if (std::optional<std::string> seen = analyzeOnce(library, pdfA)) {
      ++stored;
      EXPECT_EQ(*seen, "A") << "run " << run;
    }
  }
  done = true;
  renamer.join();
  std::optional<std::string> text = library.text(kIdA);
  if (text) {
    EXPECT_EQ(*text, "A");
  }
  RecordProperty("stored", stored);
}

// --- Changes cut short at every write step.

// What a killed process throws: no std::exception, so that no handler of
// the store catches it and carries on.
struct Killed {};

// The machine's file system, killing the process (throwing Killed) on
// entry to its k-th changing step; or, as a full disk, failing its k-th
// write and every write after it (moves and removals need no room).
class KillingFileSystem : public PosixFileSystem {
 public:
  enum class Stop { kill, fullDisk };
  explicit KillingFileSystem(int killAt, Stop stop = Stop::kill) : killAt_(killAt), stop_(stop) {}
  // A file system that never stops.
  static std::shared_ptr<KillingFileSystem> never() {
    return std::make_shared<KillingFileSystem>(std::numeric_limits<int>::max());
  }
  // Whether the k-th step came.
  bool reached() const { return steps_ >= killAt_; }

  // Without waiting for the disk: a killed process's writes are kept
  // anyway, and a test of hundreds of changes must not wait for it.
  void writeAtomically(const fs::path& path, std::string_view data) override {
    step(path, true);
    PosixFileSystem::writeAtomicallyUnflushed(path, data);
  }
  void writeAtomicallyUnflushed(const fs::path& path, std::string_view data) override {
    step(path, true);
    PosixFileSystem::writeAtomicallyUnflushed(path, data);
  }
  void append(const fs::path& path, std::string_view data) override {
    step(path, true);
    PosixFileSystem::append(path, data);
  }
  void move(const fs::path& from, const fs::path& to) override {
    step(to, false);
    PosixFileSystem::move(from, to);
  }
  void remove(const fs::path& path) override {
    step(path, false);
    PosixFileSystem::remove(path);
  }

 private:
  void step(const fs::path& path, bool writes) {
    if (stop_ == Stop::kill) {
      if (++steps_ == killAt_) throw Killed{};
      return;
    }
    if (writes && ++steps_ >= killAt_) {
      throw FileSystemError(FileOperation::write, path,
                            std::make_error_code(std::errc::no_space_on_device));
    }
  }
  int killAt_;
  Stop stop_;
  int steps_ = 0;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file under `dir` with its content, by relative path; the lock file
// left out, the notes folder in (it must be empty after a repair).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = entry.path().lexically_relative(dir).string();
    if (entry.path().filename() == DocumentLibrary::kLockFileName) continue;
    files[relative] = readFile(entry.path());
  }
  return files;
}

const Uuid kIdC = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");
const Uuid kIdF = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000006");
const Uuid kIdG = *Uuid::parse("99999999-0000-4000-8000-000000000007");

DocumentInsight invoiceFrom(std::string issuer) {
  DocumentInsight i = insightNamed("Rechnung");
  i.category = DocumentCategory::invoice;
  i.title = "Rechnung " + issuer;
  i.issuer = std::move(issuer);
  return i;
}

// A library at dir/Bibliothek with three documents, another at dir/Alt
// with two, and a legacy history at dir/Verlauf.
void setUp(const fs::path& dir) {
  DocumentLibrary library(dir / "Bibliothek", false);
  library.add(minimalPdf(1, 1000), std::nullopt, 1, kMay1, kIdA);
  library.setInsight(invoiceFrom("Telekom"), "Text A", kIdA);
  library.add(minimalPdf(2, 1500), std::nullopt, 2, kMay1.plusSeconds(60), kIdB);
  DocumentRecord b =
      *decodeRecord(readFile(dir / "Bibliothek/Records" / (kIdB.toString() + ".json")));
  b.insight = invoiceFrom("Vodafone");
  library.write(b);  // an analysis not yet adopted as a name
  library.add(minimalPdf(1, 1200), "Vertrag", 1, kMay1, kIdC);

  DocumentLibrary other(dir / "Alt", false);
  for (int n = 0; n < 2; ++n) {
    Uuid id = n == 0 ? kIdF : kIdG;
    other.add(minimalPdf(1, 900 + 100 * n), "Brief", 1, kMay1, id);
    other.setInsight(insightNamed("Alt " + std::to_string(n)), "Alter Text " + std::to_string(n),
                     id);
  }
  writeFile(dir / "Verlauf/a.pdf", minimalPdf(1, 800));
  writeFile(dir / "Verlauf/b.pdf", minimalPdf(1, 850));
  writeFile(dir / "Verlauf/scan-history.json",
            R"([{"id":"DDDDDDDD-0000-4000-8000-000000000004","date":736257600,"pageCount":1,)"
            R"("pdfFilename":"a.pdf","sentToAgent":"Steuerb\u00fcro","customName":"Miete"},)"
            R"({"id":"EEEEEEEE-0000-4000-8000-000000000005","date":736257700,"pageCount":1,)"
            R"("pdfFilename":"b.pdf"}])");
}

// A scanned stack of three parts, each with its analysis: two invoices of
// one sender (one name, then the next free one) and a page the analysis
// does not name.
const Date kSplitAt{736257600.25};
std::vector<DocumentLibrary::NewPart> stackParts() {
  DocumentInsight unnamed = insightNamed("Leer");
  unnamed.title = "";
  return {
      {minimalPdf(2, 1100), 2, *Uuid::parse("12121212-0000-4000-8000-000000000008"),
       invoiceFrom("EWE"), "Rechnung EWE Seite 1"},
      {minimalPdf(1, 1150), 1, *Uuid::parse("13131313-0000-4000-8000-000000000009"), unnamed,
       std::nullopt},
      {minimalPdf(1, 1180), 1, *Uuid::parse("14141414-0000-4000-8000-00000000000A"),
       invoiceFrom("EWE"), "Rechnung EWE \xff Seite 3"},
  };
}

struct ChangeCase {
  const char* name;
  std::function<void(DocumentLibrary& library, const fs::path& dir)> run;
};

const std::vector<ChangeCase>& changeCases() {
  static const std::vector<ChangeCase> cases = {
      {"rename", [](DocumentLibrary& l, const fs::path&) { l.rename(kIdA, "Mein Name"); }},
      {"category",
       [](DocumentLibrary& l, const fs::path&) { l.setCategory(DocumentCategory::letter, kIdA); }},
      {"restore-name", [](DocumentLibrary& l, const fs::path&) { l.restoreOriginalName(kIdA); }},
      {"adopt-names", [](DocumentLibrary& l, const fs::path&) { l.adoptSuggestedNames(); }},
      {"reanalyze", [](DocumentLibrary& l,
                       const fs::path&) { l.setInsight(invoiceFrom("Vodafone"), "Text B", kIdB); }},
      {"delete", [](DocumentLibrary& l, const fs::path&) { l.deleteDocument(kIdA); }},
      {"absorb",
       [](DocumentLibrary& l, const fs::path& dir) {
         // As pendro absorb: a document not moved is a failure.
         DocumentLibrary other(dir / "Alt", false);
         DocumentLibrary::Failures failures;
         l.absorb(other, &failures);
         if (!failures.empty()) std::rethrow_exception(failures.front().second);
       }},
      {"split", [](DocumentLibrary& l, const fs::path&) { l.addParts(stackParts(), kSplitAt); }},
      {"import-legacy",
       [](DocumentLibrary& l, const fs::path& dir) {
         l.importLegacyHistory(dir / "Verlauf/scan-history.json", dir / "Verlauf");
       }},
  };
  return cases;
}

// The change again after a kill: a document it took already is gone.
void rerun(const ChangeCase& change, const fs::path& dir) {
  DocumentLibrary library(dir / "Bibliothek", false, KillingFileSystem::never());
  try {
    change.run(library, dir);
  } catch (const DocumentLibraryError& e) {
    EXPECT_EQ(e.code(), DocumentLibraryError::Code::notFound) << change.name;
  }
}

void copyFolder(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The libraries of setUp(), and each change's uninterrupted result.
class CrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    original_ = new DiskLibrary;
    setUp(original_->root());
    for (const ChangeCase& change : changeCases()) {
      DiskLibrary reference;
      copyOf(reference.root());
      DocumentLibrary library(reference.root() / "Bibliothek", false, KillingFileSystem::never());
      change.run(library, reference.root());
      expected_[change.name] = snapshot(reference.root());
    }
  }
  static void TearDownTestSuite() { delete original_; }
  static void copyOf(const fs::path& to) { copyFolder(original_->root(), to); }

  static DiskLibrary* original_;
  static std::map<std::string, std::map<std::string, std::string>> expected_;
};
DiskLibrary* CrashTest::original_ = nullptr;
std::map<std::string, std::map<std::string, std::string>> CrashTest::expected_;

TEST_F(CrashTest, EveryChangeCutShortIsCompletedByTheNextOne) {
  int killPoints = 0, repairKills = 0;
  for (const ChangeCase& change : changeCases()) {
    const auto& expected = expected_[change.name];
    for (int k = 1;; ++k) {
      DiskLibrary dir;
      copyOf(dir.root());
      auto files = std::make_shared<KillingFileSystem>(k);
      bool killed = false;
      try {
        DocumentLibrary library(dir.root() / "Bibliothek", false, files);
        change.run(library, dir.root());
      } catch (const Killed&) {
        killed = true;
      }
      if (!killed) break;
      ++killPoints;
      // The repair of the next process is killed at each of its steps in
      // turn, and the one after it must still converge. Notes name paths
      // outside the library (absorb, import), so the state after the kill
      // is put back in the same place each time.
      DiskLibrary killedState;
      copyFolder(dir.root(), killedState.root());
      auto putBack = [&] {
        fs::remove_all(dir.root());
        copyFolder(killedState.root(), dir.root());
      };
      for (int j = 1;; ++j) {
        bool repairKilled = false;
        try {
          DocumentLibrary library(dir.root() / "Bibliothek", false,
                                  std::make_shared<KillingFileSystem>(j));
          library.repair();
        } catch (const Killed&) {
          repairKilled = true;
        }
        if (!repairKilled) break;
        ++repairKills;
        rerun(change, dir.root());
        EXPECT_EQ((snapshot(dir.root())), expected)
            << change.name << ", killed at step " << k << ", its repair at step " << j;
        putBack();
      }
      putBack();
      rerun(change, dir.root());
      EXPECT_EQ((snapshot(dir.root())), expected) << change.name << ", killed at step " << k;
    }
  }
  RecordProperty("killPoints", killPoints);
  RecordProperty("repairKillPoints", repairKills);
  std::cout << killPoints << " kill points, " << repairKills << " in repairs\n";
  EXPECT_GT(killPoints, 20);
  EXPECT_GT(repairKills, 20);
}

// A disk that fills up at any write of a change: the change ends with a
// failure or with everything done, never without a word having lost
// something; once there is room, the change run again completes it.
TEST_F(CrashTest, AFullDiskFailsAChangeWithoutLosingAnything) {
  int fullPoints = 0;
  for (const ChangeCase& change : changeCases()) {
    const auto& expected = expected_[change.name];
    for (int k = 1;; ++k) {
      DiskLibrary dir;
      copyOf(dir.root());
      auto files = std::make_shared<KillingFileSystem>(k, KillingFileSystem::Stop::fullDisk);
      bool failed = false;
      try {
        DocumentLibrary library(dir.root() / "Bibliothek", false, files);
        change.run(library, dir.root());
      } catch (const std::exception&) {
        failed = true;
      }
      if (!files->reached()) break;
      ++fullPoints;
      if (!failed) {
        EXPECT_EQ((snapshot(dir.root())), expected)
            << change.name << " succeeded with the disk full from write " << k;
      }
      rerun(change, dir.root());
      EXPECT_EQ((snapshot(dir.root())), expected) << change.name << ", full from write " << k;
    }
  }
  RecordProperty("fullDiskPoints", fullPoints);
  EXPECT_GT(fullPoints, 20);
}

// Adding the parts of a stack in one change gives each part what adding it
// and then storing its analysis gave it.
TEST(AddPartsTest, TheSameDocumentsAsAddingEachPartAndItsAnalysis) {
  DiskLibrary one, other;
  for (const fs::path& root : {one.root(), other.root()}) {
    DocumentLibrary library(root, false);
    library.add(minimalPdf(1, 990), "Rechnung EWE 2024-05-01", 1, kMay1, kIdC);
  }
  // And scans added one by one: a name of one's own, a photo's file name
  // and hash.
  std::vector<DocumentLibrary::NewPart> parts = stackParts();
  parts.push_back({minimalPdf(1, 1300), 1, kIdF, invoiceFrom("EWE"), "Strom", "Strom"});
  parts.push_back({minimalPdf(1, 1350), 1, kIdG, invoiceFrom("EWE"), "Foto", std::nullopt,
                   DocumentLibrary::Origin{"IMG_0412", std::string(64, 'a')}});
  DocumentLibrary each(one.root(), false);
  for (const DocumentLibrary::NewPart& p : parts) {
    each.add(p.pdf, p.name, p.pageCount, kSplitAt, p.id, std::nullopt, p.origin);
    each.setInsight(p.insight, p.text, p.id);
  }
  DocumentLibrary together(other.root(), false);
  std::vector<DocumentLibrary::AddedPart> added = together.addParts(parts, kSplitAt);
  EXPECT_EQ(snapshot(other.root()), snapshot(one.root()));
  ASSERT_EQ(added.size(), 5u);
  EXPECT_FALSE(added[0].wasThere);
  for (const DocumentLibrary::AddedPart& p : added)
    EXPECT_EQ(p.document.name, together.settled(p.document.id).name);
  // Again: every part is there already, and nothing changes.
  added = together.addParts(parts, kSplitAt);
  for (const DocumentLibrary::AddedPart& p : added) EXPECT_TRUE(p.wasThere);
  EXPECT_EQ(snapshot(other.root()), snapshot(one.root()));
}

// The record of a two-page invoice part `filename` split from a stack.
DocumentRecord splitPartRecord(const Uuid& id, const std::string& filename) {
  DocumentRecord record;
  record.id = id;
  record.filename = filename;
  record.date = kSplitAt;
  record.pageCount = 2;
  record.insight = invoiceFrom("EWE");
  return record;
}

// A note of new documents whose planned name another file took before the
// next process completed it: the part takes the next free name, and a
// repair killed at any step, and the repair of that repair, still end with
// its record naming its own PDF, as an uninterrupted repair does.
TEST(AddPartsTest, ARepairCutShortOnATakenNameKeepsTheRecordOnItsOwnPdf) {
  DiskLibrary original;
  const fs::path library = original.root() / "Bibliothek";
  DocumentLibrary(library, false).add(minimalPdf(1, 990), "Rechnung EWE", 1, kMay1, kIdA);
  IntentNote note;
  note.kind = IntentNote::Kind::add;
  const DocumentRecord record = splitPartRecord(kIdB, "Rechnung EWE.pdf");
  note.parts.push_back({kIdB, ".pendro-a1B2c3", ".pendro-d4E5f6", record.filename, record});
  writeFile(library / "Documents/.pendro-a1B2c3", minimalPdf(2, 1100));
  writeFile(library / "Records/.pendro-d4E5f6", "Rechnung EWE Seite 1");
  writeFile(intentFolder(library) / (Uuid::random().toString() + kIntentExtension),
            encodeIntent(note));

  DiskLibrary reference;
  copyFolder(original.root(), reference.root());
  DocumentLibrary(reference.root() / "Bibliothek", false, KillingFileSystem::never()).repair();
  const std::map<std::string, std::string> expected = snapshot(reference.root());
  const std::string recordName = "Bibliothek/Records/" + kIdB.toString() + ".json";
  ASSERT_TRUE(expected.count(recordName));
  EXPECT_EQ(decodeRecord(expected.at(recordName))->filename, "Rechnung EWE 2.pdf");
  EXPECT_EQ(expected.at("Bibliothek/Documents/Rechnung EWE 2.pdf"), minimalPdf(2, 1100));

  auto repairKilledAt = [](const fs::path& root, int k) {
    try {
      DocumentLibrary(root / "Bibliothek", false, std::make_shared<KillingFileSystem>(k)).repair();
    } catch (const Killed&) {
      return true;
    }
    return false;
  };
  int killPoints = 0;
  for (int k = 1;; ++k) {
    DiskLibrary dir;
    copyFolder(original.root(), dir.root());
    if (!repairKilledAt(dir.root(), k)) break;
    ++killPoints;
    for (int j = 1;; ++j) {
      DiskLibrary again;
      copyFolder(dir.root(), again.root());
      const bool killed = repairKilledAt(again.root(), j);
      DocumentLibrary(again.root() / "Bibliothek", false, KillingFileSystem::never()).repair();
      EXPECT_EQ(snapshot(again.root()), expected)
          << "killed at step " << k << ", its repair at step " << j;
      if (!killed) break;
    }
  }
  EXPECT_GE(killPoints, 3);
}

// A note of new documents reads back as written; one with a part that is
// not whole is no note.
TEST(IntentNoteTest, ANoteOfNewDocumentsReadsBackWhole) {
  IntentNote note;
  note.kind = IntentNote::Kind::add;
  DocumentRecord record = splitPartRecord(kIdA, "Rechnung EWE 2024-05-01.pdf");
  note.parts.push_back({kIdA, ".pendro-a1B2c3", ".pendro-d4E5f6", record.filename, record});
  record = splitPartRecord(kIdB, "Scan 2024-05-01 12.00.00.pdf");
  note.parts.push_back({kIdB, ".pendro-g7H8i9", "", record.filename, record});
  const std::string bytes = encodeIntent(note);
  EXPECT_EQ(decodeIntent(bytes), note);
  EXPECT_NE(bytes.find("\"change\":\"add\""), std::string::npos) << bytes;
  std::string cut = bytes;
  cut.replace(cut.find("\"pdf\""), 5, "\"pdx\"");
  EXPECT_FALSE(decodeIntent(cut));
  EXPECT_FALSE(decodeIntent(R"({"change":"add","parts":[]})"));
}

// --- Temporary files.

void ageBy(const fs::path& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TemporaryFilesTest, StaleTemporariesGoWithTheNextChangeAndFreshOnesStay) {
  DiskLibrary dir;
  DocumentLibrary library(dir.root(), false);
  library.add(minimalPdf(1), "Brief", 1, kMay1, kIdA);
  const fs::path stale = dir.root() / "Documents" / ".pendro-Z85Z1z";
  const fs::path staleRecord = dir.root() / "Records" / ".pendro-a1B2c3";
  const fs::path fresh = dir.root() / "Documents" / ".pendro-q9W8e7";
  const fs::path foreign = dir.root() / "Documents" / ".Brief.pdf.Z85Z1z";
  for (const fs::path& p : {stale, staleRecord, fresh, foreign}) writeFile(p, "halb");
  ageBy(stale, 120);
  ageBy(staleRecord, 120);
  ageBy(foreign, 120);

  DocumentLibrary next(dir.root(), false);  // the next process
  next.rename(kIdA, "Neuer Brief");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleRecord));
  EXPECT_TRUE(fs::exists(fresh));    // a writer may still be at work on it
  EXPECT_TRUE(fs::exists(foreign));  // not ours
  EXPECT_FALSE(fs::exists(dir.root() / ".pendro" / "intents" / ".pendro-Z85Z1z"));
}

TEST(TemporaryFilesTest, EveryNameThatFitsTheFolderCanBeWritten) {
  DiskLibrary dir;
  PosixFileSystem files;
  // 255 bytes: the longest name the folder takes; a temporary named after
  // it would not fit.
  const std::string name = std::string(251, 'x') + ".pdf";
  files.writeAtomically(dir.root() / name, "inhalt");
  EXPECT_EQ(readFile(dir.root() / name), "inhalt");
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir.root())) {
    entries.push_back(entry.path().filename());
  }
  EXPECT_EQ(entries, std::vector<std::string>{name});  // no temporary left
}

}  // namespace
}  // namespace pendro
