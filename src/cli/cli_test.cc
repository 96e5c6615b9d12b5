// Black-box tests of the pendro-cli executable: exact streams and statuses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "access/socket_address.h"
#include "testing/process.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::TempDir;

// Tests compare whole streams with this text, so a changed space or line break in the help has to
// be repeated here. scanArguments adds one newline to the usage text it is given, which is the
// single newline at the end of this constant.
const std::string kUsage =
    "pendro-cli 1.1.0 \u2014 Zugriff auf deine Dokumente in Pendro (nur lesen)\n"
    "\n"
    "  pendro-cli mcp [--as <name>]            MCP-Server \u00fcber stdio f\u00fcr KI-Programme "
    "(--as: Name im Protokoll)\n"
    "  pendro-cli search <w\u00f6rter> [--limit N]  suchen (Absender, Art, Volltext)\n"
    "  pendro-cli list [--category <art>] [--year <jahr>] [--limit N]\n"
    "  pendro-cli get <id>                     ein Dokument mit allen Angaben und Volltext\n"
    "  pendro-cli deadlines [--days N]         offene Fristen\n"
    "  pendro-cli file <id>                    Pfad der PDF-Datei\n"
    "  pendro-cli status                       Freigabe und Ort der Bibliothek\n"
    "\n"
    "Arten: invoice, receipt, hospitality, travel, contract, letter, tax, insurance, bank, "
    "payslip, health, identity, other\n"
    "Freigabe: Pendro \u203A Einstellungen \u203A KI-Zugang (nur dort einschaltbar).\n";

class CliTest : public ::testing::Test {
 protected:
  // Runs the built executable with HOME and the working directory both set to the test's temporary
  // folder, so default locations and relative paths resolve inside it and not in the home of
  // whoever runs the tests.
  ProcessResult cli(std::vector<std::string> args,
                    std::optional<std::string> accessDir = std::nullopt) {
    testing::ProcessOptions options;
    options.env["HOME"] = home_.path().string();
    // Without a value the entry still matters: runProcess then erases the variable, and the
    // program falls back to its default access directory.
    options.env["PENDRO_MCP_ACCESS_DIR"] = accessDir;
    options.workingDirectory = home_.path();
    return testing::runProcess(PENDRO_CLI_PATH, args, options);
  }
  std::string homePath() const { return home_.path().string(); }
  // GoogleTest builds a new fixture for each test, so folders one test creates here do not reach
  // another.
  TempDir home_;
};

// Arguments are scanned from the left and the first help or version word decides: "--help" ends
// the scan before "--bogus" is looked at, and "-v" wins over a later "--help". A bare "help"
// counts even after a command and its words.
TEST_F(CliTest, UsageAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kUsage},
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"help"}, kUsage},
      {{"search", "Strom", "help"}, kUsage},
      {{"--help", "--bogus"}, kUsage},
      {{"-v"}, "1.1.0\n"},
      {{"--version"}, "1.1.0\n"},
      {{"list", "-v", "--help"}, "1.1.0\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = cli(c.args);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The usage text follows unknown options and unknown commands, while a missing value gives just
// its one line. "--" has the option prefix and is reported as an option; "-x" lacks it, is
// collected as a word and so is reported as a command.
TEST_F(CliTest, ArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"list", "--library"}, "--library braucht einen Ordner\n"},
      {{"list", "--limit"}, "--limit braucht einen Wert\n"},
      {{"mcp", "--as"}, "--as braucht einen Wert\n"},
      {{"--bogus", "--help"}, "Unbekannte Option --bogus\n\n" + kUsage},
      {{"list", "--"}, "Unbekannte Option --\n\n" + kUsage},
      {{"frobnicate"}, "Unbekannter Befehl frobnicate\n\n" + kUsage},
      {{"-x"}, "Unbekannter Befehl -x\n\n" + kUsage},
  };
  for (const auto& c : cases) {
    ProcessResult r = cli(c.args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
  }
}

TEST_F(CliTest, ValueOptionTakesTheNextArgumentWhateverItIs) {
  // "--help" is consumed as the value of --as, so status runs.
  ProcessResult r = cli({"status", "--as", "--help"}, homePath() + "/access");
  EXPECT_EQ(r.status, 0);
  // The match is pinned to position 0 because the usage text also contains "Freigabe: ", though
  // further down; a plain search would accept the help output too.
  EXPECT_EQ(r.out.rfind("Freigabe: ", 0), 0u);
}

TEST_F(CliTest, StatusWithAccessOffAndNoHost) {
  ProcessResult r = cli({"status"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The bundle id macro is pasted between string literals, so it must itself be a literal, and it
  // must equal the id the executable was built with.
  EXPECT_EQ(r.out,
            "Freigabe: aus (einschalten in Pendro \u203A Einstellungen \u203A KI-Zugang)\n"
            "Pendro-App antwortet: nein (mcp liest den Ordner selbst)\n"
            "Bibliothek: " +
                homePath() +
                "/Library/Application Support/" APP_BUNDLE_ID_FOR_TESTS
                "/Library\n"
                "Protokoll: " +
                homePath() + "/Library/Application Support/Pendro AI Access/access-log.jsonl\n");
}

TEST_F(CliTest, StatusPrefersTheCloudContainerAndHonoursLibraryAndAccessDirectory) {
  std::string bundle = APP_BUNDLE_ID_FOR_TESTS;
  // Mirrors the folder name locate() builds: "app.pendro.Pendro" would become "app~pendro~Pendro".
  for (char& c : bundle)
    if (c == '.') c = '~';
  // An empty folder is enough, since locate() checks just that the container exists.
  fs::create_directories(home_.path() / "Library/Mobile Documents" / ("iCloud~" + bundle));
  ProcessResult r = cli({"status"});
  EXPECT_NE(
      r.out.find("Bibliothek: " + homePath() + "/Library/Mobile Documents/iCloud~" + bundle + "\n"),
      std::string::npos)
      << r.out;

  fs::create_directories(home_.path() / "lib");
  // The container from the first half is still there, so this also shows that --library wins over
  // it. Both relative paths are resolved against the working directory, and "./lib/" loses its dot
  // segment and trailing slash.
  r = cli({"status", "--library", "./lib/"}, "acc");
  EXPECT_NE(r.out.find("Bibliothek: " + homePath() + "/lib\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Protokoll: " + homePath() + "/acc/access-log.jsonl\n"), std::string::npos)
      << r.out;
}

TEST_F(CliTest, StatusWithAccessOnAndAListeningHost) {
  fs::path access = home_.path() / "access";
  fs::create_directories(access);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the child starts.
  std::ofstream(access / "enabled") << "x";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = SocketBridge::address((access / "mcp.sock").string());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Connections to a listening Unix socket complete in its backlog, so no thread has to accept
  // them. The descriptor must stay open until the child has exited.
  ASSERT_EQ(listen(fd, 4), 0);
  ProcessResult r = cli({"status"}, access.string());
  close(fd);
  EXPECT_EQ(r.status, 0);
  // Compares the two lines before the library path. If "Bibliothek" is missing, find() returns
  // npos, the whole output is compared and the test fails.
  EXPECT_EQ(r.out.substr(0, r.out.find("Bibliothek")),
            "Freigabe: an\nPendro-App antwortet: ja (mcp l\u00e4uft \u00fcber die App)\n");
}

// Binds through SocketBridge::address and lets the executable find the socket from the full
// directory name; they meet only if both shorten the path alike. With a 23-character home, the 103
// bytes kept are home, a slash and 79 of the 120 letters, so the socket lies beside the access
// directory, not in it.
TEST_F(CliTest, LongSocketPathsAreCutTheSameWayOnBothSides) {
  fs::path access = home_.path() / std::string(120, 'a');
  fs::create_directories(access);
  std::string path = (access / "mcp.sock").string();
  ASSERT_GT(path.size(), 103u);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = SocketBridge::address(path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  EXPECT_TRUE(fs::exists(path.substr(0, 103)));
  ProcessResult r = cli({"status"}, access.string());
  close(fd);
  EXPECT_NE(r.out.find("Pendro-App antwortet: ja"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace pendro
