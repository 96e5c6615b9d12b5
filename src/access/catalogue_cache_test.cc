// A one-shot catalogue that starts from the index another process kept in
// the cache answers every call exactly as one that reads the whole library:
// random changes of every kind between the calls, a cache file damaged or
// left from before now and then.
#include "library/catalogue_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "access/library_changes_testing.h"
#include "access/pendro_tools.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::LibraryChanges;
using testing::LibraryFixture;

// The machine's file system, counting the record files read.
class CountingFileSystem : public PosixFileSystem {
 public:
  class Reader : public FolderReader {
   public:
    Reader(std::unique_ptr<FolderReader> inner, std::atomic<int>& count)
        : inner_(std::move(inner)), count_(count) {}
    ReadResult read(std::string_view name, std::string& into,
                    std::optional<FileStamp>* stamp) override {
      if (name.ends_with(".json")) ++count_;
      return inner_->read(name, into, stamp);
    }
    bool stamp(std::string_view name, std::optional<FileStamp>& out) override {
      return inner_->stamp(name, out);
    }

   private:
    std::unique_ptr<FolderReader> inner_;
    std::atomic<int>& count_;
  };

  std::unique_ptr<FolderReader> folderReader(const fs::path& folder,
                                             const ReadRules& rules) override {
    return std::make_unique<Reader>(PosixFileSystem::folderReader(folder, rules), recordsRead);
  }

  std::atomic<int> recordsRead{0};
};

class CatalogueCacheTest : public ::testing::Test {
 protected:
  fs::path cacheFolder() const { return fixture_.dir() / "cache" / "pendro"; }

  PendroTools tools(bool cached, std::shared_ptr<FileSystem> files = nullptr) {
    auto library = std::make_shared<DocumentLibrary>(fixture_.root(), false, std::move(files),
                                                     [this] { return changes_.now; });
    if (cached) library->useCatalogueCache(cacheFolder());
    PendroTools t(library, fixture_.access());
    t.now = [this] { return changes_.now; };
    return t;
  }

  // The calls of one step, each to a catalogue made afresh with the cache
  // and to one without.
  void compare(const std::string& step) {
    SCOPED_TRACE(step);
    std::vector<std::pair<std::string, JSONValue::Object>> calls = {
        {"list_documents", {}},
        {"list_documents", {{"category", JSONValue("invoice")}}},
        {"search_documents", {{"query", JSONValue("gmbh M\u00dcLLER")}}},
        {"upcoming_deadlines", {{"days", JSONValue(365)}}},
    };
    const std::vector<StoredDocument> documents = tools(false).library().documents();
    for (int k = 0; k < 1 && !documents.empty(); ++k) {
      const std::string id = changes_.pickFrom(documents).id.toString();
      calls.push_back({"get_document", {{"id", JSONValue(id)}}});
      calls.push_back({"document_file", {{"id", JSONValue(id)}}});
    }
    for (const auto& [tool, arguments] : calls) {
      PendroTools::Result want = tools(false).call(tool, arguments, "test");
      PendroTools::Result got = tools(true).call(tool, arguments, "test");
      EXPECT_EQ(got.text, want.text) << tool;
      EXPECT_EQ(got.isError, want.isError) << tool;
    }
  }

  LibraryFixture fixture_;
  LibraryChanges changes_{fixture_, 33, Date::now()};
};

TEST_F(CatalogueCacheTest, AnswersAsAFullReadAfterEveryChange) {
  fixture_.enableAccess();
  changes_.fill(12);
  compare("before any change");
  for (int step = 1; step <= 30 && !HasFailure(); ++step) {
    std::string what = changes_.change();
    const fs::path file = CatalogueCache(cacheFolder(), fixture_.root()).file();
    if (step % 7 == 0) {
      testing::writeFile(file, testing::readFile(file).substr(0, 100));
      what += ", cache cut short";
    } else if (step % 11 == 0) {
      std::string bytes = testing::readFile(file);
      bytes[bytes.size() / 2] ^= 1;
      testing::writeFile(file, bytes);
      what += ", cache damaged";
    }
    // Files changed a moment ago are read anyway: now and then the cache
    // gets the time to take them.
    if (step % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    compare("after change " + std::to_string(step) + ": " + what);
  }
}

TEST_F(CatalogueCacheTest, ReadsOnlyTheRecordsThatChanged) {
  fixture_.enableAccess();
  for (int i = 0; i < 10; ++i) changes_.addDocument();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  auto files = std::make_shared<CountingFileSystem>();
  // A listing that prints nothing reads records only to index them.
  const JSONValue::Object none{{"year", JSONValue(1990)}};
  const JSONValue::Object all;
  EXPECT_EQ(tools(true, files).call("list_documents", none, "test").text,
            "Keine passenden Dokumente.");
  EXPECT_EQ(files->recordsRead, 10);
  files->recordsRead = 0;
  tools(true, files).call("list_documents", none, "test");
  EXPECT_EQ(files->recordsRead, 0);
  // One record rewritten: only it is read again.
  changes_.change(6);
  files->recordsRead = 0;
  tools(true, files).call("list_documents", none, "test");
  EXPECT_EQ(files->recordsRead, 1);
  EXPECT_EQ(tools(true).call("list_documents", all, "test").text,
            tools(false).call("list_documents", all, "test").text);
}

}  // namespace
}  // namespace pendro
