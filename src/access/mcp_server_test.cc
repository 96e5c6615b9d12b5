/*
 * Drives the server through handle() alone, with raw request lines in and whole reply lines
 * compared as text, against a library that starts empty on disk. The cases cover the reply format,
 * version choice, the client name on its way into the access log, the access switch, and malformed
 * or very large input. Whole-string comparison works because replies have sorted keys and no extra
 * spaces, so a change in wording, key names or number format shows up here.
 */
#include "access/mcp_server.h"

#include <gtest/gtest.h>

#include "access/library_fixture_testing.h"

namespace pendro {
namespace {

using testing::LibraryFixture;

// Must match the instruction text and server info in the server word for word, and the "1.1.0"
// must match the version the test fixture passes in. The %s is a plain marker that initResult()
// replaces; no printf formatting takes place.
constexpr const char* kInitResult =
    "{\"capabilities\":{\"tools\":{\"listChanged\":false}},\"instructions\":\"Nur lesender Zugriff "
    "auf die "
    "Dokumente des Nutzers in Pendro. Erst suchen oder auflisten, dann einzelne Dokumente mit "
    "get_document "
    "holen.\",\"protocolVersion\":\"%s\",\"serverInfo\":{\"name\":\"pendro\",\"title\":\"Pendro\","
    "\"version\":"
    "\"1.1.0\"}}";

std::string initResult(const std::string& version) {
  std::string s = kInitResult;
  return s.replace(s.find("%s"), 2, version);
}

// Keeps a server and its library folder together for one test. fx_ has to be declared before
// server_, because members are built in declaration order and server_ is made from fx_. Access is
// enabled after the server exists, which is enough because the tools ask for the switch on each
// call.
class MCPServerTest : public ::testing::Test {
 protected:
  MCPServerTest() : server_(PendroTools(fx_.library(), fx_.access()), "1.1.0") {
    fx_.enableAccess();
  }
  std::optional<std::string> handle(std::string_view line) { return server_.handle(line); }
  LibraryFixture fx_;
  MCPServer server_;
};

// Pins down complete replies, including how ids come back: strings, null, fractions and arrays are
// echoed, while 3.0 returns as 3 and 1e15 as 1e+15. 1e400 is too large for a double and makes the
// whole line a parse error. A line of blanks is a parse error too, whereas an empty line gets no
// reply.
TEST_F(MCPServerTest, ExactReplies) {
  struct Case {
    std::string request;
    std::optional<std::string> reply;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":" + initResult("2025-06-18") + "}"},
      {R"({"id":2,"method":"tools/call","params":{"name":"list_documents"}})",
       R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"Keine passenden Dokumente.","type":"text"}],"isError":false}})"},
      {R"({"id":"a/b","method":"ping"})", R"({"id":"a/b","jsonrpc":"2.0","result":{}})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":2.5,"method":"ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":3.0,"method":"ping"})", R"({"id":3,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1e15,"method":"ping"})", R"({"id":1e+15,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":[1,{"x":true}],"method":"ping"})",
       R"({"id":[1,{"x":true}],"jsonrpc":"2.0","result":{}})"},
      {R"({"id":4,"method":"Tools/Call"})",
       R"({"error":{"code":-32601,"message":"Method not found: Tools/Call"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":5,"method":"tools/call","params":{"arguments":{}}})",
       R"({"error":{"code":-32602,"message":"name fehlt"},"id":5,"jsonrpc":"2.0"})"},
      {R"({"id":6,"method":"tools/call","params":"x"})",
       R"({"error":{"code":-32602,"message":"name fehlt"},"id":6,"jsonrpc":"2.0"})"},
      {R"({"id":8,"method":"tools/call","params":{"name":"get_document","arguments":{"id":"nope"}}})",
       R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Kein Dokument mit dieser id.","type":"text"}],"isError":true}})"},
      {"[1,2]", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"   ", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"{\"id\":1,\"method\":\"ping\"",
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"\"ping\"",
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"{\"id\":1e400,\"method\":\"ping\"}",
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"id":9})", std::nullopt},
      {R"({"id":9,"method":5})", std::nullopt},
  };
  // The request is printed on failure, since the loop would not otherwise show which case broke.
  for (const auto& c : cases) EXPECT_EQ(handle(c.request), c.reply) << c.request;
}

// Known versions are echoed. An unknown one, a number in place of a string and a missing key all
// lead to the newest version, "2025-06-18".
TEST_F(MCPServerTest, ProtocolVersionChoice) {
  struct Case {
    const char* params;
    const char* version;
  } cases[] = {{R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
               {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
               {R"({"protocolVersion":"1999-01-01"})", "2025-06-18"},
               {R"({"protocolVersion":5})", "2025-06-18"},
               {"{}", "2025-06-18"}};
  for (const auto& c : cases) {
    auto reply = handle(std::string(R"({"id":1,"method":"initialize","params":)") + c.params + "}");
    EXPECT_EQ(reply, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":" + initResult(c.version) + "}")
        << c.params;
  }
}

// Mixes tool calls with handshakes to show that a log entry carries the name valid at the time of
// the call, and that a later handshake does not change it.
TEST_F(MCPServerTest, ClientNameReachesTheLog) {
  EXPECT_EQ(server_.client(), "unbekannt");
  handle(R"({"id":1,"method":"tools/call","params":{"name":"list_documents"}})");
  handle(
      R"({"id":2,"method":"initialize","params":{"clientInfo":{"name":"Claude","version":"1.2"}}})");
  EXPECT_EQ(server_.client(), "Claude 1.2");
  // The arguments are an array, not an object, so they count as empty and the call still succeeds
  // and is logged.
  handle(R"({"id":3,"method":"tools/call","params":{"name":"list_documents","arguments":[1]}})");
  handle(R"({"id":4,"method":"initialize","params":{"clientInfo":{"name":"Other","version":3}}})");
  EXPECT_EQ(server_.client(), "Other");
  handle(R"({"id":5,"method":"initialize","params":{"clientInfo":{"version":"9"}}})");
  EXPECT_EQ(server_.client(), "Other");
  // Three handshakes and two tool calls leave two entries, since initialize writes none. The older
  // entry comes first.
  auto log = fx_.access().recent(10);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].client, "unbekannt");
  EXPECT_EQ(log[1].client, "Claude 1.2");
}

TEST_F(MCPServerTest, ToolsListAndAccessOff) {
  auto list = handle(R"({"id":1,"method":"tools/list"})");
  ASSERT_TRUE(list);
  auto v = JSONValue::decode(*list);
  ASSERT_EQ((*v)["result"]->member("tools")->arrayPtr()->size(), 5u);
  // Slashes must stay unescaped in the tool descriptions as well.
  EXPECT_EQ(list->find("\\/"), std::string::npos);

  // Switched off through a separate AIAccess object on the same directory; the running server sees
  // it at its next tool call. ping still answers, because the switch is checked only inside
  // PendroTools::call().
  fx_.access().setEnabled(false);
  EXPECT_EQ(handle(R"({"id":7,"method":"ping"})"), R"({"id":7,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(handle(R"({"id":2,"method":"tools/call","params":{"name":"list_documents"}})"),
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Der KI-Zugang zu "
            "Pendro ist "
            "ausgeschaltet. Einschalten in Pendro \u203A Einstellungen \u203A "
            "KI-Zugang.\",\"type\":\"text\"}],"
            "\"isError\":true}}");
}

// Checks that extreme input ends in an ordinary reply: 100000 nested brackets and bytes that are
// not valid UTF-8 give parse errors, and large but valid lines are processed.
TEST_F(MCPServerTest, HostileInputGetsAReplyOrNone) {
  EXPECT_EQ(handle(std::string(100000, '[')),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(handle("\xff\xfe{}"),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  std::string bigQuery(1 << 20, 'x');
  auto reply = handle(
      R"({"id":1,"method":"tools/call","params":{"name":"search_documents","arguments":{"query":")" +
      bigQuery + "\"}}}");
  ASSERT_TRUE(reply);
  // A query of 1 MiB that matches nothing is still a successful search, not a tool error.
  EXPECT_NE(reply->find("\"isError\":false"), std::string::npos);
  // Adds 10 MiB of padding under a key the server does not read, so the reply must be that of a
  // plain ping.
  std::string line =
      "{\"id\":1,\"method\":\"ping\",\"pad\":\"" + std::string(10 << 20, 'p') + "\"}";
  EXPECT_EQ(handle(line), R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

}  // namespace
}  // namespace pendro
