// The pages of a scan on their way into one searchable PDF. Each page the
// scanner hands over is checked for blankness at once, then encoded for
// the PDF (JPEG for grey and colour, CCITT G4 for lineart) and recognised
// by a team of workers, one per core, while the scanner goes on with the
// next page: a scan takes the scanner's time plus the recognition of its
// last pages.
// Memory holds few raw pages: `add` waits while kWaitingPerWorker pages per
// worker wait for one; a page done is kept only in its encoded form.
//
// The workers start with the first page.
//
// Threads: `add` is called from one thread (the scanner's) while `finish`
// has not been called; `cancelRecognition` from any thread; `finish` once.
#ifndef PENDRO_HOST_SCAN_PAGES_H_
#define PENDRO_HOST_SCAN_PAGES_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/page_preparation.h"
#include "platform/scanner.h"
#include "platform/searchable_pdf.h"

namespace pendro::host {

class ScanPages {
 public:
  static constexpr size_t kWaitingPerWorker = 2;

  // `keepBlank`: blank pages are kept instead of left out. `workers` 0
  // means one per core.
  explicit ScanPages(bool keepBlank, unsigned workers = 0);
  ~ScanPages();  // cancels recognition and waits for the workers
  ScanPages(const ScanPages&) = delete;
  ScanPages& operator=(const ScanPages&) = delete;

  // Hands over the next scanned page; false when it is blank and left out.
  bool add(ScannedPage&& page);

  // Ends recognition at once: pages not recognised by then are kept
  // without a text layer.
  void cancelRecognition() { cancel_ = true; }

  struct Result {
    std::vector<SearchablePage> pages;  // the pages kept, in scanning order
    size_t scanned = 0;
    size_t blank = 0;        // left out
    size_t withoutText = 0;  // kept, recognition cancelled
  };

  // Waits until every page handed over is done, calling `waiting` every
  // few milliseconds meanwhile (it may cancel recognition). Throws
  // SearchablePdfError when recognition could not run at all or a page
  // failed (whatever failed there, memory running out among it).
  Result finish(const std::function<void()>& waiting);

 private:
  struct Slot {
    PixPointer image;  // until it is done
    int dpi = 0;
    SearchablePage done;
  };
  void work();
  void process(Slot& slot, PageRecognizer* recognizer);
  // Keeps the first failure of any worker for `finish`.
  void fail(const std::exception& e);

  const bool keepBlank_;
  const unsigned workerCount_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> slots_;  // every page kept, in order
  size_t scanned_ = 0;
  size_t blank_ = 0;
  std::deque<Slot*> waiting_;  // those no worker has taken yet
  bool closed_ = false;
  unsigned running_ = 0;
  std::optional<std::string> failure_;
  std::vector<std::thread> workers_;
};

}  // namespace pendro::host

#endif  // PENDRO_HOST_SCAN_PAGES_H_
