// Where the host application's cloud library lies, and a watcher that
// tells when anything in a library folder changed, so that its owner reads
// the library again. The watcher knows nothing about what a change means:
// the store interprets the files.
#ifndef PENDRO_LIBRARY_CLOUD_LIBRARY_H_
#define PENDRO_LIBRARY_CLOUD_LIBRARY_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace pendro {

class CloudLibrary {
 public:
  CloudLibrary() = delete;

  // The root of the cloud container of `identifier` (a bundle identifier
  // such as "app.pendro.Pendro", or a container identifier "iCloud.…"; none
  // means the host application's own): the folder
  // ~/Library/Mobile Documents/iCloud~<identifier, "." replaced by "~"> when
  // it exists, none otherwise. An identifier that is not one plain folder
  // name gives none.
  static std::optional<std::filesystem::path> containerRoot(
      const std::optional<std::string>& identifier = std::nullopt);
};

// Watches a library root: the entries of Documents, Records and .sync, and
// those folders coming and going. A folder missing at the start is watched
// once it appears; so is the root itself (a container that comes when a
// cloud account signs in), announced by the nearest folder above it that
// exists. Reading the library makes no change.
//
// Threading: the watcher runs its own event loop on one thread of its own,
// and every onChange call comes on that thread, never on the caller's or a
// main thread (a library has no main loop to deliver to; an owner with one
// hands the call over to it). Calls come one at a time: one when the
// initial scan is done, then one per batch of changes, a batch closing
// `batchInterval` seconds after its first change (a flood of changes within
// that time gives one call).
class CloudLibraryWatcher {
 public:
  using Callback = std::function<void()>;
  static constexpr double kBatchInterval = 0.5;  // seconds

  // Watches the host application's container, where containerRoot() finds
  // it now or will find it later; until it comes, only the initial call
  // comes.
  explicit CloudLibraryWatcher(Callback onChange);
  CloudLibraryWatcher(std::filesystem::path root, Callback onChange,
                      double batchInterval = kBatchInterval);
  // Stops, as stop() does.
  ~CloudLibraryWatcher();

  CloudLibraryWatcher(const CloudLibraryWatcher&) = delete;
  CloudLibraryWatcher& operator=(const CloudLibraryWatcher&) = delete;

  // Ends the watching. Once it returns no onChange call runs or follows;
  // called from inside onChange, none follows the current one. Calling it
  // again does nothing.
  void stop();

 private:
  class Loop;
  std::shared_ptr<Loop> loop_;  // shared with the loop's thread
  std::thread thread_;
};

}  // namespace pendro

#endif  // PENDRO_LIBRARY_CLOUD_LIBRARY_H_
