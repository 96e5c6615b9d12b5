// Black-box test of a long-running `pendro-cli mcp` session while another
// process changes the library: after every random change, each tool call
// of the session answers byte for byte what a fresh pendro-cli prints.
#include <gtest/gtest.h>

#include <chrono>

#include "access/json_value.h"
#include "access/library_changes_testing.h"
#include "testing/process.h"

namespace pendro {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::LibraryChanges;
using testing::LibraryFixture;

// Holds one library that a long-lived session and short-lived commands both read. fresh() and
// session() reduce their answers to the same pair of text and failure flag, so the test can
// compare them directly.
class McpSessionChangesTest : public ::testing::Test {
 protected:
  // Both kinds of child process start from these options, so differences in home, time zone or
  // access directory cannot explain a mismatch.
  void SetUp() override {
    fx_.enableAccess();
    changes_.fill(10);
    options_.env["HOME"] = fx_.dir().string();
    options_.env["TZ"] = "Europe/Berlin";
    options_.env["PENDRO_MCP_ACCESS_DIR"] = fx_.accessDir().string();
  }

  // The one-shot command's answer: its text and whether it failed.
  std::pair<std::string, bool> fresh(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"--library", fx_.root().string()};
    args.insert(args.end(), command.begin(), command.end());
    testing::ProcessResult r = testing::runProcess(PENDRO_CLI_PATH, args, options_);
    // A failing command leaves its message on standard error. Status 1 is the counterpart of a
    // tool result with isError; any other non-zero status fails the test.
    const std::string& text = r.status == 0 ? r.out : r.err;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    EXPECT_EQ(text.empty() ? '\n' : text.back(), '\n');
    // Drops the final newline of the printed text, which the session's reply does not carry.
    return {text.substr(0, text.empty() ? 0 : text.size() - 1), r.status != 0};
  }

  // The session's answer to one tools/call.
  std::pair<std::string, bool> session(ChildProcess& mcp, const std::string& tool,
                                       const std::string& arguments) {
    // The arguments are pasted in unescaped, so callers must pass valid JSON. The newline ends the
    // message.
    const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(++id_) +
                                ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool +
                                "\",\"arguments\":" + arguments + "}}\n";
    EXPECT_TRUE(mcp.send(request, 10s));
    std::optional<std::string> line = mcp.nextLine(30s);
    if (!line) {
      ADD_FAILURE() << "no reply to " << request;
      return {};
    }
    std::optional<JSONValue> reply = JSONValue::decode(*line);
    const JSONValue* result = reply ? reply->member("result") : nullptr;
    const JSONValue* content = result ? result->member("content") : nullptr;
    if (!content || !content->arrayPtr() || content->arrayPtr()->empty()) {
      // Records the failure without aborting; the empty pair lets the caller go on, and the test
      // loop stops at its next HasFailure() check.
      ADD_FAILURE() << *line;
      return {};
    }
    const JSONValue* text = content->arrayPtr()->front().member("text");
    const JSONValue* isError = result->member("isError");
    // A missing isError counts as success.
    return {text && text->stringValue() ? *text->stringValue() : "",
            isError && isError->boolPtr() && *isError->boolPtr()};
  }

  LibraryFixture fx_;
  // Initialised from fx_, so it must be declared after it.
  LibraryChanges changes_{fx_, 7, Date::now()};
  testing::ProcessOptions options_;
  int id_ = 0;
};

TEST_F(McpSessionChangesTest, AnswersAsAFreshCommandAfterEveryChange) {
  testing::ProcessOptions interactive = options_;
  interactive.interactive = true;
  ChildProcess mcp(PENDRO_CLI_PATH, {"--library", fx_.root().string(), "mcp"}, interactive);
  // Every kind of change in turn.
  for (int step = 0; step <= LibraryChanges::kKinds && !HasFailure(); ++step) {
    // The change itself is made inside this trace argument, so removing the trace would remove the
    // change. Step 0 compares the untouched library; step 1 then makes change 0, and the last step
    // makes change kKinds - 1.
    SCOPED_TRACE(step == 0 ? std::string("before any change")
                           : changes_.change((step - 1) % LibraryChanges::kKinds));
    // When listing fails or prints too little, this random id stays in use, and both sides should
    // then report the same failed lookup. Otherwise the 36 characters after "id " are taken, the
    // length of a UUID in text form.
    const std::string someId = Uuid::random().toString();
    std::string knownId = someId;
    if (auto listed = fresh({"list", "--limit", "1"}); !listed.second && listed.first.size() > 40) {
      knownId = listed.first.substr(listed.first.find("id ") + 3, 36);
    }
    // Each row must ask the same question twice, so a changed command argument needs the same
    // change in its JSON.
    const struct {
      std::vector<std::string> command;
      const char* tool;
      std::string arguments;
    } calls[] = {
        {{"list"}, "list_documents", "{}"},
        {{"search", "strom"}, "search_documents", "{\"query\":\"strom\"}"},
        {{"deadlines", "--days", "365"}, "upcoming_deadlines", "{\"days\":365}"},
        {{"get", knownId}, "get_document", "{\"id\":\"" + knownId + "\"}"},
    };
    for (const auto& call : calls) {
      // The library does not change between the two calls, so the order in which they are
      // evaluated does not matter.
      EXPECT_EQ(session(mcp, call.tool, call.arguments), fresh(call.command)) << call.tool;
    }
  }
  // The session must also end with status 0 after serving all steps.
  EXPECT_EQ(mcp.finish(10s).status, 0);
}

}  // namespace
}  // namespace pendro
