// A long-lived tool catalogue (an MCP session, the host) over a library
// that another process changes between calls answers every call exactly as
// a catalogue made afresh for that call: random changes of every kind, made
// by a child process, each followed by the same calls to both.
#include <gtest/gtest.h>

#include <random>

#include "access/library_changes_testing.h"
#include "access/pendro_tools.h"
#include "platform/file_system.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::LibraryChanges;
using testing::LibraryFixture;

// The machine's file system without a watch: the store then compares the
// files' stamps at every call.
class UnwatchedFileSystem : public PosixFileSystem {
 public:
  std::unique_ptr<FolderWatch> watch(const fs::path&, const std::vector<std::string>&) override {
    return nullptr;
  }
};

// Parameters: whether the folders are watched (else compared by stamps),
// and the seed of the random changes.
class ChangingLibraryTest : public ::testing::TestWithParam<std::tuple<bool, int>> {
 protected:
  void SetUp() override {
    fixture_.enableAccess();
    changes_.fill(12);
    std::shared_ptr<FileSystem> files;
    if (std::get<0>(GetParam())) {
      files = std::make_shared<PosixFileSystem>();
    } else {
      files = std::make_shared<UnwatchedFileSystem>();
    }
    session_ = std::make_unique<PendroTools>(
        std::make_shared<DocumentLibrary>(fixture_.root(), false, files, clock()),
        fixture_.access());
    session_->now = clock();
  }

  std::function<Date()> clock() {
    return [this] { return changes_.now; };
  }

  // The calls of one step, to the session and to a fresh catalogue.
  void compare(const std::string& step) {
    SCOPED_TRACE(step);
    auto fresh = std::make_shared<DocumentLibrary>(fixture_.root(), false, nullptr, clock());
    PendroTools tools(fresh, fixture_.access());
    tools.now = clock();
    std::vector<StoredDocument> expected = fresh->documents();
    EXPECT_EQ(session_->library().documents(), expected);
    std::vector<std::pair<std::string, JSONValue::Object>> calls = {
        {"list_documents", {}},
        {"list_documents", {{"limit", JSONValue(3)}}},
        {"list_documents", {{"category", JSONValue("invoice")}}},
        {"list_documents", {{"year", JSONValue(2025)}}},
        {"search_documents", {{"query", JSONValue("strom")}}},
        {"search_documents", {{"query", JSONValue("gmbh M\u00dcLLER")}}},
        {"search_documents", {{"query", JSONValue("text")}, {"limit", JSONValue(2)}}},
        {"upcoming_deadlines", {{"days", JSONValue(365)}}},
        {"get_document", {{"id", JSONValue(Uuid::random().toString())}}},
    };
    for (int k = 0; k < 3 && !expected.empty(); ++k) {
      const std::string id = changes_.pickFrom(expected).id.toString();
      calls.push_back({"get_document", {{"id", JSONValue(id)}}});
      calls.push_back({"document_file", {{"id", JSONValue(id)}}});
    }
    for (const auto& [tool, arguments] : calls) {
      PendroTools::Result want = tools.call(tool, arguments, "test");
      PendroTools::Result got = session_->call(tool, arguments, "test");
      EXPECT_EQ(got.text, want.text) << tool;
      EXPECT_EQ(got.isError, want.isError) << tool;
    }
  }

  LibraryFixture fixture_;
  LibraryChanges changes_{fixture_, static_cast<unsigned>(std::get<1>(GetParam())), Date::now()};
  std::unique_ptr<PendroTools> session_;
};

TEST_P(ChangingLibraryTest, AnswersAsAFreshCatalogueAfterEveryChange) {
  compare("before any change");
  for (int step = 1; step <= 50 && !HasFailure(); ++step) {
    const std::string what = changes_.change();
    changes_.now = changes_.now.plusSeconds(changes_.pick(4) == 0 ? 86400.0 : 1.0);
    compare("after change " + std::to_string(step) + ": " + what);
  }
}

INSTANTIATE_TEST_SUITE_P(WatchedAndUnwatched, ChangingLibraryTest,
                         ::testing::Values(std::tuple(true, 1), std::tuple(false, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Watched" : "Unwatched") +
                                  "Seed" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace pendro
