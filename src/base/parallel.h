// Work spread over the machine's cores: each item is handed to the next
// free thread, so that slow items (a page to recognise, a document to
// analyse) do not hold the others up.
#ifndef PENDRO_BASE_PARALLEL_H_
#define PENDRO_BASE_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace pendro::parallel {

// One thread per core (at least one).
inline unsigned coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// Runs work(0) ... work(count - 1) on up to `threads` threads (the calling
// one among them), each taking `batch` indices at a time, and returns when
// all are done. `work` must be safe to call from several threads at once.
// When a call throws, no further items are started and the first exception
// is rethrown once the running ones are done.
template <typename Work>
void forEachIndex(size_t count, Work&& work, unsigned threads = coreCount(), size_t batch = 1) {
  batch = std::max<size_t>(batch, 1);
  threads =
      static_cast<unsigned>(std::min<size_t>(std::max(1u, threads), (count + batch - 1) / batch));
  std::atomic<size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto run = [&] {
    try {
      for (size_t begin; (begin = next.fetch_add(batch)) < count;) {
        for (size_t i = begin; i < std::min(begin + batch, count); ++i) work(i);
      }
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share it.
  }
  run();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// The same for many small items (files to read, texts to scan): in
// batches of 64 on up to four threads, and on the calling thread alone
// when there are too few to share.
template <typename Work>
void forEachSmallItem(size_t count, Work&& work) {
  constexpr size_t kBatch = 64;
  const unsigned threads = count < 4 * kBatch ? 1 : std::min(4u, coreCount());
  forEachIndex(count, work, threads, kBatch);
}

// f(item) for every item, on all cores; the results in the items' order.
template <typename T, typename F>
auto map(const std::vector<T>& items, F&& f, unsigned threads = coreCount()) {
  using Result = std::decay_t<decltype(f(items.front()))>;
  std::vector<std::optional<Result>> slots(items.size());
  forEachIndex(
      items.size(), [&](size_t i) { slots[i].emplace(f(items[i])); }, threads);
  std::vector<Result> results;
  results.reserve(items.size());
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

}  // namespace pendro::parallel

#endif  // PENDRO_BASE_PARALLEL_H_
