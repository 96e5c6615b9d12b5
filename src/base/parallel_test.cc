/*
 * Runs the thread helpers on work items that mostly sleep, so that threads overlap, and checks the
 * order of results, that each index runs once, and how an exception ends the run.
 */
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>

namespace pendro {
namespace {

TEST(ParallelTest, MapKeepsTheItemsOrder) {
  std::vector<int> items;
  for (int i = 0; i < 100; ++i) items.push_back(i);
  std::vector<std::string> out = parallel::map(
      items,
      [](int i) {
        // Early items take longest, so that they finish last.
        std::this_thread::sleep_for(std::chrono::microseconds((100 - i) * 20));
        return std::to_string(i * i);
      },
      4);
  ASSERT_EQ(out.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(out[i], std::to_string(i * i));
  // With no items the thread count comes to 0: none is started, and the calling thread finds no
  // index to take.
  EXPECT_TRUE(parallel::map(std::vector<int>{}, [](int i) { return i; }).empty());
}

TEST(ParallelTest, EveryIndexOnceOnSeveralThreads) {
  std::mutex mutex;
  std::multiset<size_t> seen;
  std::set<std::thread::id> threads;
  parallel::forEachIndex(
      64,
      [&](size_t i) {
        // Sleeping before taking the lock lets the threads overlap; under the lock they would run
        // one at a time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        seen.insert(i);
        threads.insert(std::this_thread::get_id());
      },
      4);
  EXPECT_EQ(seen.size(), 64u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(seen.count(i), 1u);
  EXPECT_GT(threads.size(), 1u);
}

TEST(ParallelTest, FirstFailureIsRethrownAfterTheOthersStop) {
  for (unsigned threads : {1u, 2u}) {
    std::atomic<int> started{0};
    auto work = [&](size_t i) {
      ++started;
      if (i == 3) throw std::runtime_error("kaputt");
      // Slow enough that the other thread cannot finish everything while
      // the failing one runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    EXPECT_THROW(parallel::forEachIndex(1000, work, threads), std::runtime_error);
    if (threads == 1) {
      // A single thread starts items 0 to 3, and the last is counted before it throws: 4.
      EXPECT_EQ(started.load(), 4);
    } else {
      // The other thread may finish its current item but gets no new index.
      EXPECT_LT(started.load(), 500);
    }
  }
}

}  // namespace
}  // namespace pendro
