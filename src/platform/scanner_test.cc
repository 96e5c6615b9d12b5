// The watch over the scanner's driver, with SANE's own test scanner made
// slow (each read waits 200 ms), enabled for this test program alone
// through SANE_CONFIG_DIR.
#include "platform/scanner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include "testing/temp_folder.h"

// SANE unloads its backends when it ends, and what a backend kept is then
// reported by the leak checker of sanitizer builds as a leak of an unknown
// module, which no suppression can name. The check stays on in every test
// program run that loads no backend.
namespace {
bool loadedScannerBackends = false;
}  // namespace
extern "C" int __lsan_is_turned_off() { return loadedScannerBackends ? 1 : 0; }

namespace pendro {
namespace {

class ScannerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadedScannerBackends = true;
    config_ = new testing::TempDir();
    std::ofstream(config_->path() / "dll.conf") << "test\n";
    std::ofstream(config_->path() / "test.conf")
        << "number_of_devices 1\nresolution 50\ntest-picture \"Grid\"\n"
           "read-delay true\nread-delay-duration 200000\nread-limit true\n"
           "read-limit-size 2000\n";
    setenv("SANE_CONFIG_DIR", config_->path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }
  static testing::TempDir* config_;
};

testing::TempDir* ScannerTest::config_ = nullptr;

// A driver call that outlasts its limit ends the scan at once with its own
// problem, and hands over no page after that.
TEST_F(ScannerTest, GivesUpOnADriverThatHangs) {
  std::atomic<bool> stop{false};
  std::atomic<int> pages{0};
  ScanLimits limits;
  limits.read = std::chrono::milliseconds(50);
  try {
    scanWatched(
        {.device = "test:0", .source = ScanSource::flatbed, .resolution = 50},
        [&](ScannedPage&&) { ++pages; }, stop, limits);
    ADD_FAILURE() << "no ScanError";
  } catch (const ScanError& e) {
    EXPECT_EQ(e.problem(), ScanProblem::stuck);
    EXPECT_EQ(std::string(e.what()),
              "Der Scannertreiber antwortet beim Lesen nicht mehr (nach 50 ms); der Scan wurde "
              "abgebrochen.");
  }
  // The thread left behind ends after its read and cancel; it hands over
  // nothing more. Wait for it before SANE is used again in this process.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(pages, 0);
}

// Within its limits, the watched scan is the scan: pages come whole, and a
// stop ends it between two reads.
TEST_F(ScannerTest, WatchedScanHandsOverPagesAndStops) {
  std::atomic<bool> stop{false};
  int pages = 0;
  try {
    scanWatched(
        {.device = "test:0", .source = ScanSource::feeder, .resolution = 50},
        [&](ScannedPage&& p) {
          EXPECT_EQ(p.width, 157);
          EXPECT_EQ(p.height, 196);
          EXPECT_EQ(p.data.size(), size_t{157} * 196);
          ++pages;
          stop = true;
        },
        stop);
    ADD_FAILURE() << "no ScanError";
  } catch (const ScanError& e) {
    EXPECT_EQ(e.problem(), ScanProblem::cancelled);
  }
  EXPECT_EQ(pages, 1);
}

}  // namespace
}  // namespace pendro
