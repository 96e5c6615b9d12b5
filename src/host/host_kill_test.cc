// pendro killed (SIGKILL) while it changes a library: the same command run
// again leaves the library as one uninterrupted run does, with no note
// and no temporary file left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "access/library_changes_testing.h"
#include "host/host_testing.h"
#include "testing/fake_file_system.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;

using testing::readFile;

// Every file under `dir` with its content, the lock files left out.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == ".pendro.lock") continue;
    files[entry.path().lexically_relative(dir).string()] = readFile(entry.path());
  }
  return files;
}

// Makes the temporary files a killed process left look two minutes old:
// the next run comes later than that, and only then may it take them for
// abandoned.
void ageTemporaries(const fs::path& dir) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 120;
  times[1] = times[0];
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(kTemporaryPrefix, 0) == 0)
      ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
  }
}

// A library of 30 documents named by default, each with an analysis that
// names it, and another library of 30 documents to absorb.
class KillTest : public testing::HostTest {
 protected:
  void SetUp() override {
    DocumentLibrary library(fx_.root(), false);
    DocumentLibrary other(fx_.dir() / "alt", false);
    for (int i = 0; i < 30; ++i) {
      const Date at{800000000.0 + 60 * i};
      const Uuid id = Uuid::random();
      library.add(minimalPdf(1, 1000 + i), std::nullopt, 1, at, id);
      DocumentRecord r =
          *decodeRecord(readFile(fx_.root() / "Records" / (id.toString() + ".json")));
      r.insight = testing::makeInsight(DocumentCategory::invoice, "Firma " + std::to_string(i));
      library.write(r);  // analysed, not yet named after it
      const Uuid otherId = Uuid::random();
      other.add(minimalPdf(1, 2000 + i), "Brief", 1, at, otherId);
      other.setInsight(testing::makeInsight(DocumentCategory::letter, "Amt"),
                       "Text " + std::to_string(i), otherId);
    }
  }

  // The command on a copy of the libraries, killed after `delay` (none:
  // run to its end); the copy's folder.
  fs::path runOnCopy(const std::vector<std::string>& command,
                     std::optional<std::chrono::microseconds> delay) {
    fs::path dir = copies_.path() / std::to_string(copies_count_++);
    fs::create_directories(dir);
    for (const char* sub : {"library", "alt"})
      fs::copy(fx_.dir() / sub, dir / sub, fs::copy_options::recursive);
    std::vector<std::string> args = {"--library", (dir / "library").string()};
    for (const std::string& word : command)
      args.push_back(word == "ALT" ? (dir / "alt").string() : word);
    if (!delay) {
      EXPECT_EQ(testing::runProcess(PENDRO_PATH, args, options()).status, 0);
      return dir;
    }
    testing::ChildProcess child(PENDRO_PATH, args, options());
    std::this_thread::sleep_for(*delay);
    child.signal(SIGKILL);
    child.finish();
    return dir;
  }

  testing::TempDir copies_;
  int copies_count_ = 0;
};

TEST_F(KillTest, TheCommandRunAgainAfterAKillEndsAsAnUninterruptedRun) {
  const std::vector<std::vector<std::string>> commands = {{"adopt-names"}, {"absorb", "ALT"}};
  int midway = 0;
  for (const std::vector<std::string>& command : commands) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path reference = runOnCopy(command, std::nullopt);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const auto expected = snapshot(reference);
    const auto before = snapshot(fx_.dir() / "library");
    // Kills spread over the time an uninterrupted run takes.
    for (int trial = 1; trial <= 4; ++trial) {
      const fs::path dir = runOnCopy(command, took * trial / 5);
      const auto killed = snapshot(dir / "library");
      if (killed != before && killed != snapshot(reference / "library")) ++midway;
      ageTemporaries(dir);
      std::vector<std::string> args = {"--library", (dir / "library").string()};
      for (const std::string& word : command)
        args.push_back(word == "ALT" ? (dir / "alt").string() : word);
      ProcessResult again = testing::runProcess(PENDRO_PATH, args, options());
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(snapshot(dir), expected) << command[0] << ", trial " << trial;
    }
  }
  RecordProperty("killedMidway", midway);
}

}  // namespace
}  // namespace pendro
