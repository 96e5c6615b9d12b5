/*
 * Checks the bar through what it writes to a string stream: the exact redraw sequence, silence,
 * and the count under concurrent steps.
 */
#include "host/progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace pendro::host {
namespace {

// With 20 cells and 3 items the fill rounds down: 20 / 3 gives 6, 40 / 3 gives 13. The inner scope
// ends before the check, so the destructor's erasure is part of the expected text.
TEST(ProgressBarTest, DrawsEachStepInPlaceAndErasesItself) {
  std::ostringstream err;
  {
    ProgressBar bar(err, true, "Analyse", 3);
    bar.step();
    bar.step();
    bar.step();
  }
  const std::string empty = "Analyse [--------------------] 0/3";
  EXPECT_EQ(err.str(), "\r" + empty + "\rAnalyse [######--------------] 1/3" +
                           "\rAnalyse [#############-------] 2/3" +
                           "\rAnalyse [####################] 3/3" + "\r" +
                           std::string(empty.size(), ' ') + "\r");
}

TEST(ProgressBarTest, SilentWhenNotATerminalOrNothingToDo) {
  std::ostringstream err;
  {
    ProgressBar hidden(err, false, "Analyse", 2);
    hidden.step();
    ProgressBar nothing(err, true, "Analyse", 0);
    nothing.step();
  }
  EXPECT_EQ(err.str(), "");
}

// Four threads of 100 steps reach exactly 400; an increment lost between threads would leave the
// last count lower.
TEST(ProgressBarTest, StepsFromManyThreadsEndAtTheTotal) {
  std::ostringstream err;
  ProgressBar bar(err, true, "x", 400);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) bar.step();
    });
  for (auto& t : threads) t.join();
  EXPECT_NE(err.str().find("] 400/400"), std::string::npos);
  EXPECT_EQ(err.str().find("401"), std::string::npos);
}

}  // namespace
}  // namespace pendro::host
