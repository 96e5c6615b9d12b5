// Black-box tests of the one-shot commands and the MCP session of
// pendro-cli, on the bundled example library and on generated ones.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "access/library_fixture_testing.h"
#include "access/socket_bridge.h"
#include "testing/process.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;
using testing::ProcessResult;

// The expectations below quote ids, titles, dates and amounts from this library, so a change to
// its documents has to be carried over here.
const std::string kExample = std::string(PENDRO_SOURCE_DIR) + "/examples/library";
// The complete error output, final line break included, because it is compared as a whole.
constexpr const char* kAccessOff =
    "Der KI-Zugang zu Pendro ist ausgeschaltet. Einschalten in Pendro \u203A Einstellungen \u203A "
    "KI-Zugang.\n";

// Runs the built program as a child process against a home and an access directory that belong to
// the fixture. Access is switched on before each test, since the commands refuse to work without
// it.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { fx_.enableAccess(); }
  // HOME points into the fixture, so that default paths resolve there and not in the home of
  // whoever runs the tests, and the fixed time zone keeps local dates the same on every machine.
  // Without withAccessDir the variable is not set here, and the program falls back to the access
  // directory below HOME, where BridgedTest puts its socket.
  ProcessResult cli(std::vector<std::string> args, std::string input = "",
                    bool withAccessDir = true) {
    testing::ProcessOptions o;
    o.env["HOME"] = fx_.dir().string();
    o.env["TZ"] = "Europe/Berlin";
    if (withAccessDir) o.env["PENDRO_MCP_ACCESS_DIR"] = fx_.accessDir().string();
    o.input = std::move(input);
    return testing::runProcess(PENDRO_CLI_PATH, args, o);
  }
  // Only the library is swapped for the example one. The access directory is still the fixture's,
  // so a test can read through fx_.access() what the command logged.
  ProcessResult example(std::vector<std::string> args, std::string input = "") {
    args.insert(args.begin(), {"--library", kExample});
    return cli(args, std::move(input));
  }
  LibraryFixture fx_;
};

// A bad argument must end with status 2, one line on the error stream and nothing on the output.
// When two values are bad, the first on the line is named: "--year x --limit y" complains about
// --year. A number too large to hold, such as the twenty digits for --days, is reported like text
// that is no number, and a leading blank is not skipped.
TEST_F(CommandsTest, ArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"search"}, "pendro-cli search <w\u00f6rter>\n"},
      {{"get"}, "pendro-cli get <id>\n"},
      {{"file"}, "pendro-cli file <id>\n"},
      {{"list", "--limit", "--year", "2024"}, "--limit erwartet eine Zahl\n"},
      {{"list", "--year", "x", "--limit", "y"}, "--year erwartet eine Zahl\n"},
      {{"list", "--limit", "5x"}, "--limit erwartet eine Zahl\n"},
      {{"list", "--limit", " 5"}, "--limit erwartet eine Zahl\n"},
      {{"list", "--limit", ""}, "--limit erwartet eine Zahl\n"},
      {{"deadlines", "--days", "99999999999999999999"}, "--days erwartet eine Zahl\n"},
      {{"search", "x", "--limit", "1.5"}, "--limit erwartet eine Zahl\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = example(c.args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
  }
  // The refusals come before any request is made, so none of the cases leaves an entry in the log.
  EXPECT_TRUE(fx_.access().recent(10).empty());
}

TEST_F(CommandsTest, OptionsACommandDoesNotReadAreIgnored) {
  // list would refuse "--year abc", but search does not read the year, so the value is not
  // checked. The options may also stand between the search words.
  ProcessResult r = example({"search", "--year", "abc", "Strom", "--days", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A leading plus sign is accepted in a number, unlike the leading blank above.
  r = example({"list", "--days", "x", "--limit", "+1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind() with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.out.rfind("1 Dokumente:\n", 0), 0u);
}

TEST_F(CommandsTest, ListSearchGetFileOnTheExampleLibrary) {
  // The scan without record is dated by its file, so it comes first; equal
  // document dates keep the library's order (newest scan first).
  ProcessResult r = example({"list", "--limit", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "4 Dokumente:\n"
            "- id B861A9B8-5E4D-A978-93B8-C419FB4C4C35 \u00B7 Scan 2026-12-14 19.02.37\n"
            "- id 6F1C2A9E-3B47-4D21-9A0C-1E5B7D3F8A42 \u00B7 Rechnung Stadtwerke M\u00fcnchen "
            "2026-12 \u00B7 Rechnung "
            "\u00B7 Stadtwerke M\u00fcnchen \u00B7 2026-12-08 \u00B7 125,40 \u20AC\n"
            "- id 5E6F7A8B-9C0D-4E1F-A2B3-C4D5E6F7A8B9 \u00B7 Brief Hausverwaltung Becker "
            "Nebenkosten \u00B7 Brief "
            "\u00B7 Hausverwaltung Becker \u00B7 2026-11-28 \u00B7 312,18 \u20AC\n"
            "- id D1E2F3A4-B5C6-4D7E-8F90-A1B2C3D4E5F6 \u00B7 Gehalt Muster Software November 2026 "
            "\u00B7 Gehalt "
            "\u00B7 Muster Software \u00B7 2026-11-28 \u00B7 3.112,64 \u20AC\n");

  r = example({"search", "--limit", "5", "strom", "rechnung"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("1 Dokumente:\n- id 6F1C2A9E-3B47-4D21-9A0C-1E5B7D3F8A42", 0), 0u) << r.out;
  // Two requests have been logged so far, the list and the search. The older one comes first, so
  // index 1 is the search.
  auto log = fx_.access().recent(10);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].client, "cli");
  // The words are logged joined by a blank, without the option that stood before them.
  EXPECT_EQ(log[1].asked, "strom rechnung");

  r = example({"list", "--category", "contract", "--year", "2026"});
  EXPECT_NE(r.out.find("Vertrag Telekom Mobilfunk"), std::string::npos);
  EXPECT_EQ(r.out.rfind("1 Dokumente:", 0), 0u);

  // The id is found although it is written in lower case, and the extra word after it is ignored.
  r = example({"get", "c9a8b7c6-d5e4-4f32-a1b0-9c8d7e6f5a4b", "ignored"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("---\ntitle: \"Vertrag Telekom Mobilfunk\"\nart: Vertrag\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("| K\u00fcndigungsfrist | 3 Monate zum Ende der Mindestvertragslaufzeit |"),
            std::string::npos);

  // The path starts with the library folder exactly as it was given on the command line.
  r = example({"file", "A3D5E7F9-1B2C-4D6E-8F01-23456789ABCD"});
  EXPECT_EQ(r.out, kExample + "/Documents/Beleg REWE 2026-11-28.pdf\n");

  // This id is well formed but belongs to no document. That is a failed lookup with status 1, not
  // a usage error with status 2.
  r = example({"get", "A3D5E7F9-1B2C-4D6E-8F01-000000000000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Kein Dokument mit dieser id.\n");

  // Finding nothing counts as success: the message goes to the normal output and the status is 0.
  r = example({"search", "gibtsnicht"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Keine Dokumente zu \u201Egibtsnicht\u201C.\n");
}

TEST_F(CommandsTest, DeadlinesCountFromToday) {
  DocumentInsight i = testing::makeInsight(DocumentCategory::invoice, "Stadtwerke");
  DocumentFacts f;
  // The child process reads the real clock, so the deadline is set relative to now: five days
  // ahead lies within the 10 days asked for first and outside the 2 days asked for later.
  f.deadlines = {{"Zahlbar bis", Date::now().plusSeconds(5 * 86400.0)}};
  i.facts = f;
  fx_.add("Rechnung", i, std::nullopt, Date{800000000}, "6F1C2B9E-0D3A-4B8E-9C1F-2A7D5E4B3C21");
  ProcessResult r = cli({"--library", fx_.root().string(), "deadlines", "--days", "10"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out.substr(12),
      " \u00B7 Zahlbar bis \u00B7 id 6F1C2B9E-0D3A-4B8E-9C1F-2A7D5E4B3C21 \u00B7 Rechnung \u00B7 "
      "Rechnung \u00B7 Stadtwerke\n");
  r = cli({"--library", fx_.root().string(), "deadlines", "--days", "2"});
  EXPECT_EQ(r.out, "Keine offenen Fristen in den n\u00e4chsten 2 Tagen.\n");
}

TEST_F(CommandsTest, AccessOffAndUnwritableLog) {
  fx_.access().setEnabled(false);
  ProcessResult r = example({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kAccessOff);
  // An access directory whose log cannot be written: the command still works.
  fx_.enableAccess();
  // A folder under the log's name makes opening it for writing fail for every user, whereas
  // withdrawn permissions would not stop root.
  fs::create_directories(fx_.accessDir() / "access-log.jsonl");  // a folder where the log should be
  r = example({"list", "--limit", "1"});
  EXPECT_EQ(r.status, 0);
  // The failure to log stays silent; nobody is warned on the error stream.
  EXPECT_EQ(r.err, "");
}

// Six lines go in and four replies come out, for ids 1 to 4: the blank line and the notification,
// which has no id, get none. Lines may end in CR LF, and the last request is answered although no
// line break follows it.
TEST_F(CommandsTest, McpSessionServesLinesInOrder) {
  struct Case {
    std::string label;
    std::string client;  // as logged
  } cases[] = {
      {"Test", "Test \u00B7 N V"},
      // A label that is not UTF-8 still leaves the initialize line JSON.
      {"\xFF\xFE", "\uFFFD\uFFFD \u00B7 N V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    ProcessResult r = example(
        {"mcp", "--as", c.label},
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":"
        "{\"name\":\"N\",\"version\":\"V\"}}}\r\n"
        "\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "{\"id\":2,\"method\":\"ping\"}\r\n"
        "{\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"file\"}}\n"
        "{\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"list_documents\","
        "\"arguments\":{\"limit\":1}}}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    // Text after the last line break is dropped, so a reply that lacks its own line break makes
    // the count below fail.
    for (size_t s = 0, e; (e = r.out.find('\n', s)) != std::string::npos; s = e + 1)
      lines.push_back(r.out.substr(s, e - s));
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0].rfind("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\"", 0), 0u);
    EXPECT_EQ(lines[1], "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}");
    // "file" is a command of the program but not a tool of the server. The refusal arrives as a
    // normal result marked isError, not as a protocol error.
    EXPECT_EQ(lines[2],
              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Unbekanntes "
              "Werkzeug file.\","
              "\"type\":\"text\"}],\"isError\":true}}");
    // The double backslash is meant: inside the JSON reply a line break is written as a backslash
    // and an n.
    EXPECT_NE(lines[3].find("1 Dokumente:\\n- id B861A9B8-5E4D-A978-93B8-C419FB4C4C35"),
              std::string::npos)
        << lines[3];
    // Both cases write to the same log, so only the newest entry is read. Its client joins the
    // --as label with the name and version from initialize.
    auto log = fx_.access().recent(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].client, c.client);
  }

  // Input that ends at once is a complete session without requests, not an error.
  ProcessResult r = example({"mcp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// The library pendro-cli reads in a home without settings.
fs::path defaultLibrary(const fs::path& home) {
  return home / "Library/Application Support" / APP_BUNDLE_ID_FOR_TESTS / "Library";
}

// Writes what `pendro serve` writes beside its socket: the library it serves.
void recordServedLibrary(const AIAccess& access, const fs::path& library) {
  fs::create_directories(access.directory());
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // child process can read it.
  std::ofstream(access.directory() / "served-library") << library.string() << "\n";
}

// A host application listening on the default socket. It says it serves the
// library pendro-cli reads by default, but answers from a library of its
// own, so that its answers tell who answered.
class BridgedTest : public CommandsTest {
 protected:
  // Everything the program looks up is in place before the host starts: access switched on in the
  // default directory, and the record naming the default library. The host's own library has
  // separate access settings and a separate log, which the tests read to see who served a call.
  void SetUp() override {
    CommandsTest::SetUp();
    AIAccess defaultAccess(fx_.dir() / "Library/Application Support/Pendro AI Access");
    defaultAccess.setEnabled(true);
    recordServedLibrary(defaultAccess, defaultLibrary(fx_.dir()));
    hostLibrary_.enableAccess();
    hostLibrary_.add("Nur beim Host", std::nullopt);
    // The callback captures the fixture and makes each server from hostLibrary_, so the library
    // has to outlive the host.
    host_ = std::make_unique<SocketBridge::Host>(SocketBridge::socketPath(defaultAccess), [this] {
      return std::make_unique<MCPServer>(PendroTools(hostLibrary_.library(), hostLibrary_.access()),
                                         "1.1.0");
    });
    host_->start();
  }
  LibraryFixture hostLibrary_;
  // Declared after hostLibrary_ and therefore destroyed before it, as the host's callback uses
  // that library.
  std::unique_ptr<SocketBridge::Host> host_;
};

constexpr const char* kListCall =
    "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_documents\"}}\n";

// The marker title in the output and the entry in the host's own log both show that the host
// answered. The label given with --as reaches it too: the log has "L · C", with nothing after the
// name because the client sent no version.
TEST_F(BridgedTest, McpHandsTheConversationToTheHost) {
  ProcessResult r = cli(
      {"mcp", "--as", "L"},
      std::string(
          "{\"id\":0,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"C\"}}}\n") +
          kListCall,
      /*withAccessDir=*/false);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Nur beim Host"), std::string::npos) << r.out;
  auto log = hostLibrary_.access().recent(10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].client, "L \u00B7 C");

  ProcessResult status = cli({"status"}, "", false);
  EXPECT_NE(status.out.find("Pendro-App antwortet: ja (mcp l\u00e4uft \u00fcber die App)\n"),
            std::string::npos);
}

TEST_F(BridgedTest, AHostOfAnotherLibraryGetsNoConversation) {
  AIAccess defaultAccess(fx_.dir() / "Library/Application Support/Pendro AI Access");
  // Overwrites the record from SetUp() while the host keeps listening, so the socket still answers
  // but now for a library other than the one the program reads.
  recordServedLibrary(defaultAccess, hostLibrary_.root());
  ProcessResult r = cli({"mcp"}, kListCall, false);
  EXPECT_EQ(r.out.find("Nur beim Host"), std::string::npos) << r.out;
  // There is still an answer, now from the program itself. Without this check, a session that
  // printed nothing would pass the one above.
  EXPECT_NE(r.out.find("\"result\""), std::string::npos) << r.out;
  ProcessResult status = cli({"status"}, "", false);
  EXPECT_EQ(status.out,
            "Freigabe: an\nPendro-App antwortet: ja, f\u00fcr die Bibliothek " +
                hostLibrary_.root().string() + " (mcp liest den Ordner selbst)\nBibliothek: " +
                defaultLibrary(fx_.dir()).string() +
                "\nProtokoll: " + (defaultAccess.directory() / "access-log.jsonl").string() + "\n");
}

// The host is listening in both runs. The first names another library, whose own empty list comes
// back; the second sets an access directory, so the default socket is not used.
TEST_F(BridgedTest, LibraryOrAccessDirectoryForceLocalService) {
  ProcessResult r = cli({"--library", fx_.root().string(), "mcp"}, kListCall, false);
  EXPECT_NE(r.out.find("Keine passenden Dokumente."), std::string::npos) << r.out;
  r = cli({"mcp"}, kListCall, true);
  EXPECT_EQ(r.out.find("Nur beim Host"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"result\""), std::string::npos) << r.out;
}

// The input ends right after the request, one second before the reply is due, so the program must
// go on reading from the host after its own input is exhausted.
TEST(ForwardTest, ReplyWithinTwoSecondsAfterEndOfInputIsPrinted) {
  testing::TempDir home;
  fs::path accessDir = home.path() / "Library/Application Support/Pendro AI Access";
  fs::create_directories(accessDir);
  recordServedLibrary(AIAccess(accessDir), defaultLibrary(home.path()));
  std::string path = (accessDir / "mcp.sock").string();
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = SocketBridge::address(path);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The socket listens before the program starts, so the connection waits in the queue even if the
  // thread has not reached accept() yet.
  ASSERT_EQ(listen(listener, 1), 0);
  // A slow host: reads the request, answers one second later, then closes.
  std::thread slow([listener] {
    int c = accept(listener, nullptr, nullptr);
    char buf[4096];
    std::string got;
    // A stream socket may deliver the request in pieces, so reading goes on until the line break
    // that ends it, or until the connection ends or fails.
    while (got.find('\n') == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string reply = "{\"slow\":true}\n";
    (void)!write(c, reply.data(), reply.size());
    // Closing the connection tells the program that no further reply will come and lets it stop
    // waiting.
    close(c);
  });
  testing::ProcessOptions o;
  o.env["HOME"] = home.path().string();
  o.input = "{\"id\":1,\"method\":\"ping\"}\n";
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = testing::runProcess(PENDRO_CLI_PATH, {"mcp"}, o);
  slow.join();
  close(listener);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"slow\":true}\n");
  // The process ends as soon as the host closes, not after the full wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace pendro
