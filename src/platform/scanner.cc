#include "platform/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pendro {

namespace {

using Clock = std::chrono::steady_clock;

enum class Call { start, read, cancel };

// How long a call of `kind` may take.
std::chrono::milliseconds limitOf(Call kind, const ScanLimits& limits) {
  switch (kind) {
    case Call::start:
      return limits.start;
    case Call::read:
      return limits.read;
    case Call::cancel:
      break;
  }
  return limits.cancel;
}

// The driver call under way on a watched scan thread: what kind of call it
// is and when it must have returned. Both are kept under one lock, so that
// the watching thread never names the kind of one call with the deadline
// of another.
class CallWatch {
 public:
  explicit CallWatch(const ScanLimits& limits) : limits_(limits) {}

  void begin(Call kind) {
    std::lock_guard lock(mutex_);
    running_ = kind;
    deadline_ = Clock::now() + limitOf(kind, limits_);
  }
  void end() {
    std::lock_guard lock(mutex_);
    running_.reset();
  }
  // The kind of the call under way when it has run past its limit.
  std::optional<Call> overdue() {
    std::lock_guard lock(mutex_);
    if (running_ && Clock::now() > deadline_) return running_;
    return std::nullopt;
  }

 private:
  const ScanLimits limits_;
  std::mutex mutex_;
  std::optional<Call> running_;
  Clock::time_point deadline_;
};

// The watch of the scan thread this thread is; none elsewhere.
thread_local CallWatch* currentWatch = nullptr;

// Runs the driver call `f` under the watch of this thread, if any.
template <class F>
auto watched(Call kind, F&& f) {
  CallWatch* w = currentWatch;
  if (w) w->begin(kind);
  struct Done {
    CallWatch* w;
    ~Done() {
      if (w) w->end();
    }
  } done{w};
  return f();
}

// A driver that hands the image over from a reader thread it cancels
// asynchronously (sanei_thread) deadlocks when that thread is cancelled
// inside malloc, which it is while it prepares its first data. After an
// error right at the start of a page, sane_cancel would come that early;
// waiting this long first lets the reader get past it.
constexpr std::chrono::milliseconds kReaderSettle{200};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// SANE's states in the words of a person at the scanner.
ScanError errorOf(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_DEVICE_BUSY:
      return {ScanProblem::busy, "Der Scanner ist belegt; ein anderes Programm benutzt ihn."};
    case SANE_STATUS_JAMMED:
      return {ScanProblem::jammed, "Papierstau im Einzug des Scanners."};
    case SANE_STATUS_NO_DOCS:
      return {ScanProblem::feederEmpty, "Im Einzug des Scanners liegt kein Papier."};
    case SANE_STATUS_COVER_OPEN:
      return {ScanProblem::coverOpen, "Die Abdeckung des Scanners ist offen."};
    case SANE_STATUS_CANCELLED:
      return {ScanProblem::cancelled, "Der Scan wurde abgebrochen."};
    case SANE_STATUS_ACCESS_DENIED:
      return {ScanProblem::failed, "Der Zugriff auf den Scanner wurde verweigert."};
    case SANE_STATUS_IO_ERROR:
      return {ScanProblem::failed,
              "Die Verbindung zum Scanner ist gest\u00f6rt (Ein- und Ausgabefehler)."};
    case SANE_STATUS_NO_MEM:
      return {ScanProblem::failed, "Dem Scanner fehlt Speicher."};
    default:
      return {ScanProblem::failed,
              std::string("Der Scanner meldet einen Fehler (") + sane_strstatus(status) + ")."};
  }
}

struct HandleCloser {
  void operator()(void* h) const {
    watched(Call::cancel, [h] {
      sane_close(static_cast<SANE_Handle>(h));
      return 0;
    });
  }
};

void cancel(SANE_Handle h) {
  watched(Call::cancel, [h] {
    sane_cancel(h);
    return 0;
  });
}
using Handle = std::unique_ptr<void, HandleCloser>;

// The index of the option named `name`, or 0 when the scanner has none.
SANE_Int optionIndex(SANE_Handle h, const char* name, const SANE_Option_Descriptor** found) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) return 0;
    if (d->name && std::strcmp(d->name, name) == 0) {
      *found = d;
      return i;
    }
  }
}

std::vector<std::string> choices(const SANE_Option_Descriptor* d) {
  std::vector<std::string> out;
  if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
    for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) out.emplace_back(*s);
  return out;
}

bool setString(SANE_Handle h, const char* name, const std::string& value) {
  const SANE_Option_Descriptor* d = nullptr;
  SANE_Int i = optionIndex(h, name, &d);
  if (!i || !SANE_OPTION_IS_SETTABLE(d->cap)) return false;
  std::string buffer = value;
  buffer.resize(std::max<size_t>(value.size() + 1, static_cast<size_t>(d->size)), '\0');
  return sane_control_option(h, i, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) ==
         SANE_STATUS_GOOD;
}

bool setNumber(SANE_Handle h, const char* name, int value) {
  const SANE_Option_Descriptor* d = nullptr;
  SANE_Int i = optionIndex(h, name, &d);
  if (!i || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap)) return false;
  SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(value) : value;
  return sane_control_option(h, i, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
}

// The scanner's word for `source`, from the choices it offers.
std::optional<std::string> sourceName(const std::vector<std::string>& offered, ScanSource source) {
  for (const std::string& s : offered) {
    const std::string l = lower(s);
    const bool duplex = l.find("duplex") != std::string::npos;
    const bool feeder = duplex || l.find("adf") != std::string::npos ||
                        l.find("feeder") != std::string::npos ||
                        l.find("automatic") != std::string::npos;
    if (source == ScanSource::duplex && duplex) return s;
    if (source == ScanSource::feeder && feeder && !duplex) return s;
    if (source == ScanSource::flatbed && (l.find("flatbed") != std::string::npos ||
                                          (!feeder && l.find("normal") != std::string::npos)))
      return s;
  }
  return std::nullopt;
}

const char* sourceWord(ScanSource s) {
  switch (s) {
    case ScanSource::flatbed:
      return "flatbed";
    case ScanSource::feeder:
      return "adf";
    case ScanSource::duplex:
      return "duplex";
  }
  return "";
}

// Sets the source; returns whether pages come from a feeder.
bool chooseSource(SANE_Handle h, const ScanRequest& request, const std::string& device) {
  const SANE_Option_Descriptor* d = nullptr;
  const std::vector<std::string> offered =
      optionIndex(h, SANE_NAME_SCAN_SOURCE, &d) ? choices(d) : std::vector<std::string>();
  std::optional<std::string> name;
  if (request.source) {
    name = sourceName(offered, *request.source);
    if (!name && !(offered.empty() && *request.source == ScanSource::flatbed)) {
      std::string list;
      for (const std::string& s : offered) list += (list.empty() ? "" : ", ") + s;
      throw ScanError(ScanProblem::noSuchSource,
                      "Der Scanner " + device + " kennt die Quelle " + sourceWord(*request.source) +
                          " nicht (er bietet: " + (list.empty() ? "nur die Glasplatte" : list) +
                          ").");
    }
  } else {
    name = sourceName(offered, ScanSource::feeder);
  }
  if (name) setString(h, SANE_NAME_SCAN_SOURCE, *name);
  return name && sourceName({*name}, ScanSource::flatbed) != name;
}

void chooseMode(SANE_Handle h, ScanMode mode) {
  const SANE_Option_Descriptor* d = nullptr;
  const std::vector<std::string> offered =
      optionIndex(h, SANE_NAME_SCAN_MODE, &d) ? choices(d) : std::vector<std::string>();
  auto offers = [&](const char* word) {
    for (const std::string& s : offered)
      if (lower(s) == word) return setString(h, SANE_NAME_SCAN_MODE, s);
    return false;
  };
  switch (mode) {
    case ScanMode::color:
      offers("color");
      break;
    case ScanMode::gray:
      offers("gray");
      setNumber(h, SANE_NAME_BIT_DEPTH, 8);
      break;
    case ScanMode::lineart:
      // Scanners without a lineart mode give it as grey of one bit.
      if (!offers("lineart") && !offers("binary") && offers("gray"))
        setNumber(h, SANE_NAME_BIT_DEPTH, 1);
      break;
  }
}

// Reads one frame into `page`; false when `stop` ended it.
bool readPage(SANE_Handle h, ScannedPage& page, const std::atomic<bool>& stop) {
  SANE_Parameters p;
  SANE_Status status = sane_get_parameters(h, &p);
  if (status != SANE_STATUS_GOOD) throw errorOf(status);
  if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB)
    throw ScanError(ScanProblem::failed,
                    "Der Scanner liefert Bilder in einer Form, die pendro "
                    "nicht liest (getrennte Farbausz\u00fcge).");
  page.width = p.pixels_per_line;
  page.channels = p.format == SANE_FRAME_RGB ? 3 : 1;
  page.depth = p.depth;
  page.bytesPerLine = p.bytes_per_line;
  if (p.lines > 0) page.data.reserve(static_cast<size_t>(p.lines) * p.bytes_per_line);
  std::vector<SANE_Byte> buffer(1 << 16);
  for (;;) {
    if (stop) return false;
    SANE_Int length = 0;
    status = watched(Call::read, [&] {
      return sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
    });
    if (status == SANE_STATUS_EOF) break;
    // A stop interrupts a read under way; its failure is the stop's.
    if (status != SANE_STATUS_GOOD && stop) return false;
    if (status != SANE_STATUS_GOOD) throw errorOf(status);
    // A read broken off by a signal may report a negative length (the
    // test backend passes on read()'s -1); it carries nothing.
    if (length <= 0 || static_cast<size_t>(length) > buffer.size()) continue;
    page.data.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length));
  }
  page.height = page.bytesPerLine > 0 ? static_cast<int>(page.data.size() / page.bytesPerLine) : 0;
  page.data.resize(static_cast<size_t>(page.height) * page.bytesPerLine);
  if (page.depth == 16) {
    // Keep the high byte of each sample (SANE sends 16-bit samples in the
    // machine's order).
    std::string eight;
    for (size_t i = 1; i < page.data.size(); i += 2) eight.push_back(page.data[i]);
    page.data = std::move(eight);
    page.depth = 8;
    page.bytesPerLine /= 2;
  }
  return true;
}

}  // namespace

Scanners::Scanners() {
  SANE_Int version = 0;
  sane_init(&version, nullptr);
}

Scanners::~Scanners() {
  watched(Call::cancel, [] {
    sane_exit();
    return 0;
  });
}

std::vector<ScannerInfo> Scanners::list() {
  const SANE_Device** devices = nullptr;
  SANE_Status status = watched(Call::start, [&] { return sane_get_devices(&devices, SANE_FALSE); });
  if (status != SANE_STATUS_GOOD) throw errorOf(status);
  std::vector<ScannerInfo> out;
  for (const SANE_Device** d = devices; d && *d; ++d)
    out.push_back({(*d)->name, (*d)->vendor, (*d)->model, (*d)->type});
  return out;
}

void Scanners::scan(const ScanRequest& request, const std::function<void(ScannedPage&&)>& take,
                    const std::atomic<bool>& stop) {
  std::string device = request.device;
  if (device.empty()) {
    std::vector<ScannerInfo> all = list();
    if (all.empty()) throw ScanError(ScanProblem::noScanner, "Kein Scanner gefunden.");
    device = all.front().name;
  }
  SANE_Handle raw = nullptr;
  SANE_Status status = watched(Call::start, [&] { return sane_open(device.c_str(), &raw); });
  if (status == SANE_STATUS_INVAL) {
    throw ScanError(
        ScanProblem::unknownScanner,
        "Den Scanner " + device + " gibt es nicht; pendro scan --list nennt die Scanner.");
  }
  if (status != SANE_STATUS_GOOD) throw errorOf(status);
  Handle handle(raw);
  const bool feeder = chooseSource(raw, request, device);
  chooseMode(raw, request.mode);
  setNumber(raw, SANE_NAME_SCAN_RESOLUTION, request.resolution);

  int pages = 0;
  for (;;) {
    if (stop) break;
    if (request.maximumPages > 0 && pages >= request.maximumPages) break;
    status = watched(Call::start, [raw] { return sane_start(raw); });
    if (status == SANE_STATUS_NO_DOCS && pages > 0) break;
    if (status != SANE_STATUS_GOOD && stop) break;
    if (status != SANE_STATUS_GOOD) {
      cancel(raw);
      throw errorOf(status);
    }
    ScannedPage page;
    page.dpi = request.resolution;
    try {
      if (!readPage(raw, page, stop)) break;
    } catch (...) {
      std::this_thread::sleep_for(kReaderSettle);
      cancel(raw);
      throw;
    }
    take(std::move(page));
    ++pages;
    if (!feeder) break;
  }
  cancel(raw);
  if (stop) throw ScanError(ScanProblem::cancelled, "Der Scan wurde abgebrochen.");
}

namespace {

// What the calling thread and a watched scan thread share; the scan thread
// keeps it alive when it is left behind.
struct WatchedScan {
  explicit WatchedScan(const ScanLimits& limits) : watch(limits) {}
  CallWatch watch;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr error;
  // Held while a page is handed over; `abandoned` ends the handing over.
  std::mutex handing;
  bool abandoned = false;
};

std::string stuckMessage(Call kind, const ScanLimits& limits) {
  const char* doing = kind == Call::start  ? "beim Start"
                      : kind == Call::read ? "beim Lesen"
                                           : "beim Abbrechen";
  const std::chrono::milliseconds limit = limitOf(kind, limits);
  const std::string after = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                                      : std::to_string(limit.count()) + " ms";
  return std::string("Der Scannertreiber antwortet ") + doing + " nicht mehr (nach " + after +
         "); der Scan wurde abgebrochen.";
}

}  // namespace

void scanWatched(const ScanRequest& request, const std::function<void(ScannedPage&&)>& page,
                 const std::atomic<bool>& stop, const ScanLimits& limits) {
  auto shared = std::make_shared<WatchedScan>(limits);
  // `page` is reached only while the job is not abandoned, which this
  // function decides before it returns.
  std::thread scanning([shared, request, &page] {
    currentWatch = &shared->watch;
    try {
      Scanners scanners;
      scanners.scan(
          request,
          [&](ScannedPage&& p) {
            std::lock_guard lock(shared->handing);
            if (!shared->abandoned) page(std::move(p));
          },
          shared->stop);
    } catch (...) {
      shared->error = std::current_exception();
    }
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->ended.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  while (!shared->done) {
    shared->ended.wait_for(lock, std::chrono::milliseconds(20));
    if (stop) shared->stop = true;
    const std::optional<Call> stuck = shared->watch.overdue();
    if (!shared->done && stuck) {
      lock.unlock();
      shared->stop = true;
      {
        std::lock_guard handing(shared->handing);
        shared->abandoned = true;
      }
      scanning.detach();
      throw ScanError(ScanProblem::stuck, stuckMessage(*stuck, limits));
    }
  }
  lock.unlock();
  scanning.join();
  if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace pendro
