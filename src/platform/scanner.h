// Scanning through SANE in this process: the scanners it finds, and the
// pages of one scan job (a flatbed page, or a document feeder until it is
// empty). SANE's states come out as ScanError with a German message.
//
// One Scanners object per process at a time (SANE's own state is global);
// use it from one thread. `stop` may be set from a signal handler.
//
// Some drivers hang: SANE's own test backend, and every backend built on
// its reader threads, cancels a reader thread asynchronously, and a reader
// cancelled inside malloc deadlocks in its exit, so that sane_cancel never
// returns. `scanWatched` runs the scan on a thread of its own and gives up
// on a driver call that outlasts its limit.
#ifndef PENDRO_PLATFORM_SCANNER_H_
#define PENDRO_PLATFORM_SCANNER_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pendro {

enum class ScanSource { flatbed, feeder, duplex };
enum class ScanMode { color, gray, lineart };

struct ScannerInfo {
  std::string name;  // what --device takes, e.g. "test:0"
  std::string vendor;
  std::string model;
  std::string type;
};

struct ScanRequest {
  std::string device;                // empty: the first scanner found
  std::optional<ScanSource> source;  // none: the feeder when there is one
  int resolution = 300;              // dots per inch
  ScanMode mode = ScanMode::gray;
  int maximumPages = 0;  // 0: until the feeder is empty (a flatbed gives one)
};

// One page as the scanner sent it: rows of `bytesPerLine` bytes, one
// sample per pixel (grey, 8 bits, 0 black), three (red, green, blue), or
// one bit per pixel (lineart, 1 black).
struct ScannedPage {
  int width = 0;
  int height = 0;
  int dpi = 0;
  int channels = 1;
  int depth = 8;
  int bytesPerLine = 0;
  std::string data;
};

enum class ScanProblem {
  noScanner,
  unknownScanner,
  noSuchSource,
  busy,
  jammed,
  feederEmpty,
  coverOpen,
  cancelled,
  failed,
  stuck,  // a driver call outlasted its ScanLimits
};

class ScanError : public std::runtime_error {
 public:
  ScanError(ScanProblem problem, const std::string& message)
      : std::runtime_error(message), problem_(problem) {}
  ScanProblem problem() const { return problem_; }

 private:
  ScanProblem problem_;
};

class Scanners {
 public:
  Scanners();   // sane_init
  ~Scanners();  // sane_exit
  Scanners(const Scanners&) = delete;
  Scanners& operator=(const Scanners&) = delete;

  std::vector<ScannerInfo> list();

  // Scans what `request` asks for and hands each finished page to `page`
  // (which may throw to end the job). Stops early, without a half page,
  // once `stop` is set. Throws ScanError: before the first page for every
  // problem, after it only for those other than an empty feeder.
  void scan(const ScanRequest& request, const std::function<void(ScannedPage&&)>& page,
            const std::atomic<bool>& stop);
};

// How long one call into the scanner's driver may take before the scan
// is given up as hung.
struct ScanLimits {
  // Opening the device, starting a page: feeding paper, warming the lamp.
  std::chrono::milliseconds start{std::chrono::seconds(120)};
  // One read of image data.
  std::chrono::milliseconds read{std::chrono::seconds(60)};
  // Cancelling a page, closing the device, ending SANE.
  std::chrono::milliseconds cancel{std::chrono::seconds(20)};
};

// Scans as Scanners::scan does, with SANE (sane_init to sane_exit) on a
// thread of its own; `page` is called on that thread. Returns once the job
// has ended, or throws its ScanError. When one driver call outlasts its
// limit, throws ScanError (ScanProblem::stuck) at once and leaves that
// thread behind, hung in the driver: it hands over no more pages, and SANE
// must not be used again in this process. `stop` is read every few
// milliseconds by the calling thread.
void scanWatched(const ScanRequest& request, const std::function<void(ScannedPage&&)>& page,
                 const std::atomic<bool>& stop, const ScanLimits& limits = {});

}  // namespace pendro

#endif  // PENDRO_PLATFORM_SCANNER_H_
