// pendro-host: a minimal host that serves MCP on the socket of an AI-access
// directory over one library folder, the way the desktop application does.
// For trying the socket bridge and for tests:
//
//   pendro-host --library <folder> [--access <folder>]
//
// It prints "bereit <socket path>" once it listens and runs until it gets
// SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>

#include "access/socket_bridge.h"
#include "library/ai_access.h"
#include "library/document_library.h"

int main(int argc, char** argv) {
  using namespace pendro;
  std::optional<std::filesystem::path> library, accessDir;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--library")
      library = argv[i + 1];
    else if (a == "--access")
      accessDir = argv[i + 1];
  }
  if (!library) {
    std::cerr << "pendro-host --library <Ordner> [--access <Ordner>]\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  AIAccess access(accessDir ? *accessDir : AIAccess::defaultDirectory());
  auto store = std::make_shared<DocumentLibrary>(std::filesystem::absolute(*library), false);
  SocketBridge::Host host(SocketBridge::socketPath(access), [store, access] {
    return std::make_unique<MCPServer>(PendroTools(store, access), "1.1.0");
  });
  try {
    host.start();
  } catch (const std::exception& e) {
    std::cerr << "pendro-host: " << e.what() << "\n";
    return 1;
  }
  std::cout << "bereit " << host.path() << std::endl;

  int sig = 0;
  sigwait(&stopSignals, &sig);
  host.stop();
  ::unlink(host.path().c_str());
  return 0;
}
