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

// A session over a library that a child process changes, and the calls
// that compare it with a store made afresh for each call, both on the
// test's clock.
class SessionTest : public ::testing::Test {
 protected:
  // Opens the session: a watched or unwatched folder, a local or cloud
  // library, changes from `seed`.
  void open(bool watched, bool cloud, unsigned seed) {
    cloud_ = cloud;
    changes_ = std::make_unique<LibraryChanges>(fixture_, seed, Date::now());
    fixture_.enableAccess();
    changes_->fill(12);
    std::shared_ptr<FileSystem> files;
    if (watched) {
      files = std::make_shared<PosixFileSystem>();
    } else {
      files = std::make_shared<UnwatchedFileSystem>();
    }
    session_ = std::make_unique<PendroTools>(
        std::make_shared<DocumentLibrary>(fixture_.root(), cloud, files, clock()),
        fixture_.access());
    session_->now = clock();
  }

  std::function<Date()> clock() {
    return [this] { return changes_->now; };
  }

  // The documents of a fresh store now, and the calls of one step to the
  // session and to a fresh catalogue. Whether a PDF still awaits its
  // record counts from the first time a store saw it, so a fresh store
  // differs there by design (it is in no answer of the tools): the
  // session's own view of that is returned for the caller to check.
  std::vector<StoredDocument> compare(const std::string& step) {
    SCOPED_TRACE(step);
    auto fresh = std::make_shared<DocumentLibrary>(fixture_.root(), cloud_, nullptr, clock());
    PendroTools tools(fresh, fixture_.access());
    tools.now = clock();
    std::vector<StoredDocument> expected = fresh->documents();
    std::vector<StoredDocument> got = session_->library().documents();
    std::vector<StoredDocument> seen = got;
    for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
      got[i].isAwaitingRecord = expected[i].isAwaitingRecord;
    }
    EXPECT_EQ(got, expected);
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
      const std::string id = changes_->pickFrom(expected).id.toString();
      calls.push_back({"get_document", {{"id", JSONValue(id)}}});
      calls.push_back({"document_file", {{"id", JSONValue(id)}}});
    }
    for (const auto& [tool, arguments] : calls) {
      PendroTools::Result want = tools.call(tool, arguments, "test");
      PendroTools::Result got = session_->call(tool, arguments, "test");
      EXPECT_EQ(got.text, want.text) << tool;
      EXPECT_EQ(got.isError, want.isError) << tool;
    }
    return seen;
  }

  LibraryFixture fixture_;
  bool cloud_ = false;
  std::unique_ptr<LibraryChanges> changes_;
  std::unique_ptr<PendroTools> session_;
};

// Parameters: whether the folders are watched (else compared by stamps),
// and the seed of the random changes.
class ChangingLibraryTest : public SessionTest,
                            public ::testing::WithParamInterface<std::tuple<bool, int>> {
 protected:
  void SetUp() override {
    open(std::get<0>(GetParam()), false, static_cast<unsigned>(std::get<1>(GetParam())));
  }
};

TEST_P(ChangingLibraryTest, AnswersAsAFreshCatalogueAfterEveryChange) {
  compare("before any change");
  for (int step = 1; step <= 50 && !HasFailure(); ++step) {
    const std::string what = changes_->change();
    changes_->now = changes_->now.plusSeconds(changes_->pick(4) == 0 ? 86400.0 : 1.0);
    compare("after change " + std::to_string(step) + ": " + what);
  }
}

INSTANTIATE_TEST_SUITE_P(WatchedAndUnwatched, ChangingLibraryTest,
                         ::testing::Values(std::tuple(true, 1), std::tuple(false, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Watched" : "Unwatched") +
                                  "Seed" + std::to_string(std::get<1>(info.param));
                         });

// In a cloud library a PDF without record awaits it for 900 seconds from
// the first time the session saw it (a fresh store sees it first at every
// call): on either side of that boundary, after the record came and after
// a placeholder was downloaded, the session answers as a fresh catalogue.
TEST_F(SessionTest, AnswersAsAFreshCatalogueAcrossTheRecordGracePeriod) {
  open(true, true, 3);
  const Date start = changes_->now;
  compare("before any change");
  changes_->change(11);                           // a placeholder added
  const std::string added = changes_->change(1);  // a PDF without record
  auto awaiting = [&](const std::vector<StoredDocument>& docs) {
    std::vector<std::string> names;
    for (const StoredDocument& d : docs) {
      if (d.isAwaitingRecord) names.push_back(d.name);
    }
    return names;
  };
  const std::vector<std::string> both = awaiting(compare(added));
  ASSERT_EQ(both.size(), 2u);  // the new PDF and the placeholder's
  const struct {
    double after;
    bool stillAwaited;
  } steps[] = {{1.0, true}, {899.999, true}, {900.0, false}, {900.001, false}, {5000.0, false}};
  for (const auto& step : steps) {
    changes_->now = start.plusSeconds(step.after);
    const std::vector<std::string> names =
        awaiting(compare("at " + std::to_string(step.after) + " s"));
    EXPECT_EQ(names.size(), step.stillAwaited ? 2u : 0u) << step.after;
  }
  // The placeholder's PDF arrives; then the record of the other.
  changes_->change(15);
  compare("a placeholder downloaded");
  testing::inAnotherProcess([&] {
    for (const std::string& name : both) {
      if (!fs::exists(changes_->documents() / (name + ".pdf"))) continue;
      DocumentRecord r;
      r.id = Uuid::random();
      r.filename = name + ".pdf";
      r.date = changes_->now;
      r.pageCount = 1;
      testing::writeAtomically(changes_->records() / (r.id.toString() + ".json"), encodeRecord(r));
    }
  });
  EXPECT_TRUE(awaiting(compare("the records arrived")).empty());
}

}  // namespace
}  // namespace pendro
