// Scanning through SANE in this process: the scanners it finds, and the
// pages of one scan job (a flatbed page, or a document feeder until it is
// empty). SANE's states come out as ScanError with a German message.
//
// One Scanners object per process at a time (SANE's own state is global);
// use it from one thread. `stop` may be set from a signal handler.
#ifndef PENDRO_PLATFORM_SCANNER_H_
#define PENDRO_PLATFORM_SCANNER_H_

#include <atomic>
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

}  // namespace pendro

#endif  // PENDRO_PLATFORM_SCANNER_H_
