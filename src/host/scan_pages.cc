/*
 * Turns raw scanned pages into PDF pages with recognised text through a bounded queue. add()
 * converts a page to a leptonica image, drops it if blank, and otherwise stores it in slots_ and
 * queues a pointer to it; workers running work() take the pointers and fill the slots through
 * process(). finish() closes the queue, waits for the workers and collects the slots, which stay
 * in scanning order whichever worker ends first. One condition variable serves producer, workers
 * and finish(), hence notify_all throughout.
 */
#include "host/scan_pages.h"

#include <leptonica/allheaders.h>

#include <chrono>
#include <memory>

#include "base/parallel.h"
#include "platform/blank_page.h"
#include "platform/recognition_threads.h"

namespace pendro::host {

namespace {

struct PixaDeleter {
  void operator()(Pixa* p) const { pixaDestroy(&p); }
};

PixPointer pixOf(const ScannedPage& page) {
  PixPointer pix(pixCreate(page.width, page.height,
                           page.depth == 1      ? 1
                           : page.channels == 3 ? 32
                                                : 8));
  // Source rows advance by bytesPerLine, target rows by pixGetWpl, which counts 32-bit words;
  // either may be padded. One-bit samples come highest bit first: x = 10 is byte 1, mask 0x20.
  for (int y = 0; y < page.height; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(page.data.data()) +
                      static_cast<size_t>(y) * page.bytesPerLine;
    l_uint32* line = pixGetData(pix.get()) + static_cast<size_t>(y) * pixGetWpl(pix.get());
    for (int x = 0; x < page.width; ++x) {
      if (page.depth == 1) {
        if (row[x / 8] & (0x80 >> (x % 8))) SET_DATA_BIT(line, x);
      } else if (page.channels == 3) {
        composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], line + x);
      } else {
        SET_DATA_BYTE(line, x, row[x]);
      }
    }
  }
  pixSetResolution(pix.get(), page.dpi, page.dpi);
  return pix;
}

// The page as a one-page PDF: lineart as CCITT G4, grey and colour as JPEG
// (leptonica's choice).
std::string pdfOf(Pix* page, int dpi) {
  std::unique_ptr<Pixa, PixaDeleter> one(pixaCreate(1));
  // The clone shares the pixels by reference count, so destroying the array leaves the caller's
  // image alive.
  pixaAddPix(one.get(), page, L_CLONE);
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixaConvertToPdfData(one.get(), dpi, 1.0f, 0, 0, nullptr, &data, &size) != 0 || !data)
    throw SearchablePdfError("Eine gescannte Seite lie\u00df sich nicht als PDF schreiben.");
  std::string pdf(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return pdf;
}

}  // namespace

ScanPages::ScanPages(bool keepBlank, unsigned workers)
    : keepBlank_(keepBlank), workerCount_(workers ? workers : parallel::coreCount()) {}

ScanPages::~ScanPages() {
  cancel_ = true;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool ScanPages::add(ScannedPage&& scanned) {
  PixPointer image = pixOf(scanned);
  const int dpi = scanned.dpi;
  // Frees the raw buffer before the wait below, so a blocked add() holds just the converted image.
  scanned = ScannedPage();
  const bool blank = !keepBlank_ && isBlankPage(image.get(), dpi);
  {
    std::lock_guard lock(mutex_);
    ++scanned_;
    if (blank) ++blank_;
  }
  if (blank) return false;
  // The workers start with the first page: loading their engines takes
  // a second, which a scan that fails at once should not wait for.
  if (workers_.empty()) {
    std::lock_guard lock(mutex_);
    // Set before the threads start, under the lock a worker needs to lower it, so finish() cannot
    // read 0 too early.
    running_ = workerCount_;
    for (unsigned i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { work(); });
  }
  std::unique_lock lock(mutex_);
  // With 4 workers, add() waits here while 8 pages are queued.
  changed_.wait(lock, [&] { return waiting_.size() < kWaitingPerWorker * workers_.size(); });
  slots_.push_back(Slot{std::move(image), dpi, {}});
  // push_back on a deque leaves references to its elements valid, so a worker can use its slot
  // unlocked while add() appends others.
  waiting_.push_back(&slots_.back());
  changed_.notify_all();
  return true;
}

void ScanPages::work() {
  // One page per worker, each on its own core.
  SerialRecognition serial;
  std::unique_ptr<PageRecognizer> recognizer;
  try {
    recognizer = std::make_unique<PageRecognizer>();
  } catch (const std::exception& e) {
    // The worker carries on without a recognizer: the queue must still be drained, or add() could
    // wait forever.
    fail(e);
  }
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !waiting_.empty() || closed_; });
      // Closing alone does not end the loop; pages still queued are taken first.
      if (waiting_.empty()) break;
      slot = waiting_.front();
      waiting_.pop_front();
    }
    changed_.notify_all();
    // Nothing may leave a worker's thread (that would end the program):
    // any failure, memory running out too, is the scan's failure.
    try {
      process(*slot, recognizer.get());
    } catch (const std::exception& e) {
      fail(e);
    }
  }
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  changed_.notify_all();
}

void ScanPages::fail(const std::exception& e) {
  std::lock_guard lock(mutex_);
  if (!failure_) failure_ = e.what();
}

void ScanPages::process(Slot& slot, PageRecognizer* recognizer) {
  PixPointer image = std::move(slot.image);
  slot.done.imagePdf = pdfOf(image.get(), slot.dpi);
  if (recognizer && !cancel_)
    slot.done.text = recognizer->recognize(image.get(), slot.dpi, &cancel_);
}

ScanPages::Result ScanPages::finish(const std::function<void()>& waiting) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  {
    std::unique_lock lock(mutex_);
    while (running_ > 0) {
      // The timeout lets waiting() run even when no worker signals. The lock is released around
      // that call so that workers can go on.
      changed_.wait_for(lock, std::chrono::milliseconds(20));
      lock.unlock();
      waiting();
      lock.lock();
    }
  }
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  if (failure_) throw SearchablePdfError(*failure_);
  Result result;
  result.scanned = scanned_;
  result.blank = blank_;
  for (Slot& slot : slots_) {
    if (!slot.done.text) ++result.withoutText;
    result.pages.push_back(std::move(slot.done));
  }
  return result;
}

}  // namespace pendro::host
