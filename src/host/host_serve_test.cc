// End-to-end tests of the long-running commands: `pendro serve` answering
// pendro-cli over the socket, and `pendro watch`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "access/socket_address.h"
#include "host/host_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::HostTest;
using testing::ProcessResult;

// A home without --library or PENDRO_MCP_ACCESS_DIR for pendro-cli, so that
// it hands `mcp` over to the host (the socket path stays under 103 bytes).
class ServeTest : public testing::HostTest {
 protected:
  // Gives each test one document in the served library, so that a listing through the host reads
  // "1 Dokumente", and writes down where that library lies. A failed assertion in here ends the
  // test before its body runs.
  void SetUp() override {
    access_ = fx_.dir() / "Library/Application Support/Pendro AI Access";
    socket_ = (access_ / "mcp.sock").string();
    // A Unix socket address holds its path in a small fixed array (104 bytes on macOS, terminator
    // included). A deep temporary folder therefore fails here, and not later as a bind or connect
    // error that is hard to read.
    ASSERT_LT(socket_.size(), 103u);
    fx_.add("Nur beim Host", testing::makeInsight(DocumentCategory::letter, "Amt"));
    // pendro-cli reads the served library through the configuration file.
    fs::create_directories(fx_.dir() / ".config/pendro");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // child process can read it.
    std::ofstream(fx_.dir() / ".config/pendro/config") << "library = " << root() << "\n";
  }
  testing::ProcessOptions homeOnly() const {
    testing::ProcessOptions o = options(/*withAccessDir=*/false);
    return o;
  }
  // The host runs beside the test, so callers wait for one of its printed lines before they talk
  // to it.
  std::unique_ptr<ChildProcess> serve() const {
    return std::make_unique<ChildProcess>(
        PENDRO_PATH, std::vector<std::string>{"--library", root(), "serve"}, homeOnly());
  }
  ProcessResult cli(const std::vector<std::string>& args, std::string input = "") const {
    testing::ProcessOptions o = homeOnly();
    o.input = std::move(input);
    return testing::runProcess(PENDRO_CLI_PATH, args, o);
  }
  fs::path access_;
  std::string socket_;
};

// Follows one host through its whole life: start, status, a conversation with its log entry, a
// rival host, and an orderly end while a client is still connected.
TEST_F(ServeTest, ServesPendroCliUntilSigterm) {
  ASSERT_EQ(testing::runProcess(PENDRO_PATH, {"access", "on"}, homeOnly()).status, 0);
  std::unique_ptr<ChildProcess> host = serve();
  // The host prints this line after "Bereit: " and the socket path, so once it appears the host
  // has announced its socket.
  ASSERT_TRUE(host->waitForOutput("Bibliothek: ", 10s)) << host->outputSoFar();

  // The host got its library from --library and pendro-cli from the configuration file. Both name
  // root(), which is why status says that mcp runs through the app.
  ProcessResult status = cli({"status"});
  EXPECT_NE(status.out.find("Pendro-App antwortet: ja (mcp l\u00e4uft \u00fcber die App)\n"
                            "Bibliothek: " +
                            root() + "\n"),
            std::string::npos)
      << status.out;
  EXPECT_TRUE(fs::exists(access_ / "served-library"));

  // The conversation is answered by the host, which serves the library
  // pendro-cli would read.
  ProcessResult mcp =
      cli({"mcp", "--as", "Test"},
          "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":"
          "{\"name\":\"Probe\",\"version\":\"2.0\"}}}\n"
          "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":"
          "\"list_documents\"}}\n");
  EXPECT_EQ(mcp.status, 0);
  EXPECT_EQ(mcp.err, "");
  EXPECT_NE(mcp.out.find("\"id\":1,"), std::string::npos) << mcp.out;
  // The doubled backslash is intended: the listing sits inside a JSON string, so its line break
  // arrives as a backslash and an n.
  EXPECT_NE(mcp.out.find("1 Dokumente:\\n- id "), std::string::npos) << mcp.out;
  EXPECT_NE(mcp.out.find(" \u00B7 Nur beim Host \u00B7 Brief \u00B7 Amt"), std::string::npos)
      << mcp.out;
  // Two requests were sent but one entry is expected: the tool call is logged, initialize is not.
  std::vector<AIAccess::Entry> log = AIAccess(access_).recent(10);
  ASSERT_EQ(log.size(), 1u);
  // The logged client joins the name given with --as to the name and version from clientInfo.
  EXPECT_EQ(log[0].client, "Test \u00B7 Probe 2.0");
  EXPECT_EQ(log[0].tool, "list_documents");

  // A second host refuses and leaves the first one's socket alone.
  ProcessResult second =
      testing::runProcess(PENDRO_PATH, {"--library", root(), "serve"}, homeOnly());
  // An empty output shows that the second host gave up before it printed "Bereit: ".
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "Auf " + socket_ +
                            " antwortet schon ein anderer Pendro-Prozess; dieser startet nicht.\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(cli({"status"}).out.find("antwortet: ja"), std::string::npos);

  // A client that stays connected does not keep the host from ending.
  std::optional<int> idle = SocketBridge::connect(socket_);
  ASSERT_TRUE(idle);
  host->signal(SIGTERM);
  // The idle descriptor is closed only after this call returns. Closing it sooner would let the
  // host end with no client connected, and the check would prove nothing.
  ProcessResult end = host->finish(20s);
  ::close(*idle);
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.err, "");
  // Compared as a whole, so the host may not print anything for the requests it answered in
  // between.
  EXPECT_EQ(end.out, "Bereit: " + socket_ + "\nBibliothek: " + root() + "\nBeendet.\n");
  EXPECT_FALSE(fs::exists(socket_));
  EXPECT_FALSE(fs::exists(access_ / "served-library"));
  EXPECT_NE(cli({"status"}).out.find("antwortet: nein"), std::string::npos);
}

// The counterpart of the first test: host and client name different libraries, so pendro-cli must
// not pass the conversation on.
TEST_F(ServeTest, AHostOfAnotherLibraryGetsNoConversation) {
  ASSERT_EQ(testing::runProcess(PENDRO_PATH, {"access", "on"}, homeOnly()).status, 0);
  // Without the configuration file pendro-cli falls back to the library folder under its home,
  // while the host still serves root().
  fs::remove(fx_.dir() / ".config/pendro/config");
  std::unique_ptr<ChildProcess> host = serve();
  ASSERT_TRUE(host->waitForOutput("Bibliothek: ", 10s)) << host->outputSoFar();
  const std::string own =
      (fx_.dir() / "Library/Application Support" / APP_BUNDLE_ID_FOR_TESTS / "Library").string();
  EXPECT_TRUE(
      testing::hasStreams(cli({"status"}),
                          "Freigabe: an\nPendro-App antwortet: ja, f\u00fcr die Bibliothek " +
                              root() + " (mcp liest den Ordner selbst)\nBibliothek: " + own +
                              "\nProtokoll: " + (access_ / "access-log.jsonl").string() + "\n",
                          "", 0));
  // pendro-cli answers from its own (empty) library.
  ProcessResult mcp = cli({"mcp"},
                          "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\","
                          "\"params\":{\"name\":\"list_documents\"}}\n");
  EXPECT_EQ(mcp.status, 0);
  // Means little alone, since an empty output would pass too; the check for id 2 below shows that
  // an answer did come.
  EXPECT_EQ(mcp.out.find("Nur beim Host"), std::string::npos) << mcp.out;
  EXPECT_NE(mcp.out.find("\"id\":2"), std::string::npos) << mcp.out;
  host->signal(SIGTERM);
  EXPECT_EQ(host->finish(20s).status, 0);
}

TEST_F(ServeTest, ReplacesAStaleSocketAndSaysWhenAccessIsOff) {
  fs::create_directories(access_);
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = SocketBridge::address(socket_);
  // bind creates the socket file and close does not remove it, which leaves the same state as a
  // host that was killed.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(stale);  // the file stays, nobody listens
  ASSERT_TRUE(fs::exists(socket_));

  std::unique_ptr<ChildProcess> host = serve();
  // Access was not switched on in this test, so the host prints this hint as its last line at the
  // start. Waiting for it guarantees that the full text is there for the comparison below.
  ASSERT_TRUE(host->waitForOutput("pendro access on\n", 10s)) << host->outputSoFar();
  EXPECT_NE(cli({"status"}).out.find("antwortet: ja"), std::string::npos);
  // Ends the host with SIGINT where the other tests use SIGTERM; both must lead to "Beendet." and
  // status 0.
  host->signal(SIGINT);
  ProcessResult end = host->finish(20s);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.out, "Bereit: " + socket_ + "\nBibliothek: " + root() +
                         "\nKI-Zugang ist aus; einschalten mit: pendro access on\nBeendet.\n");
  EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(ServeTest, RefusesBesideAnotherApplicationsSocket) {
  fs::create_directories(access_);
  int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = SocketBridge::address(socket_);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening is what sets this socket apart from the stale one. Nobody calls accept, but the
  // kernel completes a connection into the backlog, so connecting to it succeeds.
  ASSERT_EQ(::listen(other, 4), 0);
  ProcessResult r = testing::runProcess(PENDRO_PATH, {"--library", root(), "serve"}, homeOnly());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Auf " + socket_ +
                       " antwortet schon ein anderer Pendro-Prozess; dieser startet nicht.\n");
  // The file belongs to the other listener, so the refused host must leave it in place.
  EXPECT_TRUE(fs::exists(socket_));
  ::close(other);
}

TEST_F(HostTest, WatchReportsEachBatchOfChanges) {
  fx_.add("Erstes", std::nullopt);
  ChildProcess watch(PENDRO_PATH, {"--library", root(), "watch"}, options());
  ASSERT_TRUE(watch.waitForOutput(" \u00B7 1 Dokument\n", 10s)) << watch.outputSoFar();
  fx_.add("Zweites", std::nullopt);
  // The second document is added only after the line for the first has been seen. Added together,
  // they could be reported as one batch and the line with 1 Dokument would never come.
  ASSERT_TRUE(watch.waitForOutput(" \u00B7 2 Dokumente\n", 10s)) << watch.outputSoFar();
  watch.signal(SIGTERM);
  ProcessResult end = watch.finish(20s);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.err, "");
  // "yyyy-MM-dd HH:mm:ss · n Dokumente" per line.
  ASSERT_GE(end.out.size(), 20u);
  // Picks the fixed separators out of the first line: index 4 is the dash after the year, 10 the
  // blank before the hour, 13 the colon after it. The length check above keeps substr within the
  // text.
  EXPECT_EQ(end.out.substr(4, 1) + end.out.substr(10, 1) + end.out.substr(13, 1), "- :") << end.out;
}

}  // namespace
}  // namespace pendro
