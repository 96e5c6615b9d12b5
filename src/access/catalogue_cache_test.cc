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
    Reader(std::unique_ptr<FolderReader> inner, std::atomic<int>& count, std::atomic<int>& texts)
        : inner_(std::move(inner)), count_(count), texts_(texts) {}
    ReadResult read(std::string_view name, std::string& into,
                    std::optional<FileStamp>* stamp) override {
      if (name.ends_with(".json")) ++count_;
      if (name.ends_with(".txt")) ++texts_;
      return inner_->read(name, into, stamp);
    }
    bool stamp(std::string_view name, std::optional<FileStamp>& out) override {
      return inner_->stamp(name, out);
    }

   private:
    std::unique_ptr<FolderReader> inner_;
    std::atomic<int>& count_;
    std::atomic<int>& texts_;
  };

  std::unique_ptr<FolderReader> folderReader(const fs::path& folder,
                                             const ReadRules& rules) override {
    return std::make_unique<Reader>(PosixFileSystem::folderReader(folder, rules), recordsRead,
                                    textsRead);
  }

  std::atomic<int> recordsRead{0};
  std::atomic<int> textsRead{0};
};

// Searches the search index can and cannot narrow: whole and partial
// words, one and two letters, umlauts, digits, words in no document.
const std::vector<std::string> kQueries = {"strom",
                                           "RECHNUNG",
                                           "\u00fcll",
                                           "k\u00fcndigung gas",
                                           "ng",
                                           "\u00fc",
                                           "a",
                                           "volltext",
                                           "ersetzt",
                                           "text 1",
                                           "gmbh",
                                           "nirgendwo",
                                           "zahnarzt miete",
                                           "7"};

class CatalogueCacheTest : public ::testing::Test {
 protected:
  fs::path cacheFolder() const { return fixture_.dir() / "cache" / "pendro"; }

  PendroTools tools(bool cached, std::shared_ptr<FileSystem> files = nullptr, bool watched = true) {
    auto library = std::make_shared<DocumentLibrary>(fixture_.root(), false, std::move(files),
                                                     [this] { return changes_.now; });
    if (cached) library->useCatalogueCache(cacheFolder());
    library->watchFolders(watched);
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
        {"search_documents", {{"query", JSONValue(changes_.pickFrom(kQueries))}}},
        {"search_documents", {{"query", JSONValue(changes_.pickFrom(kQueries))}}},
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
      // A catalogue that lives on without watching its folders.
      if (!unwatched_) unwatched_.emplace(tools(true, nullptr, false));
      got = unwatched_->call(tool, arguments, "test");
      EXPECT_EQ(got.text, want.text) << tool << ", unwatched";
    }
  }

  // The cache file's bytes with `from` replaced by `to` (of the same
  // length) in its last entry that holds it, summed anew.
  void rewriteCache(std::string_view from, std::string_view to) {
    const fs::path file = CatalogueCache(cacheFolder(), fixture_.root()).file();
    std::string bytes = testing::readFile(file);
    bytes.resize(bytes.size() - 8);
    const size_t at = bytes.rfind(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    const uint64_t sum = CatalogueCache::checksum(bytes);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(sum >> (8 * i)));
    testing::writeFile(file, bytes);
  }

  std::optional<PendroTools> unwatched_;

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

// The entries are taken whatever their order in the file; a file whose sum
// is right but one of whose entries is not is not taken at all.
TEST_F(CatalogueCacheTest, TakesEntriesInAnyOrderAndNoneOfAFileWithABadOne) {
  fixture_.enableAccess();
  for (int i = 0; i < 8; ++i) {
    fixture_.add("Rechnung " + std::to_string(i),
                 testing::makeInsight(DocumentCategory::invoice, "Stadtwerke GmbH"), "Strom");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const JSONValue::Object all;
  const std::string full = tools(false).call("list_documents", all, "test").text;
  EXPECT_EQ(tools(true).call("list_documents", all, "test").text, full);
  CatalogueCache cache(cacheFolder(), fixture_.root());
  std::optional<std::vector<CatalogueCache::Entry>> entries = cache.load();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 8u);
  std::reverse(entries->begin(), entries->end());
  ASSERT_TRUE(cache.save(*entries));
  // A listing that prints nothing reads records only to index them.
  const JSONValue::Object none{{"year", JSONValue(1990)}};
  auto files = std::make_shared<CountingFileSystem>();
  tools(true, files).call("list_documents", none, "test");
  EXPECT_EQ(files->recordsRead, 0);
  EXPECT_EQ(tools(true).call("list_documents", all, "test").text, full);
  // A category no record has, in the last entry: the entries before it
  // count no more than it.
  rewriteCache("invoice", "invoicX");
  files->recordsRead = 0;
  tools(true, files).call("list_documents", none, "test");
  EXPECT_EQ(files->recordsRead, 8);
  EXPECT_EQ(tools(true).call("list_documents", all, "test").text, full);
}

// The search index rules documents out only where their analysis and text
// lack a word: over texts of umlauts, ß and digits, every search answers as
// the full scan, before and after texts change, also once the index was
// kept in the cache.
TEST_F(CatalogueCacheTest, SearchAnswersAsTheFullScan) {
  fixture_.enableAccess();
  const std::vector<std::string> syllables = {
      "Stra", "\u00dfe", "Ma\u00df", "gr\u00fc", "\u00d6l", "z\u00e4h",  "ler",
      "Rech", "nung",    "2024",     "12,50",    "EUR",     "\u00fcber", "Ab",
      "sch",  "lag",     " ",        " ",        "-",       "0815"};
  auto text = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += changes_.pickFrom(syllables);
    return out;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 30; ++i) {
    texts.push_back(text(5 + changes_.pick(300)));
    fixture_.add("Brief " + std::to_string(i), std::nullopt, texts.back());
  }
  // Words cut from the texts (whole characters, any length), and made up.
  auto query = [&] {
    if (changes_.pick(3) == 0) return text(1 + changes_.pick(3));
    const std::string& t = changes_.pickFrom(texts);
    std::vector<size_t> at;
    for (size_t i = 0; i <= t.size(); ++i) {
      if (i == t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) at.push_back(i);
    }
    const size_t from = static_cast<size_t>(changes_.pick(static_cast<int>(at.size() - 1)));
    const size_t to = std::min(at.size() - 1, from + 1 + changes_.pick(7));
    return t.substr(at[from], at[to] - at[from]);
  };
  for (int round = 0; round < 4 && !HasFailure(); ++round) {
    for (int k = 0; k < 25; ++k) {
      const JSONValue::Object arguments{{"query", JSONValue(query())}, {"limit", JSONValue(100)}};
      EXPECT_EQ(tools(true).call("search_documents", arguments, "test").text,
                tools(false).call("search_documents", arguments, "test").text)
          << "round " << round << ": " << *arguments.at("query").stringValue();
    }
    // Some texts rewritten, in place or in one step; now and then time for
    // the index to take them.
    for (int k = 0; k < 5; ++k) {
      const std::vector<std::string> files = testing::entries(changes_.records(), ".txt");
      const fs::path file = changes_.records() / changes_.pickFrom(files);
      const std::string rewritten = text(5 + changes_.pick(100));
      if (k % 2 == 0) {
        testing::writeFile(file, rewritten);
      } else {
        testing::writeAtomically(file, rewritten);
      }
      texts.push_back(rewritten);
    }
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
}

// A search for a word in no document reads no text once the index knows
// the texts: only the files changed since are read again.
TEST_F(CatalogueCacheTest, SearchReadsOnlyTheTextsThatMayMatch) {
  fixture_.enableAccess();
  for (int i = 0; i < 20; ++i) {
    fixture_.add(
        "Brief " + std::to_string(i), std::nullopt,
        "Sehr geehrte Damen und Herren, anbei die Rechnung Nr. " + std::to_string(1000 + i));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const JSONValue::Object absent{{"query", JSONValue("Zahnarzt")}};
  const JSONValue::Object present{{"query", JSONValue("rechnung 1017")}};
  EXPECT_EQ(tools(true).call("search_documents", absent, "test").text,
            "Keine Dokumente zu \u201EZahnarzt\u201C.");
  auto files = std::make_shared<CountingFileSystem>();
  EXPECT_EQ(tools(true, files).call("search_documents", absent, "test").text,
            "Keine Dokumente zu \u201EZahnarzt\u201C.");
  EXPECT_EQ(files->textsRead, 0);
  EXPECT_EQ(tools(true, files).call("search_documents", present, "test").text,
            tools(false).call("search_documents", present, "test").text);
  EXPECT_LE(files->textsRead, 2);  // the hit, and rarely one the index could not rule out
  // A text that now holds the word is read, and found.
  const std::string file = testing::entries(changes_.records(), ".txt").front();
  testing::writeAtomically(changes_.records() / file, "Beim Zahnarzt");
  files->textsRead = 0;
  EXPECT_NE(tools(true, files).call("search_documents", absent, "test").text.find("1 Dokumente"),
            std::string::npos);
  EXPECT_EQ(files->textsRead, 2);  // to make its signature, and to search it
}

}  // namespace
}  // namespace pendro
