/*
 * Exercises the switch and the log against real files in a temporary folder. The tests cover the
 * marker's content, the exact bytes of a log line, the skipping of damaged lines, silence when
 * nothing can be written, and many processes appending at once. Numbered sample entries make both
 * order and content checkable.
 */
#include "library/ai_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

class AIAccessTest : public ::testing::Test {
 protected:
  // The folder is named but not created, so the code under test has to create it itself.
  void SetUp() override { dir_ = folder_.path() / "access"; }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Entry n lies n seconds after 2026-01-15T10:20:30Z and carries n in its query, so no two
  // numbers give equal entries.
  AIAccess::Entry entry(int n) {
    return {Date::fromUnix(1768472430 + n),
            "claude/desktop",
            "search_documents",
            "Strom " + std::to_string(n),
            {"0123ABCD-4567-89EF-0123-456789ABCDEF Rechnung"}};
  }
  testing::TempDir folder_;
  fs::path dir_;
};

TEST_F(AIAccessTest, SwitchOnAndOff) {
  AIAccess access(dir_ / "nested");
  EXPECT_FALSE(access.isEnabled());
  // The result is an error code, which converts to false on success; EXPECT_FALSE therefore
  // expects success.
  EXPECT_FALSE(access.setEnabled(false));  // already off: no error
  ASSERT_FALSE(access.setEnabled(true));
  EXPECT_TRUE(access.isEnabled());
  EXPECT_EQ(slurp(access.markerFile()),
            "Freigegeben in Pendro \u203A Einstellungen \u203A KI-Zugang\n");
  ASSERT_FALSE(access.setEnabled(false));
  EXPECT_FALSE(access.isEnabled());
}

TEST_F(AIAccessTest, LogLineIsByteExact) {
  AIAccess access(dir_);
  access.record(entry(0));
  EXPECT_EQ(
      slurp(access.logFile()),
      "{\"at\":\"2026-01-15T10:20:30Z\",\"client\":\"claude\\/"
      "desktop\",\"tool\":\"search_documents\","
      "\"asked\":\"Strom 0\",\"documents\":[\"0123ABCD-4567-89EF-0123-456789ABCDEF Rechnung\"]}\n");
  auto back = access.recent(10);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], entry(0));
}

TEST_F(AIAccessTest, RecentSkipsDamagedLinesAndKeepsTheLastInOrder) {
  AIAccess access(dir_);
  EXPECT_TRUE(access.recent(5).empty());  // no log yet
  for (int i = 0; i < 10; ++i) {
    access.record(entry(i));
    // Puts three bad lines between entries 4 and 5: broken text, an empty line, and valid JSON
    // whose time has a fraction of a second. The count of 10 below shows that all three are
    // skipped.
    if (i == 4) {
      std::ofstream(access.logFile(), std::ios::app)
          << "garbage {\n\n"
          << R"({"at":"2026-01-15T10:20:30.5Z","client":"c","tool":"t","asked":"","documents":[]})"
          << "\n";
    }
  }
  auto last = access.recent(5);
  ASSERT_EQ(last.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(last[i], entry(5 + i));
  EXPECT_TRUE(access.recent(0).empty());
  EXPECT_EQ(access.recent(100).size(), 10u);
  access.clearLog();
  // The second call finds no log and must be just as quiet.
  access.clearLog();
  EXPECT_TRUE(access.recent(5).empty());
}

TEST_F(AIAccessTest, RecordIntoUnwritableDirectoryIsSilent) {
  // Permission bits do not stop root, so the write would succeed and the check would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
  fs::create_directories(dir_);
  // Without the write bit the folder can be entered and listed, but no log can be created in it.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  AIAccess access(dir_);
  access.record(entry(0));
  EXPECT_TRUE(access.recent(5).empty());
}

TEST_F(AIAccessTest, RecordUnderAFileIsSilent) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  AIAccess access(dir_ / "file" / "sub");  // cannot be created, even as root
  access.record(entry(0));
  EXPECT_TRUE(access.recent(5).empty());
}

TEST_F(AIAccessTest, ConcurrentProcessesNeverInterleaveLines) {
  AIAccess access(dir_);
  constexpr int kProcesses = 8, kRecords = 500;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kRecords; ++i) {
        AIAccess::Entry e = entry(i);
        e.client = "proc" + std::to_string(p);
        // The lengths run from 200 to 459 characters, so pieces of different writers' lines would
        // not fit together unnoticed.
        e.asked = std::string(200 + p * 37, 'x');  // lines of different lengths
        access.record(e);
      }
      // Ends the child here, without running the parent's checks below or flushing output buffers
      // copied by the fork.
      _exit(0);
    }
    children.push_back(pid);
  }
  // All writers must have finished before the log is counted.
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string content = slurp(access.logFile());
  size_t lines = 0, start = 0;
  // Walks the raw file because recent() would silently skip a damaged line; here each one must
  // decode, the last must end in a line feed, and 8 * 500 = 4000 must be found.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(AIAccess::decode(std::string_view(content).substr(start, end - start)));
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, size_t{kProcesses * kRecords});
  EXPECT_EQ(access.recent(100000).size(), size_t{kProcesses * kRecords});
}

}  // namespace
}  // namespace pendro
