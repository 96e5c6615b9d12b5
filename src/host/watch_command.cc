// pendro watch: one line per batch of changes in the library folder.
#include <ostream>

#include "host/commands.h"
#include "host/messages.h"
#include "host/stop_signals.h"
#include "library/cloud_library.h"

namespace pendro::host {

int runWatch(Context& ctx) {
  std::shared_ptr<DocumentLibrary> store = ctx.library();
  StopSignals signals;  // before the watcher starts its thread
  std::ostream& out = ctx.io.out;
  // The watcher's thread makes every call, one at a time; this thread only
  // waits for the signal meanwhile.
  CloudLibraryWatcher watcher(store->root(), [&out, store] {
    size_t count = store->documents().size();
    out << localTime(Date::now()) << " \u00B7 " << documentCount(count) << "\n";
    out.flush();
  });
  signals.wait();
  watcher.stop();
  return 0;
}

}  // namespace pendro::host
