// A library on disk under concurrent and interrupted changes: analyses
// never land on another document, and every interrupted change is
// completed or undone by the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "library/document_library.h"
#include "testing/fake_file_system.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

const Uuid kIdA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kIdB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");
const Date kMay1{736257600};  // 2024-05-01 12:00 UTC

class DiskLibrary {
 public:
  DiskLibrary() {
    std::string pattern = (fs::temp_directory_path() / "pendro-crash-XXXXXX").string();
    root_ = fs::path(::mkdtemp(pattern.data()));
  }
  ~DiskLibrary() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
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
// entry to its k-th changing step.
class KillingFileSystem : public PosixFileSystem {
 public:
  explicit KillingFileSystem(int killAt) : killAt_(killAt) {}
  bool killed() const { return steps_ >= killAt_; }

  void writeAtomically(const fs::path& path, std::string_view data) override {
    step();
    PosixFileSystem::writeAtomically(path, data);
  }
  void writeAtomicallyUnflushed(const fs::path& path, std::string_view data) override {
    step();
    PosixFileSystem::writeAtomicallyUnflushed(path, data);
  }
  void append(const fs::path& path, std::string_view data) override {
    step();
    PosixFileSystem::append(path, data);
  }
  void move(const fs::path& from, const fs::path& to) override {
    step();
    PosixFileSystem::move(from, to);
  }
  void remove(const fs::path& path) override {
    step();
    PosixFileSystem::remove(path);
  }

 private:
  void step() {
    if (++steps_ == killAt_) throw Killed{};
  }
  int killAt_;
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
         DocumentLibrary other(dir / "Alt", false);
         l.absorb(other);
       }},
      {"import-legacy",
       [](DocumentLibrary& l, const fs::path& dir) {
         l.importLegacyHistory(dir / "Verlauf/scan-history.json", dir / "Verlauf");
       }},
  };
  return cases;
}

// The change again after a kill: a document it took already is gone.
void rerun(const ChangeCase& change, const fs::path& dir) {
  DocumentLibrary library(dir / "Bibliothek", false);
  try {
    change.run(library, dir);
  } catch (const DocumentLibraryError& e) {
    EXPECT_EQ(e.code(), DocumentLibraryError::Code::notFound) << change.name;
  }
}

TEST(CrashTest, EveryChangeCutShortIsCompletedByTheNextOne) {
  // The libraries are set up once and copied for every run.
  DiskLibrary original;
  setUp(original.root());
  auto copyOf = [&](const fs::path& to) {
    fs::copy(original.root(), to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  };
  int killPoints = 0;
  for (const ChangeCase& change : changeCases()) {
    DiskLibrary reference;
    copyOf(reference.root());
    {
      DocumentLibrary library(reference.root() / "Bibliothek", false);
      change.run(library, reference.root());
    }
    const auto expected = (snapshot(reference.root()));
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
      rerun(change, dir.root());
      EXPECT_EQ((snapshot(dir.root())), expected) << change.name << ", killed at step " << k;
    }
  }
  RecordProperty("killPoints", killPoints);
  std::cout << killPoints << " kill points\n";
  EXPECT_GT(killPoints, 20);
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
