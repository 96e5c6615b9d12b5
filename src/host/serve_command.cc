// pendro serve: the host side of the socket bridge over one shared store.
#include <memory>
#include <ostream>

#include "access/mcp_server.h"
#include "access/pendro_tools.h"
#include "access/served_library.h"
#include "access/socket_bridge.h"
#include "commandline/version.h"
#include "host/commands.h"
#include "host/messages.h"
#include "host/stop_signals.h"

namespace pendro::host {

int runServe(Context& ctx) {
  std::shared_ptr<DocumentLibrary> store = ctx.library();
  const AIAccess access = ctx.location.access;
  StopSignals signals;  // before the host starts its threads
  SocketBridge::Host host(SocketBridge::socketPath(access), [store, access] {
    return std::make_unique<MCPServer>(PendroTools(store, access), commandline::kVersion);
  });
  bool started = false;
  try {
    started = host.startExclusive();
  } catch (const std::system_error& e) {
    throw Failure("Konnte den Socket " + host.path() +
                  " nicht \u00f6ffnen: " + describeCause(e.code()) + ".");
  }
  if (!started) {
    throw Failure("Auf " + host.path() +
                  " antwortet schon ein anderer Pendro-Prozess; dieser startet nicht.");
  }
  // pendro-cli hands conversations over only to a host of its own library.
  try {
    recordServedLibrary(access, store->root());
  } catch (const std::exception& e) {
    host.stop();
    throw Failure("Konnte " + servedLibraryFile(access).string() +
                  " nicht schreiben: " + describeFailure(e));
  }
  // Changes that a killed process left half done are finished before the
  // first client can see them.
  try {
    store->repair();
  } catch (const std::exception& e) {
    ctx.report(store->root().string(), describeFailure(e));
  }
  ctx.io.out << "Bereit: " << host.path() << "\n"
             << "Bibliothek: " << store->root().string() << "\n";
  if (!access.isEnabled()) ctx.io.out << "KI-Zugang ist aus; einschalten mit: pendro access on\n";
  ctx.io.out.flush();
  signals.wait();
  host.stop();
  forgetServedLibrary(access);
  host.closeConnections();
  ctx.io.out << "Beendet.\n";
  return 0;
}

}  // namespace pendro::host
