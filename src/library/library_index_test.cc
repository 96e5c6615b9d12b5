#include "library/library_index.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "library/document_library.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

// The machine's file system, counting the record files read, with or
// without a watch of the folders.
class CountingFileSystem : public PosixFileSystem {
 public:
  explicit CountingFileSystem(bool watched) : watched_(watched) {}

  std::unique_ptr<FolderReader> folderReader(const fs::path& folder,
                                             const ReadRules& rules) override {
    return std::make_unique<Counting>(PosixFileSystem::folderReader(folder, rules), reads);
  }
  std::unique_ptr<FolderWatch> watch(const fs::path& root,
                                     const std::vector<std::string>& folders) override {
    return watched_ ? PosixFileSystem::watch(root, folders) : nullptr;
  }

  std::atomic<int> reads{0};

 private:
  class Counting : public FolderReader {
   public:
    Counting(std::unique_ptr<FolderReader> reader, std::atomic<int>& reads)
        : reader_(std::move(reader)), reads_(reads) {}
    ReadResult read(std::string_view name, std::string& into,
                    std::optional<FileStamp>* stamp) override {
      ++reads_;
      return reader_->read(name, into, stamp);
    }

   private:
    std::unique_ptr<FolderReader> reader_;
    std::atomic<int>& reads_;
  };

  bool watched_;
};

class LibraryIndexTest : public testing::TempFolderTest {
 protected:
  fs::path root() const { return dir_ / "Bibliothek"; }

  void addPdf(const std::string& name) {
    fs::create_directories(root() / "Documents");
    std::ofstream(root() / "Documents" / name, std::ios::binary) << "%PDF-1.4 " << name;
  }

  DocumentRecord addRecord(const std::string& filename) {
    DocumentRecord r;
    r.id = Uuid::random();
    r.filename = filename;
    r.date = Date{7e8};
    r.pageCount = 1;
    writeRecord(r);
    return r;
  }

  void writeRecord(const DocumentRecord& r) {
    fs::create_directories(root() / "Records");
    std::ofstream(root() / "Records" / (r.id.toString() + ".json"), std::ios::binary)
        << encodeRecord(r);
  }

  // Runs `change` in another process, as the host application would.
  static void inAnotherProcess(const std::function<void()>& change) {
    pid_t pid = ::fork();
    if (pid == 0) {
      change();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
  }
};

// A long-lived store reads a record file again only when it changed; a
// new store reads each once. (Only the documents a caller takes in full
// are read again, to print them.)
TEST_F(LibraryIndexTest, ReadsOnlyTheRecordsThatChanged) {
  std::vector<DocumentRecord> records;
  for (int i = 0; i < 5; ++i) {
    addPdf("Brief " + std::to_string(i) + ".pdf");
    records.push_back(addRecord("Brief " + std::to_string(i) + ".pdf"));
  }
  // Files changed within the last seconds may change again unseen in the
  // same clock tick and are read at every call; wait until these are older.
  std::this_thread::sleep_for(
      std::chrono::milliseconds(static_cast<int>(LibraryIndex::kRacyFineSeconds * 1000) + 20));
  for (bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "compared by stamps");
    auto files = std::make_shared<CountingFileSystem>(watched);
    DocumentLibrary library(root(), false, files);
    auto readAll = [&] {
      files->reads = 0;
      size_t count = 0;
      library.read([&](DocumentLibrary::View& view) { count = view.documents().size(); });
      EXPECT_EQ(count, 5u);
      return files->reads.load();
    };
    // A file changed within the last seconds is read at every call until
    // it is older (the one changed in the round before, here).
    EXPECT_EQ(readAll(), 5);
    EXPECT_LE(readAll(), 1);
    DocumentRecord& changing = records[watched ? 2 : 3];
    changing.pageCount = 9;
    inAnotherProcess([&] { writeRecord(changing); });
    EXPECT_GE(readAll(), 1);
    EXPECT_LE(readAll(), 2);
    std::vector<StoredDocument> docs = library.documents();
    auto changed = std::find_if(docs.begin(), docs.end(),
                                [&](const StoredDocument& d) { return d.id == changing.id; });
    ASSERT_NE(changed, docs.end());
    EXPECT_EQ(changed->pageCount, 9);
  }
}

// A PDF without record in a cloud library awaits it for 900 seconds from
// the first call that saw it: exactly up to the boundary, whatever else
// changes, also when nothing changed since the last call.
TEST_F(LibraryIndexTest, AwaitsARecordUpToTheGraceBoundary) {
  Date now{7.5e8};
  DocumentLibrary library(root(), true, std::make_shared<PosixFileSystem>(), [&] { return now; });
  addPdf("Scan A.pdf");
  auto awaiting = [&] {
    std::map<std::string, bool> out;
    for (const StoredDocument& d : library.documents()) out[d.name] = d.isAwaitingRecord;
    return out;
  };
  using Map = std::map<std::string, bool>;
  EXPECT_EQ(awaiting(), (Map{{"Scan A", true}}));  // A first seen at 0
  now = now.plusSeconds(500);
  inAnotherProcess([&] { addPdf("Scan B.pdf"); });
  EXPECT_EQ(awaiting(), (Map{{"Scan A", true}, {"Scan B", true}}));  // B first seen at 500
  now = now.plusSeconds(399.999);
  EXPECT_EQ(awaiting(), (Map{{"Scan A", true}, {"Scan B", true}}));
  now = now.plusSeconds(0.001);  // 900 after A
  EXPECT_EQ(awaiting(), (Map{{"Scan A", false}, {"Scan B", true}}));
  // A record for B arrives, and goes again: B is awaited anew from then.
  inAnotherProcess([&] { addRecord("Scan B.pdf"); });
  EXPECT_EQ(awaiting(), (Map{{"Scan A", false}, {"Scan B", false}}));
  inAnotherProcess([&] { fs::remove_all(root() / "Records"); });
  EXPECT_EQ(awaiting(), (Map{{"Scan A", false}, {"Scan B", true}}));  // B seen again at 900
  now = now.plusSeconds(899.999);
  EXPECT_EQ(awaiting(), (Map{{"Scan A", false}, {"Scan B", true}}));
  now = now.plusSeconds(0.001);
  EXPECT_EQ(awaiting(), (Map{{"Scan A", false}, {"Scan B", false}}));
}

}  // namespace
}  // namespace pendro

namespace pendro {
namespace {

// The machine's file system, counting the files read whole.
class WholeReadCounter : public PosixFileSystem {
 public:
  std::optional<std::string> read(const fs::path& path) override {
    ++reads;
    return PosixFileSystem::read(path);
  }
  std::atomic<int> reads{0};
};

// A PDF is summed when first asked for, then not again until it changes,
// also when other documents come and go in between.
TEST_F(LibraryIndexTest, PdfDigestsAreKeptWhileTheFileStaysTheSame) {
  addPdf("Brief.pdf");
  auto files = std::make_shared<WholeReadCounter>();
  DocumentLibrary library(root(), false, files);
  auto digest = [&] {
    std::optional<std::string> sum;
    library.read([&](DocumentLibrary::View& view) {
      for (size_t i = 0; i < view.documents().size(); ++i)
        if (view.name(i) == "Brief") sum = view.pdfSha256(i);
    });
    return sum;
  };
  EXPECT_EQ(digest(), sha256Hex("%PDF-1.4 Brief.pdf"));
  EXPECT_EQ(digest(), sha256Hex("%PDF-1.4 Brief.pdf"));
  addPdf("Anderes.pdf");
  EXPECT_EQ(digest(), sha256Hex("%PDF-1.4 Brief.pdf"));
  EXPECT_EQ(files->reads, 1);
  std::ofstream(root() / "Documents" / "Brief.pdf", std::ios::app) << " neu";
  EXPECT_EQ(digest(), sha256Hex("%PDF-1.4 Brief.pdf neu"));
  EXPECT_EQ(files->reads, 2);
}

}  // namespace
}  // namespace pendro
